// The registration panel of the main window: its fields, the proposed code,
// the checks of a save, the age field's keys, and what reaches the file.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QtTest>

#include <optional>

#include "FaultProxy.h"
#include "RegistrationPanel.h"
#include "StoreMessages.h"
#include "TestDatabase.h"
#include "RegistrationText.h"
#include "ShellText.h"
#include "Typing.h"
#include "ShellFixture.h"
#include "Twips.h"
#include "common/Clock.h"
#include "store/AssessmentStore.h"
#include "store/DatabaseSetting.h"
#include "store/Engine.h"
#include "store/RecordView.h"

namespace {

// Registers subjects straight into the file, in this order.
void storeSubjects(const QStringList &codes)
{
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    for (const QString &code : codes) {
        ide->addNew();
        ide->setField(QStringLiteral("Code"), code);
        answer->addNew();
        answer->setField(QStringLiteral("Code"), code);
        QVERIFY(store.write({AssessmentStore::Change::update(ide), AssessmentStore::Change::update(answer)}));
    }
}

// Runs a statement on the database beside the program's own connection:
// the first value, or "ERROR: ...". Names are quoted, for both engines.
QString onFile(const QString &sql)
{
    const QStringList rows = RawDatabase(DatabaseSetting::configured()).run(sql);
    return rows.isEmpty() ? QString() : rows.first();
}

QStringList storedRows(const QString &table, const QString &columns)
{
    return RawDatabase(DatabaseSetting::configured())
        .run(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY \"ID\"").arg(columns, table));
}

QString serverSocket()
{
    const TestDatabase::ServerInfo server = TestDatabase::serverInfo();
    return FaultProxy::serverSocket(server.host, server.port);
}

// The operator's hand: clicks and keys on the real widgets.
struct Operator
{
    ShellFixture &f;

    template<typename T = QWidget>
    T *get(const char *name) const
    {
        T *widget = f.control<T>(name);
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    void click(const char *button) const { QTest::mouseClick(get(button), Qt::LeftButton); }
    void type(const char *field, const QString &text) const
    {
        auto *edit = get<QLineEdit>(field);
        edit->setFocus();
        typeText(edit, text);
    }
    // Picks an entry of a list with the keys, as the operator may.
    void choose(const char *list, const QString &entry) const
    {
        auto *combo = get<QComboBox>(list);
        combo->setFocus();
        const int target = combo->findText(entry);
        QVERIFY2(target >= 0, qPrintable(entry));
        if (combo->currentIndex() < 0)
            QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() < target)
            QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > target)
            QTest::keyClick(combo, Qt::Key_Up);
    }
    // The main window on the test's server database through the proxy (the
    // test reads the database directly), its registration panel open with
    // code 8 and every field filled.
    void registerThrough(FaultProxy &proxy) const
    {
        QString error;
        QVERIFY2(proxy.start(&error), qPrintable(error));
        // As a workstation connects: the workstations' role, over TCP.
        const TestDatabase::ServerInfo server = TestDatabase::serverInfo();
        const QString role = server.workstation.isEmpty() ? server.role : server.workstation;
        qputenv(DatabaseSetting::Variable, proxy.connection(f.database.databaseName(), role).toUtf8());
        DatabaseSetting::reload();
        QVERIFY(f.loadMainWindow());
        // The test's server is reached over TCP without TLS: the start's
        // warning says so, and is not what the test looks at.
        const QList<Dialogs::Request> atStart = f.dialogs.ofKind(Dialogs::Kind::Message);
        QCOMPARE(atStart.size(), 1);
        QCOMPARE(atStart.first().text, ShellText::UnprotectedServer());
        f.dialogs.clear();
        click("Command1");
        type("Text11", QStringLiteral("8"));
        fillAll();
    }
    // Fills every field of an opened panel.
    void fillAll() const
    {
        type("Text6", QStringLiteral("سارا"));
        type("Text4", QStringLiteral("O'Brien"));
        choose("Combo2", QStringLiteral("زن"));
        type("Text5", QStringLiteral("34"));
        choose("Combo1", QStringLiteral("متأهل"));
        choose("Combo3", QStringLiteral("C"));
        type("Text7", QStringLiteral("کارشناسي"));
    }
};

} // namespace

class TestRegistration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }
    void init() { Clock::setFixed(QDateTime(QDate(2023, 7, 31), QTime(10, 15, 30))); }
    void cleanup() { Clock::reset(); }

    void panelIsLaidOutAsDesigned_data();
    void panelIsLaidOutAsDesigned();
    void openingStampsTheDayAndProposesACode();
    void proposalFollowsTheLastSubject_data();
    void proposalFollowsTheLastSubject();
    void saveWritesBothRowsOfTheSubject();
    void twoRegistrationsInARow();
    void missingFieldsAreReportedInOrder_data();
    void missingFieldsAreReportedInOrder();
    void blankCountsAsFilled();
    void ageFieldTakesTwoDigits();
    void cancelAndOtherMenusLeaveNoRow_data();
    void cancelAndOtherMenusLeaveNoRow();
    void codeIsStoredAndComparedLiterally();
    void refusedWriteStoresNeitherRow();
    void codeTakenByAnotherWorkstationMeanwhile();
    void takenCodeAtTheCheck_data();
    void takenCodeAtTheCheck();
    void endedSessionIsOpenedAgainForTheSave();
    void deadNetworkIsSaidWithinTheLimit();
    void saveOfUnknownOutcomeIsNotMadeTwice_data();
    void saveOfUnknownOutcomeIsNotMadeTwice();
    void failedReadIsNeverAFreeCode_data();
    void failedReadIsNeverAFreeCode();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void panelOnItsOwnReportsBySignals_data();
    void panelOnItsOwnReportsBySignals();
};

void TestRegistration::panelIsLaidOutAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text"); // caption or tooltip; null: none to check
    QTest::addColumn<QStringList>("items");

    const auto row = [](const char *name, int l, int t, int w, int h, const QString &text = QString(),
                        const QStringList &items = {}) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(l, t, w, h) << text << items;
    };
    row("Frame10", 1500, 780, 6675, 2895);
    row("Text11", 5340, 300, 675, 435);
    row("Text6", 3180, 300, 1515, 435);
    row("Text4", 120, 300, 1815, 510);
    row("Text5", 5490, 840, 675, 435);
    row("Combo1", 4095, 855, 915, 405, QStringLiteral("وضعيت تأهل خود را مشخص کنيد"),
        {QStringLiteral("مجرد"), QStringLiteral("متأهل"), QStringLiteral("مطلقه"), QStringLiteral("بيوه")});
    row("Text8", 2310, 840, 1155, 435);
    row("Text9", 120, 840, 1590, 435);
    row("Combo2", 4920, 1380, 1035, 510, QStringLiteral("جنسيت را انتخاب كنيد"),
        {QStringLiteral("مرد"), QStringLiteral("زن")});
    row("Combo3", 2940, 1380, 1395, 510, QString(), {"A", "B", "C", "D", "E", "F", "G"});
    row("Text7", 120, 1320, 1815, 510);
    row("Command8", 2040, 2220, 975, 555, QStringLiteral("ذخيره"));
    row("Command10", 960, 2220, 975, 555, QStringLiteral("انصراف"));
}

void TestRegistration::panelIsLaidOutAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    QFETCH(QStringList, items);

    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    Operator op{f};
    QVERIFY(op.get("Frame10")->isHidden());
    op.click("Command1");
    auto *control = f.window->findChild<QWidget *>(name);
    QVERIFY(control->isVisible());
    QCOMPARE(control->geometry(), tw::rect(twips.x(), twips.y(), twips.width(), twips.height()));
    if (name != QLatin1String("Frame10")) {
        QCOMPARE(control->font().family(), QStringLiteral("Arial"));
        QCOMPARE(control->font().pointSize(), 12);
        QVERIFY(control->font().bold());
    }
    if (auto *button = qobject_cast<QPushButton *>(control))
        QCOMPARE(button->text(), text);
    else if (!text.isNull())
        QCOMPARE(control->toolTip(), text);
    if (auto *list = qobject_cast<QComboBox *>(control)) {
        QVERIFY(!list->isEditable()); // the lists only offer their entries
        QStringList offered;
        for (int i = 0; i < list->count(); ++i)
            offered << list->itemText(i);
        QCOMPARE(offered, items);
        QCOMPARE(list->currentText(), QString()); // nothing chosen at the first registration
    }
}

void TestRegistration::openingStampsTheDayAndProposesACode()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window));
    Operator op{f};
    op.click("Command1");

    QCOMPARE(op.get<QLineEdit>("Text8")->text(), QStringLiteral("1402/05/09"));
    QCOMPARE(op.get<QLineEdit>("Text9")->text(), QStringLiteral("10:15:30")); // the system's format (C here)
    QVERIFY(op.get<QLineEdit>("Text9")->isReadOnly());
    QCOMPARE(op.get<QLineEdit>("Text11")->text(), QString()); // no subject yet: nothing proposed
    QCOMPARE(QApplication::focusWidget(), op.get("Text6"));
    QVERIFY(!op.get("Command1")->isEnabled());
    QCOMPARE(op.get<QLineEdit>("Text5")->maxLength(), 2);

    // The labels stand right of their fields, each text whole.
    const struct
    {
        const char *field;
        QString label;
    } labels[] = {{"Text11", QStringLiteral(" :کد")},   {"Text6", QStringLiteral(" :نام")},
                  {"Text4", QStringLiteral(" :نام خانوادگي")}, {"Text5", QStringLiteral(" :سن")},
                  {"Combo1", QStringLiteral(" :تاهل")}, {"Text8", QStringLiteral(" :تاريخ")},
                  {"Text9", QStringLiteral(" :ساعت")},  {"Combo2", QStringLiteral(" :جنس")},
                  {"Combo3", QStringLiteral(" :گروه")}, {"Text7", QStringLiteral(" :تحصيلات")}};
    const QList<QLabel *> shown = op.get("Frame10")->findChildren<QLabel *>();
    for (const auto &l : labels) {
        QWidget *field = op.get(l.field);
        QLabel *label = nullptr;
        for (QLabel *candidate : shown)
            if (candidate->text() == l.label)
                label = candidate;
        QVERIFY2(label, l.field);
        QCOMPARE(label->geometry().left(), field->geometry().right() + 1);
        QVERIFY(qAbs(label->geometry().top() - field->geometry().top()) <= 1);
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), l.field);
    }
    QVERIFY(f.dialogs.requests.isEmpty());
}

void TestRegistration::proposalFollowsTheLastSubject_data()
{
    QTest::addColumn<QStringList>("stored"); // codes in stored order
    QTest::addColumn<QString>("proposed");
    QTest::newRow("one subject") << QStringList{"7"} << "8";
    QTest::newRow("next code taken") << QStringList{"8", "7"} << "9";
    QTest::newRow("the second is not tested") << QStringList{"8", "9", "7"} << "9";
    QTest::newRow("the last, not the largest") << QStringList{"1", "2", "50", "3"} << "4";
    QTest::newRow("the number at the start") << QStringList{"12abc"} << "13";
    QTest::newRow("no number") << QStringList{"x"} << "1";
}

void TestRegistration::proposalFollowsTheLastSubject()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, proposed);
    ShellFixture f;
    storeSubjects(stored);
    QVERIFY(f.loadMainWindow());
    Operator op{f};
    op.click("Command1");
    QCOMPARE(op.get<QLineEdit>("Text11")->text(), proposed);

    // A proposal that is taken after all is refused at save.
    op.fillAll();
    op.click("Command8");
    if (stored.contains(proposed)) {
        QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("فردديگري با اين کد ثبت شده")});
        QVERIFY(op.get("Frame10")->isVisible());
        QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"")), stored);
        QCOMPARE(op.get<QLineEdit>("Text6")->text(), QStringLiteral("سارا")); // everything typed stays
        // Another code, and the same panel saves.
        auto *code = op.get<QLineEdit>("Text11");
        code->selectAll();
        typeText(code, QStringLiteral("100"));
        op.click("Command8");
        proposed = QStringLiteral("100");
    }
    QVERIFY(op.get("Frame10")->isHidden());
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"")), stored + QStringList{proposed});
}

void TestRegistration::saveWritesBothRowsOfTheSubject()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    Operator op{f};
    op.click("Command1");
    op.type("Text11", QStringLiteral("21"));
    op.fillAll();
    op.click("Command8");

    QVERIFY(f.dialogs.requests.isEmpty()); // no notice on success
    QVERIFY(op.get("Frame10")->isHidden());
    QVERIFY(op.get("Command1")->isEnabled());
    QCOMPARE(storedRows(QStringLiteral("IDE"),
                        QStringLiteral("\"Code\"||'|'||\"FName\"||'|'||\"LName\"||'|'||\"Sen\"||'|'||\"Tahsil\"||'|'||\"Date\"||'|'||"
                                       "\"Time\"||'|'||\"Jens\"||'|'||\"Taahol\"||'|'||\"Group\"||'|'||\"body\"||\"kol\"")),
             QStringList{QStringLiteral("21|سارا|O'Brien|34|کارشناسي|1402/05/09|10:15:30|زن|متأهل|C|")});
    QCOMPARE(storedRows(QStringLiteral("Answer"), QStringLiteral("\"Code\"")), QStringList{QStringLiteral("21")});
    QString emptyItems; // all 28 item fields hold the empty text, not NULL
    for (int item = 1; item <= 28; ++item)
        emptyItems += QStringLiteral(" AND \"%1\" = ''").arg(item);
    QCOMPARE(onFile(QStringLiteral("SELECT count(*) FROM \"Answer\" WHERE \"Code\" = '21'") + emptyItems), QStringLiteral("1"));
    // The main window sees the subject: the directory button opens it now.
    QCOMPARE(f.window->answerView()->recordCount(), 1);
    // The registration is in the history, as the registration panel's, with
    // what was typed.
    QCOMPARE(onFile(QStringLiteral("SELECT \"Action\" || '|' || \"Source\" || '|' || \"Code\" FROM \"History\"")),
             QStringLiteral("register|registration|21"));
    const QString changes = onFile(QStringLiteral("SELECT \"Changes\" FROM \"History\""));
    for (const QString &field : {QStringLiteral("[\"FName\",\"\",\"سارا\"]"), QStringLiteral("[\"LName\",\"\",\"O'Brien\"]"),
                                 QStringLiteral("[\"Group\",\"\",\"C\"]")})
        QVERIFY2(changes.contains(field), qPrintable(changes));
}

void TestRegistration::twoRegistrationsInARow()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    Operator op{f};
    op.click("Command1");
    op.type("Text11", QStringLiteral("41"));
    op.fillAll();
    op.click("Command8");

    // The second proposal follows the first subject; the lists keep their
    // choice and store it again; the typed fields start empty.
    op.click("Command1");
    QCOMPARE(op.get<QLineEdit>("Text11")->text(), QStringLiteral("42"));
    QCOMPARE(op.get<QComboBox>("Combo1")->currentText(), QStringLiteral("متأهل"));
    QCOMPARE(op.get<QLineEdit>("Text6")->text(), QString());
    op.type("Text6", QStringLiteral("نرگس"));
    op.type("Text4", QStringLiteral("نوري"));
    op.type("Text5", QStringLiteral("29"));
    op.type("Text7", QStringLiteral("ديپلم"));
    op.click("Command8");
    QVERIFY(f.dialogs.requests.isEmpty());
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"||\"FName\"||\"Taahol\"||\"Jens\"||\"Group\"")),
             (QStringList{QStringLiteral("41سارامتأهلزنC"), QStringLiteral("42نرگسمتأهلزنC")}));
    QCOMPARE(storedRows(QStringLiteral("Answer"), QStringLiteral("\"Code\"")),
             (QStringList{QStringLiteral("41"), QStringLiteral("42")}));
}

void TestRegistration::missingFieldsAreReportedInOrder_data()
{
    QTest::addColumn<QStringList>("empty"); // the fields left empty
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("focus");
    QTest::newRow("code") << QStringList{"Text11"} << QStringLiteral("کد آزمودني را وارد کنيد") << "Text11";
    QTest::newRow("first name, last name and group")
        << QStringList{"Text6", "Text4", "Combo3"} << QStringLiteral("نام آزمودني را وارد کنيد") << "Text6";
    QTest::newRow("last name and education")
        << QStringList{"Text4", "Text7"} << QStringLiteral("نام خانوادگي آزمودني را وارد کنيد") << "Text4";
    QTest::newRow("gender and age") << QStringList{"Combo2", "Text5"} << QStringLiteral("جنسيت آزمودني را مشخص کنيد")
                                    << "Combo2";
    QTest::newRow("age") << QStringList{"Text5"} << QStringLiteral("سن آزمودني را وارد کنيد") << "Text5";
    QTest::newRow("marital status") << QStringList{"Combo1", "Text7"}
                                    << QStringLiteral("وضعيت تاهل آزمودني را مشخص کنيد") << "Combo1";
    QTest::newRow("group") << QStringList{"Combo3"} << QStringLiteral("گروه را مشخص کنيد") << "Combo3";
    QTest::newRow("education") << QStringList{"Text7"} << QStringLiteral("ميزان تحصيلات آزمودني را وارد کنيد")
                               << "Text7";
}

void TestRegistration::missingFieldsAreReportedInOrder()
{
    QFETCH(QStringList, empty);
    QFETCH(QString, notice);
    QFETCH(QString, focus);

    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window));
    Operator op{f};
    op.click("Command1");
    op.type("Text11", QStringLiteral("5"));
    // Every field but the empty ones; a list left alone has no choice (this
    // is the first registration since the window loaded).
    const struct
    {
        const char *name;
        QString value;
    } fields[] = {{"Text6", QStringLiteral("علي")},   {"Text4", QStringLiteral("رضايي")}, {"Combo2", QStringLiteral("مرد")},
                  {"Text5", QStringLiteral("40")},    {"Combo1", QStringLiteral("مجرد")}, {"Combo3", QStringLiteral("B")},
                  {"Text7", QStringLiteral("ديپلم")}};
    if (empty.contains(QLatin1String("Text11")))
        op.get<QLineEdit>("Text11")->clear();
    for (const auto &field : fields) {
        if (empty.contains(QLatin1String(field.name)))
            continue;
        if (qobject_cast<QComboBox *>(op.get(field.name)))
            op.choose(field.name, field.value);
        else
            op.type(field.name, field.value);
    }
    op.click("Command8");

    QCOMPARE(f.dialogs.noticeTexts(), QStringList{notice}); // the first missing field only
    const Dialogs::Request shown = f.dialogs.requests.first();
    QCOMPARE(shown.owner, f.window.data());
    QCOMPARE(shown.delayMs, 1000);
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QVERIFY(op.get("Frame10")->isVisible());
    QVERIFY(!op.get("Command1")->isEnabled());
    QCOMPARE(onFile(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("0"));
    QCOMPARE(onFile(QStringLiteral("SELECT count(*) FROM \"Answer\"")), QStringLiteral("0"));
    QVERIFY(f.window->subjectView()->isNewPending());
}

void TestRegistration::blankCountsAsFilled()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    Operator op{f};
    op.click("Command1");
    op.type("Text11", QStringLiteral("3"));
    op.fillAll();
    for (const char *name : {"Text6", "Text4", "Text7"}) {
        op.get<QLineEdit>(name)->clear();
        op.type(name, QStringLiteral(" "));
    }
    op.click("Command8");
    QVERIFY(f.dialogs.requests.isEmpty());
    QCOMPARE(onFile(QStringLiteral("SELECT \"FName\" || '|' || \"LName\" || '|' || \"Tahsil\" FROM \"IDE\"")), QStringLiteral(" | | "));
}

void TestRegistration::ageFieldTakesTwoDigits()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    Operator op{f};
    op.click("Command1");
    auto *age = op.get<QLineEdit>("Text5");
    op.type("Text5", QStringLiteral("12"));
    QCOMPARE(age->text(), QStringLiteral("12"));
    QTest::keyClick(age, Qt::Key_3); // a third digit does not fit
    QCOMPARE(age->text(), QStringLiteral("12"));
    QVERIFY(f.dialogs.requests.isEmpty());

    QTest::keyClick(age, Qt::Key_Backspace);
    QTest::keyClick(age, Qt::Key_Return);
    QTest::keyClick(age, Qt::Key_Left); // moves, types nothing
    QCOMPARE(age->text(), QStringLiteral("1"));
    QVERIFY(f.dialogs.requests.isEmpty());

    // A letter, a Persian digit, a blank, a pasted text: each refused with the notice.
    QTest::keyClick(age, Qt::Key_A);
    typeText(age, QStringLiteral("۵"));
    QTest::keyClick(age, Qt::Key_Space);
    QTest::keyClick(age, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(age->text(), QStringLiteral("1"));
    QCOMPARE(f.dialogs.noticeTexts(), QStringList(4, QStringLiteral("شما بايد عدد وارد كنيد")));
    QCOMPARE(f.dialogs.requests.first().owner, f.window.data());
    QTest::keyClick(age, Qt::Key_End);
    QTest::keyClick(age, Qt::Key_9);
    QCOMPARE(age->text(), QStringLiteral("19"));
}

void TestRegistration::cancelAndOtherMenusLeaveNoRow_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("cancel") << "Command10";
    QTest::newRow("settings menu") << "Command9";
    QTest::newRow("calculator") << "Command5";
    QTest::newRow("register again") << "Command1";
}

void TestRegistration::cancelAndOtherMenusLeaveNoRow()
{
    QFETCH(QString, button);
    qputenv("NORAVEL_CALCULATOR", "/usr/bin/test-calculator");
    ShellFixture f;
    storeSubjects({QStringLiteral("1")});
    QVERIFY(f.loadMainWindow());
    Operator op{f};
    op.click("Command1");
    op.fillAll();
    if (button == QLatin1String("Command1")) // disabled while the panel is open
        QVERIFY(!op.get("Command1")->isEnabled());
    op.click(qPrintable(button));
    qunsetenv("NORAVEL_CALCULATOR");

    if (button != QLatin1String("Command1")) {
        QVERIFY(op.get("Frame10")->isHidden());
        QVERIFY(op.get("Command1")->isEnabled());
        QVERIFY(!f.window->subjectView()->isNewPending());
    }
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"")), QStringList{QStringLiteral("1")});
    QCOMPARE(storedRows(QStringLiteral("Answer"), QStringLiteral("\"Code\"")), QStringList{QStringLiteral("1")});
    // The panel opens again on a fresh row with a fresh proposal.
    if (button != QLatin1String("Command1")) {
        op.click("Command1");
        QCOMPARE(op.get<QLineEdit>("Text11")->text(), QStringLiteral("2"));
        QCOMPARE(op.get<QLineEdit>("Text6")->text(), QString());
    }
}

void TestRegistration::codeIsStoredAndComparedLiterally()
{
    ShellFixture f;
    storeSubjects({QStringLiteral("5")});
    QVERIFY(f.loadMainWindow());
    Operator op{f};
    const QString tricky = QStringLiteral("5' OR ''='");
    op.click("Command1");
    op.get<QLineEdit>("Text11")->clear();
    op.type("Text11", tricky);
    op.fillAll();
    op.click("Command8"); // "5" is taken, this text is not
    QVERIFY(f.dialogs.requests.isEmpty());
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"")), (QStringList{QStringLiteral("5"), tricky}));
    QCOMPARE(storedRows(QStringLiteral("Answer"), QStringLiteral("\"Code\"")), (QStringList{QStringLiteral("5"), tricky}));

    // The same text again is taken.
    op.click("Command1");
    QCOMPARE(op.get<QLineEdit>("Text11")->text(), QStringLiteral("6")); // the number at its start, + 1
    op.get<QLineEdit>("Text11")->clear();
    op.type("Text11", tricky);
    op.fillAll();
    op.click("Command8");
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("فردديگري با اين کد ثبت شده")});
    QCOMPARE(onFile(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("2"));
}

// The file refuses the answer row: neither row is written, the operator
// sees the engine's text, and what was typed stays for another try.
void TestRegistration::refusedWriteStoresNeitherRow()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    QVERIFY(f.database.refuse(QStringLiteral("refuse"), QStringLiteral("Answer"), QStringLiteral("INSERT"), QString(),
                              QStringLiteral("answer row refused")));
    Operator op{f};
    op.click("Command1");
    op.type("Text11", QStringLiteral("8"));
    op.fillAll();
    op.click("Command8");

    const QList<Dialogs::Request> boxes = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().details.contains(QStringLiteral("answer row refused")), qPrintable(boxes.first().details));
    QCOMPARE(boxes.first().icon, Dialogs::Icon::Critical);
    QVERIFY(f.dialogs.noticeTexts().isEmpty());
    QCOMPARE(onFile(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("0"));
    QCOMPARE(onFile(QStringLiteral("SELECT count(*) FROM \"Answer\"")), QStringLiteral("0"));
    QVERIFY(op.get("Frame10")->isVisible());
    QVERIFY(!op.get("Command1")->isEnabled());
    QCOMPARE(op.get<QLineEdit>("Text6")->text(), QStringLiteral("سارا"));
    QCOMPARE(f.window->answerView()->recordCount(), 0); // no answer row left pending either

    QVERIFY(f.database.dropTrigger(QStringLiteral("refuse"), QStringLiteral("Answer")));
    op.click("Command8");
    QVERIFY(op.get("Frame10")->isHidden());
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"||\"FName\"")), QStringList{QStringLiteral("8سارا")});
    QCOMPARE(storedRows(QStringLiteral("Answer"), QStringLiteral("\"Code\"")), QStringList{QStringLiteral("8")});
}

// Another workstation registers the same code between this panel's check and
// its save (it holds the database's write turn, its rows not yet committed,
// when the save begins): the save waits for its turn, finds the code taken
// inside its own transaction, says so with the registration's notice, and
// writes nothing; the other workstation's subject is whole.
void TestRegistration::codeTakenByAnotherWorkstationMeanwhile()
{
    ShellFixture f;
    storeSubjects({QStringLiteral("1")});
    QVERIFY(f.loadMainWindow());
    Operator op{f};
    op.click("Command1");
    QCOMPARE(op.get<QLineEdit>("Text11")->text(), QStringLiteral("2"));
    op.fillAll();

    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    const QString rows = QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"FName\") VALUES ('2', 'other');\n"
                                        "INSERT INTO \"Answer\" (\"Code\") VALUES ('2');\n");
    if (f.database.isServer()) {
        other.start(QStringLiteral(NORAVEL_PG_BINDIR "/psql"),
                    {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                     f.database.setting().address()});
        other.write(("BEGIN;\n" + ServerEngine(f.database.setting()).serialiseCodes() + ";\n" + rows
                     + "SELECT pg_sleep(1);\nCOMMIT;\n")
                        .toUtf8());
    } else {
        other.start(QStringLiteral(NORAVEL_SQLITE3), {f.folder.databasePath()});
        other.write(("BEGIN IMMEDIATE;\n" + rows + ".shell sleep 1\nCOMMIT;\n").toUtf8());
    }
    other.closeWriteChannel();
    QVERIFY(other.waitForStarted());
    // The other workstation holds its turn: a writer that waits for nothing is refused.
    RawDatabase probe(f.database, 0);
    if (f.database.isServer()) {
        QTRY_COMPARE_WITH_TIMEOUT(probe.value(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = "
                                                             "'advisory' AND granted")),
                                  QStringLiteral("1"), 10000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!probe.hold(RawDatabase::Writes) || (probe.rollback(), false), 10000);
    }
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"")), QStringList{QStringLiteral("1")});

    op.click("Command8");
    QVERIFY(other.waitForFinished());
    QVERIFY2(other.exitCode() == 0, other.readAll().constData());
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("فردديگري با اين کد ثبت شده")});
    QVERIFY(f.dialogs.messageTexts().isEmpty());
    QVERIFY(op.get("Frame10")->isVisible());
    QCOMPARE(op.get<QLineEdit>("Text6")->text(), QStringLiteral("سارا"));
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\" || \"FName\"")),
             (QStringList{QStringLiteral("1"), QStringLiteral("2other")}));
    QCOMPARE(storedRows(QStringLiteral("Answer"), QStringLiteral("\"Code\"")),
             (QStringList{QStringLiteral("1"), QStringLiteral("2")}));

    // The code taken was the panel's proposal: the next one is proposed in
    // its place, and the next save stores the subject under it.
    QCOMPARE(op.get<QLineEdit>("Text11")->text(), QStringLiteral("3"));
    op.click("Command8");
    QVERIFY(op.get("Frame10")->isHidden());
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\" || \"FName\"")),
             (QStringList{QStringLiteral("1"), QStringLiteral("2other"), QStringLiteral("3سارا")}));
}

void TestRegistration::takenCodeAtTheCheck_data()
{
    QTest::addColumn<QString>("typed");   // the code the operator typed over the proposal (none: kept)
    QTest::addColumn<QString>("offered"); // what the code field holds after the refusal
    QTest::newRow("the proposal: the next one is proposed") << QString() << "3";
    QTest::newRow("a code typed: left for the operator") << "1" << "1";
}

// A subject registered elsewhere under the proposed code after the panel
// opened: the check at save refuses it, and the panel proposes the next
// code instead of leaving the operator to find one; a code the operator
// typed is not replaced.
void TestRegistration::takenCodeAtTheCheck()
{
    QFETCH(QString, typed);
    QFETCH(QString, offered);
    ShellFixture f;
    storeSubjects({QStringLiteral("1")});
    QVERIFY(f.loadMainWindow());
    Operator op{f};
    op.click("Command1");
    QCOMPARE(op.get<QLineEdit>("Text11")->text(), QStringLiteral("2"));
    op.fillAll();
    if (!typed.isEmpty()) {
        op.get<QLineEdit>("Text11")->selectAll();
        op.type("Text11", typed);
    }
    storeSubjects({QStringLiteral("2")}); // another workstation
    op.click("Command8");
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("فردديگري با اين کد ثبت شده")});
    QVERIFY(op.get("Frame10")->isVisible());
    QCOMPARE(op.get<QLineEdit>("Text11")->text(), offered);
    QCOMPARE(op.get<QLineEdit>("Text6")->text(), QStringLiteral("سارا"));
    if (typed.isEmpty()) {
        op.click("Command8");
        QVERIFY(op.get("Frame10")->isHidden());
        QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"")),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    }
}

// The server ends the program's connection (a restart, an administrator)
// while a registration is on screen: the save finds the connection closed,
// opens a new one and stores the subject, without a word.
void TestRegistration::endedSessionIsOpenedAgainForTheSave()
{
    ShellFixture f;
    if (!f.database.isServer())
        QSKIP("a connection to a server; the file has none to lose");
    QVERIFY(f.loadMainWindow());
    Operator op{f};
    op.click("Command1");
    op.type("Text11", QStringLiteral("8"));
    op.fillAll();
    QCOMPARE(onFile(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
                                   "current_database() AND application_name = 'Noravel'")),
             QStringLiteral("1"));
    op.click("Command8");
    QVERIFY2(f.dialogs.requests.isEmpty(), qPrintable(f.dialogs.messageTexts().join(u'\n')));
    QVERIFY(op.get("Frame10")->isHidden());
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"||\"FName\"")), QStringList{QStringLiteral("8سارا")});
    QCOMPARE(storedRows(QStringLiteral("Answer"), QStringLiteral("\"Code\"")), QStringList{QStringLiteral("8")});
}

// The network between the workstation and the server stops answering (a
// pulled cable) while a registration is on screen: the save ends within the
// limit with the Persian connection message and the server's words, writes
// nothing and keeps what was typed; with the network back the next save
// stores the subject.
void TestRegistration::deadNetworkIsSaidWithinTheLimit()
{
    ShellFixture f;
    if (!f.database.isServer())
        QSKIP("a connection to a server; the file has none to lose");
    PrivateNetwork network;
    if (!network.isValid())
        QSKIP(qPrintable(network.error()));
    FaultProxy proxy(serverSocket(), &network);
    Operator op{f};
    op.registerThrough(proxy);
    if (QTest::currentTestFailed())
        return;

    proxy.blackhole();
    QElapsedTimer clock;
    clock.start();
    {
        Watchdog watchdog(Engine::OperationLimitMs + 5000, [&] { proxy.forward(); });
        op.click("Command8");
    }
    const qint64 took = clock.elapsed();
    proxy.forward();
    qInfo("the save ended after %lld ms", took);
    QVERIFY2(took < Engine::OperationLimitMs, qPrintable(QStringLiteral("the save took %1 ms").arg(took)));
    const QList<Dialogs::Request> boxes = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, StoreMessages::connectionLostText());
    QVERIFY2(!boxes.first().details.isEmpty(), "the server's words, apart from the sentence");
    QCOMPARE(boxes.first().icon, Dialogs::Icon::Critical);
    RawDatabase direct(f.database);
    QCOMPARE(direct.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("0"));
    QVERIFY(op.get("Frame10")->isVisible());
    QCOMPARE(op.get<QLineEdit>("Text6")->text(), QStringLiteral("سارا"));

    op.click("Command8");
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 1);
    QVERIFY(op.get("Frame10")->isHidden());
    QCOMPARE(direct.value(QStringLiteral("SELECT \"Code\" || \"FName\" FROM \"IDE\" JOIN \"Answer\" USING (\"Code\")")),
             QStringLiteral("8سارا"));
}

void TestRegistration::saveOfUnknownOutcomeIsNotMadeTwice_data()
{
    QTest::addColumn<bool>("kept");       // the server kept the save whose answer was lost
    QTest::addColumn<bool>("startsOver"); // the operator cancels and types the subject anew
    QTest::newRow("kept, saved again") << true << false;
    QTest::newRow("kept, typed anew under the next code") << true << true;
    QTest::newRow("not kept, saved again") << false << false;
}

// The connection goes as a registration is committed, and the server cannot
// be asked afterwards: the panel says the save may have been kept and is to
// be checked, and keeps what was typed. The next save finds out first: a
// registration that was kept is said to be, and not made again (even when
// the operator typed the subject anew and the panel proposed the next
// code); one that was not is stored.
void TestRegistration::saveOfUnknownOutcomeIsNotMadeTwice()
{
    QFETCH(bool, kept);
    QFETCH(bool, startsOver);
    ShellFixture f;
    if (!f.database.isServer())
        QSKIP("a connection to a server; the file has none to lose");
    FaultProxy proxy(serverSocket());
    Operator op{f};
    op.registerThrough(proxy);
    if (QTest::currentTestFailed())
        return;

    proxy.cutAt(FaultProxy::simpleQuery("COMMIT"), kept ? FaultProxy::Cut::AfterAnswer : FaultProxy::Cut::BeforeServer,
                FaultProxy::Mode::Reset);
    op.click("Command8");
    QVERIFY(proxy.waitForCut(0));
    QList<Dialogs::Request> boxes = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, StoreMessages::outcomeUnknownText());
    QVERIFY2(!boxes.first().details.isEmpty(), "the server's words, apart from the sentence");
    QCOMPARE(boxes.first().icon, Dialogs::Icon::Warning);
    QVERIFY(op.get("Frame10")->isVisible());
    QCOMPARE(op.get<QLineEdit>("Text6")->text(), QStringLiteral("سارا"));
    RawDatabase direct(f.database);
    const QString subjects = QStringLiteral("SELECT count(*) || '|' || coalesce(string_agg(\"Code\", ','), '') FROM "
                                            "\"IDE\" JOIN \"Answer\" USING (\"Code\")");
    QCOMPARE(direct.value(subjects), kept ? QStringLiteral("1|8") : QStringLiteral("0|"));

    proxy.forward();
    f.dialogs.clear();
    if (startsOver) {
        op.click("Command10");
        op.click("Command1");
        QCOMPARE(op.get<QLineEdit>("Text11")->text(), QStringLiteral("9")); // the kept subject is the last
        op.fillAll();
    }
    op.click("Command8");
    QVERIFY(op.get("Frame10")->isHidden());
    boxes = f.dialogs.ofKind(Dialogs::Kind::Message);
    if (kept) {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, RegistrationText::AlreadyRegistered(QStringLiteral("8")));
        QCOMPARE(boxes.first().icon, Dialogs::Icon::Information);
    } else {
        QVERIFY(boxes.isEmpty());
    }
    QCOMPARE(direct.value(subjects), QStringLiteral("1|8"));
    QVERIFY(op.get<QPushButton>("Command1")->isEnabled());
}

void TestRegistration::failedReadIsNeverAFreeCode_data()
{
    QTest::addColumn<bool>("atOpening"); // the lock is held when the panel opens, or at the save
    QTest::newRow("the proposal") << true;
    QTest::newRow("the code check") << false;
}

void TestRegistration::failedReadIsNeverAFreeCode()
{
    QFETCH(bool, atOpening);
    ShellFixture f;
    storeSubjects({QStringLiteral("1")});
    const int busyBefore = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    QVERIFY(f.loadMainWindow());
    AssessmentStore::setBusyTimeout(busyBefore);
    Operator op{f};

    RawDatabase holder(f.database, 0);
    auto lock = [&] { QVERIFY(holder.hold(RawDatabase::Everything)); };
    auto unlock = [&] { holder.rollback(); };

    if (atOpening)
        lock();
    op.click("Command1");
    if (atOpening) {
        QCOMPARE(op.get<QLineEdit>("Text11")->text(), QString()); // nothing proposed
        unlock();
        op.type("Text11", QStringLiteral("1")); // taken, as the save finds out
    } else {
        QCOMPARE(op.get<QLineEdit>("Text11")->text(), QStringLiteral("2"));
    }
    op.fillAll();
    if (!atOpening)
        lock();
    op.click("Command8");
    unlock();

    const QStringList boxes = f.dialogs.messageTexts();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(StoreMessages::busyText()), qPrintable(boxes.first()));
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).first().icon, Dialogs::Icon::Critical);
    if (atOpening) // the save, once the file reads again, finds the code taken
        QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("فردديگري با اين کد ثبت شده")});
    else
        QVERIFY(f.dialogs.noticeTexts().isEmpty());
    QVERIFY(op.get("Frame10")->isVisible());
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"")), QStringList{QStringLiteral("1")});
    QCOMPARE(storedRows(QStringLiteral("Answer"), QStringLiteral("\"Code\"")), QStringList{QStringLiteral("1")});
}

void TestRegistration::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter);
}

// Enter on a focused button presses it, as a click does; the panel names no
// button that Enter presses from a field.
void TestRegistration::enterPressesTheFocusedButton()
{
    QFETCH(int, key);
    const auto press = [key](QWidget *button) {
        button->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    };
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window));
    Operator op{f};

    // The button Enter would press is seen: the skin draws the focused one
    // apart from the others.
    op.click("Command1");
    QWidget *save = op.get("Command8");
    const QImage unfocused = save->grab().toImage();
    save->setFocus(Qt::TabFocusReason);
    QVERIFY(save->grab().toImage() != unfocused);
    op.get("Command10")->setFocus(Qt::TabFocusReason);
    QCOMPARE(save->grab().toImage(), unfocused);

    // Save: the first missing field is reported; a second Enter, the fields
    // filled, registers the subject.
    op.type("Text11", QStringLiteral("5"));
    press(op.get("Command8"));
    QCOMPARE(f.dialogs.noticeTexts(), QStringList{QStringLiteral("نام آزمودني را وارد کنيد")});
    QCOMPARE(onFile(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("0"));
    op.fillAll();
    press(op.get("Command8"));
    QVERIFY(op.get("Frame10")->isHidden());
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"")), QStringList{QStringLiteral("5")});
    QCOMPARE(storedRows(QStringLiteral("Answer"), QStringLiteral("\"Code\"")), QStringList{QStringLiteral("5")});

    // Cancel: the panel closes, nothing is stored.
    op.click("Command1");
    op.type("Text6", QStringLiteral("رضا"));
    press(op.get("Command10"));
    QVERIFY(op.get("Frame10")->isHidden());
    QVERIFY(op.get("Command1")->isEnabled());
    QCOMPARE(onFile(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("1"));

    // Enter in a field presses nothing.
    op.click("Command1");
    f.dialogs.clear();
    op.type("Text6", QStringLiteral("رضا"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QVERIFY(op.get("Frame10")->isVisible());
    QVERIFY(f.dialogs.requests.isEmpty());
}

void TestRegistration::panelOnItsOwnReportsBySignals_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("registered"); // the codes told
    QTest::addColumn<int>("cancelled");
    QTest::addColumn<QString>("box");            // the text of the notice or message shown, or ""
    QTest::addColumn<QStringList>("stored");     // the subjects' codes afterwards
    QTest::newRow("saved") << "save" << QStringList{QStringLiteral("6")} << 0 << QString()
                           << QStringList{QStringLiteral("5"), QStringLiteral("6")};
    QTest::newRow("cancelled") << "cancel" << QStringList() << 1 << QString() << QStringList{QStringLiteral("5")};
    QTest::newRow("code taken") << "taken" << QStringList() << 0 << QStringLiteral("فردديگري با اين کد ثبت شده")
                                << QStringList{QStringLiteral("5")};
    QTest::newRow("write refused") << "refused" << QStringList() << 0 << QStringLiteral("answer row refused")
                                   << QStringList{QStringLiteral("5")};
}

// Made on its own, over views of the database and in a window of its own, the
// panel needs no main window: it works on the views it was given, tells what
// happened by its signals, and its boxes belong to the window it sits in.
void TestRegistration::panelOnItsOwnReportsBySignals()
{
    QFETCH(QString, ending);
    QFETCH(QStringList, registered);
    QFETCH(int, cancelled);
    QFETCH(QString, box);
    QFETCH(QStringList, stored);
    ShellFixture f; // the program folder and the dialogs; no main window
    storeSubjects({QStringLiteral("5")});
    if (ending == QLatin1String("refused")) {
        QVERIFY(f.database.refuse(QStringLiteral("refuse"), QStringLiteral("Answer"), QStringLiteral("INSERT"),
                                  QString(), QStringLiteral("answer row refused")));
    }

    AssessmentStore store;
    RecordView *subjects = store.open(QStringLiteral("IDE"));
    RecordView *lookup = store.open(QStringLiteral("IDE"));
    RecordView *answers = store.open(QStringLiteral("Answer"));
    QWidget host;
    tw::fixWindowSize(&host, 9000, 4500);
    auto *panel = new RegistrationPanel(&host, store, subjects, lookup, answers);
    QSignalSpy told(panel, &RegistrationPanel::registered);
    QSignalSpy gone(panel, &RegistrationPanel::cancelled);
    host.show();
    panel->open();
    const auto field = [panel](const char *name) { return panel->findChild<QLineEdit *>(QString::fromLatin1(name)); };
    QCOMPARE(field("Text11")->text(), QStringLiteral("6")); // proposed from the lookup view given

    if (ending == QLatin1String("cancel")) {
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("Command10")), Qt::LeftButton);
    } else {
        if (ending == QLatin1String("taken"))
            field("Text11")->setText(QStringLiteral("5"));
        field("Text6")->setText(QStringLiteral("سارا"));
        field("Text4")->setText(QStringLiteral("نوري"));
        field("Text5")->setText(QStringLiteral("34"));
        field("Text7")->setText(QStringLiteral("ديپلم"));
        for (const char *list : {"Combo1", "Combo2", "Combo3"})
            panel->findChild<QComboBox *>(QString::fromLatin1(list))->setCurrentIndex(0);
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("Command8")), Qt::LeftButton);
    }

    QStringList codes;
    for (const QList<QVariant> &arguments : told)
        codes << arguments.at(0).toString();
    QCOMPARE(codes, registered);
    QCOMPARE(gone.count(), cancelled);
    QCOMPARE(f.dialogs.requests.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
        // A notice says it in its text; a refusal shows the engine's words apart.
        const Dialogs::Request &shown = f.dialogs.requests.first();
        const QString said = shown.kind == Dialogs::Kind::Notice ? shown.text : shown.details;
        QVERIFY2(said.contains(box), qPrintable(said));
        QCOMPARE(f.dialogs.requests.first().owner, &host);
    }
    QCOMPARE(storedRows(QStringLiteral("IDE"), QStringLiteral("\"Code\"")), stored);
    QCOMPARE(storedRows(QStringLiteral("Answer"), QStringLiteral("\"Code\"")), stored);
}

QTEST_MAIN(TestRegistration)
#include "tst_registration.moc"
