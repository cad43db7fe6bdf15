#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <optional>
#include <cstring>

#include <sqlite3.h>

#include "RawFile.h"
#include "TestFiles.h"
#include "ProgramFolder.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"
#include "store/Records.h"
#include "store/Schema.h"

namespace {

// Registers a subject as the registration window does: an IDE row and an
// Answer row with the same code, each written by its own update.
bool registerSubject(RecordView *ide, RecordView *answer, const QString &code, const QString &fName = {},
                     const QString &group = {})
{
    ide->addNew();
    ide->setField(QStringLiteral("Code"), code);
    ide->setField(QStringLiteral("FName"), fName);
    ide->setField(QStringLiteral("Group"), group);
    answer->addNew();
    answer->setField(QStringLiteral("Code"), code);
    return ide->update() && answer->update();
}

// The crash test's writer: registers subjects, each as one transaction of
// its two rows, and reports "begin <n>" before and "done <n>" after each.
int runWriter(const QString &path, int first)
{
    AssessmentStore store(path);
    if (!store.isOpen()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(store.errorText()));
        return 2;
    }
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    for (int n = first;; ++n) {
        const QString code = QString::number(n);
        ide->addNew();
        ide->setField(QStringLiteral("Code"), code);
        ide->setField(QStringLiteral("FName"), QStringLiteral("Subject %1").arg(n));
        answer->addNew();
        answer->setField(QStringLiteral("Code"), code);
        for (int item = 1; item <= 28; ++item)
            answer->setField(QString::number(item), QString::number((n + item) % 4));
        std::printf("begin %d\n", n);
        std::fflush(stdout);
        if (!store.write({AssessmentStore::Change::update(ide), AssessmentStore::Change::update(answer)})) {
            std::fprintf(stderr, "write failed: %s\n", qPrintable(ide->lastError()));
            return 3;
        }
        std::printf("done %d\n", n);
        std::fflush(stdout);
    }
}

// "tainted(x)", a function of the application that is not marked harmless,
// as a program might register on its connections: it gives x back and counts
// its calls. Registered on every connection this process opens.
int taintedCalls = 0;

void tainted(sqlite3_context *context, int, sqlite3_value **arguments)
{
    ++taintedCalls;
    sqlite3_result_value(context, arguments[0]);
}

int registerTainted(sqlite3 *db, const char **, const struct sqlite3_api_routines *)
{
    return sqlite3_create_function_v2(db, "tainted", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, tainted,
                                      nullptr, nullptr, nullptr);
}

} // namespace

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
    void refusedFile_data();
    void refusedFile();
    void refusedWrite_data();
    void refusedWrite();
    void closedStoreIsEmpty();
    void noLockHeldBetweenOperations();
    void cleanlyClosedFileIsWholeDatabase();
    void killedWriterLosesNothing();
    void syncsTheFolderAtCommit();
    void subjectIsWrittenWhole_data();
    void subjectIsWrittenWhole();
    void writeRefusesForeignOrRepeatedViews();
    void failedReadIsNotNotFound_data();
    void failedReadIsNotNotFound();
    void emptyFieldsAreText();
    void closeAllReleasesEveryStore();
    void insertTheFileDropsIsRefused_data();
    void insertTheFileDropsIsRefused();
    void schemaCallsNoUntrustedFunction_data();
    void schemaCallsNoUntrustedFunction();
};

void StoreTest::initialDatabaseMatchesSchema()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    {
        RawFile raw(folder.databasePath());
        QVERIFY(raw.isOpen());
        QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), Schema::Version);
        for (const Schema::Table &table : Schema::tables()) {
            QStringList expected = table.fields;
            if (table.hasId)
                expected.prepend(QStringLiteral("ID"));
            const QStringList columns = raw.run(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table.name));
            QCOMPARE(columns, expected);
        }
    }

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    QCOMPARE(AssessmentStore::openStores(), 1);
    RecordView *theme = store.open(QStringLiteral("Theme"));
    QCOMPARE(theme->recordCount(), 1);
    QVERIFY(theme->hasCurrent());
    QVERIFY(!SettingsRecord::read(*theme).th.isEmpty());
    RecordView *qus = store.open(QStringLiteral("qus")); // table names are matched without case
    QCOMPARE(qus->table(), QStringLiteral("QUS"));
    QVERIFY(qus->recordCount() > 0);
    QCOMPARE(qus->getField(QStringLiteral("code")), QStringLiteral("1"));
    QCOMPARE(qus->getField(QStringLiteral("CODE")), QStringLiteral("1"));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    QCOMPARE(ide->recordCount(), 0);
    QVERIFY(!ide->hasCurrent());
    QCOMPARE(ide->fieldNames().first(), QStringLiteral("ID"));

    // An unknown table never reaches SQL: the view is empty and refuses writes.
    RecordView *bogus = store.open(QStringLiteral("IDE; DROP TABLE QUS"));
    QCOMPARE(bogus->recordCount(), 0);
    bogus->addNew();
    QVERIFY(!bogus->hasCurrent());
    QVERIFY(!bogus->update());
    QVERIFY(bogus->lastError().contains(QStringLiteral("no such table")));
    store.close();
    QCOMPARE(AssessmentStore::openStores(), 0);
    RawFile raw(folder.databasePath());
    QVERIFY(raw.value(QStringLiteral("SELECT count(*) FROM QUS")).toInt() > 0);
}

void StoreTest::registrationWritesBothRows()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    QSignalSpy ideCurrent(ide, &RecordView::currentChanged);
    QSignalSpy ideField(ide, &RecordView::fieldChanged);

    ide->addNew();
    QCOMPARE(ideCurrent.count(), 1);
    QVERIFY(ide->hasCurrent());
    QVERIFY(ide->isNewPending());
    QCOMPARE(ide->recordCount(), 1); // the pending row counts
    QCOMPARE(ide->getField(QStringLiteral("ID")), QString());
    ide->setField(QStringLiteral("code"), QStringLiteral("1"));
    ide->setField(QStringLiteral("Jens"), QStringLiteral("زن"));
    ide->setField(QStringLiteral("Group"), QStringLiteral("B"));
    ide->setField(QStringLiteral("Group"), QStringLiteral("B")); // unchanged: no signal
    ide->setField(QStringLiteral("ID"), QStringLiteral("99"));     // never written
    ide->setField(QStringLiteral("Nope"), QStringLiteral("x"));    // no such field
    QCOMPARE(ideField.count(), 3);
    QCOMPARE(ideField.at(0).at(0).toString(), QStringLiteral("Code"));
    QCOMPARE(ideField.at(2).at(0).toString(), QStringLiteral("Group"));

    QVERIFY2(ide->update(), qPrintable(ide->lastError()));
    QCOMPARE(ideCurrent.count(), 2); // the new row, now with its ID, stays current
    QVERIFY(!ide->isNewPending());
    QVERIFY(!ide->isDirty());
    QVERIFY(ide->hasCurrent());
    QVERIFY(ide->getField(QStringLiteral("ID")).toLongLong() > 0);
    QCOMPARE(ide->getField(QStringLiteral("Code")), QStringLiteral("1"));
    QCOMPARE(ide->getField(QStringLiteral("Jens")), QStringLiteral("زن"));
    QCOMPARE(ide->getField(QStringLiteral("kol")), QString());
    QCOMPARE(ide->recordCount(), 1);

    answer->addNew();
    answer->setField(QStringLiteral("Code"), QStringLiteral("1"));
    QVERIFY2(answer->update(), qPrintable(answer->lastError()));

    // Read back through a fresh view: all 28 items empty, the code set.
    RecordView *check = store.open(QStringLiteral("Answer"));
    check->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
    QCOMPARE(check->recordCount(), 1);
    const AnswerRecord record = AnswerRecord::read(*check);
    QCOMPARE(record.code, QStringLiteral("1"));
    for (int i = 0; i < ItemCount; ++i)
        QVERIFY2(record.items[i].isEmpty(), qPrintable(QString::number(i + 1)));

    RawFile raw(folder.databasePath());
    QCOMPARE(raw.value(QStringLiteral("SELECT \"Group\" FROM IDE WHERE Code = '1'")), QStringLiteral("B"));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM Answer WHERE Code = '1'")), QStringLiteral("1"));
}

// Every case first filters on code "3", so each also shows that a second
// filter replaces the first.
void StoreTest::filter_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("firstName"); // of the first row; empty: no current row

    QTest::newRow("another code") << "Code" << "4" << 1 << "Dana";
    QTest::newRow("field name in lower case") << "code" << "4" << 1 << "Dana";
    QTest::newRow("no such code") << "Code" << "77" << 0 << "";
    QTest::newRow("leading zero is another text") << "Code" << "04" << 0 << "";
    QTest::newRow("group, several rows") << "Group" << "A" << 3 << "Ali";
    QTest::newRow("quote in the value") << "LName" << "O'Neil" << 1 << "Omid";
    QTest::newRow("SQL text in the value") << "Code" << "' OR '1'='1" << 0 << "";
    QTest::newRow("stored SQL text found exactly") << "Code" << "5' OR ''='" << 1 << "Eve";
    QTest::newRow("unknown field") << "Code\" OR 1=1 --" << "x" << 0 << "";
}

void StoreTest::filter()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, count);
    QFETCH(QString, firstName);

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    const struct
    {
        const char *code, *fName, *lName, *group;
    } subjects[] = {{"1", "Ali", "", "A"},     {"2", "Bita", "", "B"}, {"3", "Cyrus", "", "A"},
                    {"4", "Dana", "", "C"},    {"5' OR ''='", "Eve", "", "B"},
                    {"6", "Omid", "O'Neil", "A"}};
    for (const auto &s : subjects) {
        QVERIFY(registerSubject(ide, answer, QString::fromUtf8(s.code), QString::fromUtf8(s.fName),
                                QString::fromUtf8(s.group)));
        if (*s.lName) {
            ide->setField(QStringLiteral("LName"), QString::fromUtf8(s.lName));
            QVERIFY(ide->update());
        }
    }

    RecordView *view = store.open(QStringLiteral("IDE"));
    view->setFilter(QStringLiteral("Code"), QStringLiteral("3"));
    QCOMPARE(view->getField(QStringLiteral("FName")), QStringLiteral("Cyrus"));
    QSignalSpy current(view, &RecordView::currentChanged);
    view->setFilter(field, value);
    QCOMPARE(current.count(), 1);
    QVERIFY(view->isFiltered());
    QCOMPARE(view->recordCount(), count);
    QCOMPARE(view->hasCurrent(), !firstName.isEmpty());
    QCOMPARE(view->getField(QStringLiteral("FName")), firstName);
    if (count > 1) { // walking the filtered rows stays within the filter
        int seen = 1;
        for (view->moveNext(); view->hasCurrent(); view->moveNext()) {
            QCOMPARE(view->getField(field), value);
            ++seen;
        }
        QCOMPARE(seen, count);
    }

    // Nothing was changed by any filter text.
    RawFile raw(folder.databasePath());
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM IDE")).toInt(), int(std::size(subjects)));
}

void StoreTest::refreshRestoresWholeTable()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(registerSubject(ide, answer, QString::number(n), QStringLiteral("N%1").arg(n)));

    RecordView *view = store.open(QStringLiteral("IDE"));
    view->setFilter(QStringLiteral("Code"), QStringLiteral("42"));
    QCOMPARE(view->recordCount(), 0);
    QVERIFY(!view->hasCurrent());
    QCOMPARE(view->getField(QStringLiteral("Code")), QString());
    view->setField(QStringLiteral("Code"), QStringLiteral("x")); // no current row: ignored
    QVERIFY(!view->isDirty());

    QSignalSpy current(view, &RecordView::currentChanged);
    view->refresh();
    QCOMPARE(current.count(), 1);
    QVERIFY(!view->isFiltered());
    QCOMPARE(view->recordCount(), 3);
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("1"));

    // A pending new row and an unsaved edit are both dropped.
    view->addNew();
    view->setField(QStringLiteral("Code"), QStringLiteral("9"));
    QCOMPARE(view->recordCount(), 4);
    view->refresh();
    QVERIFY(!view->isNewPending());
    QCOMPARE(view->recordCount(), 3);
    view->setField(QStringLiteral("FName"), QStringLiteral("changed"));
    QVERIFY(view->isDirty());
    view->refresh();
    QVERIFY(!view->isDirty());
    QCOMPARE(view->getField(QStringLiteral("FName")), QStringLiteral("N1"));
    QVERIFY(view->update()); // nothing to write
    RawFile raw(folder.databasePath());
    QCOMPARE(raw.run(QStringLiteral("SELECT FName FROM IDE ORDER BY ID")),
             (QStringList{QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")}));
}

void StoreTest::navigationFollowsStoredOrder()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    // Stored order differs from code order: the last subject has neither the
    // largest code as a number nor as a text, and older subjects have larger ones.
    const QStringList codes{QStringLiteral("30"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("2")};
    for (const QString &code : codes)
        QVERIFY(registerSubject(ide, answer, code, {}, code.size() == 1 ? QStringLiteral("S") : QStringLiteral("L")));

    RecordView *view = store.open(QStringLiteral("IDE"));
    view->moveLast();
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("2"));
    view->moveNext();
    QVERIFY(!view->hasCurrent());
    view->movePrevious();
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("2"));

    QStringList walked;
    for (view->moveFirst(); view->hasCurrent(); view->moveNext())
        walked << view->getField(QStringLiteral("Code"));
    QCOMPARE(walked, codes);
    walked.clear();
    for (view->moveLast(); view->hasCurrent(); view->movePrevious())
        walked.prepend(view->getField(QStringLiteral("Code")));
    QCOMPARE(walked, codes);

    // Within a filter, the last row is the last stored one that matches.
    view->setFilter(QStringLiteral("Group"), QStringLiteral("L"));
    view->moveLast();
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("10"));
    view->movePrevious();
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("30"));

    // The pending new row comes after the last; moving back discards it.
    view->refresh();
    view->addNew();
    view->movePrevious();
    QVERIFY(!view->isNewPending());
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("2"));
    QCOMPARE(view->recordCount(), 4);

    // The same holds for the tables without an ID (row order).
    RecordView *qus = store.open(QStringLiteral("QUS"));
    const int items = qus->recordCount();
    qus->moveLast();
    QCOMPARE(qus->getField(QStringLiteral("code")), QString::number(items));
    qus->movePrevious();
    QCOMPARE(qus->getField(QStringLiteral("code")), QString::number(items - 1));
}

void StoreTest::editAndDelete()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(registerSubject(ide, answer, QString::number(n)));

    RecordView *view = store.open(QStringLiteral("IDE"));
    view->setFilter(QStringLiteral("Code"), QStringLiteral("2"));
    view->setField(QStringLiteral("kol"), QStringLiteral("41"));
    view->setField(QStringLiteral("FName"), QStringLiteral("a \"quoted\" 'name'"));
    QSignalSpy current(view, &RecordView::currentChanged);
    QVERIFY2(view->update(), qPrintable(view->lastError()));
    QCOMPARE(current.count(), 0); // the same row stays current
    QVERIFY(!view->isDirty());

    {
        AssessmentStore other;
        RecordView *reader = other.open(QStringLiteral("IDE"));
        reader->setFilter(QStringLiteral("code"), QStringLiteral("2"));
        QCOMPARE(reader->getField(QStringLiteral("kol")), QStringLiteral("41"));
        QCOMPARE(reader->getField(QStringLiteral("FName")), QStringLiteral("a \"quoted\" 'name'"));
        // Only row 2 changed.
        reader->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
        QCOMPARE(reader->getField(QStringLiteral("kol")), QString());
    }

    view->refresh();
    view->moveNext(); // code 2
    QVERIFY2(view->deleteCurrent(), qPrintable(view->lastError()));
    QCOMPARE(current.count(), 3);
    QVERIFY(!view->hasCurrent());
    QVERIFY(!view->deleteCurrent()); // nothing current
    QCOMPARE(view->recordCount(), 2);
    view->moveNext(); // from where the deleted row was
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("3"));

    // A row deleted elsewhere cannot be updated: the edit stays and is reported.
    RecordView *stale = store.open(QStringLiteral("IDE"));
    stale->setFilter(QStringLiteral("Code"), QStringLiteral("3"));
    QVERIFY(view->deleteCurrent());
    stale->setField(QStringLiteral("kol"), QStringLiteral("5"));
    QVERIFY(!stale->update());
    QVERIFY(!stale->lastError().isEmpty());
    QVERIFY(stale->isDirty());

    RawFile raw(folder.databasePath());
    QCOMPARE(raw.run(QStringLiteral("SELECT Code FROM IDE ORDER BY ID")), QStringList{QStringLiteral("1")});
}

void StoreTest::otherViewSeesInsertAfterRefresh()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore mainWindow;
    AssessmentStore testWindow;
    QCOMPARE(AssessmentStore::openStores(), 2);
    RecordView *lookup = testWindow.open(QStringLiteral("Answer"));
    QCOMPARE(lookup->recordCount(), 0);

    RecordView *ide = mainWindow.open(QStringLiteral("IDE"));
    RecordView *answer = mainWindow.open(QStringLiteral("Answer"));
    QVERIFY(registerSubject(ide, answer, QStringLiteral("1")));
    lookup->refresh();
    QCOMPARE(lookup->recordCount(), 1);
    QCOMPARE(lookup->getField(QStringLiteral("Code")), QStringLiteral("1"));

    // A store on the same file by another name shares the connection.
    {
        AssessmentStore sameFile(folder.databasePath());
        QVERIFY(sameFile.isOpen());
        QCOMPARE(AssessmentStore::openStores(), 3);
        QCOMPARE(sameFile.open(QStringLiteral("IDE"))->recordCount(), 1);
    }
    QCOMPARE(AssessmentStore::openStores(), 2);
    mainWindow.close();
    mainWindow.close(); // twice is harmless
    QCOMPARE(AssessmentStore::openStores(), 1);
    lookup->refresh(); // the shared connection is still open for the other store
    QCOMPARE(lookup->recordCount(), 1);
}

void StoreTest::recordsMapToFields()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));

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

    RawFile raw(folder.databasePath());
    const QStringList subjectColumns{"Code", "FName", "LName", "Sen",     "Tahsil",     "Date", "Time", "Jens",
                                     "Taahol", "Group", "body", "social", "anxiety", "depression", "kol"};
    QStringList stored;
    for (const QString &column : subjectColumns)
        stored << raw.value(QStringLiteral("SELECT \"%1\" FROM IDE").arg(column));
    QCOMPARE(stored, (QStringList{"c", "fn", "ln", "se", "ta", "da", "ti", "je", "tl", "gr", "bo", "so", "an", "de",
                                  "ko"}));
    QCOMPARE(raw.value(QStringLiteral("SELECT \"1\" FROM Answer")), QStringLiteral("v1"));
    QCOMPARE(raw.value(QStringLiteral("SELECT \"17\" FROM Answer")), QStringLiteral("v17"));
    QCOMPARE(raw.value(QStringLiteral("SELECT \"28\" FROM Answer")), QStringLiteral("v28"));

    ide->refresh();
    answer->refresh();
    const SubjectRecord readBack = SubjectRecord::read(*ide);
    QCOMPARE(readBack.group, QStringLiteral("gr"));
    QCOMPARE(readBack.kol, QStringLiteral("ko"));
    QCOMPARE(readBack.date, QStringLiteral("da"));
    QCOMPARE(AnswerRecord::read(*answer).items, answers.items);
    RecordView *qus = store.open(QStringLiteral("QUS"));
    qus->moveLast();
    const QuestionRecord question = QuestionRecord::read(*qus);
    QCOMPARE(question.code, QStringLiteral("28"));
    QCOMPARE(question.qu, raw.value(QStringLiteral("SELECT QU FROM QUS WHERE code = '28'")));
    QCOMPARE(question.p4, raw.value(QStringLiteral("SELECT P4 FROM QUS WHERE code = '28'")));
}

void StoreTest::refusedFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // a part of the error text

    QTest::newRow("missing") << "missing" << "unable to open database file";
    QTest::newRow("not a database") << "garbage" << "file is not a database";
    QTest::newRow("newer release") << "newer" << "newer release";
    QTest::newRow("table missing") << "no table" << "no such table: Theme";
    QTest::newRow("field missing") << "no field" << "no such column";
    // A file of this version lacks no field, the latest one included.
    QTest::newRow("the flag setting missing") << "no flag field" << "no such column: Theme.Flag";
}

void StoreTest::refusedFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);

    ProgramFolder folder(kind == QLatin1String("missing") ? ProgramFolder::WithoutDatabase
                                                           : ProgramFolder::WithDatabase);
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    if (kind == QLatin1String("garbage")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray text;
        for (int i = 0; i < 400; ++i)
            text += "Standard Jet DB? no, just text. ";
        file.write(text);
    } else if (kind != QLatin1String("missing")) {
        RawFile raw(path);
        const QString sql = kind == QLatin1String("newer")      ? QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version + 1)
                            : kind == QLatin1String("no table") ? QStringLiteral("DROP TABLE Theme")
                            : kind == QLatin1String("no flag field") ? QStringLiteral("ALTER TABLE Theme DROP COLUMN Flag")
                                                                : QStringLiteral("ALTER TABLE IDE DROP COLUMN Taahol");
        QCOMPARE(raw.run(sql), QStringList());
    }
    const QByteArray before = fileBytes(path);

    AssessmentStore store;
    QVERIFY(!store.isOpen());
    QVERIFY2(store.errorText().contains(error), qPrintable(store.errorText()));
    QCOMPARE(AssessmentStore::openStores(), 0);
    RecordView *view = store.open(QStringLiteral("IDE"));
    QCOMPARE(view->recordCount(), 0);
    QVERIFY(!view->hasCurrent());
    view->addNew();
    QVERIFY(!view->hasCurrent());
    QVERIFY(!view->update());
    QCOMPARE(view->lastError(), store.errorText());

    // Nothing was created or written.
    QCOMPARE(QFile::exists(path), kind != QLatin1String("missing"));
    QCOMPARE(fileBytes(path), before);
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
}

void StoreTest::refusedWrite_data()
{
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("readOnlyFile");
    QTest::newRow("new row, refused by the file") << true << false;
    QTest::newRow("edited row, refused by the file") << false << false;
    QTest::newRow("new row, read-only file") << true << true;
}

void StoreTest::refusedWrite()
{
    QFETCH(bool, pending);
    QFETCH(bool, readOnlyFile);

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString refusal = QStringLiteral("value refused");
    {
        RawFile raw(folder.databasePath());
        QCOMPARE(raw.run(QStringLiteral("INSERT INTO IDE (Code) VALUES ('1')")), QStringList());
        // The file refuses a code "bad" on insert and on update.
        for (const char *event : {"INSERT", "UPDATE"}) {
            QCOMPARE(raw.run(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON IDE WHEN NEW.Code = 'bad' "
                                            "BEGIN SELECT RAISE(ABORT, '%2'); END")
                                 .arg(QLatin1String(event), refusal)),
                     QStringList());
        }
    }
    if (readOnlyFile) {
        QFile::setPermissions(folder.databasePath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        QFile probe(folder.databasePath());
        if (probe.open(QIODevice::ReadWrite))
            QSKIP("file permissions do not bind this user (root)");
    }

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *view = store.open(QStringLiteral("IDE"));
    if (pending)
        view->addNew();
    view->setField(QStringLiteral("Code"), readOnlyFile ? QStringLiteral("2") : QStringLiteral("bad"));
    view->setField(QStringLiteral("FName"), QStringLiteral("kept"));

    QVERIFY(!view->update());
    if (!readOnlyFile)
        QVERIFY2(view->lastError().contains(refusal), qPrintable(view->lastError()));
    else
        QVERIFY2(view->lastError().contains(QStringLiteral("readonly")), qPrintable(view->lastError()));
    QCOMPARE(view->isNewPending(), pending);
    QVERIFY(view->isDirty());
    QCOMPARE(view->getField(QStringLiteral("FName")), QStringLiteral("kept"));

    if (readOnlyFile)
        return;
    // The failed write left no transaction behind: a corrected row is written.
    view->setField(QStringLiteral("Code"), QStringLiteral("good"));
    QVERIFY2(view->update(), qPrintable(view->lastError()));
    QVERIFY(!view->isDirty());
    store.close();
    RawFile raw(folder.databasePath());
    QCOMPARE(raw.run(QStringLiteral("SELECT Code || '/' || ifnull(FName, '') FROM IDE ORDER BY ID")),
             pending ? (QStringList{QStringLiteral("1/"), QStringLiteral("good/kept")})
                     : QStringList{QStringLiteral("good/kept")});
}

void StoreTest::closedStoreIsEmpty()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    RecordView *theme = store.open(QStringLiteral("Theme"));
    QVERIFY(theme->hasCurrent());
    theme->setField(QStringLiteral("Name"), QStringLiteral("unsaved"));
    QSignalSpy current(theme, &RecordView::currentChanged);
    store.close();
    QCOMPARE(current.count(), 1);
    QVERIFY(!store.isOpen());
    QVERIFY(!theme->hasCurrent());
    QCOMPARE(theme->recordCount(), 0);
    QCOMPARE(theme->getField(QStringLiteral("TH")), QString());
    theme->refresh();
    QVERIFY(!theme->hasCurrent());
    QVERIFY(!theme->update());
    theme->addNew();
    QVERIFY(!theme->update());
    QCOMPARE(theme->lastError(), store.errorText());
    QVERIFY(!theme->lastError().isEmpty());
    QCOMPARE(AssessmentStore::openStores(), 0);
    RecordView *late = store.open(QStringLiteral("Theme"));
    QCOMPARE(late->recordCount(), 0);
}

// Between operations the store holds no lock: another connection that
// waits for nothing can take the whole file at once.
void StoreTest::noLockHeldBetweenOperations()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    for (int n = 1; n <= 5; ++n)
        QVERIFY(registerSubject(ide, answer, QString::number(n), {}, QStringLiteral("A")));

    RawFile other(folder.databasePath(), 0);
    auto takeWholeFile = [&]() {
        const QStringList begin = other.run(QStringLiteral("BEGIN EXCLUSIVE"));
        other.run(QStringLiteral("ROLLBACK"));
        return begin.isEmpty() ? QString() : begin.first();
    };
    ide->refresh();
    QCOMPARE(takeWholeFile(), QString());
    ide->setFilter(QStringLiteral("Group"), QStringLiteral("A"));
    QCOMPARE(ide->recordCount(), 5);
    QCOMPARE(takeWholeFile(), QString());
    ide->moveNext();
    ide->moveLast();
    QCOMPARE(takeWholeFile(), QString());
    ide->setField(QStringLiteral("kol"), QStringLiteral("3"));
    QVERIFY(ide->update());
    QVERIFY(ide->deleteCurrent());
    QCOMPARE(takeWholeFile(), QString());

    // And while the other connection holds the file, a write is refused
    // (after the busy wait) and stays pending.
    QCOMPARE(other.run(QStringLiteral("BEGIN EXCLUSIVE")), QStringList());
    answer->addNew();
    answer->setField(QStringLiteral("Code"), QStringLiteral("6"));
    QVERIFY(!answer->update());
    QVERIFY2(answer->lastError().contains(QStringLiteral("locked")), qPrintable(answer->lastError()));
    QVERIFY(answer->isNewPending());
    other.run(QStringLiteral("ROLLBACK"));
    QVERIFY(answer->update());
}

void StoreTest::cleanlyClosedFileIsWholeDatabase()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    {
        AssessmentStore store;
        RecordView *ide = store.open(QStringLiteral("IDE"));
        RecordView *answer = store.open(QStringLiteral("Answer"));
        for (int n = 1; n <= 20; ++n)
            QVERIFY(registerSubject(ide, answer, QString::number(n)));
        // A rollback journal is gone once a write is committed.
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        RawFile raw(path);
        QCOMPARE(raw.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));
    }
    const QStringList leftovers = QDir(folder.path()).entryList({QStringLiteral("DGBH.skn*")}, QDir::Files);
    QCOMPARE(leftovers, QStringList{QStringLiteral("DGBH.skn")});

    const QString copy = folder.file(QStringLiteral("Back/copy.mdbB"));
    QVERIFY(QFile::copy(path, copy));
    AssessmentStore restored(copy);
    QVERIFY2(restored.isOpen(), qPrintable(restored.errorText()));
    RecordView *ide = restored.open(QStringLiteral("IDE"));
    QCOMPARE(ide->recordCount(), 20);
    ide->moveLast();
    QCOMPARE(ide->getField(QStringLiteral("Code")), QStringLiteral("20"));
    QCOMPARE(restored.open(QStringLiteral("Answer"))->recordCount(), 20);
}

// A writer process is killed at random points, many of them inside a
// write; every subject it reported done is in the file, whole, and no kill
// leaves half a subject (an IDE row without its Answer row, or the reverse).
void StoreTest::killedWriterLosesNothing()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);

    QSet<int> done;
    int next = 1;
    constexpr int MaxRounds = 60;
    constexpr int WantedInside = 6;
    int rounds = 0;
    int inside = 0; // kills that left a journal: the kill fell inside a write
    auto takeLine = [&](const QByteArray &line) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() != 2)
            return false;
        const int n = parts[1].toInt();
        if (parts[0] == "done")
            done.insert(n);
        next = qMax(next, n + 1);
        return parts[0] == "begin";
    };
    while (rounds < MaxRounds && inside < WantedInside) {
        ++rounds;
        QProcess writer;
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--writer"), path, QString::number(next)});
        QVERIFY(writer.waitForStarted());
        // Let a few subjects through, then kill at a random moment after a
        // write has begun: a commit takes a few milliseconds.
        const int begins = 1 + random.bounded(8);
        int seen = 0;
        while (seen < begins) {
            if (!writer.canReadLine() && !writer.waitForReadyRead(30000))
                QFAIL(qPrintable(QStringLiteral("writer stopped: %1").arg(QString::fromLocal8Bit(writer.readAllStandardError()))));
            while (writer.canReadLine() && seen < begins)
                seen += takeLine(writer.readLine()) ? 1 : 0;
        }
        QThread::usleep(random.bounded(4000));
        writer.kill(); // SIGKILL
        QVERIFY(writer.waitForFinished());
        while (writer.canReadLine())
            takeLine(writer.readLine());
        next += 1000; // a code whose write was cut off is never reused
        if (QFile::exists(path + QStringLiteral("-journal")))
            ++inside;

        AssessmentStore store; // rolls back what the kill left half done
        QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
        store.close();
        RawFile raw(path);
        QCOMPARE(raw.run(QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
        QSet<int> ideStored, answerStored;
        for (const QString &code : raw.run(QStringLiteral("SELECT Code FROM IDE")))
            ideStored.insert(code.toInt());
        for (const QString &code : raw.run(QStringLiteral("SELECT Code FROM Answer")))
            answerStored.insert(code.toInt());
        QCOMPARE(ideStored, answerStored);
        QVERIFY(ideStored.contains(done));
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM Answer WHERE \"28\" = ''")), QStringLiteral("0"));
    }
    qInfo("%d of %d kills fell inside a write", inside, rounds);
    QVERIFY2(inside > 0, "no kill fell inside a write: the test proved nothing");
    QVERIFY(done.size() >= rounds);

    // A journal that a kill left before it was valid is harmless and goes
    // with the next write; then the file alone is the database again.
    {
        AssessmentStore store;
        QVERIFY(registerSubject(store.open(QStringLiteral("IDE")), store.open(QStringLiteral("Answer")),
                                QStringLiteral("last")));
    }
    QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("DGBH.skn*")}, QDir::Files),
             QStringList{QStringLiteral("DGBH.skn")});
}

// A commit is final when its journal is deleted; the folder is synced after
// that deletion (EXTRA), so a power cut cannot bring the journal back.
void StoreTest::syncsTheFolderAtCommit()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QStringList before = QSqlDatabase::connectionNames();
    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    QStringList opened = QSqlDatabase::connectionNames();
    for (const QString &name : before)
        opened.removeAll(name);
    QCOMPARE(opened.size(), 1);
    QSqlQuery query(QSqlDatabase::database(opened.first(), false));
    QVERIFY(query.exec(QStringLiteral("PRAGMA synchronous")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 3); // EXTRA
    QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("delete"));
}

// A subject's two rows are written, and deleted, as one: when the file
// refuses either row, neither changes, and both views keep what they held.
void StoreTest::subjectIsWrittenWhole_data()
{
    QTest::addColumn<QString>("refused"); // what the file refuses
    QTest::newRow("the Answer insert") << "INSERT";
    QTest::newRow("the Answer delete") << "DELETE";
    QTest::newRow("the IDE row is already gone") << "gone";
}

void StoreTest::subjectIsWrittenWhole()
{
    QFETCH(QString, refused);
    using Change = AssessmentStore::Change;

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    const QString refusal = QStringLiteral("answer row refused");
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    QVERIFY(registerSubject(ide, answer, QStringLiteral("1"), QStringLiteral("First")));
    if (refused != QLatin1String("gone")) {
        RawFile raw(path);
        QCOMPARE(raw.run(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON Answer BEGIN SELECT RAISE(ABORT, '%2'); END")
                             .arg(refused, refusal)),
                 QStringList());
    }

    if (refused == QLatin1String("INSERT")) {
        ide->addNew();
        ide->setField(QStringLiteral("Code"), QStringLiteral("2"));
        ide->setField(QStringLiteral("FName"), QStringLiteral("Second"));
        answer->addNew();
        answer->setField(QStringLiteral("Code"), QStringLiteral("2"));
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
            RecordView *elsewhere = store.open(QStringLiteral("IDE"));
            elsewhere->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
            QVERIFY(elsewhere->deleteCurrent());
            // A single view's delete of a row that is gone fails too.
            RecordView *single = store.open(QStringLiteral("IDE"));
            single->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
            QVERIFY(!single->hasCurrent());
            QVERIFY(!ide->deleteCurrent());
            QVERIFY(ide->lastError().contains(QStringLiteral("no longer")));
        }
        QVERIFY(!store.write({Change::remove(ide), Change::remove(answer)}));
        QVERIFY(ide->failed() && answer->failed());
        QVERIFY(ide->hasCurrent() && answer->hasCurrent()); // both keep their rows
        QCOMPARE(ide->getField(QStringLiteral("Code")), QStringLiteral("1"));
        QCOMPARE(answer->getField(QStringLiteral("Code")), QStringLiteral("1"));
    }

    RawFile raw(path);
    const QStringList ideCodes = raw.run(QStringLiteral("SELECT Code FROM IDE ORDER BY ID"));
    const QStringList answerCodes = raw.run(QStringLiteral("SELECT Code FROM Answer ORDER BY ID"));
    QCOMPARE(answerCodes, QStringList{QStringLiteral("1")});
    QCOMPARE(ideCodes, refused == QLatin1String("gone") ? QStringList() : QStringList{QStringLiteral("1")});

    // Once the file accepts it, the same write goes through whole.
    QCOMPARE(raw.run(QStringLiteral("DROP TRIGGER IF EXISTS refuse")), QStringList());
    if (refused == QLatin1String("INSERT")) {
        QVERIFY2(store.write({Change::update(ide), Change::update(answer)}), qPrintable(ide->lastError()));
        QVERIFY(!ide->failed() && !answer->failed());
        QCOMPARE(raw.run(QStringLiteral("SELECT Code FROM Answer ORDER BY ID")),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(raw.run(QStringLiteral("SELECT Code FROM IDE ORDER BY ID")),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    } else if (refused == QLatin1String("DELETE")) {
        QVERIFY(store.write({Change::remove(ide), Change::remove(answer)}));
        QVERIFY(!ide->hasCurrent() && !answer->hasCurrent());
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM IDE")), QStringLiteral("0"));
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM Answer")), QStringLiteral("0"));
    }
}

void StoreTest::writeRefusesForeignOrRepeatedViews()
{
    using Change = AssessmentStore::Change;
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    AssessmentStore other;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *foreign = other.open(QStringLiteral("Answer"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), QStringLiteral("1"));
    foreign->addNew();
    QVERIFY(!store.write({Change::update(ide), Change::update(foreign)}));
    QVERIFY(!store.write({Change::update(ide), Change::update(ide)}));
    QVERIFY(ide->isNewPending() && ide->failed());
    // Nothing to write is a success that writes nothing.
    RecordView *theme = store.open(QStringLiteral("Theme"));
    QVERIFY(store.write({Change::update(theme)}));
    store.close();
    RawFile raw(folder.databasePath());
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM IDE")), QStringLiteral("0"));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM Answer")), QStringLiteral("0"));
}

// A read the file refuses is never "no rows": the view is in error with the
// engine's text, so that no window takes a damaged or locked file for a
// code that is free or a subject that does not exist.
void StoreTest::failedReadIsNotNotFound_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("error"); // a part of the engine's text
    QTest::newRow("a damaged page") << "damaged" << "malformed";
    QTest::newRow("a lock held elsewhere") << "locked" << "locked";
}

void StoreTest::failedReadIsNotNotFound()
{
    QFETCH(QString, cause);
    QFETCH(QString, error);

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    {
        AssessmentStore store;
        RecordView *ide = store.open(QStringLiteral("IDE"));
        RecordView *answer = store.open(QStringLiteral("Answer"));
        QVERIFY(registerSubject(ide, answer, QStringLiteral("1"), QStringLiteral("Ali")));
    }
    std::optional<RawFile> holder;
    const int busyBefore = AssessmentStore::busyTimeout();
    if (cause == QLatin1String("damaged")) {
        QVERIFY(damageSubjectTable(path));
    } else {
        AssessmentStore::setBusyTimeout(50);
    }

    AssessmentStore store;
    AssessmentStore::setBusyTimeout(busyBefore);
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    // Opening the view reads its first row: that fails on the damaged file.
    QCOMPARE(ide->failed(), cause == QLatin1String("damaged"));
    if (cause == QLatin1String("locked")) {
        holder.emplace(path, 0);
        QCOMPARE(holder->run(QStringLiteral("BEGIN EXCLUSIVE")), QStringList());
    }

    // Every kind of read reports the failure; none reads as "no such code".
    ide->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
    QVERIFY(ide->failed());
    QVERIFY2(ide->lastError().contains(error), qPrintable(ide->lastError()));
    QVERIFY(!ide->hasCurrent());
    ide->recordCount();
    QVERIFY2(ide->failed() && ide->lastError().contains(error), qPrintable(ide->lastError()));
    ide->refresh();
    QVERIFY(ide->failed());
    ide->moveLast();
    QVERIFY(ide->failed());
    QVERIFY(!ide->hasCurrent());

    if (cause == QLatin1String("locked")) {
        // Once the lock is gone the next read succeeds and clears the error.
        holder->run(QStringLiteral("ROLLBACK"));
        ide->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
        QVERIFY2(!ide->failed(), qPrintable(ide->lastError()));
        QCOMPARE(ide->getField(QStringLiteral("FName")), QStringLiteral("Ali"));
        ide->setFilter(QStringLiteral("Code"), QStringLiteral("404"));
        QVERIFY(!ide->failed()); // a code nobody has is an ordinary outcome
        QCOMPARE(ide->recordCount(), 0);
        QVERIFY(!ide->failed());
    } else {
        // A healthy table of the same file reads, and reports no error.
        RecordView *qus = store.open(QStringLiteral("QUS"));
        qus->setFilter(QStringLiteral("code"), QStringLiteral("404"));
        QVERIFY(!qus->failed());
        QCOMPARE(qus->recordCount(), 0);
    }
}

// Every value is text: a field left empty in a new row is stored as the
// empty text, and a NULL in an older file reads as, and matches, empty text.
void StoreTest::emptyFieldsAreText()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    QVERIFY(registerSubject(ide, answer, QStringLiteral("1")));
    {
        RawFile raw(folder.databasePath());
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM IDE WHERE Tahsil IS NULL OR kol IS NULL")), QStringLiteral("0"));
        QCOMPARE(raw.value(QStringLiteral("SELECT typeof(\"28\") || '/' || length(\"28\") FROM Answer")), QStringLiteral("text/0"));
        // A row of an older file, with NULLs.
        QCOMPARE(raw.run(QStringLiteral("INSERT INTO IDE (Code) VALUES ('2')")), QStringList());
    }
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->setFilter(QStringLiteral("Tahsil"), QString());
    QCOMPARE(view->recordCount(), 2);
    view->moveLast();
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("2"));
    QCOMPARE(view->getField(QStringLiteral("Tahsil")), QString());
    view->setFilter(QStringLiteral("Code"), QString());
    QCOMPARE(view->recordCount(), 0);
}

void StoreTest::closeAllReleasesEveryStore()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore first;
    AssessmentStore second;
    RecordView *theme = first.open(QStringLiteral("Theme"));
    RecordView *ide = second.open(QStringLiteral("IDE"));
    ide->addNew();
    QCOMPARE(AssessmentStore::openStores(), 2);
    AssessmentStore::closeAll();
    QCOMPARE(AssessmentStore::openStores(), 0);
    QVERIFY(!first.isOpen() && !second.isOpen());
    QVERIFY(!theme->hasCurrent() && !ide->hasCurrent());
    QVERIFY(!ide->update());
    // Nothing holds the file: it can be replaced, and a new store reads it.
    QVERIFY(QFile::remove(folder.databasePath()));
    QVERIFY(QFile::copy(ProgramFolder::builtProgramFolder() + QStringLiteral("/DGBH.skn"), folder.databasePath()));
    AssessmentStore again;
    QVERIFY2(again.isOpen(), qPrintable(again.errorText()));
    QCOMPARE(again.open(QStringLiteral("Theme"))->recordCount(), 1);
}

// A file that drops a row without an error (a trigger that ignores it, a
// conflict clause): the insert is refused like an update that changed
// nothing, and a subject is never half written.
void StoreTest::insertTheFileDropsIsRefused_data()
{
    QTest::addColumn<QStringList>("statements"); // what makes the file drop an Answer row
    QTest::newRow("trigger ignoring answer rows") << QStringList{
        QStringLiteral("CREATE TRIGGER drop_answer BEFORE INSERT ON Answer BEGIN SELECT RAISE(IGNORE); END")};
    // Item 1 may hold each value once; a second row with the same (an empty
    // item) is dropped without an error.
    QString columns = QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT, Code TEXT");
    for (int n = 1; n <= 28; ++n)
        columns += QStringLiteral(", \"%1\" TEXT").arg(n) + (n == 1 ? QStringLiteral(" UNIQUE ON CONFLICT IGNORE") : QString());
    QTest::newRow("conflict clause ignoring answer rows") << QStringList{
        QStringLiteral("DROP TABLE Answer"), QStringLiteral("CREATE TABLE Answer (%1)").arg(columns),
        QStringLiteral("INSERT INTO Answer (Code, \"1\") VALUES ('0', '')")};
}

void StoreTest::insertTheFileDropsIsRefused()
{
    QFETCH(QStringList, statements);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    {
        RawFile raw(folder.databasePath());
        for (const QString &sql : statements)
            QCOMPARE(raw.run(sql), QStringList());
    }
    const QString answersBefore = RawFile(folder.databasePath()).value(QStringLiteral("SELECT count(*) FROM Answer"));

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), QStringLiteral("7"));
    answer->addNew();
    answer->setField(QStringLiteral("Code"), QStringLiteral("7"));
    QVERIFY(!store.write({AssessmentStore::Change::update(ide), AssessmentStore::Change::update(answer)}));
    QVERIFY2(answer->lastError().contains(QStringLiteral("did not take the new row")), qPrintable(answer->lastError()));
    QVERIFY(ide->isNewPending() && answer->isNewPending());
    // Nothing of the subject reached the file.
    store.close();
    RawFile raw(folder.databasePath());
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM IDE")), QStringLiteral("0"));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM Answer")), answersBefore);
}

// A function the schema of a file calls is not run unless it is marked
// harmless: a file cannot make the program run code of its choosing.
void StoreTest::schemaCallsNoUntrustedFunction_data()
{
    QTest::addColumn<QString>("column"); // the Code column's definition in IDE
    QTest::newRow("CHECK constraint") << "Code TEXT CHECK (tainted(Code) IS NOT NULL)";
    QTest::newRow("generated column") << "Code TEXT, Shadow TEXT AS (tainted(Code))";
}

void StoreTest::schemaCallsNoUntrustedFunction()
{
    QFETCH(QString, column);
    QCOMPARE(sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(registerTainted)), SQLITE_OK);
    const auto unregister =
        qScopeGuard([] { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)(void)>(registerTainted)); });
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    {
        RawFile raw(folder.databasePath());
        QStringList columns = Schema::table(u"IDE")->fields;
        columns.removeFirst(); // Code
        for (QString &c : columns)
            c = Schema::quoted(c) + QStringLiteral(" TEXT");
        QCOMPARE(raw.run(QStringLiteral("DROP TABLE IDE")), QStringList());
        QCOMPARE(raw.run(QStringLiteral("CREATE TABLE IDE (ID INTEGER PRIMARY KEY AUTOINCREMENT, %1, %2)")
                             .arg(column, columns.join(QStringLiteral(", ")))),
                 QStringList());
        QCOMPARE(raw.run(QStringLiteral("INSERT INTO IDE (Code) VALUES ('1')")), QStringList());
    }
    taintedCalls = 0;

    QVERIFY(AssessmentStore::checkFile(folder.databasePath()).verdict != AssessmentStore::FileCheck::Usable);
    QCOMPARE(taintedCalls, 0);

    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), QStringLiteral("2"));
    QVERIFY(!ide->update());
    QVERIFY2(ide->lastError().contains(QStringLiteral("unsafe use of tainted()")), qPrintable(ide->lastError()));
    QCOMPARE(taintedCalls, 0);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--writer") == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    StoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "StoreTest.moc"
