// The fault check: several workstations (fault_workstation processes) work
// through the store on overlapping subjects of one clinic server for a fixed
// time, while the server is restarted as after a crash or stopped a while,
// its sessions are ended, and the network between them and the server (a
// FaultProxy) is cut, stalled, or cut exactly as a write is committed.
// Afterwards FaultCheck holds each workstation's log of what the store
// reported against the database.
//
// The server is one of the test's own (PrivateServer), with its durability
// settings as a clinic's server has them: restarting the suite's shared one
// would fail the tests running beside this one. NORAVEL_FAULT_SECONDS (45 by
// default) and NORAVEL_FAULT_WORKSTATIONS (3) set the run's length and size
// (NORAVEL_FAULT_LOGS=1 keeps the workstations' logs);
// bench/fault_run runs it longer.
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>
#include <random>

#include "FaultCheck.h"
#include "FaultProxy.h"
#include "TestDatabase.h"

namespace {

int setting(const char *variable, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(variable, &ok);
    return ok && value > 0 ? value : fallback;
}

// A superuser's connection to a database of the server, opened anew for
// each use (a restart ends the one before).
class AdminConnection
{
public:
    AdminConnection(const TestDatabase::ServerInfo &server, const QString &database)
        : m_name(QStringLiteral("fault-admin-%1").arg(++s_serial))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(server.host);
        db.setPort(server.port.toInt());
        db.setDatabaseName(database);
        db.setUserName(server.admin);
        if (!db.open())
            m_error = db.lastError().text();
    }
    ~AdminConnection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    QString error() const { return m_error; }

private:
    static inline int s_serial = 0;
    QString m_name;
    QString m_error;
};

// Waits out a stretch of the fault schedule (a timer; no condition is
// waited for).
void pause(int ms)
{
    QTest::qWait(ms);
}

} // namespace

class FaultCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void storeKeepsItsWordUnderFaults();
    void checkerFindsBrokenPromises_data();
    void checkerFindsBrokenPromises();
};

void FaultCheckTest::storeKeepsItsWordUnderFaults()
{
    const int seconds = setting("NORAVEL_FAULT_SECONDS", 45);
    const int workstations = std::max(3, setting("NORAVEL_FAULT_WORKSTATIONS", 3));
    const quint32 seed = quint32(setting("NORAVEL_FAULT_SEED", int(QDateTime::currentMSecsSinceEpoch() % 1000000 + 1)));
    qInfo("fault check: %d workstations for %d s, seed %u (NORAVEL_FAULT_SEED)", workstations, seconds, seed);

    PrivateNetwork network; // first, before any thread
    if (!network.isValid())
        QSKIP(qPrintable(network.error()));
    PrivateServer server;
    QString output;
    QVERIFY2(server.start(&output), qPrintable(output));
    TestDatabase db(server.info);
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    FaultProxy proxy(FaultProxy::serverSocket(server.info.host, server.info.port), &network);
    QString error;
    QVERIFY2(proxy.start(&error), qPrintable(error));
    const QString connection = proxy.connection(db.databaseName(), server.info.workstation);

    // NORAVEL_FAULT_LOGS names a folder that keeps the workstations' logs.
    QTemporaryDir logs;
    QVERIFY(logs.isValid());
    if (qEnvironmentVariableIsSet("NORAVEL_FAULT_LOGS")) {
        logs.setAutoRemove(false);
        qInfo("the workstations' logs are in %s", qPrintable(logs.path()));
    }
    std::vector<std::unique_ptr<QProcess>> processes;
    QMap<QString, QString> logFiles;
    for (int i = 1; i <= workstations; ++i) {
        const QString name = QStringLiteral("fault-ws-%1").arg(i);
        logFiles.insert(name, logs.filePath(name + QStringLiteral(".log")));
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QStringLiteral(NORAVEL_FAULT_WORKSTATION),
                       {name, connection, QString::number(seed * 31 + quint32(i)), QString::number(seconds),
                        logFiles.value(name)});
        QVERIFY2(process->waitForStarted(), qPrintable(process->errorString()));
        processes.push_back(std::move(process));
    }

    // The faults, one after another at random moments, until shortly before
    // the workstations stop.
    std::mt19937 random(seed);
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    QMap<QString, int> faults;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds) * 1000 - 4000) {
        pause(pick(300, 1500));
        switch (pick(0, 8)) {
        case 0: // a crash of the server, and its recovery
            QVERIFY2(TestDatabase::controlServer(QStringLiteral("restart"), server.state.path(), &output),
                     qPrintable(output));
            ++faults[QStringLiteral("server restarted as after a crash")];
            break;
        case 1: // the server down for a while
            QVERIFY2(TestDatabase::controlServer(QStringLiteral("halt"), server.state.path(), &output),
                     qPrintable(output));
            pause(pick(500, 2500));
            QVERIFY2(TestDatabase::controlServer(QStringLiteral("resume"), server.state.path(), &output),
                     qPrintable(output));
            ++faults[QStringLiteral("server stopped a while")];
            break;
        case 2: { // the workstations' sessions ended by the server, one or all
            AdminConnection admin(server.info, QStringLiteral("postgres"));
            QSqlQuery end(admin.db());
            end.prepare(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM (SELECT pid FROM "
                                       "pg_stat_activity WHERE usename = ? AND datname = ? ORDER BY random() LIMIT ?) "
                                       "AS chosen"));
            end.addBindValue(server.info.workstation);
            end.addBindValue(db.databaseName());
            end.addBindValue(pick(0, 1) ? 1 : 1000);
            if (admin.error().isEmpty() && end.exec() && end.next())
                faults[QStringLiteral("sessions ended (pg_terminate_backend)")] += end.value(0).toInt();
            break;
        }
        case 3: // every connection reset, and those made meanwhile
            proxy.reset();
            pause(pick(50, 400));
            proxy.forward();
            ++faults[QStringLiteral("connections reset")];
            break;
        case 4: // a pulled cable: nothing passes, nothing is refused
            proxy.blackhole();
            pause(pick(1000, 5000));
            proxy.forward();
            ++faults[QStringLiteral("network stalled")];
            break;
        default: { // a connection cut as a write is committed
            const FaultProxy::Cut cut = std::array{FaultProxy::Cut::BeforeServer, FaultProxy::Cut::AfterAnswer,
                                                   FaultProxy::Cut::ClientOnly}[pick(0, 2)];
            const bool outOfReach = pick(0, 1);
            proxy.cutAt(FaultProxy::simpleQuery("COMMIT"), cut,
                        outOfReach ? FaultProxy::Mode::Reset : FaultProxy::Mode::Forward);
            if (proxy.waitForCut(3000)) {
                pause(outOfReach ? pick(200, 1500) : 0);
                const char *where[] = {"before the server", "after the server's answer", "on the workstation's side"};
                ++faults[QStringLiteral("COMMIT cut %1%2")
                             .arg(QLatin1String(where[int(cut)]),
                                  outOfReach ? QStringLiteral(", the server then out of reach") : QString())];
            }
            proxy.cutAt(QByteArrayLiteral("\0no client sends this\0"), cut, FaultProxy::Mode::Forward);
            proxy.forward();
            break;
        }
        }
    }
    proxy.forward();
    for (auto &process : processes) {
        QVERIFY2(process->waitForFinished((seconds + 120) * 1000), "a workstation did not end");
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
    }

    QStringList problems;
    QMap<QString, QList<FaultCheck::Operation>> logged;
    for (auto it = logFiles.cbegin(); it != logFiles.cend(); ++it)
        logged.insert(it.key(), FaultCheck::readLog(it.value(), &problems));
    AdminConnection admin(server.info, db.databaseName());
    QVERIFY2(admin.error().isEmpty(), qPrintable(admin.error()));
    QSqlDatabase checked = admin.db();
    const FaultCheck::Report report = FaultCheck::check(checked, logged);
    problems += report.problems;

    qInfo("faults injected:");
    for (auto it = faults.cbegin(); it != faults.cend(); ++it)
        qInfo("  %5d  %s", it.value(), qPrintable(it.key()));
    qInfo("operations and the outcome the store reported:");
    int operations = 0;
    for (auto it = report.outcomes.cbegin(); it != report.outcomes.cend(); ++it) {
        qInfo("  %5d  %s", it.value(), qPrintable(it.key()));
        operations += it.value();
    }
    qInfo("why the operations not done were not:");
    for (auto it = report.failures.cbegin(); it != report.failures.cend(); ++it)
        qInfo("  %5d  %s", it.value(), qPrintable(it.key()));
    qInfo("%d operations, %d history entries, %d subjects at the end", operations, report.entries, report.subjects);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

    // The run did what it is for: every kind of operation was done, faults
    // were injected, and some operations failed under them.
    for (const char *kind : {"register", "edit", "answers", "recode", "delete", "undelete"})
        QVERIFY2(report.outcomes.value(QLatin1String(kind) + QLatin1String(" done")) > 0, kind);
    QVERIFY(!faults.isEmpty());
    int failed = 0;
    for (auto it = report.outcomes.cbegin(); it != report.outcomes.cend(); ++it)
        if (!it.key().endsWith(QLatin1String(" done")))
            failed += it.value();
    QVERIFY(failed > 0);
}

// The checker itself, on a database and logs made to break one promise each:
// it must find every such break, or the fault check proves nothing.
void FaultCheckTest::checkerFindsBrokenPromises_data()
{
    QTest::addColumn<QString>("damage"); // SQL run as the owner after the honest writes
    QTest::addColumn<QString>("lie");    // "sequence outcome": a log line's outcome changed
    QTest::addColumn<QString>("found");  // words of the problem the checker must report

    QTest::newRow("honest") << QString() << QString() << QString();
    QTest::newRow("done, but not kept") << QStringLiteral("DELETE FROM \"History\" WHERE \"ID\" = (SELECT max(\"ID\") "
                                                          "FROM \"History\" WHERE \"Action\" = 'edit')")
                                        << QString() << QStringLiteral("is not in the history where it belongs");
    QTest::newRow("not done, but kept") << QString() << QStringLiteral("6 not-done")
                                        << QStringLiteral("was made by none of its operations");
    QTest::newRow("not done, but kept, and more done after it")
        << QString() << QStringLiteral("3 not-done")
        << QStringLiteral("is not in the history where it belongs; the workstation's next entry there is entry 3 (edit "
                          "of code \"1\"), made by fault-ws-1's operation 3 (edit of code \"1\", reported not-done");
    QTest::newRow("unknown either way") << QString() << QStringLiteral("6 unknown") << QString();
    QTest::newRow("row not as the history gives it")
        << QStringLiteral("UPDATE \"IDE\" SET \"Sen\" = '99' WHERE \"Code\" = '4'") << QString()
        << QStringLiteral("the history gives");
    QTest::newRow("answers lost") << QStringLiteral("UPDATE \"Answer\" SET \"5\" = '' WHERE \"Code\" = '4'")
                                  << QString() << QStringLiteral("the history gives");
    QTest::newRow("a code shared")
        << QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES ('4'); INSERT INTO \"Answer\" (\"Code\") VALUES ('4')")
        << QString() << QStringLiteral("is shared");
    QTest::newRow("a new code the answer row did not follow")
        << QStringLiteral("UPDATE \"Answer\" SET \"Code\" = '1' WHERE \"Code\" = '4'") << QString()
        << QStringLiteral("code \"4\" lacks a row that the history gives it");
    QTest::newRow("a subject without history")
        << QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES ('7'); INSERT INTO \"Answer\" (\"Code\") VALUES ('7')")
        << QString() << QStringLiteral("has rows that the history does not give");
    QTest::newRow("a deletion that left its rows")
        << QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"FName\") VALUES ('3', 'back'); "
                          "INSERT INTO \"Answer\" (\"Code\") VALUES ('3')")
        << QString() << QStringLiteral("has rows that the history does not give");
    QTest::newRow("a write that replaced what it had not read")
        << QStringLiteral("UPDATE \"History\" SET \"Changes\" = replace(\"Changes\", '\"LName\",\"\"', "
                          "'\"LName\",\"other\"') WHERE \"Action\" = 'edit'")
        << QString() << QStringLiteral("before it, the entry says");
    QTest::newRow("kept counts wrong") << QStringLiteral("UPDATE noravel_rows SET n = n + 1 WHERE table_name = 'IDE'")
                                       << QString() << QStringLiteral("the kept count of IDE");
}

void FaultCheckTest::checkerFindsBrokenPromises()
{
    QFETCH(QString, damage);
    QFETCH(QString, lie);
    QFETCH(QString, found);
    const TestDatabase::ServerInfo server = TestDatabase::serverInfo();
    TestDatabase db(TestDatabase::Server);
    QVERIFY2(db.isValid(), qPrintable(db.error()));

    // One workstation's honest work: two registrations, an edit, answers, a
    // deletion, a new code; its log as fault_workstation writes it.
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("ws.log"));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(NORAVEL_FAULT_WORKSTATION),
                  {QStringLiteral("fault-ws-1"), server.connection(db.databaseName(), server.workstation), QStringLiteral("7"), QStringLiteral("0"),
                   log, QStringLiteral("--script")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);

    QStringList problems;
    QList<FaultCheck::Operation> ops = FaultCheck::readLog(log, &problems);
    QCOMPARE(problems, QStringList());
    QCOMPARE(ops.size(), 6);
    for (const FaultCheck::Operation &op : std::as_const(ops))
        QCOMPARE(op.outcome, QStringLiteral("done"));
    if (!lie.isEmpty()) {
        const QStringList words = lie.split(u' ');
        ops[words.at(0).toInt() - 1].outcome = words.at(1);
    }
    if (!damage.isEmpty()) {
        AdminConnection admin(server, db.databaseName());
        QSqlQuery query(admin.db());
        for (const QString &statement : damage.split(QStringLiteral("; ")))
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    }

    AdminConnection admin(server, db.databaseName());
    QSqlDatabase checked = admin.db();
    const FaultCheck::Report report = FaultCheck::check(checked, {{QStringLiteral("fault-ws-1"), ops}});
    if (found.isEmpty()) {
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(u'\n')));
    } else {
        QVERIFY2(report.problems.join(u'\n').contains(found), qPrintable(report.problems.join(u'\n')));
    }
}

QTEST_GUILESS_MAIN(FaultCheckTest)
#include "FaultCheckTest.moc"
