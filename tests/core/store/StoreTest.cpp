// The rules of the store that hold on both engines: run once on the file
// (store_test) and once on the suite's server (store_test_server). What only
// the file has (its journal, its checks, crashes of a writer) is in
// FileStoreTest; what only the server has is in ServerStoreTest.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlError>
#include <QTest>

#include <optional>

#include "TestDatabase.h"
#include "store/AssessmentStore.h"
#include "store/Engine.h"
#include "store/RecordView.h"
#include "store/Records.h"
#include "store/Schema.h"

namespace {

// Registers a subject as the registration window does: an IDE row and an
// Answer row with the same code, each written by its own update.
bool registerSubject(RecordView *ide, RecordView *answer, const QString &code, const QString &fName = {},
                     const QString &group = {})
{
    // addNew starts a pending row that the setField calls fill. Nothing reaches the database until
    // update is called.
    ide->addNew();
    ide->setField(QStringLiteral("Code"), code);
    ide->setField(QStringLiteral("FName"), fName);
    ide->setField(QStringLiteral("Group"), group);
    answer->addNew();
    answer->setField(QStringLiteral("Code"), code);
    // The two updates are separate, not one write through AssessmentStore::write. Because && stops
    // at the first failure, a refused IDE row leaves the Answer row pending and unwritten.
    return ide->update() && answer->update();
}

// Runs the rest of a test only on a database made for it.
#define REQUIRE_DATABASE(db) QVERIFY2((db).isValid(), qPrintable((db).error()))

} // namespace

// Each test makes its own TestDatabase, so every test starts from the initial database.
// REQUIRE_DATABASE ends a test whose database could not be made and reports why.
class StoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initialDatabaseMatchesSchema();
    void registrationWritesBothRows();
    void filter_data();
    void filter();
    void refreshRestoresWholeTable();
    void navigationFollowsStoredOrder();
    void editAndDelete();
    void otherViewSeesInsertAfterRefresh();
    void recordsMapToFields();
    void refusedWrite_data();
    void refusedWrite();
    void closedStoreIsEmpty();
    void noLockHeldBetweenOperations();
    void subjectIsWrittenWhole_data();
    void subjectIsWrittenWhole();
    void writeRefusesForeignOrRepeatedViews();
    void failedReadIsNotNotFound();
    void emptyFieldsAreText();
    void closeAllReleasesEveryStore();
    void insertTheDatabaseDropsIsRefused();
    void claimedCodeIsChecked_data();
    void claimedCodeIsChecked();
    void schemaIsMadeFromTheDescription();
    void failureTextIsNeverEmpty_data();
    void failureTextIsNeverEmpty();
};

void StoreTest::initialDatabaseMatchesSchema()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    // For each table in the schema description, the real columns must be the described fields in
    // the same order, led by ID or rowid.
    for (const Schema::Table &table : Schema::tables()) {
        QStringList expected = table.fields;
        expected.prepend(table.hasId ? QStringLiteral("ID") : QStringLiteral("rowid"));
        QStringList columns = db.columns(table.name);
        // On the server a table without ID has a real rowid column. On the file that row id is
        // implicit and db.columns does not list it, so it is added before comparing.
        if (!db.isServer() && !table.hasId)
            columns.prepend(QStringLiteral("rowid")); // the file's row id is no column
        QCOMPARE(columns, expected);
    }

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    QCOMPARE(store.isServer(), db.isServer());
    // openStores counts the open AssessmentStore objects in the whole process. It falls back to 0
    // once this store is closed.
    QCOMPARE(AssessmentStore::openStores(), 1);
    RecordView *theme = store.open(QStringLiteral("Theme"));
    // The initial Theme table holds one row, and a newly opened view stands on it.
    QCOMPARE(theme->recordCount(), 1);
    QVERIFY(theme->hasCurrent());
    QVERIFY(!SettingsRecord::read(*theme).th.isEmpty());
    RecordView *qus = store.open(QStringLiteral("qus")); // table names are matched without case
    QCOMPARE(qus->table(), QStringLiteral("QUS"));
    // The initial QUS table holds 28 rows, the same number as the items in an Answer row.
    QCOMPARE(qus->recordCount(), 28);
    // Field names are matched without case, like table names.
    QCOMPARE(qus->getField(QStringLiteral("code")), QStringLiteral("1"));
    QCOMPARE(qus->getField(QStringLiteral("CODE")), QStringLiteral("1"));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    QCOMPARE(ide->recordCount(), 0);
    QVERIFY(!ide->hasCurrent());
    QCOMPARE(ide->fieldNames().first(), QStringLiteral("ID"));

    // An unknown table never reaches SQL: the view is empty and refuses writes.
    RecordView *bogus = store.open(QStringLiteral("IDE; DROP TABLE QUS"));
    // That name is not in the schema, so the view reads nothing and runs no statement.
    QCOMPARE(bogus->recordCount(), 0);
    // On an unknown table addNew makes no pending row, and update fails with the "no such table"
    // error.
    bogus->addNew();
    QVERIFY(!bogus->hasCurrent());
    QVERIFY(!bogus->update());
    QVERIFY(bogus->lastError().contains(QStringLiteral("no such table")));
    store.close();
    QCOMPARE(AssessmentStore::openStores(), 0);
    // QUS still holds its 28 rows after the view named with SQL text.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"QUS\"")), QStringLiteral("28"));
}

void StoreTest::registrationWritesBothRows()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    // The spies count signals, to check which calls emit and which change nothing.
    QSignalSpy ideCurrent(ide, &RecordView::currentChanged);
    QSignalSpy ideField(ide, &RecordView::fieldChanged);

    ide->addNew();
    // addNew emits currentChanged once, for the pending row.
    QCOMPARE(ideCurrent.count(), 1);
    QVERIFY(ide->hasCurrent());
    QVERIFY(ide->isNewPending());
    QCOMPARE(ide->recordCount(), 1); // the pending row counts
    // A pending row has no ID until the database gives it one on update.
    QCOMPARE(ide->getField(QStringLiteral("ID")), QString());
    ide->setField(QStringLiteral("code"), QStringLiteral("1"));
    ide->setField(QStringLiteral("Jens"), QStringLiteral("زن"));
    ide->setField(QStringLiteral("Group"), QStringLiteral("B"));
    ide->setField(QStringLiteral("Group"), QStringLiteral("B")); // unchanged: no signal
    ide->setField(QStringLiteral("ID"), QStringLiteral("99"));     // never written
    ide->setField(QStringLiteral("Nope"), QStringLiteral("x"));    // no such field
    // Only three calls change a value. Setting Group to the value it already has, writing ID, and
    // naming an unknown field emit nothing.
    QCOMPARE(ideField.count(), 3);
    // The signal carries the schema's spelling "Code", although setField was given "code".
    QCOMPARE(ideField.at(0).at(0).toString(), QStringLiteral("Code"));
    QCOMPARE(ideField.at(2).at(0).toString(), QStringLiteral("Group"));

    QVERIFY2(ide->update(), qPrintable(ide->lastError()));
    QCOMPARE(ide->failure(), RecordView::Failure::None);
    // update emits currentChanged a second time, because the row now carries its new ID.
    QCOMPARE(ideCurrent.count(), 2); // the new row, now with its ID, stays current
    QVERIFY(!ide->isNewPending());
    QVERIFY(!ide->isDirty());
    QVERIFY(ide->hasCurrent());
    const QString id = ide->getField(QStringLiteral("ID"));
    QVERIFY(id.toLongLong() > 0);
    QCOMPARE(ide->getField(QStringLiteral("Code")), QStringLiteral("1"));
    QCOMPARE(ide->getField(QStringLiteral("Jens")), QStringLiteral("زن"));
    // A field that was never set reads as empty text.
    QCOMPARE(ide->getField(QStringLiteral("kol")), QString());
    QCOMPARE(ide->recordCount(), 1);

    answer->addNew();
    answer->setField(QStringLiteral("Code"), QStringLiteral("1"));
    QVERIFY2(answer->update(), qPrintable(answer->lastError()));

    // Read back through a fresh view: all 28 items empty, the code set.
    RecordView *check = store.open(QStringLiteral("Answer"));
    // setFilter moves to the first matching row, which AnswerRecord::read then takes.
    check->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
    QCOMPARE(check->recordCount(), 1);
    const AnswerRecord record = AnswerRecord::read(*check);
    QCOMPARE(record.code, QStringLiteral("1"));
    // items[i] holds the item numbered i + 1, and a failed check names that number.
    for (int i = 0; i < ItemCount; ++i)
        QVERIFY2(record.items[i].isEmpty(), qPrintable(QString::number(i + 1)));

    // The key the view took is the database's.
    QCOMPARE(db.value(QStringLiteral("SELECT \"ID\" FROM \"IDE\" WHERE \"Code\" = '1'")), id);
    QCOMPARE(db.value(QStringLiteral("SELECT \"Group\" FROM \"IDE\" WHERE \"Code\" = '1'")), QStringLiteral("B"));
    QCOMPARE(db.value(QStringLiteral("SELECT \"Jens\" FROM \"IDE\" WHERE \"Code\" = '1'")), QStringLiteral("زن"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"Answer\" WHERE \"Code\" = '1'")), QStringLiteral("1"));
}

// Every case first filters on code "3", so each also shows that a second
// filter replaces the first.
void StoreTest::filter_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("firstName"); // of the first row; empty: no current row

    // The expected counts and names refer to the six subjects that filter() registers.
    QTest::newRow("another code") << "Code" << "4" << 1 << "Dana";
    QTest::newRow("field name in lower case") << "code" << "4" << 1 << "Dana";
    QTest::newRow("no such code") << "Code" << "77" << 0 << "";
    // Codes compare as text, so "04" does not find "4".
    QTest::newRow("leading zero is another text") << "Code" << "04" << 0 << "";
    QTest::newRow("group, several rows") << "Group" << "A" << 3 << "Ali";
    QTest::newRow("quote in the value") << "LName" << "O'Neil" << 1 << "Omid";
    QTest::newRow("backslash in the value") << "LName" << "a\\b" << 1 << "Bita";
    // The value is compared as data. No stored code equals this text, so nothing is found and no
    // row is changed.
    QTest::newRow("SQL text in the value") << "Code" << "' OR '1'='1" << 0 << "";
    // Subject 5's code holds this very text, so an exact comparison finds that one row.
    QTest::newRow("stored SQL text found exactly") << "Code" << "5' OR ''='" << 1 << "Eve";
    QTest::newRow("case of letters counts") << "FName" << "dana" << 0 << "";
    // A field name outside the schema gives an empty view, but isFiltered is still true.
    QTest::newRow("unknown field") << "Code\" OR 1=1 --" << "x" << 0 << "";
}

void StoreTest::filter()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, count);
    QFETCH(QString, firstName);

    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    // The codes and last names hold a quote, a backslash and SQL text, so that each filter meets
    // them as stored data.
    const struct
    {
        const char *code, *fName, *lName, *group;
    } subjects[] = {{"1", "Ali", "", "A"},     {"2", "Bita", "a\\b", "B"}, {"3", "Cyrus", "", "A"},
                    {"4", "Dana", "", "C"},    {"5' OR ''='", "Eve", "", "B"},
                    {"6", "Omid", "O'Neil", "A"}};
    for (const auto &s : subjects) {
        QVERIFY(registerSubject(ide, answer, QString::fromUtf8(s.code), QString::fromUtf8(s.fName),
                                QString::fromUtf8(s.group)));
        // registerSubject does not set LName. It is written by a second update of the IDE row,
        // which has just been saved.
        if (*s.lName) {
            ide->setField(QStringLiteral("LName"), QString::fromUtf8(s.lName));
            QVERIFY(ide->update());
        }
    }

    RecordView *view = store.open(QStringLiteral("IDE"));
    // The first filter makes Cyrus current, so each row also shows the second filter replacing it.
    view->setFilter(QStringLiteral("Code"), QStringLiteral("3"));
    QCOMPARE(view->getField(QStringLiteral("FName")), QStringLiteral("Cyrus"));
    QSignalSpy current(view, &RecordView::currentChanged);
    view->setFilter(field, value);
    // setFilter emits currentChanged exactly once, even when no row matches.
    QCOMPARE(current.count(), 1);
    QVERIFY(view->isFiltered());
    QCOMPARE(view->recordCount(), count);
    QCOMPARE(view->hasCurrent(), !firstName.isEmpty());
    QCOMPARE(view->getField(QStringLiteral("FName")), firstName);
    // For group A, walking covers Ali, Cyrus and Omid. Each row has the filtered value, and the
    // walk ends after the third.
    if (count > 1) { // walking the filtered rows stays within the filter
        int seen = 1;
        for (view->moveNext(); view->hasCurrent(); view->moveNext()) {
            QCOMPARE(view->getField(field), value);
            ++seen;
        }
        QCOMPARE(seen, count);
    }

    // Nothing was changed by any filter text.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")).toInt(), int(std::size(subjects)));
}

void StoreTest::refreshRestoresWholeTable()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(registerSubject(ide, answer, QString::number(n), QStringLiteral("N%1").arg(n)));

    RecordView *view = store.open(QStringLiteral("IDE"));
    // With no match there is no current row: getField returns empty text and setField is ignored.
    view->setFilter(QStringLiteral("Code"), QStringLiteral("42"));
    QCOMPARE(view->recordCount(), 0);
    QVERIFY(!view->hasCurrent());
    QCOMPARE(view->getField(QStringLiteral("Code")), QString());
    view->setField(QStringLiteral("Code"), QStringLiteral("x")); // no current row: ignored
    QVERIFY(!view->isDirty());

    QSignalSpy current(view, &RecordView::currentChanged);
    // refresh drops the filter and returns to the first row of the whole table, emitting one
    // signal.
    view->refresh();
    QCOMPARE(current.count(), 1);
    QVERIFY(!view->isFiltered());
    QCOMPARE(view->recordCount(), 3);
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("1"));

    // A pending new row and an unsaved edit are both dropped.
    view->addNew();
    view->setField(QStringLiteral("Code"), QStringLiteral("9"));
    // The pending row is counted: three stored rows plus one new one.
    QCOMPARE(view->recordCount(), 4);
    view->refresh();
    QVERIFY(!view->isNewPending());
    QCOMPARE(view->recordCount(), 3);
    view->setField(QStringLiteral("FName"), QStringLiteral("changed"));
    QVERIFY(view->isDirty());
    view->refresh();
    QVERIFY(!view->isDirty());
    QCOMPARE(view->getField(QStringLiteral("FName")), QStringLiteral("N1"));
    // update with nothing changed succeeds and writes nothing.
    QVERIFY(view->update()); // nothing to write
    // The stored names are unchanged, because the edit was dropped by refresh before it was
    // written.
    QCOMPARE(db.run(QStringLiteral("SELECT \"FName\" FROM \"IDE\" ORDER BY \"ID\"")),
             (QStringList{QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")}));
}

void StoreTest::navigationFollowsStoredOrder()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    // Stored order differs from code order: the last subject has neither the
    // largest code as a number nor as a text, and older subjects have larger ones.
    const QStringList codes{QStringLiteral("30"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("2")};
    for (const QString &code : codes)
        QVERIFY(registerSubject(ide, answer, code, {}, code.size() == 1 ? QStringLiteral("S") : QStringLiteral("L")));

    RecordView *view = store.open(QStringLiteral("IDE"));
    // moveLast goes to the last stored row, "2", not to the highest code.
    view->moveLast();
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("2"));
    // Moving past the last row leaves no current row, and movePrevious from there returns to the
    // last row.
    view->moveNext();
    QVERIFY(!view->hasCurrent());
    view->movePrevious();
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("2"));

    QStringList walked;
    // A forward walk and a backward walk both give the order of insertion.
    for (view->moveFirst(); view->hasCurrent(); view->moveNext())
        walked << view->getField(QStringLiteral("Code"));
    QCOMPARE(walked, codes);
    walked.clear();
    for (view->moveLast(); view->hasCurrent(); view->movePrevious())
        walked.prepend(view->getField(QStringLiteral("Code")));
    QCOMPARE(walked, codes);

    // Within a filter, the last row is the last stored one that matches.
    view->setFilter(QStringLiteral("Group"), QStringLiteral("L"));
    // Within group L, stored order is 30 then 10, so the last row is 10 and the one before it is
    // 30.
    view->moveLast();
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("10"));
    view->movePrevious();
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("30"));

    // The pending new row comes after the last; moving back discards it.
    view->refresh();
    // Before adding, refresh drops the group filter, so the last row is "2" again. Moving back
    // then discards the pending row and lands on that row.
    view->addNew();
    view->movePrevious();
    QVERIFY(!view->isNewPending());
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("2"));
    QCOMPARE(view->recordCount(), 4);

    // The same holds for the tables without an ID (their stored order).
    RecordView *qus = store.open(QStringLiteral("QUS"));
    // In QUS the last stored row's code equals the row count, 28, so stored order there follows
    // the code.
    const int items = qus->recordCount();
    qus->moveLast();
    QCOMPARE(qus->getField(QStringLiteral("code")), QString::number(items));
    qus->movePrevious();
    QCOMPARE(qus->getField(QStringLiteral("code")), QString::number(items - 1));
}

void StoreTest::editAndDelete()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(registerSubject(ide, answer, QString::number(n)));

    RecordView *view = store.open(QStringLiteral("IDE"));
    // The filter makes code 2 current, and the two edits below change that row.
    view->setFilter(QStringLiteral("Code"), QStringLiteral("2"));
    view->setField(QStringLiteral("kol"), QStringLiteral("41"));
    // Quotes of both kinds must reach the database unchanged.
    view->setField(QStringLiteral("FName"), QStringLiteral("a \"quoted\" 'name'"));
    QSignalSpy current(view, &RecordView::currentChanged);
    QVERIFY2(view->update(), qPrintable(view->lastError()));
    // Updating an existing row keeps it current and emits no signal.
    QCOMPARE(current.count(), 0); // the same row stays current
    QVERIFY(!view->isDirty());

    {
        // A second store, as another window would, reads the saved values through its own view.
        AssessmentStore other;
        RecordView *reader = other.open(QStringLiteral("IDE"));
        reader->setFilter(QStringLiteral("code"), QStringLiteral("2"));
        QCOMPARE(reader->getField(QStringLiteral("kol")), QStringLiteral("41"));
        QCOMPARE(reader->getField(QStringLiteral("FName")), QStringLiteral("a \"quoted\" 'name'"));
        // Only row 2 changed.
        reader->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
        QCOMPARE(reader->getField(QStringLiteral("kol")), QString());
    }

    // refresh moves to code 1 and moveNext to code 2, two signals; the delete below makes the
    // third.
    view->refresh();
    view->moveNext(); // code 2
    QVERIFY2(view->deleteCurrent(), qPrintable(view->lastError()));
    QCOMPARE(current.count(), 3);
    // After a delete no row is current. The position is kept, so moveNext goes on to the row that
    // followed.
    QVERIFY(!view->hasCurrent());
    QVERIFY(!view->deleteCurrent()); // nothing current
    QCOMPARE(view->recordCount(), 2);
    view->moveNext(); // from where the deleted row was
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("3"));

    // A row deleted elsewhere cannot be updated: the edit stays and is reported.
    RecordView *stale = store.open(QStringLiteral("IDE"));
    stale->setFilter(QStringLiteral("Code"), QStringLiteral("3"));
    // The other view deletes code 3 while the stale view still shows it.
    QVERIFY(view->deleteCurrent());
    stale->setField(QStringLiteral("kol"), QStringLiteral("5"));
    QVERIFY(!stale->update());
    // Updating a row that is gone fails as RowGone and keeps the edit dirty. Deleting it fails the
    // same way.
    QCOMPARE(stale->failure(), RecordView::Failure::RowGone);
    QVERIFY(stale->isDirty());
    QVERIFY(!stale->deleteCurrent());
    QCOMPARE(stale->failure(), RecordView::Failure::RowGone);

    // Only the row with code 1 is left.
    QCOMPARE(db.run(QStringLiteral("SELECT \"Code\" FROM \"IDE\" ORDER BY \"ID\"")), QStringList{QStringLiteral("1")});
}

void StoreTest::otherViewSeesInsertAfterRefresh()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    // Two stores stand for two windows on one database.
    AssessmentStore mainWindow;
    AssessmentStore testWindow;
    QCOMPARE(AssessmentStore::openStores(), 2);
    // The lookup view read before the insert, and it sees the new row only after refresh.
    RecordView *lookup = testWindow.open(QStringLiteral("Answer"));
    QCOMPARE(lookup->recordCount(), 0);

    RecordView *ide = mainWindow.open(QStringLiteral("IDE"));
    RecordView *answer = mainWindow.open(QStringLiteral("Answer"));
    QVERIFY(registerSubject(ide, answer, QStringLiteral("1")));
    lookup->refresh();
    QCOMPARE(lookup->recordCount(), 1);
    QCOMPARE(lookup->getField(QStringLiteral("Code")), QStringLiteral("1"));

    // A store on the same database named once more shares the connection.
    {
        // A store made from the test database's setting counts as a third open store.
        AssessmentStore same(db.setting());
        QVERIFY(same.isOpen());
        QCOMPARE(AssessmentStore::openStores(), 3);
        QCOMPARE(same.open(QStringLiteral("IDE"))->recordCount(), 1);
    }
    QCOMPARE(AssessmentStore::openStores(), 2);
    mainWindow.close();
    // The second close changes nothing: the count drops only to 1.
    mainWindow.close(); // twice is harmless
    QCOMPARE(AssessmentStore::openStores(), 1);
    lookup->refresh(); // the shared connection is still open for the other store
    QCOMPARE(lookup->recordCount(), 1);
}

void StoreTest::recordsMapToFields()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));

    // Each member gets its own short text, so the stored columns show which member reached which
    // column.
    SubjectRecord subject{QStringLiteral("c"),  QStringLiteral("fn"), QStringLiteral("ln"), QStringLiteral("se"),
                          QStringLiteral("ta"), QStringLiteral("da"), QStringLiteral("ti"), QStringLiteral("je"),
                          QStringLiteral("tl"), QStringLiteral("gr"), QStringLiteral("bo"), QStringLiteral("so"),
                          QStringLiteral("an"), QStringLiteral("de"), QStringLiteral("ko")};
    ide->addNew();
    subject.write(*ide);
    QVERIFY(ide->update());
    AnswerRecord answers;
    answers.code = QStringLiteral("c");
    for (int i = 0; i < ItemCount; ++i)
        answers.items[i] = QStringLiteral("v%1").arg(i + 1);
    answer->addNew();
    answers.write(*answer);
    QVERIFY(answer->update());

    // The columns are listed in the order of the values given to SubjectRecord above.
    const QStringList subjectColumns{"Code", "FName", "LName", "Sen",     "Tahsil",     "Date", "Time", "Jens",
                                     "Taahol", "Group", "body", "social", "anxiety", "depression", "kol"};
    QStringList stored;
    for (const QString &column : subjectColumns)
        stored << db.value(QStringLiteral("SELECT \"%1\" FROM \"IDE\"").arg(column));
    QCOMPARE(stored, (QStringList{"c", "fn", "ln", "se", "ta", "da", "ti", "je", "tl", "gr", "bo", "so", "an", "de",
                                  "ko"}));
    // Answer's item columns are named by number; the first, a middle and the last item are
    // checked.
    QCOMPARE(db.value(QStringLiteral("SELECT \"1\" FROM \"Answer\"")), QStringLiteral("v1"));
    QCOMPARE(db.value(QStringLiteral("SELECT \"17\" FROM \"Answer\"")), QStringLiteral("v17"));
    QCOMPARE(db.value(QStringLiteral("SELECT \"28\" FROM \"Answer\"")), QStringLiteral("v28"));

    // Both views are read again, so the records come from the database and not from the rows the
    // views just wrote.
    ide->refresh();
    answer->refresh();
    const SubjectRecord readBack = SubjectRecord::read(*ide);
    QCOMPARE(readBack.group, QStringLiteral("gr"));
    QCOMPARE(readBack.kol, QStringLiteral("ko"));
    QCOMPARE(readBack.date, QStringLiteral("da"));
    QCOMPARE(AnswerRecord::read(*answer).items, answers.items);
    RecordView *qus = store.open(QStringLiteral("QUS"));
    // The last QUS row is item 28, and each read field is compared with its stored column.
    qus->moveLast();
    const QuestionRecord question = QuestionRecord::read(*qus);
    QCOMPARE(question.code, QStringLiteral("28"));
    QCOMPARE(question.qu, db.value(QStringLiteral("SELECT \"QU\" FROM \"QUS\" WHERE \"code\" = '28'")));
    QCOMPARE(question.p4, db.value(QStringLiteral("SELECT \"P4\" FROM \"QUS\" WHERE \"code\" = '28'")));
}

void StoreTest::refusedWrite_data()
{
    // When pending is true a new row is refused. Otherwise the row with code 1, inserted below, is
    // edited.
    QTest::addColumn<bool>("pending");
    QTest::newRow("new row, refused by the database") << true;
    QTest::newRow("edited row, refused by the database") << false;
}

void StoreTest::refusedWrite()
{
    QFETCH(bool, pending);

    TestDatabase db;
    REQUIRE_DATABASE(db);
    const QString refusal = QStringLiteral("value refused");
    // run gives an empty list for a statement with no rows and no error. This row is the one
    // edited when no new row is pending.
    QCOMPARE(db.run(QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES ('1')")), QStringList());
    // The database refuses a code "bad" on insert and on update.
    for (const QString &event : {QStringLiteral("INSERT"), QStringLiteral("UPDATE")})
        QVERIFY(db.refuse(QStringLiteral("refuse_") + event.toLower(), QStringLiteral("IDE"), event,
                          QStringLiteral("NEW.\"Code\" = 'bad'"), refusal));

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *view = store.open(QStringLiteral("IDE"));
    if (pending)
        view->addNew();
    // Without addNew the view stands on the row with code 1, so this edits that stored row.
    view->setField(QStringLiteral("Code"), QStringLiteral("bad"));
    view->setField(QStringLiteral("FName"), QStringLiteral("kept"));

    QVERIFY(!view->update());
    QVERIFY2(view->lastError().contains(refusal), qPrintable(view->lastError()));
    // The database's own text reaches lastError, and the failure is reported as Refused. The view
    // keeps both its edits and its pending state.
    QCOMPARE(view->failure(), RecordView::Failure::Refused);
    QCOMPARE(view->isNewPending(), pending);
    QVERIFY(view->isDirty());
    QCOMPARE(view->getField(QStringLiteral("FName")), QStringLiteral("kept"));

    // The failed write left no transaction behind: a corrected row is written.
    view->setField(QStringLiteral("Code"), QStringLiteral("good"));
    QVERIFY2(view->update(), qPrintable(view->lastError()));
    QVERIFY(!view->isDirty());
    store.close();
    // With a new row, the original row "1/" stays and the corrected row follows it. With an edit,
    // row 1 itself became good/kept. coalesce is needed because the raw insert left FName NULL.
    QCOMPARE(db.run(QStringLiteral("SELECT \"Code\" || '/' || coalesce(\"FName\", '') FROM \"IDE\" ORDER BY \"ID\"")),
             pending ? (QStringList{QStringLiteral("1/"), QStringLiteral("good/kept")})
                     : QStringList{QStringLiteral("good/kept")});
}

void StoreTest::closedStoreIsEmpty()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *theme = store.open(QStringLiteral("Theme"));
    QVERIFY(theme->hasCurrent());
    // The edit is unsaved when the store closes.
    theme->setField(QStringLiteral("Name"), QStringLiteral("unsaved"));
    QSignalSpy current(theme, &RecordView::currentChanged);
    store.close();
    // close empties each of its views and emits currentChanged once.
    QCOMPARE(current.count(), 1);
    QVERIFY(!store.isOpen());
    QVERIFY(!theme->hasCurrent());
    QCOMPARE(theme->recordCount(), 0);
    QCOMPARE(theme->getField(QStringLiteral("TH")), QString());
    theme->refresh();
    QVERIFY(!theme->hasCurrent());
    QVERIFY(!theme->update());
    // After close, addNew makes no writable row either.
    theme->addNew();
    QVERIFY(!theme->update());
    // A closed view reports the store's own error text as its error, with the failure Closed.
    QCOMPARE(theme->lastError(), store.errorText());
    QCOMPARE(theme->failure(), RecordView::Failure::Closed);
    QVERIFY(!theme->lastError().isEmpty());
    QCOMPARE(AssessmentStore::openStores(), 0);
    // A view opened on a closed store is empty.
    RecordView *late = store.open(QStringLiteral("Theme"));
    QCOMPARE(late->recordCount(), 0);
    // The unsaved edit was dropped, not written on close.
    QVERIFY(db.value(QStringLiteral("SELECT \"Name\" FROM \"Theme\"")) != QLatin1String("unsaved"));
}

// Between operations the store holds no lock: another connection that
// waits for nothing can take every table at once.
void StoreTest::noLockHeldBetweenOperations()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    for (int n = 1; n <= 5; ++n)
        QVERIFY(registerSubject(ide, answer, QString::number(n), {}, QStringLiteral("A")));

    // A second, raw connection to the same database checks whether the store holds any table
    // between its calls.
    RawDatabase other(db, 0);
    QVERIFY2(other.isOpen(), qPrintable(other.error()));
    ide->refresh();
    // tryTakeWhole returns empty text when it could take every table. It is checked after each
    // kind of read and write below.
    QCOMPARE(other.tryTakeWhole(), QString());
    ide->setFilter(QStringLiteral("Group"), QStringLiteral("A"));
    QCOMPARE(ide->recordCount(), 5);
    QCOMPARE(other.tryTakeWhole(), QString());
    ide->moveNext();
    ide->moveLast();
    QCOMPARE(other.tryTakeWhole(), QString());
    ide->setField(QStringLiteral("kol"), QStringLiteral("3"));
    QVERIFY(ide->update());
    QVERIFY(ide->deleteCurrent());
    QCOMPARE(other.tryTakeWhole(), QString());
    // Four of the five rows are left after the delete; readRows returns three of them.
    QCOMPARE(ide->readRows({QStringLiteral("Code")}, RecordView::Direction::Forward, RecordView::Start, 0, 3).size(), 3);
    QCOMPARE(ide->distinctValues(QStringLiteral("FName"), QString(), QString(), 5), QStringList());
    QCOMPARE(other.tryTakeWhole(), QString());

    // And while the other connection holds the tables, a write is refused
    // (after the busy wait) as a lock held elsewhere, and stays pending.
    QVERIFY(other.hold(RawDatabase::Writes));
    answer->addNew();
    answer->setField(QStringLiteral("Code"), QStringLiteral("6"));
    QElapsedTimer waited;
    waited.start();
    // The time of the refused update is bounded by the busy timeout plus three seconds of slack.
    const int busy = AssessmentStore::busyTimeout();
    QVERIFY(!answer->update());
    QVERIFY2(waited.elapsed() < busy + 3000, "the write waited far longer than the busy timeout");
    QCOMPARE(answer->failure(), RecordView::Failure::Busy);
    // The refused write is reported as Busy, and the row stays pending, so the same update
    // succeeds once the other connection rolls back.
    QVERIFY(answer->isNewPending());
    other.rollback();
    QVERIFY(answer->update());
}

// A subject's two rows are written, and deleted, as one: when the database
// refuses either row, neither changes, and both views keep what they held.
void StoreTest::subjectIsWrittenWhole_data()
{
    // The "gone" row installs no trigger. Instead another view deletes the IDE row first.
    QTest::addColumn<QString>("refused"); // what the database refuses
    QTest::newRow("the Answer insert") << "INSERT";
    QTest::newRow("the Answer delete") << "DELETE";
    QTest::newRow("the IDE row is already gone") << "gone";
}

void StoreTest::subjectIsWrittenWhole()
{
    QFETCH(QString, refused);
    using Change = AssessmentStore::Change;

    TestDatabase db;
    REQUIRE_DATABASE(db);
    const QString refusal = QStringLiteral("answer row refused");
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    QVERIFY(registerSubject(ide, answer, QStringLiteral("1"), QStringLiteral("First")));
    // The trigger has no condition, so it refuses every Answer insert, or every delete.
    if (refused != QLatin1String("gone"))
        QVERIFY(db.refuse(QStringLiteral("refuse"), QStringLiteral("Answer"), refused, QString(), refusal));

    if (refused == QLatin1String("INSERT")) {
        ide->addNew();
        ide->setField(QStringLiteral("Code"), QStringLiteral("2"));
        ide->setField(QStringLiteral("FName"), QStringLiteral("Second"));
        answer->addNew();
        answer->setField(QStringLiteral("Code"), QStringLiteral("2"));
        // The IDE insert alone would succeed, but the Answer insert is refused. So neither is
        // kept, and both views report the refusal and stay pending.
        QVERIFY(!store.write({Change::update(ide), Change::update(answer)}));
        for (RecordView *view : {ide, answer}) {
            QVERIFY(view->failed());
            QVERIFY2(view->lastError().contains(refusal), qPrintable(view->lastError()));
            QVERIFY(view->isNewPending());
        }
        QCOMPARE(ide->getField(QStringLiteral("FName")), QStringLiteral("Second"));
        QCOMPARE(answer->getField(QStringLiteral("Code")), QStringLiteral("2"));
    } else {
        ide->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
        answer->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
        if (refused == QLatin1String("gone")) {
            // A second view deletes the IDE row, so ide still shows a row the database no longer
            // has.
            RecordView *elsewhere = store.open(QStringLiteral("IDE"));
            elsewhere->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
            QVERIFY(elsewhere->deleteCurrent());
            // A single view's delete of a row that is gone fails too.
            RecordView *single = store.open(QStringLiteral("IDE"));
            single->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
            QVERIFY(!single->hasCurrent());
            QVERIFY(!ide->deleteCurrent());
            QVERIFY(ide->lastError().contains(QStringLiteral("no longer")));
            QCOMPARE(ide->failure(), RecordView::Failure::RowGone);
        }
        // Both removals fail together: as RowGone when the IDE row is gone, as Refused when the
        // Answer delete is refused.
        QVERIFY(!store.write({Change::remove(ide), Change::remove(answer)}));
        QVERIFY(ide->failed() && answer->failed());
        // Both views hear the same failure.
        QCOMPARE(answer->failure(), refused == QLatin1String("gone") ? RecordView::Failure::RowGone
                                                                      : RecordView::Failure::Refused);
        QCOMPARE(ide->failure(), answer->failure());
        QVERIFY(ide->hasCurrent() && answer->hasCurrent()); // both keep their rows
        QCOMPARE(ide->getField(QStringLiteral("Code")), QStringLiteral("1"));
        QCOMPARE(answer->getField(QStringLiteral("Code")), QStringLiteral("1"));
    }

    const QStringList ideCodes = db.run(QStringLiteral("SELECT \"Code\" FROM \"IDE\" ORDER BY \"ID\""));
    const QStringList answerCodes = db.run(QStringLiteral("SELECT \"Code\" FROM \"Answer\" ORDER BY \"ID\""));
    QCOMPARE(answerCodes, QStringList{QStringLiteral("1")});
    // In the "gone" case IDE is empty, because the other view deleted its row. In every case the
    // Answer row 1 is kept.
    QCOMPARE(ideCodes, refused == QLatin1String("gone") ? QStringList() : QStringList{QStringLiteral("1")});

    // Once the database accepts it, the same write goes through whole.
    QVERIFY(db.dropTrigger(QStringLiteral("refuse"), QStringLiteral("Answer")));
    if (refused == QLatin1String("INSERT")) {
        // The same views, still pending with their values, are written by the same call once the
        // trigger is gone.
        QVERIFY2(store.write({Change::update(ide), Change::update(answer)}), qPrintable(ide->lastError()));
        QVERIFY(!ide->failed() && !answer->failed());
        QCOMPARE(db.run(QStringLiteral("SELECT \"Code\" FROM \"Answer\" ORDER BY \"ID\"")),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(db.run(QStringLiteral("SELECT \"Code\" FROM \"IDE\" ORDER BY \"ID\"")),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    } else if (refused == QLatin1String("DELETE")) {
        // After both rows are removed, neither view has a current row.
        QVERIFY(store.write({Change::remove(ide), Change::remove(answer)}));
        QVERIFY(!ide->hasCurrent() && !answer->hasCurrent());
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("0"));
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"Answer\"")), QStringLiteral("0"));
    }
}

void StoreTest::writeRefusesForeignOrRepeatedViews()
{
    using Change = AssessmentStore::Change;
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    AssessmentStore other;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *foreign = other.open(QStringLiteral("Answer"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), QStringLiteral("1"));
    foreign->addNew();
    // A view of another store makes the whole write fail, and so does naming one view twice. ide
    // stays pending and marked failed.
    QVERIFY(!store.write({Change::update(ide), Change::update(foreign)}));
    QVERIFY(!store.write({Change::update(ide), Change::update(ide)}));
    QVERIFY(ide->isNewPending() && ide->failed());
    // Nothing to write is a success that writes nothing.
    RecordView *theme = store.open(QStringLiteral("Theme"));
    // The Theme view has no change, so the write succeeds.
    QVERIFY(store.write({Change::update(theme)}));
    store.close();
    // Neither table gained a row: the refused writes left even their IDE part unwritten.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("0"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"Answer\"")), QStringLiteral("0"));
}

// A read refused because another connection holds the tables is never "no
// rows": the view is in error, so that no window takes a locked database for
// a code that is free or a subject that does not exist. (A damaged file is
// FileStoreTest's; a dropped connection ServerStoreTest's.)
void StoreTest::failedReadIsNotNotFound()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    {
        AssessmentStore store;
        RecordView *ide = store.open(QStringLiteral("IDE"));
        RecordView *answer = store.open(QStringLiteral("Answer"));
        QVERIFY(registerSubject(ide, answer, QStringLiteral("1"), QStringLiteral("Ali")));
    }
    // The store takes the busy timeout when it is made. The short wait is set only for this
    // store's construction and then restored for every store after it.
    const int busyBefore = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    AssessmentStore store;
    AssessmentStore::setBusyTimeout(busyBefore);
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    QVERIFY(!ide->failed());
    RawDatabase holder(db, 0);
    // Everything is held, so reads are blocked as well as writes.
    QVERIFY(holder.hold(RawDatabase::Everything));

    // Every kind of read reports the failure; none reads as "no such code".
    ide->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
    // The filter's read fails as Busy. It is not an empty result that would look like a free code.
    QVERIFY(ide->failed());
    QCOMPARE(ide->failure(), RecordView::Failure::Busy);
    QVERIFY(!ide->hasCurrent());
    // recordCount, hasRows, refresh, moveLast and readRows each keep reporting Busy.
    ide->recordCount();
    QCOMPARE(ide->failure(), RecordView::Failure::Busy);
    QVERIFY(!ide->hasRows());
    QCOMPARE(ide->failure(), RecordView::Failure::Busy);
    ide->refresh();
    QVERIFY(ide->failed());
    ide->moveLast();
    QVERIFY(ide->failed());
    QVERIFY(!ide->hasCurrent());
    QVERIFY(ide->readRows({QStringLiteral("Code")}, RecordView::Direction::Forward, RecordView::Start, 0, 5).isEmpty());
    QCOMPARE(ide->failure(), RecordView::Failure::Busy);

    // Once the lock is gone the next read succeeds and clears the error.
    holder.rollback();
    // The first read after the lock is released succeeds and clears the failure.
    ide->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
    QVERIFY2(!ide->failed(), qPrintable(ide->lastError()));
    QCOMPARE(ide->failure(), RecordView::Failure::None);
    QCOMPARE(ide->getField(QStringLiteral("FName")), QStringLiteral("Ali"));
    // A code that no row has is no failure: the view is simply empty.
    ide->setFilter(QStringLiteral("Code"), QStringLiteral("404"));
    QVERIFY(!ide->failed()); // a code nobody has is an ordinary outcome
    QCOMPARE(ide->recordCount(), 0);
    QVERIFY(!ide->failed());
}

// Every value is text: a field left empty in a new row is stored as the
// empty text, never NULL, and an empty filter value finds it.
// Callers take an empty failure text for success: an error the driver
// gave without a word must still say something.
void StoreTest::failureTextIsNeverEmpty_data()
{
    QTest::addColumn<QString>("databaseText");
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<QString>("said");
    // When neither text has any non-blank content, Engine::text falls back to a fixed sentence.
    QTest::newRow("no words at all") << QString() << QString() << QStringLiteral("The database gave no answer.");
    // Blanks and line ends alone count as no words.
    QTest::newRow("blanks only") << QStringLiteral("  \n") << QStringLiteral(" ")
                                 << QStringLiteral("The database gave no answer.");
    // With no database text, the driver's text is used.
    QTest::newRow("the driver's words") << QString() << QStringLiteral("Driver not loaded")
                                        << QStringLiteral("Driver not loaded");
    // The database text is preferred over the driver's, and its last line, the state code in
    // parentheses, is dropped.
    QTest::newRow("the server's words, its state code dropped")
        << QStringLiteral("duplicate key value violates unique constraint\n(23505)") << QStringLiteral("QPSQL: x")
        << QStringLiteral("duplicate key value violates unique constraint");
    // Empty parentheses are dropped in the same way.
    QTest::newRow("an empty state code") << QStringLiteral("server closed the connection\n()") << QString()
                                         << QStringLiteral("server closed the connection");
}

void StoreTest::failureTextIsNeverEmpty()
{
    QFETCH(QString, databaseText);
    QFETCH(QString, driverText);
    QFETCH(QString, said);
    // QSqlError takes the driver text first and then the database text.
    QCOMPARE(Engine::text(QSqlError(driverText, databaseText, QSqlError::StatementError)), said);
}

void StoreTest::emptyFieldsAreText()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    QVERIFY(registerSubject(ide, answer, QStringLiteral("1")));
    // registerSubject never sets Tahsil or kol, yet neither is stored as NULL.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\" WHERE \"Tahsil\" IS NULL OR \"kol\" IS NULL")),
             QStringLiteral("0"));
    // The untouched item 28 of the Answer row is stored as empty text, not as NULL.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"Answer\" WHERE \"28\" = '' AND \"28\" IS NOT NULL")),
             QStringLiteral("1"));
    RecordView *view = store.open(QStringLiteral("IDE"));
    // An empty filter value finds the row whose Tahsil is empty.
    view->setFilter(QStringLiteral("Tahsil"), QString());
    QCOMPARE(view->recordCount(), 1);
    QCOMPARE(view->getField(QStringLiteral("Tahsil")), QString());
    // Code was set, so an empty filter on it finds nothing.
    view->setFilter(QStringLiteral("Code"), QString());
    QCOMPARE(view->recordCount(), 0);
}

void StoreTest::closeAllReleasesEveryStore()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore first;
    AssessmentStore second;
    RecordView *theme = first.open(QStringLiteral("Theme"));
    RecordView *ide = second.open(QStringLiteral("IDE"));
    // The second store also has a pending row when everything is closed.
    ide->addNew();
    QCOMPARE(AssessmentStore::openStores(), 2);
    // closeAll closes every open store in the process at once.
    AssessmentStore::closeAll();
    QCOMPARE(AssessmentStore::openStores(), 0);
    QVERIFY(!first.isOpen() && !second.isOpen());
    QVERIFY(!theme->hasCurrent() && !ide->hasCurrent());
    // The pending row can no longer be written.
    QVERIFY(!ide->update());
    // On the server, no session with the program's application name may remain after closeAll.
    if (db.isServer()) // no session of the program is left on the server
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                         "AND application_name = 'Noravel'")),
                 QStringLiteral("0"));
    // A new store opens normally after closeAll.
    AssessmentStore again;
    QVERIFY2(again.isOpen(), qPrintable(again.errorText()));
    QCOMPARE(again.open(QStringLiteral("Theme"))->recordCount(), 1);
}

// A database that drops a row without an error (a trigger that ignores it):
// the insert is refused like an update that changed nothing, and a subject is
// never half written.
void StoreTest::insertTheDatabaseDropsIsRefused()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    // The installed trigger drops each Answer insert without raising an error.
    QVERIFY(db.dropInserts(QStringLiteral("drop_answer"), QStringLiteral("Answer")));

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), QStringLiteral("7"));
    answer->addNew();
    answer->setField(QStringLiteral("Code"), QStringLiteral("7"));
    // The IDE insert succeeds, but the Answer insert takes no row. write counts that as a failure
    // and undoes the IDE insert as well.
    QVERIFY(!store.write({AssessmentStore::Change::update(ide), AssessmentStore::Change::update(answer)}));
    QVERIFY2(answer->lastError().contains(QStringLiteral("did not take the new row")), qPrintable(answer->lastError()));
    // Both views stay pending with their values.
    QVERIFY(ide->isNewPending() && answer->isNewPending());
    store.close();
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("0"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"Answer\"")), QStringLiteral("0"));
}

// A claimed code is checked inside the write: taken by another row, the
// whole write is refused as CodeTaken and nothing is written; an edit that
// leaves the code alone claims nothing, so rows an older release left with
// equal codes stay writable.
void StoreTest::claimedCodeIsChecked_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("written");
    // Before each row, subjects 1, 2 and two subjects with code dup are registered, plus an Answer
    // row with code orphan that has no IDE row.
    QTest::newRow("a new row, free code") << "insert" << "9" << true;
    QTest::newRow("a new row, code of an IDE row") << "insert" << "1" << false;
    // A code held only by an Answer row counts as taken too.
    QTest::newRow("a new row, code of an Answer row only") << "insert" << "orphan" << false;
    QTest::newRow("a new code for a row") << "recode" << "9" << true;
    QTest::newRow("another subject's code for a row") << "recode" << "1" << false;
    // Keeping the row's own code is not a clash with itself.
    QTest::newRow("the row's own code again") << "recode" << "2" << true;
    // The code stays dup, so nothing is claimed, and the duplicate does not block the edit.
    QTest::newRow("another field of a duplicated code") << "edit duplicate" << "dup" << true;
}

void StoreTest::claimedCodeIsChecked()
{
    QFETCH(QString, what);
    QFETCH(QString, code);
    QFETCH(bool, written);
    using Change = AssessmentStore::Change;

    TestDatabase db;
    REQUIRE_DATABASE(db);
    {
        AssessmentStore store;
        RecordView *ide = store.open(QStringLiteral("IDE"));
        RecordView *answer = store.open(QStringLiteral("Answer"));
        // Registering dup twice leaves two subjects with equal codes.
        for (const char *c : {"1", "2", "dup", "dup"})
            QVERIFY(registerSubject(ide, answer, QString::fromLatin1(c)));
        answer->addNew();
        answer->setField(QStringLiteral("Code"), QStringLiteral("orphan"));
        QVERIFY(answer->update());
    }
    // This snapshot of both tables is compared after a refused write to show that nothing changed.
    const QString before = db.run(QStringLiteral("SELECT \"Code\" || ':' || \"FName\" FROM \"IDE\" ORDER BY \"ID\""))
                               .join(u',')
                           + db.run(QStringLiteral("SELECT \"Code\" FROM \"Answer\" ORDER BY \"ID\"")).join(u',');

    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    QList<Change> changes;
    if (what == QLatin1String("insert")) {
        ide->addNew();
        ide->setField(QStringLiteral("Code"), code);
        answer->addNew();
        answer->setField(QStringLiteral("Code"), code);
    } else {
        // recode works on subject 2, and edit duplicate on the first subject with code dup.
        const QString current = what == QLatin1String("recode") ? QStringLiteral("2") : QStringLiteral("dup");
        ide->setFilter(QStringLiteral("Code"), current);
        answer->setFilter(QStringLiteral("Code"), current);
        if (what == QLatin1String("recode")) {
            ide->setField(QStringLiteral("Code"), code);
            answer->setField(QStringLiteral("Code"), code);
        }
    }
    // The name is changed in every case, so a written row can be found by it.
    ide->setField(QStringLiteral("FName"), QStringLiteral("claimed"));
    QCOMPARE(store.write({Change::claimCode(ide), Change::claimCode(answer)}), written);
    if (written) {
        QCOMPARE(ide->failure(), RecordView::Failure::None);
        // Exactly one IDE row holds the new name together with the claimed code.
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\" WHERE \"FName\" = 'claimed' AND \"Code\" = '%1'")
                              .arg(code)),
                 QStringLiteral("1"));
        return;
    }
    QCOMPARE(ide->failure(), RecordView::Failure::CodeTaken);
    QCOMPARE(answer->failure(), RecordView::Failure::CodeTaken);
    // Both refused views report CodeTaken and keep their edits.
    QVERIFY(ide->isDirty() && answer->isDirty());
    QCOMPARE(ide->getField(QStringLiteral("FName")), QStringLiteral("claimed"));
    const QString after = db.run(QStringLiteral("SELECT \"Code\" || ':' || \"FName\" FROM \"IDE\" ORDER BY \"ID\""))
                              .join(u',')
                          + db.run(QStringLiteral("SELECT \"Code\" FROM \"Answer\" ORDER BY \"ID\"")).join(u',');
    QCOMPARE(after, before);
}

// The schema is made from Schema's one description on both engines: a later
// version that adds a table, a field and an index reaches a database of this
// version through the engine's upgrade statements, and the rows there keep
// their values, the new field reading as empty text.
void StoreTest::schemaIsMadeFromTheDescription()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    {
        AssessmentStore store;
        QVERIFY(registerSubject(store.open(QStringLiteral("IDE")), store.open(QStringLiteral("Answer")),
                                QStringLiteral("1"), QStringLiteral("Ali")));
    }
    // The later description is a copy of the current one with the version raised by one.
    Schema::Definition later = Schema::current();
    later.version = Schema::Version + 1;
    // The first described table must be IDE, which the check below confirms before a field is
    // added to it.
    Schema::Table &ide = later.tables[0];
    QCOMPARE(ide.name, QStringLiteral("IDE"));
    ide.fields << QStringLiteral("Mobile");
    // fieldsSince marks Mobile as new in the later version, so only that field is added to the
    // existing table.
    ide.fieldsSince.insert(QStringLiteral("Mobile"), later.version);
    // The new table has an ID and its fields Code and Day, and it is new in the later version.
    later.tables << Schema::Table{QStringLiteral("Visit"), {QStringLiteral("Code"), QStringLiteral("Day")}, true,
                                  later.version, {}};
    // The new index on Visit's Code is also new in the later version, so the upgrade creates it.
    later.indexes << Schema::Index{QStringLiteral("Visit_Code"), QStringLiteral("Visit"), QStringLiteral("Code"),
                                   false, later.version};

    // The engine that matches the test database produces the statements. They run here through the
    // test connection, inside one transaction.
    const std::unique_ptr<Engine> engine = db.isServer() ? std::unique_ptr<Engine>(new ServerEngine(db.setting()))
                                                         : std::unique_ptr<Engine>(new SqliteEngine(db.setting().path()));
    QVERIFY(db.run(QStringLiteral("BEGIN")).isEmpty());
    // upgradeStatements gives the steps from this version to the later one; each must run without
    // rows or error.
    for (const QString &statement : engine->upgradeStatements(later, Schema::Version))
        QCOMPARE(db.run(statement), QStringList());
    QVERIFY(db.run(QStringLiteral("COMMIT")).isEmpty());

    QCOMPARE(db.columns(QStringLiteral("IDE")).last(), QStringLiteral("Mobile"));
    QCOMPARE(db.columns(QStringLiteral("Visit")),
             (QStringList{QStringLiteral("ID"), QStringLiteral("Code"), QStringLiteral("Day")}));
    // The existing row keeps Ali, and its new Mobile field reads as empty.
    QCOMPARE(db.value(QStringLiteral("SELECT coalesce(\"Mobile\", '') || '/' || \"FName\" FROM \"IDE\"")),
             QStringLiteral("/Ali"));
    QVERIFY(db.run(QStringLiteral("INSERT INTO \"Visit\" (\"Code\", \"Day\") VALUES ('1', 'x')")).isEmpty());
    if (db.isServer()) {
        QCOMPARE(db.value(QStringLiteral("SELECT version FROM noravel_schema")), QString::number(later.version));
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname = 'Visit_Code'")),
                 QStringLiteral("1"));
    } else {
        QCOMPARE(db.value(QStringLiteral("PRAGMA user_version")), QString::number(later.version));
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'Visit_Code'")),
                 QStringLiteral("1"));
    }
    // This release refuses the database of the later version, and changes nothing.
    AssessmentStore store;
    // A database with a newer version is refused, and the store does not open.
    QVERIFY(!store.isOpen());
    QVERIFY2(store.errorText().contains(QStringLiteral("newer release")), qPrintable(store.errorText()));
}

QTEST_GUILESS_MAIN(StoreTest)
#include "StoreTest.moc"
