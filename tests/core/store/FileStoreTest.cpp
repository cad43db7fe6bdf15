// What only the embedded file has: its checks when opened, its journal and
// sync at commit, a writer killed in the middle of a write, its pages, its
// schema's trust, and the file the engine makes. The rules both engines share
// are StoreTest's.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <optional>
#include <cstring>

#include <sys/stat.h>

#include <sqlite3.h>

#include "RawFile.h"
#include "TestFiles.h"
#include "ProgramFolder.h"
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

class FileStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void refusedFile_data();
    void refusedFile();
    void cleanlyClosedFileIsWholeDatabase();
    void killedWriterLosesNothing();
    void syncsTheFolderAtCommit();
    void schemaCallsNoUntrustedFunction_data();
    void schemaCallsNoUntrustedFunction();
    void readOnlyFileRefusesWrite();
    void plantedSideFileIsRefused_data();
    void plantedSideFileIsRefused();
    void damagedPageIsNotNotFound();
    void nullOfOlderFileReadsAsText();
    void conflictClauseDropIsRefused();
    void fileIsSharedAndReleased();
    void madeFileMatchesTheShippedOne();
};

void FileStoreTest::refusedFile_data()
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

void FileStoreTest::refusedFile()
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


void FileStoreTest::cleanlyClosedFileIsWholeDatabase()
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
void FileStoreTest::killedWriterLosesNothing()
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
void FileStoreTest::syncsTheFolderAtCommit()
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


// A function the schema of a file calls is not run unless it is marked
// harmless: a file cannot make the program run code of its choosing.
void FileStoreTest::schemaCallsNoUntrustedFunction_data()
{
    QTest::addColumn<QString>("column"); // the Code column's definition in IDE
    QTest::newRow("CHECK constraint") << "Code TEXT CHECK (tainted(Code) IS NOT NULL)";
    QTest::newRow("generated column") << "Code TEXT, Shadow TEXT AS (tainted(Code))";
}


void FileStoreTest::schemaCallsNoUntrustedFunction()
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


void FileStoreTest::readOnlyFileRefusesWrite()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QFile::setPermissions(folder.databasePath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    QFile probe(folder.databasePath());
    if (probe.open(QIODevice::ReadWrite))
        QSKIP("file permissions do not bind this user (root)");

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->addNew();
    view->setField(QStringLiteral("Code"), QStringLiteral("2"));
    view->setField(QStringLiteral("FName"), QStringLiteral("kept"));
    QVERIFY(!view->update());
    QVERIFY2(view->lastError().contains(QStringLiteral("readonly")), qPrintable(view->lastError()));
    QVERIFY(view->isNewPending());
    QCOMPARE(view->getField(QStringLiteral("FName")), QStringLiteral("kept"));
}

// Whatever sits in the place of a file the engine makes beside the
// database (the journal, or the log and index of a write-ahead journal) and
// is not a regular file stops the opening: a link would have the journal's
// bytes land in a file outside the folder, a pipe would keep the program
// waiting for ever at the first read.
void FileStoreTest::plantedSideFileIsRefused_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("kind");

    QTest::newRow("journal, a link to a file outside") << "-journal" << "link";
    QTest::newRow("journal, a pipe") << "-journal" << "pipe";
    QTest::newRow("log, a link to a file outside") << "-wal" << "link";
    QTest::newRow("index, a folder") << "-shm" << "folder";
}

void FileStoreTest::plantedSideFileIsRefused()
{
    QFETCH(QString, suffix);
    QFETCH(QString, kind);

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("passwd"));
    const QByteArray victimBytes("root:x:0:0:root:/root:/bin/sh\n");
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(victimBytes);
    }
    const QString side = folder.databasePath() + suffix;
    const QByteArray sideName = QFile::encodeName(side);
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(victim, side));
    else if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(sideName.constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(side));
    const QByteArray before = fileBytes(folder.databasePath());

    {
        AssessmentStore store;
        QVERIFY(!store.isOpen());
        QVERIFY2(store.errorText().contains(QStringLiteral("not a regular file")), qPrintable(store.errorText()));
        RecordView *view = store.open(QStringLiteral("IDE"));
        view->addNew();
        view->setField(QStringLiteral("Code"), QStringLiteral("2"));
        QVERIFY(!view->update());
    }
    QCOMPARE(AssessmentStore::openStores(), 0);
    QCOMPARE(fileBytes(victim), victimBytes);
    QCOMPARE(fileBytes(folder.databasePath()), before);
}

// A damaged page is a failed read, never "no rows"; the other tables of the
// file still read.
void FileStoreTest::damagedPageIsNotNotFound()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    {
        AssessmentStore store;
        QVERIFY(registerSubject(store.open(QStringLiteral("IDE")), store.open(QStringLiteral("Answer")),
                                QStringLiteral("1"), QStringLiteral("Ali")));
    }
    QVERIFY(damageSubjectTable(path));

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    QVERIFY(ide->failed()); // opening the view reads its first row
    ide->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
    QVERIFY2(ide->lastError().contains(QStringLiteral("malformed")), qPrintable(ide->lastError()));
    QCOMPARE(ide->failure(), RecordView::Failure::Refused);
    QVERIFY(!ide->hasCurrent());
    ide->recordCount();
    QVERIFY(ide->failed());
    ide->moveLast();
    QVERIFY(ide->failed() && !ide->hasCurrent());
    RecordView *qus = store.open(QStringLiteral("QUS"));
    qus->setFilter(QStringLiteral("code"), QStringLiteral("404"));
    QVERIFY(!qus->failed());
    QCOMPARE(qus->recordCount(), 0);
}

// A NULL that an older file holds reads as, and matches, the empty text.
void FileStoreTest::nullOfOlderFileReadsAsText()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    {
        RawFile raw(folder.databasePath());
        QCOMPARE(raw.run(QStringLiteral("INSERT INTO IDE (Code) VALUES ('2')")), QStringList());
    }
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->setFilter(QStringLiteral("Tahsil"), QString());
    QCOMPARE(view->recordCount(), 1);
    QCOMPARE(view->getField(QStringLiteral("Code")), QStringLiteral("2"));
    QCOMPARE(view->getField(QStringLiteral("Tahsil")), QString());
    // A new row is written whole, as text.
    RecordView *answer = store.open(QStringLiteral("Answer"));
    answer->addNew();
    answer->setField(QStringLiteral("Code"), QStringLiteral("2"));
    QVERIFY(answer->update());
    RawFile raw(folder.databasePath());
    QCOMPARE(raw.value(QStringLiteral("SELECT typeof(\"28\") || '/' || length(\"28\") FROM Answer")), QStringLiteral("text/0"));
}

// A conflict clause of the file that drops a row without an error: the insert
// is refused, and a subject is never half written.
void FileStoreTest::conflictClauseDropIsRefused()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    {
        // Item 1 may hold each value once; a second row with the same (an
        // empty item) is dropped without an error.
        QString columns = QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT, Code TEXT");
        for (int n = 1; n <= 28; ++n)
            columns += QStringLiteral(", \"%1\" TEXT").arg(n) + (n == 1 ? QStringLiteral(" UNIQUE ON CONFLICT IGNORE") : QString());
        RawFile raw(folder.databasePath());
        for (const QString &sql : {QStringLiteral("DROP TABLE Answer"), QStringLiteral("CREATE TABLE Answer (%1)").arg(columns),
                                   QStringLiteral("INSERT INTO Answer (Code, \"1\") VALUES ('0', '')")})
            QCOMPARE(raw.run(sql), QStringList());
    }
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
    store.close();
    RawFile raw(folder.databasePath());
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM IDE")), QStringLiteral("0"));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM Answer")), QStringLiteral("1"));
}

// Stores on one file share its connection whatever name reaches it; once
// every store is closed nothing holds the file, which can then be replaced.
void FileStoreTest::fileIsSharedAndReleased()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore byDefault;
    AssessmentStore byRelativeName(QStringLiteral("./DGBH.skn"));
    AssessmentStore byPath(folder.databasePath());
    QVERIFY(byDefault.isOpen() && byRelativeName.isOpen() && byPath.isOpen());
    QCOMPARE(byPath.filePath(), QFileInfo(folder.databasePath()).absoluteFilePath());
    QCOMPARE(byPath.location(), byPath.filePath());
    QVERIFY(!byPath.isServer());
    RecordView *ide = byDefault.open(QStringLiteral("IDE"));
    QVERIFY(registerSubject(ide, byDefault.open(QStringLiteral("Answer")), QStringLiteral("1")));
    QCOMPARE(byPath.open(QStringLiteral("IDE"))->recordCount(), 1);
    QCOMPARE(AssessmentStore::openStores(), 3);
    AssessmentStore::closeAll();
    QCOMPARE(AssessmentStore::openStores(), 0);
    QVERIFY(QFile::remove(folder.databasePath()));
    QVERIFY(QFile::copy(ProgramFolder::builtProgramFolder() + QStringLiteral("/DGBH.skn"), folder.databasePath()));
    AssessmentStore again;
    QVERIFY2(again.isOpen(), qPrintable(again.errorText()));
    QCOMPARE(again.open(QStringLiteral("IDE"))->recordCount(), 0);
}

// A file the engine makes from Schema's description has the shipped file's
// tables, columns, keys and indexes, index by index the same text, and its
// version: what a backup of a server database is written into.
void FileStoreTest::madeFileMatchesTheShippedOne()
{
    ProgramFolder folder(ProgramFolder::WithoutDatabase);
    QVERIFY(folder.isValid());
    const QString made = folder.file(QStringLiteral("made.skn"));
    {
        RawFile raw(made);
        QVERIFY(raw.isOpen());
        QCOMPARE(raw.run(QStringLiteral("BEGIN")), QStringList());
        for (const QString &statement : SqliteEngine(made).createStatements(Schema::current()))
            QCOMPARE(raw.run(statement), QStringList());
        QCOMPARE(raw.run(QStringLiteral("COMMIT")), QStringList());
    }
    RawFile shipped(ProgramFolder::builtProgramFolder() + QStringLiteral("/DGBH.skn"));
    RawFile ours(made);
    const QString objects = QStringLiteral("SELECT type || ' ' || name || ' ' || tbl_name FROM sqlite_master ORDER BY name");
    QCOMPARE(ours.run(objects), shipped.run(objects));
    const QString indexes = QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' ORDER BY name");
    QCOMPARE(ours.run(indexes), shipped.run(indexes));
    for (const Schema::Table &table : Schema::tables()) {
        const QString columns = QStringLiteral("SELECT name || ' ' || type || ' ' || pk || ' ' || \"notnull\" FROM "
                                               "pragma_table_info('%1')")
                                    .arg(table.name);
        QCOMPARE(ours.run(columns), shipped.run(columns));
    }
    QCOMPARE(ours.value(QStringLiteral("PRAGMA user_version")), shipped.value(QStringLiteral("PRAGMA user_version")));
    QCOMPARE(AssessmentStore::checkFile(made).verdict, AssessmentStore::FileCheck::Usable);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--writer") == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    FileStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FileStoreTest.moc"
