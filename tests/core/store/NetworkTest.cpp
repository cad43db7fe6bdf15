// The store on a clinic's network that fails: connections cut as a write is
// committed, before or after its COMMIT reached the server, and a network
// that stops answering (a pulled cable) or refuses (every connection reset).
// The program reaches the suite's server through a FaultProxy.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>

#include "FaultProxy.h"
#include "TestDatabase.h"
#include "store/AssessmentStore.h"
#include "store/DatabaseSetting.h"
#include "store/Engine.h"
#include "store/RecordView.h"

Q_DECLARE_METATYPE(FaultProxy::Cut)
Q_DECLARE_METATYPE(FaultProxy::Mode)
Q_DECLARE_METATYPE(RecordView::Failure)

namespace {

// The role a clinic's workstation connects as (the owner where the suite's
// server has none).
QString workstationRole()
{
    const TestDatabase::ServerInfo server = TestDatabase::serverInfo();
    return server.workstation.isEmpty() ? server.role : server.workstation;
}

#define REQUIRE_DATABASE(db) QVERIFY2((db).isValid(), qPrintable((db).error()))

using Change = AssessmentStore::Change;

// The proxy in front of the suite's server.
QString serverSocket()
{
    const TestDatabase::ServerInfo server = TestDatabase::serverInfo();
    return FaultProxy::serverSocket(server.host, server.port);
}

// A store on the test's database through a proxy of its own (on the
// network given, if any).
struct ProxiedStore
{
    FaultProxy proxy;
    std::unique_ptr<AssessmentStore> store;
    explicit ProxiedStore(PrivateNetwork *network = nullptr)
        : proxy(serverSocket(), network)
    {
    }
    // The reason it could not be opened, or the empty text.
    QString open(const TestDatabase &db)
    {
        QString error;
        if (!proxy.start(&error))
            return error;
        store = std::make_unique<AssessmentStore>(
            DatabaseSetting::server(proxy.connection(db.databaseName(), workstationRole())));
        return store->isOpen() ? QString() : store->errorText();
    }
};

} // namespace

class NetworkTest : public QObject
{
    Q_OBJECT
private slots:
    void cutCommitIsReportedTruly_data();
    void cutCommitIsReportedTruly();
    void writesKeepTheirStatementsPrepared();
    void deadNetworkEndsTheOperationInTime_data();
    void deadNetworkEndsTheOperationInTime();
};

void NetworkTest::cutCommitIsReportedTruly_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<FaultProxy::Cut>("cut");
    QTest::addColumn<FaultProxy::Mode>("afterwards"); // the network when the store asks what became of it
    QTest::addColumn<RecordView::Failure>("reported");
    QTest::addColumn<bool>("kept");

    using Cut = FaultProxy::Cut;
    using Mode = FaultProxy::Mode;
    using F = RecordView::Failure;
    const struct
    {
        const char *name;
        Cut cut;
        Mode afterwards;
        F reported;
        bool kept;
    } outcomes[] = {
        {"COMMIT done, its answer lost; the server reachable", Cut::AfterAnswer, Mode::Forward, F::None, true},
        {"COMMIT lost before the server; the server reachable", Cut::BeforeServer, Mode::Forward, F::ConnectionLost, false},
        {"COMMIT lost on the way, the session left open; the server reachable", Cut::ClientOnly, Mode::Forward,
         F::ConnectionLost, false},
        {"COMMIT done, its answer lost; the server out of reach", Cut::AfterAnswer, Mode::Reset, F::OutcomeUnknown, true},
        {"COMMIT lost before the server; the server out of reach", Cut::BeforeServer, Mode::Reset, F::OutcomeUnknown,
         false},
    };
    // A registration and a deletion are found by their history entry; the
    // settings, which have none, by the transaction's state.
    for (const char *write : {"registration", "edit", "deletion", "settings"}) {
        for (const auto &outcome : outcomes)
            QTest::addRow("%s: %s", write, outcome.name)
                << QString::fromLatin1(write) << outcome.cut << outcome.afterwards << outcome.reported << outcome.kept;
    }
}

// The connection is cut at the write's COMMIT: before it reaches the server,
// or after the server committed and answered (the answer lost). The store
// asks the server on a new connection and reports what is true: done, not
// done, or, when the server cannot be reached, an outcome unknown; never
// "not done" for a write the server kept. A write not reported done keeps
// its views' rows and edits for another try.
void NetworkTest::cutCommitIsReportedTruly()
{
    QFETCH(QString, write);
    QFETCH(FaultProxy::Cut, cut);
    QFETCH(FaultProxy::Mode, afterwards);
    QFETCH(RecordView::Failure, reported);
    QFETCH(bool, kept);
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    if (write != QLatin1String("registration"))
        QCOMPARE(db.run(QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES ('5'); INSERT INTO \"Answer\" (\"Code\") "
                                       "VALUES ('5')")),
                 QStringList());
    ProxiedStore proxied;
    const QString opened = proxied.open(db);
    QVERIFY2(opened.isEmpty(), qPrintable(opened));
    FaultProxy &proxy = proxied.proxy;
    AssessmentStore &store = *proxied.store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    RecordView *settings = store.open(QStringLiteral("Theme"));
    RecordView *speaker = ide;
    QList<Change> changes;
    if (write == QLatin1String("registration")) {
        ide->addNew();
        ide->setField(QStringLiteral("Code"), QStringLiteral("5"));
        answer->addNew();
        answer->setField(QStringLiteral("Code"), QStringLiteral("5"));
        changes = {Change::claimCode(ide), Change::claimCode(answer)};
    } else if (write == QLatin1String("edit")) {
        ide->setFilter(QStringLiteral("Code"), QStringLiteral("5"));
        ide->setField(QStringLiteral("kol"), QStringLiteral("42"));
        changes = {Change::update(ide)};
    } else if (write == QLatin1String("deletion")) {
        ide->setFilter(QStringLiteral("Code"), QStringLiteral("5"));
        answer->setFilter(QStringLiteral("Code"), QStringLiteral("5"));
        changes = {Change::remove(ide), Change::remove(answer)};
    } else {
        settings->setField(QStringLiteral("Name"), QStringLiteral("clinic after"));
        changes = {Change::update(settings)};
        speaker = settings;
    }
    QVERIFY(!speaker->failed());

    proxy.cutAt(FaultProxy::simpleQuery("COMMIT"), cut, afterwards);
    QElapsedTimer clock;
    clock.start();
    const bool done = store.write(changes);
    const qint64 took = clock.elapsed();
    QVERIFY2(proxy.waitForCut(0), "the connection was never cut at COMMIT");
    QCOMPARE(speaker->failure(), reported);
    QCOMPARE(done, reported == RecordView::Failure::None);
    QVERIFY2(took < Engine::OperationLimitMs, qPrintable(QString::number(took)));
    if (!done)
        QVERIFY(speaker->isDirty() || write == QLatin1String("deletion"));

    // What the server holds, read beside the proxy.
    if (write == QLatin1String("registration"))
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\" i JOIN \"Answer\" a USING (\"Code\") JOIN "
                                         "\"History\" h USING (\"Code\") WHERE h.\"Action\" = 'register'")),
                 QString::number(kept ? 1 : 0));
    else if (write == QLatin1String("edit"))
        QCOMPARE(db.value(QStringLiteral("SELECT \"kol\" FROM \"IDE\"")), kept ? QStringLiteral("42") : QString());
    else if (write == QLatin1String("deletion"))
        QCOMPARE(db.value(QStringLiteral("SELECT (SELECT count(*) FROM \"IDE\") + (SELECT count(*) FROM \"Answer\")")),
                 QString::number(kept ? 0 : 2));
    else
        QCOMPARE(db.value(QStringLiteral("SELECT \"Name\" = 'clinic after' FROM \"Theme\"")),
                 kept ? QStringLiteral("true") : QStringLiteral("false"));
    // Every write kept has its entry, the settings' a clinic-wide one.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"History\"")).toInt() > 0, kept);
    // No session is left holding the write's transaction.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                                     "state LIKE 'idle in transaction%'")),
             QStringLiteral("0"));

    // With the network back the store goes on: a registration not reported
    // done, made again, is refused when it was kept (its code is taken) and
    // stored when it was not.
    proxy.forward();
    if (write == QLatin1String("registration") && !done) {
        QCOMPARE(store.write(changes), !kept);
        QCOMPARE(ide->failure(), kept ? RecordView::Failure::CodeTaken : RecordView::Failure::None);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\" JOIN \"Answer\" USING (\"Code\")")),
                 QStringLiteral("1"));
    }
}

// A write on the server costs one round trip a statement: its statements
// are prepared once per connection and kept, never prepared and released
// again for each write (each would be two round trips more).
void NetworkTest::writesKeepTheirStatementsPrepared()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    ProxiedStore proxied;
    const QString opened = proxied.open(db);
    QVERIFY2(opened.isEmpty(), qPrintable(opened));
    FaultProxy &proxy = proxied.proxy;
    AssessmentStore &store = *proxied.store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    int next = 0, total = 0;
    const auto registration = [&] {
        const QString code = QString::number(++next);
        ide->addNew();
        ide->setField(QStringLiteral("Code"), code);
        answer->addNew();
        answer->setField(QStringLiteral("Code"), code);
        return store.write({Change::claimCode(ide), Change::claimCode(answer)});
    };
    const auto edit = [&] {
        ide->setField(QStringLiteral("kol"), QString::number(++total));
        return ide->update();
    };
    const auto deletion = [&] { return store.write({Change::remove(ide), Change::remove(answer)}); };
    const auto findLast = [&] {
        ide->setFilter(QStringLiteral("Code"), QString::number(next));
        answer->setFilter(QStringLiteral("Code"), QString::number(next));
    };
    const auto prepared = [&] {
        const QByteArray sent = proxy.clientTraffic();
        return sent.count("PREPARE ") + sent.count("DEALLOCATE ");
    };
    // Each kind once: its statements are prepared.
    QVERIFY(registration() && edit());
    findLast();
    QVERIFY(deletion());
    QVERIFY(prepared() > 0);

    proxy.forgetTraffic();
    for (int i = 0; i < 3; ++i)
        QVERIFY2(registration() && edit(), qPrintable(ide->lastError()));
    QCOMPARE(prepared(), qsizetype(0));
    findLast();
    proxy.forgetTraffic();
    QVERIFY2(deletion(), qPrintable(ide->lastError()));
    QCOMPARE(prepared(), qsizetype(0));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"History\"")), QStringLiteral("10"));
}

void NetworkTest::deadNetworkEndsTheOperationInTime_data()
{
    QTest::addColumn<FaultProxy::Mode>("fault");
    QTest::newRow("a network that stops answering (a pulled cable)") << FaultProxy::Mode::Blackhole;
    QTest::newRow("a network that resets every connection") << FaultProxy::Mode::Reset;
}

// The network fails while the program works: the read or write under way,
// and an operation begun while it is down, end within the limit with the
// connection lost, nothing written; once the network is back the next
// operation connects again.
void NetworkTest::deadNetworkEndsTheOperationInTime()
{
    QFETCH(FaultProxy::Mode, fault);
    PrivateNetwork network;
    if (!network.isValid())
        QSKIP(qPrintable(network.error()));
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    ProxiedStore proxied(&network);
    const QString opened = proxied.open(db);
    QVERIFY2(opened.isEmpty(), qPrintable(opened));
    FaultProxy &proxy = proxied.proxy;
    AssessmentStore &store = *proxied.store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));

    const auto registration = [&] {
        ide->addNew();
        ide->setField(QStringLiteral("Code"), QStringLiteral("1"));
        answer->addNew();
        answer->setField(QStringLiteral("Code"), QStringLiteral("1"));
        store.write({Change::claimCode(ide), Change::claimCode(answer)});
    };
    const struct
    {
        const char *name;
        bool soundFirst; // on a connection that worked until the network failed
        std::function<void()> run;
    } operations[] = {
        {"a read under way", true, [&] { ide->setFilter(QStringLiteral("Code"), QStringLiteral("1")); }},
        {"a registration under way", true, registration},
        {"a registration begun while the network is down", false, registration},
    };
    for (const auto &operation : operations) {
        if (operation.soundFirst) {
            proxy.forward();
            ide->refresh();
            QVERIFY2(!ide->failed(), qPrintable(ide->lastError()));
        }
        proxy.setMode(fault);
        QElapsedTimer clock;
        clock.start();
        {
            // Code that waits for ever is let go after the limit and a margin.
            Watchdog watchdog(Engine::OperationLimitMs + 5000, [&] { proxy.forward(); });
            operation.run();
        }
        const qint64 took = clock.elapsed();
        qInfo("%s: %lld ms", operation.name, took);
        QVERIFY2(took < Engine::OperationLimitMs,
                 qPrintable(QStringLiteral("%1 took %2 ms").arg(QLatin1String(operation.name)).arg(took)));
        QVERIFY2(ide->failure() == RecordView::Failure::ConnectionLost,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(operation.name), ide->lastError())));
    }
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("0"));
    QVERIFY(ide->isNewPending()); // what was to be written is still there

    proxy.forward();
    QVERIFY2(store.write({Change::claimCode(ide), Change::claimCode(answer)}), qPrintable(ide->lastError()));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\" JOIN \"Answer\" USING (\"Code\")")), QStringLiteral("1"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    NetworkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NetworkTest.moc"
