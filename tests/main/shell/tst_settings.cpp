// The settings menu, the clinic panel and the question panel.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include "Typing.h"
#include "ShellFixture.h"
#include "Twips.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"

namespace {

QString stored(const QString &table, const QString &field, const QString &code = QString())
{
    AssessmentStore store;
    RecordView *view = store.open(table);
    if (!code.isNull())
        view->setFilter(QStringLiteral("code"), code);
    return view->getField(field);
}


// Opens the question panel through the settings menu, with the mouse.
void openQuestionPanel(ShellFixture &f)
{
    QTest::mouseClick(f.control<QPushButton>("Command9"), Qt::LeftButton);
    QTest::mouseClick(f.control<QPushButton>("Cmndedit"), Qt::LeftButton);
    QVERIFY(f.control("Frame1")->isVisible());
}

// Chooses a question by typing its number, as the operator does: select the
// number field's text and type over it ("" clears it).
void typeNumber(QLineEdit *number, const QString &typed)
{
    QTest::keyClick(number, Qt::Key_A, Qt::ControlModifier);
    if (typed.isEmpty())
        QTest::keyClick(number, Qt::Key_Backspace);
    else
        QTest::keyClicks(number, typed);
}

// Adds to the question text at its end, as typed.
void typeIntoQuestion(QPlainTextEdit *text, const QString &typed)
{
    text->moveCursor(QTextCursor::End);
    typeText(text, typed);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }
    void menuOpensPanelsInTheirPlaces();
    void headingFollowsTheTypedName();
    void clinicCancelKeepsTypingUnsaved();
    void clinicSaveStores();
    void questionNumberChoosesTheText();
    void questionSaveStoresAndSaysSo();
    void questionCancelLeavesTheEditPending();
    void questionSaveWithoutAQuestionDoesNothing();
    void menuExitLeavesTheQuestionPanelOpen();
    void questionEditIsWrittenBeforeMovingOn_data();
    void questionEditIsWrittenBeforeMovingOn();
    void refusedQuestionWriteKeepsThePanelOnTheEdit();
    void questionTextTakesNoTypingWithoutAQuestion();
};

void TestSettings::menuOpensPanelsInTheirPlaces()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command9")->click();
    f.control<QPushButton>("Command67")->click();
    QCOMPARE(f.control("Frame9")->geometry(), tw::rect(1620, 840, 6075, 2295));
    QVERIFY(f.control("Frame9")->isVisible());
    QVERIFY(f.control("Frame8")->isVisible());

    f.control<QPushButton>("Command68")->click();
    QVERIFY(f.control("Frame9")->isHidden());
    QVERIFY(f.control("Frame6")->isVisible());
    QCOMPARE(f.control("Frame6")->geometry(), tw::rect(3420, 780, 2595, 7575));

    f.control<QPushButton>("Command46")->click(); // the theme panel's own exit
    QVERIFY(f.control("Frame6")->isHidden());
    QVERIFY(f.control("Frame8")->isVisible());

    QCOMPARE(f.control<QPushButton>("Command64")->text(), QStringLiteral("ذخيره "));
    QCOMPARE(f.control<QLabel>("SkinLabel7")->text(), QStringLiteral(": شماره سوال  "));
    QCOMPARE(f.control<QPushButton>("Command67")->text(), QStringLiteral(" تعريف نام کلينيک"));
}

void TestSettings::headingFollowsTheTypedName()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command67")->click();
    auto *name = f.control<QLineEdit>("Text2");
    name->clear();
    typeText(name, QStringLiteral("کلينيک"));
    QCOMPARE(f.control<QLabel>("SkinLabel1")->text(), QStringLiteral("کلينيک"));
    typeText(name, QStringLiteral(" آرامش"));
    QCOMPARE(f.control<QLabel>("SkinLabel1")->text(), QStringLiteral("کلينيک آرامش"));
}

void TestSettings::clinicCancelKeepsTypingUnsaved()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    const QString before = stored(QStringLiteral("Theme"), QStringLiteral("Name"));
    f.control<QPushButton>("Command67")->click();
    f.control<QLineEdit>("Text2")->setText(QStringLiteral("Typed"));
    f.control<QPushButton>("Command7")->click();
    QVERIFY(f.control("Frame9")->isHidden());
    QCOMPARE(stored(QStringLiteral("Theme"), QStringLiteral("Name")), before);
    QCOMPARE(f.control<QLabel>("SkinLabel1")->text(), QStringLiteral("Typed"));

    // Opened again, the panel still holds it, and a later save stores it.
    f.control<QPushButton>("Command67")->click();
    QCOMPARE(f.control<QLineEdit>("Text2")->text(), QStringLiteral("Typed"));
    f.control<QPushButton>("Command64")->click();
    QCOMPARE(stored(QStringLiteral("Theme"), QStringLiteral("Name")), QStringLiteral("Typed"));
}

void TestSettings::clinicSaveStores()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command9")->click();
    f.control<QPushButton>("Command67")->click();
    f.control<QLineEdit>("Text2")->setText(QStringLiteral("O'Brien \"Clinic\""));
    f.control<QLineEdit>("Text14")->setText(QString());
    f.control<QPushButton>("Command64")->click();
    QVERIFY(f.control("Frame9")->isHidden());
    QVERIFY(f.control("Frame8")->isVisible());
    QVERIFY(f.dialogs.requests.isEmpty()); // no notice on a save
    QCOMPARE(stored(QStringLiteral("Theme"), QStringLiteral("Name")), QStringLiteral("O'Brien \"Clinic\""));
    QCOMPARE(stored(QStringLiteral("Theme"), QStringLiteral("Adress")), QString());

    // The next load heads the window with it.
    delete f.window;
    QVERIFY(f.loadMainWindow());
    QCOMPARE(f.control<QLabel>("SkinLabel1")->text(), QStringLiteral("O'Brien \"Clinic\""));
}

void TestSettings::questionNumberChoosesTheText()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    auto *number = f.control<QLineEdit>("Text21");
    auto *text = f.control<QPlainTextEdit>("Text22");
    f.control<QPushButton>("Cmndedit")->click();
    QVERIFY(f.control("Frame1")->isVisible());
    QCOMPARE(number->text(), QStringLiteral("1"));
    QCOMPARE(text->toPlainText(), stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("1")));
    QVERIFY(!text->toPlainText().isEmpty());

    number->setText(QStringLiteral("2"));
    QCOMPARE(text->toPlainText(), stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("2")));
    QVERIFY(text->toPlainText() != stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("1")));

    number->clear();
    QCOMPARE(number->text(), QStringLiteral("1"));
    QCOMPARE(text->toPlainText(), stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("1")));

    for (const QString &none : {QStringLiteral("29"), QStringLiteral("x"), QStringLiteral("1' OR '1'='1")}) {
        number->setText(none);
        QVERIFY2(text->toPlainText().isEmpty(), qPrintable(none));
    }
}

void TestSettings::questionSaveStoresAndSaysSo()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Cmndedit")->click();
    f.control<QLineEdit>("Text21")->setText(QStringLiteral("5"));
    f.control<QPlainTextEdit>("Text22")->setPlainText(QStringLiteral("سطر اول\nسطر دوم"));
    f.control<QPushButton>("Command16")->click();

    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("تغييرات با موفقيت ذخيره شد")});
    const Dialogs::Request notice = f.dialogs.ofKind(Dialogs::Kind::Notice).first();
    QCOMPARE(notice.owner, f.window.data());
    QCOMPARE(notice.delayMs, 1000);
    QVERIFY(f.control("Frame1")->isVisible());
    QCOMPARE(stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("5")),
             QStringLiteral("سطر اول\nسطر دوم"));
    QVERIFY(stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("4")) != QStringLiteral("سطر اول\nسطر دوم"));
}

void TestSettings::questionCancelLeavesTheEditPending()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    const QString original = stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("1"));
    f.control<QPushButton>("Cmndedit")->click();
    f.control<QPlainTextEdit>("Text22")->setPlainText(QStringLiteral("edited"));
    f.control<QPushButton>("Command15")->click();
    QVERIFY(f.control("Frame1")->isHidden());
    QCOMPARE(stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("1")), original);

    // Reopened on the same number, the edit is still there and a save stores it.
    f.control<QPushButton>("Cmndedit")->click();
    QCOMPARE(f.control<QPlainTextEdit>("Text22")->toPlainText(), QStringLiteral("edited"));
    f.control<QPushButton>("Command16")->click();
    QCOMPARE(stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("1")), QStringLiteral("edited"));
}

void TestSettings::questionSaveWithoutAQuestionDoesNothing()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Cmndedit")->click();
    f.control<QLineEdit>("Text21")->setText(QStringLiteral("29"));
    f.control<QPlainTextEdit>("Text22")->setPlainText(QStringLiteral("typed for nothing"));
    f.control<QPushButton>("Command16")->click();
    QVERIFY(f.dialogs.requests.isEmpty()); // no claim of a save that did not happen
    AssessmentStore store;
    RecordView *questions = store.open(QStringLiteral("QUS"));
    QCOMPARE(questions->recordCount(), 28);
    questions->setFilter(QStringLiteral("QU"), QStringLiteral("typed for nothing"));
    QCOMPARE(questions->recordCount(), 0);
}

void TestSettings::menuExitLeavesTheQuestionPanelOpen()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command9")->click();
    f.control<QPushButton>("Cmndedit")->click();
    f.control<QPushButton>("Command67")->click();
    QVERIFY(f.control("Frame1")->isVisible()); // the question panel is not closed by the menu's actions
    f.control<QPushButton>("Command69")->click();
    QVERIFY(f.control("Frame8")->isHidden());
    QVERIFY(f.control("Frame9")->isHidden());
    QVERIFY(f.control("Frame1")->isVisible());
}

void TestSettings::questionEditIsWrittenBeforeMovingOn_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("next"); // the question shown afterwards
    QTest::newRow("another number typed") << "type 7" << "7";
    QTest::newRow("number cleared") << "clear" << "1";
    QTest::newRow("panel cancelled and reopened") << "cancel, reopen" << "1";
    QTest::newRow("panel reopened while open") << "reopen" << "1";
    QTest::newRow("theme changed") << "theme" << "";
}

void TestSettings::questionEditIsWrittenBeforeMovingOn()
{
    QFETCH(QString, way);
    QFETCH(QString, next);
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    openQuestionPanel(f);
    auto *number = f.control<QLineEdit>("Text21");
    auto *text = f.control<QPlainTextEdit>("Text22");
    typeNumber(number, QStringLiteral("5"));
    const QString original = stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("5"));
    QCOMPARE(text->toPlainText(), original);
    typeIntoQuestion(text, QStringLiteral(" (بازنويسي شده)"));
    const QString edited = text->toPlainText();
    QCOMPARE(edited, original + QStringLiteral(" (بازنويسي شده)"));
    QCOMPARE(stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("5")), original); // not saved

    if (way == QLatin1String("type 7")) {
        typeNumber(number, QStringLiteral("7"));
    } else if (way == QLatin1String("clear")) {
        typeNumber(number, QString());
    } else if (way == QLatin1String("cancel, reopen")) {
        QTest::mouseClick(f.control<QPushButton>("Command15"), Qt::LeftButton);
        QVERIFY(f.control("Frame1")->isHidden());
        QTest::mouseClick(f.control<QPushButton>("Cmndedit"), Qt::LeftButton);
    } else if (way == QLatin1String("reopen")) {
        QTest::mouseClick(f.control<QPushButton>("Cmndedit"), Qt::LeftButton);
    } else {
        QTest::mouseClick(f.control<QPushButton>("Command68"), Qt::LeftButton);
        QTest::mouseClick(f.control<QPushButton>("Command44"), Qt::LeftButton); // the window is reloaded
        QTRY_VERIFY(f.window.isNull());
    }

    QCOMPARE(stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("5")), edited);
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
    if (next.isEmpty())
        return;
    QCOMPARE(number->text(), next);
    QCOMPARE(text->toPlainText(), stored(QStringLiteral("QUS"), QStringLiteral("QU"), next));
    typeNumber(number, QStringLiteral("5"));
    QCOMPARE(text->toPlainText(), edited);
}

void TestSettings::refusedQuestionWriteKeepsThePanelOnTheEdit()
{
    ShellFixture f;
    {
        // The file refuses one question text.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refusing"));
        db.setDatabaseName(f.folder.databasePath());
        QVERIFY(db.open());
        QSqlQuery trigger(db);
        QVERIFY(trigger.exec(QStringLiteral("CREATE TRIGGER refuse_text BEFORE UPDATE ON QUS WHEN NEW.QU = 'refused' "
                                            "BEGIN SELECT RAISE(ABORT, 'question text refused'); END")));
        trigger.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refusing"));

    QVERIFY(f.loadMainWindow());
    openQuestionPanel(f);
    auto *number = f.control<QLineEdit>("Text21");
    auto *text = f.control<QPlainTextEdit>("Text22");
    typeNumber(number, QStringLiteral("5"));
    const QString original = text->toPlainText();
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(text, QStringLiteral("refused"));

    // The write fails: the operator is told, and the panel stays on the edit.
    typeNumber(number, QStringLiteral("7"));
    const auto messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().icon, Dialogs::Icon::Critical);
    QVERIFY2(messages.first().text.contains(QStringLiteral("question text refused")), qPrintable(messages.first().text));
    QCOMPARE(number->text(), QStringLiteral("5"));
    QCOMPARE(text->toPlainText(), QStringLiteral("refused"));
    QCOMPARE(stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("5")), original);

    // Corrected, the text is written and the panel moves on.
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(text, QStringLiteral("accepted"));
    typeNumber(number, QStringLiteral("7"));
    QCOMPARE(stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("5")), QStringLiteral("accepted"));
    QCOMPARE(text->toPlainText(), stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("7")));
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 1);
}

void TestSettings::questionTextTakesNoTypingWithoutAQuestion()
{
    // Text typed while the number names no question would go nowhere.
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    openQuestionPanel(f);
    auto *number = f.control<QLineEdit>("Text21");
    auto *text = f.control<QPlainTextEdit>("Text22");
    typeNumber(number, QStringLiteral("29"));
    QTest::keyClicks(text, QStringLiteral("lost"));
    QVERIFY(text->toPlainText().isEmpty());

    typeNumber(number, QStringLiteral("3"));
    typeIntoQuestion(text, QStringLiteral("!"));
    QVERIFY(text->toPlainText().endsWith(u'!'));
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
