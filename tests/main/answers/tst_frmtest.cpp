// The on-screen test: its entry from the main window, its states and items,
// the writes of the answer row and the subject's details.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <optional>

#include "AnswerFixture.h"
#include "Twips.h"

namespace {

using F = AnswerFixture;

// The option pressed now ("Option1" ... "Option4"), or the empty text.
QString pressedOption(QWidget *window)
{
    QString pressed;
    for (const char *name : {"Option1", "Option2", "Option3", "Option4"}) {
        if (F::in<QPushButton>(window, name)->isChecked()) {
            if (!pressed.isEmpty())
                return QStringLiteral("several");
            pressed = QString::fromLatin1(name);
        }
    }
    return pressed;
}

QString itemNumber(QWidget *window)
{
    return F::in<QLineEdit>(window, "Text6")->text();
}

QString question(QWidget *window)
{
    return F::in<QLabel>(window, "SkinLbl5")->text();
}

// Sets the item number box as the operator does: select all, type the digits.
void typeItemNumber(QWidget *window, const QString &digits)
{
    auto *box = F::in<QLineEdit>(window, "Text6");
    box->selectAll();
    QTest::keyClicks(box, digits);
}

} // namespace

class TestFrmTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }

    void entryFindsNoSubject_data();
    void entryFindsNoSubject();
    void entryNeedsARegisteredSubject();
    void entryReportsAFailedLookup();
    void readyAndAnsweringLookAsDesigned();
    void everyTextFitsItsControl();
    void nextAndBackWriteTheRow();
    void storedAnswersAreShownAndChanged();
    void itemNumberStaysWithinTheItems();
    void typedItemNumbers_data();
    void typedItemNumbers();
    void outsideValueLeavesTheButtons();
    void digitFilter_data();
    void digitFilter();
    void enterIsNextAndEscIsSaveOnceVisible();
    void saveWritesDetailsAndEveryOpeningLooksLikeTheFirst();
    void closeBoxKeepsTheChoice();
    void changedCodeIsWrittenOnlyWhenConfirmed();
    void refusedWriteKeepsTheChoice();
    void refusedCloseOffersToLeaveWithoutStoring_data();
    void refusedCloseOffersToLeaveWithoutStoring();
    void refusedCodeChangeIsNotCarriedByTheAnswers_data();
    void refusedCodeChangeIsNotCarriedByTheAnswers();
    void storeClosedBetweenOpenings();
    void missingQuestionShowsEmpty();
};

// The entry's refusals: no window, only the notice, owned by the main window.
void TestFrmTest::entryFindsNoSubject_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("notice");
    const QString missing = QStringLiteral("شما بايد شماره آزمودني مورد نظر را وارد كنيد");
    const QString unknown = QStringLiteral("فردي با اين مشخصات وجود ندارد");
    QTest::newRow("cancelled") << true << QString() << missing;
    QTest::newRow("nothing typed") << false << QString() << missing;
    QTest::newRow("unknown code") << false << QStringLiteral("9") << unknown;
    QTest::newRow("a blank before the code") << false << QStringLiteral(" 1") << unknown;
    QTest::newRow("leading zero") << false << QStringLiteral("01") << unknown;
    QTest::newRow("quote") << false << QStringLiteral("1' OR '1'='1") << unknown;
    QTest::newRow("only in IDE") << false << QStringLiteral("5") << unknown;
}

void TestFrmTest::entryFindsNoSubject()
{
    QFETCH(bool, cancel);
    QFETCH(QString, typed);
    QFETCH(QString, notice);
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(registerSubject(QStringLiteral("5"), QStringLiteral("x"), QStringLiteral("y"), {}, false));
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command9")->click(); // a panel is open
    if (cancel)
        f.dialogs.cancel();
    else
        f.dialogs.type(typed);
    QTest::mouseClick(f.control<QPushButton>("Command2"), Qt::LeftButton);

    QVERIFY(f.control("Frame8")->isHidden()); // HidePanels ran first
    const auto inputs = f.dialogs.ofKind(Dialogs::Kind::Input);
    QCOMPARE(inputs.size(), 1);
    QCOMPARE(inputs.first().text, QStringLiteral(" Plese Insert Code "));
    QCOMPARE(inputs.first().title, QStringLiteral("Enter Code "));
    QCOMPARE(inputs.first().value, QString());
    QCOMPARE(inputs.first().owner, f.window.data());
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{notice});
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Notice).first().owner, f.window.data());
    QVERIFY(!F::topLevel("FrmTest"));
}

void TestFrmTest::entryNeedsARegisteredSubject()
{
    F f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command9")->click();
    QTest::mouseClick(f.control<QPushButton>("Command2"), Qt::LeftButton);
    QVERIFY(f.dialogs.requests.isEmpty());
    QVERIFY(f.control("Frame8")->isVisible()); // nothing at all happened
    QVERIFY(!F::topLevel("FrmTest"));
}

// A lookup the file refuses shows the engine's text, never "no such subject".
void TestFrmTest::entryReportsAFailedLookup()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    const int busy = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    QVERIFY(f.loadMainWindow());
    AssessmentStore::setBusyTimeout(busy);
    RawFile other(f.folder.databasePath());
    QVERIFY(other.isOpen());

    // The file is taken by another program while the code is being typed.
    QList<Dialogs::Request> asked;
    Dialogs::setHandler([&](const Dialogs::Request &request) {
        asked << request;
        if (request.kind == Dialogs::Kind::Input) {
            other.run(QStringLiteral("BEGIN EXCLUSIVE"));
            return Dialogs::Reply{Dialogs::Answer::Ok, QStringLiteral("1")};
        }
        return Dialogs::Reply{};
    });
    QTest::mouseClick(f.control<QPushButton>("Command2"), Qt::LeftButton);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.last().kind, Dialogs::Kind::Message);
    QCOMPARE(asked.last().icon, Dialogs::Icon::Critical);
    QVERIFY2(asked.last().details.contains(QStringLiteral("locked")), qPrintable(asked.last().details));
    QCOMPARE(asked.last().owner, f.window.data());
    QVERIFY(!F::topLevel("FrmTest"));

    // Once the file is free the same code opens the test.
    other.run(QStringLiteral("ROLLBACK"));
    Dialogs::setHandler([&](const Dialogs::Request &request) {
        asked << request;
        return Dialogs::Reply{Dialogs::Answer::Ok, QStringLiteral("1")};
    });
    QTest::mouseClick(f.control<QPushButton>("Command2"), Qt::LeftButton);
    QVERIFY(F::topLevel("FrmTest"));
}

void TestFrmTest::readyAndAnsweringLookAsDesigned()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("مريم"), QStringLiteral("احمدي")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    QVERIFY(w->isModal());
    QCOMPARE(w->windowModality(), Qt::ApplicationModal);
    QCOMPARE(w->windowTitle(), QStringLiteral("صفحه اجراي تست"));
    QCOMPARE(w->size(), tw::size(10320, 9075));
    QCOMPARE(w->pos(), tw::point(2340, 765));
    QCOMPARE(w->layoutDirection(), Qt::RightToLeft);
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));

    struct Place
    {
        const char *name;
        QRect twips;
        const char *family;
        double points;
    };
    const Place places[] = {
        {"SkinLabel3", {1200, 600, 7635, 1515}, "B Titr", 36},
        {"SkinLabel4", {600, 1890, 9075, 4095}, "B Nazanin", 12},
        {"SkinLbl5", {480, 4110, 8535, 1455}, "B Mitra", 15.75},
        {"Text6", {9120, 4185, 615, 615}, "B Nazanin", 15.75},
        {"Frame2", {3645, 5490, 3300, 2415}, nullptr, 0},
        {"Option1", {30, 480, 3240, 435}, "B Nazanin", 12},
        {"Option2", {30, 960, 3240, 435}, "B Nazanin", 12},
        {"Option3", {30, 1440, 3240, 435}, "B Nazanin", 12},
        {"Option4", {30, 1935, 3240, 435}, "B Nazanin", 11.25},
        {"Cmdback", {2070, 5970, 1455, 885}, "B Nazanin", 14.25},
        {"Cmdnext", {7065, 5970, 1455, 885}, "B Nazanin", 14.25},
        {"Command1", {4230, 8340, 975, 465}, nullptr, 0},
        {"Command5", {4230, 8340, 1575, 465}, nullptr, 0},
        {"Frame1", {360, 315, 9495, 1530}, nullptr, 0},
        {"Text1", {8040, 180, 675, 435}, "B Nazanin", 12},
        {"Text3", {5880, 180, 1515, 435}, "B Nazanin", 12},
        {"Text4", {3000, 180, 1635, 435}, "B Nazanin", 12},
        {"Text10", {1680, 180, 675, 435}, "B Nazanin", 12},
        {"Text5", {180, 180, 675, 435}, "B Nazanin", 12},
        {"Text11", {7200, 900, 975, 435}, "B Nazanin", 12},
        {"Text7", {4260, 840, 1455, 435}, "B Nazanin", 12},
        {"Text8", {2220, 840, 1455, 435}, "B Nazanin", 12},
        {"Text9", {120, 840, 1455, 435}, "B Nazanin", 12},
    };
    for (const Place &p : places) {
        QWidget *c = F::in(w, p.name);
        QVERIFY2(c, p.name);
        QCOMPARE(c->geometry(), tw::rect(p.twips.x(), p.twips.y(), p.twips.width(), p.twips.height()));
        if (p.family) {
            QCOMPARE(c->font().family(), QString::fromLatin1(p.family));
            QCOMPARE(c->font().pointSizeF(), p.points);
            QVERIFY(c->font().bold());
        }
    }
    QCOMPARE(F::in<QLabel>(w, "SkinLabel3")->text(), QStringLiteral("نرم افزار Noravel"));
    QCOMPARE(F::in<QPushButton>(w, "Cmdback")->text(), QStringLiteral("قبلي"));
    QCOMPARE(F::in<QPushButton>(w, "Cmdnext")->text(), QStringLiteral("بعدي"));
    QCOMPARE(F::in<QPushButton>(w, "Command1")->text(), QStringLiteral("شروع"));
    QCOMPARE(F::in<QPushButton>(w, "Command5")->text(), QStringLiteral("ذخيره و خروج"));
    QCOMPARE(F::in<QLabel>(w, "SkinLabelTahsil")->text(), QStringLiteral(" :ميزان تحصيلات"));
    QCOMPARE(F::in<QLabel>(w, "SkinLabelTaahol")->text(), QStringLiteral(" :وضعيت تاهل"));
    QCOMPARE(F::in<QLineEdit>(w, "Text5")->maxLength(), 3);
    // The instructions are in the program's Persian: Arabic yeh and keheh.
    const QString instructions = F::in<QLabel>(w, "SkinLabel4")->text();
    QVERIFY(instructions.size() > 200);
    QVERIFY(!instructions.contains(QChar(0x06CC)) && !instructions.contains(QChar(0x0643)));
    QVERIFY(instructions.contains(QChar(0x064A)) && instructions.contains(QChar(0x06A9)));
    // The options in their colours, pressed one at a time.
    const char *colours[] = {"#C000C0", "#800080", "#400040", "#000040"};
    for (int i = 0; i < 4; ++i) {
        auto *option = F::in<QPushButton>(w, qPrintable(QStringLiteral("Option%1").arg(i + 1)));
        QVERIFY(option->isCheckable());
        QVERIFY2(option->styleSheet().contains(QString::fromLatin1(colours[i])), colours[i]);
        QCOMPARE(option->grab().toImage().pixelColor(5, option->height() / 2),
                 QColor(QString::fromLatin1(colours[i])));
    }

    // Ready: title, instructions and the start button only.
    auto visible = [w](const char *name) { return F::in(w, name)->isVisible(); };
    for (const char *shown : {"SkinLabel3", "SkinLabel4", "Command1"})
        QVERIFY2(visible(shown), shown);
    for (const char *hidden : {"Frame1", "Frame2", "Text6", "SkinLbl5", "Cmdnext", "Cmdback", "Command5", "Text12"})
        QVERIFY2(!visible(hidden), hidden);

    // Start: Answering(1), the focus in the code box.
    F::click(w, "Command1");
    for (const char *shown : {"Frame1", "Frame2", "Text6", "SkinLbl5", "SkinLabel4", "Cmdnext", "Cmdback", "Command5"})
        QVERIFY2(visible(shown), shown);
    for (const char *hidden : {"SkinLabel3", "Command1", "Text12"})
        QVERIFY2(!visible(hidden), hidden);
    QCOMPARE(itemNumber(w), QStringLiteral("1"));
    QCOMPARE(F::in<QGroupBox>(w, "Frame2")->title(), QStringLiteral("1"));
    QCOMPARE(question(w), storedField(QStringLiteral("QUS"), QStringLiteral("1"), QStringLiteral("QU")));
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(F::in<QPushButton>(w, qPrintable(QStringLiteral("Option%1").arg(i)))->text(),
                 storedField(QStringLiteral("QUS"), QStringLiteral("1"), QStringLiteral("P%1").arg(i)));
    QCOMPARE(pressedOption(w), QString());
    QCOMPARE(F::in<QLineEdit>(w, "Text1")->text(), QStringLiteral("1"));
    QCOMPARE(F::in<QLineEdit>(w, "Text3")->text(), QStringLiteral("مريم"));
    QCOMPARE(F::in<QLineEdit>(w, "Text4")->text(), QStringLiteral("احمدي"));
    QCOMPARE(F::in<QLineEdit>(w, "Text5")->text(), QStringLiteral("34"));
    QCOMPARE(w->focusWidget(), F::in(w, "Text1"));
    QVERIFY(f.dialogs.noticeTexts().isEmpty());
}

// The fonts that stand in for the designed ones must not clip a caption.
void TestFrmTest::everyTextFitsItsControl()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    F::click(w, "Command1");
    QStringList clipped;
    for (int item = 1; item <= 28; ++item) {
        typeItemNumber(w, QString::number(item));
        for (QPushButton *b : w->findChildren<QPushButton *>()) {
            if (b->fontMetrics().horizontalAdvance(b->text().trimmed()) > b->width() - 8)
                clipped << QStringLiteral("%1 on item %2").arg(b->objectName()).arg(item);
        }
        auto *label = F::in<QLabel>(w, "SkinLbl5");
        if (label->heightForWidth(label->width()) > label->height())
            clipped << QStringLiteral("the question of item %1").arg(item);
    }
    for (QLabel *l : w->findChildren<QLabel *>()) {
        if (l->wordWrap()) {
            if (l->heightForWidth(l->width()) > l->height())
                clipped << l->objectName();
        } else if (l->fontMetrics().horizontalAdvance(l->text()) > l->width()) {
            clipped << l->objectName();
        }
    }
    // The instructions end above the question.
    auto *instructions = F::in<QLabel>(w, "SkinLabel4");
    if (instructions->y() + instructions->heightForWidth(instructions->width()) > F::in(w, "SkinLbl5")->y())
        clipped << QStringLiteral("instructions over the question");
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
}

// A choice reaches the file with Next or Back, not before; Next without a
// choice leaves the item empty.
void TestFrmTest::nextAndBackWriteTheRow()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    F::click(w, "Command1");

    F::click(w, "Option3");
    QCOMPARE(pressedOption(w), QStringLiteral("Option3"));
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("1")), QString());
    F::click(w, "Cmdnext");
    QCOMPARE(itemNumber(w), QStringLiteral("2"));
    QCOMPARE(storedAnswers(QStringLiteral("1")).mid(0, 2), (QStringList{QStringLiteral("2"), QString()}));
    QCOMPARE(pressedOption(w), QString());
    QCOMPARE(question(w), storedField(QStringLiteral("QUS"), QStringLiteral("2"), QStringLiteral("QU")));

    F::click(w, "Cmdnext"); // nothing chosen for item 2
    QCOMPARE(itemNumber(w), QStringLiteral("3"));
    F::click(w, "Option1");
    F::click(w, "Option4"); // changed before moving on
    F::click(w, "Cmdback");
    QCOMPARE(itemNumber(w), QStringLiteral("2"));
    QCOMPARE(storedAnswers(QStringLiteral("1")).mid(0, 3),
             (QStringList{QStringLiteral("2"), QString(), QStringLiteral("3")}));
    QCOMPARE(pressedOption(w), QString());

    // Back to item 1: its choice pressed; changing it overwrites it.
    F::click(w, "Cmdback");
    QCOMPARE(pressedOption(w), QStringLiteral("Option3"));
    F::click(w, "Option1");
    F::click(w, "Cmdnext");
    QCOMPARE(storedAnswers(QStringLiteral("1")).first(), QStringLiteral("0"));
    QCOMPARE(storedAnswers(QStringLiteral("1")).mid(3), QStringList(25, QString()));
    QVERIFY(f.dialogs.requests.size() == 1); // the input box only
    // Each write that changed an answer is in the history, as the test
    // window's; the writes that changed nothing are not.
    QCOMPARE(storedHistory().mid(1),
             (QStringList{QStringLiteral("answers|test|[[\"Answer.1\",\"\",\"2\"]]"),
                          QStringLiteral("answers|test|[[\"Answer.3\",\"\",\"3\"]]"),
                          QStringLiteral("answers|test|[[\"Answer.1\",\"2\",\"0\"]]")}));
}

// A subject with answers from before sees them; items not visited keep theirs.
void TestFrmTest::storedAnswersAreShownAndChanged()
{
    F f;
    QStringList before(28, QStringLiteral("1"));
    before[4] = QStringLiteral("3");
    before[5] = QString();
    QVERIFY(registerSubject(QStringLiteral("2"), QStringLiteral("a"), QStringLiteral("b"), before));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("2"));
    QVERIFY(w);
    F::click(w, "Command1");
    QCOMPARE(pressedOption(w), QStringLiteral("Option2"));
    typeItemNumber(w, QStringLiteral("5"));
    QCOMPARE(pressedOption(w), QStringLiteral("Option4"));
    F::click(w, "Option1");
    F::click(w, "Cmdnext");
    QCOMPARE(pressedOption(w), QString()); // item 6 is unanswered
    F::click(w, "Command5");
    QVERIFY(!w->isVisible());
    QStringList after = before;
    after[4] = QStringLiteral("0");
    QCOMPARE(storedAnswers(QStringLiteral("2")), after);
}

// Next on 28, Back on 1 and Back on 0.
void TestFrmTest::itemNumberStaysWithinTheItems()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    F::click(w, "Command1");

    typeItemNumber(w, QStringLiteral("28"));
    F::click(w, "Option2");
    F::click(w, "Cmdnext");
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("پايان")});
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Notice).first().owner, w);
    QCOMPARE(itemNumber(w), QStringLiteral("28"));
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("28")), QStringLiteral("1"));
    QCOMPARE(pressedOption(w), QStringLiteral("Option2"));
    f.dialogs.clear();

    // Back on item 1 writes and shows no new item: number 0, item 1 still shown.
    typeItemNumber(w, QStringLiteral("1"));
    const QString first = question(w);
    F::click(w, "Option4");
    F::click(w, "Cmdback");
    QCOMPARE(itemNumber(w), QStringLiteral("0"));
    QCOMPARE(question(w), first);
    QCOMPARE(F::in<QGroupBox>(w, "Frame2")->title(), QStringLiteral("1"));
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("3"));
    // No item: a choice goes to the item shown, and is written by nothing but the save.
    F::click(w, "Option3");
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("3"));
    QVERIFY(f.dialogs.noticeTexts().isEmpty());

    // Back on 0: "شروع", item 1 again; nothing written on the way.
    F::click(w, "Cmdback");
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("شروع")});
    QCOMPARE(itemNumber(w), QStringLiteral("1"));
    QCOMPARE(pressedOption(w), QStringLiteral("Option3"));
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("3"));

    // Next on 0 loads item 1 without a write.
    F::click(w, "Cmdback");
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("2"));
    F::click(w, "Option1");
    F::click(w, "Cmdnext");
    QCOMPARE(itemNumber(w), QStringLiteral("1"));
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("2"));
}

// What the operator types into the item number box, which holds "3".
void TestFrmTest::typedItemNumbers_data()
{
    QTest::addColumn<bool>("replace");     // the box's text selected first, else typed behind it
    QTest::addColumn<QString>("keys");     // "\b" is Backspace
    QTest::addColumn<QString>("shown");    // the box afterwards
    QTest::addColumn<int>("item");         // the item whose question is shown and whose field is chosen
    QTest::addColumn<QStringList>("notices");
    const QStringList end{QStringLiteral("پايان")};
    QTest::newRow("5 behind the 3") << false << "5" << "28" << 28 << end;
    QTest::newRow("emptied") << true << "\b" << "1" << 1 << QStringList{};
    QTest::newRow("leading zero") << true << "05" << "05" << 5 << QStringList{};
    QTest::newRow("zeros only: no new item") << true << "00" << "00" << 3 << QStringList{};
    QTest::newRow("past the end after a zero") << true << "029" << "28" << 28 << end;
}

void TestFrmTest::typedItemNumbers()
{
    QFETCH(bool, replace);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(int, item);
    QFETCH(QStringList, notices);
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    F::click(w, "Command1");
    typeItemNumber(w, QStringLiteral("3"));
    QCOMPARE(itemNumber(w), QStringLiteral("3"));

    auto *box = F::in<QLineEdit>(w, "Text6");
    if (replace)
        box->selectAll();
    else
        box->end(false);
    QTest::keyClicks(box, keys);
    QCOMPARE(box->text(), shown);
    QCOMPARE(f.dialogs.noticeTexts(), notices);
    QCOMPARE(question(w), storedField(QStringLiteral("QUS"), QString::number(item), QStringLiteral("QU")));
    QCOMPARE(F::in<QGroupBox>(w, "Frame2")->title(), QString::number(item));
    // The choice goes into the item's own field; typing wrote nothing.
    QCOMPARE(storedAnswers(QStringLiteral("1")), QStringList(28, QString()));
    F::click(w, "Option2");
    F::click(w, "Command5");
    QStringList expected(28, QString());
    expected[item - 1] = QStringLiteral("1");
    QCOMPARE(storedAnswers(QStringLiteral("1")), expected);
}

// A stored value that names no option leaves the buttons as they were.
void TestFrmTest::outsideValueLeavesTheButtons()
{
    F f;
    QStringList stored(28, QString());
    stored[0] = QStringLiteral("2");
    stored[1] = QStringLiteral("7");
    stored[2] = QStringLiteral("x");
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"), stored));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    F::click(w, "Command1");
    QCOMPARE(pressedOption(w), QStringLiteral("Option3"));
    F::click(w, "Cmdnext");
    QCOMPARE(itemNumber(w), QStringLiteral("2"));
    QCOMPARE(pressedOption(w), QStringLiteral("Option3"));
    F::click(w, "Cmdnext");
    QCOMPARE(pressedOption(w), QStringLiteral("Option3"));
    F::click(w, "Cmdnext");
    QCOMPARE(pressedOption(w), QString());
    // Moving over them writes nothing: the values stay as stored.
    QCOMPARE(storedAnswers(QStringLiteral("1")), stored);
}

void TestFrmTest::digitFilter_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text"); // the key's text
    QTest::addColumn<bool>("passes");
    QTest::newRow("item: letter") << "Text6" << int(Qt::Key_A) << "a" << false;
    QTest::newRow("item: Persian letter") << "Text6" << 0 << "س" << false;
    QTest::newRow("item: minus") << "Text6" << int(Qt::Key_Minus) << "-" << false;
    QTest::newRow("item: blank") << "Text6" << int(Qt::Key_Space) << " " << false;
    QTest::newRow("item: digit") << "Text6" << int(Qt::Key_7) << "7" << true;
    QTest::newRow("age: letter") << "Text5" << int(Qt::Key_B) << "b" << false;
    QTest::newRow("age: point") << "Text5" << int(Qt::Key_Period) << "." << false;
    QTest::newRow("age: digit") << "Text5" << int(Qt::Key_9) << "9" << true;
}

void TestFrmTest::digitFilter()
{
    QFETCH(QString, box);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(bool, passes);
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    F::click(w, "Command1");
    auto *field = F::in<QLineEdit>(w, qPrintable(box));
    field->setFocus();
    field->end(false);
    const QString before = field->text();
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key(key), text, Qt::NoModifier);
    if (passes) {
        QCOMPARE(field->text(), box == QLatin1String("Text5") ? before + text : QStringLiteral("17"));
        QVERIFY(f.dialogs.noticeTexts() != QStringList{QStringLiteral("شما بايد عدد وارد كنيد")});
    } else {
        QCOMPARE(field->text(), before);
        QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("شما بايد عدد وارد كنيد")});
        QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Notice).first().owner, w);
    }
    // Backspace passes in both.
    f.dialogs.clear();
    QTest::keyClick(field, Qt::Key_Backspace);
    QVERIFY(f.dialogs.noticeTexts().isEmpty());
}

void TestFrmTest::enterIsNextAndEscIsSaveOnceVisible()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Ready: neither key does anything.
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(w->isVisible());
    QVERIFY(F::in(w, "Command1")->isVisible());

    F::click(w, "Command1");
    // A number and Enter: item 5 is loaded, then Next moves on with a write.
    auto *box = F::in<QLineEdit>(w, "Text6");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("5"));
    F::click(w, "Option2");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(itemNumber(w), QStringLiteral("6"));
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("5")), QStringLiteral("1"));
    // Enter in a details box is Next as well.
    F::click(w, "Option4");
    QTest::keyClick(F::in(w, "Text3"), Qt::Key_Enter);
    QCOMPARE(itemNumber(w), QStringLiteral("7"));
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("6")), QStringLiteral("3"));
    // A focused command button takes its own Enter; a focused option leaves
    // it to Next.
    F::in(w, "Cmdback")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(itemNumber(w), QStringLiteral("6"));
    F::in(w, "Option3")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(itemNumber(w), QStringLiteral("7"));
    QCOMPARE(pressedOption(w), QString());

    // Esc is save and exit.
    F::click(w, "Option1");
    QTest::keyClick(F::in(w, "Text6"), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("7")), QStringLiteral("0"));
}

// Save and exit writes the answers and the edited details; the next opening
// starts in Ready, like the first, with nothing of the earlier subject.
void TestFrmTest::saveWritesDetailsAndEveryOpeningLooksLikeTheFirst()
{
    F f;
    QStringList answers(28, QString());
    answers[0] = QStringLiteral("3");
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("علي"), QStringLiteral("رضايي"), answers));
    QVERIFY(registerSubject(QStringLiteral("2"), QStringLiteral("زهرا"), QStringLiteral("نوري")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    F::click(w, "Command1");
    QCOMPARE(pressedOption(w), QStringLiteral("Option4"));
    auto *age = F::in<QLineEdit>(w, "Text5");
    age->selectAll();
    QTest::keyClicks(age, QStringLiteral("41"));
    auto *education = F::in<QLineEdit>(w, "Text7");
    education->setText(QStringLiteral("کارشناسي"));
    typeItemNumber(w, QStringLiteral("2"));
    F::click(w, "Option2");
    F::click(w, "Command5");
    QVERIFY(!w->isVisible());
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("Sen")), QStringLiteral("41"));
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("Tahsil")), QStringLiteral("کارشناسي"));
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("2")), QStringLiteral("1"));
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("2"), QStringLiteral("Sen")), QStringLiteral("34"));

    // The second opening, for another subject.
    QWidget *again = f.openTest(QStringLiteral("2"));
    QCOMPARE(again, w); // the same window lives on
    for (const char *shown : {"SkinLabel3", "SkinLabel4", "Command1"})
        QVERIFY2(F::in(w, shown)->isVisible(), shown);
    for (const char *hidden : {"Frame1", "Frame2", "Text6", "SkinLbl5", "Cmdnext", "Cmdback", "Command5"})
        QVERIFY2(!F::in(w, hidden)->isVisible(), hidden);
    QCOMPARE(pressedOption(w), QString());
    F::click(w, "Command1");
    QCOMPARE(itemNumber(w), QStringLiteral("1"));
    QCOMPARE(pressedOption(w), QString());
    QCOMPARE(F::in<QLineEdit>(w, "Text3")->text(), QStringLiteral("زهرا"));
    F::click(w, "Command5");
    QCOMPARE(storedAnswers(QStringLiteral("2")), QStringList(28, QString()));
}

// The close box writes what was chosen, as save and exit does.
void TestFrmTest::closeBoxKeepsTheChoice()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    // Closed in Ready: nothing written, nothing asked.
    w->close();
    QVERIFY(!w->isVisible());
    QCOMPARE(f.dialogs.requests.size(), 1);

    QVERIFY(f.openTest(QStringLiteral("1")));
    F::click(w, "Command1");
    typeItemNumber(w, QStringLiteral("4"));
    F::click(w, "Option4");
    F::in<QLineEdit>(w, "Text3")->setText(QStringLiteral("نام تازه"));
    w->close();
    QVERIFY(!w->isVisible());
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("4")), QStringLiteral("3"));
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("FName")), QStringLiteral("نام تازه"));
}

// The question that confirms a code changed in the details.
QString codeQuestion(const QString &from, const QString &to)
{
    return QStringLiteral("آيا ميخواهيد کد آزمودني از «%1» به «%2» تغيير کند؟").arg(from, to);
}

// A code changed in the details is written only once the operator confirms
// it, naming the old and the new code; then it goes into both rows of the
// subject. No puts the old code back and the rest is written. An empty code
// or one another subject has is refused and nothing is written.
void TestFrmTest::changedCodeIsWrittenOnlyWhenConfirmed()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(registerSubject(QStringLiteral("2")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    F::click(w, "Command1");
    auto *code = F::in<QLineEdit>(w, "Text1");
    QCOMPARE(QApplication::focusWidget(), code); // where Start leaves the focus
    // A stray key of the subject lands in the code box.
    QTest::keyClick(code, Qt::Key_4);
    QCOMPARE(code->text(), QStringLiteral("14"));
    F::click(w, "Option2");
    f.dialogs.clear();
    F::click(w, "Command5"); // answered No
    const QList<Dialogs::Request> asked = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().text, codeQuestion(QStringLiteral("1"), QStringLiteral("14")));
    QCOMPARE(asked.first().buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(asked.first().defaultAnswer, Dialogs::Answer::No);
    QCOMPARE(asked.first().title, QStringLiteral("Noravel-Version:"));
    QCOMPARE(asked.first().owner, w);
    QVERIFY(!w->isVisible());
    QCOMPARE(code->text(), QStringLiteral("1"));
    QCOMPARE(storedAnswers(QStringLiteral("1")).first(), QStringLiteral("1"));
    RawFile raw(f.folder.databasePath());
    const auto count = [&raw](const char *table, const char *code) {
        return raw.value(QStringLiteral("SELECT count(*) FROM %1 WHERE Code = '%2'")
                             .arg(QLatin1String(table), QLatin1String(code)));
    };
    QCOMPARE(count("IDE", "14"), QStringLiteral("0"));
    QCOMPARE(count("Answer", "14"), QStringLiteral("0"));
    QCOMPARE(count("IDE", "1"), QStringLiteral("1"));

    // Confirmed: an empty code and a taken one are refused, the window stays.
    QVERIFY(f.openTest(QStringLiteral("1")));
    F::click(w, "Command1");
    F::click(w, "Option3");
    code->clear();
    f.dialogs.clear();
    f.dialogs.answer(Dialogs::Answer::Yes);
    F::click(w, "Command5");
    QVERIFY(w->isVisible());
    QCOMPARE(f.dialogs.messageTexts(), QStringList{codeQuestion(QStringLiteral("1"), QString())});
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("کد آزمودني را وارد کنيد")});

    code->setText(QStringLiteral("2"));
    f.dialogs.answer(Dialogs::Answer::Yes);
    w->close();
    QVERIFY(w->isVisible());
    QCOMPARE(f.dialogs.noticeTexts().last(), QStringLiteral("فردديگري با اين کد ثبت شده"));
    QCOMPARE(w->focusWidget(), code);
    QCOMPARE(storedAnswers(QStringLiteral("1")).first(), QStringLiteral("1"));
    QCOMPARE(storedAnswers(QStringLiteral("2")).first(), QString());

    code->setText(QStringLiteral("12"));
    f.dialogs.clear();
    f.dialogs.answer(Dialogs::Answer::Yes);
    F::click(w, "Command5");
    QVERIFY(!w->isVisible());
    QCOMPARE(f.dialogs.messageTexts(), QStringList{codeQuestion(QStringLiteral("1"), QStringLiteral("12"))});
    QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("12"), QStringLiteral("Code")), QStringLiteral("12"));
    QCOMPARE(storedAnswers(QStringLiteral("12")).first(), QStringLiteral("2"));
    QCOMPARE(count("IDE", "1"), QStringLiteral("0"));
    QCOMPARE(count("Answer", "1"), QStringLiteral("0"));

    // Unchanged, the code asks nothing.
    QVERIFY(f.openTest(QStringLiteral("12")));
    F::click(w, "Command1");
    f.dialogs.clear();
    F::click(w, "Command5");
    QVERIFY(!w->isVisible());
    QVERIFY(f.dialogs.requests.isEmpty());
}

void TestFrmTest::refusedCloseOffersToLeaveWithoutStoring_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("leave");
    QTest::newRow("save and exit, stay") << "save" << false;
    QTest::newRow("save and exit, leave") << "save" << true;
    QTest::newRow("Esc, leave") << "esc" << true;
    QTest::newRow("close box, stay") << "close" << false;
    QTest::newRow("close box, leave") << "close" << true;
}

// Leaving while the file refuses the write: after the engine's text the
// operator is asked whether to leave without storing, and told what would not
// be stored. Yes leaves and writes nothing; No keeps the window, and what was
// chosen is written once the file takes it.
void TestFrmTest::refusedCloseOffersToLeaveWithoutStoring()
{
    QFETCH(QString, way);
    QFETCH(bool, leave);
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("سارا")));
    const int busy = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    AssessmentStore::setBusyTimeout(busy);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    F::click(w, "Command1");
    typeItemNumber(w, QStringLiteral("9"));
    F::click(w, "Option3");
    typeItemNumber(w, QStringLiteral("4"));
    F::click(w, "Option2");
    F::in<QLineEdit>(w, "Text3")->setText(QStringLiteral("نام تازه"));

    std::optional<RawFile> other(std::in_place, f.folder.databasePath());
    QCOMPARE(other->run(QStringLiteral("BEGIN EXCLUSIVE")), QStringList());
    f.dialogs.clear();
    f.dialogs.answer(Dialogs::Answer::Ok);
    f.dialogs.answer(leave ? Dialogs::Answer::Yes : Dialogs::Answer::No);
    if (way == QLatin1String("save"))
        F::click(w, "Command5");
    else if (way == QLatin1String("esc"))
        QTest::keyClick(F::in(w, "Text6"), Qt::Key_Escape);
    else
        w->close();

    const QList<Dialogs::Request> asked = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(asked.size(), 2);
    QVERIFY2(asked[0].details.contains(QStringLiteral("locked")), qPrintable(asked[0].details));
    QCOMPARE(asked[0].icon, Dialogs::Icon::Critical);
    QCOMPARE(asked[1].buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(asked[1].defaultAnswer, Dialogs::Answer::No);
    QCOMPARE(asked[1].owner, w);
    QCOMPARE(asked[1].text, QStringLiteral("اين اطلاعات آزمودني با کد 1 در بانک اطلاعات ذخيره نشد:\n"
                                           "پاسخ سوالات 4، 9\n"
                                           "تغييرات مشخصات آزمودني\n\n"
                                           "آيا ميخواهيد بدون ذخيره کردن اين اطلاعات از اين صفحه خارج شويد؟"));
    QCOMPARE(w->isVisible(), !leave);
    other.reset(); // the file takes writes again

    if (leave) {
        // Nothing of it was written, and nothing is carried into the next opening.
        QCOMPARE(storedAnswers(QStringLiteral("1")), QStringList(28, QString()));
        QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("FName")), QStringLiteral("سارا"));
        QVERIFY(f.openTest(QStringLiteral("1")));
        F::click(w, "Command1");
        F::click(w, "Command5");
        QVERIFY(!w->isVisible());
        QCOMPARE(storedAnswers(QStringLiteral("1")), QStringList(28, QString()));
        QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("FName")), QStringLiteral("سارا"));
    } else {
        QCOMPARE(itemNumber(w), QStringLiteral("4"));
        QCOMPARE(pressedOption(w), QStringLiteral("Option2"));
        F::click(w, "Command5");
        QVERIFY(!w->isVisible());
        QCOMPARE(storedAnswers(QStringLiteral("1")).mid(3, 6),
                 (QStringList{"1", "", "", "", "", "2"}));
        QCOMPARE(storedField(QStringLiteral("IDE"), QStringLiteral("1"), QStringLiteral("FName")), QStringLiteral("نام تازه"));
    }
}

void TestFrmTest::refusedCodeChangeIsNotCarriedByTheAnswers_data()
{
    QTest::addColumn<QString>("lock");
    // Another program writing: the new code is checked, its write refused.
    QTest::newRow("write refused") << "BEGIN IMMEDIATE";
    // Another program holding the file: already the check cannot read.
    QTest::newRow("check refused") << "BEGIN EXCLUSIVE";
}

// A code change the file refused stays in the details only: Next, which
// writes the answer row alone, never carries it there, so the subject's two
// rows never part. The operator is offered to leave, as for any refused write.
void TestFrmTest::refusedCodeChangeIsNotCarriedByTheAnswers()
{
    QFETCH(QString, lock);
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    const int busy = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    AssessmentStore::setBusyTimeout(busy);
    QVERIFY(w);
    F::click(w, "Command1");
    F::click(w, "Option2");
    F::in<QLineEdit>(w, "Text1")->setText(QStringLiteral("12"));
    {
        RawFile other(f.folder.databasePath());
        QCOMPARE(other.run(lock), QStringList());
        f.dialogs.answer(Dialogs::Answer::Yes); // the new code
        f.dialogs.answer(Dialogs::Answer::Ok);  // the engine's text
        f.dialogs.answer(Dialogs::Answer::No);  // stay
        F::click(w, "Command5");
        QVERIFY(w->isVisible());
        const QList<Dialogs::Request> asked = f.dialogs.ofKind(Dialogs::Kind::Message);
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked[0].text, codeQuestion(QStringLiteral("1"), QStringLiteral("12")));
        QVERIFY2(asked[1].details.contains(QStringLiteral("locked")), qPrintable(asked[1].details));
        QCOMPARE(asked[2].buttons, Dialogs::Buttons::YesNo);
        QVERIFY(asked[2].text.contains(QStringLiteral("تغييرات مشخصات آزمودني")));
    }
    F::click(w, "Cmdnext");
    QCOMPARE(itemNumber(w), QStringLiteral("2"));
    RawFile raw(f.folder.databasePath());
    QCOMPARE(raw.run(QStringLiteral("SELECT Code || ':' || \"1\" FROM Answer")), QStringList{QStringLiteral("1:1")});
    QCOMPARE(raw.run(QStringLiteral("SELECT Code FROM IDE")), QStringList{QStringLiteral("1")});

    // The change, still in the details and confirmed once, is written whole
    // at the end.
    f.dialogs.clear();
    F::click(w, "Command5");
    QVERIFY(!w->isVisible());
    QVERIFY(f.dialogs.requests.isEmpty());
    QCOMPARE(raw.run(QStringLiteral("SELECT Code || ':' || \"1\" FROM Answer")), QStringList{QStringLiteral("12:1")});
    QCOMPARE(raw.run(QStringLiteral("SELECT Code FROM IDE")), QStringList{QStringLiteral("12")});
}

// A write the file refuses shows the engine's text; the choice stays on
// screen and in the window, and the next try writes it.
void TestFrmTest::refusedWriteKeepsTheChoice()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    const int busy = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    AssessmentStore::setBusyTimeout(busy);
    QVERIFY(w);
    F::click(w, "Command1");
    typeItemNumber(w, QStringLiteral("9"));
    F::click(w, "Option3");

    RawFile other(f.folder.databasePath());
    QCOMPARE(other.run(QStringLiteral("BEGIN EXCLUSIVE")), QStringList());
    F::click(w, "Cmdnext");
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 1);
    const Dialogs::Request refused = f.dialogs.ofKind(Dialogs::Kind::Message).first();
    QCOMPARE(refused.icon, Dialogs::Icon::Critical);
    QVERIFY2(refused.details.contains(QStringLiteral("locked")), qPrintable(refused.details));
    QCOMPARE(refused.owner, w);
    QCOMPARE(itemNumber(w), QStringLiteral("9"));
    QCOMPARE(pressedOption(w), QStringLiteral("Option3"));

    w->close(); // nor does the close box lose it, unless the operator says so
    QVERIFY(w->isVisible());
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 3);

    other.run(QStringLiteral("ROLLBACK"));
    F::click(w, "Cmdnext");
    QCOMPARE(itemNumber(w), QStringLiteral("10"));
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("9")), QStringLiteral("2"));
}

// The backup closes every store; the test window, which lives on, opens the
// file again at its next use.
void TestFrmTest::storeClosedBetweenOpenings()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    w->close();

    AssessmentStore::closeAll();
    QCOMPARE(AssessmentStore::openStores(), 0);
    delete f.window; // the main window is loaded afresh after a backup
    QVERIFY(f.loadMainWindow());
    QCOMPARE(f.openTest(QStringLiteral("1")), w);
    F::click(w, "Command1");
    QCOMPARE(question(w), storedField(QStringLiteral("QUS"), QStringLiteral("1"), QStringLiteral("QU")));
    F::click(w, "Option2");
    F::click(w, "Command5");
    QVERIFY(!w->isVisible());
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("1"));
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 0);
}

// A question row missing from the file: an empty question, and the test goes on.
void TestFrmTest::missingQuestionShowsEmpty()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1")));
    {
        RawFile raw(f.folder.databasePath());
        QCOMPARE(raw.run(QStringLiteral("DELETE FROM QUS WHERE code = '3'")), QStringList());
    }
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.openTest(QStringLiteral("1"));
    QVERIFY(w);
    F::click(w, "Command1");
    F::click(w, "Cmdnext");
    F::click(w, "Cmdnext");
    QCOMPARE(itemNumber(w), QStringLiteral("3"));
    QCOMPARE(question(w), QString());
    QCOMPARE(F::in<QPushButton>(w, "Option1")->text(), QString());
    F::click(w, "Option2");
    F::click(w, "Cmdnext");
    QVERIFY(!question(w).isEmpty());
    QCOMPARE(storedField(QStringLiteral("Answer"), QStringLiteral("1"), QStringLiteral("3")), QStringLiteral("1"));
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
}

QTEST_MAIN(TestFrmTest)
#include "tst_frmtest.moc"
