/*
 * Tests FileDownloader against a local HTTP server whose replies are scripted byte for byte,
 * recording the engine's signals through DownloadRecorder as lines such as "event:…",
 * "progress:<percent>", "error:…" and "complete". Each test calls DownloadFile, which returns only
 * once the download has ended, then checks the log, what lies at the destination and the request
 * heads the server received. init empties the destination before every test, and data-driven tests
 * take rows of replies, expected bodies and expected messages. The static helpers roundedPercent,
 * FreeDiskBytes and WithTrailingBackslash are also tested directly.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "DownloadRecorder.h"
#include "FileDownloader.h"
#include "ScriptedServer.h"

namespace {

const QString SetupPath = QStringLiteral("/Soft/Noravel/setup-Noravel.exe");

using Replies = QList<ScriptedServer::Reply>;

// The progress reports of a whole body of size bytes read in pieces of 1024:
// one per piece, and one more for the empty piece that ends the body unless
// the last piece was a single byte.
QStringList progressOf(qint64 size)
{
    QStringList reports;
    qint64 received = 0;
    qint64 piece = 0;
    // For 2048 bytes: a piece of 1024 gives "50", another gives "100", then the empty piece gives
    // "100" and ends the loop. For 1025 bytes: 1024 gives "100" (99.9 rounded), then the single
    // byte gives "100" and the loop stops because that piece is smaller than 2.
    do {
        piece = qMin<qint64>(FileDownloader::PieceBytes, size - received);
        received += piece;
        reports << QString::number(FileDownloader::roundedPercent(received, size));
    } while (piece >= 2);
    return reports;
}

// Should the engine open a named pipe and wait there for a reader, this
// opens the pipe's other end after a few seconds and reads what comes, so
// that the test fails instead of hanging.
class PipeRescue
{
public:
    // The thread starts in the initialiser list and runs at once, so every member it reads has to
    // be built before it.
    explicit PipeRescue(const QString &pipe)
        : m_path(QFile::encodeName(pipe))
        , m_thread([this] { run(); })
    {
    }
    // Setting m_done and waking the thread makes it return without touching the pipe when the
    // download finished within 5 seconds; join keeps this object alive until run has ended.
    ~PipeRescue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool rescued() const { return m_rescued; }

private:
    void run()
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate also guards against spurious wakeups; true means the destructor asked
            // to stop before the 5 seconds ran out.
            if (m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_done; }))
                return;
        }
        // Set before opening, so the test learns the download hung even if the open below fails.
        m_rescued = true;
        // A non-blocking read open of a named pipe returns at once even without a writer, and it
        // releases a writer that is blocked opening the pipe.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        char buffer[4096];
        for (;;) {
            pollfd waiting{fd, POLLIN, 0};
            // Stops after 2 seconds without data or on a poll error.
            if (::poll(&waiting, 1, 2000) <= 0)
                break;
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A read of 0 means the writer closed its end; EAGAIN only means no data yet, so
            // polling goes on.
            if (got == 0 || (got < 0 && errno != EAGAIN))
                break;
        }
        ::close(fd);
    }

    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_rescued{false};
    std::thread m_thread; // last: it starts once everything above is ready
};

} // namespace

class FileDownloaderTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString destination() const { return m_dir.filePath(QStringLiteral("setup-Noravel.exe")); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // A file left by an earlier test would make the checks that no file remains meaningless.
        QFile::remove(destination());
    }

    void initTestCase()
    {
        // A write to a pipe nobody reads fails instead of ending the test.
        std::signal(SIGPIPE, SIG_IGN);
    }

    void completesWithTheWholeBody_data()
    {
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("progress");

        using S = ScriptedServer;
        // 2048 bytes come in two pieces of 1024 (50 and 100), then the empty piece that ends the
        // body adds another 100.
        const QStringList halves{QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("100")};
        const QByteArray two = patternBytes(2048);
        QTest::newRow("200, two pieces") << Replies{S::http(200, "OK", two)} << two << halves;
        QTest::newRow("206, two pieces") << Replies{S::http(206, "Partial Content", two)} << two << halves;
        // 1024-byte pieces of 5000: 20.48, 40.96, 61.44, 81.92, then the last 904 bytes.
        const QByteArray uneven = patternBytes(5000);
        // 4096 + 904 = 5000 gives the fifth report, 100; the sixth comes from the empty piece that
        // ends the body.
        QTest::newRow("200, uneven last piece") << Replies{S::http(200, "OK", uneven)} << uneven
                                                << QStringList{"20", "41", "61", "82", "100", "100"};
        // A 1-byte piece ends the body at once; no empty piece follows.
        const QByteArray oneOver = patternBytes(1025);
        QTest::newRow("200, 1025 bytes") << Replies{S::http(200, "OK", oneOver)} << oneOver
                                         << QStringList{"100", "100"};
        // Chunks larger and smaller than the transfer's read buffer, and
        // chunks that do not line up with the engine's pieces.
        const QByteArray large = patternBytes(300000, 4);
        // progressOf depends only on the body's size, so every chunking must produce the same
        // reports.
        for (const qsizetype chunk : {qsizetype(100000), qsizetype(1000), qsizetype(65537)}) {
            QTest::addRow("chunked in %d-byte chunks, with a length", int(chunk))
                << Replies{S::chunkedWithLength(large, chunk)} << large << progressOf(large.size());
        }
        // A publisher sends the request on to a mirror.
        QTest::newRow("redirected to a mirror")
            << Replies{S::redirect("/mirror/setup-Noravel.exe"), S::http(200, "OK", two)} << two << halves;
        // The "%1" in the full address is filled in by the test with the server's host and port,
        // which are only known once it listens.
        QTest::newRow("redirected twice, to a full address")
            << Replies{S::redirect("/mirror/setup-Noravel.exe"), S::redirect("http://127.0.0.1:%1/last/setup.exe"),
                       S::http(200, "OK", two)}
            << two << halves;
    }
    void completesWithTheWholeBody()
    {
        QFETCH(Replies, replies);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, progress);

        ScriptedServer server;
        QVERIFY(server.isListening());
        for (ScriptedServer::Reply &reply : replies)
            reply.bytes.replace("127.0.0.1:%1", server.url(QString()).mid(7).toLatin1());
        server.setReplies(replies);
        FileDownloader engine;
        DownloadRecorder recorder(&engine);
        // A download that stalls is stopped, so the test fails instead of hanging.
        QTimer::singleShot(30000, &engine, [&engine] { engine.Cancel(); });

        engine.DownloadFile(server.url(SetupPath), destination());

        QStringList expected{QStringLiteral("event:Getting file information")};
        for (const QString &percent : progress)
            expected << QStringLiteral("progress:") + percent;
        expected << QStringLiteral("complete");
        // The comparison is exact: one event, one progress line per piece, one completion and
        // nothing else.
        QCOMPARE(recorder.log, expected);
        QCOMPARE(fileBytes(destination()), body);
        QVERIFY(!engine.isDownloading());
        // Every address asked, the first and those it was sent on to, in
        // that order and each for the body from its first byte. (Qt's
        // transport may send a request to the same address once more when
        // the server closed the connection it meant to use; a repeat of the
        // address just asked is that, not another hop.)
        QList<QByteArray> addresses;
        for (const QByteArray &head : std::as_const(server.requests)) {
            QVERIFY2(head.contains("\r\nRange: bytes=0-\r\n"), head.constData());
            const QByteArray requestLine = head.left(head.indexOf('\r'));
            // Only a repeat of the address just before is dropped, so a real hop back to an
            // earlier address would still be counted.
            if (addresses.isEmpty() || addresses.last() != requestLine)
                addresses << requestLine;
        }
        // One distinct address per scripted reply: each redirect was followed once and the last
        // reply delivered the body.
        QCOMPARE(addresses.size(), replies.size());
        QCOMPARE(addresses.first(), "GET " + SetupPath.toLatin1() + " HTTP/1.1");
    }

    void requestAsksForTheBodyFromItsFirstByte()
    {
        ScriptedServer server;
        server.setReplies({ScriptedServer::http(200, "OK", patternBytes(10))});
        FileDownloader engine;

        engine.DownloadFile(server.url(SetupPath), destination());

        QCOMPARE(server.requests.size(), 1);
        const QByteArray head = server.requests.first();
        QVERIFY2(head.startsWith("GET " + SetupPath.toLatin1() + " HTTP/1.1\r\n"), head.constData());
        QVERIFY2(head.contains("\r\nRange: bytes=0-\r\n"), head.constData());
        // The body is counted byte for byte, so it must not come compressed.
        QVERIFY2(!head.contains("gzip"), head.constData());
    }

    void refusalsReportAndLeaveNoFile_data()
    {
        QTest::addColumn<ScriptedServer::Reply>("reply");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message"); // %1 stands for the server's address

        using S = ScriptedServer;
        // A 204 with no Content-Length header at all.
        QTest::newRow("204") << S::http(204, "No Content", {}, S::NoLength) << SetupPath
                             << QStringLiteral("Nothing to download!");
        QTest::newRow("401") << S::http(401, "Unauthorized", "no", -1, "WWW-Authenticate: Basic realm=\"x\"\r\n")
                             << SetupPath << QStringLiteral("Authorization failed!");
        QTest::newRow("404") << S::http(404, "Not Found", "gone") << QStringLiteral("/Soft/Noravel/missing.exe")
                             << QStringLiteral("The file, \"%1/Soft/Noravel/missing.exe\" was not found!");
        QTest::newRow("500") << S::http(500, "Internal Server Error", "broken") << SetupPath
                             << QStringLiteral("The server returned the following response:\r\r"
                                               "HTTP/1.1 500 Internal Server Error\r");
        QTest::newRow("503") << S::http(503, "Service Unavailable", {}) << SetupPath
                             << QStringLiteral("The server returned the following response:\r\r"
                                               "HTTP/1.1 503 Service Unavailable\r");
        // An empty reply that closes the connection: the engine receives no head, and its message
        // shows "<nothing>".
        QTest::newRow("no answer at all") << S::Reply{{}, true} << SetupPath
                                          << QStringLiteral("The server returned the following response:\r\r"
                                                            "<nothing>");
        // A body without a Content-Length header is refused, even though bytes arrive.
        QTest::newRow("no Content-Length") << S::http(200, "OK", "some bytes", S::NoLength) << SetupPath
                                           << QStringLiteral("Nothing to download!");
        QTest::newRow("Content-Length 0") << S::http(200, "OK", {}, 0) << SetupPath
                                          << QStringLiteral("Nothing to download!");
        // Redirects are followed a few hops, then the last answer is judged.
        QTest::newRow("redirected in a circle") << S::redirect(SetupPath.toLatin1()) << SetupPath
                                                << QStringLiteral("The server returned the following response:\r\r"
                                                                  "HTTP/1.1 302 Found\r");
        // A 302 without a Location header is judged as a plain answer.
        QTest::newRow("redirect without an address") << S::http(302, "Found", {}) << SetupPath
                                                     << QStringLiteral("The server returned the following "
                                                                       "response:\r\rHTTP/1.1 302 Found\r");
    }
    void refusalsReportAndLeaveNoFile()
    {
        QFETCH(ScriptedServer::Reply, reply);
        QFETCH(QString, path);
        QFETCH(QString, message);

        ScriptedServer server;
        server.setReplies({reply});
        FileDownloader engine;
        DownloadRecorder recorder(&engine);

        engine.DownloadFile(server.url(path), destination());

        const QString address = server.url(QString());
        // Each row's "%1" is replaced with the server's base address before comparing, so only the
        // 404 message depends on it.
        QCOMPARE(recorder.log, (QStringList{QStringLiteral("event:Getting file information"),
                                            QStringLiteral("error:") + message.replace(QStringLiteral("%1"),
                                                                                       address)}));
        // Any refusal must leave nothing at the destination.
        QVERIFY(!QFile::exists(destination()));
    }

    void bodyCutShortIsAConnectionReset()
    {
        ScriptedServer server;
        // The header promises 2048 bytes, 1000 are sent and the connection closes, so the body
        // ends early.
        ScriptedServer::Reply reply = ScriptedServer::http(200, "OK", patternBytes(1000), 2048);
        server.setReplies({reply});
        FileDownloader engine;
        DownloadRecorder recorder(&engine);

        engine.DownloadFile(server.url(SetupPath), destination());

        QCOMPARE(recorder.of(QStringLiteral("error")),
                 QStringList{QStringLiteral("The connection with the server was reset.")});
        QVERIFY(recorder.of(QStringLiteral("complete")).isEmpty());
        // At least one progress report arrives before the cut, so the file was being written and
        // has to be removed afterwards.
        QVERIFY(!recorder.of(QStringLiteral("progress")).isEmpty());
        QVERIFY(!QFile::exists(destination()));
    }

    void whateverLiesAtTheDestinationIsReplaced_data()
    {
        QTest::addColumn<QString>("planted"); // stale file, link, dangling link, pipe
        QTest::newRow("stale longer file") << "stale file";
        QTest::newRow("symbolic link to a file elsewhere") << "link";
        QTest::newRow("symbolic link to nothing") << "dangling link";
        QTest::newRow("named pipe") << "pipe";
    }
    void whateverLiesAtTheDestinationIsReplaced()
    {
        QFETCH(QString, planted);
        const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere.txt"));
        QVERIFY(writeFile(elsewhere, "not to be overwritten"));
        // Each row puts something different at the destination before the download; the pipe row
        // uses mkfifo.
        if (planted == QLatin1String("stale file"))
            QVERIFY(writeFile(destination(), QByteArray(5000, 'x')));
        else if (planted == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere, destination()));
        else if (planted == QLatin1String("dangling link"))
            QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("made-by-the-download")), destination()));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(destination()).constData(), 0600), 0);
        const QByteArray body = patternBytes(2048, 3);
        ScriptedServer server;
        server.setReplies({ScriptedServer::http(200, "OK", body)});
        FileDownloader engine;
        DownloadRecorder recorder(&engine);

        {
            // PipeRescue only acts if DownloadFile has not returned within 5 seconds; leaving the
            // block ends its thread in every row.
            PipeRescue rescue(destination());
            engine.DownloadFile(server.url(SetupPath), destination());
            QVERIFY2(!rescue.rescued(), "the download waited for a reader of a pipe");
        }

        QCOMPARE(recorder.of(QStringLiteral("complete")).size(), 1);
        const QFileInfo made(destination());
        QVERIFY(!made.isSymLink());
        QVERIFY(made.isFile());
        QCOMPARE(fileBytes(destination()), body);
        // An unchanged link target shows that the link itself was replaced instead of written
        // through.
        QCOMPARE(fileBytes(elsewhere), QByteArray("not to be overwritten"));
        // The dangling link's target must not have been created by writing through the link.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("made-by-the-download"))));
        QFile::remove(elsewhere);
    }

    void cancelWhileWaitingForHeadersReportsNothing()
    {
        ScriptedServer server;
        // Empty bytes with the connection kept open: the request is read but no head ever comes
        // back.
        server.setReplies({ScriptedServer::Reply{{}, false}}); // reads the request, never answers
        FileDownloader engine;
        DownloadRecorder recorder(&engine);
        // Cancelling as soon as the request head arrives means the engine is still waiting for
        // headers; no error or completion may follow.
        connect(&server, &ScriptedServer::requestReceived, &engine, [&engine] { engine.Cancel(); });

        engine.DownloadFile(server.url(SetupPath), destination());

        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(recorder.log, QStringList{QStringLiteral("event:Getting file information")});
        QVERIFY(!QFile::exists(destination()));
    }

    void cancelDuringTheBodyRemovesTheFile()
    {
        ScriptedServer server;
        // 1500 bytes of a declared 4096 arrive and the connection stays open, so the download can
        // only end by cancelling.
        ScriptedServer::Reply reply = ScriptedServer::http(200, "OK", patternBytes(1500), 4096);
        reply.closeAfter = false; // the rest never comes
        server.setReplies({reply});
        FileDownloader engine;
        DownloadRecorder recorder(&engine);
        bool fileWasThere = false;
        // The first piece is 1024 of 4096 bytes, so the first report is 25; cancelling there stops
        // further reports, while the partly written file is still present.
        recorder.onProgress = [&] {
            fileWasThere = QFile::exists(destination());
            engine.Cancel();
        };

        engine.DownloadFile(server.url(SetupPath), destination());

        QVERIFY(fileWasThere);
        QCOMPARE(recorder.log, (QStringList{QStringLiteral("event:Getting file information"),
                                            QStringLiteral("progress:25")}));
        QVERIFY(!QFile::exists(destination()));
    }

    void refusedConnectionIsARequestFailure()
    {
        // Listening and closing at once yields a port that was free a moment ago, so connecting
        // there is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close(); // nobody listens there now
        FileDownloader engine;
        DownloadRecorder recorder(&engine);

        engine.DownloadFile(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(SetupPath), destination());

        const QStringList errors = recorder.of(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        static const QRegularExpression form(QStringLiteral("^Error: .*refused.* occurred\\.$"),
                                             QRegularExpression::CaseInsensitiveOption);
        // Only the form of the message is fixed, because the wording of the refusal comes from the
        // transport.
        QVERIFY2(form.match(errors.first()).hasMatch(), qPrintable(errors.first()));
        // A reported failure is never followed by a completion.
        QVERIFY(recorder.of(QStringLiteral("complete")).isEmpty());
        QVERIFY(!QFile::exists(destination()));
    }

    void credentialsAnswerTheChallengeAndAreNeverShown()
    {
        const QByteArray body = patternBytes(300);
        ScriptedServer server;
        // A 401 with an empty body and a Basic challenge; the engine must answer it with the
        // credentials on a second request.
        ScriptedServer::Reply challenge =
            ScriptedServer::http(401, "Unauthorized", {}, 0, "WWW-Authenticate: Basic realm=\"updates\"\r\n");
        server.setReplies({challenge, ScriptedServer::http(200, "OK", body)});
        FileDownloader engine;
        DownloadRecorder recorder(&engine);

        engine.DownloadFile(server.url(SetupPath), destination(), QStringLiteral("clinic"),
                            QStringLiteral("s3cret"));

        QCOMPARE(recorder.of(QStringLiteral("complete")).size(), 1);
        QCOMPARE(fileBytes(destination()), body);
        QCOMPARE(server.requests.size(), 2);
        // Basic credentials are the base64 of the user and password joined by a colon.
        QVERIFY2(server.requests.last().contains("Authorization: Basic " + QByteArray("clinic:s3cret").toBase64()),
                 server.requests.last().constData());

        // A password written into the address does not appear in the messages.
        ScriptedServer missing;
        missing.setReplies({ScriptedServer::http(404, "Not Found", {})});
        // A second recorder on the same engine logs only the second download, since it is attached
        // after the first has ended.
        DownloadRecorder second(&engine);
        // The user and password are written into the address before the host.
        const QString address = missing.url(SetupPath).replace(QStringLiteral("http://"),
                                                              QStringLiteral("http://clinic:s3cret@"));
        engine.DownloadFile(address, destination());
        const QStringList errors = second.of(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(!errors.first().contains(QStringLiteral("s3cret")), qPrintable(errors.first()));
        // The message still names the address, only without the user part.
        QVERIFY2(errors.first().contains(missing.url(SetupPath)), qPrintable(errors.first()));
    }

    void freeSpaceIsCheckedOnLocalPathsOnly_data()
    {
        QTest::addColumn<bool>("networkPath");
        QTest::addColumn<int>("roomFactor"); // copies of the file the disk must hold
        QTest::addColumn<double>("freeBytes");
        QTest::addColumn<bool>("refused");
        // 2047 free bytes cannot hold 2048, so a local target is refused before anything is
        // written.
        QTest::newRow("local folder") << false << 1 << 2047.0 << true;
        QTest::newRow("network path") << true << 1 << 2047.0 << false;
        // With a room factor of 2 the file needs 4096 bytes: 4095 is refused, and exactly 4096
        // passes.
        QTest::newRow("room for the file but not for its copy") << false << 2 << 4095.0 << true;
        QTest::newRow("room for the file and its copy") << false << 2 << 4096.0 << false;
    }
    void freeSpaceIsCheckedOnLocalPathsOnly()
    {
        QFETCH(bool, networkPath);
        QFETCH(int, roomFactor);
        QFETCH(double, freeBytes);
        QFETCH(bool, refused);
        ScriptedServer server;
        server.setReplies({ScriptedServer::http(200, "OK", patternBytes(2048))});
        FileDownloader engine;
        engine.setRoomFactor(roomFactor);
        DownloadRecorder recorder(&engine);
        QStringList asked;
        // The probe replaces the real disk query and records each folder it is asked about.
        engine.setFreeSpaceProbe([&asked, freeBytes](const QString &folder) {
            asked << folder;
            return freeBytes;
        });
        // A path beginning with two slashes counts as a network path, whose free space is never
        // asked for.
        const QString target = networkPath ? QStringLiteral("//fileserver/share/setup-Noravel.exe") : destination();

        engine.DownloadFile(server.url(SetupPath), target);

        // For a local target the probe is asked once, about the destination's folder with a
        // trailing slash.
        QCOMPARE(asked, networkPath ? QStringList() : QStringList{m_dir.path() + u'/'});
        if (refused) {
            QCOMPARE(recorder.log, (QStringList{QStringLiteral("event:Getting file information"),
                                                QStringLiteral("error:There is not enough free space on disk "
                                                               "for this file.")}));
            QVERIFY(!QFile::exists(destination()));
        } else {
            QVERIFY(!recorder.of(QStringLiteral("error")).contains(
                QStringLiteral("There is not enough free space on disk for this file.")));
            // On the network path only the absence of the space error is required; whether the
            // download completes is not checked.
            if (!networkPath)
                QCOMPARE(recorder.of(QStringLiteral("complete")).size(), 1);
        }
    }

    void fileFailuresAreReportedWithTheirCause_data()
    {
        QTest::addColumn<QString>("relativeTarget");
        // Two missing folder levels end in a write error, while missingFolderIsCreated shows that
        // a single missing folder is made.
        QTest::newRow("two folders missing") << QStringLiteral("a/b/setup-Noravel.exe");
        // "taken" is made as a folder below, so the target names a folder and cannot be opened as
        // a file.
        QTest::newRow("target is a folder") << QStringLiteral("taken");
    }
    void fileFailuresAreReportedWithTheirCause()
    {
        QFETCH(QString, relativeTarget);
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("taken")));
        ScriptedServer server;
        server.setReplies({ScriptedServer::http(200, "OK", patternBytes(2048))});
        FileDownloader engine;
        DownloadRecorder recorder(&engine);

        engine.DownloadFile(server.url(SetupPath), m_dir.filePath(relativeTarget));

        const QStringList errors = recorder.of(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        // The message is fixed text, two carriage returns, then an error number and its cause.
        static const QRegularExpression form(QStringLiteral("^Cannot write file to disk\\.\r\rError \\d+: .+$"));
        QVERIFY2(form.match(errors.first()).hasMatch(), qPrintable(errors.first()));
        QVERIFY(recorder.of(QStringLiteral("complete")).isEmpty());
        // A folder target stays a folder, and a target in missing folders stays absent.
        QVERIFY(!QFileInfo(m_dir.filePath(relativeTarget)).isFile());
    }

    void missingFolderIsCreated()
    {
        const QByteArray body = patternBytes(100);
        ScriptedServer server;
        server.setReplies({ScriptedServer::http(200, "OK", body)});
        FileDownloader engine;
        const QString target = m_dir.filePath(QStringLiteral("new/setup-Noravel.exe"));

        engine.DownloadFile(server.url(SetupPath), target);

        QCOMPARE(fileBytes(target), body);
    }

    void percentRoundsHalvesToEven_data()
    {
        QTest::addColumn<qint64>("part");
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<int>("percent");
        // 12.5 and 37.5 are exact halves and go to the even neighbour, 12 and 38; 1001 of 8000 is
        // 12.5125, above a half, so it gives 13.
        QTest::newRow("12.5 -> 12") << qint64(1) << qint64(8) << 12;
        QTest::newRow("37.5 -> 38") << qint64(3) << qint64(8) << 38;
        QTest::newRow("0.5 -> 0") << qint64(1) << qint64(200) << 0;
        QTest::newRow("1.5 -> 2") << qint64(3) << qint64(200) << 2;
        QTest::newRow("just above a half") << qint64(1001) << qint64(8000) << 13;
        QTest::newRow("a third") << qint64(1) << qint64(3) << 33;
        QTest::newRow("two thirds") << qint64(2) << qint64(3) << 67;
        QTest::newRow("all") << qint64(2048) << qint64(2048) << 100;
        // Values at the 32-bit signed limit: 1073741823 of 2147483646 is exactly one half, so 50.
        QTest::newRow("largest length, half way") << qint64(1073741823) << qint64(2147483646) << 50;
        QTest::newRow("largest length, all") << qint64(2147483647) << qint64(2147483647) << 100;
    }
    void percentRoundsHalvesToEven()
    {
        QFETCH(qint64, part);
        QFETCH(qint64, whole);
        QFETCH(int, percent);
        QCOMPARE(FileDownloader::roundedPercent(part, whole), percent);
    }

    void freeDiskBytesLooksAtTheNearestExistingFolder()
    {
        // The separator is added only when the path does not already end with one.
        QCOMPARE(FileDownloader::WithTrailingBackslash(QStringLiteral("/tmp")), QStringLiteral("/tmp/"));
        QCOMPARE(FileDownloader::WithTrailingBackslash(QStringLiteral("/tmp/")), QStringLiteral("/tmp/"));
        const double here = FileDownloader::FreeDiskBytes(m_dir.path());
        QVERIFY(here > 0);
        // A folder still to be made is on the same file system as its parent.
        const double below = FileDownloader::FreeDiskBytes(m_dir.filePath(QStringLiteral("not/yet/made")));
        QVERIFY(below > 0);
        // The 64 MiB margin allows for other writes to the disk between the two queries.
        QVERIFY(qAbs(below - here) < 64.0 * 1024 * 1024);
    }

    void keepsItsOwnSize()
    {
        FileDownloader engine;
        const QSize fixed = engine.size();
        QCOMPARE(fixed, QSize(68, 63)); // 1020 x 945 twips
        // Resizing has no effect: the size stays at the fixed one.
        engine.resize(300, 20);
        QCOMPARE(engine.size(), fixed);
        QCOMPARE(engine.objectName(), QStringLiteral("FileDownloader"));
    }
};

QTEST_MAIN(FileDownloaderTest)
#include "tst_FileDownloader.moc"
