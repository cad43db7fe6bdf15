// What only the server engine has: the checks of a server database, its
// upgrade, an unreachable or dropped connection, the Persian order through
// the server's expression index, and several workstations (processes) on one
// database at the same moment. The rules both engines share are StoreTest's.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <libpq-fe.h>

#include "TestDatabase.h"
#include "store/AssessmentStore.h"
#include "store/History.h"
#include "store/DatabaseSetting.h"
#include "store/Engine.h"
#include "store/RecordView.h"
#include "store/Schema.h"
#include "store/ServerSetup.h"

namespace {

#define REQUIRE_DATABASE(db) QVERIFY2((db).isValid(), qPrintable((db).error()))

using Change = AssessmentStore::Change;

const char *failureName(RecordView::Failure failure)
{
    switch (failure) {
    case RecordView::Failure::None: return "None";
    case RecordView::Failure::Refused: return "Refused";
    case RecordView::Failure::Busy: return "Busy";
    case RecordView::Failure::ConnectionLost: return "ConnectionLost";
    case RecordView::Failure::OutcomeUnknown: return "OutcomeUnknown";
    case RecordView::Failure::RowGone: return "RowGone";
    case RecordView::Failure::CodeTaken: return "CodeTaken";
    case RecordView::Failure::Closed: return "Closed";
    }
    return "?";
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Waits for "go" on standard input, so that workstations start together.
void waitForStart()
{
    char line[16] = {};
    if (!std::fgets(line, sizeof line, stdin))
        std::exit(9);
}

// One write of a workstation that claims a code: 1 when it was written, 0
// when the other workstation took the code first (counted in retries), -1
// (said on stderr) when it failed otherwise.
int claimOnce(AssessmentStore &store, const QList<Change> &changes, RecordView *speaker, int *retries)
{
    if (store.write(changes))
        return 1;
    if (speaker->failure() == RecordView::Failure::CodeTaken) {
        ++*retries;
        return 0;
    }
    std::fprintf(stderr, "write failed (%s): %s\n", failureName(speaker->failure()), qPrintable(speaker->lastError()));
    return -1;
}

// A workstation registering subjects as the registration panel does: the
// next code is the last subject's + 1, and both rows claim it; a code
// another workstation took first is proposed afresh. Prints "retries <n>".
int registerSubjects(int count)
{
    AssessmentStore store;
    if (!store.isOpen()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(store.errorText()));
        return 2;
    }
    RecordView *lookup = store.open(QStringLiteral("IDE"));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    waitForStart();
    int retries = 0;
    for (int registered = 0; registered < count;) {
        lookup->refresh();
        lookup->moveLast();
        if (lookup->failed()) {
            std::fprintf(stderr, "read failed: %s\n", qPrintable(lookup->lastError()));
            return 3;
        }
        const QString code = QString::number(lookup->getField(QStringLiteral("Code")).toLongLong() + 1);
        ide->addNew();
        ide->setField(QStringLiteral("Code"), code);
        ide->setField(QStringLiteral("FName"), QStringLiteral("workstation %1").arg(QCoreApplication::applicationPid()));
        answer->addNew();
        answer->setField(QStringLiteral("Code"), code);
        const int claimed = claimOnce(store, {Change::claimCode(ide), Change::claimCode(answer)}, ide, &retries);
        if (claimed < 0)
            return 4;
        registered += claimed;
    }
    say(QStringLiteral("retries %1").arg(retries));
    return 0;
}

// A workstation deleting subjects 1 ... count, each as one write of its two rows.
int deleteSubjects(int count)
{
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    waitForStart();
    for (int n = 1; n <= count; ++n) {
        ide->setFilter(QStringLiteral("Code"), QString::number(n));
        answer->setFilter(QStringLiteral("Code"), QString::number(n));
        if (!store.write({Change::remove(ide), Change::remove(answer)})) {
            std::fprintf(stderr, "delete %d failed (%s): %s\n", n, failureName(ide->failure()),
                         qPrintable(ide->lastError()));
            return 3;
        }
    }
    say(QStringLiteral("deleted"));
    return 0;
}

// A workstation testing subjects count ... 1, while another deletes them
// from 1 up: it reads the subject, takes a moment, then writes its answers
// and its total as the test window does (one write of the two rows). Prints
// "written <n> vanished <m> gone <k>": written, deleted before it was read,
// deleted between the read and the write (refused, nothing written). Any
// other failure ends it.
int editSubjects(int count)
{
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    waitForStart();
    QRandomGenerator random(quint32(QCoreApplication::applicationPid()));
    int written = 0, vanished = 0, gone = 0;
    for (int n = count; n >= 1; --n) {
        ide->setFilter(QStringLiteral("Code"), QString::number(n));
        answer->setFilter(QStringLiteral("Code"), QString::number(n));
        if (!ide->hasCurrent() || !answer->hasCurrent()) {
            ++vanished;
            continue;
        }
        for (int item = 1; item <= 28; ++item)
            answer->setField(QString::number(item), QString::number(item % 4));
        ide->setField(QStringLiteral("kol"), QStringLiteral("42"));
        QThread::usleep(random.bounded(3000));
        if (store.write({Change::update(answer), Change::update(ide)})) {
            ++written;
        } else if (answer->failure() == RecordView::Failure::RowGone && ide->failure() == RecordView::Failure::RowGone
                   && answer->isDirty() && ide->isDirty()) {
            ++gone;
        } else {
            std::fprintf(stderr, "write %d failed (%s): %s\n", n, failureName(answer->failure()),
                         qPrintable(answer->lastError()));
            return 3;
        }
    }
    say(QStringLiteral("written %1 vanished %2 gone %3").arg(written).arg(vanished).arg(gone));
    return 0;
}

// A workstation changing its subject's code (FName mine) count times, each
// time to one more than the highest of its own and the other workstation's
// subject's (FName theirs): the two claim the same codes, as two operators
// correcting codes at the same moment may. Prints "retries <n>".
int recodeSubjects(const QString &mine, const QString &theirs, int count)
{
    AssessmentStore store;
    if (!store.isOpen()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(store.errorText()));
        return 2;
    }
    RecordView *own = store.open(QStringLiteral("IDE"));
    RecordView *other = store.open(QStringLiteral("IDE"));
    waitForStart();
    int retries = 0;
    for (int changed = 0; changed < count;) {
        own->setFilter(QStringLiteral("FName"), mine);
        other->setFilter(QStringLiteral("FName"), theirs);
        if (!own->hasCurrent() || !other->hasCurrent()) {
            std::fprintf(stderr, "read failed: %s%s\n", qPrintable(own->lastError()), qPrintable(other->lastError()));
            return 3;
        }
        const qint64 next =
            qMax(own->getField(QStringLiteral("Code")).toLongLong(), other->getField(QStringLiteral("Code")).toLongLong())
            + 1;
        own->setField(QStringLiteral("Code"), QString::number(next));
        const int claimed = claimOnce(store, {Change::claimCode(own)}, own, &retries);
        if (claimed < 0)
            return 4;
        changed += claimed;
    }
    say(QStringLiteral("retries %1").arg(retries));
    return 0;
}

// A workstation that registers subjects first, first + 1, ... without end,
// and says "begin <n>", then "done <n>" or "failed <n> <failure>" for each.
// A failed subject is tried again after a pause; a retry that finds its code
// taken means that an earlier try reached the server after all, and says
// "kept <n>" before "done <n>".
int writeSubjects(int first)
{
    AssessmentStore::setBusyTimeout(500);
    AssessmentStore store;
    if (!store.isOpen()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(store.errorText()));
        return 2;
    }
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    for (int n = first;;) {
        const QString code = QString::number(n);
        ide->addNew();
        ide->setField(QStringLiteral("Code"), code);
        answer->addNew();
        answer->setField(QStringLiteral("Code"), code);
        for (int item = 1; item <= 28; ++item)
            answer->setField(QString::number(item), QString::number((n + item) % 4));
        say(QStringLiteral("begin %1").arg(n));
        const bool written = store.write({Change::claimCode(ide), Change::claimCode(answer)});
        if (written || ide->failure() == RecordView::Failure::CodeTaken) {
            if (!written)
                say(QStringLiteral("kept %1").arg(n));
            say(QStringLiteral("done %1").arg(n));
            ++n;
        } else {
            say(QStringLiteral("failed %1 %2 %3")
                    .arg(n)
                    .arg(QLatin1String(failureName(ide->failure())))
                    .arg(ide->lastError().simplified()));
            QThread::msleep(50);
        }
    }
}

// Starts the test program itself in a mode, as another workstation.
std::unique_ptr<QProcess> workstation(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QCoreApplication::applicationFilePath(), arguments);
    return process;
}

// Lets the workstations go at the same moment (each waits for "go").
void startTogether(const QList<QProcess *> &processes)
{
    for (QProcess *process : processes)
        process->write("go\n");
    for (QProcess *process : processes)
        process->waitForBytesWritten();
}

// A plain libpq session beside the store's, for another workstation that
// must act from a thread of the test while the store waits.
struct Session
{
    PGconn *conn = nullptr;
    explicit Session(const QString &connection) { conn = PQconnectdb(connection.toUtf8().constData()); }
    ~Session() { PQfinish(conn); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    bool isOpen() const { return PQstatus(conn) == CONNECTION_OK; }
    // The statement's first value, or "ERROR: ..." when it failed.
    QString value(const char *sql) const
    {
        PGresult *result = PQexec(conn, sql);
        QString text;
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            text = QStringLiteral("ERROR: ") + QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        else if (PQntuples(result) > 0)
            text = QString::fromUtf8(PQgetvalue(result, 0, 0));
        PQclear(result);
        return text;
    }
};

// The connection string of the test's database for a plain session.
QString plainConnection(const TestDatabase &db, const QString &extra = QString())
{
    const TestDatabase::ServerInfo server = TestDatabase::serverInfo();
    return server.connection(db.databaseName(), server.role) + u' ' + extra;
}

// Waits, on a session of its own, until a session of the database waits for
// a lock; false when none did within the time.
bool someoneWaitsForALock(const QString &connection, int timeoutMs)
{
    Session watcher(connection);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // Through pg_locks, which shows every role's waits: pg_stat_activity
        // hides what a session of another role waits for (the store's, of
        // the workstations' role, from the owner's watcher).
        if (watcher.value("SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE NOT "
                          "l.granted AND a.datname = current_database()")
                .toInt()
            > 0)
            return true;
    }
    return false;
}

// Two workstations in the modes given, let go at the same moment; each must
// end well and say "retries <n>": the retries of both, added.
void runTogether(const QStringList &first, const QStringList &second, int *retries)
{
    std::unique_ptr<QProcess> one = workstation(first);
    std::unique_ptr<QProcess> other = workstation(second);
    QVERIFY(one->waitForStarted() && other->waitForStarted());
    QThread::msleep(300); // both have their views open
    startTogether({one.get(), other.get()});
    *retries = 0;
    for (QProcess *process : {one.get(), other.get()}) {
        QVERIFY(process->waitForFinished(120000));
        QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
        const QByteArray out = process->readAllStandardOutput().trimmed();
        QVERIFY2(out.startsWith("retries "), out.constData());
        *retries += out.mid(8).toInt();
    }
}

} // namespace

class ServerStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void refusedDatabase_data();
    void refusedDatabase();
    void olderDatabaseIsUpgraded_data();
    void olderDatabaseIsUpgraded();
    void failedUpgradeLeavesTheDatabaseAlone_data();
    void failedUpgradeLeavesTheDatabaseAlone();
    void unreachableServer_data();
    void unreachableServer();
    void droppedConnectionIsOpenedAgain();
    void serverRestartBetweenOperationsGoesUnnoticed();
    void errorWithoutAStateIsNoLostConnection_data();
    void errorWithoutAStateIsNoLostConnection();
    void persianOrderUsesTheIndex();
    void keptCountFollowsEveryChange();
    void databaseMadeBeforeKeptCountsGetsThem();
    void concurrentRegistrationsNeverShareACode_data();
    void concurrentRegistrationsNeverShareACode();
    void concurrentCodeEditsNeverShareACode_data();
    void concurrentCodeEditsNeverShareACode();
    void writeReplacesWhatItRead_data();
    void writeReplacesWhatItRead();
    void newerSchemaStopsEveryWrite();
    void upgradeEndsTheSessionsOfOlderReleases();
    void deletionRacingAnEditLeavesWholeSubjects();
    void serverStoppedMidWriteLosesNothing();
};

void ServerStoreTest::refusedDatabase_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // a part of the refusal
    QTest::newRow("empty database") << "empty" << "--create-database";
    QTest::newRow("newer release") << "newer" << "newer release";
    QTest::newRow("field missing") << "no field" << "no such column: IDE.Taahol";
    QTest::newRow("version table missing") << "no version" << "no noravel_schema table";
    QTest::newRow("not UTF8") << "ascii" << "encoding is SQL_ASCII";
}

void ServerStoreTest::refusedDatabase()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    TestDatabase db(TestDatabase::Server,
                    kind == QLatin1String("empty") || kind == QLatin1String("ascii") ? ProgramFolder::WithoutDatabase
                                                                                     : ProgramFolder::WithDatabase);
    REQUIRE_DATABASE(db);
    std::optional<DatabaseSetting> setting;
    const TestDatabase::ServerInfo server = TestDatabase::serverInfo();
    if (kind == QLatin1String("ascii")) {
        RawDatabase admin(DatabaseSetting::server(server.connection(QStringLiteral("postgres"), server.admin)));
        const QString name = db.databaseName() + QStringLiteral("_ascii");
        QCOMPARE(admin.run(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name)), QStringList());
        QCOMPARE(admin.run(QStringLiteral("CREATE DATABASE %1 OWNER %2 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' "
                                          "TEMPLATE template0")
                               .arg(name, server.role)),
                 QStringList());
        setting = DatabaseSetting::server(server.connection(name, server.role));
    } else {
        setting = db.setting();
        const QString sql = kind == QLatin1String("newer")      ? QStringLiteral("UPDATE noravel_schema SET version = %1").arg(Schema::Version + 1)
                            : kind == QLatin1String("no field") ? QStringLiteral("ALTER TABLE \"IDE\" DROP COLUMN \"Taahol\"")
                            : kind == QLatin1String("no version") ? QStringLiteral("DROP TABLE noravel_schema")
                                                                  : QString();
        if (!sql.isEmpty())
            QCOMPARE(db.run(sql), QStringList());
    }
    RawDatabase raw(*setting);
    QVERIFY2(raw.isOpen(), qPrintable(raw.error()));
    const QString tables = QStringLiteral("SELECT string_agg(table_name || '.' || column_name, ',' ORDER BY table_name, "
                                          "ordinal_position) FROM information_schema.columns WHERE table_schema = "
                                          "'public'");
    const QString before = raw.value(tables);

    AssessmentStore store(*setting);
    QVERIFY(!store.isOpen());
    QVERIFY(store.isServer());
    QVERIFY2(store.errorText().contains(error), qPrintable(store.errorText()));
    QCOMPARE(AssessmentStore::openStores(), 0);
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->addNew();
    QVERIFY(!view->update());
    QCOMPARE(view->failure(), RecordView::Failure::Closed);
    QCOMPARE(raw.value(tables), before); // nothing was made or changed
    QVERIFY(!QFile::exists(db.folder().databasePath())); // nor was the embedded file made instead
}

// The server's upgrade is the one of Schema's description (StoreTest checks
// its statements on a later version). No server database older than this
// release's version exists; these tests make one look older, by the field
// and indexes an older version lacked, to see the upgrade of a database
// that stores hold open run as the file's does.

// Makes the test's database look like one of version 2: without the flag
// setting, and (as a database of an older release may) without the Persian
// order indexes.
namespace {
void makeVersion(const TestDatabase &db, int version)
{
    if (version < 4) // the history, with its indexes
        QCOMPARE(db.run(QStringLiteral("DROP TABLE \"History\"")), QStringList());
    if (version < 3) {
        QCOMPARE(db.run(QStringLiteral("DROP INDEX \"IDE_FName_Order\"")), QStringList());
        QCOMPARE(db.run(QStringLiteral("DROP INDEX \"IDE_LName_Order\"")), QStringList());
        QCOMPARE(db.run(QStringLiteral("ALTER TABLE \"Theme\" DROP COLUMN \"Flag\"")), QStringList());
    }
    QCOMPARE(db.run(QStringLiteral("UPDATE noravel_schema SET version = %1").arg(version)), QStringList());
}
} // namespace

// An older database is upgraded in one transaction when first opened; the
// second workstation finds it current.
void ServerStoreTest::olderDatabaseIsUpgraded_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 2") << 2;
    QTest::newRow("version 3") << 3;
}

void ServerStoreTest::olderDatabaseIsUpgraded()
{
    QFETCH(int, version);
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    db.actAs(TestDatabase::Role::Owner); // the owner upgrades (ServerAdminTest: the workstations' role may not)
    makeVersion(db, version);
    if (version >= 3)
        QCOMPARE(db.run(QStringLiteral("UPDATE \"Theme\" SET \"Flag\" = ''")), QStringList());
    QVERIFY(db.raw().exec(QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"FName\") VALUES (?, ?), (?, ?)"),
                          {QStringLiteral("1"), QStringLiteral("ژاله"), QStringLiteral("2"), QStringLiteral("بهروز")}));
    const QString theme = db.value(QStringLiteral("SELECT \"TH\" || '|' || \"Name\" FROM \"Theme\""));
    {
        AssessmentStore store;
        QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
        QCOMPARE(store.open(QStringLiteral("IDE"))->distinctValues(QStringLiteral("FName"), QString(), QString(), 5),
                 (QStringList{QStringLiteral("بهروز"), QStringLiteral("ژاله")}));
        // The settings row as it was, its new field the empty text.
        RecordView *settings = store.open(QStringLiteral("Theme"));
        QCOMPARE(settings->getField(QStringLiteral("TH")) + u'|' + settings->getField(QStringLiteral("Name")), theme);
        QCOMPARE(settings->getField(QStringLiteral("Flag")), QString());
        settings->setField(QStringLiteral("Flag"), QStringLiteral("28:1"));
        QVERIFY2(settings->update(), qPrintable(settings->lastError()));
    }
    QCOMPARE(db.value(QStringLiteral("SELECT version FROM noravel_schema")), QString::number(Schema::Version));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname LIKE '%_Order'")),
             QStringLiteral("2"));
    QCOMPARE(db.value(QStringLiteral("SELECT \"Flag\" FROM \"Theme\"")), QStringLiteral("28:1"));
    // The history, empty, with its indexes; the first change of a subject is in it.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"History\"")), QStringLiteral("0"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname IN ('History_Code', "
                                     "'History_Deleted', 'History_Undone')")),
             QStringLiteral("3"));
    db.actAs(TestDatabase::Role::Workstation); // which may work on the new table now
    AssessmentStore again;
    QVERIFY(again.isOpen());
    RecordView *subject = again.open(QStringLiteral("IDE"));
    subject->setFilter(QStringLiteral("Code"), QStringLiteral("2"));
    QVERIFY(subject->deleteCurrent());
    QString error;
    const QList<History::Entry> deleted = again.deletedSubjects(5, &error);
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().code, QStringLiteral("2"));
    QCOMPARE(again.bringBack(deleted.first().id, &error), AssessmentStore::BringBack::Done);
    QCOMPARE(db.value(QStringLiteral("SELECT \"FName\" FROM \"IDE\" WHERE \"Code\" = '2'")), QStringLiteral("بهروز"));
}

void ServerStoreTest::failedUpgradeLeavesTheDatabaseAlone_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 2") << 2;
    QTest::newRow("version 3") << 3;
}

void ServerStoreTest::failedUpgradeLeavesTheDatabaseAlone()
{
    QFETCH(int, version);
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    db.actAs(TestDatabase::Role::Owner);
    makeVersion(db, version);
    const QString columns = QStringLiteral("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM "
                                           "information_schema.columns WHERE table_name = 'Theme'");
    const QString before = db.value(columns);
    // Another workstation holds the tables: the field cannot be added.
    RawDatabase holder(db, 0);
    QVERIFY(holder.hold(RawDatabase::Writes));
    const int busyBefore = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(100);
    std::optional<AssessmentStore> store(std::in_place);
    AssessmentStore::setBusyTimeout(busyBefore);
    QVERIFY(!store->isOpen());
    QVERIFY2(store->errorText().contains(QStringLiteral("could not be upgraded to version %1").arg(Schema::Version))
                 && store->errorText().contains(QStringLiteral("left unchanged")),
             qPrintable(store->errorText()));
    store.reset();
    holder.rollback();
    QCOMPARE(db.value(QStringLiteral("SELECT version FROM noravel_schema")), QString::number(version));
    QCOMPARE(db.value(columns), before);
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname LIKE '%_Order'")),
             version < 3 ? QStringLiteral("0") : QStringLiteral("2"));
    QCOMPARE(db.value(QStringLiteral("SELECT to_regclass('\"History\"') IS NULL")), QStringLiteral("true"));
    AssessmentStore again; // once nobody holds it, the upgrade goes through
    QVERIFY2(again.isOpen(), qPrintable(again.errorText()));
    QCOMPARE(db.value(QStringLiteral("SELECT version FROM noravel_schema")), QString::number(Schema::Version));
}

void ServerStoreTest::unreachableServer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("no server on the socket") << "no server" << "No such file or directory";
    QTest::newRow("a role the server does not know") << "no role" << "role \"nobody_here\" does not exist";
    QTest::newRow("a database the server does not have") << "no database" << "database \"no_such_db\" does not exist";
}

void ServerStoreTest::unreachableServer()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    ProgramFolder folder(ProgramFolder::WithoutDatabase);
    QVERIFY(folder.isValid());
    const TestDatabase::ServerInfo server = TestDatabase::serverInfo();
    QVERIFY(server.valid());
    QTemporaryDir empty;
    TestDatabase::ServerInfo nowhere = server;
    nowhere.host = empty.path();
    const QString connection = kind == QLatin1String("no server") ? nowhere.connection(QStringLiteral("noravel"), server.role)
                               : kind == QLatin1String("no role") ? server.connection(QStringLiteral("postgres"), QStringLiteral("nobody_here"))
                                                                  : server.connection(QStringLiteral("no_such_db"), server.role);
    const DatabaseSetting setting = DatabaseSetting::server(connection + QStringLiteral(" connect_timeout=3"));
    QCOMPARE(setting.kind(), DatabaseSetting::Server);
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    QElapsedTimer clock;
    clock.start();
    AssessmentStore store(setting);
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(!store.isOpen());
    QVERIFY2(store.errorText().contains(error), qPrintable(store.errorText()));
    QCOMPARE(store.location(), setting.address());
    QVERIFY(store.location().contains(QStringLiteral("port=") + server.port));
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->addNew();
    QVERIFY(!view->update());
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

// The server ends the connection (a restart, an administrator) while the
// store is idle: the next operation, read or write, finds it closed and is
// made on a new connection, as if nothing had happened.
void ServerStoreTest::droppedConnectionIsOpenedAgain()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), QStringLiteral("1"));
    answer->addNew();
    answer->setField(QStringLiteral("Code"), QStringLiteral("1"));
    QVERIFY(store.write({Change::update(ide), Change::update(answer)}));

    const auto cut = [&] {
        return db.value(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
                                       "current_database() AND application_name = 'Noravel'"));
    };
    QCOMPARE(cut(), QStringLiteral("1")); // the one shared connection
    ide->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
    QVERIFY2(!ide->failed(), qPrintable(ide->lastError()));
    QVERIFY(ide->hasCurrent());

    // A write after the connection was ended.
    ide->setField(QStringLiteral("kol"), QStringLiteral("12"));
    QCOMPARE(cut(), QStringLiteral("1"));
    QVERIFY2(ide->update(), qPrintable(ide->lastError()));
    QCOMPARE(db.value(QStringLiteral("SELECT \"kol\" FROM \"IDE\"")), QStringLiteral("12"));
    QCOMPARE(cut(), QStringLiteral("1")); // still one connection
}

// The server is restarted between two operations (an administrator, an
// update, a power cut of the server alone): the store's connection went with
// it, and the next read and the next write go on over a new one, without a
// message.
void ServerStoreTest::serverRestartBetweenOperationsGoesUnnoticed()
{
    PrivateServer server;
    QString output;
    QVERIFY2(server.start(&output), qPrintable(output));
    TestDatabase db(server.info);
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), QStringLiteral("1"));
    QVERIFY2(ide->update(), qPrintable(ide->lastError()));
    for (const char *after : {"a read", "a write"}) {
        QVERIFY2(TestDatabase::controlServer(QStringLiteral("restart"), server.state.path(), &output), qPrintable(output));
        if (qstrcmp(after, "a read") == 0) {
            ide->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
            QVERIFY2(!ide->failed(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(after), ide->lastError())));
            QVERIFY(ide->hasCurrent());
        } else {
            ide->setField(QStringLiteral("kol"), QStringLiteral("7"));
            QVERIFY2(ide->update(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(after), ide->lastError())));
        }
    }
    QCOMPARE(RawDatabase(db).value(QStringLiteral("SELECT \"Code\" || '|' || \"kol\" FROM \"IDE\"")),
             QStringLiteral("1|7"));
}

void ServerStoreTest::errorWithoutAStateIsNoLostConnection_data()
{
    QTest::addColumn<QString>("state");   // the failure's SQLSTATE, empty for none
    QTest::addColumn<bool>("sessionEnded"); // the server ended the session first
    QTest::addColumn<int>("trouble");
    QTest::newRow("Qt's own, on a sound connection") << QString() << false << int(Engine::Trouble::Other);
    QTest::newRow("libpq's, the server having closed the connection") << QString() << true
                                                                       << int(Engine::Trouble::ConnectionLost);
    QTest::newRow("the server's refusal") << QStringLiteral("23505") << false << int(Engine::Trouble::Other);
    QTest::newRow("a lock wait ended") << QStringLiteral("55P03") << false << int(Engine::Trouble::Busy);
    QTest::newRow("the server shutting down") << QStringLiteral("57P01") << false << int(Engine::Trouble::ConnectionLost);
}

// A failure without a state code is Qt's own (a value it could not bind, a
// statement it could not make) unless the connection itself is gone: it is
// not taken for a lost connection, which would drop a sound one.
void ServerStoreTest::errorWithoutAStateIsNoLostConnection()
{
    QFETCH(QString, state);
    QFETCH(bool, sessionEnded);
    QFETCH(int, trouble);
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    ServerEngine engine(db.setting());
    const QString connection = QStringLiteral("classified");
    QCOMPARE(engine.connectOnly(connection, 5000), QString());
    const QSqlError error(QStringLiteral("Unable to bind value"), state.isEmpty() ? QString() : QStringLiteral("refused"),
                          QSqlError::StatementError, state);
    if (sessionEnded) {
        QCOMPARE(db.value(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
                                         "current_database() AND application_name = 'Noravel'")),
                 QStringLiteral("1"));
        // As soon as the session's end has reached this side.
        QTRY_COMPARE_WITH_TIMEOUT(int(engine.classify(connection, error)), trouble, 10000);
    } else {
        QCOMPARE(int(engine.classify(connection, error)), trouble);
    }
    engine.close(connection);
}

// The name lists read the server's expression index, the key compared by
// code point as the file's.
void ServerStoreTest::persianOrderUsesTheIndex()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    QCOMPARE(db.run(QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"FName\") SELECT i::text, 'نام ' || i FROM "
                                   "generate_series(1, 2000) i")),
             QStringList());
    QCOMPARE(db.run(QStringLiteral("ANALYZE \"IDE\"")), QStringList());
    const ServerEngine engine(db.setting());
    const QString key = engine.persianOrderKey(QStringLiteral("\"FName\""));
    const QStringList plan = db.run(QStringLiteral("EXPLAIN SELECT \"FName\", %1 FROM \"IDE\" WHERE %1 >= 'ن' AND %1 < 'و' "
                                                   "AND %1 <> '' ORDER BY %1, \"FName\" LIMIT 1")
                                        .arg(key));
    QVERIFY2(plan.join(u'\n').contains(QStringLiteral("IDE_FName_Order")), qPrintable(plan.join(u'\n')));
}

// The server keeps the count of the subjects' tables as rows come and go:
// after each way a row is added or removed (the store's writes, statements
// of many rows, a change rolled back, an emptied table, a reload in one
// transaction as a restore does), the count a view reads is the true one.
void ServerStoreTest::keptCountFollowsEveryChange()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    auto registerOne = [&](const QString &code) {
        ide->addNew();
        ide->setField(QStringLiteral("Code"), code);
        answer->addNew();
        answer->setField(QStringLiteral("Code"), code);
        return store.write({Change::claimCode(ide), Change::claimCode(answer)});
    };
    auto removeOne = [&](const QString &code) {
        ide->setFilter(QStringLiteral("Code"), code);
        answer->setFilter(QStringLiteral("Code"), code);
        const bool removed = store.write({Change::remove(ide), Change::remove(answer)});
        ide->setFilter(QString(), QString());
        answer->setFilter(QString(), QString());
        return removed;
    };
    const QStringList manyRows{
        QStringLiteral("INSERT INTO \"IDE\" (\"Code\") SELECT i::text FROM generate_series(100, 149) i"),
        QStringLiteral("INSERT INTO \"Answer\" (\"Code\") SELECT i::text FROM generate_series(100, 149) i")};
    const struct
    {
        const char *change;
        std::function<bool()> make;
    } changes[] = {
        {"a registration", [&] { return registerOne(QStringLiteral("1")) && registerOne(QStringLiteral("2")); }},
        {"fifty rows in one statement", [&] { return db.run(manyRows.join(u';')).isEmpty(); }},
        {"a deletion", [&] { return removeOne(QStringLiteral("1")); }},
        {"twenty rows deleted in one statement",
         [&] {
             return db.run(QStringLiteral("DELETE FROM \"IDE\" WHERE \"Code\"::int >= 130; DELETE FROM \"Answer\" "
                                          "WHERE \"Code\"::int >= 130"))
                 .isEmpty();
         }},
        {"rows added and rolled back",
         [&] {
             return db.run(QStringLiteral("BEGIN; INSERT INTO \"IDE\" (\"Code\") VALUES ('7'), ('8'); "
                                          "DELETE FROM \"Answer\"; ROLLBACK"))
                 .isEmpty();
         }},
        {"a reload in one transaction",
         [&] {
             return db.run(QStringLiteral("BEGIN; DELETE FROM \"IDE\"; DELETE FROM \"Answer\"; ") + manyRows.join(u';')
                           + QStringLiteral("; COMMIT"))
                 .isEmpty();
         }},
        {"emptied tables", [&] { return db.run(QStringLiteral("TRUNCATE \"IDE\", \"Answer\"")).isEmpty(); }},
        {"a registration into the emptied tables", [&] { return registerOne(QStringLiteral("5")); }},
    };
    for (const auto &change : changes) {
        QVERIFY2(change.make(), change.change);
        for (const QString &table : {QStringLiteral("IDE"), QStringLiteral("Answer")}) {
            const QString truth = db.value(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
            AssessmentStore reader; // another workstation's view of it
            const QString read = QString::number(reader.open(table)->recordCount());
            const QString kept = db.value(QStringLiteral("SELECT n FROM noravel_rows WHERE table_name = '%1'").arg(table));
            QVERIFY2(read == truth && kept == truth,
                     qPrintable(QStringLiteral("after %1, %2 holds %3 rows; the view counted %4, the kept count is %5")
                                    .arg(QLatin1String(change.change), table, truth, read, kept)));
        }
    }
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("1"));
}

// A database made before the server kept counts (no noravel_rows, indexes
// of the field alone) gets them at its first opening, counted right, its
// field indexes ending with the key; while another workstation holds the
// tables it opens without them and counts the rows itself.
void ServerStoreTest::databaseMadeBeforeKeptCountsGetsThem()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    db.actAs(TestDatabase::Role::Owner); // who may make them
    QStringList older{QStringLiteral("DROP TABLE noravel_rows"), QStringLiteral("DROP FUNCTION noravel_count_rows CASCADE")};
    for (const Schema::Index &index : Schema::indexes()) {
        if (!index.persianOrder)
            older << QStringLiteral("DROP INDEX %1").arg(Schema::quoted(index.name))
                  << QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                         .arg(Schema::quoted(index.name), Schema::quoted(index.table), Schema::quoted(index.field));
    }
    older << QStringLiteral("INSERT INTO \"IDE\" (\"Code\") SELECT i::text FROM generate_series(1, 30) i");
    QCOMPARE(db.run(older.join(u';')), QStringList());
    const QString keyedIndexes =
        QStringLiteral("SELECT count(*) FROM pg_indexes WHERE tablename IN ('IDE', 'Answer') AND indexdef LIKE '%, \"ID\")'");
    QCOMPARE(db.value(keyedIndexes), QStringLiteral("0"));

    {
        RawDatabase holder(db, 0);
        QVERIFY(holder.hold(RawDatabase::Writes));
        const int busyBefore = AssessmentStore::busyTimeout();
        AssessmentStore::setBusyTimeout(100);
        AssessmentStore store;
        AssessmentStore::setBusyTimeout(busyBefore);
        QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
        QCOMPARE(store.open(QStringLiteral("IDE"))->recordCount(), 30);
        holder.rollback();
        QCOMPARE(db.value(QStringLiteral("SELECT to_regclass('noravel_rows') IS NULL")), QStringLiteral("true"));
    }

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    QCOMPARE(db.value(QStringLiteral("SELECT n FROM noravel_rows WHERE table_name = 'IDE'")), QStringLiteral("30"));
    QCOMPARE(db.value(keyedIndexes).toInt(), int(std::count_if(Schema::indexes().cbegin(), Schema::indexes().cend(), [](const Schema::Index &index) {
                 return !index.persianOrder && (index.table == QLatin1String("IDE") || index.table == QLatin1String("Answer"));
             })));
    QCOMPARE(db.run(QStringLiteral("DELETE FROM \"IDE\" WHERE \"Code\"::int > 20")), QStringList());
    QCOMPARE(store.open(QStringLiteral("IDE"))->recordCount(), 20);
    // The workstations' role reads the counts made after it was given its rights.
    db.actAs(TestDatabase::Role::Workstation);
    AssessmentStore workstation;
    QVERIFY2(workstation.isOpen(), qPrintable(workstation.errorText()));
    QCOMPARE(workstation.open(QStringLiteral("IDE"))->recordCount(), 20);
}

// The database's default isolation, as an administrator may set it: the
// writes ask for the one they are built for, so the same holds under each.
void isolationRows()
{
    QTest::addColumn<QString>("isolation");
    QTest::newRow("the server's default") << QString();
    QTest::newRow("serializable by default") << QStringLiteral("serializable");
    QTest::newRow("repeatable read by default") << QStringLiteral("repeatable read");
}

void setDefaultIsolation(const TestDatabase &db, const QString &isolation)
{
    if (isolation.isEmpty())
        return;
    QCOMPARE(db.run(QStringLiteral("ALTER DATABASE %1 SET default_transaction_isolation = '%2'")
                        .arg(Schema::quoted(db.databaseName()), isolation)),
             QStringList());
    QCOMPARE(Session(plainConnection(db)).value("SHOW default_transaction_isolation"), isolation);
}

void ServerStoreTest::concurrentRegistrationsNeverShareACode_data()
{
    isolationRows();
}

// Two workstations register 200 subjects each at the same moment, each
// proposing the last subject's code + 1 as the registration does: 400
// subjects with 400 codes, each with its answer row.
void ServerStoreTest::concurrentRegistrationsNeverShareACode()
{
    QFETCH(QString, isolation);
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    setDefaultIsolation(db, isolation);
    int retries = 0;
    runTogether({QStringLiteral("--register"), QStringLiteral("200")}, {QStringLiteral("--register"), QStringLiteral("200")},
                &retries);
    if (QTest::currentTestFailed())
        return;
    qInfo("%d codes were taken by the other workstation first and proposed again", retries);
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("400"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(DISTINCT \"Code\") FROM \"IDE\"")), QStringLiteral("400"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(DISTINCT \"Code\") FROM \"Answer\"")), QStringLiteral("400"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\" i JOIN \"Answer\" a ON a.\"Code\" = i.\"Code\"")),
             QStringLiteral("400"));
    QCOMPARE(db.value(QStringLiteral("SELECT min(\"Code\"::int) || '-' || max(\"Code\"::int) FROM \"IDE\"")),
             QStringLiteral("1-400"));
    QVERIFY2(retries > 0, "the two workstations never met on a code: the test proved nothing");
}

void ServerStoreTest::concurrentCodeEditsNeverShareACode_data()
{
    isolationRows();
}

// Two workstations change their subjects' codes 200 times each at the same
// moment, each to one more than the highest of the two: every change
// claims a code the other may claim too. The history's entries, replayed in
// order, show the two subjects never holding one code, and end where the
// subjects are.
void ServerStoreTest::concurrentCodeEditsNeverShareACode()
{
    QFETCH(QString, isolation);
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    setDefaultIsolation(db, isolation);
    QCOMPARE(db.run(QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"FName\") VALUES ('1', 'A'), ('2', 'B')")),
             QStringList());
    int retries = 0;
    runTogether({QStringLiteral("--recode"), QStringLiteral("A"), QStringLiteral("B")},
                {QStringLiteral("--recode"), QStringLiteral("B"), QStringLiteral("A")}, &retries);
    if (QTest::currentTestFailed())
        return;
    qInfo("%d codes were taken by the other workstation first and claimed again", retries);
    QVERIFY2(retries > 0, "the two workstations never met on a code: the test proved nothing");

    QHash<QString, QString> holder{{QStringLiteral("1"), QStringLiteral("A")}, {QStringLiteral("2"), QStringLiteral("B")}};
    const QStringList changes =
        db.run(QStringLiteral("SELECT \"Changes\" FROM \"History\" WHERE \"Action\" = 'edit' ORDER BY \"ID\""));
    QCOMPARE(changes.size(), 400);
    for (const QString &text : changes) {
        const std::optional<QList<History::Change>> decoded = History::decodeChanges(text);
        QVERIFY2(decoded && decoded->size() == 1 && decoded->first().field == QLatin1String("Code"), qPrintable(text));
        const History::Change &change = decoded->first();
        QVERIFY2(holder.contains(change.before), qPrintable(text));
        QVERIFY2(!holder.contains(change.after),
                 qPrintable(QStringLiteral("code %1 given to subject %2 while subject %3 held it")
                                .arg(change.after, holder.value(change.before), holder.value(change.after))));
        holder.insert(change.after, holder.take(change.before));
    }
    QStringList stored = db.run(QStringLiteral("SELECT \"Code\" || \"FName\" FROM \"IDE\" ORDER BY \"FName\""));
    QStringList replayed;
    for (auto it = holder.cbegin(); it != holder.cend(); ++it)
        replayed << it.key() + it.value();
    std::sort(replayed.begin(), replayed.end(), [](const QString &a, const QString &b) { return a.right(1) < b.right(1); });
    QCOMPARE(stored, replayed);
}

void ServerStoreTest::writeReplacesWhatItRead_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("an edit of the field another workstation changed") << false;
    QTest::newRow("a deletion of a subject whose answer another workstation changed") << true;
}

// Another workstation changes the subject and commits while this store's
// write is under way, between its read of the row and its change of it: the
// write waits for the row, and what it records as replaced is what the other
// workstation left (an edit's "before"; a deletion's saved copy, from which
// the subject is brought back whole, the other's answer with it).
void ServerStoreTest::writeReplacesWhatItRead()
{
    QFETCH(bool, deleting);
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    QCOMPARE(db.run(QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"kol\") VALUES ('7', '5'); "
                                   "INSERT INTO \"Answer\" (\"Code\") VALUES ('7')")),
             QStringList());
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    ide->setFilter(QStringLiteral("Code"), QStringLiteral("7"));
    answer->setFilter(QStringLiteral("Code"), QStringLiteral("7"));
    QVERIFY(ide->hasCurrent() && answer->hasCurrent());

    // The other workstation's change, open until this store's write waits for it.
    Session other(plainConnection(db));
    QVERIFY(other.isOpen());
    QCOMPARE(other.value("BEGIN"), QString());
    QCOMPARE(other.value(deleting ? "UPDATE \"Answer\" SET \"5\" = '3' WHERE \"Code\" = '7'"
                                  : "UPDATE \"IDE\" SET \"kol\" = '10' WHERE \"Code\" = '7'"),
             QString());
    bool waited = false;
    QString committed;
    std::thread committer([&] {
        waited = someoneWaitsForALock(plainConnection(db), 20000);
        committed = other.value("COMMIT");
    });
    bool written = false;
    if (deleting) {
        written = store.write({Change::remove(ide), Change::remove(answer)});
    } else {
        ide->setField(QStringLiteral("kol"), QStringLiteral("42"));
        written = ide->update();
    }
    committer.join();
    QVERIFY2(written, qPrintable(ide->lastError()));
    QVERIFY2(waited, "the write never waited for the other workstation's change");
    QCOMPARE(committed, QString());

    QString error;
    if (!deleting) {
        QCOMPARE(db.value(QStringLiteral("SELECT \"kol\" FROM \"IDE\"")), QStringLiteral("42"));
        const QList<History::Entry> entries = store.subjectHistory(QStringLiteral("7"), &error);
        QVERIFY2(!entries.isEmpty(), qPrintable(error));
        QCOMPARE(entries.first().kind(), History::Action::Edit);
        QCOMPARE(entries.first().changes,
                 (QList<History::Change>{{QStringLiteral("kol"), QStringLiteral("10"), QStringLiteral("42")}}));
        return;
    }
    const QList<History::Entry> deletions = store.deletedSubjects(5, &error);
    QCOMPARE(deletions.size(), 1);
    QVERIFY(deletions.first().changes.contains(History::Change{History::answerField(QStringLiteral("5")),
                                                                QStringLiteral("3"), QString()}));
    QCOMPARE(store.bringBack(deletions.first().id, &error), AssessmentStore::BringBack::Done);
    QCOMPARE(db.value(QStringLiteral("SELECT \"5\" || '|' || \"Code\" FROM \"Answer\"")), QStringLiteral("3|7"));
}

// Another release upgraded the database meanwhile (a newer version mark):
// this release's store, opened before, writes nothing more, neither a
// subject's change nor a setting, and says why.
void ServerStoreTest::newerSchemaStopsEveryWrite()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    RecordView *settings = store.open(QStringLiteral("Theme"));
    auto registerOne = [&](const QString &code) {
        ide->addNew();
        ide->setField(QStringLiteral("Code"), code);
        answer->addNew();
        answer->setField(QStringLiteral("Code"), code);
        return store.write({Change::claimCode(ide), Change::claimCode(answer)});
    };
    QVERIFY2(registerOne(QStringLiteral("1")), qPrintable(ide->lastError()));
    QCOMPARE(db.run(QStringLiteral("UPDATE noravel_schema SET version = version + 1")), QStringList());

    QVERIFY(!registerOne(QStringLiteral("2")));
    QCOMPARE(ide->failure(), RecordView::Failure::Refused);
    QVERIFY2(ide->lastError().contains(QStringLiteral("newer release")), qPrintable(ide->lastError()));
    ide->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
    ide->setField(QStringLiteral("FName"), QStringLiteral("x"));
    QVERIFY(!ide->update());
    QVERIFY2(ide->lastError().contains(QStringLiteral("newer release")), qPrintable(ide->lastError()));
    settings->setField(QStringLiteral("Name"), QStringLiteral("another clinic"));
    QVERIFY(!settings->update());
    QVERIFY2(settings->lastError().contains(QStringLiteral("newer release")), qPrintable(settings->lastError()));

    QCOMPARE(db.value(QStringLiteral("SELECT string_agg(\"Code\" || \"FName\", ',') FROM \"IDE\"")), QStringLiteral("1"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"Answer\"")), QStringLiteral("1"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"History\"")), QStringLiteral("1"));
    QVERIFY(db.value(QStringLiteral("SELECT \"Name\" FROM \"Theme\"")) != QLatin1String("another clinic"));
}

// The owner's first opening of a new release upgrades the database, and ends
// the sessions of the program that older releases hold on it, so that they
// do not go on writing as an older release writes (their next connection
// finds the database newer than they read). Sessions of other programs stay.
void ServerStoreTest::upgradeEndsTheSessionsOfOlderReleases()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    makeVersion(db, 3);
    Session older(plainConnection(db, QStringLiteral("application_name=Noravel")));
    Session administrator(plainConnection(db, QStringLiteral("application_name=psql")));
    QVERIFY(older.isOpen() && administrator.isOpen());
    const QString olderPid = older.value("SELECT pg_backend_pid()");

    // Only the owner upgrades; the older release's session above is of the
    // owner's role, as an earlier release's workstations connected.
    db.actAs(TestDatabase::Role::Owner);
    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    QCOMPARE(db.value(QStringLiteral("SELECT version FROM noravel_schema")), QString::number(Schema::Version));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000
           && db.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(olderPid)) != QLatin1String("0")) {
    }
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(olderPid)),
             QStringLiteral("0"));
    QVERIFY(older.value("SELECT 1").startsWith(QLatin1String("ERROR")));
    QCOMPARE(administrator.value("SELECT 1"), QStringLiteral("1"));
    // This store's own session is not ended: it goes on.
    RecordView *ide = store.open(QStringLiteral("IDE"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), QStringLiteral("9"));
    QVERIFY2(ide->update(), qPrintable(ide->lastError()));
}

// One workstation deletes subjects 1 ... 200 while another tests them from
// 200 down: the tester's writes before a deletion reach the server, those
// after it are refused as RowGone with nothing written, and no subject is
// ever left half (an IDE row without its Answer row or the reverse).
void ServerStoreTest::deletionRacingAnEditLeavesWholeSubjects()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    QCOMPARE(db.run(QStringLiteral("INSERT INTO \"IDE\" (\"Code\") SELECT i::text FROM generate_series(1, 200) i")),
             QStringList());
    QCOMPARE(db.run(QStringLiteral("INSERT INTO \"Answer\" (\"Code\") SELECT i::text FROM generate_series(1, 200) i")),
             QStringList());
    std::unique_ptr<QProcess> remover = workstation({QStringLiteral("--delete"), QStringLiteral("200")});
    std::unique_ptr<QProcess> tester = workstation({QStringLiteral("--edit"), QStringLiteral("200")});
    QVERIFY(remover->waitForStarted() && tester->waitForStarted());
    QThread::msleep(300);
    startTogether({remover.get(), tester.get()});
    QVERIFY(remover->waitForFinished(120000) && tester->waitForFinished(120000));
    QVERIFY2(remover->exitCode() == 0, remover->readAllStandardError().constData());
    QVERIFY2(tester->exitCode() == 0, tester->readAllStandardError().constData());
    const QList<QByteArray> counts = tester->readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(counts.size(), 6);
    const int written = counts.at(1).toInt();
    const int gone = counts.at(3).toInt() + counts.at(5).toInt();
    qInfo("the tester wrote %d subjects before their deletion, found %d deleted before it read them and %d deleted "
          "between its read and its write",
          written, counts.at(3).toInt(), counts.at(5).toInt());
    QCOMPARE(written + gone, 200);
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("0"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"Answer\"")), QStringLiteral("0"));
    QVERIFY2(written > 0 && gone > 0, "the two workstations never met: the test proved nothing");
}

// A workstation writes subjects without pause while its server is stopped
// at once (as a crash or a power cut would) and started again: each write
// under way when it stopped fails with a message and leaves nothing half
// written; every subject reported written is there, whole; a write reported
// not done (ConnectionLost) was not kept, which its retry shows by finding
// its code free (a COMMIT cut off with the server gone is reported as of
// unknown outcome instead); and writing goes on once the server is back, on
// a new connection.
void ServerStoreTest::serverStoppedMidWriteLosesNothing()
{
    PrivateServer server;
    QString output;
    QVERIFY2(server.start(&output), qPrintable(output));
    TestDatabase db(server.info);
    REQUIRE_DATABASE(db);
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);

    std::unique_ptr<QProcess> writer = workstation({QStringLiteral("--writer"), QStringLiteral("1")});
    QVERIFY(writer->waitForStarted());
    QSet<int> done;
    QStringList failures;
    QHash<int, QStringList> failuresOf; // each subject's failures, for those found kept later
    QSet<int> kept;
    // Reads the writer's lines until the condition holds; false after the
    // time, or when the writer ended.
    auto readUntil = [&](const std::function<bool()> &condition, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (writer->canReadLine()) {
                const QString line = QString::fromUtf8(writer->readLine()).trimmed();
                const QStringList parts = line.split(u' ');
                if (parts.first() == QLatin1String("done")) {
                    done.insert(parts.at(1).toInt());
                } else if (parts.first() == QLatin1String("kept")) {
                    kept.insert(parts.at(1).toInt());
                } else if (parts.first() == QLatin1String("failed")) {
                    failures << line;
                    failuresOf[parts.at(1).toInt()] << parts.value(2);
                }
            }
            if (condition())
                return true;
            if (clock.elapsed() > timeoutMs || writer->state() != QProcess::Running)
                return false;
            writer->waitForReadyRead(200);
        }
    };
    for (int round = 0; round < 3; ++round) {
        const qsizetype wanted = done.size() + 20 + random.bounded(30);
        QVERIFY2(readUntil([&] { return done.size() >= wanted; }, 60000), writer->readAllStandardError().constData());
        QVERIFY2(TestDatabase::controlServer(QStringLiteral("halt"), server.state.path(), &output), qPrintable(output));
        const qsizetype failedBefore = failures.size();
        QVERIFY2(readUntil([&] { return failures.size() > failedBefore; }, 30000),
                 "no write failed while the server was stopped");
        QVERIFY2(TestDatabase::controlServer(QStringLiteral("resume"), server.state.path(), &output),
                 qPrintable(output));
        const qsizetype doneBefore = done.size();
        QVERIFY2(readUntil([&] { return done.size() >= doneBefore + 5; }, 60000),
                 "the writer did not go on after the server came back");
    }
    writer->kill();
    writer->waitForFinished();
    qInfo("%lld subjects written; %lld failures while the server was stopped, the first: %s", qint64(done.size()),
          qint64(failures.size()), qPrintable(failures.first()));
    // The failures say what happened: the connection, not the data.
    for (const QString &failure : std::as_const(failures))
        QVERIFY2(failure.contains(QStringLiteral("ConnectionLost")) || failure.contains(QStringLiteral("OutcomeUnknown")),
                 qPrintable(failure));
    // A subject found kept by a retry had a try reported of unknown outcome:
    // one reported not done (ConnectionLost) is never kept.
    for (int n : std::as_const(kept))
        QVERIFY2(failuresOf.value(n).contains(QStringLiteral("OutcomeUnknown")),
                 qPrintable(QStringLiteral("subject %1 was kept after the failures %2")
                                .arg(n)
                                .arg(failuresOf.value(n).join(QStringLiteral(", ")))));
    qInfo("%lld subjects reported of unknown outcome were kept after all", qint64(kept.size()));

    RawDatabase raw(db);
    QVERIFY2(raw.isOpen(), qPrintable(raw.error()));
    QSet<int> ide, answer;
    for (const QString &code : raw.run(QStringLiteral("SELECT \"Code\" FROM \"IDE\"")))
        ide.insert(code.toInt());
    for (const QString &code : raw.run(QStringLiteral("SELECT \"Code\" FROM \"Answer\" WHERE \"28\" <> ''")))
        answer.insert(code.toInt());
    QCOMPARE(ide, answer);
    QVERIFY(ide.contains(done));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM \"Answer\"")).toInt(), ide.size());
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--register") == 0)
        return registerSubjects(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--delete") == 0)
        return deleteSubjects(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--edit") == 0)
        return editSubjects(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--writer") == 0)
        return writeSubjects(std::atoi(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--recode") == 0)
        return recodeSubjects(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), 200);
    ServerStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ServerStoreTest.moc"
