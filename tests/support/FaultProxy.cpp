#include "FaultProxy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Reads errno at the moment of the call, so it must come straight after the failing system call.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Keeps the existing flags and adds O_NONBLOCK; failures are ignored.
void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Closes a socket so that its peer gets a reset (TCP), or an end (a Unix socket).
void abortSocket(int fd)
{
    if (fd < 0)
        return;
    // Linger on with a zero timeout makes close() drop any unsent data; on TCP it then sends a
    // reset instead of the normal closing handshake.
    const linger abrupt{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    ::close(fd);
}

// A blocking connection to the upstream: a Unix socket's path or host:port.
int connectUpstream(const QString &upstream)
{
    // A leading slash selects a Unix socket path; anything else is parsed as host:port.
    if (upstream.startsWith(u'/')) {
        const QByteArray path = upstream.toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zero-filled and the path must be shorter than sun_path, so the copy
        // always keeps a terminating zero byte.
        if (size_t(path.size()) >= sizeof address.sun_path)
            return -1;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // The last colon splits the string, so a host that contains colons keeps them: "::1:5432"
    // gives host "::1" and port "5432". When there is no colon, the check below returns -1 before
    // any lookup.
    const qsizetype colon = upstream.lastIndexOf(u':');
    const QByteArray host = upstream.left(colon).toLocal8Bit();
    const QByteArray port = upstream.mid(colon + 1).toLocal8Bit();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (colon < 0 || ::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    // Tries each resolved address in turn and stops at the first one that connects.
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    // Only TCP reaches this point, because the Unix branch returned earlier; no-delay makes small
    // protocol messages go out at once.
    if (fd >= 0) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

// Writes what it can of the pending bytes; false when the socket failed.
bool writePending(int fd, QByteArray &pending)
{
    // Sends until the buffer is empty or the socket would block, and leaves the unsent rest in
    // pending. MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a
    // SIGPIPE signal.
    while (!pending.isEmpty()) {
        const ssize_t n = ::send(fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        pending.remove(0, n);
    }
    return true;
}

// The traffic limit is checked before each append, so the record can overshoot by up to one
// 16384-byte read.
constexpr qsizetype BufferLimit = 1 << 20; // stop reading a side while this much waits for the other
constexpr qsizetype TrafficLimit = qsizetype(64) << 20; // the clients' bytes kept for a look

} // namespace

// ---- PrivateNetwork ----

PrivateNetwork::PrivateNetwork()
{
    // The descriptor of the current namespace is kept so that the destructor can setns() back into
    // it.
    m_previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_previous < 0) {
        m_error = systemError("cannot read this thread's network namespace");
        return;
    }
    // A new network namespace starts with its loopback link down, so the constructor brings it up
    // below.
    if (::unshare(CLONE_NEWNET) != 0) {
        m_error = systemError("cannot make a network namespace of the test's own (root is needed)");
        ::close(m_previous);
        m_previous = -1;
        return;
    }
    // Because this socket is created inside the new namespace, its ioctls act on that namespace's
    // "lo".
    m_control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_control < 0)
        m_error = systemError("socket");
    else
        setLinkUp(true);
}

PrivateNetwork::~PrivateNetwork()
{
    if (m_control >= 0)
        ::close(m_control);
    // Errors from setns() are ignored here.
    if (m_previous >= 0) {
        ::setns(m_previous, CLONE_NEWNET);
        ::close(m_previous);
    }
}

bool PrivateNetwork::setLinkUp(bool up)
{
    if (m_control < 0)
        return false;
    ifreq request{};
    // The request is zero-filled and at most IFNAMSIZ-1 bytes are copied, so the name stays
    // terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the current flags, then writes them back with only IFF_UP changed.
    if (::ioctl(m_control, SIOCGIFFLAGS, &request) != 0) {
        m_error = systemError("cannot read the loopback link's flags");
        return false;
    }
    if (up)
        request.ifr_flags |= IFF_UP;
    else
        request.ifr_flags &= ~IFF_UP;
    if (::ioctl(m_control, SIOCSIFFLAGS, &request) != 0) {
        m_error = systemError(up ? "cannot bring the loopback link up" : "cannot take the loopback link down");
        return false;
    }
    return true;
}

// ---- FaultProxy ----

struct FaultProxy::Private
{
    QString upstream;
    PrivateNetwork *network = nullptr;
    int listener = -1;
    // Writing to it makes the eventfd readable, which wakes the thread's poll; the thread reads it
    // to reset the count.
    int wake = -1; // an eventfd: the thread looks at the mode again
    std::thread thread;

    // Guards mode, stopping, trigger and traffic; the thread and the test's threads both touch
    // these.
    mutable std::mutex mutex;
    std::condition_variable changed;
    Mode mode = Mode::Forward;
    bool stopping = false;
    // armed stays true until the trigger fires; fired is what waitForCut waits on, and only cutAt
    // clears it.
    struct Trigger
    {
        QByteArray bytes;
        Cut where = Cut::BeforeServer;
        Mode afterwards = Mode::Forward;
        bool armed = false;
        bool fired = false;
    } trigger;

    QByteArray traffic; // what the clients sent (guarded by mutex)
    // Atomic so that accepted() and open() can read them without taking the mutex.
    std::atomic<int> acceptedCount{0};
    std::atomic<int> openCount{0};

    // One client's connection and its connection to the upstream.
    struct Pair
    {
        int client = -1;
        int server = -1;
        QByteArray toServer, toClient;
        bool dropAnswer = false; // a cut after the server's next answer
        bool done = false;
    };
    // Only the proxy thread reads or changes pairs, so they need no lock.
    std::vector<Pair> pairs; // the thread's own
    // These stay open and unpolled, so the server sees neither data nor an end on them until run()
    // closes them on exit.
    std::vector<int> stranded; // servers' sides left open by a cut of the client's side alone

    void wakeUp() const
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    // Changes the mode, and the private network's link with it (a
    // blackhole takes it down).
    void applyMode(Mode next)
    {
        {
            // The mode is stored before the link changes and before the wake-up, so the woken
            // thread already sees the new mode. The link change itself runs outside the lock.
            std::lock_guard lock(mutex);
            mode = next;
        }
        if (network)
            network->setLinkUp(next != Mode::Blackhole);
        wakeUp();
    }

    // Setting the descriptors to -1 makes any later abortSocket on this pair do nothing. The done
    // flag lets run() drop the pair at the start of its next round.
    void abort(Pair &pair)
    {
        abortSocket(pair.client);
        abortSocket(pair.server);
        pair.client = pair.server = -1;
        pair.done = true;
    }

    // One side ended: what the other still has to get is sent as far as it
    // goes, then both are closed.
    void finish(Pair &pair)
    {
        // Both sockets are non-blocking, so only what fits right now is sent and the rest is lost.
        // A plain close() gives the peers an orderly end rather than a reset.
        writePending(pair.client, pair.toClient);
        writePending(pair.server, pair.toServer);
        ::close(pair.client);
        ::close(pair.server);
        pair.client = pair.server = -1;
        pair.done = true;
    }

    // The trigger went off: the proxy goes on in its mode for afterwards.
    void fire()
    {
        // Disarming makes a trigger fire at most once. Waiters in waitForCut are woken before the
        // mode for afterwards is applied.
        Mode afterwards;
        {
            std::lock_guard lock(mutex);
            trigger.armed = false;
            trigger.fired = true;
            afterwards = trigger.afterwards;
        }
        changed.notify_all();
        applyMode(afterwards);
    }

    void fromClient(Pair &pair)
    {
        char buffer[16384];
        // A read of 0 bytes means the peer ended; any error other than EAGAIN or EINTR is handled
        // the same way.
        const ssize_t n = ::recv(pair.client, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            finish(pair);
            return;
        }
        const QByteArray bytes(buffer, n);
        bool hit = false;
        Cut where = Cut::BeforeServer;
        {
            // The bytes are recorded before the trigger is checked, so clientTraffic() includes
            // the message that caused a cut.
            std::lock_guard lock(mutex);
            if (traffic.size() < TrafficLimit)
                traffic += bytes;
            // The match is tested within this one read only; a message split across two reads does
            // not match.
            if (trigger.armed && bytes.contains(trigger.bytes)) {
                hit = true;
                where = trigger.where;
            }
        }
        // The bytes are never appended to toServer, and anything still pending for the server is
        // discarded with the pair.
        if (hit && where == Cut::BeforeServer) {
            abort(pair);
            fire();
            return;
        }
        // Only the client gets a reset. The server's descriptor moves to stranded, and this pair
        // is marked done so it is never polled again.
        if (hit && where == Cut::ClientOnly) {
            abortSocket(pair.client);
            stranded.push_back(pair.server);
            pair.client = pair.server = -1;
            pair.done = true;
            fire();
            return;
        }
        // AfterAnswer: the message is forwarded, and the cut waits for the server's next read.
        if (hit)
            pair.dropAnswer = true;
        pair.toServer += bytes;
    }

    void fromServer(Pair &pair)
    {
        char buffer[16384];
        const ssize_t n = ::recv(pair.server, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            finish(pair);
            return;
        }
        // The whole read that follows the flagged message is dropped. If the server ends the
        // connection first, the pair is finished normally and the trigger stays armed.
        if (pair.dropAnswer) {
            abort(pair);
            fire();
            return;
        }
        pair.toClient += QByteArray(buffer, n);
    }

    // It counts every accepted connection, including ones reset at once in Reset mode.
    void acceptOne(Mode current)
    {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        ++acceptedCount;
        if (current == Mode::Reset) {
            abortSocket(client);
            return;
        }
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The upstream connect blocks on this thread; if it fails, the client gets a reset.
        const int server = connectUpstream(upstream);
        if (server < 0) {
            abortSocket(client);
            return;
        }
        // Non-blocking is set only after the blocking connect has finished.
        setNonBlocking(client);
        setNonBlocking(server);
        Pair pair;
        pair.client = client;
        pair.server = server;
        pairs.push_back(pair);
    }

    void run()
    {
        for (;;) {
            Mode current;
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    break;
                current = mode;
            }
            // In Reset mode every open pair is cut at the start of each round.
            if (current == Mode::Reset) {
                for (Pair &pair : pairs)
                    abort(pair);
            }
            // Dropping the done pairs here keeps indices stable during the handling loop below.
            pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const Pair &p) { return p.done; }), pairs.end());
            openCount = int(pairs.size());

            std::vector<pollfd> fds{{wake, POLLIN, 0}, {listener, POLLIN, 0}};
            // Each pair's two entries, when it is polled at all.
            std::vector<size_t> firstEntry(pairs.size(), 0);
            // Pairs are polled only in Forward mode. In other modes their bytes wait in the
            // kernel's buffers and nothing is closed.
            if (current == Mode::Forward) {
                for (size_t i = 0; i < pairs.size(); ++i) {
                    const Pair &pair = pairs[i];
                    firstEntry[i] = fds.size();
                    // A side is not read while the other side's buffer holds BufferLimit bytes or
                    // more. For example, with toServer at exactly 1 MiB the client is not read
                    // until the server has taken some of it.
                    short clientEvents = pair.toServer.size() < BufferLimit ? POLLIN : 0;
                    short serverEvents = pair.toClient.size() < BufferLimit ? POLLIN : 0;
                    if (!pair.toClient.isEmpty())
                        clientEvents |= POLLOUT;
                    if (!pair.toServer.isEmpty())
                        serverEvents |= POLLOUT;
                    fds.push_back({pair.client, clientEvents, 0});
                    fds.push_back({pair.server, serverEvents, 0});
                }
            }
            // With no timeout, the thread sleeps until a socket or the eventfd is ready. Any poll
            // error other than EINTR ends the loop, which then cuts every connection.
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            // After a wake-up the round restarts without handling the other events. Poll reports
            // by level, so those sockets are still ready on the next round.
            if (fds[0].revents & POLLIN) {
                quint64 count;
                [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
                continue; // the mode may have changed
            }
            // acceptOne may add a pair; it is not in firstEntry, so it is first polled on the next
            // round.
            if (fds[1].revents & POLLIN)
                acceptOne(current);
            if (current != Mode::Forward)
                continue;
            // Pending output is written before new input is read. POLLHUP and POLLERR go to the
            // read handlers, whose recv then reports the end or the error.
            for (size_t i = 0; i < firstEntry.size(); ++i) {
                Pair &pair = pairs[i];
                const pollfd &client = fds[firstEntry[i]];
                const pollfd &server = fds[firstEntry[i] + 1];
                if (!pair.done && (client.revents & POLLOUT) && !writePending(pair.client, pair.toClient))
                    abort(pair);
                if (!pair.done && (server.revents & POLLOUT) && !writePending(pair.server, pair.toServer))
                    abort(pair);
                if (!pair.done && (client.revents & (POLLIN | POLLHUP | POLLERR)))
                    fromClient(pair);
                if (!pair.done && (server.revents & (POLLIN | POLLHUP | POLLERR)))
                    fromServer(pair);
                // A cut switches the mode: the other pairs wait for the next round.
                std::lock_guard lock(mutex);
                // The mode is compared per pair, so a cut that switched the mode stops this round.
                // The wake-up it wrote then restarts the loop with the new mode.
                if (mode != current)
                    break;
            }
        }
        // On exit the remaining pairs are reset, while the stranded server sides are closed
        // normally.
        for (Pair &pair : pairs)
            abort(pair);
        pairs.clear();
        for (int fd : stranded)
            ::close(fd);
        stranded.clear();
        openCount = 0;
    }
};

// Nothing is opened here; start() creates the sockets and the thread.
FaultProxy::FaultProxy(const QString &upstream, PrivateNetwork *network)
    : d(new Private)
{
    d->upstream = upstream;
    d->network = network;
}

// The stop flag is set under the lock and then the poll is woken. The join must come before
// closing the listener and the eventfd, because the thread uses both.
FaultProxy::~FaultProxy()
{
    if (d->thread.joinable()) {
        {
            std::lock_guard lock(d->mutex);
            d->stopping = true;
        }
        d->wakeUp();
        d->thread.join();
    }
    if (d->listener >= 0)
        ::close(d->listener);
    if (d->wake >= 0)
        ::close(d->wake);
    // Brings the link back up even if the proxy was in Blackhole mode, so the network stays usable
    // after it.
    if (d->network)
        d->network->setLinkUp(true);
}

bool FaultProxy::start(QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    // The zero-filled address asks for port 0, so the kernel picks a free port, which getsockname
    // then reports. Non-blocking makes accept4 return at once if a queued connection has vanished.
    d->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (d->listener < 0 || ::bind(d->listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(d->listener, 64) != 0
        || ::getsockname(d->listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        *error = systemError("the proxy cannot listen on 127.0.0.1");
        return false;
    }
    m_port = ntohs(address.sin_port);
    d->wake = ::eventfd(0, EFD_CLOEXEC);
    if (d->wake < 0) {
        *error = systemError("eventfd");
        return false;
    }
    // A one-time probe connection reports an unreachable upstream before the thread starts.
    const int probe = connectUpstream(d->upstream);
    if (probe < 0) {
        *error = systemError(qPrintable(QStringLiteral("the proxy cannot reach %1").arg(d->upstream)));
        return false;
    }
    ::close(probe);
    // The thread starts last, once the listener and the eventfd both exist.
    d->thread = std::thread([this] { d->run(); });
    return true;
}

QString FaultProxy::connection(const QString &database, const QString &user) const
{
    // This uses m_port, so it is meaningful only after start(). With sslmode=disable the traffic
    // stays unencrypted, so cutAt and clientTraffic see the protocol's own bytes.
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3 sslmode=disable").arg(m_port).arg(database, user);
}

QString FaultProxy::serverSocket(const QString &folder, const QString &port)
{
    // For example, "/tmp/pg" and "5432" give "/tmp/pg/.s.PGSQL.5432".
    return folder + QStringLiteral("/.s.PGSQL.") + port;
}

void FaultProxy::setMode(Mode mode)
{
    d->applyMode(mode);
}

FaultProxy::Mode FaultProxy::mode() const
{
    std::lock_guard lock(d->mutex);
    return d->mode;
}

void FaultProxy::cutAt(const QByteArray &clientBytes, Cut where, Mode afterwards)
{
    {
        // Rearming also clears fired, so a later waitForCut waits for this new cut.
        std::lock_guard lock(d->mutex);
        d->trigger.bytes = clientBytes;
        d->trigger.where = where;
        d->trigger.afterwards = afterwards;
        d->trigger.armed = true;
        d->trigger.fired = false;
    }
    d->wakeUp();
}

bool FaultProxy::waitForCut(int timeoutMs)
{
    std::unique_lock lock(d->mutex);
    // Returns true at once if the cut already happened after the last cutAt.
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return d->trigger.fired; });
}

QByteArray FaultProxy::simpleQuery(const QByteArray &sql)
{
    // 'Q', the length of what follows (itself included) as a 32-bit number
    // in network order, the statement ending with a zero byte.
    const quint32 length = quint32(4 + sql.size() + 1);
    // For example, "COMMIT" (6 bytes) gives a length of 11, so the message is 'Q', 00 00 00 0B,
    // "COMMIT" and a zero byte: 12 bytes in all.
    QByteArray message(1, 'Q');
    for (int shift = 24; shift >= 0; shift -= 8)
        message += char((length >> shift) & 0xFF);
    message += sql;
    message += '\0';
    return message;
}

int FaultProxy::accepted() const
{
    return d->acceptedCount;
}

int FaultProxy::open() const
{
    // This is the count the thread published at the start of its latest round.
    return d->openCount;
}

QByteArray FaultProxy::clientTraffic() const
{
    // Returns a copy taken under the lock, so the thread can keep appending afterwards.
    std::lock_guard lock(d->mutex);
    return d->traffic;
}

void FaultProxy::forgetTraffic()
{
    std::lock_guard lock(d->mutex);
    d->traffic.clear();
}
