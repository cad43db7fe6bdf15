// Theme numbers, the two skin tables that name the skin files, and every
// shipped skin file loaded and applied.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "Fonts.h"
#include "ProgramFolder.h"
#include "Skin.h"
#include "Theme.h"

namespace {

// Collects the style sheet parser's complaints.
QStringList &styleWarnings()
{
    // A function-local static, so the message handler and the test loop share one list for the
    // whole run; the loop clears it before each skin is applied.
    static QStringList warnings;
    return warnings;
}

void collectStyleWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Only warnings that mention "style", in any case, are kept, so unrelated Qt warnings during
    // polishing do not fail a skin.
    if (type == QtWarningMsg && message.contains(QLatin1String("style", Qt::CaseInsensitive)))
        styleWarnings() << message;
}

} // namespace

class TestSkins : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Right-to-left with the program's fonts, like the program.
        QApplication::setLayoutDirection(Qt::RightToLeft);
        // Installed before any widget exists, so every skin below is polished with the same font
        // substitutions the program uses.
        Fonts::installFontSubstitutions();
    }
    void skinTableNamesFiles_data();
    void skinTableNamesFiles();
    void everySkinFileLoadsAndParses();
};

void TestSkins::skinTableNamesFiles_data()
{
    // The columns are the stored theme text and the file each table should give for it; an empty
    // name means that table has no skin for that number.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("eleven");
    QTest::addColumn<QString>("thirteen");
    QTest::newRow("1") << "1" << "chizh.skn" << "chizh.skn";
    QTest::newRow("4") << "4" << "_temp.skn" << "_temp.skn";
    // Seven is the one shared number here where the two tables name different files.
    QTest::newRow("7") << "7" << "Comander.skn" << "TopSecret.skn";
    QTest::newRow("11") << "11" << "office2007.skn" << "office2007.skn";
    // Twelve and thirteen have files only in the thirteen-row table.
    QTest::newRow("12") << "12" << "" << "OrionNext.skn";
    QTest::newRow("13") << "13" << "" << "Retro.skn";
    QTest::newRow("14") << "14" << "" << "";
    QTest::newRow("0") << "0" << "" << "";
    // A fraction, a negative, plain text, an empty string and an out-of-range number are all
    // expected to name no file in either table.
    QTest::newRow("fraction") << "2.5" << "" << "";
    QTest::newRow("negative") << "-3" << "" << "";
    QTest::newRow("text") << "abc" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
    // Leading blanks and trailing text still give 9 and 10, as the expected names show, so only
    // the leading digits after blanks decide the row.
    QTest::newRow("leading blanks") << "  9" << "Paper.skn" << "Paper.skn";
    QTest::newRow("trailing text") << "10th" << "winaqua.skn" << "winaqua.skn";
    QTest::newRow("huge") << "99999999999" << "" << "";
}

void TestSkins::skinTableNamesFiles()
{
    QFETCH(QString, stored);
    QFETCH(QString, eleven);
    QFETCH(QString, thirteen);
    // The same parsed ThemeNumber goes to both variants, so each row checks one parse against both
    // tables.
    QCOMPARE(SkinTable(SkinTableVariant::ElevenRows, ThemeNumber(stored)), eleven);
    QCOMPARE(SkinTable(SkinTableVariant::ThirteenRows, ThemeNumber(stored)), thirteen);
}

void TestSkins::everySkinFileLoadsAndParses()
{
    ProgramFolder folder;
    // Each of the fourteen skin files here is loaded and applied in turn.
    const QStringList names = {"chizh.skn", "Green.skn", "galaxy.skn", "_temp.skn", "B-Studio.skn",
                               "Mac.skn", "Comander.skn", "TopSecret.skn", "metallic.skn", "Paper.skn",
                               "winaqua.skn", "office2007.skn", "OrionNext.skn", "Retro.skn"};
    // A shown window with a label and a button gives the sheet real widgets to match, so parse
    // problems surface when they are polished.
    QWidget window;
    auto *label = new QLabel(&window);
    auto *button = new QPushButton(QStringLiteral("x"), &window);
    window.show();
    const QtMessageHandler previous = qInstallMessageHandler(collectStyleWarnings);
    for (const QString &name : names) {
        Skin skin;
        QVERIFY2(skin.loadSkin(name), qPrintable(name));
        // Cleared after loading, so only warnings from applying and polishing this skin count
        // against it.
        styleWarnings().clear();
        skin.applySkin(&window);
        label->ensurePolished();
        button->ensurePolished();
        // Lets posted style and polish events run before the warnings are checked.
        QApplication::processEvents();
        QVERIFY2(styleWarnings().isEmpty(), qPrintable(name + QStringLiteral(": ") + styleWarnings().join(u'\n')));
        QVERIFY(!window.styleSheet().isEmpty());
    }
    qInstallMessageHandler(previous);
}

QTEST_MAIN(TestSkins)
#include "tst_skins.moc"
