// The answer-sheet entry: its layout, the selection of a subject, the typed
// digits and the writes of the answer row.
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <optional>

#include "AnswerFixture.h"
#include "TestFiles.h"
#include "Twips.h"

namespace {

using F = AnswerFixture;

// Builds the object name from "Txt1_" and the item number, so item 5 is found as "Txt1_5". The
// items used in this file run from 1 to 28.
QLineEdit *typedBox(QWidget *window, int item)
{
    return F::in<QLineEdit>(window, qPrintable(QStringLiteral("Txt1_%1").arg(item)));
}

// Reads the text of label "SkinLbl1_0". The tests expect "3" after opening or selecting, "1" after
// a written digit, and "4" after a refused key.
QString loadingFlag(QWidget *window)
{
    return F::in<QLabel>(window, "SkinLbl1_0")->text();
}

// Collects the texts of boxes 1 to 28 in item order, so index 0 holds item 1. The result can be
// compared directly with a row built by answers().
QStringList typedBoxes(QWidget *window)
{
    QStringList texts;
    for (int n = 1; n <= 28; ++n)
        texts << typedBox(window, n)->text();
    return texts;
}

// Types the code and presses the select button.
void select(QWidget *window, const QString &code)
{
    auto *box = F::in<QLineEdit>(window, "Text4");
    // The box's whole content is selected and deleted before the new code is typed, so a second
    // select() replaces the earlier code rather than appending to it: "1" then "3" leaves "3", not
    // "13".
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, code);
    // The select button reads the code box when clicked, so the code has to be typed before this
    // click.
    F::click(window, "Command3");
}

// Builds a full row of 28 empty texts and sets only the listed items, numbered from 1. For
// example, answers({{2, "1"}}) gives "1" at index 1 and 27 empty texts; a later pair for the same
// item overwrites an earlier one.
QStringList answers(std::initializer_list<std::pair<int, const char *>> items)
{
    QStringList all(28, QString());
    for (const auto &[item, value] : items)
        all[item - 1] = QString::fromLatin1(value);
    return all;
}

} // namespace

// Each slot makes its own fixture f and registers its own subjects before it loads the main
// window. Each _data slot supplies the rows for the slot of the same name.
class TestFrmpas2 : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before any other slot.
    void initTestCase() { prepareShellTests(); }

    void loadsAsDesigned();
    void everyTextFitsItsControl();
    void selectShowsTheStoredAnswers_data();
    void selectShowsTheStoredAnswers();
    void selectRefusals();
    void digitIsWrittenAtOnceAndTheNextBoxSelected();
    void advanceCounterWritesEveryTwentySteps();
    void box28IsWrittenBySaveAndByLeaving_data();
    void box28IsWrittenBySaveAndByLeaving();
    void backspaceClearsTheItem();
    void keysThatOnlyBeep_data();
    void keysThatOnlyBeep();
    void pastedTextMustBeOneAnswer();
    void saveWithACodeNeverSelected();
    void outsideValueShowsAnEmptyBox();
    void changingSubjectKeepsWhatWasTyped();
    void failedSelectIsNotNotFound_data();
    void failedSelectIsNotNotFound();
    void refusedWriteKeepsTheTyping();
    void refusedCloseOffersToLeaveWithoutStoring_data();
    void refusedCloseOffersToLeaveWithoutStoring();
    void enterPressesTheFocusedButton();
};

// Checks the window's modality, empty title, size and place, the geometry of a sample of controls,
// the captions and fonts, and the state right after opening. It ends by closing the window with
// Esc.
void TestFrmpas2::loadsAsDesigned()
{
    F f;
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    QCOMPARE(w->windowModality(), Qt::ApplicationModal);
    QCOMPARE(w->windowTitle(), QString());
    // The sizes and places in this test are written in twips, as the Place field below is named.
    QCOMPARE(w->size(), tw::size(9360, 7920));
    QCOMPARE(w->pos(), tw::point(2085, 745));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));

    struct Place
    {
        const char *name;
        QRect twips;
    };
    // Only the first and last box of each column are placed (items 1, 10, 11, 20, 21 and 28).
    // These fix the spacing of all three columns without listing all 28.
    const Place places[] = {
        // The heading is taller than designed, for the stand-in font's two lines.
        {"Frame3", {210, -135, 8910, 1080}},   {"SkinLabel1", {240, 225, 8370, 855}},
        {"Frame1", {1530, 945, 6660, 4875}},   {"Text10", {765, 6525, 2235, 465}},
        {"Text4", {3090, 6525, 855, 465}},     {"Command3", {4050, 6570, 1215, 555}},
        {"Command1", {6150, 6570, 1215, 555}}, {"Command2", {7470, 6570, 1215, 555}},
        {"SkinLbl1_1", {315, 495, 420, 330}},  {"Txt1_1", {720, 495, 465, 375}},
        {"Txt2_1", {1215, 495, 465, 375}},     {"Txt1_10", {720, 3735, 465, 375}},
        {"SkinLbl1_11", {2250, 495, 420, 330}}, {"Txt1_11", {2655, 495, 465, 375}},
        {"Txt2_20", {3150, 3735, 465, 375}},   {"SkinLbl1_21", {4365, 495, 420, 330}},
        {"Txt1_21", {4770, 495, 465, 375}},    {"Txt1_28", {4770, 3015, 465, 375}},
        {"Txt2_28", {5265, 3015, 465, 375}},
    };
    // Each control is looked up by name. QVERIFY2 reports the missing name and stops before a null
    // pointer reaches the geometry compare.
    for (const Place &p : places) {
        QWidget *c = F::in(w, p.name);
        QVERIFY2(c, p.name);
        QCOMPARE(c->geometry(), tw::rect(p.twips.x(), p.twips.y(), p.twips.width(), p.twips.height()));
    }
    QCOMPARE(F::in<QLabel>(w, "SkinLabel1")->text(),
             QStringLiteral("جهت گزينه اصلاً  عدد0 ، گزينه در حد معمول عدد 1 ، گزينه بيش از حد معمول عدد 2، گزينه "
                            "به مراتب بيشتر از حد معمول  عدد 3 وارد نماييد و گزينه هاي بدون پاسخ را خالي بگذاريد"));
    QCOMPARE(F::in<QLabel>(w, "SkinLabel1")->font().family(), QStringLiteral("Arabic Transparent"));
    QCOMPARE(F::in<QLabel>(w, "SkinLabel1")->font().pointSizeF(), 11.25);
    QCOMPARE(F::in<QPushButton>(w, "Command3")->text(), QStringLiteral("انتخاب آزمودني"));
    QCOMPARE(F::in<QPushButton>(w, "Command1")->text(), QStringLiteral("ذخيره"));
    QCOMPARE(F::in<QPushButton>(w, "Command2")->text(), QStringLiteral("خروج"));
    // For every item, the label shows its own number, the box takes one character in the given
    // font, and the Txt2_ companion stays hidden.
    for (int n = 1; n <= 28; ++n) {
        const QString suffix = QString::number(n);
        QCOMPARE(F::in<QLabel>(w, qPrintable(QStringLiteral("SkinLbl1_") + suffix))->text(), suffix);
        QCOMPARE(typedBox(w, n)->maxLength(), 1);
        QCOMPARE(typedBox(w, n)->font().family(), QStringLiteral("MS Sans Serif"));
        QVERIFY(F::in(w, qPrintable(QStringLiteral("Txt2_") + suffix))->isHidden());
    }
    QVERIFY(F::in<QLineEdit>(w, "Text10")->isReadOnly());
    QVERIFY(!F::in(w, "Text10")->isEnabled());
    QVERIFY(F::in(w, "Frame1")->isHidden());
    // Frame1 is hidden, so grab() renders it off screen. The pixel 3 in from the left and 3 above
    // the bottom edge samples its background, away from the border.
    QCOMPARE(F::in(w, "Frame1")->grab().toImage().pixelColor(3, F::in(w, "Frame1")->height() - 3),
             QColor(0xC0, 0xC0, 0xFF));
    // These opening values are the baseline: the flag reads "3" and the counter Text13 reads "0".
    // The later tests measure their changes from here.
    QCOMPARE(loadingFlag(w), QStringLiteral("3"));
    QCOMPARE(F::in<QLineEdit>(w, "Text13")->text(), QStringLiteral("0"));
    // Opening the sheet asks nothing of the operator.
    QVERIFY(f.dialogs.requests.isEmpty());

    // Esc is the exit button; the window is unloaded.
    QPointer<QWidget> sheet(w);
    // Esc is sent to the code box rather than to the window, so it passes through the focused
    // child as the operator's key would.
    QTest::keyClick(F::in(w, "Text4"), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    // The deletion can come after the key event returns, so the check polls the event loop until
    // the guarded pointer turns null.
    QTRY_VERIFY(sheet.isNull());
}

// A button counts as clipped when its trimmed caption is wider than its width less 8 pixels, which
// leaves room for the frame. Word-wrapped labels are judged by the height they need at their
// width, and the other labels by the width of their text.
void TestFrmpas2::everyTextFitsItsControl()
{
    F f;
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    QStringList clipped;
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->fontMetrics().horizontalAdvance(b->text().trimmed()) > b->width() - 8)
            clipped << b->objectName();
    for (QLabel *l : w->findChildren<QLabel *>()) {
        if (l->wordWrap() ? l->heightForWidth(l->width()) > l->height()
                          : l->fontMetrics().horizontalAdvance(l->text()) > l->width())
            clipped << l->objectName();
    }
    // All offending names are joined into the failure message, so one run lists every clipped
    // control.
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u' ')));
}

// Runs the same check twice: once with the select button and once with Return in the code box.
void TestFrmpas2::selectShowsTheStoredAnswers_data()
{
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("select button") << false;
    QTest::newRow("Enter in the code box") << true;
}

// Selecting shows the subject's stored answers and name and writes nothing.
void TestFrmpas2::selectShowsTheStoredAnswers()
{
    QFETCH(bool, byEnter);
    F f;
    // The stored row includes "0", which shows that an answer of 0 appears as "0" and not as an
    // empty box.
    const QStringList stored = answers({{1, "0"}, {2, "3"}, {14, "1"}, {28, "2"}});
    // A second subject with a different row proves that the lookup picks code 7, not simply the
    // first registered row.
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("aa"), QStringLiteral("bb"), answers({{2, "1"}})));
    QVERIFY(registerSubject(QStringLiteral("7"), QStringLiteral("رضا"), QStringLiteral("محمدي"), stored));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    // The file's bytes are kept so that any write during the select fails the last compare,
    // however small it is.
    const QByteArray before = fileBytes(f.folder.databasePath());
    auto *code = F::in<QLineEdit>(w, "Text4");
    QTest::keyClicks(code, QStringLiteral("7"));
    if (byEnter)
        QTest::keyClick(code, Qt::Key_Return);
    else
        F::click(w, "Command3");
    QVERIFY(F::in(w, "Frame1")->isVisible());
    QCOMPARE(F::in<QLineEdit>(w, "Text3")->text(), QStringLiteral("1"));
    QCOMPARE(typedBoxes(w), stored);
    // The name box joins the first and last names with a single blank.
    QCOMPARE(F::in<QLineEdit>(w, "Text10")->text(), QStringLiteral("رضا محمدي"));
    QCOMPARE(loadingFlag(w), QStringLiteral("3"));
    QVERIFY(f.dialogs.requests.isEmpty());
    QCOMPARE(fileBytes(f.folder.databasePath()), before);
}

void TestFrmpas2::selectRefusals()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("نرگس"), QStringLiteral("اميري"), answers({{3, "2"}})));
    QVERIFY(registerSubject(QStringLiteral("2"), QStringLiteral("x"), QStringLiteral("y"), {}, false));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);

    // With the code box empty, the select button gives only a notice owned by the sheet, and the
    // answer frame stays hidden.
    F::click(w, "Command3");
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("شما بايد شماره آزمودني مورد نظر را وارد كنيد")});
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Notice).first().owner, w);
    QVERIFY(F::in(w, "Frame1")->isHidden());

    select(w, QStringLiteral("1"));
    QVERIFY(F::in(w, "Frame1")->isVisible());
    f.dialogs.clear();
    // Codes not registered leave everything on the earlier subject.
    for (const QString &other : {QStringLiteral("3"), QStringLiteral("1' OR '1'='1"), QStringLiteral("01")}) {
        select(w, other);
        QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("فردي با اين مشخصات وجود ندارد")});
        f.dialogs.clear();
        QVERIFY(F::in(w, "Frame1")->isVisible());
        QCOMPARE(F::in<QLineEdit>(w, "Text10")->text(), QStringLiteral("نرگس اميري"));
        QCOMPARE(typedBox(w, 3)->text(), QStringLiteral("2"));
    }
    // Still tied to subject 1: a digit goes into its row.
    QTest::keyClick(typedBox(w, 4), '1');
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{3, "2"}, {4, "1"}}));

    // Registered without an answer row: a notice, no boxes.
    select(w, QStringLiteral("2"));
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("رديف پاسخ هاي اين آزمودني در بانک اطلاعات پيدا نشد")});
    QVERIFY(F::in(w, "Frame1")->isHidden());
    QCOMPARE(F::in<QLineEdit>(w, "Text10")->text(), QString());
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{3, "2"}, {4, "1"}}));
}

// "2" in box 5 is in the file when the key has been handled; the focus is in
// box 6 with its content selected, so "1" replaces it.
void TestFrmpas2::digitIsWrittenAtOnceAndTheNextBoxSelected()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"), answers({{6, "3"}})));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    // Waiting for activation makes the mouse click below move the focus, so focusWidget() is the
    // clicked box.
    QVERIFY(QTest::qWaitForWindowActive(w));
    select(w, QStringLiteral("1"));

    QTest::mouseClick(typedBox(w, 5), Qt::LeftButton);
    // The key goes to whatever holds the focus, so it follows any focus move the sheet makes.
    QTest::keyClick(QApplication::focusWidget(), '2');
    QCOMPARE(typedBox(w, 5)->text(), QStringLiteral("2"));
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{5, "2"}, {6, "3"}}));
    QCOMPARE(QApplication::focusWidget(), typedBox(w, 6));
    // Box 6's content is selected, so the next digit replaces "3" instead of being blocked by the
    // one-character limit.
    QCOMPARE(typedBox(w, 6)->selectedText(), QStringLiteral("3"));
    QCOMPARE(loadingFlag(w), QStringLiteral("1"));

    QTest::keyClick(QApplication::focusWidget(), '1');
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{5, "2"}, {6, "1"}}));
    QCOMPARE(QApplication::focusWidget(), typedBox(w, 7));
    QVERIFY(f.dialogs.requests.isEmpty());
    // Each written digit is in the history, as the answer sheet's.
    QCOMPARE(storedHistory().mid(1),
             (QStringList{QStringLiteral("answers|sheet|[[\"Answer.5\",\"\",\"2\"]]"),
                          QStringLiteral("answers|sheet|[[\"Answer.6\",\"3\",\"1\"]]")}));
}

// Each digit is 29 advance steps, each clear one; the row is written when
// the counter reaches 20, which then starts again at 0.
void TestFrmpas2::advanceCounterWritesEveryTwentySteps()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    select(w, QStringLiteral("1"));
    auto *counter = F::in<QLineEdit>(w, "Text13");
    QTest::keyClick(typedBox(w, 1), '0');
    // Worked count: the counter starts at 0 and a digit adds 29 steps. At 20 the row is written
    // and the counter restarts at 0, so 9 steps remain.
    QCOMPARE(counter->text(), QStringLiteral("9")); // 29 steps, one write at 20
    QTest::keyClick(typedBox(w, 2), '1');
    // From 9, the second digit adds 29: 11 steps reach 20 and write, then 18 remain.
    QCOMPARE(counter->text(), QStringLiteral("18"));
    QTest::keyClick(typedBox(w, 2), Qt::Key_Backspace); // cleared: one step, 19, no write
    QCOMPARE(counter->text(), QStringLiteral("19"));
    // Items 1 and 2 are stored by the write at 20, but the clear of box 2 came after it and waits.
    QCOMPARE(storedAnswers(QStringLiteral("1")).mid(0, 2), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
    QTest::keyClick(typedBox(w, 3), Qt::Key_Backspace); // an empty box does not change
    QCOMPARE(counter->text(), QStringLiteral("19"));
    QTest::keyClick(typedBox(w, 28), '3'); // box 28 advances nothing
    QCOMPARE(counter->text(), QStringLiteral("19"));
    QCOMPARE(storedAnswers(QStringLiteral("1")).last(), QString());
    // From 19, one step reaches 20 and writes; 28 steps remain, which reach 20 again and write; 8
    // are left. The first of these writes carries the waiting clear and box 28's digit.
    QTest::keyClick(typedBox(w, 9), '2'); // the 20th step writes the clear and box 28
    QCOMPARE(counter->text(), QStringLiteral("8"));
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{1, "0"}, {9, "2"}, {28, "3"}}));
    F::click(w, "Command1");
    // The save writes the row and puts the counter back to "0".
    QCOMPARE(counter->text(), QStringLiteral("0"));
}

// A digit in box 28 waits for the next write: the save, or the leaving.
void TestFrmpas2::box28IsWrittenBySaveAndByLeaving_data()
{
    // Four rows, one for each way that writes box 28: the save, and three ways of leaving.
    QTest::addColumn<QString>("way");
    QTest::newRow("save") << "save";
    QTest::newRow("exit button") << "exit";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void TestFrmpas2::box28IsWrittenBySaveAndByLeaving()
{
    QFETCH(QString, way);
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    select(w, QStringLiteral("1"));
    // Unlike boxes 1 to 27, box 28's digit is not written when the key is handled.
    QTest::keyClick(typedBox(w, 28), '3');
    QCOMPARE(storedAnswers(QStringLiteral("1")).last(), QString());
    if (way == QLatin1String("save")) {
        F::click(w, "Command1");
        QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("تغييرات با موفقيت ذخيره گرديد")});
        // The save reports success and keeps the sheet open. The three ways of leaving close it
        // without asking anything.
        QVERIFY(w->isVisible());
    } else {
        if (way == QLatin1String("exit"))
            F::click(w, "Command2");
        else if (way == QLatin1String("esc"))
            QTest::keyClick(typedBox(w, 27), Qt::Key_Escape);
        else
            w->close();
        QVERIFY(!w->isVisible());
        QVERIFY(f.dialogs.requests.isEmpty());
    }
    QCOMPARE(storedAnswers(QStringLiteral("1")).last(), QStringLiteral("3"));
}

// Backspace in box 5 clears the item in the view, moves on to box 6 without
// selecting it, and the clear reaches the file with the next write.
void TestFrmpas2::backspaceClearsTheItem()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"),
                            answers({{5, "2"}, {6, "1"}})));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    select(w, QStringLiteral("1"));
    QTest::mouseClick(typedBox(w, 5), Qt::LeftButton);
    // end(false) puts the cursor after the digit, so Backspace has a character to delete.
    typedBox(w, 5)->end(false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QCOMPARE(typedBox(w, 5)->text(), QString());
    QCOMPARE(QApplication::focusWidget(), typedBox(w, 6));
    // Backspace moves on to box 6 with nothing selected, unlike the move after a digit.
    QCOMPARE(typedBox(w, 6)->selectedText(), QString());
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{5, "2"}, {6, "1"}}));
    F::click(w, "Command1");
    // The save writes the clear: item 5 becomes empty and item 6 keeps "1".
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{6, "1"}}));
}

void TestFrmpas2::keysThatOnlyBeep_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    // Rows: digits above 3, a letter, a Persian digit, minus, Return, and Ctrl+V with the control
    // character it produces as its text.
    QTest::newRow("4") << int(Qt::Key_4) << "4";
    QTest::newRow("9") << int(Qt::Key_9) << "9";
    QTest::newRow("letter") << int(Qt::Key_A) << "a";
    // Key 0 gives an event that carries only the text, as some input methods send it.
    QTest::newRow("Persian digit two") << 0 << "۲";
    QTest::newRow("minus") << int(Qt::Key_Minus) << "-";
    QTest::newRow("Enter") << int(Qt::Key_Return) << "\r";
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << "\x16";
}

// Refused keys change nothing and move nothing; they end the loading.
void TestFrmpas2::keysThatOnlyBeep()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"), answers({{5, "1"}})));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    select(w, QStringLiteral("1"));
    // The clipboard holds "2", an acceptable answer, so the Ctrl+V row proves the paste key is
    // refused even when a valid value waits.
    QApplication::clipboard()->setText(QStringLiteral("2"));
    QTest::mouseClick(typedBox(w, 5), Qt::LeftButton);
    // With "1" selected, an accepted character would replace it, so an unchanged "1" afterwards
    // proves the key was refused.
    typedBox(w, 5)->selectAll();
    const QByteArray before = fileBytes(f.folder.databasePath());
    // Only the Ctrl+V row gets the Control modifier, to match its control-character text.
    const Qt::KeyboardModifiers modifiers = text == QLatin1String("\x16") ? Qt::ControlModifier : Qt::NoModifier;
    QTest::sendKeyEvent(QTest::Click, typedBox(w, 5), Qt::Key(key), text, modifiers);
    QCOMPARE(typedBox(w, 5)->text(), QStringLiteral("1"));
    QCOMPARE(QApplication::focusWidget(), typedBox(w, 5));
    QCOMPARE(F::in<QLineEdit>(w, "Text13")->text(), QStringLiteral("0"));
    // A refused key changes the flag from "3" to "4".
    QCOMPARE(loadingFlag(w), QStringLiteral("4"));
    QVERIFY(f.dialogs.requests.isEmpty()); // a beep, no notice
    QVERIFY(w->isVisible());
    QCOMPARE(fileBytes(f.folder.databasePath()), before);
}

// Text put in without a key (pasted from the menu, dropped) must be one
// answer: anything else is refused and the box shows what it showed before.
void TestFrmpas2::pastedTextMustBeOneAnswer()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"), answers({{5, "1"}})));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    select(w, QStringLiteral("1")); // the loading flag is "3": no key was pressed yet
    auto *box = typedBox(w, 5);
    // Each refused text is pasted over the selected "1": "7" is above 3, "x" is not a digit, and a
    // blank is not a digit. Each time the box still shows "1".
    for (const QString &refused : {QStringLiteral("7"), QStringLiteral("x"), QStringLiteral(" ")}) {
        QApplication::clipboard()->setText(refused);
        box->selectAll();
        box->paste();
        QCOMPARE(box->text(), QStringLiteral("1"));
    }
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{5, "1"}}));

    // The one-character limit cuts "32" to "3" before the check, so "3" is accepted and written at
    // once.
    QApplication::clipboard()->setText(QStringLiteral("32")); // one character fits: "3"
    box->selectAll();
    box->paste();
    QCOMPARE(box->text(), QStringLiteral("3"));
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{5, "3"}}));
    QVERIFY(f.dialogs.requests.isEmpty());
}

// The save only asks for a code in the box, not for a selected subject.
void TestFrmpas2::saveWithACodeNeverSelected()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"), answers({{1, "2"}})));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    // With no code in the box, the save only gives a notice telling the operator to enter a code
    // and press select.
    F::click(w, "Command1");
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral(
                                          "ابتدا کدآزمودني مورد نظر را وارد نموده سپس روي انتخاب آزمودني کليک كنيد")});
    f.dialogs.clear();
    const QByteArray before = fileBytes(f.folder.databasePath());
    // A code typed but never selected: the save reports success, the file's bytes stay the same,
    // and the frame stays hidden.
    QTest::keyClicks(F::in(w, "Text4"), QStringLiteral("1"));
    F::click(w, "Command1");
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("تغييرات با موفقيت ذخيره گرديد")});
    QCOMPARE(fileBytes(f.folder.databasePath()), before);
    QVERIFY(F::in(w, "Frame1")->isHidden());
}

// A stored value that names no option (a file changed by hand) shows an
// empty box: never the digit of the subject selected before. The value itself
// stays in the file until the operator types over it.
void TestFrmpas2::outsideValueShowsAnEmptyBox()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"),
                            answers({{3, "2"}, {4, "1"}, {5, "0"}, {6, "3"}})));
    QVERIFY(registerSubject(QStringLiteral("2"), QStringLiteral("c"), QStringLiteral("d"),
                            answers({{3, "7"}, {4, ""}, {5, " 1"}, {6, "x"}})));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    select(w, QStringLiteral("1"));
    QCOMPARE(typedBoxes(w).mid(2, 4), (QStringList{"2", "1", "0", "3"}));
    // Subject 1 is shown first, so any digit left over from it would appear in the boxes checked
    // next.
    select(w, QStringLiteral("2"));
    QCOMPARE(typedBoxes(w).mid(2, 4), (QStringList{"", "", "", ""}));
    QCOMPARE(storedAnswers(QStringLiteral("2")).mid(2, 4), (QStringList{"7", "", " 1", "x"}));

    // Leaving writes nothing over them; a digit typed replaces one.
    QTest::keyClick(typedBox(w, 3), '1');
    F::click(w, "Command2");
    QVERIFY(!w->isVisible());
    QCOMPARE(storedAnswers(QStringLiteral("2")).mid(2, 4), (QStringList{"1", "", " 1", "x"}));
    QVERIFY(f.dialogs.requests.isEmpty());
}

// Selecting another subject writes what waited for the first one (box 28, a
// clear), so nothing typed is lost.
void TestFrmpas2::changingSubjectKeepsWhatWasTyped()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"), answers({{2, "1"}})));
    QVERIFY(registerSubject(QStringLiteral("2"), QStringLiteral("c"), QStringLiteral("d"), answers({{28, "1"}})));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    select(w, QStringLiteral("1"));
    // Box 28's digit and the clear of box 2 both wait for the next write.
    QTest::keyClick(typedBox(w, 28), '2');
    QTest::keyClick(typedBox(w, 2), Qt::Key_Backspace);
    // Selecting subject 2 first writes subject 1's waiting changes and then loads subject 2's row.
    select(w, QStringLiteral("2"));
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{28, "2"}}));
    QCOMPARE(typedBoxes(w), answers({{28, "1"}}));
    QCOMPARE(storedAnswers(QStringLiteral("2")), answers({{28, "1"}}));
}

void TestFrmpas2::failedSelectIsNotNotFound_data()
{
    QTest::addColumn<QString>("cause");
    // The second column holds text the engine's details must contain for that cause.
    QTest::addColumn<QString>("error");
    QTest::newRow("a damaged file") << "damaged" << "malformed";
    QTest::newRow("a lock held elsewhere") << "locked" << "locked";
}

// A lookup the file refuses shows the engine's text and is never taken for
// an unregistered code.
void TestFrmpas2::failedSelectIsNotNotFound()
{
    QFETCH(QString, cause);
    QFETCH(QString, error);
    F f;
    const QString path = f.folder.databasePath();
    QVERIFY(registerSubject(QStringLiteral("1")));
    // Stays empty in the damaged row. In the locked row it holds a second connection whose
    // exclusive transaction stops the sheet from reading.
    std::optional<RawFile> other;
    if (cause == QLatin1String("damaged"))
        QVERIFY(damageSubjectTable(path));
    // The busy timeout is lowered to 50 only while the main window loads, and the earlier value is
    // put back right after.
    const int busy = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    QVERIFY(f.loadMainWindow());
    AssessmentStore::setBusyTimeout(busy);
    f.dialogs.clear();
    QWidget *w = f.openSheet();
    QVERIFY(w);
    // Dialogs from loading and opening are dropped, so the checks below count only what the select
    // produced.
    f.dialogs.clear();
    if (cause == QLatin1String("locked")) {
        other.emplace(path);
        // An empty result means the exclusive transaction began.
        QCOMPARE(other->run(QStringLiteral("BEGIN EXCLUSIVE")), QStringList());
    }
    select(w, QStringLiteral("1"));
    // No notice appears, so the failure is not reported as an unknown code.
    QVERIFY(f.dialogs.noticeTexts().isEmpty());
    const auto messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().icon, Dialogs::Icon::Critical);
    QCOMPARE(messages.first().owner, w);
    QVERIFY2(messages.first().details.contains(error), qPrintable(messages.first().details));
    QVERIFY(F::in(w, "Frame1")->isHidden());

    if (other) {
        // Once the lock is released, the same code selects, which ties the failure to the lock.
        other->run(QStringLiteral("ROLLBACK"));
        select(w, QStringLiteral("1"));
        QVERIFY(F::in(w, "Frame1")->isVisible());
    }
}

// A write the file refuses shows the engine's text once per key; the digits
// stay in the boxes and go to the file with the next write that succeeds.
// Leaving while they cannot be written asks first.
void TestFrmpas2::refusedWriteKeepsTheTyping()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    const int busy = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    AssessmentStore::setBusyTimeout(busy);
    QVERIFY(w);
    select(w, QStringLiteral("1"));
    QTest::keyClick(typedBox(w, 28), '1'); // waits for a write

    RawFile other(f.folder.databasePath());
    QCOMPARE(other.run(QStringLiteral("BEGIN EXCLUSIVE")), QStringList());
    // Box 5's digit is tried at once and refused, giving exactly one message. The digit stays in
    // the box.
    QTest::keyClick(typedBox(w, 5), '2');
    auto messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().details.contains(QStringLiteral("locked")), qPrintable(messages.first().details));
    QCOMPARE(messages.first().owner, w);
    QCOMPARE(typedBox(w, 5)->text(), QStringLiteral("2"));

    F::click(w, "Command1"); // save: refused, and no "saved"
    // The save adds one message and no success notice.
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 2);
    QVERIFY(f.dialogs.noticeTexts().isEmpty());
    F::click(w, "Command2"); // exit: refused; asked whether to leave, answered No
    // Exit adds two messages: the engine's text and the question to leave, answered No as the
    // comment says. The window stays open.
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 4);
    QVERIFY(w->isVisible());

    other.run(QStringLiteral("ROLLBACK"));
    F::click(w, "Command2");
    QVERIFY(!w->isVisible());
    // After the lock ends, exit writes both waiting digits.
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{5, "2"}, {28, "1"}}));
}

void TestFrmpas2::refusedCloseOffersToLeaveWithoutStoring_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("leave");
    QTest::newRow("exit button, stay") << "exit" << false;
    QTest::newRow("exit button, leave") << "exit" << true;
    QTest::newRow("Esc, leave") << "esc" << true;
    QTest::newRow("close box, leave") << "close" << true;
}

// Leaving while the file refuses the write: after the engine's text the
// operator is asked whether to leave without storing, and told which answers
// would not be stored. Yes leaves and writes nothing; No keeps the window.
void TestFrmpas2::refusedCloseOffersToLeaveWithoutStoring()
{
    QFETCH(QString, way);
    QFETCH(bool, leave);
    F f;
    QVERIFY(registerSubject(QStringLiteral("7"), QStringLiteral("a"), QStringLiteral("b"), answers({{3, "2"}})));
    const int busy = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    QVERIFY(f.loadMainWindow());
    QPointer<QWidget> w = f.openSheet();
    AssessmentStore::setBusyTimeout(busy);
    QVERIFY(w);
    select(w, QStringLiteral("7"));
    QTest::keyClick(typedBox(w, 28), '1'); // waits for a write

    // Held in an optional so that reset() can close this connection, and free the file, halfway
    // through the test.
    std::optional<RawFile> other(std::in_place, f.folder.databasePath());
    QCOMPARE(other->run(QStringLiteral("BEGIN EXCLUSIVE")), QStringList());
    // While the file is locked, a clear waits for a write just as box 28 does.
    QTest::keyClick(typedBox(w, 3), Qt::Key_Backspace); // cleared: waits as well
    QTest::keyClick(typedBox(w, 5), '2'); // refused at once
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 1);
    f.dialogs.clear();
    // Two queued answers: Ok for the engine's message, then Yes or No for the question.
    f.dialogs.answer(Dialogs::Answer::Ok);
    f.dialogs.answer(leave ? Dialogs::Answer::Yes : Dialogs::Answer::No);
    if (way == QLatin1String("exit"))
        F::click(w, "Command2");
    else if (way == QLatin1String("esc"))
        QTest::keyClick(typedBox(w, 6), Qt::Key_Escape);
    else
        w->close();

    const QList<Dialogs::Request> asked = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(asked.size(), 2);
    QVERIFY2(asked[0].details.contains(QStringLiteral("locked")), qPrintable(asked[0].details));
    QCOMPARE(asked[1].buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(asked[1].defaultAnswer, Dialogs::Answer::No);
    QCOMPARE(asked[1].owner, w.data());
    // The question names code 7 and lists the unstored items in ascending order: 3 (the clear), 5
    // (refused) and 28 (waiting).
    QCOMPARE(asked[1].text, QStringLiteral("اين اطلاعات آزمودني با کد 7 در بانک اطلاعات ذخيره نشد:\n"
                                           "پاسخ سوالات 3، 5، 28\n\n"
                                           "آيا ميخواهيد بدون ذخيره کردن اين اطلاعات از اين صفحه خارج شويد؟"));
    // Releases the lock before the file is read.
    other.reset();
    if (leave) {
        // The window may already be deleted after leaving, so a null guarded pointer also counts
        // as left.
        QVERIFY(!w || !w->isVisible());
        QCOMPARE(storedAnswers(QStringLiteral("7")), answers({{3, "2"}}));
    } else {
        QVERIFY(w->isVisible());
        // After No, the boxes still show the typing: item 3 empty, 5 "2", 28 "1".
        QCOMPARE(typedBoxes(w), answers({{5, "2"}, {28, "1"}}));
        F::click(w, "Command2");
        QVERIFY(!w || !w->isVisible());
        QCOMPARE(storedAnswers(QStringLiteral("7")), answers({{5, "2"}, {28, "1"}}));
    }
}

// Enter on a focused button presses it: select, save and exit work from the
// keyboard as by the mouse.
void TestFrmpas2::enterPressesTheFocusedButton()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"), answers({{2, "3"}})));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openSheet();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    // The focus is given with a tab reason, as keyboard navigation would. The keypad Enter key
    // carries KeypadModifier, as a real keypad press does.
    const auto press = [](QWidget *button, Qt::Key key) {
        button->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    };

    QTest::keyClicks(F::in(w, "Text4"), QStringLiteral("1"));
    press(F::in(w, "Command3"), Qt::Key_Return);
    QVERIFY(F::in(w, "Frame1")->isVisible());
    QCOMPARE(typedBox(w, 2)->text(), QStringLiteral("3"));

    // Box 28's digit waits, so the stored "2" below shows that the save triggered from the
    // keyboard did the write.
    QTest::keyClick(typedBox(w, 28), '2'); // waits for a write
    press(F::in(w, "Command1"), Qt::Key_Enter);
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("تغييرات با موفقيت ذخيره گرديد")});
    QCOMPARE(storedAnswers(QStringLiteral("1")), answers({{2, "3"}, {28, "2"}}));

    press(F::in(w, "Command2"), Qt::Key_Return);
    QVERIFY(!w->isVisible());
}

// Builds the application object the widgets need and runs the private slots in declaration order.
QTEST_MAIN(TestFrmpas2)
#include "tst_frmpas2.moc"
