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

// Reads one field through a fresh AssessmentStore, so the test sees what was actually written and
// not what the window holds. A null code applies no filter, and the view's current record is read.
// Any other code, even an empty one, narrows the view to the record whose code column equals it
// first.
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
    // QTest::mouseClick sends real press and release events at the button. Command9 opens the
    // settings menu and Cmndedit opens the question panel, in that order.
    QTest::mouseClick(f.control<QPushButton>("Command9"), Qt::LeftButton);
    QTest::mouseClick(f.control<QPushButton>("Cmndedit"), Qt::LeftButton);
    QVERIFY(f.control("Frame1")->isVisible());
}

// Chooses a question by typing its number, as the operator does: select the
// number field's text and type over it ("" clears it).
void typeNumber(QLineEdit *number, const QString &typed)
{
    // Ctrl+A selects the whole number first, so the keys that follow replace it instead of
    // appending: with "1" shown, typing "5" leaves "5", not "15". For an empty string, Backspace
    // deletes the selection, and the panel then falls back to question 1.
    QTest::keyClick(number, Qt::Key_A, Qt::ControlModifier);
    if (typed.isEmpty())
        QTest::keyClick(number, Qt::Key_Backspace);
    else
        QTest::keyClicks(number, typed);
}

// Adds to the question text at its end, as typed.
void typeIntoQuestion(QPlainTextEdit *text, const QString &typed)
{
    // Without moving to the end, the typed text would land wherever the cursor was. The callers
    // compare the result with original text plus suffix.
    text->moveCursor(QTextCursor::End);
    typeText(text, typed);
}

} // namespace

// Every slot builds its own ShellFixture and main window, so no slot depends on widgets left by
// another.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before any test slot.
    void initTestCase() { prepareShellTests(); }
    void menuOpensPanelsInTheirPlaces();
    void headingFollowsTheTypedName();
    void clinicCancelKeepsTypingUnsaved();
    void clinicSaveStores();
    void flagFieldMovesNothing();
    void flagSettingIsStoredOrRefused_data();
    void flagSettingIsStoredOrRefused();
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
    // Opening the clinic panel (Frame9) from the menu leaves the menu (Frame8) visible beside it.
    f.control<QPushButton>("Command9")->click();
    f.control<QPushButton>("Command67")->click();
    QCOMPARE(f.control("Frame9")->geometry(), tw::rect(1620, 840, 6075, 2295));
    QVERIFY(f.control("Frame9")->isVisible());
    QVERIFY(f.control("Frame8")->isVisible());

    // Command68 swaps the clinic panel for the theme panel (Frame6) rather than stacking them.
    f.control<QPushButton>("Command68")->click();
    QVERIFY(f.control("Frame9")->isHidden());
    QVERIFY(f.control("Frame6")->isVisible());
    QCOMPARE(f.control("Frame6")->geometry(), tw::rect(3420, 780, 2595, 7575));

    // Leaving the theme panel returns to the menu and does not close it.
    f.control<QPushButton>("Command46")->click(); // the theme panel's own exit
    QVERIFY(f.control("Frame6")->isHidden());
    QVERIFY(f.control("Frame8")->isVisible());

    // Captions are compared verbatim, including their leading and trailing spaces, so a trimmed
    // caption fails.
    QCOMPARE(f.control<QPushButton>("Command64")->text(), QStringLiteral("ذخيره "));
    QCOMPARE(f.control<QLabel>("SkinLabel7")->text(), QStringLiteral(": شماره سوال  "));
    QCOMPARE(f.control<QPushButton>("Command67")->text(), QStringLiteral(" تعريف نام کلينيک"));
}

void TestSettings::headingFollowsTheTypedName()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    // The clinic panel also opens straight from Command67, without the menu being opened first.
    f.control<QPushButton>("Command67")->click();
    auto *name = f.control<QLineEdit>("Text2");
    // Clearing first makes the heading equal to the typed text alone. The heading follows each
    // keystroke, so after the second addition it shows the concatenation of both.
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
    // Captured before any typing, to prove that cancelling writes nothing.
    const QString before = stored(QStringLiteral("Theme"), QStringLiteral("Name"));
    f.control<QPushButton>("Command67")->click();
    f.control<QLineEdit>("Text2")->setText(QStringLiteral("Typed"));
    // Command7 cancels: the panel hides, yet the heading keeps the typed name because it follows
    // the field, not the store.
    f.control<QPushButton>("Command7")->click();
    QVERIFY(f.control("Frame9")->isHidden());
    QCOMPARE(stored(QStringLiteral("Theme"), QStringLiteral("Name")), before);
    QCOMPARE(f.control<QLabel>("SkinLabel1")->text(), QStringLiteral("Typed"));

    // Opened again, the panel still holds it, and a later save stores it.
    f.control<QPushButton>("Command67")->click();
    // Cancelling does not reset the field. The typed value survives the reopening, and the next
    // save (Command64) stores it.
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
    // The apostrophe and the double quotes must come back from the store unchanged. The address is
    // emptied to check that an empty value is stored as empty.
    f.control<QLineEdit>("Text2")->setText(QStringLiteral("O'Brien \"Clinic\""));
    f.control<QLineEdit>("Text14")->setText(QString());
    f.control<QPushButton>("Command64")->click();
    QVERIFY(f.control("Frame9")->isHidden());
    QVERIFY(f.control("Frame8")->isVisible());
    // The fixture records every dialog request, so an empty list shows that a clinic save raises
    // no notice.
    QVERIFY(f.dialogs.requests.isEmpty()); // no notice on a save
    QCOMPARE(stored(QStringLiteral("Theme"), QStringLiteral("Name")), QStringLiteral("O'Brien \"Clinic\""));
    QCOMPARE(stored(QStringLiteral("Theme"), QStringLiteral("Adress")), QString());

    // The next load heads the window with it.
    delete f.window;
    // After the old window is deleted, a fresh load can only take the heading from the stored
    // name.
    QVERIFY(f.loadMainWindow());
    QCOMPARE(f.control<QLabel>("SkinLabel1")->text(), QStringLiteral("O'Brien \"Clinic\""));
}

// The flag field lies beside the two buttons, where the panel was empty: it
// covers none of the panel's controls and stays inside it.
void TestSettings::flagFieldMovesNothing()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command67")->click();
    QWidget *panel = f.control("Frame9");
    auto *field = f.control<QLineEdit>("TextFlag");
    auto *label = f.control<QLabel>("SkinLabelFlag");
    QVERIFY(field && label);
    QCOMPARE(field->parentWidget(), panel);
    // The field and its label are checked at exact positions. The loop below then checks that both
    // lie inside the panel and overlap no visible sibling.
    QCOMPARE(field->geometry(), tw::rect(4140, 1710, 1260, 435));
    QCOMPARE(label->geometry(), tw::rect(5400, 1740, 675, 375));
    QCOMPARE(label->text(), QStringLiteral(" :هشدار"));
    QCOMPARE(field->placeholderText(), QStringLiteral("28:1")); // what an empty setting stands for
    QCOMPARE(field->text(), QString());
    for (QWidget *mine : {static_cast<QWidget *>(field), static_cast<QWidget *>(label)}) {
        QVERIFY(panel->rect().contains(mine->geometry()));
        // Only direct children are checked, and hidden ones are skipped. A failure names the
        // overlapped control.
        for (QWidget *other : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (other != field && other != label && other->isVisible())
                QVERIFY2(!other->geometry().intersects(mine->geometry()), qPrintable(other->objectName()));
        }
    }
    // The Part's own controls where they were.
    QCOMPARE(f.control("Text14")->geometry(), tw::rect(120, 1020, 5355, 615));
    // The save and cancel buttons, Command64 and Command7, keep their places beside the new field.
    QCOMPARE(f.control("Command64")->geometry(), tw::rect(3180, 1680, 855, 495));
    QCOMPARE(f.control("Command7")->geometry(), tw::rect(2100, 1680, 855, 495));
}

void TestSettings::flagSettingIsStoredOrRefused_data()
{
    QTest::addColumn<QString>("typed");
    // Refused rows expect "5:1", the value seeded before the load, because a refusal leaves the
    // stored flag as it was.
    QTest::addColumn<QString>("stored"); // the field's text after the save; a refusal keeps the former one
    QTest::addColumn<bool>("refused");
    QTest::newRow("item 28 from 2") << "28:2" << "28:2" << false;
    // Blanks are dropped and items are sorted by item number, so " 28:1 , 9:2" is stored as
    // "9:2,28:1".
    QTest::newRow("two items, blanks, out of order") << " 28:1 , 9:2" << "9:2,28:1" << false;
    // The keyword is accepted in any case and stored lower-case.
    QTest::newRow("turned off") << "OFF" << "off" << false;
    QTest::newRow("emptied: the standard rule") << "" << "" << false;
    // Persian digits are stored as ASCII digits, and the items are sorted as in the row above.
    QTest::newRow("Persian digits") << QStringLiteral("۲۸:۳,۹:۱") << "9:1,28:3" << false;
    // Refused because item 29 lies past the 28 questions counted in
    // questionSaveWithoutAQuestionDoesNothing.
    QTest::newRow("item 29") << "29:1" << "5:1" << true;
    QTest::newRow("answer 0") << "28:0" << "5:1" << true;
    // A repeated item is refused even when each of its parts would be valid alone.
    QTest::newRow("an item twice") << "28:1,28:2" << "5:1" << true;
    QTest::newRow("no answer") << "28" << "5:1" << true;
    QTest::newRow("a word") << QStringLiteral("خاموش") << "5:1" << true;
}

// The operator types which items are watched and saves with the panel's
// save button: a text that parses is stored in its plain form (and the
// export and the scoring window read it); any other is refused in Persian,
// and nothing of the panel is stored.
void TestSettings::flagSettingIsStoredOrRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    ShellFixture f;
    {
        // The seeding store lives in its own block, so it is gone before the window loads and
        // reads Flag as "5:1".
        AssessmentStore store;
        RecordView *settings = store.open(QStringLiteral("Theme"));
        settings->setField(QStringLiteral("Flag"), QStringLiteral("5:1"));
        QVERIFY(settings->update());
    }
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command9")->click();
    f.control<QPushButton>("Command67")->click();
    auto *field = f.control<QLineEdit>("TextFlag");
    QCOMPARE(field->text(), QStringLiteral("5:1"));
    // The clinic name is read before the save, so a refusal can be shown to keep the whole panel
    // unsaved, not only the flag.
    const QString name = ::stored(QStringLiteral("Theme"), QStringLiteral("Name"));
    f.control<QLineEdit>("Text2")->setText(QStringLiteral("کلينيک بهار"));
    // Selecting all and pressing Backspace empties the field the way an operator would, before the
    // row's text is typed.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    typeText(field, typed);
    f.control<QPushButton>("Command64")->click();

    // A refusal must produce exactly one message. Its text is checked by prefix, so further detail
    // may follow.
    const QStringList told = f.dialogs.messageTexts();
    if (refused) {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(QStringLiteral("متن هشدار درست نيست و چيزي ذخيره نشد.")),
                 qPrintable(told.first()));
        QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).first().icon, Dialogs::Icon::Warning);
        QVERIFY(f.control("Frame9")->isVisible()); // the panel stays, with what was typed
        // On a refusal the typed text stays exactly as typed, not in its plain form.
        QCOMPARE(field->text(), typed);
        QCOMPARE(f.control<QLineEdit>("Text2")->text(), QStringLiteral("کلينيک بهار"));
        QCOMPARE(::stored(QStringLiteral("Theme"), QStringLiteral("Name")), name);
    } else {
        QVERIFY(told.isEmpty());
        QVERIFY(f.control("Frame9")->isHidden());
        // On success the field shows the plain form: " 28:1 , 9:2" is shown as "9:2,28:1".
        QCOMPARE(field->text(), stored);
        QCOMPARE(::stored(QStringLiteral("Theme"), QStringLiteral("Name")), QStringLiteral("کلينيک بهار"));
    }
    // Holds in both branches, since refused rows name "5:1", the seeded value.
    QCOMPARE(::stored(QStringLiteral("Theme"), QStringLiteral("Flag")), stored);
}

void TestSettings::questionNumberChoosesTheText()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    auto *number = f.control<QLineEdit>("Text21");
    auto *text = f.control<QPlainTextEdit>("Text22");
    // The question panel opens on question 1, and its text comes from the QUS record whose code is
    // 1.
    f.control<QPushButton>("Cmndedit")->click();
    QVERIFY(f.control("Frame1")->isVisible());
    QCOMPARE(number->text(), QStringLiteral("1"));
    QCOMPARE(text->toPlainText(), stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("1")));
    QVERIFY(!text->toPlainText().isEmpty());

    // Setting the number loads the matching text at once, with no button press.
    number->setText(QStringLiteral("2"));
    QCOMPARE(text->toPlainText(), stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("2")));
    QVERIFY(text->toPlainText() != stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("1")));

    // A cleared number falls back to 1 and shows question 1's text.
    number->clear();
    QCOMPARE(number->text(), QStringLiteral("1"));
    QCOMPARE(text->toPlainText(), stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("1")));

    // A number past the 28 stored questions, a non-number and a text containing quotes all name no
    // question, and each leaves the text empty.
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
    // Command16 saves. The panel stays open, and one notice owned by the main window is requested
    // with a 1000 ms delay.
    f.control<QPushButton>("Command16")->click();

    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("تغييرات با موفقيت ذخيره شد")});
    const Dialogs::Request notice = f.dialogs.ofKind(Dialogs::Kind::Notice).first();
    QCOMPARE(notice.owner, f.window.data());
    QCOMPARE(notice.delayMs, 1000);
    QVERIFY(f.control("Frame1")->isVisible());
    QCOMPARE(stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("5")),
             QStringLiteral("سطر اول\nسطر دوم"));
    // Only record 5 takes the text; record 4 stays different.
    QVERIFY(stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("4")) != QStringLiteral("سطر اول\nسطر دوم"));
}

void TestSettings::questionCancelLeavesTheEditPending()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    const QString original = stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("1"));
    f.control<QPushButton>("Cmndedit")->click();
    f.control<QPlainTextEdit>("Text22")->setPlainText(QStringLiteral("edited"));
    // Command15 hides the panel without writing. Reopening on the same number still shows the
    // unsaved edit.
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
    // Number 29 names no question, so the save below must neither write nor announce anything.
    f.control<QLineEdit>("Text21")->setText(QStringLiteral("29"));
    f.control<QPlainTextEdit>("Text22")->setPlainText(QStringLiteral("typed for nothing"));
    f.control<QPushButton>("Command16")->click();
    QVERIFY(f.dialogs.requests.isEmpty()); // no claim of a save that did not happen
    AssessmentStore store;
    RecordView *questions = store.open(QStringLiteral("QUS"));
    // The table still holds its 28 questions, and no record carries the typed text.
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
    // The menu's actions do not close the question panel. Command69 closes the menu and the clinic
    // panel but not the question panel.
    f.control<QPushButton>("Command67")->click();
    QVERIFY(f.control("Frame1")->isVisible()); // the question panel is not closed by the menu's actions
    f.control<QPushButton>("Command69")->click();
    QVERIFY(f.control("Frame8")->isHidden());
    QVERIFY(f.control("Frame9")->isHidden());
    QVERIFY(f.control("Frame1")->isVisible());
}

void TestSettings::questionEditIsWrittenBeforeMovingOn_data()
{
    // Each way of leaving question 5 must first write its pending edit. The theme row has no next
    // question because the window itself is reloaded.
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
    // Sets up a pending edit on question 5: typed into the panel, shown in the text, but not yet
    // in the store.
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
        // Command44 in the theme panel reloads the window. QTRY_VERIFY processes events until the
        // old window is gone, after which number and text no longer point at live widgets, so the
        // test returns before touching them.
        QTest::mouseClick(f.control<QPushButton>("Command68"), Qt::LeftButton);
        QTest::mouseClick(f.control<QPushButton>("Command44"), Qt::LeftButton); // the window is reloaded
        QTRY_VERIFY(f.window.isNull());
    }

    // Whichever way was taken, the edit reached the store and no error message was shown.
    QCOMPARE(stored(QStringLiteral("QUS"), QStringLiteral("QU"), QStringLiteral("5")), edited);
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
    if (next.isEmpty())
        return;
    QCOMPARE(number->text(), next);
    QCOMPARE(text->toPlainText(), stored(QStringLiteral("QUS"), QStringLiteral("QU"), next));
    // Going back to 5 shows the edited text, now coming from the store.
    typeNumber(number, QStringLiteral("5"));
    QCOMPARE(text->toPlainText(), edited);
}

void TestSettings::refusedQuestionWriteKeepsThePanelOnTheEdit()
{
    ShellFixture f;
    {
        // The file refuses one question text.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refusing"));
        // A separate connection named "refusing" adds a trigger that aborts any update setting QU
        // to 'refused'. The block ends before removeDatabase, so no QSqlDatabase copy of that
        // connection is still alive when it is removed.
        db.setDatabaseName(f.folder.databasePath());
        QVERIFY(db.open());
        QSqlQuery trigger(db);
        QVERIFY(trigger.exec(QStringLiteral("CREATE TRIGGER refuse_text BEFORE UPDATE ON QUS WHEN NEW.QU = 'refused' "
                                            "BEGIN SELECT RAISE(ABORT, 'question text refused'); END")));
        // finish() releases the query before the connection is closed.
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
    // Replaces the whole question text with the value the trigger refuses.
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(text, QStringLiteral("refused"));

    // The write fails: the operator is told, and the panel stays on the edit.
    typeNumber(number, QStringLiteral("7"));
    const auto messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().icon, Dialogs::Icon::Critical);
    QVERIFY2(messages.first().details.contains(QStringLiteral("question text refused")), qPrintable(messages.first().details));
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
    // While 29 is shown, keystrokes in the text are refused and it stays empty.
    typeNumber(number, QStringLiteral("29"));
    QTest::keyClicks(text, QStringLiteral("lost"));
    QVERIFY(text->toPlainText().isEmpty());

    // Once 3 names a question again, typing into its text works.
    typeNumber(number, QStringLiteral("3"));
    typeIntoQuestion(text, QStringLiteral("!"));
    QVERIFY(text->toPlainText().endsWith(u'!'));
}

// QTEST_MAIN supplies main, which creates the application and runs every private slot in
// declaration order. The moc include is needed because the Q_OBJECT class is declared in this
// .cpp.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
