// What only the server engine has: the checks of a server database, its
// upgrade, an unreachable or dropped connection, the Persian order through
// the server's expression index, and several workstations (processes) on one
// database at the same moment. The rules both engines share are StoreTest's.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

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
        if (store.write({Change::claimCode(ide), Change::claimCode(answer)})) {
            ++registered;
        } else if (ide->failure() == RecordView::Failure::CodeTaken) {
            ++retries;
        } else {
            std::fprintf(stderr, "write failed (%s): %s\n", failureName(ide->failure()), qPrintable(ide->lastError()));
            return 4;
        }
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

// A workstation that registers subjects first, first + 1, ... without end,
// and says "begin <n>", then "done <n>" or "failed <n> <failure>" for each.
// A failed subject is tried again after a pause; a retry that finds its code
// taken means the first try reached the server after all.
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
        if (store.write({Change::claimCode(ide), Change::claimCode(answer)})
            || ide->failure() == RecordView::Failure::CodeTaken) {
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
    void droppedConnectionFailsOnceThenReconnects();
    void persianOrderUsesTheIndex();
    void keptCountFollowsEveryChange();
    void databaseMadeBeforeKeptCountsGetsThem();
    void concurrentRegistrationsNeverShareACode();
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

// The server ends the connection (a restart, a network failure, an
// administrator): the operation under way fails as ConnectionLost, with the
// server's words; the next one connects again. A write cut off this way
// leaves nothing, and the view keeps what it was to write.
void ServerStoreTest::droppedConnectionFailsOnceThenReconnects()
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
    QCOMPARE(ide->failure(), RecordView::Failure::ConnectionLost);
    QVERIFY2(ide->lastError().contains(QStringLiteral("terminat")), qPrintable(ide->lastError()));
    QVERIFY(!ide->hasCurrent());
    ide->setFilter(QStringLiteral("Code"), QStringLiteral("1"));
    QVERIFY2(!ide->failed(), qPrintable(ide->lastError()));
    QVERIFY(ide->hasCurrent());

    // A write while the connection is gone.
    ide->setField(QStringLiteral("kol"), QStringLiteral("12"));
    QCOMPARE(cut(), QStringLiteral("1"));
    QVERIFY(!ide->update());
    QCOMPARE(ide->failure(), RecordView::Failure::ConnectionLost);
    QVERIFY(ide->isDirty());
    QCOMPARE(db.value(QStringLiteral("SELECT \"kol\" FROM \"IDE\"")), QString());
    QVERIFY2(ide->update(), qPrintable(ide->lastError()));
    QCOMPARE(db.value(QStringLiteral("SELECT \"kol\" FROM \"IDE\"")), QStringLiteral("12"));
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

// Two workstations register 200 subjects each at the same moment, each
// proposing the last subject's code + 1 as the registration does: 400
// subjects with 400 codes, each with its answer row.
void ServerStoreTest::concurrentRegistrationsNeverShareACode()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    std::unique_ptr<QProcess> first = workstation({QStringLiteral("--register"), QStringLiteral("200")});
    std::unique_ptr<QProcess> second = workstation({QStringLiteral("--register"), QStringLiteral("200")});
    QVERIFY(first->waitForStarted() && second->waitForStarted());
    QThread::msleep(300); // both have their views open
    startTogether({first.get(), second.get()});
    int retries = 0;
    for (QProcess *process : {first.get(), second.get()}) {
        QVERIFY(process->waitForFinished(120000));
        QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
        const QByteArray out = process->readAllStandardOutput().trimmed();
        QVERIFY2(out.startsWith("retries "), out.constData());
        retries += out.mid(8).toInt();
    }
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
// written; every subject reported written is there, whole; and writing goes
// on once the server is back, on a new connection.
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
    // Reads the writer's lines until the condition holds; false after the
    // time, or when the writer ended.
    auto readUntil = [&](const std::function<bool()> &condition, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (writer->canReadLine()) {
                const QString line = QString::fromUtf8(writer->readLine()).trimmed();
                const QStringList parts = line.split(u' ');
                if (parts.first() == QLatin1String("done"))
                    done.insert(parts.at(1).toInt());
                else if (parts.first() == QLatin1String("failed"))
                    failures << line;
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
        QVERIFY2(failure.contains(QStringLiteral("ConnectionLost")), qPrintable(failure));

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
    ServerStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ServerStoreTest.moc"
