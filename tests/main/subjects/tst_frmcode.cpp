// The subject directory: its layout, the grid, the name and group searches,
// and deleting a subject by code.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QJsonArray>
#include <QJsonObject>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QStyle>
#include <QtTest>

#include <optional>

#include "ExportReaders.h"
#include "TestFiles.h"
#include "StoreMessages.h"
#include "TestDatabase.h"
#include "Typing.h"
#include "HistoryText.h"
#include "ShellFixture.h"
#include "Twips.h"
#include "store/AssessmentStore.h"
#include "store/DatabaseSetting.h"
#include "store/RecordView.h"
#include "common/Clock.h"
#include "store/History.h"
#include "subjects/ExportProgress.h"
#include "subjects/FrmCode.h"
#include "subjects/FrmDeleted.h"
#include "subjects/SearchList.h"
#include "subjects/SubjectGrid.h"

namespace {

struct Subject
{
    QString code, fName, lName, group;
};

// The subjects of most tests, in stored order.
QList<Subject> clinic()
{
    return {{QStringLiteral("7"), QStringLiteral("علی"), QStringLiteral("رضايي"), QStringLiteral("A")},
            {QStringLiteral("17"), QStringLiteral("سارا"), QStringLiteral("کريمي"), QStringLiteral("C")},
            {QStringLiteral("3"), QStringLiteral("علي"), QStringLiteral("احمدي"), QStringLiteral("C")},
            {QStringLiteral("12"), QStringLiteral("پريسا"), QStringLiteral("رضايي"), QStringLiteral("B")},
            {QStringLiteral("5' OR ''='"), QStringLiteral("O'Neil"), QStringLiteral("گودرزي"), QStringLiteral("C")},
            {QStringLiteral("4"), QStringLiteral("علی"), QStringLiteral("نوري"), QStringLiteral("A")}};
}

// A plain connection to the test's database (the program folder's file, or
// its database on the server); names are quoted, for both engines.
class File
{
public:
    // The first column of every row joined by ";", or "ERROR: ...".
    QString run(const QString &sql) const { return m_raw.run(sql).join(u';'); }
    bool exec(const QString &sql, const QVariantList &values) const
    {
        QString error;
        const bool ok = m_raw.exec(sql, values, &error);
        if (!ok)
            qWarning("%s", qPrintable(error));
        return ok;
    }

private:
    RawDatabase m_raw{DatabaseSetting::configured()};
};

QString storedCodes(const QString &table)
{
    return File().run(QStringLiteral("SELECT \"Code\" FROM \"%1\" ORDER BY \"ID\"").arg(table));
}

// Registers subjects straight into the database, in this order, in one transaction.
void storeSubjects(const QList<Subject> &subjects)
{
    File file;
    QCOMPARE(file.run(QStringLiteral("BEGIN")), QString());
    for (const Subject &s : subjects) {
        QVERIFY(file.exec(QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"FName\", \"LName\", \"Group\", \"Sen\", "
                                         "\"Tahsil\", \"Date\", \"Time\", \"Jens\", \"Taahol\", \"body\", \"social\", "
                                         "\"anxiety\", \"depression\", \"kol\") VALUES (?, ?, ?, ?, '30', '', "
                                         "'1402/05/09', '10:00:00', '', '', '', '', '', '', '')"),
                          {s.code, s.fName, s.lName, s.group}));
        QVERIFY(file.exec(QStringLiteral("INSERT INTO \"Answer\" (\"Code\", \"1\") VALUES (?, '2')"), {s.code}));
    }
    QCOMPARE(file.run(QStringLiteral("COMMIT")), QString());
}

// The main window with subjects, and the directory opened by its button.
struct Directory
{
    explicit Directory(const QList<Subject> &subjects = clinic())
    {
        storeSubjects(subjects);
        if (f.loadMainWindow()) {
            QTest::mouseClick(f.control("Command4"), Qt::LeftButton);
            window = f.window->findChild<FrmCode *>();
        }
    }
    template<typename T = QWidget>
    T *get(const char *name) const
    {
        T *widget = window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    SubjectGrid *grid() const { return get<SubjectGrid>("DataGrid1"); }
    // The grid's rows: code, first name, last name, group.
    QList<QStringList> rows() const
    {
        QList<QStringList> all;
        for (qint64 row = 0; row < grid()->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < 4; ++column)
                cells << grid()->text(row, column);
            all << cells;
        }
        return all;
    }
    QStringList codes() const
    {
        QStringList all;
        for (const QStringList &row : rows())
            all << row.first();
        return all;
    }
    void typeInto(const char *name, const QString &text) const
    {
        QWidget *widget = get(name);
        if (auto *list = qobject_cast<QComboBox *>(widget))
            widget = list->lineEdit();
        widget->setFocus();
        typeText(widget, text);
    }
    // Opens a list (F4) and clicks one of its entries with the mouse.
    void clickEntry(const char *name, const QString &entry) const
    {
        auto *list = get<QComboBox>(name);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F4);
        QAbstractItemView *popup = list->view();
        QVERIFY(QTest::qWaitForWindowExposed(popup->window()));
        const int row = list->findText(entry, Qt::MatchExactly | Qt::MatchCaseSensitive);
        QVERIFY2(row >= 0, qPrintable(entry));
        const QModelIndex index = popup->model()->index(row, list->modelColumn(), popup->rootIndex());
        popup->scrollTo(index);
        QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(index).center());
        QTRY_VERIFY(!popup->isVisible());
    }
    void deleteCode(const QString &code) const
    {
        auto *box = get<QLineEdit>("Text5");
        box->clear();
        box->setFocus();
        typeText(box, code);
        QTest::mouseClick(get("Command2"), Qt::LeftButton);
    }

    ShellFixture f;
    QPointer<FrmCode> window;
};

// ---- The export ----

// Many plain subjects, each with its answer row, for an export long enough
// to be cancelled in the middle.
QList<Subject> manySubjects(int count)
{
    QList<Subject> subjects;
    for (int i = 1; i <= count; ++i)
        subjects.append({QStringLiteral("m%1").arg(i), QStringLiteral("نام %1").arg(i),
                         QStringLiteral("نام خانوادگي %1").arg(i), QStringLiteral("A")});
    return subjects;
}

// The type the operator chooses, and what the export writes for it.
QString extensionOf(const QString &type)
{
    return type.mid(1); // "*.xlsx" -> ".xlsx"
}

// The rows of an exported file as its own reader reads them, the header
// first: Python's csv module, openpyxl or PSPP, by the file's first bytes
// (what it is, whatever its name).
QList<QStringList> readExport(const QString &path, const QString &work)
{
    const QByteArray head = fileBytes(path).left(4);
    if (head.startsWith("\xEF\xBB\xBF"))
        return ExportReaders::csvRows(ExportReaders::readCsv(path).value(QStringLiteral("rows")).toArray());
    if (head == "PK\x03\x04") {
        QList<QStringList> rows;
        for (const QJsonValue &row : ExportReaders::readXlsx(path).value(QStringLiteral("rows")).toArray()) {
            QStringList cells;
            for (const QJsonValue &cell : row.toArray()) {
                const QJsonValue number = cell.toObject().value(QStringLiteral("number"));
                cells << (number.isDouble() ? QString::number(number.toInteger()) : cell.toString());
            }
            rows << cells;
        }
        return rows;
    }
    if (head == "$FL2")
        return ExportReaders::readSav(path, work);
    return {};
}

// The kind of file by its first bytes: "csv", "xlsx", "sav" or nothing.
QString kindOf(const QString &path)
{
    const QByteArray head = fileBytes(path).left(4);
    if (head.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("csv");
    if (head == "PK\x03\x04")
        return QStringLiteral("xlsx");
    if (head == "$FL2")
        return QStringLiteral("sav");
    return QString();
}

QStringList column(const QList<QStringList> &rows, int index)
{
    QStringList values;
    for (const QStringList &row : rows.mid(1))
        values << row.value(index);
    return values;
}

// Sets the clinic's flag setting in the database.
void storeFlagSetting(const QString &text)
{
    QVERIFY(File().exec(QStringLiteral("UPDATE \"Theme\" SET \"Flag\" = ?"),
                        {text.isNull() ? QStringLiteral("") : text})); // the empty text, never NULL
}

} // namespace

class TestFrmCode : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }

    void opensOnlyWithSubjects();
    void windowIsLaidOutAsDesigned_data();
    void windowIsLaidOutAsDesigned();
    void gridListsEverySubjectInStoredOrder();
    void searches_data();
    void searches();
    void lastChosenSearchApplies();
    void nameListsOfferEachNameOnceInPersianOrder();
    void typingNarrowsTheNameList();
    void deleteRemovesBothRowsOfThatCodeOnly();
    void deleteNeedsAnExistingCode_data();
    void deleteNeedsAnExistingCode();
    void answeringNoDeletesNothingAndShowsAll();
    void subjectWithoutAnswerRowIsStillDeleted();
    void refusedAnswerDeleteKeepsBothRows();
    void subjectDeletedElsewhereMeanwhileIsSaid();
    void failedReadIsShownAndActsOnNothing_data();
    void failedReadIsShownAndActsOnNothing();
    void gridScrollsThroughManyRows();
    void exitAndEscUnloadTheWindow_data();
    void exitAndEscUnloadTheWindow();
    void enterPressesTheFocusedButton();

    void addedButtonMovesNothingAndIsSkinned_data();
    void addedButtonMovesNothingAndIsSkinned();
    void exportWritesWhatTheGridShows_data();
    void exportWritesWhatTheGridShows();
    void exportFollowsTheChosenType_data();
    void exportFollowsTheChosenType();
    void longerNameTakenIsAskedAbout();
    void exportCancelledInTheMiddleLeavesNoFile_data();
    void exportCancelledInTheMiddleLeavesNoFile();
    void refusedOrFullDiskLeavesNoFile_data();
    void refusedOrFullDiskLeavesNoFile();
    void agesNotWholeAreShown();

    void deletedSubjectIsBroughtBack();
    void bringingBackATakenCodeIsRefused();
    void bringingBackNeedsAChoice();
};

void TestFrmCode::opensOnlyWithSubjects()
{
    {
        Directory d(QList<Subject>{});
        QVERIFY(d.f.window);
        QVERIFY(!d.window); // nothing happens, and nothing is said
        QVERIFY(d.f.dialogs.requests.isEmpty());
    }
    Directory d;
    QVERIFY(d.window);
    QVERIFY(d.window->isVisible());
    QCOMPARE(d.window->windowModality(), Qt::ApplicationModal);
    QVERIFY(d.f.window->isVisible()); // the main window stays behind it
    QVERIFY(d.f.dialogs.requests.isEmpty());
    delete d.window;

    // A look the file refuses is shown, and opens nothing: it is not "no subject".
    const int busyBefore = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    ShellFixture f;
    storeSubjects(clinic());
    QVERIFY(f.loadMainWindow());
    AssessmentStore::setBusyTimeout(busyBefore);
    {
        RawDatabase holder(f.database, 0);
        QVERIFY(holder.hold(RawDatabase::Everything));
        QTest::mouseClick(f.control("Command4"), Qt::LeftButton);
        holder.rollback();
    }
    QVERIFY(!f.window->findChild<FrmCode *>());
    QCOMPARE(f.dialogs.messageTexts().size(), 1);
    QVERIFY2(f.dialogs.messageTexts().first().startsWith(StoreMessages::busyText()),
             qPrintable(f.dialogs.messageTexts().first()));
}

void TestFrmCode::windowIsLaidOutAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family"); // empty: not checked
    QTest::addColumn<int>("points");

    const auto row = [](const char *name, int l, int t, int w, int h, const QString &text, const char *family = "",
                        int points = 12) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(l, t, w, h) << text << QString::fromLatin1(family)
                            << points;
    };
    row("DataGrid1", 300, 720, 6255, 6735, QStringLiteral("مشخصات آزمودني"));
    row("DataCombo6", 6840, 1140, 1875, 420, QString());
    row("DataCombo1", 6840, 1620, 1875, 420, QString());
    row("Combo3", 6840, 2100, 1875, 405, QString(), "Arial");
    row("Frame1", 6720, 3120, 3315, 2655, QStringLiteral("حذف کردن آزمودني"), "Arial", 9);
    row("Text5", 600, 960, 1935, 495, QString(), "Arial");
    row("Command2", 1140, 1860, 1065, 555, QStringLiteral("حذف "), "Arial");
    row("Command6", 7860, 6780, 1065, 555, QStringLiteral("خروج"), "B Nazanin");
    // Added between the delete frame and the exit button.
    row("CmdExport", 7642, 6000, 1500, 555, QStringLiteral("خروجي گرفتن"), "B Nazanin");
    // Added between the group list and the delete frame.
    row("CmdDeleted", 6840, 2595, 1875, 450, QStringLiteral("حذف شده ها"), "B Nazanin");
}

void TestFrmCode::windowIsLaidOutAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(int, points);

    Directory d;
    QVERIFY(d.window);
    QCOMPARE(d.window->windowTitle(), QStringLiteral("کد آزمودني"));
    QCOMPARE(d.window->size(), tw::size(10230, 8055));
    QCOMPARE(d.window->pos(), tw::point(2340, 765));
    QVERIFY(!(d.window->windowFlags() & Qt::WindowMaximizeButtonHint));

    QWidget *control = d.get(qPrintable(name));
    QCOMPARE(control->geometry(), tw::rect(twips.x(), twips.y(), twips.width(), twips.height()));
    if (!family.isEmpty()) {
        QCOMPARE(control->font().family(), family);
        QCOMPARE(control->font().pointSize(), points);
        QVERIFY(control->font().bold());
    }
    if (auto *button = qobject_cast<QPushButton *>(control))
        QCOMPARE(button->text(), text);
    else if (auto *frame = qobject_cast<QGroupBox *>(control))
        QCOMPARE(frame->title(), text);
    else if (auto *grid = qobject_cast<SubjectGrid *>(control)) {
        QCOMPARE(grid->caption(), text);
        QCOMPARE(grid->columnTitles(), (QStringList{QStringLiteral("کد"), QStringLiteral("نام"),
                                                    QStringLiteral("نام خانوادگي"), QStringLiteral("گروه")}));
    }

    if (name == QLatin1String("Combo3")) {
        auto *groups = qobject_cast<QComboBox *>(control);
        QVERIFY(groups->isEditable());
        QStringList entries;
        for (int i = 0; i < groups->count(); ++i)
            entries << groups->itemText(i);
        QCOMPARE(entries, (QStringList{"A", "B", "C", "D", "E", "F", "G"}));
        // Its background, as drawn.
        const QImage drawn = groups->grab().toImage();
        QCOMPARE(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 2)), QColor(192, 192, 255));
    }
    // The labels and the empty lists and code box of a fresh window.
    QStringList labels;
    for (QLabel *label : d.window->findChildren<QLabel *>())
        labels << label->text();
    for (const QString &label : {QStringLiteral(" :نام "), QStringLiteral(" :نام خانوادگي"), QStringLiteral(" :گروه"),
                                 QStringLiteral("کد آزمودني را وارد کنيد")})
        QVERIFY2(labels.contains(label), qPrintable(label));
    for (const char *list : {"DataCombo6", "DataCombo1", "Combo3"})
        QCOMPARE(d.get<QComboBox>(list)->currentText(), QString());
    QCOMPARE(d.get<QLineEdit>("Text5")->text(), QString());
}

void TestFrmCode::gridListsEverySubjectInStoredOrder()
{
    Directory d;
    QVERIFY(d.window);
    QList<QStringList> expected;
    for (const Subject &s : clinic())
        expected << QStringList{s.code, s.fName, s.lName, s.group};
    QCOMPARE(d.rows(), expected);
    QCOMPARE(d.grid()->currentRow(), 0);
}

void TestFrmCode::searches_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("typed"); // typed in; otherwise an entry is clicked
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("first name, clicked") << "DataCombo6" << false << QStringLiteral("علی") << QStringList{"7", "4"};
    QTest::newRow("first name, other yeh") << "DataCombo6" << false << QStringLiteral("علي") << QStringList{"3"};
    QTest::newRow("last name, clicked") << "DataCombo1" << false << QStringLiteral("رضايي") << QStringList{"7", "12"};
    QTest::newRow("last name, typed whole") << "DataCombo1" << true << QStringLiteral("گودرزي")
                                            << QStringList{"5' OR ''='"};
    QTest::newRow("group C, typed") << "Combo3" << true << "C" << QStringList{"17", "3", "5' OR ''='"};
    QTest::newRow("group B, clicked") << "Combo3" << false << "B" << QStringList{"12"};
    QTest::newRow("a group nobody has") << "Combo3" << false << "F" << QStringList();
    QTest::newRow("part of a name") << "DataCombo6" << true << QStringLiteral("سار") << QStringList();
    QTest::newRow("a quote, typed") << "DataCombo6" << true << QStringLiteral("O'Neil")
                                    << QStringList{"5' OR ''='"};
    QTest::newRow("SQL text, typed") << "DataCombo1" << true << QStringLiteral("' OR ''='") << QStringList();
}

void TestFrmCode::searches()
{
    QFETCH(QString, list);
    QFETCH(bool, typed);
    QFETCH(QString, value);
    QFETCH(QStringList, codes);

    Directory d;
    QVERIFY(d.window);
    // Another search first, whose list the new one empties.
    const char *other = list == QLatin1String("Combo3") ? "DataCombo6" : "Combo3";
    d.clickEntry(other, list == QLatin1String("Combo3") ? QStringLiteral("سارا") : QStringLiteral("A"));
    QVERIFY(!d.codes().isEmpty());

    if (typed)
        d.typeInto(qPrintable(list), value);
    else
        d.clickEntry(qPrintable(list), value);
    QCOMPARE(d.get<QComboBox>(qPrintable(list))->currentText(), value);
    QCOMPARE(d.codes(), codes);
    for (const char *name : {"DataCombo6", "DataCombo1", "Combo3"}) {
        if (list != QLatin1String(name))
            QCOMPARE(d.get<QComboBox>(name)->currentText(), QString());
    }
    QVERIFY(d.f.dialogs.requests.isEmpty()); // no message, also for no match
    QCOMPARE(storedCodes(QStringLiteral("IDE")).split(u';').size(), clinic().size());
}

// Emptying the other lists starts no search of its own: the search on the
// value chosen last is the one that applies, whatever the order.
void TestFrmCode::lastChosenSearchApplies()
{
    Directory d;
    QVERIFY(d.window);
    d.typeInto("DataCombo1", QStringLiteral("رضايي"));
    QCOMPARE(d.codes(), (QStringList{"7", "12"}));
    d.clickEntry("DataCombo6", QStringLiteral("علی"));
    QCOMPARE(d.codes(), (QStringList{"7", "4"}));
    d.typeInto("Combo3", QStringLiteral("C"));
    QCOMPARE(d.codes(), (QStringList{"17", "3", "5' OR ''='"}));
    QCOMPARE(d.get<QComboBox>("DataCombo6")->currentText(), QString());
    QCOMPARE(d.get<QComboBox>("DataCombo1")->currentText(), QString());
    // A code nobody has leaves the search as it is; a declined deletion
    // shows every subject, and the entry still shown, clicked, searches again.
    d.deleteCode(QStringLiteral("99"));
    QCOMPARE(d.codes(), (QStringList{"17", "3", "5' OR ''='"}));
    d.deleteCode(QStringLiteral("17")); // answered No
    QCOMPARE(d.codes().size(), clinic().size());
    QCOMPARE(d.get<QComboBox>("Combo3")->currentText(), QStringLiteral("C"));
    d.clickEntry("Combo3", QStringLiteral("C"));
    QCOMPARE(d.codes(), (QStringList{"17", "3", "5' OR ''='"}));
}

void TestFrmCode::nameListsOfferEachNameOnceInPersianOrder()
{
    Directory d;
    QVERIFY(d.window);
    auto entries = [&d](const char *name) {
        auto *list = d.get<QComboBox>(name);
        QStringList all;
        for (int i = 0; i < list->count(); ++i)
            all << list->itemText(i);
        return all;
    };
    QCOMPARE(entries("DataCombo6"), (QStringList{QStringLiteral("O'Neil"), QStringLiteral("پريسا"), QStringLiteral("سارا"),
                                                 QStringLiteral("علي"), QStringLiteral("علی")}));
    QCOMPARE(entries("DataCombo1"), (QStringList{QStringLiteral("احمدي"), QStringLiteral("رضايي"), QStringLiteral("کريمي"),
                                                 QStringLiteral("گودرزي"), QStringLiteral("نوري")}));
}

void TestFrmCode::typingNarrowsTheNameList()
{
    QList<Subject> many = clinic();
    for (int n = 0; n < 120; ++n) // more names than one page of the list
        many << Subject{QStringLiteral("%1").arg(100 + n), QStringLiteral("نام %1").arg(n, 3, 10, QChar(u'0')),
                        QStringLiteral("x"), QStringLiteral("D")};
    Directory d(many);
    QVERIFY(d.window);
    auto *names = d.get<SearchList>("DataCombo6");
    QVERIFY(names->count() < 120); // only a page is read at first
    // Scrolling the open list to its end reads on.
    names->setFocus();
    QTest::keyClick(names, Qt::Key_F4);
    QVERIFY(QTest::qWaitForWindowExposed(names->view()->window()));
    for (int i = 0; i < 20 && names->count() < many.size() - 1; ++i) {
        names->view()->scrollToBottom();
        QCoreApplication::processEvents();
    }
    QCOMPARE(names->count(), 120 + 5);
    QTest::keyClick(names->view(), Qt::Key_Escape);
    QTRY_VERIFY(!names->view()->isVisible());

    d.typeInto("DataCombo6", QStringLiteral("عل"));
    QCOMPARE(names->currentText(), QStringLiteral("عل")); // the typed text stays as typed
    QStringList offered;
    for (int i = 0; i < names->count(); ++i)
        offered << names->itemText(i);
    QCOMPARE(offered, (QStringList{QStringLiteral("علي"), QStringLiteral("علی")}));
    QCOMPARE(d.codes(), QStringList()); // part of a name finds nobody

    // The Persian yeh typed: the exact name, not its Arabic-yeh twin.
    d.typeInto("DataCombo6", QStringLiteral("ی"));
    QCOMPARE(d.codes(), (QStringList{"7", "4"}));
    QCOMPARE(names->count(), 2);
    // Deleting back to nothing offers every name again.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(names->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(names->currentText(), QString());
    QVERIFY(names->count() > 5);
}

void TestFrmCode::deleteRemovesBothRowsOfThatCodeOnly()
{
    Directory d;
    QVERIFY(d.window);
    d.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(d.window));
    d.clickEntry("Combo3", QStringLiteral("A")); // a search, which the deletion ends
    d.f.dialogs.answer(Dialogs::Answer::Yes);
    d.deleteCode(QStringLiteral("7"));

    const QList<Dialogs::Request> asked = d.f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().text, QStringLiteral("آيا براي حذف کردن مطمئن هستيد؟"));
    QCOMPARE(asked.first().title, QStringLiteral("Noravel-Version:"));
    QCOMPARE(asked.first().icon, Dialogs::Icon::None);
    QCOMPARE(asked.first().buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(d.f.dialogs.noticeTexts(), QStringList{QStringLiteral("حذف با موفقيت انجام گرفت")});
    QCOMPARE(d.f.dialogs.ofKind(Dialogs::Kind::Notice).first().owner, d.window.data());

    QCOMPARE(storedCodes(QStringLiteral("IDE")), QStringLiteral("17;3;12;5' OR ''=';4"));
    QCOMPARE(storedCodes(QStringLiteral("Answer")), QStringLiteral("17;3;12;5' OR ''=';4"));
    QCOMPARE(d.codes(), (QStringList{"17", "3", "12", "5' OR ''='", "4"})); // every subject left, no filter
    QCOMPARE(d.get<QLineEdit>("Text5")->text(), QString());
    QCOMPARE(QApplication::focusWidget(), d.get("Text5"));

    // A code holding a quote is deleted by exactly that text.
    d.f.dialogs.answer(Dialogs::Answer::Yes);
    d.deleteCode(QStringLiteral("5' OR ''='"));
    QCOMPARE(storedCodes(QStringLiteral("IDE")), QStringLiteral("17;3;12;4"));
    QCOMPARE(storedCodes(QStringLiteral("Answer")), QStringLiteral("17;3;12;4"));
}

void TestFrmCode::deleteNeedsAnExistingCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("notice");
    QTest::newRow("empty code") << QString() << QStringLiteral("شما بايد شماره آزمودني مورد نظر را وارد كنيد");
    QTest::newRow("nobody has it") << QStringLiteral("70") << QStringLiteral("فردي با اين کد وجود ندارد");
    QTest::newRow("a leading zero is another code") << QStringLiteral("07") << QStringLiteral("فردي با اين کد وجود ندارد");
    QTest::newRow("SQL text") << QStringLiteral("' OR '1'='1") << QStringLiteral("فردي با اين کد وجود ندارد");
}

void TestFrmCode::deleteNeedsAnExistingCode()
{
    QFETCH(QString, code);
    QFETCH(QString, notice);
    Directory d;
    QVERIFY(d.window);
    d.deleteCode(code);
    QCOMPARE(d.f.dialogs.noticeTexts(), QStringList{notice});
    QCOMPARE(d.f.dialogs.requests.first().delayMs, 1000);
    QVERIFY(d.f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty()); // no question
    QCOMPARE(storedCodes(QStringLiteral("IDE")).split(u';').size(), clinic().size());
    QCOMPARE(storedCodes(QStringLiteral("Answer")).split(u';').size(), clinic().size());
    QCOMPARE(d.get<QLineEdit>("Text5")->text(), code);
}

void TestFrmCode::answeringNoDeletesNothingAndShowsAll()
{
    Directory d;
    QVERIFY(d.window);
    d.typeInto("DataCombo1", QStringLiteral("رضايي"));
    QCOMPARE(d.codes().size(), 2);
    d.f.dialogs.answer(Dialogs::Answer::No);
    d.deleteCode(QStringLiteral("17"));
    QCOMPARE(d.f.dialogs.ofKind(Dialogs::Kind::Message).size(), 1);
    QVERIFY(d.f.dialogs.noticeTexts().isEmpty());
    QCOMPARE(d.codes().size(), clinic().size()); // the full list is back
    QCOMPARE(storedCodes(QStringLiteral("IDE")).split(u';').size(), clinic().size());
    QCOMPARE(storedCodes(QStringLiteral("Answer")).split(u';').size(), clinic().size());
    QCOMPARE(d.get<QLineEdit>("Text5")->text(), QStringLiteral("17"));
}

void TestFrmCode::subjectWithoutAnswerRowIsStillDeleted()
{
    Directory d;
    QVERIFY(d.window);
    QCOMPARE(File().run(QStringLiteral("DELETE FROM \"Answer\" WHERE \"Code\" = '12'")), QString());
    d.f.dialogs.answer(Dialogs::Answer::Yes);
    d.deleteCode(QStringLiteral("12"));
    QCOMPARE(d.f.dialogs.noticeTexts(), QStringList{QStringLiteral("حذف با موفقيت انجام گرفت")});
    QCOMPARE(storedCodes(QStringLiteral("IDE")), QStringLiteral("7;17;3;5' OR ''=';4"));
    QCOMPARE(storedCodes(QStringLiteral("Answer")), QStringLiteral("7;17;3;5' OR ''=';4"));
}

// The file refuses the answer row's deletion: the subject keeps both rows,
// and the operator reads the engine's text.
void TestFrmCode::refusedAnswerDeleteKeepsBothRows()
{
    Directory d;
    QVERIFY(d.window);
    QVERIFY(d.f.database.refuse(QStringLiteral("keep"), QStringLiteral("Answer"), QStringLiteral("DELETE"), QString(),
                                QStringLiteral("answers are kept")));
    d.f.dialogs.answer(Dialogs::Answer::Yes);
    d.deleteCode(QStringLiteral("17"));
    const QList<Dialogs::Request> boxes = d.f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(boxes.size(), 2); // the question, then the refusal
    QCOMPARE(boxes.last().text, StoreMessages::refusedText());
    QVERIFY2(boxes.last().details.contains(QStringLiteral("answers are kept")), qPrintable(boxes.last().details));
    QCOMPARE(boxes.last().icon, Dialogs::Icon::Critical);
    QVERIFY(d.f.dialogs.noticeTexts().isEmpty());
    QVERIFY(storedCodes(QStringLiteral("IDE")).split(u';').contains(QStringLiteral("17")));
    QVERIFY(storedCodes(QStringLiteral("Answer")).split(u';').contains(QStringLiteral("17")));
    QCOMPARE(d.get<QLineEdit>("Text5")->text(), QStringLiteral("17"));
    QCOMPARE(d.codes().size(), clinic().size());
}

// Another workstation deletes the subject while the operator reads the
// question: the deletion is refused with the Persian text that the subject
// is gone, and the other subjects stay.
void TestFrmCode::subjectDeletedElsewhereMeanwhileIsSaid()
{
    Directory d;
    QVERIFY(d.window);
    d.f.dialogs.whileAsked = [](const Dialogs::Request &request) {
        if (request.buttons != Dialogs::Buttons::YesNo)
            return;
        File elsewhere;
        elsewhere.run(QStringLiteral("DELETE FROM \"IDE\" WHERE \"Code\" = '17'"));
        elsewhere.run(QStringLiteral("DELETE FROM \"Answer\" WHERE \"Code\" = '17'"));
    };
    d.f.dialogs.answer(Dialogs::Answer::Yes);
    d.deleteCode(QStringLiteral("17"));
    const QList<Dialogs::Request> boxes = d.f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(boxes.size(), 2); // the question, then the refusal
    QCOMPARE(boxes.last().text, StoreMessages::subjectGoneText());
    QCOMPARE(boxes.last().icon, Dialogs::Icon::Warning);
    QVERIFY(d.f.dialogs.noticeTexts().isEmpty()); // never "deleted"
    QCOMPARE(storedCodes(QStringLiteral("IDE")), QStringLiteral("7;3;12;5' OR ''=';4"));
    QCOMPARE(storedCodes(QStringLiteral("Answer")), QStringLiteral("7;3;12;5' OR ''=';4"));
    QCOMPARE(d.codes().size(), clinic().size() - 1); // the grid shows what is there now
}

void TestFrmCode::failedReadIsShownAndActsOnNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("a search") << "search";
    QTest::newRow("a deletion") << "delete";
}

void TestFrmCode::failedReadIsShownAndActsOnNothing()
{
    QFETCH(QString, action);
    const int busyBefore = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    Directory d;
    AssessmentStore::setBusyTimeout(busyBefore);
    QVERIFY(d.window);

    {
        RawDatabase holder(d.f.database, 0);
        QVERIFY(holder.hold(RawDatabase::Everything));
        if (action == QLatin1String("search")) {
            d.typeInto("Combo3", QStringLiteral("C"));
        } else {
            d.f.dialogs.answer(Dialogs::Answer::Yes);
            d.deleteCode(QStringLiteral("7"));
        }
        holder.rollback();
    }

    const QList<Dialogs::Request> boxes = d.f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(boxes.size(), 1); // the engine's text; no question was asked
    QVERIFY2(boxes.first().text.startsWith(StoreMessages::busyText()), qPrintable(boxes.first().text));
    QCOMPARE(boxes.first().icon, Dialogs::Icon::Critical);
    QVERIFY(d.f.dialogs.noticeTexts().isEmpty()); // never "not found"
    if (action == QLatin1String("search"))
        QCOMPARE(d.grid()->rowCount(), 0);
    QCOMPARE(storedCodes(QStringLiteral("IDE")).split(u';').size(), clinic().size());
    QCOMPARE(storedCodes(QStringLiteral("Answer")).split(u';').size(), clinic().size());
}

void TestFrmCode::gridScrollsThroughManyRows()
{
    QList<Subject> many;
    for (int n = 1; n <= 3000; ++n)
        many << Subject{QString::number(n), QStringLiteral("نام%1").arg(n % 50), QStringLiteral("x"),
                        QString(QChar(u'A' + n % 7))};
    Directory d(many);
    QVERIFY(d.window);
    SubjectGrid *grid = d.grid();
    QCOMPARE(grid->rowCount(), 3000);
    const int visible = grid->visibleRows();
    qInfo("%d rows of %d pixels in view", visible, grid->rowHeight());
    QVERIFY(visible >= 10);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_End);
    QCOMPARE(grid->currentRow(), 2999);
    QCOMPARE(grid->topRow(), 3000 - visible);
    QCOMPARE(grid->text(2999, 0), QStringLiteral("3000"));
    QTest::keyClick(grid, Qt::Key_PageUp);
    QCOMPARE(grid->currentRow(), 2999 - visible);
    QTest::keyClick(grid, Qt::Key_Home);
    QCOMPARE(grid->topRow(), 0);
    // The scroll bar, dragged from top to bottom, shows the rows at each place.
    for (int top = 0; top <= 3000 - visible; top += 97) {
        grid->verticalScrollBar()->setValue(top);
        QCOMPARE(grid->text(grid->topRow(), 0), QString::number(top + 1));
    }
    // A click picks the row under the pointer.
    grid->verticalScrollBar()->setValue(100);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(40, grid->rowHeight() * 3 + 2));
    QCOMPARE(grid->currentRow(), 103);
}

void TestFrmCode::exitAndEscUnloadTheWindow_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("exit button") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("close box") << 2;
    QTest::newRow("Enter on the exit button") << 3;
}

void TestFrmCode::exitAndEscUnloadTheWindow()
{
    QFETCH(int, way);
    Directory d;
    QVERIFY(d.window);
    if (way == 0) {
        QTest::mouseClick(d.get("Command6"), Qt::LeftButton);
    } else if (way == 1) {
        d.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.window));
        QTest::keyClick(d.get("Text5"), Qt::Key_Escape);
    } else if (way == 2) {
        d.window->close();
    } else {
        d.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.window));
        d.get("Command6")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    QTRY_VERIFY(d.window.isNull());
    QVERIFY(d.f.window && d.f.window->isVisible());
    QVERIFY(d.f.endCodes.isEmpty());
    // It opens again, fresh.
    QTest::mouseClick(d.f.control("Command4"), Qt::LeftButton);
    QVERIFY(d.f.window->findChild<FrmCode *>());
}

// Enter on the focused delete button deletes as its click does; Enter in
// the code box presses nothing (the window names no default button).
void TestFrmCode::enterPressesTheFocusedButton()
{
    Directory d;
    QVERIFY(d.window);
    d.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(d.window));
    auto *code = d.get<QLineEdit>("Text5");
    code->setFocus();
    typeText(code, QStringLiteral("17"));
    QTest::keyClick(code, Qt::Key_Return);
    QVERIFY(d.f.dialogs.requests.isEmpty());

    QWidget *remove = d.get("Command2");
    remove->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), remove);
    QTest::keyClick(remove, Qt::Key_Return); // answered No
    QCOMPARE(d.f.dialogs.messageTexts(), QStringList{QStringLiteral("آيا براي حذف کردن مطمئن هستيد؟")});
    QCOMPARE(storedCodes(QStringLiteral("IDE")), QStringLiteral("7;17;3;12;5' OR ''=';4"));

    d.f.dialogs.answer(Dialogs::Answer::Yes);
    remove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remove, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(d.f.dialogs.messageTexts().size(), 2);
    QCOMPARE(d.f.dialogs.noticeTexts(), QStringList{QStringLiteral("حذف با موفقيت انجام گرفت")});
    QCOMPARE(storedCodes(QStringLiteral("IDE")), QStringLiteral("7;3;12;5' OR ''=';4"));
    QCOMPARE(storedCodes(QStringLiteral("Answer")), QStringLiteral("7;3;12;5' OR ''=';4"));
    QVERIFY(d.window->isVisible());
}

void TestFrmCode::addedButtonMovesNothingAndIsSkinned_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("export") << "CmdExport";
    QTest::newRow("deleted subjects") << "CmdDeleted";
}

// The buttons added to the window lie where it was empty: they cover no
// control, and the window's skin dresses them as the other buttons.
void TestFrmCode::addedButtonMovesNothingAndIsSkinned()
{
    QFETCH(QString, name);
    Directory d;
    QVERIFY(d.window);
    QWidget *button = d.get(qPrintable(name));
    QVERIFY(button->isVisible());
    QVERIFY(d.window->rect().contains(button->geometry()));
    for (QWidget *other : d.window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != button && other->isVisible())
            QVERIFY2(!other->geometry().intersects(button->geometry()), qPrintable(other->objectName()));
    }
    QVERIFY(!d.window->styleSheet().isEmpty()); // a skin is applied
    // Drawn as any button of the window of its size is.
    QPushButton probe(d.window);
    probe.setFont(button->font());
    probe.setGeometry(button->geometry());
    probe.show();
    const QImage addedLook = button->grab().toImage();
    const QImage skinnedLook = probe.grab().toImage();
    for (const QPoint &p : {QPoint(3, 3), QPoint(3, addedLook.height() - 4), QPoint(addedLook.width() - 4, 3)})
        QCOMPARE(QColor(addedLook.pixel(p)), QColor(skinnedLook.pixel(p)));
}

void TestFrmCode::exportWritesWhatTheGridShows_data()
{
    QTest::addColumn<QString>("list");   // the search's list; empty: none
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("declined");  // then a deletion is declined, which shows everyone again
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("rule");   // the clinic's flag setting
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("flag");   // the flag column of every row

    const QStringList all{"7", "17", "3", "12", "5' OR ''='", "4"};
    // Item 1 is answered 2 and item 28 not at all, for everyone: by the
    // standard rule (item 28) the flag is not known, and empty.
    QTest::newRow("every subject, Excel") << QString() << QString() << false << "*.xlsx" << QString() << all << "";
    QTest::newRow("every subject, SPSS") << QString() << QString() << false << "*.sav" << "1:2" << all << "1";
    QTest::newRow("every subject, CSV") << QString() << QString() << false << "*.csv" << "off" << all << "";
    QTest::newRow("group C, Excel") << "Combo3" << "C" << false << "*.xlsx" << "1:2"
                                    << QStringList{"17", "3", "5' OR ''='"} << "1";
    QTest::newRow("a first name, SPSS") << "DataCombo6" << QStringLiteral("علی") << false << "*.sav" << QString()
                                        << QStringList{"7", "4"} << "";
    QTest::newRow("a last name, CSV") << "DataCombo1" << QStringLiteral("رضايي") << false << "*.csv" << "1:3"
                                      << QStringList{"7", "12"} << "0";
    QTest::newRow("a search nobody matches, CSV") << "Combo3" << "F" << false << "*.csv" << QString()
                                                  << QStringList{} << "";
    QTest::newRow("a search, then a declined deletion") << "Combo3" << "C" << true << "*.xlsx" << QString() << all
                                                        << "";
}

// The operator searches (or not), presses the export button, chooses a name
// and a type; the file holds the subjects the grid shows, as its own reader
// reads it, and the operator is told how many.
void TestFrmCode::exportWritesWhatTheGridShows()
{
    QFETCH(QString, list);
    QFETCH(QString, value);
    QFETCH(bool, declined);
    QFETCH(QString, type);
    QFETCH(QString, rule);
    QFETCH(QStringList, codes);
    QFETCH(QString, flag);

    Directory d;
    QVERIFY(d.window);
    storeFlagSetting(rule);
    if (!list.isEmpty())
        d.typeInto(qPrintable(list), value);
    if (declined)
        d.deleteCode(QStringLiteral("17")); // answered No
    QCOMPARE(d.codes(), codes);
    d.f.dialogs.clear();

    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("subjects") + extensionOf(type));
    d.f.dialogs.saveAs(path, type);
    QTest::mouseClick(d.get("CmdExport"), Qt::LeftButton);

    const QList<Dialogs::Request> asked = d.f.dialogs.ofKind(Dialogs::Kind::SaveFile);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, QStringLiteral("ذخيره اطلاعات آزمودني ها"));
    QCOMPARE(asked.first().filter, QStringLiteral("فايل Excel|*.xlsx|فايل SPSS|*.sav|فايل CSV|*.csv"));
    QVERIFY2(asked.first().value.endsWith(QStringLiteral("/آزمودني ها.xlsx")), qPrintable(asked.first().value));
    const QList<Dialogs::Request> told = d.f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().text, QStringLiteral("اطلاعات %1 آزمودني در فايل ذخيره شد").arg(codes.size()));
    QCOMPARE(told.first().title, QStringLiteral("پيام"));
    QCOMPARE(told.first().icon, Dialogs::Icon::Information);
    QCOMPARE(ExportReaders::filesIn(out.path()), QStringList{QFileInfo(path).fileName()});
    QCOMPARE(kindOf(path), extensionOf(type).mid(1));

    const QList<QStringList> rows = readExport(path, out.filePath(QStringLiteral("pspp.csv")));
    QCOMPARE(rows.size(), codes.size() + 1);
    QCOMPARE(rows.first().value(0), QStringLiteral("code"));
    QCOMPARE(rows.first().last(), QStringLiteral("flag"));
    QCOMPARE(column(rows, 0), codes);
    QCOMPARE(column(rows, rows.first().indexOf(QStringLiteral("q1"))), QStringList(codes.size(), QStringLiteral("2")));
    // The flag as the clinic's setting has it (an empty number is one blank in PSPP's reading).
    const QString none = type == QLatin1String("*.sav") ? QStringLiteral(" ") : QString();
    QCOMPARE(column(rows, rows.first().size() - 1), QStringList(codes.size(), flag.isEmpty() ? none : flag));
    // The window is as it was: the grid shows the same subjects.
    QCOMPARE(d.codes(), codes);
    QVERIFY(!d.window->findChild<ExportProgress *>());
}

void TestFrmCode::exportFollowsTheChosenType_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("written"); // the file's name
    QTest::addColumn<QString>("kind");    // what it is
    QTest::newRow("no extension, SPSS chosen") << "subjects" << "*.sav" << "subjects.sav" << "sav";
    QTest::newRow("no extension, CSV chosen") << "subjects" << "*.csv" << "subjects.csv" << "csv";
    QTest::newRow("no extension, Excel chosen") << "subjects" << "*.xlsx" << "subjects.xlsx" << "xlsx";
    QTest::newRow("a name that says CSV, Excel chosen") << "subjects.csv" << "*.xlsx" << "subjects.csv" << "csv";
    QTest::newRow("an extension in capitals") << "SUBJECTS.SAV" << "*.csv" << "SUBJECTS.SAV" << "sav";
    QTest::newRow("another extension, Excel chosen") << "notes.txt" << "*.xlsx" << "notes.txt.xlsx" << "xlsx";
}

void TestFrmCode::exportFollowsTheChosenType()
{
    QFETCH(QString, typed);
    QFETCH(QString, type);
    QFETCH(QString, written);
    QFETCH(QString, kind);
    Directory d;
    QVERIFY(d.window);
    QTemporaryDir out;
    d.f.dialogs.saveAs(out.filePath(typed), type);
    QTest::mouseClick(d.get("CmdExport"), Qt::LeftButton);
    QCOMPARE(d.f.dialogs.messageTexts(), QStringList{QStringLiteral("اطلاعات 6 آزمودني در فايل ذخيره شد")});
    QCOMPARE(ExportReaders::filesIn(out.path()), QStringList{written});
    QCOMPARE(kindOf(out.filePath(written)), kind);
    QCOMPARE(readExport(out.filePath(written), out.filePath(QStringLiteral("pspp.csv"))).size(), 7);
}

// A name typed without an extension is given the chosen type's; a file of
// that longer name, which the dialog did not see, is not replaced unasked.
void TestFrmCode::longerNameTakenIsAskedAbout()
{
    Directory d;
    QVERIFY(d.window);
    QTemporaryDir out;
    const QString taken = out.filePath(QStringLiteral("subjects.csv"));
    QVERIFY(writeFile(taken, "older"));

    d.f.dialogs.saveAs(out.filePath(QStringLiteral("subjects")), QStringLiteral("*.csv"));
    d.f.dialogs.answer(Dialogs::Answer::No);
    QTest::mouseClick(d.get("CmdExport"), Qt::LeftButton);
    const QList<Dialogs::Request> asked = d.f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(asked.size(), 1); // the question only: nothing was written, nothing to say
    QCOMPARE(asked.first().text,
             QStringLiteral("فايل %1 وجود دارد. آيا ميخواهيد اين فايل را جايگزين کنيد؟").arg(taken));
    QCOMPARE(asked.first().buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(asked.first().defaultAnswer, Dialogs::Answer::No);
    QCOMPARE(fileBytes(taken), QByteArray("older"));
    QCOMPARE(ExportReaders::filesIn(out.path()), QStringList{QStringLiteral("subjects.csv")});

    d.f.dialogs.clear();
    d.f.dialogs.saveAs(out.filePath(QStringLiteral("subjects")), QStringLiteral("*.csv"));
    d.f.dialogs.answer(Dialogs::Answer::Yes);
    QTest::mouseClick(d.get("CmdExport"), Qt::LeftButton);
    QCOMPARE(d.f.dialogs.messageTexts().size(), 2);
    QCOMPARE(d.f.dialogs.messageTexts().last(), QStringLiteral("اطلاعات 6 آزمودني در فايل ذخيره شد"));
    QCOMPARE(kindOf(taken), QStringLiteral("csv"));
}

void TestFrmCode::exportCancelledInTheMiddleLeavesNoFile_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("CSV") << "*.csv";
    QTest::newRow("Excel") << "*.xlsx";
    QTest::newRow("SPSS") << "*.sav";
}

// The operator presses the progress window's cancel button while rows are
// written: the export stops there, an older file of the chosen name stays as
// it was, nothing else is left in the folder, and the operator is told.
void TestFrmCode::exportCancelledInTheMiddleLeavesNoFile()
{
    QFETCH(QString, type);
    Directory d(manySubjects(3000));
    QVERIFY(d.window);
    QTemporaryDir out;
    const QString name = QStringLiteral("subjects") + extensionOf(type);
    QVERIFY(writeFile(out.filePath(name), "older"));
    d.f.dialogs.saveAs(out.filePath(name), type);

    // Runs while the export lets the window system work: the progress window
    // is up; once a third of the rows are written, cancel is clicked.
    QList<int> seen;
    QPointer<ExportProgress> progress;
    bool modal = false;
    QTimer::singleShot(0, d.window, [&] {
        progress = d.window->findChild<ExportProgress *>();
        if (!progress)
            return;
        modal = progress->isVisible() && progress->windowModality() == Qt::ApplicationModal
                && QApplication::activeModalWidget() == progress;
        auto *bar = progress->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
        QObject::connect(bar, &QProgressBar::valueChanged, progress, [&, bar](int value) {
            seen << value;
            if (value >= bar->maximum() / 3 && seen.size() < 100)
                QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        });
    });
    QTest::mouseClick(d.get("CmdExport"), Qt::LeftButton);

    QVERIFY(modal);
    QVERIFY(!progress); // gone with the export
    QVERIFY2(seen.size() >= 2 && seen.last() < 1000, qPrintable(QStringLiteral("%1").arg(seen.last())));
    const QList<Dialogs::Request> told = d.f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().text, QStringLiteral("خروجي گرفتن لغو شد و فايلي ساخته نشد"));
    QCOMPARE(fileBytes(out.filePath(name)), QByteArray("older"));
    QCOMPARE(ExportReaders::filesIn(out.path()), QStringList{name});
    QVERIFY(d.window->isVisible());
}

void TestFrmCode::refusedOrFullDiskLeavesNoFile_data()
{
    QTest::addColumn<bool>("readOnly"); // otherwise a disk too small
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    const QString refused = QStringLiteral("اجازه نوشتن در اين پوشه وجود ندارد و فايلي ساخته نشد");
    const QString full = QStringLiteral("فضاي ديسک پر است و فايلي ساخته نشد");
    QTest::newRow("a refused folder, Excel") << true << "*.xlsx" << refused;
    QTest::newRow("a refused folder, SPSS") << true << "*.sav" << refused;
    QTest::newRow("a full disk, CSV") << false << "*.csv" << full;
    QTest::newRow("a full disk, SPSS") << false << "*.sav" << full;
}

// A folder that refuses the file (root too: a read-only disk) and a disk
// that runs full: the operator is told in Persian, and under the chosen
// name stays what was there.
void TestFrmCode::refusedOrFullDiskLeavesNoFile()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, type);
    QFETCH(QString, message);
    Directory d(readOnly ? clinic() : manySubjects(3000));
    QVERIFY(d.window);
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    if (!ExportReaders::mountSmallDisk(disk.path(), readOnly ? "1m" : "16k"))
        QSKIP("mounting a tmpfs needs CAP_SYS_ADMIN");
    const auto cleanup = qScopeGuard([&] { ExportReaders::unmount(disk.path()); });
    const QString name = QStringLiteral("subjects") + extensionOf(type);
    QVERIFY(writeFile(disk.filePath(name), "older"));
    if (readOnly)
        QVERIFY(ExportReaders::makeReadOnly(disk.path()));

    d.f.dialogs.saveAs(disk.filePath(name), type);
    QTest::mouseClick(d.get("CmdExport"), Qt::LeftButton);
    const QList<Dialogs::Request> told = d.f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().text, message);
    QCOMPARE(told.first().icon, Dialogs::Icon::Warning);
    QCOMPARE(fileBytes(disk.filePath(name)), QByteArray("older"));
    QCOMPARE(ExportReaders::filesIn(disk.path()), QStringList{name});
    QVERIFY(!d.window->findChild<ExportProgress *>());
}

// Ages stored that are no whole number are counted as the rows are
// written: the progress window shows how many under its count, and the
// operator's message after the export says it with what the file holds.
void TestFrmCode::agesNotWholeAreShown()
{
    Directory d(manySubjects(1200));
    QVERIFY(d.window);
    QVERIFY(File().exec(QStringLiteral("UPDATE \"IDE\" SET \"Sen\" = ? WHERE \"Code\" IN ('m2', 'm3', 'm700')"),
                        {QStringLiteral("25.5")}));
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("subjects.csv"));
    d.f.dialogs.saveAs(path, QStringLiteral("*.csv"));

    bool hiddenAtFirst = false;
    QStringList shown; // what the window says of the ages at each step
    QTimer::singleShot(0, d.window, [&] {
        auto *progress = d.window->findChild<ExportProgress *>();
        if (!progress)
            return;
        auto *ages = progress->findChild<QLabel *>(QStringLiteral("Label3"));
        hiddenAtFirst = ages && !ages->isVisible();
        auto *bar = progress->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
        QObject::connect(bar, &QProgressBar::valueChanged, progress,
                         [&, ages] { shown << (ages->isVisible() ? ages->text() : QString()); });
    });
    QTest::mouseClick(d.get("CmdExport"), Qt::LeftButton);

    QVERIFY(hiddenAtFirst);
    // Pages of 500: two such ages in the first, the third in the second.
    QCOMPARE(shown, (QStringList{QStringLiteral("سن 2 آزمودني عدد صحيح نيست"), QStringLiteral("سن 3 آزمودني عدد صحيح نيست"),
                                 QStringLiteral("سن 3 آزمودني عدد صحيح نيست")}));
    const QList<Dialogs::Request> told = d.f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().text, QStringLiteral("اطلاعات 1200 آزمودني در فايل ذخيره شد\nسن 3 آزمودني عدد صحيح نيست؛ "
                                               "سن آنها همان گونه که ثبت شده در فايل آمده است"));
    const QList<QStringList> rows = readExport(path, out.filePath(QStringLiteral("pspp.csv")));
    QCOMPARE(rows.value(2).value(rows.first().indexOf(QStringLiteral("age"))), QStringLiteral("25.5"));
}

// ---- The deleted subjects ----

namespace {

// The moment every test below runs at: 1 June 2024, 10:20 on this computer's
// clock, which is 12 Khordad 1403.
struct FixedClock
{
    FixedClock() { Clock::setFixed(QDateTime(QDate(2024, 6, 1), QTime(10, 20))); }
    ~FixedClock() { Clock::reset(); }
};

QStringList rowTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int column = 0; column < item->columnCount(); ++column)
        texts << item->text(column);
    return texts;
}

// The deleted subjects' window, opened by the directory's button.
FrmDeleted *openDeleted(const Directory &d)
{
    QTest::mouseClick(d.get("CmdDeleted"), Qt::LeftButton);
    FrmDeleted *deleted = d.window->findChild<FrmDeleted *>();
    return deleted && deleted->isVisible() ? deleted : nullptr;
}

void chooseRow(QTreeWidget *list, int row)
{
    QTreeWidgetItem *item = list->topLevelItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

} // namespace

// The operator deletes a subject, opens the deleted subjects, chooses it and
// brings it back: both rows are there again, the grid shows it, and the
// history tells both.
void TestFrmCode::deletedSubjectIsBroughtBack()
{
    FixedClock clock;
    Directory d;
    QVERIFY(d.window);
    d.f.dialogs.answer(Dialogs::Answer::Yes);
    d.deleteCode(QStringLiteral("7"));
    QCOMPARE(storedCodes(QStringLiteral("IDE")), QStringLiteral("17;3;12;5' OR ''=';4"));
    d.f.dialogs.clear();

    QPointer<FrmDeleted> deleted = openDeleted(d);
    QVERIFY(deleted);
    QCOMPARE(deleted->windowTitle(), QStringLiteral("آزمودني هاي حذف شده"));
    QCOMPARE(deleted->windowModality(), Qt::ApplicationModal);
    QCOMPARE(deleted->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(deleted->styleSheet(), d.window->styleSheet()); // the directory's skin
    auto *list = deleted->findChild<QTreeWidget *>(QStringLiteral("ListDeleted"));
    QVERIFY(list);
    QStringList headers;
    for (int column = 0; column < list->columnCount(); ++column)
        headers << list->headerItem()->text(column);
    QCOMPARE(headers, (QStringList{QStringLiteral("کد"), QStringLiteral("نام"), QStringLiteral("نام خانوادگي"),
                                   QStringLiteral("زمان حذف"), QStringLiteral("رايانه"), QStringLiteral("کاربر")}));
    QCOMPARE(list->topLevelItemCount(), 1);
    // On the server the deletion's time is the server's clock, not this computer's fixed one.
    const QString when = d.f.database.isServer()
                             ? HistoryText::timeText(History::timeOf(d.f.database.value(
                                   QStringLiteral("SELECT \"Time\" FROM \"History\" WHERE \"Action\" = 'delete'"))))
                             : QStringLiteral("1403/03/12  10:20");
    QCOMPARE(rowTexts(list->topLevelItem(0)),
             (QStringList{QStringLiteral("7"), QStringLiteral("علی"), QStringLiteral("رضايي"), when,
                          History::workstation(), History::account()}));

    for (int column = 0; column < list->columnCount(); ++column) { // from the right edge, as Persian reads
        const auto alignment = Qt::Alignment(list->topLevelItem(0)->textAlignment(column));
        QVERIFY(QStyle::visualAlignment(list->layoutDirection(), alignment) & Qt::AlignRight);
    }

    chooseRow(list, 0);
    d.f.dialogs.answer(Dialogs::Answer::Yes);
    QTest::mouseClick(deleted->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    const QList<Dialogs::Request> asked = d.f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().text, QStringLiteral("آزمودني با کد 7 (علی رضايي) بازگردانده شود؟"));
    QCOMPARE(asked.first().buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(asked.first().title, QStringLiteral("Noravel-Version:"));
    QCOMPARE(d.f.dialogs.noticeTexts(), QStringList{QStringLiteral("آزمودني بازگردانده شد")});

    // Both rows as they were, at the end of the stored order.
    QCOMPARE(storedCodes(QStringLiteral("IDE")), QStringLiteral("17;3;12;5' OR ''=';4;7"));
    QCOMPARE(storedCodes(QStringLiteral("Answer")), QStringLiteral("17;3;12;5' OR ''=';4;7"));
    QCOMPARE(File().run(QStringLiteral("SELECT i.\"FName\" || '|' || i.\"LName\" || '|' || i.\"Group\" || '|' || "
                                       "a.\"1\" FROM \"IDE\" i JOIN \"Answer\" a ON a.\"Code\" = i.\"Code\" WHERE "
                                       "i.\"Code\" = '7'")),
             QStringLiteral("علی|رضايي|A|2"));
    QCOMPARE(File().run(QStringLiteral("SELECT \"Action\" || ' ' || \"Source\" || ' ' || \"Code\" FROM \"History\" "
                                       "ORDER BY \"ID\"")),
             QStringLiteral("delete directory 7;undelete directory 7"));
    // The directory shows it at once; the list has nobody left to bring back.
    QCOMPARE(d.codes().last(), QStringLiteral("7"));
    QCOMPARE(list->topLevelItemCount(), 1);
    // ... and says so in words shown whole, not cut short to a column.
    const QString none = QStringLiteral("آزمودني حذف شده اي وجود ندارد");
    int column = 0;
    while (column < list->columnCount() && list->topLevelItem(0)->text(column).isEmpty())
        ++column;
    QCOMPARE(list->topLevelItem(0)->text(column), none);
    QVERIFY(list->visualRect(list->model()->index(0, column)).width()
            >= list->fontMetrics().horizontalAdvance(none) + 8);
    QVERIFY(!deleted->findChild<QPushButton *>(QStringLiteral("Command1"))->isEnabled());

    QTest::mouseClick(deleted->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    QTRY_VERIFY(!deleted);
    QVERIFY(d.window->isVisible());
}

void TestFrmCode::bringingBackATakenCodeIsRefused()
{
    Directory d;
    QVERIFY(d.window);
    d.f.dialogs.answer(Dialogs::Answer::Yes);
    d.deleteCode(QStringLiteral("7"));
    storeSubjects({{QStringLiteral("7"), QStringLiteral("نيما"), QStringLiteral("صالحي"), QStringLiteral("D")}});
    d.f.dialogs.clear();

    FrmDeleted *deleted = openDeleted(d);
    QVERIFY(deleted);
    auto *list = deleted->findChild<QTreeWidget *>(QStringLiteral("ListDeleted"));
    chooseRow(list, 0);
    d.f.dialogs.answer(Dialogs::Answer::Yes);
    QTest::mouseClick(deleted->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    const QList<Dialogs::Request> asked = d.f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[1].text, QStringLiteral("کد 7 پس از حذف اين آزمودني به آزمودني ديگري داده شده است؛ آزمودني "
                                           "بازگردانده نشد.\nبراي بازگرداندن، ابتدا کد آن آزمودني ديگر را تغيير دهيد."));
    QCOMPARE(asked[1].icon, Dialogs::Icon::Warning);
    QVERIFY(d.f.dialogs.noticeTexts().isEmpty());
    // Nothing written: the newcomer keeps the code, the deletion stays listed.
    QCOMPARE(File().run(QStringLiteral("SELECT \"FName\" FROM \"IDE\" WHERE \"Code\" = '7'")), QStringLiteral("نيما"));
    QCOMPARE(File().run(QStringLiteral("SELECT count(*) FROM \"Answer\" WHERE \"Code\" = '7'")), QStringLiteral("1"));
    QCOMPARE(File().run(QStringLiteral("SELECT \"Action\" FROM \"History\" ORDER BY \"ID\"")), QStringLiteral("delete"));
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("علی"));
}

void TestFrmCode::bringingBackNeedsAChoice()
{
    Directory d;
    QVERIFY(d.window);
    d.f.dialogs.answer(Dialogs::Answer::Yes);
    d.deleteCode(QStringLiteral("7"));
    d.f.dialogs.clear();
    FrmDeleted *deleted = openDeleted(d);
    QVERIFY(deleted);
    QTest::mouseClick(deleted->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QCOMPARE(d.f.dialogs.noticeTexts(), QStringList{QStringLiteral("ابتدا آزمودني مورد نظر را از فهرست انتخاب کنيد")});
    QVERIFY(d.f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
    QCOMPARE(storedCodes(QStringLiteral("IDE")).split(u';').size(), clinic().size() - 1);
    // Answering No to the question brings nobody back either.
    chooseRow(deleted->findChild<QTreeWidget *>(QStringLiteral("ListDeleted")), 0);
    d.f.dialogs.answer(Dialogs::Answer::No);
    QTest::mouseClick(deleted->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QCOMPARE(d.f.dialogs.ofKind(Dialogs::Kind::Message).size(), 1);
    QCOMPARE(storedCodes(QStringLiteral("IDE")).split(u';').size(), clinic().size() - 1);
    QCOMPARE(File().run(QStringLiteral("SELECT count(*) FROM \"History\"")), QStringLiteral("1"));
}

QTEST_MAIN(TestFrmCode)
#include "tst_frmcode.moc"
