// How the main window's texts are drawn in a right-to-left window: the side a
// label's text sits on, where a colon lands, how a Latin handle reads, and the
// skin of the question text box. Each check renders the real control
// offscreen and looks at where the ink is.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include "Controls.h"
#include "ShellFixture.h"
#include "Skin.h"
#include "SkinLabel.h"

namespace {

// The control drawn alone on a transparent picture (no window background).
QImage drawn(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool inked(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) > 100;
}

// The leftmost and rightmost columns with ink, or (-1, -1) when none.
struct Ink
{
    int left = -1;
    int right = -1;
};

Ink inkOf(const QImage &image)
{
    Ink ink;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (inked(image, x, y)) {
                if (ink.left < 0)
                    ink.left = x;
                ink.right = x;
                break;
            }
        }
    }
    return ink;
}

// The columns that have ink in one drawing and none in the other. (Columns,
// not pixels: a mark such as an isolate may move the line by a pixel
// vertically without changing the order of what is drawn.)
QList<int> differingColumns(const QImage &a, const QImage &b)
{
    const auto hasInk = [](const QImage &image, int x) {
        for (int y = 0; y < image.height(); ++y)
            if (inked(image, x, y))
                return true;
        return false;
    };
    QList<int> columns;
    for (int x = 0; x < a.width(); ++x)
        if (hasInk(a, x) != hasInk(b, x))
            columns << x;
    return columns;
}

QString describe(const Ink &ink, int width)
{
    return QStringLiteral("ink from %1 to %2 of %3").arg(ink.left).arg(ink.right).arg(width);
}

} // namespace

class TestDrawnText : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }
    void labelBesideItsFieldReadsAsWritten_data();
    void labelBesideItsFieldReadsAsWritten();
    void rightAlignedLabelsSitAtTheRightEdge_data();
    void rightAlignedLabelsSitAtTheRightEdge();
    void channelHandleReadsAsWritten();
    void clinicNameIsShownAsTyped();
    void questionTextWearsTheSkinOfTheTextFields_data();
    void questionTextWearsTheSkinOfTheTextFields();
};

void TestDrawnText::labelBesideItsFieldReadsAsWritten_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("text");
    QTest::newRow("clinic name") << "SkinLabel4" << "Command67" << QStringLiteral(" :نام");
    QTest::newRow("clinic address") << "SkinLabel5" << "Command67" << QStringLiteral(" :آدرس");
    QTest::newRow("question number") << "SkinLabel7" << "Cmndedit" << QStringLiteral(": شماره سوال  ");
}

void TestDrawnText::labelBesideItsFieldReadsAsWritten()
{
    QFETCH(QString, label);
    QFETCH(QString, panel);
    QFETCH(QString, text);
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>(panel.toLatin1().constData())->click();
    auto *l = f.window->findChild<QLabel *>(label);
    QVERIFY(l && l->isVisible());
    QCOMPARE(l->text(), text); // the text itself is kept byte for byte

    // The same label drawn with its colon blanked out shows where the word is;
    // the colon must add ink on the word's left (where a Persian reader looks
    // after the word) and none on its right.
    const QImage withColon = drawn(l);
    l->setText(QString(text).replace(u':', u' '));
    const QImage withoutColon = drawn(l);
    l->setText(text);
    const Ink colon = inkOf(withColon);
    const Ink word = inkOf(withoutColon);
    QVERIFY(word.left >= 0);
    const QString where = QStringLiteral("with the colon %1, without %2")
                              .arg(describe(colon, l->width()), describe(word, l->width()));
    QVERIFY2(colon.left < word.left - 1, qPrintable(where));
    QVERIFY2(colon.right <= word.right + 1, qPrintable(where));

    // All of it shows inside the panel (the name label reaches past its edge).
    QWidget *frame = l->parentWidget();
    QVERIFY2(l->x() + colon.right < frame->width() - 2,
             qPrintable(QStringLiteral("%1 at %2 in a panel %3 wide").arg(where).arg(l->x()).arg(frame->width())));
}

void TestDrawnText::rightAlignedLabelsSitAtTheRightEdge_data()
{
    QTest::addColumn<QString>("label");
    QTest::newRow("hint line") << "SkinLabel2";
    QTest::newRow("a label from the control builders") << "built";
    QTest::newRow("a label right-aligned afterwards") << "aligned";
}

void TestDrawnText::rightAlignedLabelsSitAtTheRightEdge()
{
    QFETCH(QString, label);
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    SkinLabel *l = nullptr;
    if (label == QLatin1String("SkinLabel2")) {
        QTest::mouseMove(f.control("Command3")); // shows its hint
        l = f.window->findChild<SkinLabel *>(label);
        QCOMPARE(l->text(), QStringLiteral(" جهت کليد گذاري روي اين دکمه کليک مي کنيد"));
    } else {
        l = Controls::skinLabel(f.window, "NewLabel", QStringLiteral("تعريف نام کلينيک"), 300, 4500, 6000, 375);
        if (label == QLatin1String("aligned"))
            l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        l->show();
    }
    QVERIFY(l && l->isVisible());
    const Ink ink = inkOf(drawn(l));
    QVERIFY(ink.left >= 0);
    const int leftGap = ink.left;
    const int rightGap = l->width() - 1 - ink.right;
    QVERIFY2(rightGap < 10 && rightGap < leftGap, qPrintable(describe(ink, l->width())));
}

void TestDrawnText::channelHandleReadsAsWritten()
{
    qputenv("NORAVEL_CHANNEL", "chat.test/clinic_news");
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    qunsetenv("NORAVEL_CHANNEL");
    auto *line = f.control<QLabel>("SkinLabel21_10");
    const QString text = line->text();
    QVERIFY(text.endsWith(QStringLiteral(" @clinic_news"))); // the text itself has no marks

    // Drawn against the right edge, the line with and without the "@": when
    // the handle reads as written, the "@" is its leftmost ink and the rest
    // of the line does not move. Drawn as "clinic_news@", the "@" sits
    // between the handle and the Persian text and the handle shifts.
    const Qt::Alignment alignment = line->alignment();
    line->QLabel::setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    const QImage withAt = drawn(line);
    line->setText(QString(text).remove(u'@'));
    const QImage withoutAt = drawn(line);
    line->setText(text);
    line->QLabel::setAlignment(alignment);

    const Ink rest = inkOf(withoutAt);
    const QList<int> at = differingColumns(withAt, withoutAt);
    QVERIFY(!at.isEmpty());
    QVERIFY2(at.last() < rest.left,
             qPrintable(QStringLiteral("the \"@\" changes columns %1 to %2; the rest of the line starts at %3")
                            .arg(at.first())
                            .arg(at.last())
                            .arg(rest.left)));
}

void TestDrawnText::clinicNameIsShownAsTyped()
{
    // A name that looks like markup is shown as the characters typed, not
    // read as markup (which would draw nothing here).
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command67")->click();
    auto *name = f.control<QLineEdit>("Text2");
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("<i></i>"));
    auto *heading = f.control<QLabel>("SkinLabel1");
    QCOMPARE(heading->text(), QStringLiteral("<i></i>"));
    const Ink ink = inkOf(drawn(heading));
    QVERIFY(ink.left >= 0);
    QVERIFY2(ink.right - ink.left > 20, qPrintable(describe(ink, heading->width())));
}

void TestDrawnText::questionTextWearsTheSkinOfTheTextFields_data()
{
    QTest::addColumn<QString>("file");
    for (const char *name : {"chizh.skn", "Green.skn", "galaxy.skn", "_temp.skn", "B-Studio.skn", "Mac.skn",
                             "Comander.skn", "TopSecret.skn", "metallic.skn", "Paper.skn", "winaqua.skn",
                             "office2007.skn", "OrionNext.skn", "Retro.skn"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestDrawnText::questionTextWearsTheSkinOfTheTextFields()
{
    QFETCH(QString, file);
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    Skin skin;
    QVERIFY(skin.loadSkin(file));
    skin.applySkin(f.window);
    f.control<QPushButton>("Cmndedit")->click();
    auto *text = f.control<QPlainTextEdit>("Text22");
    auto *number = f.control<QLineEdit>("Text21");
    number->setText(QStringLiteral("29")); // no question: the box is empty
    // A multi-line text box of the skin, in the same place, for comparison.
    auto *twin = new QTextEdit(text->parentWidget());
    twin->setGeometry(text->geometry());
    twin->setFrameShape(text->frameShape());
    twin->setVerticalScrollBarPolicy(text->verticalScrollBarPolicy());
    twin->lower();
    twin->show();
    text->ensurePolished();
    number->ensurePolished();

    QCOMPARE(text->palette().color(QPalette::Text), number->palette().color(QPalette::Text));
    QCOMPARE(text->viewport()->palette().color(QPalette::Base), twin->viewport()->palette().color(QPalette::Base));

    // The box as drawn has the skin's text box colour.
    QVERIFY(text->toPlainText().isEmpty());
    const QPoint spot = text->rect().center();
    const QColor drawnText = text->grab().toImage().pixelColor(spot);
    const QColor drawnTwin = twin->grab().toImage().pixelColor(spot);
    QCOMPARE(drawnText.name(), drawnTwin.name());
}

QTEST_MAIN(TestDrawnText)
#include "tst_drawn_text.moc"
