// The scoring window: its layout, selecting a subject, the scores it
// computes and stores, the unanswered-items warning, saving changes, and the
// way back to the main window.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QStyle>
#include <QtTest>

#include "DataRPrint.h"
#include "FrmHistory.h"
#include "HistoryText.h"
#include "common/Clock.h"
#include "store/History.h"

#include "ResultsFixture.h"
#include "StoreMessages.h"
#include "TestDatabase.h"
#include "Skin.h"
#include "Twips.h"
#include "store/Schema.h"

namespace {

// Runs a statement on the test's database beside the program's own
// connection (names quoted, for both engines); the error text, or empty.
QString runOnFile(const QString &sql)
{
    // A first row that begins with ERROR is taken as the failure text and returned. Any other
    // result, with data rows or with none, gives an empty string, so callers can QCOMPARE the
    // result against QString() to assert the statement went through.
    const QStringList rows = RawDatabase(DatabaseSetting::configured()).run(sql);
    return !rows.isEmpty() && rows.first().startsWith(QLatin1String("ERROR")) ? rows.first() : QString();
}

// Every entry of the history as stored, one line each.
QString storedHistory()
{
    // The row ID leads each line, so two snapshots match only if every entry keeps both its place
    // and its contents.
    QStringList columns{QStringLiteral("\"ID\"")};
    // Each History column is quoted through Schema::quoted, so names that need quoting work on
    // either engine.
    for (const QString &column : History::columns())
        columns << Schema::quoted(column);
    // The columns are joined with the SQL concatenation operator and a '|' between them, so each
    // stored entry comes back as one text row. Ordering by ID keeps the lines in insertion order.
    const QStringList rows = RawDatabase(DatabaseSetting::configured())
                                 .run(QStringLiteral("SELECT %1 FROM \"History\" ORDER BY \"ID\"")
                                          .arg(columns.join(QStringLiteral(" || '|' || "))));
    // No rows give an empty string rather than a lone newline, so a history with no entries
    // compares equal to QString(). Otherwise every line, the last included, ends in a newline.
    return rows.isEmpty() ? QString() : rows.join(u'\n') + u'\n';
}

} // namespace

namespace {

// This is the head of the unanswered-items warning. The full message is this text, two CRLF pairs,
// and then the list of open item numbers.
const QString Unanswered = QStringLiteral("شما به سوالات زير پاسخ نداده ايد");
// This notice is shown when no row carries the typed code.
const QString NotFound = QStringLiteral("فردي با اين مشخصات وجود ندارد");
// This notice is shown when print is pressed without a fresh selection. The trailing blank belongs
// to the compared text, so trimming the program's string would fail the comparisons that use it.
const QString NotReady =
    QStringLiteral("ابتدا روي انتخاب ـزمودني کليک کرده سپس کد آزمودني را وارد کنيد بعد روي پرينت کليک کنيد ");

// The check uses isHidden rather than isVisible. It reports whether the frame itself was hidden,
// independent of whether its window is on screen at the moment.
bool frameShown(const ResultsFixture &f, const char *name)
{
    return !f.at(name)->isHidden();
}

} // namespace

// Every test slot, data slots aside, builds its own ResultsFixture. QtTest runs each _data slot
// first and then runs the matching slot once per row, where QFETCH reads that row's columns.
class TestScoringWindow : public QObject
{
    Q_OBJECT
private slots:
    // This runs once, before the first test slot.
    void initTestCase() { prepareShellTests(); }

    void opensInPlaceOfTheMainWindow();
    void controlsArePlacedAsDesigned_data();
    // Each row names one control, with its parent, its twips rectangle, its text and its point
    // size.
    void controlsArePlacedAsDesigned();
    void everyCaptionFitsItsControl();
    void scoresAreComputedAndStored_data();
    // The expected scores are listed in box order: body, social, anxiety, depression, total.
    void scoresAreComputedAndStored();
    void missingCodeIsANotice_data();
    void missingCodeIsANotice();
    void codeIsComparedLiterally_data();
    // A typed code matches only a stored code that is exactly the same text.
    void codeIsComparedLiterally();
    void codeNotFoundLeavesNothingToChartOrPrint();
    void selectingAgainComputesAndStoresAgain();
    void answersWithoutSubjectRowAreShownNotStored();
    void savedChangesReachTheSubjectRow();
    void subjectDeletedElsewhereIsSaid();
    void newCodeFollowsIntoTheAnswerRow();
    void windowFollowsTheSubjectToItsNewCode();
    void subjectGoneBeforePrintIsAFailure();
    void takenOrEmptyCodeIsRefused_data();
    void takenOrEmptyCodeIsRefused();
    void refusedReadIsReportedNotTakenForNotFound();
    void printingTwiceNeedsASelection();
    void closingTakesTheChartAndReportsAlong();
    // The flag cases come from addFlagCases, the same table the report's flag test uses.
    void flagNoticeStaysBesideTheScores_data();
    void flagNoticeStaysBesideTheScores();
    void flagNoticeFollowsTheSelectedSubject();
    void historyTellsWhoChangedWhat();
    void historyNeedsASelectedSubject();
    void longHistoryEntriesAreShownWhole();
};

// The scoring window replaces the main window while it is open, and its exit, Esc and close box
// all bring the main window back.
void TestScoringWindow::opensInPlaceOfTheMainWindow()
{
    {
        // With no subject registered the button does nothing.
        ResultsFixture f;
        // Only the main window is loaded here, with no subject in the store.
        QVERIFY(f.loadMainWindow());
        // This is the main window's Command3, found through control(). The scoring window's save
        // button has the same name and is found later through at().
        QTest::mouseClick(f.control<QPushButton>("Command3"), Qt::LeftButton);
        // No scoring window exists after the click.
        QVERIFY(!openWindow<FrmkLID>());
        QVERIFY(f.window->isVisible());
    }
    ResultsFixture f;
    // The default subject is enough to enable the button in the main window.
    QVERIFY(addSubject({}));
    QVERIFY(f.openScoring());
    QVERIFY(!f.window->isVisible()); // hidden, not unloaded
    QCOMPARE(f.scoring->windowTitle(), QStringLiteral("کليد گذاري"));
    // Sizes and positions are written in twips, the units of the designed layout, and converted to
    // pixels by the tw helpers.
    QCOMPARE(f.scoring->size(), tw::size(10365, 6045));
    QCOMPARE(f.scoring->pos(), tw::point(2340, 765));
    // The window offers no maximize button, so its fixed layout is kept.
    QVERIFY(!(f.scoring->windowFlags() & Qt::WindowMaximizeButtonHint));
    // The stored theme (11 in a new database) dresses it.
    QCOMPARE(f.scoring->skin()->loadedFile(), QStringLiteral("office2007.skn"));

    // Just opened: frames hidden, print and chart disabled, not ready.
    QVERIFY(!frameShown(f, "Frame5"));
    // The score frame stays hidden until a subject has been found.
    QVERIFY(!frameShown(f, "Frame1"));
    // Only the button frame is shown at first.
    QVERIFY(frameShown(f, "Frame4"));
    // Print and chart are disabled until a selection succeeds. Select (Command1) is enabled from
    // the start.
    QVERIFY(!f.at<QPushButton>("Command6")->isEnabled());
    QVERIFY(!f.at<QPushButton>("Cmdprof2")->isEnabled());
    QVERIFY(f.at<QPushButton>("Command1")->isEnabled());
    // The compute button exists but is hidden; the history button takes its place.
    QVERIFY(f.at<QPushButton>("Command7")->isHidden());
    QVERIFY(f.at<QLineEdit>("Text5")->text().isEmpty());
    // Text5 is the hidden ready-to-print flag. It is empty on opening, holds "1" after a
    // successful selection, and is emptied again by printing.
    QVERIFY(f.at<QLineEdit>("Text5")->isHidden());

    // Esc presses the exit button: the window unloads and the main window,
    // the same one, comes back.
    QPointer<Frm1> main = f.window;
    // The window must be active before the key click, or Esc would go to another window.
    f.scoring->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.scoring));
    // Esc must act as the exit button.
    QTest::keyClick(f.scoring, Qt::Key_Escape);
    QVERIFY(f.scoring->isHidden());
    QVERIFY(main && main->isVisible());
    // The window is not deleted at once, so QTRY_VERIFY polls until the QPointer turns null.
    QTRY_VERIFY(!f.scoring); // deleted: each opening starts afresh
    // Leaving the window raises no dialog of any kind.
    QVERIFY(f.dialogs.requests.isEmpty());

    // Its close box does the same.
    QVERIFY(f.openScoring());
    // A second opening hides the same main window again.
    QVERIFY(!main->isVisible());
    // close() must give the same result as Esc.
    f.scoring->close();
    QVERIFY(main->isVisible());
}

// The rows of this table drive controlsArePlacedAsDesigned, one control per row.
void TestScoringWindow::controlsArePlacedAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    // A points value of 0 leaves the font unchecked. It is used for the frames and for the score
    // titles.
    QTest::addColumn<double>("points");

    // Each row takes the control's object name as its name, so a failure reports which control
    // moved.
    const auto row = [](const char *name, const char *parent, QRect twips, const QString &text, double points) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << twips << text << points;
    };
    // Frames carry no text and no font check; only their rectangles and parent are compared.
    row("Frame5", "FrmkLID", QRect(240, 120, 9855, 2115), QString(), 0);
    row("Frame1", "FrmkLID", QRect(240, 2190, 9885, 2550), QString(), 0);
    row("Frame4", "FrmkLID", QRect(240, 4770, 9870, 870), QString(), 0);
    // The detail boxes in Frame5 are 12-point. Text3_18 sits 45 twips higher than its neighbours,
    // as designed.
    row("Text3_16", "Frame5", QRect(8040, 180, 675, 435), QString(), 12);
    row("Text3_17", "Frame5", QRect(5880, 180, 1515, 435), QString(), 12);
    row("Text3_18", "Frame5", QRect(3000, 135, 1635, 435), QString(), 12);
    row("Text3_19", "Frame5", QRect(1680, 180, 675, 435), QString(), 12);
    row("Text3_20", "Frame5", QRect(195, 180, 675, 435), QString(), 12);
    row("Text3_21", "Frame5", QRect(7200, 900, 975, 435), QString(), 12);
    row("Text3_22", "Frame5", QRect(4260, 840, 1455, 435), QString(), 12);
    row("Text3_23", "Frame5", QRect(2220, 840, 1455, 435), QString(), 12);
    row("Text3_24", "Frame5", QRect(120, 840, 1455, 435), QString(), 12);
    row("Command3", "Frame5", QRect(3840, 1500, 1515, 450), QStringLiteral("ذخيره تغييرات"), 12);
    // The score boxes use a larger 15.75-point face and are 615 twips tall.
    row("Text3_0", "Frame1", QRect(5790, 180, 735, 615), QString(), 15.75);
    row("Text3_2", "Frame1", QRect(5835, 1035, 735, 615), QString(), 15.75);
    row("Text3_1", "Frame1", QRect(1245, 195, 735, 615), QString(), 15.75);
    row("Text3_3", "Frame1", QRect(1245, 1035, 735, 615), QString(), 15.75);
    // The total box stands centred under the four other scores.
    row("Text3_4", "Frame1", QRect(3285, 1710, 735, 615), QString(), 15.75);
    row("Command6", "Frame4", QRect(630, 210, 1485, 480), QStringLiteral("پرينت"), 12);
    row("Cmdprof2", "Frame4", QRect(2430, 210, 1485, 480), QStringLiteral("رسم نمودار "), 12);
    row("Command1", "Frame4", QRect(4215, 210, 1485, 480), QStringLiteral("انتخاب آزمودني"), 12);
    row("Command4", "Frame4", QRect(5970, 210, 1485, 480), QStringLiteral(" خروج"), 12);
    row("Command7", "Frame4", QRect(7785, 210, 1485, 480), QStringLiteral("محاسبه"), 12);
    // In the place of the compute button, which is never shown.
    row("CmdHistory", "Frame4", QRect(7785, 210, 1485, 480), QStringLiteral("تاريخچه"), 12);
    // Captions: their place (the width follows the text).
    row("Label1_16", "Frame5", QRect(8700, 180, 0, 0), QStringLiteral(" :کد"), 12);
    row("Label1_17", "Frame5", QRect(7380, 180, 0, 0), QStringLiteral(" :نام"), 12);
    row("Label1_18", "Frame5", QRect(4620, 240, 0, 0), QStringLiteral(" :نام خانوادگي"), 12);
    row("Label1_19", "Frame5", QRect(2400, 240, 0, 0), QStringLiteral(" :جنس"), 12);
    row("Label1_20", "Frame5", QRect(840, 240, 0, 0), QStringLiteral(" :سن"), 12);
    row("Label1_21", "Frame5", QRect(8160, 900, 0, 0), QStringLiteral(" :وضعيت تاهل"), 12);
    row("Label1_22", "Frame5", QRect(5700, 900, 0, 0), QStringLiteral(" :ميزان تحصيلات"), 12);
    row("Label1_23", "Frame5", QRect(3660, 900, 0, 0), QStringLiteral(" :تاريخ"), 12);
    row("Label1_24", "Frame5", QRect(1560, 900, 0, 0), QStringLiteral(" :ساعت"), 12);
    // A width of 0 tells the slot to compare the position only.
    row("Label2_0", "Frame1", QRect(6615, 375, 0, 0), QStringLiteral("کارکرد جسماني"), 0);
    row("Label2_2", "Frame1", QRect(6585, 1215, 0, 0), QStringLiteral("کارکرد اجتماعي"), 0);
    row("Label2_1", "Frame1", QRect(2055, 375, 0, 0), QStringLiteral("اضطراب و بي خوابي"), 0);
    row("Label2_3", "Frame1", QRect(2055, 1215, 0, 0), QStringLiteral("افسردگي"), 0);
    row("Label2_4", "Frame1", QRect(4095, 1890, 0, 0), QStringLiteral("نمره کل"), 0);
}

// The check runs on a freshly opened window with the default subject, before any selection.
void TestScoringWindow::controlsArePlacedAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    QFETCH(double, points);

    ResultsFixture f;
    QVERIFY(addSubject({}));
    QVERIFY(f.openScoring());
    // findChild searches the whole window tree by object name, so the parent is checked separately
    // below.
    QWidget *control = f.scoring->findChild<QWidget *>(name);
    QVERIFY2(control, qPrintable(name));
    // Moving a control into another frame fails here even when its rectangle still matches.
    QCOMPARE(control->parentWidget()->objectName(), parent);
    // Rows with a width compare the whole geometry. Caption rows have width 0 and compare only
    // their top-left corner, because their width follows their text.
    if (twips.width() > 0)
        QCOMPARE(control->geometry(), tw::rect(twips.x(), twips.y(), twips.width(), twips.height()));
    else
        QCOMPARE(control->pos(), tw::point(twips.x(), twips.y()));
    // Every row with text is expected to be either a button or a label.
    if (!text.isEmpty()) {
        if (auto *b = qobject_cast<QAbstractButton *>(control))
            QCOMPARE(b->text(), text);
        else
            QCOMPARE(qobject_cast<QLabel *>(control)->text(), text);
    }
    // When a size is given, the family, size and bold style are checked together.
    if (points > 0) {
        QCOMPARE(control->font().family(), QStringLiteral("B Nazanin"));
        QCOMPARE(control->font().pointSizeF(), points);
        QVERIFY(control->font().bold());
    }
    // Every line edit is also checked for read-only state, alignment and length limit.
    if (auto *box = qobject_cast<QLineEdit *>(control)) {
        // Only the total among the scores can be typed over; every detail can.
        QCOMPARE(box->isReadOnly(), name == QLatin1String("Text3_0") || name == QLatin1String("Text3_1")
                                        || name == QLatin1String("Text3_2") || name == QLatin1String("Text3_3"));
        // Text3_17, Text3_18 and Text3_22 are right-aligned; every other box is centred.
        // AlignAbsolute keeps them on the right whatever the layout direction.
        const bool rightAligned =
            name == QLatin1String("Text3_17") || name == QLatin1String("Text3_18") || name == QLatin1String("Text3_22");
        QCOMPARE(box->alignment() & Qt::AlignHorizontal_Mask,
                 rightAligned ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignHCenter);
        // Text3_20, the age box, takes at most three characters. 32767 is QLineEdit's default
        // limit, which every other box keeps.
        QCOMPARE(box->maxLength(), name == QLatin1String("Text3_20") ? 3 : 32767);
    }
}

// The test gathers every failure before asserting, so one run names all clipped captions at once.
void TestScoringWindow::everyCaptionFitsItsControl()
{
    // The fonts standing in for the designed ones must not clip a caption,
    // and no caption may run into the box beside it.
    ResultsFixture f;
    QVERIFY(addSubject({}));
    QVERIFY(f.openScoring());
    // Button names, label names and label/box pairs that fail are collected here.
    QStringList clipped;
    // A button's trimmed caption must fit inside its width less 4 pixels.
    for (QAbstractButton *b : f.scoring->findChildren<QAbstractButton *>())
        if (b->fontMetrics().horizontalAdvance(b->text().trimmed()) > b->width() - 4)
            clipped << b->objectName();
    // Labels are judged twice: once for their full width, leading blank included, and once for
    // their ink against the boxes beside them.
    const QList<QLabel *> labels = f.scoring->findChildren<QLabel *>();
    for (QLabel *l : labels) {
        const QFontMetrics metrics = l->fontMetrics();
        // The label's whole text, blanks and all, must fit its own width.
        if (metrics.horizontalAdvance(l->text()) > l->width())
            clipped << l->objectName();
        // The written part of the caption (after its leading blank) keeps
        // clear of every box.
        const int blank = metrics.horizontalAdvance(l->text().left(l->text().size() - l->text().trimmed().size()));
        // The ink rectangle starts after the blank and is as wide as the trimmed text, at the
        // label's own height.
        const QRect ink(l->x() + blank, l->y(), metrics.horizontalAdvance(l->text().trimmed()), l->height());
        // Only line edits that are direct children of the caption's frame and visible within it
        // are compared, so hidden boxes do not count.
        for (QLineEdit *box : l->parentWidget()->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly))
            if (box->isVisibleTo(l->parentWidget()) && box->geometry().intersects(ink))
                clipped << l->objectName() + u'/' + box->objectName();
    }
    // The failures are listed, space-separated, in the failure text.
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u' ')));
}

// Each row gives 28 answer characters, items 1 to 28 in order, with a blank marking an unanswered
// item.
void TestScoringWindow::scoresAreComputedAndStored_data()
{
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("scores"); // body social anxiety depression kol
    QTest::addColumn<QString>("unanswered"); // the list of the warning, or empty for none

    // All seven items of each scale at 3 give 21 per scale and 84 in all.
    QTest::newRow("all 3") << QString(28, u'3') << QStringList{"21", "21", "21", "21", "84"} << QString();
    QTest::newRow("all 0") << QString(28, u'0') << QStringList{"0", "0", "0", "0", "0"} << QString();
    // A blank item counts 0. Each open item is listed as a blank, its number and two blanks, so
    // items 1 to 28 give " 1   2  …  28  ".
    QTest::newRow("no answers") << QString(28, u' ') << QStringList{"0", "0", "0", "0", "0"}
                                << QStringLiteral(" 1   2   3   4   5   6   7   8   9   10   11   12   13   14   15 "
                                                  "  16   17   18   19   20   21   22   23   24   25   26   27   28  ");
    // Only the seven social items (8-14) are answered, at 3 each, giving 21 social and 21 in
    // total.
    QTest::newRow("items 8-14 at 3") << QStringLiteral("0000000333333300000000000000")
                                     << QStringList{"0", "21", "0", "0", "21"} << QString();
    // Item 3 open gives body 1×6=6. Social is 2×7=14. Anxiety is 2+3+0+2+2+2+2=13. Depression is
    // 3×7=21. The total is 54, and the warning lists " 3  " and " 17  ".
    QTest::newRow("items 3 and 17 open") << QStringLiteral("11 1111" "2222222" "23 2222" "3333333")
                                         << QStringList{"6", "14", "13", "21", "54"} << QStringLiteral(" 3   17  ");
}

// The test selects subject 12, checks the dialogs that selection raises, then checks the stored
// scores and the window's state after scoring.
void TestScoringWindow::scoresAreComputedAndStored()
{
    QFETCH(QString, answers);
    QFETCH(QStringList, scores);
    QFETCH(QString, unanswered);

    ResultsFixture f;
    Subject s;
    s.code = QStringLiteral("12");
    s.answers = answers;
    // The second subject has code 12 and the given answers.
    QVERIFY(addSubject({})); // another subject first: the filter must find the right one
    QVERIFY(addSubject(s));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("12"));

    // Selecting asks for the code through exactly one input box. It has a fixed prompt and title,
    // no default value, and the scoring window as owner.
    const QList<Dialogs::Request> inputs = f.dialogs.ofKind(Dialogs::Kind::Input);
    QCOMPARE(inputs.size(), 1);
    QCOMPARE(inputs.first().text, QStringLiteral(" Enter Number "));
    QCOMPARE(inputs.first().title, QStringLiteral(" کد آزمودني را وارد کنيد"));
    QCOMPARE(inputs.first().value, QString());
    QCOMPARE(inputs.first().owner, f.scoring.data());

    const QList<Dialogs::Request> messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    // With no open items no message appears. Otherwise exactly one warning with an OK button
    // appears.
    if (unanswered.isEmpty()) {
        QVERIFY(messages.isEmpty());
    } else {
        QCOMPARE(messages.size(), 1);
        // For example, items 3 and 17 open give the warning head, two CRLF pairs, then " 3   17
        // ".
        QCOMPARE(messages.first().text, Unanswered + QStringLiteral("\r\n\r\n") + unanswered);
        QCOMPARE(messages.first().title, QStringLiteral("پيام"));
        QCOMPARE(messages.first().icon, Dialogs::Icon::Warning);
        QCOMPARE(messages.first().buttons, Dialogs::Buttons::Ok);
    }
    // Timed notices are kept apart from message boxes, and scoring raises none.
    QVERIFY(f.dialogs.noticeTexts().isEmpty());

    // Box i holds the score stored in fields[i]: box 0 body, 1 social, 2 anxiety, 3 depression, 4
    // kol.
    const char *fields[] = {"body", "social", "anxiety", "depression", "kol"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(f.box(i), scores.at(i));
        QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("12"), QString::fromLatin1(fields[i])),
                 scores.at(i));
    }
    // The first subject keeps its empty scores.
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("kol")), QString());

    // Each score stands beside its title: social (items 8-14) beside
    // anxiety and insomnia, anxiety (items 15-21) beside social function.
    auto besideTitle = [&f](int index, const char *caption) {
        // The score box with index i is the control named Text3_i.
        QWidget *box = f.at(QByteArray("Text3_" + QByteArray::number(index)).constData());
        auto *title = f.at<QLabel>(caption);
        // "Beside" means a vertical offset under 300 twips, with the title starting to the right
        // of the box and under 200 twips from its right edge. In this right-to-left layout a title
        // reads before its number.
        return std::abs(box->y() - title->y()) < tw::px(300) && title->x() > box->geometry().right()
               && title->x() - box->geometry().right() < tw::px(200);
    };
    QVERIFY(besideTitle(1, "Label2_1"));
    QCOMPARE(f.at<QLabel>("Label2_1")->text(), QStringLiteral("اضطراب و بي خوابي"));
    QVERIFY(besideTitle(2, "Label2_2"));
    QCOMPARE(f.at<QLabel>("Label2_2")->text(), QStringLiteral("کارکرد اجتماعي"));

    // Scored: the subject's details are shown, print and chart are enabled,
    // the window is ready to print.
    QVERIFY(frameShown(f, "Frame5"));
    QVERIFY(frameShown(f, "Frame1"));
    // Boxes 16, 17, 21, 24 and 27 hold the code, first name, marital status, time and group read
    // from the subject row.
    QCOMPARE(f.box(16), QStringLiteral("12"));
    QCOMPARE(f.box(17), s.firstName);
    QCOMPARE(f.box(21), s.maritalStatus);
    QCOMPARE(f.box(24), s.time);
    QCOMPARE(f.box(27), s.group);
    QVERIFY(f.at<QPushButton>("Command6")->isEnabled());
    QVERIFY(f.at<QPushButton>("Cmdprof2")->isEnabled());
    // The flag holds "1" after a successful selection, which is what lets Command6 produce a
    // report.
    QCOMPARE(f.at<QLineEdit>("Text5")->text(), QStringLiteral("1"));
}

// An empty answer and a cancelled input box are both treated as no code given.
void TestScoringWindow::missingCodeIsANotice_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("empty") << false;
    QTest::newRow("cancelled") << true;
}

void TestScoringWindow::missingCodeIsANotice()
{
    QFETCH(bool, cancel);
    ResultsFixture f;
    QVERIFY(addSubject({}));
    QVERIFY(f.openScoring());
    // A successful selection comes first, so the test can show that the failed one leaves it in
    // place.
    f.select(QStringLiteral("1"));
    // Clearing the recorded dialogs leaves only the second selection's requests to inspect.
    f.dialogs.clear();
    // The next input box is scripted to be cancelled or answered with an empty text before
    // Command1 is clicked directly.
    if (cancel)
        f.dialogs.cancel();
    else
        f.dialogs.type(QString());
    QTest::mouseClick(f.at<QPushButton>("Command1"), Qt::LeftButton);

    const QList<Dialogs::Request> notices = f.dialogs.ofKind(Dialogs::Kind::Notice);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().text, QStringLiteral("شما بايد شماره آزمودني مورد نظر را وارد كنيد"));
    // The notice closes by itself after 1000 ms and belongs to the scoring window.
    QCOMPARE(notices.first().delayMs, 1000);
    QCOMPARE(notices.first().owner, f.scoring.data());
    // Nothing changes: the subject stays selected and ready.
    QVERIFY(frameShown(f, "Frame1"));
    QCOMPARE(f.box(16), QStringLiteral("1"));
    QCOMPARE(f.at<QLineEdit>("Text5")->text(), QStringLiteral("1"));
    QVERIFY(f.at<QPushButton>("Command6")->isEnabled());
}

// A row is found only when the typed text equals the stored code character for character.
void TestScoringWindow::codeIsComparedLiterally_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("found");
    QTest::newRow("same") << "7" << "7" << true;
    // Blanks are not trimmed from what is typed.
    QTest::newRow("leading blank typed") << "7" << " 7" << false;
    QTest::newRow("trailing blank typed") << "7" << "7 " << false;
    // A stored code with a leading blank is found only by typing that blank.
    QTest::newRow("stored with a blank") << " 7" << " 7" << true;
    // The code is compared as text, not as a number, so 07 does not find 7.
    QTest::newRow("leading zero") << "7" << "07" << false;
    // A quote in the typed code is matched as part of the text and does not widen the search.
    QTest::newRow("quote") << "7" << "7' OR '1'='1" << false;
    // The % sign is matched literally. A LIKE-style match would have found 17.
    QTest::newRow("wildcard") << "17" << "%7" << false;
}

void TestScoringWindow::codeIsComparedLiterally()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, found);

    ResultsFixture f;
    Subject s;
    s.code = stored;
    // Twenty-eight answers of 1 give a total of 28, which is stored only when the code is found.
    s.answers = QString(28, u'1');
    QVERIFY(addSubject(s));
    QVERIFY(f.openScoring());
    f.select(typed);
    QCOMPARE(f.dialogs.noticeTexts(), found ? QStringList() : QStringList{NotFound});
    QCOMPARE(frameShown(f, "Frame1"), found);
    QCOMPARE(storedField(QStringLiteral("IDE"), stored, QStringLiteral("kol")),
             found ? QStringLiteral("28") : QString());
}

// A failed selection undoes the previous successful one, so chart and print cannot act on stale
// data.
void TestScoringWindow::codeNotFoundLeavesNothingToChartOrPrint()
{
    ResultsFixture f;
    Subject first;
    first.answers = QString(28, u'2');
    QVERIFY(addSubject(first));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));
    QVERIFY(f.at<QPushButton>("Cmdprof2")->isEnabled());

    // No subject is registered under code 404.
    f.select(QStringLiteral("404"));
    const QList<Dialogs::Request> notices = f.dialogs.ofKind(Dialogs::Kind::Notice);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().text, NotFound);
    QCOMPARE(notices.first().delayMs, 1000);
    QVERIFY(!frameShown(f, "Frame5"));
    QVERIFY(!frameShown(f, "Frame1"));
    // Nothing can chart or print a subject other than the one selected last.
    QVERIFY(!f.at<QPushButton>("Command6")->isEnabled());
    QVERIFY(!f.at<QPushButton>("Cmdprof2")->isEnabled());
    QVERIFY(f.at<QLineEdit>("Text5")->text().isEmpty());
    // The views are whole again.
    QVERIFY(!f.scoring->answerView()->isFiltered());
    QVERIFY(!f.scoring->subjectView()->isFiltered());

    // A later selection makes everything work again.
    f.select(QStringLiteral("1"));
    QVERIFY(f.at<QPushButton>("Command6")->isEnabled());
    // Twenty-eight answers of 2 give a total of 56.
    QCOMPARE(f.box(4), QStringLiteral("56"));
}

// A saved total survives only until the next selection recomputes it from the stored answers.
void TestScoringWindow::selectingAgainComputesAndStoresAgain()
{
    ResultsFixture f;
    Subject s;
    s.answers = QString(28, u'3');
    QVERIFY(addSubject(s));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));
    // Twenty-eight answers of 3 give 84, stored at the selection.
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("kol")), QStringLiteral("84"));

    // A total typed over and saved is stored as typed ...
    auto *total = f.at<QLineEdit>("Text3_4");
    total->selectAll();
    typeInto(total, QStringLiteral("90"));
    QTest::mouseClick(f.at<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("kol")), QStringLiteral("90"));
    // The only request is the input box from the selection; the save raises nothing.
    QVERIFY(f.dialogs.requests.size() == 1); // the input box only: a save shows nothing

    // ... and replaced by the computed total at the next selection, which
    // reads the answers afresh (changed meanwhile) and stores again.
    {
        // A separate store lowers item 1 from 3 to 0, so the window must read the answer row again
        // rather than keep what it read before.
        AssessmentStore store;
        RecordView *answer = store.open(QStringLiteral("Answer"));
        answer->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
        answer->setField(QStringLiteral("1"), QStringLiteral("0"));
        QVERIFY(answer->update());
    }
    f.select(QStringLiteral("1"));
    // 84 − 3 = 81 overall, and body 21 − 3 = 18.
    QCOMPARE(f.box(4), QStringLiteral("81"));
    QCOMPARE(f.box(0), QStringLiteral("18"));
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("kol")), QStringLiteral("81"));
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("body")), QStringLiteral("18"));
    // A further selection stores the same scores again into the same single row, with no second
    // IDE row added.
    f.select(QStringLiteral("1"));
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("kol")), QStringLiteral("81"));
    QCOMPARE(rowsWithCode(QStringLiteral("IDE"), QStringLiteral("1")), 1);
}

// Answers with no subject row are scored on screen, but no IDE row is created for them.
void TestScoringWindow::answersWithoutSubjectRowAreShownNotStored()
{
    ResultsFixture f;
    Subject whole;
    QVERIFY(addSubject(whole));
    Subject orphan;
    orphan.code = QStringLiteral("5");
    orphan.answers = QString(28, u'1');
    // The false argument leaves subject 5 with an answer row only, as the zero IDE rows below bear
    // out.
    QVERIFY(addSubject(orphan, false));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("5"));

    // Twenty-eight answers of 1 give 28 in total and 7 for body.
    QCOMPARE(f.box(4), QStringLiteral("28"));
    QCOMPARE(f.box(0), QStringLiteral("7"));
    QVERIFY(f.box(16).isEmpty()); // no subject row: no details
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
    QCOMPARE(rowsWithCode(QStringLiteral("IDE"), QStringLiteral("5")), 0);
    // The registered subject 1 keeps its empty total; the scores are not written to another row.
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("kol")), QString());
    QVERIFY(frameShown(f, "Frame1"));
    // Chart is enabled for these answers even without details.
    QVERIFY(f.at<QPushButton>("Cmdprof2")->isEnabled());

    // Saving stores nothing and says nothing.
    QTest::mouseClick(f.at<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(rowsWithCode(QStringLiteral("IDE"), QStringLiteral("5")), 0);
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
}

// Edited details are written to the subject's IDE row only when the save button is pressed.
void TestScoringWindow::savedChangesReachTheSubjectRow()
{
    ResultsFixture f;
    QVERIFY(addSubject({}));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));

    auto *education = f.at<QLineEdit>("Text3_22");
    education->selectAll();
    typeInto(education, QStringLiteral("دکترا"));
    auto *age = f.at<QLineEdit>("Text3_20");
    age->selectAll();
    typeInto(age, QStringLiteral("1234"));
    // The maximum length cuts the fourth character of 1234 as it is typed.
    QCOMPARE(age->text(), QStringLiteral("123")); // at most three characters
    // Not yet saved: nothing in the file.
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("Tahsil")),
             QStringLiteral("کارشناسي"));
    QTest::mouseClick(f.at<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("Tahsil")), QStringLiteral("دکترا"));
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("Sen")), QStringLiteral("123"));
    // The one request is the input box from the selection; the save raises nothing.
    QCOMPARE(f.dialogs.requests.size(), 1); // only the input box
}

// Another workstation deletes the subject while its details are on screen:
// the save is refused with the Persian text that the subject is gone, and
// nothing of it comes back.
void TestScoringWindow::subjectDeletedElsewhereIsSaid()
{
    // Both of the subject's rows are deleted through another connection after the details are
    // shown.
    ResultsFixture f;
    QVERIFY(addSubject({}));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));
    // The default subject's answers give a total of 0.
    QCOMPARE(f.box(4), QStringLiteral("0"));
    {
        // A separate connection on the same database acts as another workstation. An empty result
        // means each DELETE went through.
        RawDatabase elsewhere(f.database);
        QCOMPARE(elsewhere.run(QStringLiteral("DELETE FROM \"Answer\" WHERE \"Code\" = '1'")), QStringList());
        QCOMPARE(elsewhere.run(QStringLiteral("DELETE FROM \"IDE\" WHERE \"Code\" = '1'")), QStringList());
    }
    auto *education = f.at<QLineEdit>("Text3_22");
    education->selectAll();
    typeInto(education, QStringLiteral("دکترا"));
    // Only the save's own dialogs are counted.
    f.dialogs.clear();
    QTest::mouseClick(f.at<QPushButton>("Command3"), Qt::LeftButton);
    const QList<Dialogs::Request> messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().text, StoreMessages::subjectGoneText());
    QCOMPARE(messages.first().icon, Dialogs::Icon::Warning);
    // The refused save writes neither row back.
    QCOMPARE(rowsWithCode(QStringLiteral("IDE"), QStringLiteral("1")), 0);
    QCOMPARE(rowsWithCode(QStringLiteral("Answer"), QStringLiteral("1")), 0);
    // What was typed stays on screen.
    QCOMPARE(education->text(), QStringLiteral("دکترا")); // what was typed stays on screen
}

// Saving a new code renames the answer row as well as the IDE row.
void TestScoringWindow::newCodeFollowsIntoTheAnswerRow()
{
    ResultsFixture f;
    Subject s;
    s.answers = QString(28, u'2');
    QVERIFY(addSubject(s));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));

    auto *code = f.at<QLineEdit>("Text3_16");
    code->selectAll();
    // selectAll first, so 70 replaces the code rather than being appended to it.
    typeInto(code, QStringLiteral("70"));
    QTest::mouseClick(f.at<QPushButton>("Command3"), Qt::LeftButton);
    QVERIFY(f.dialogs.noticeTexts().isEmpty());
    // Both rows carry the new code: the subject is still one subject.
    QCOMPARE(rowsWithCode(QStringLiteral("IDE"), QStringLiteral("70")), 1);
    QCOMPARE(rowsWithCode(QStringLiteral("Answer"), QStringLiteral("70")), 1);
    QCOMPARE(rowsWithCode(QStringLiteral("IDE"), QStringLiteral("1")), 0);
    QCOMPARE(rowsWithCode(QStringLiteral("Answer"), QStringLiteral("1")), 0);
    // Item 28 still holds 2 under the new code, so the answers moved with the code.
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("70"), QStringLiteral("28")), QStringLiteral("2"));

    // And it is found, answers and all, under its new code.
    f.select(QStringLiteral("70"));
    // Twenty-eight answers of 2 give 56.
    QCOMPARE(f.box(4), QStringLiteral("56"));
    QVERIFY(f.dialogs.noticeTexts().isEmpty());
}

// After a saved code change the window follows the subject to its new code:
// its views hold the subject's two rows, and print shows the subject's page.
void TestScoringWindow::windowFollowsTheSubjectToItsNewCode()
{
    ResultsFixture f;
    Subject s;
    s.answers = QString(28, u'2');
    QVERIFY(addSubject(s));
    // A second subject, code 2, shows that after the rename the views are not widened to other
    // subjects' rows.
    Subject other;
    other.code = QStringLiteral("2");
    other.firstName = QStringLiteral("زهرا");
    QVERIFY(addSubject(other));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));

    auto *code = f.at<QLineEdit>("Text3_16");
    code->selectAll();
    typeInto(code, QStringLiteral("70"));
    QTest::mouseClick(f.at<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(rowsWithCode(QStringLiteral("Answer"), QStringLiteral("70")), 1);
    // Both views hold one record, under the new code.
    for (RecordView *view : {f.scoring->answerView(), f.scoring->subjectView()}) {
        QCOMPARE(view->recordCount(), 1);
        QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("70"));
    }
    QCOMPARE(f.box(16), QStringLiteral("70"));
    QCOMPARE(f.box(17), s.firstName);
    QCOMPARE(f.box(4), QStringLiteral("56"));

    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("printed.pdf"));
    ScriptedPrinter printer(ScriptedPrinter::Pdf, pdf);
    QTest::mouseClick(f.at<QPushButton>("Command6"), Qt::LeftButton);
    // Print opens exactly one report, of one page, for the renamed subject.
    QCOMPARE(f.scoring->reports().size(), 1);
    ReportPreview *report = f.scoring->reports().first();
    QCOMPARE(report->report().pageCount(), 1);
    QCOMPARE(report->report().label(QStringLiteral("Label5"))->text, s.firstName);
    // The scripted printer writes to the PDF path, so the printed text can be checked.
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("cmdPrint")), Qt::LeftButton);
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
    QCOMPARE(pdfPages(pdf), 1);
    QVERIFY(pdfText(pdf).contains(persianFolded(s.firstName)));

    // Saving again, the code unchanged, stays on the same subject.
    QTest::mouseClick(f.at<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(f.scoring->answerView()->recordCount(), 1);
    // Subject 2's row is untouched by either save.
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("2"), QStringLiteral("FName")), other.firstName);
}

// The subject's answer row deleted by another program after the selection:
// the report would have no page, so print says it failed and opens nothing.
void TestScoringWindow::subjectGoneBeforePrintIsAFailure()
{
    // The answer row disappears between the selection and the print.
    ResultsFixture f;
    QVERIFY(addSubject({}));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));
    {
        AssessmentStore store;
        RecordView *answer = store.open(QStringLiteral("Answer"));
        answer->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
        // Only the answer row is deleted; the IDE row stays.
        QVERIFY(answer->deleteCurrent());
    }
    QTest::mouseClick(f.at<QPushButton>("Command6"), Qt::LeftButton);
    const QList<Dialogs::Request> messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(messages.size(), 1);
    // The failure is reported in a message owned by the scoring window.
    QCOMPARE(messages.first().text, Printing::printRefusedText());
    QCOMPARE(messages.first().owner, f.scoring.data());
    // No report window is opened.
    QVERIFY(f.scoring->reports().isEmpty());
}

// A code is refused if it is empty or already used by either table.
void TestScoringWindow::takenOrEmptyCodeIsRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("notice");
    QTest::newRow("another subject's") << "2" << "فردديگري با اين کد ثبت شده";
    // Code 3 exists only as an answer row and is still taken.
    QTest::newRow("an answer row's") << "3" << "فردديگري با اين کد ثبت شده";
    QTest::newRow("empty") << "" << "کد آزمودني را وارد کنيد";
}

void TestScoringWindow::takenOrEmptyCodeIsRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, notice);

    ResultsFixture f;
    QVERIFY(addSubject({}));
    Subject other;
    other.code = QStringLiteral("2");
    QVERIFY(addSubject(other));
    Subject orphan;
    orphan.code = QStringLiteral("3");
    // The orphan gives code 3 an answer row with no subject row.
    QVERIFY(addSubject(orphan, false));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));

    auto *code = f.at<QLineEdit>("Text3_16");
    code->selectAll();
    // With the text selected, Delete empties the box.
    if (typed.isEmpty())
        QTest::keyClick(code, Qt::Key_Delete);
    else
        typeInto(code, typed);
    QTest::mouseClick(f.at<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{notice});
    // The refused text stays in the box.
    QCOMPARE(code->text(), typed); // the operator's input stays
    // Both of subject 1's rows keep code 1, and subject 2 is unchanged.
    QCOMPARE(rowsWithCode(QStringLiteral("IDE"), QStringLiteral("1")), 1);
    QCOMPARE(rowsWithCode(QStringLiteral("Answer"), QStringLiteral("1")), 1);
    QCOMPARE(rowsWithCode(QStringLiteral("IDE"), QStringLiteral("2")), 1);
}

// A read that the lock refuses must not look like a missing subject.
void TestScoringWindow::refusedReadIsReportedNotTakenForNotFound()
{
    ResultsFixture f;
    Subject s;
    s.answers = QString(28, u'1');
    QVERIFY(addSubject(s));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));
    QVERIFY(f.at<QPushButton>("Cmdprof2")->isEnabled());

    // The window's file is opened again with a short wait for locks (the
    // backup window closes every store; the window notices and reopens).
    const int busyBefore = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    // Every store is closed. The next selection must notice this and reopen, and still find the
    // subject.
    AssessmentStore::closeAll();
    f.select(QStringLiteral("1"));
    QCOMPARE(f.box(4), QStringLiteral("28"));
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());

    // Another program holds the file locked past the wait.
    {
        // A second connection with no wait takes the locks and holds them past the store's 50 ms
        // wait.
        RawDatabase holder(f.database, 0);
        QVERIFY(holder.hold(RawDatabase::Everything));

        // The selection fails because of the lock, not because the code is missing.
        f.select(QStringLiteral("1"));
        QVERIFY(f.dialogs.noticeTexts().isEmpty()); // never "not found"
        const QList<Dialogs::Request> messages = f.dialogs.ofKind(Dialogs::Kind::Message);
        QCOMPARE(messages.size(), 1);
        // The message starts with the busy text and may carry more after it.
        QVERIFY2(messages.first().text.startsWith(StoreMessages::busyText()), qPrintable(messages.first().text));
        QCOMPARE(messages.first().icon, Dialogs::Icon::Critical);
        // A failed read disables print and chart and clears the ready flag, just as a code not
        // found does.
        QVERIFY(!f.at<QPushButton>("Command6")->isEnabled());
        QVERIFY(!f.at<QPushButton>("Cmdprof2")->isEnabled());
        QVERIFY(f.at<QLineEdit>("Text5")->text().isEmpty());
        QVERIFY(!frameShown(f, "Frame1"));
        // Rolling back releases the locks held by the other connection.
        holder.rollback();
    }
    // The wait is restored before the last selection, so it is not left at 50 ms.
    AssessmentStore::setBusyTimeout(busyBefore);

    // Once the file is free, the same code is found.
    f.dialogs.clear();
    f.select(QStringLiteral("1"));
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
    QCOMPARE(f.box(4), QStringLiteral("28"));
}

// Each print uses up the selection: Command6 stays enabled, but only the ready flag allows a
// report.
void TestScoringWindow::printingTwiceNeedsASelection()
{
    ResultsFixture f;
    QVERIFY(addSubject({}));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));
    QTest::mouseClick(f.at<QPushButton>("Command6"), Qt::LeftButton);
    QCOMPARE(f.scoring->reports().size(), 1);
    QVERIFY(f.scoring->reports().first()->isVisible());
    QVERIFY(f.dialogs.noticeTexts().isEmpty());

    // Printed: the button stays enabled, but the flag is empty.
    QVERIFY(f.at<QPushButton>("Command6")->isEnabled());
    // Printing empties the ready flag.
    QVERIFY(f.at<QLineEdit>("Text5")->text().isEmpty());
    QTest::mouseClick(f.at<QPushButton>("Command6"), Qt::LeftButton);
    const QList<Dialogs::Request> notices = f.dialogs.ofKind(Dialogs::Kind::Notice);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().text, NotReady);
    // This notice stays up for 2000 ms.
    QCOMPARE(notices.first().delayMs, 2000);
    // The refused print opens no second report.
    QCOMPARE(f.scoring->reports().size(), 1);

    // A new selection allows one more print.
    f.select(QStringLiteral("1"));
    QTest::mouseClick(f.at<QPushButton>("Command6"), Qt::LeftButton);
    // After the new selection a second report opens beside the first.
    QCOMPARE(f.scoring->reports().size(), 2);
}

// Exit closes the chart and any report together with the scoring window.
void TestScoringWindow::closingTakesTheChartAndReportsAlong()
{
    ResultsFixture f;
    QVERIFY(addSubject({}));
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));
    QTest::mouseClick(f.at<QPushButton>("Command6"), Qt::LeftButton);
    QTest::mouseClick(f.at<QPushButton>("Cmdprof2"), Qt::LeftButton);
    // QPointers turn null when their windows are deleted, which QTRY_VERIFY waits for below.
    QPointer<Frm3> chart = f.scoring->chart();
    QPointer<ReportPreview> report = f.scoring->reports().first();
    QVERIFY(chart && chart->isVisible());
    QVERIFY(report && report->isVisible());

    // Command4 is the exit button.
    QTest::mouseClick(f.at<QPushButton>("Command4"), Qt::LeftButton);
    QVERIFY(!chart || chart->isHidden());
    QVERIFY(!report || report->isHidden());
    QVERIFY(f.window->isVisible());
    // All three windows are deleted after the exit.
    QTRY_VERIFY(!chart && !report && !f.scoring);
    // The chart's own closing must not reopen the scoring window.
    QVERIFY(!openWindow<FrmkLID>()); // the chart's closing did not bring it back
}

// Each row supplies the answers, the flag rule that storeFlagSetting saves, and the expected
// notice, or an empty notice for none.
void TestScoringWindow::flagNoticeStaysBesideTheScores_data()
{
    addFlagCases();
}

// The notice stands in the score frame, where it was empty, for as long as
// the subject is shown: no box to click away, and no control moved.
void TestScoringWindow::flagNoticeStaysBesideTheScores()
{
    QFETCH(QString, answers);
    QFETCH(QString, rule);
    QFETCH(QString, notice);
    ResultsFixture f;
    QVERIFY(storeFlagSetting(rule));
    Subject s;
    s.answers = answers;
    QVERIFY(addSubject(s));
    QVERIFY(f.openScoring());
    // The notice label exists from the start but stays hidden until a flagged subject is selected.
    auto *label = f.at<QLabel>("LabelFlag");
    QVERIFY(label);
    QVERIFY(!label->isVisible());
    f.select(s.code);

    // The label is shown exactly when the row expects a notice, and its text is that notice.
    QCOMPARE(label->isVisible(), !notice.isEmpty());
    QCOMPARE(label->text(), notice);
    // The only box is the one for unanswered items.
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), answers.contains(u' ') ? 1 : 0);
    QVERIFY(f.dialogs.noticeTexts().isEmpty());
    QWidget *frame = f.at("Frame1");
    QCOMPARE(label->parentWidget(), frame);
    // The label occupies 5400..9720 by 1710..2370 twips inside Frame1, which is 9885 by 2550
    // twips, so it fits within the frame.
    QCOMPARE(label->geometry(), tw::rect(5400, 1710, 4320, 660));
    QVERIFY(frame->rect().contains(label->geometry()));
    // No other visible direct child of the frame may overlap the label.
    for (QWidget *other : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != label && other->isVisible())
            QVERIFY2(!other->geometry().intersects(label->geometry()), qPrintable(other->objectName()));
    }
    if (!notice.isEmpty()) {
        // Red on a light ground, as drawn.
        const QImage drawn = label->grab().toImage();
        // A pixel 4 pixels in from the top-right corner shows the label's light ground,
        // 255/236/236.
        QCOMPARE(QColor(drawn.pixel(drawn.width() - 4, 4)), QColor(255, 236, 236));
    }
    // The scores are those of the answers, flag or not.
    AnswerTexts texts;
    // A blank answer becomes an empty text, the same way an unanswered item is stored.
    for (int i = 0; i < 28; ++i)
        texts[i] = answers.at(i) == u' ' ? QString() : QString(answers.at(i));
    // The total is the one computeScores gives; the flag does not change it.
    QCOMPARE(f.box(4), QString::number(computeScores(texts).kol));
}

// The notice belongs to the subject shown: another subject without the flag
// hides it, a code not found hides it with the scores.
void TestScoringWindow::flagNoticeFollowsTheSelectedSubject()
{
    // The notice is recomputed at each selection and hidden on a failed one.
    ResultsFixture f;
    Subject flagged;
    flagged.code = QStringLiteral("1");
    // Subject 1 has item 28 answered 2, which the test expects to raise the flag.
    flagged.answers = answersWith({{28, u'2'}});
    Subject calm;
    calm.code = QStringLiteral("2");
    QVERIFY(addSubject(flagged) && addSubject(calm));
    QVERIFY(f.openScoring());
    auto *label = f.at<QLabel>("LabelFlag");
    f.select(QStringLiteral("1"));
    QVERIFY(label->isVisible());
    f.select(QStringLiteral("2"));
    QVERIFY(!label->isVisible());
    QVERIFY(f.at("Frame1")->isVisible());
    f.select(QStringLiteral("1"));
    QVERIFY(label->isVisible());
    // Code 99 is not found, so the notice goes along with the score frame.
    f.select(QStringLiteral("99"));
    QVERIFY(!label->isVisible());
    QVERIFY(!f.at("Frame1")->isVisible());
    f.select(QStringLiteral("2"));
    QVERIFY(!label->isVisible());
}

// Registered at reception, answered from the sheet, scored and corrected
// here: the history window lists who did what, newest first, in Persian.
void TestScoringWindow::historyTellsWhoChangedWhat()
{
    // The clock is fixed so each history entry shows the same time.
    Clock::setFixed(QDateTime(QDate(2024, 6, 1), QTime(10, 20))); // 12 Khordad 1403
    // The guard restores the real clock even when a check fails and returns early.
    const auto resetClock = qScopeGuard([] { Clock::reset(); });
    ResultsFixture f;
    {
        using Change = AssessmentStore::Change;
        // The registration writes both rows in a single write, which gives a single history entry.
        AssessmentStore reception;
        reception.setSource(History::Source::Registration);
        RecordView *ide = reception.open(QStringLiteral("IDE"));
        RecordView *answer = reception.open(QStringLiteral("Answer"));
        ide->addNew();
        ide->setField(QStringLiteral("Code"), QStringLiteral("1"));
        ide->setField(QStringLiteral("FName"), QStringLiteral("مريم"));
        ide->setField(QStringLiteral("LName"), QStringLiteral("کاظمي"));
        answer->addNew();
        answer->setField(QStringLiteral("Code"), QStringLiteral("1"));
        QVERIFY(reception.write({Change::update(ide), Change::update(answer)}));
        // The answer sheet records items 1 and 2 under its own source.
        AssessmentStore sheet;
        sheet.setSource(History::Source::Sheet);
        RecordView *answers = sheet.open(QStringLiteral("Answer"));
        answers->setField(QStringLiteral("1"), QStringLiteral("2"));
        answers->setField(QStringLiteral("2"), QStringLiteral("3"));
        QVERIFY(answers->update());
    }
    // Selecting stores the scores as one entry, and the saved first-name edit adds another.
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));
    auto *firstName = f.at<QLineEdit>("Text3_17");
    firstName->selectAll();
    typeInto(firstName, QStringLiteral("مينا"));
    QTest::mouseClick(f.at<QPushButton>("Command3"), Qt::LeftButton);
    // Only the history window's own requests are counted.
    f.dialogs.clear();

    QTest::mouseClick(f.at<QPushButton>("CmdHistory"), Qt::LeftButton);
    QPointer<FrmHistory> history = f.scoring->findChild<FrmHistory *>();
    QVERIFY(history && history->isVisible());
    QCOMPARE(history->windowTitle(), QStringLiteral("تاريخچه آزمودني"));
    // The history window is application-modal, right-to-left, and styled like the scoring window.
    QCOMPARE(history->windowModality(), Qt::ApplicationModal);
    QCOMPARE(history->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(history->styleSheet(), f.scoring->styleSheet()); // the scoring window's skin
    QCOMPARE(history->findChild<QLabel *>(QStringLiteral("Label1"))->text(),
             QStringLiteral("تاريخچه تغييرات آزمودني با کد 1"));
    auto *list = history->findChild<QTreeWidget *>(QStringLiteral("ListHistory"));
    QVERIFY(list);
    QStringList headers;
    for (int column = 0; column < list->columnCount(); ++column)
        headers << list->headerItem()->text(column);
    QCOMPARE(headers, (QStringList{QStringLiteral("زمان"), QStringLiteral("رايانه"), QStringLiteral("کاربر"),
                                   QStringLiteral("بخش"), QStringLiteral("کار"), QStringLiteral("تغييرات")}));
    // The Gregorian date is shown as its Persian calendar date, with two blanks before the time.
    const QString when = QStringLiteral("1403/03/12  10:20");
    const QString host = History::workstation();
    const QString account = History::account();
    // The entries are newest first. Item 1 at 2 and item 2 at 3 make body 5 and total 5, with the
    // other scales at 0.
    const QList<QStringList> expected = {
        {when, host, account, QStringLiteral("کليد گذاري"), QStringLiteral("ويرايش مشخصات"),
         QStringLiteral("نام: مريم ← مينا")},
        {when, host, account, QStringLiteral("کليد گذاري"), QStringLiteral("ويرايش مشخصات"),
         QStringLiteral("کارکرد جسماني: (خالي) ← 5\nاضطراب و بي خوابي: (خالي) ← 0\nکارکرد اجتماعي: (خالي) ← 0\n"
                        "افسردگي: (خالي) ← 0\nنمره کل: (خالي) ← 5")},
        {when, host, account, QStringLiteral("پاسخنامه"), QStringLiteral("ثبت پاسخ ها"),
         QStringLiteral("پاسخ سوال 1: (خالي) ← 2\nپاسخ سوال 2: (خالي) ← 3")},
        {when, host, account, QStringLiteral("ثبت نام آزمودني"), QStringLiteral("ثبت نام"),
         QStringLiteral("کد: 1، نام: مريم، نام خانوادگي: کاظمي")},
    };
    QCOMPARE(list->topLevelItemCount(), expected.size());
    // On the server each entry's time is the server's clock, not this computer's fixed one.
    const QStringList serverTimes = f.database.isServer()
                                        ? f.database.run(QStringLiteral("SELECT \"Time\" FROM \"History\" WHERE \"Code\" "
                                                                        "= '1' ORDER BY \"ID\" DESC"))
                                        : QStringList();
    for (int row = 0; row < expected.size(); ++row) {
        QStringList texts;
        for (int column = 0; column < list->columnCount(); ++column)
            texts << list->topLevelItem(row)->text(column);
        QStringList wanted = expected[row];
        // Only the time column is replaced; the other five cells are compared as written.
        if (f.database.isServer())
            wanted[0] = HistoryText::timeText(History::timeOf(serverTimes.value(row)));
        QCOMPARE(texts, wanted);
    }
    // Cells cannot be edited.
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Every cell reads from the right edge, as Persian does.
    for (int column = 0; column < list->columnCount(); ++column) {
        // visualAlignment resolves leading and trailing alignment against the layout direction
        // before the right edge is tested.
        const auto alignment = Qt::Alignment(list->topLevelItem(0)->textAlignment(column));
        QVERIFY(QStyle::visualAlignment(list->layoutDirection(), alignment) & Qt::AlignRight);
    }

    // The window only reads: leaving it (Esc) writes nothing.
    const QString stored = storedHistory();
    QTest::keyClick(history, Qt::Key_Escape);
    QTRY_VERIFY(!history);
    QCOMPARE(storedHistory(), stored);
    QVERIFY(f.scoring->isVisible());
}

void TestScoringWindow::historyNeedsASelectedSubject()
{
    // The rows are written through the raw connection, so no history entry is recorded for them.
    ResultsFixture f;
    // Registered before the history began, its scores stored already: a
    // selection computes the same scores and changes nothing.
    QCOMPARE(runOnFile(QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"FName\", \"body\", \"social\", \"anxiety\", "
                                      "\"depression\", \"kol\") VALUES ('1', 'Old', '0', '0', '0', '0', '0')")),
             QString());
    // This builds the column list "1" to "28", to be paired with 28 values of '0'.
    QString zeros;
    for (int item = 1; item <= 28; ++item)
        zeros += QStringLiteral(", \"%1\"").arg(item);
    QCOMPARE(runOnFile(QStringLiteral("INSERT INTO \"Answer\" (\"Code\"%1) VALUES ('1'%2)")
                           .arg(zeros, QStringLiteral(", '0'").repeated(28))),
             QString());
    QVERIFY(f.openScoring());
    auto *button = f.at<QPushButton>("CmdHistory");
    // The history button is shown from the start but disabled until a registered subject is
    // selected.
    QVERIFY(button->isVisible());
    QVERIFY(!button->isEnabled());
    // Code 2 has no subject row, so the button stays disabled.
    f.select(QStringLiteral("2")); // not registered
    QVERIFY(!button->isEnabled());
    f.select(QStringLiteral("1"));
    QVERIFY(button->isEnabled());
    // Computed scores equal to the stored zeros change nothing, so nothing is recorded.
    QCOMPARE(storedHistory(), QString());

    QTest::mouseClick(button, Qt::LeftButton);
    QPointer<FrmHistory> history = f.scoring->findChild<FrmHistory *>();
    QVERIFY(history);
    auto *list = history->findChild<QTreeWidget *>(QStringLiteral("ListHistory"));
    // With no entries, the list shows a single row whose last cell holds the no-changes text.
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(5), QStringLiteral("براي اين آزمودني تغييري ثبت نشده است"));
    // The history window's own Command1 closes it.
    QTest::mouseClick(history->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QTRY_VERIFY(!history);

    // A later selection of an unregistered code disables the button again.
    f.select(QStringLiteral("2"));
    QVERIFY(!button->isEnabled());
}

// Long entries (a registration with every field and answer, an edit of
// many fields) are broken to their column's width, and each row is tall
// enough for all of its lines: nothing is cut off at either edge.
void TestScoringWindow::longHistoryEntriesAreShownWhole()
{
    // The registration fills several long fields and all 28 answers to force line breaks.
    ResultsFixture f;
    {
        using Change = AssessmentStore::Change;
        AssessmentStore reception;
        reception.setSource(History::Source::Registration);
        RecordView *ide = reception.open(QStringLiteral("IDE"));
        RecordView *answer = reception.open(QStringLiteral("Answer"));
        ide->addNew();
        answer->addNew();
        ide->setField(QStringLiteral("Code"), QStringLiteral("1"));
        ide->setField(QStringLiteral("FName"), QStringLiteral("محمدعلي"));
        ide->setField(QStringLiteral("LName"), QStringLiteral("حسيني کاظمي نژاد اصفهاني"));
        ide->setField(QStringLiteral("Tahsil"), QStringLiteral("کارشناسي ارشد روانشناسي باليني"));
        ide->setField(QStringLiteral("Sen"), QStringLiteral("42"));
        ide->setField(QStringLiteral("Group"), QStringLiteral("گروه درمان شناختي رفتاري"));
        answer->setField(QStringLiteral("Code"), QStringLiteral("1"));
        // The answers cycle through 1, 2, 3, 0.
        for (int item = 1; item <= 28; ++item)
            answer->setField(QString::number(item), QString::number(item % 4));
        QVERIFY(reception.write({Change::update(ide), Change::update(answer)}));
    }
    QVERIFY(f.openScoring());
    f.select(QStringLiteral("1"));
    QTest::mouseClick(f.at<QPushButton>("CmdHistory"), Qt::LeftButton);
    QPointer<FrmHistory> history = f.scoring->findChild<FrmHistory *>();
    QVERIFY(history && history->isVisible());
    auto *list = history->findChild<QTreeWidget *>(QStringLiteral("ListHistory"));
    // At least two rows are expected: the scores stored at the selection and the registration.
    QVERIFY(list && list->topLevelItemCount() >= 2); // the scores stored at the selection, the registration
    const QFontMetrics metrics = list->fontMetrics();
    // This counts line breaks in the change column of rows whose time cell is not empty.
    int broken = 0; // lines made by breaking one
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = list->topLevelItem(row);
        int lines = 1;
        for (int column = 0; column < list->columnCount(); ++column) {
            // A cell's lines are its text split at newline, and the row needs room for its tallest
            // cell.
            const QStringList cell = item->text(column).split(u'\n');
            lines = qMax(lines, int(cell.size()));
            // Every line of every cell must fit its column's width.
            for (const QString &line : cell)
                QVERIFY2(metrics.horizontalAdvance(line) <= list->columnWidth(column),
                         qPrintable(QStringLiteral("row %1, column %2: %3").arg(row).arg(column).arg(line)));
        }
        // The drawn row must be at least as tall as its line count times the font height.
        const int height = list->visualItemRect(item).height();
        QVERIFY2(height >= lines * metrics.height(),
                 qPrintable(QStringLiteral("row %1: %2 lines in %3 pixels").arg(row).arg(lines).arg(height)));
        // Rows with an empty time cell are left out of the count.
        if (item->text(0) != QString())
            broken += int(item->text(5).count(u'\n'));
    }
    // The registration's values and its answers, two lines as told, do not fit one line each.
    QVERIFY2(broken > 2, qPrintable(QString::number(broken)));
    // Esc closes the history window, and it is deleted.
    QTest::keyClick(history, Qt::Key_Escape);
    QTRY_VERIFY(!history);
}

// QTEST_MAIN supplies main, which creates the application object and runs every slot of
// TestScoringWindow.
QTEST_MAIN(TestScoringWindow)
#include "tst_scoring_window.moc"
