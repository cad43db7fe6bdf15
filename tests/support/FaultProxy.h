#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Network faults for tests, between the program and its database server.
//
// PrivateNetwork puts the test process into a network namespace of its own,
// with only a loopback link. FaultProxy forwards TCP connections made to it
// on that loopback (127.0.0.1, a port of its own) to the server, and can stop
// forwarding, cut connections, or cut one at a chosen message. Together they
// stand for the clinic's network: the program connects to the proxy as a
// workstation connects to the server.
//
//     PrivateNetwork network;                    // first, before any thread
//     FaultProxy proxy(serverSocketPath, &network);
//     QVERIFY2(network.isValid() && proxy.start(&error), ...);
//     setting = proxy.connection(databaseName, role);
//     proxy.blackhole();   // a pulled cable: nothing passes, nothing is refused
//     proxy.forward();     // the cable back
//     proxy.reset();       // every connection cut abruptly, and every new one
//     proxy.cutAt(FaultProxy::simpleQuery("COMMIT"), FaultProxy::Cut::AfterAnswer, FaultProxy::Mode::Forward);
//
// Processes started by the test process after the network was made share it
// and can connect to the proxy as well (several workstations on one proxy).
// The proxy runs on a thread of its own; every call here may be made from any
// thread of the test.

// A network namespace of the process's own, holding only the loopback link,
// up. TCP connections made while it lives (by the thread that made it and by
// threads and processes started afterwards) go over that link; the suite's
// server is reached through a Unix socket and is not affected. Taking the link
// down loses every packet on it without a word, as a pulled cable or a
// powered-off server does: nothing is acknowledged and nothing refused, and
// only a connection's own timeouts (keepalives, the TCP user timeout,
// connect_timeout) end it. Needs the right to make namespaces (root, as in
// CI); isValid() says whether it was made. The destructor returns the thread
// to the namespace it was in.
class PrivateNetwork
{
public:
    PrivateNetwork();
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork &) = delete;
    PrivateNetwork &operator=(const PrivateNetwork &) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Brings the loopback link up or down; false with error() set when the
    // kernel refused.
    bool setLinkUp(bool up);

private:
    int m_previous = -1; // the namespace the thread was in
    int m_control = -1;  // a socket of the new namespace, for its link's flags
    QString m_error;
};

class FaultProxy
{
public:
    // What happens to the bytes of every connection from now on.
    enum class Mode {
        Forward,   // passed both ways as they come
        Blackhole, // passed neither way; nothing is closed (on a private network its link goes down too)
        Reset,     // every connection closed abruptly on both sides (the client gets a reset), new ones at once
    };
    // Where a cut at a message falls.
    enum class Cut {
        BeforeServer, // the client's message never reaches the server: both sides are cut instead
        AfterAnswer,  // the message reaches the server, which answers; its answer is dropped and both sides cut
        ClientOnly,   // the message never reaches the server and the client's side is cut; the server's side stays
                      // open, as a server beyond a broken network keeps it, until the proxy ends
    };

    // Forwards to upstream: the path of a Unix socket (a PostgreSQL
    // server's ".s.PGSQL.<port>"), or "host:port". With a private network,
    // blackhole() also takes the network's link down, so that the client's
    // kernel hears nothing, not even acknowledgements.
    explicit FaultProxy(const QString &upstream, PrivateNetwork *network = nullptr);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    // Listens on 127.0.0.1 and starts forwarding; false with the reason.
    bool start(QString *error = nullptr);
    quint16 port() const { return m_port; }
    // A libpq connection string to a database of the server, through the proxy.
    QString connection(const QString &database, const QString &user) const;
    // The socket path of a PostgreSQL server listening in that folder on that port.
    static QString serverSocket(const QString &folder, const QString &port);

    void setMode(Mode mode);
    void forward() { setMode(Mode::Forward); }
    void blackhole() { setMode(Mode::Blackhole); }
    void reset() { setMode(Mode::Reset); }
    Mode mode() const;

    // Once: the first time a client sends bytes holding `clientBytes` (in
    // one read of the proxy), the connection is cut there, and the proxy
    // goes on in the mode `afterwards`.
    void cutAt(const QByteArray &clientBytes, Cut where, Mode afterwards);
    // Waits until that cut happened; false when it did not within the time.
    bool waitForCut(int timeoutMs);
    // The bytes a PostgreSQL client sends for a statement by the simple
    // query protocol (how libpq sends BEGIN, COMMIT and other statements
    // without values).
    static QByteArray simpleQuery(const QByteArray &sql);

    // Connections accepted so far, and those open now.
    int accepted() const;
    int open() const;

    // What the clients sent since the proxy started or since forgetTraffic()
    // (every connection's bytes in the order they came; at most 64 MiB).
    QByteArray clientTraffic() const;
    void forgetTraffic();

private:
    struct Private;
    std::unique_ptr<Private> d;
    quint16 m_port = 0;
};

// Runs rescue on a thread of its own when it is not destroyed within the
// time: an operation that would hang (code without the connection's
// timeouts, on a network that stopped answering) is let go, for instance by
// FaultProxy::forward(), so that a test fails on its assertions rather than
// by the suite's timeout.
class Watchdog
{
public:
    Watchdog(int timeoutMs, std::function<void()> rescue)
        : m_thread([this, timeoutMs, rescue] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
                rescue();
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};
