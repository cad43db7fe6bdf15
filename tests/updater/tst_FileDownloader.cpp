#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "TestFiles.h"
#include "DownloadRecorder.h"
#include "FileDownloader.h"
#include "ScriptedServer.h"

namespace {

const QString SetupPath = QStringLiteral("/Soft/Noravel/setup-Noravel.exe");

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
        QFile::remove(destination());
    }

    void completesWithTheWholeBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("progress");

        const QStringList halves{QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("100")};
        QTest::newRow("200, two pieces") << 200 << QByteArray("OK") << 2048 << halves;
        QTest::newRow("206, two pieces") << 206 << QByteArray("Partial Content") << 2048 << halves;
        // 1024-byte pieces of 5000: 20.48, 40.96, 61.44, 81.92, then the last 904 bytes.
        QTest::newRow("200, uneven last piece")
            << 200 << QByteArray("OK") << 5000
            << QStringList{"20", "41", "61", "82", "100", "100"};
        // A 1-byte piece ends the body at once; no empty piece follows.
        QTest::newRow("200, 1025 bytes") << 200 << QByteArray("OK") << 1025 << QStringList{"100", "100"};
    }
    void completesWithTheWholeBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(int, size);
        QFETCH(QStringList, progress);

        const QByteArray body = patternBytes(size);
        ScriptedServer server;
        QVERIFY(server.isListening());
        server.setReplies({ScriptedServer::http(status, reason, body)});
        FileDownloader engine;
        DownloadRecorder recorder(&engine);

        engine.DownloadFile(server.url(SetupPath), destination());

        QStringList expected{QStringLiteral("event:Getting file information")};
        for (const QString &percent : progress)
            expected << QStringLiteral("progress:") + percent;
        expected << QStringLiteral("complete");
        QCOMPARE(recorder.log, expected);
        QCOMPARE(fileBytes(destination()), body);
        QVERIFY(!engine.isDownloading());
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
        QTest::newRow("no answer at all") << S::Reply{{}, true} << SetupPath
                                          << QStringLiteral("The server returned the following response:\r\r"
                                                            "<nothing>");
        QTest::newRow("no Content-Length") << S::http(200, "OK", "some bytes", S::NoLength) << SetupPath
                                           << QStringLiteral("Nothing to download!");
        QTest::newRow("Content-Length 0") << S::http(200, "OK", {}, 0) << SetupPath
                                          << QStringLiteral("Nothing to download!");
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
        QCOMPARE(recorder.log, (QStringList{QStringLiteral("event:Getting file information"),
                                            QStringLiteral("error:") + message.replace(QStringLiteral("%1"),
                                                                                       address)}));
        QVERIFY(!QFile::exists(destination()));
    }

    void bodyCutShortIsAConnectionReset()
    {
        ScriptedServer server;
        ScriptedServer::Reply reply = ScriptedServer::http(200, "OK", patternBytes(1000), 2048);
        server.setReplies({reply});
        FileDownloader engine;
        DownloadRecorder recorder(&engine);

        engine.DownloadFile(server.url(SetupPath), destination());

        QCOMPARE(recorder.of(QStringLiteral("error")),
                 QStringList{QStringLiteral("The connection with the server was reset.")});
        QVERIFY(recorder.of(QStringLiteral("complete")).isEmpty());
        QVERIFY(!recorder.of(QStringLiteral("progress")).isEmpty());
        QVERIFY(!QFile::exists(destination()));
    }

    void staleFileIsReplacedNotExtended()
    {
        QVERIFY(writeFile(destination(), QByteArray(5000, 'x')));
        const QByteArray body = patternBytes(2048, 3);
        ScriptedServer server;
        server.setReplies({ScriptedServer::http(200, "OK", body)});
        FileDownloader engine;
        DownloadRecorder recorder(&engine);

        engine.DownloadFile(server.url(SetupPath), destination());

        QCOMPARE(recorder.of(QStringLiteral("complete")).size(), 1);
        QCOMPARE(fileBytes(destination()), body);
    }

    void cancelWhileWaitingForHeadersReportsNothing()
    {
        ScriptedServer server;
        server.setReplies({ScriptedServer::Reply{{}, false}}); // reads the request, never answers
        FileDownloader engine;
        DownloadRecorder recorder(&engine);
        connect(&server, &ScriptedServer::requestReceived, &engine, [&engine] { engine.Cancel(); });

        engine.DownloadFile(server.url(SetupPath), destination());

        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(recorder.log, QStringList{QStringLiteral("event:Getting file information")});
        QVERIFY(!QFile::exists(destination()));
    }

    void cancelDuringTheBodyRemovesTheFile()
    {
        ScriptedServer server;
        ScriptedServer::Reply reply = ScriptedServer::http(200, "OK", patternBytes(1500), 4096);
        reply.closeAfter = false; // the rest never comes
        server.setReplies({reply});
        FileDownloader engine;
        DownloadRecorder recorder(&engine);
        bool fileWasThere = false;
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
        QVERIFY2(form.match(errors.first()).hasMatch(), qPrintable(errors.first()));
        // A reported failure is never followed by a completion.
        QVERIFY(recorder.of(QStringLiteral("complete")).isEmpty());
        QVERIFY(!QFile::exists(destination()));
    }

    void credentialsAnswerTheChallengeAndAreNeverShown()
    {
        const QByteArray body = patternBytes(300);
        ScriptedServer server;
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
        QVERIFY2(server.requests.last().contains("Authorization: Basic " + QByteArray("clinic:s3cret").toBase64()),
                 server.requests.last().constData());

        // A password written into the address does not appear in the messages.
        ScriptedServer missing;
        missing.setReplies({ScriptedServer::http(404, "Not Found", {})});
        DownloadRecorder second(&engine);
        const QString address = missing.url(SetupPath).replace(QStringLiteral("http://"),
                                                              QStringLiteral("http://clinic:s3cret@"));
        engine.DownloadFile(address, destination());
        const QStringList errors = second.of(QStringLiteral("error"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(!errors.first().contains(QStringLiteral("s3cret")), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(missing.url(SetupPath)), qPrintable(errors.first()));
    }

    void freeSpaceIsCheckedOnLocalPathsOnly_data()
    {
        QTest::addColumn<bool>("networkPath");
        QTest::newRow("local folder") << false;
        QTest::newRow("network path") << true;
    }
    void freeSpaceIsCheckedOnLocalPathsOnly()
    {
        QFETCH(bool, networkPath);
        ScriptedServer server;
        server.setReplies({ScriptedServer::http(200, "OK", patternBytes(2048))});
        FileDownloader engine;
        DownloadRecorder recorder(&engine);
        QStringList asked;
        engine.setFreeSpaceProbe([&asked](const QString &folder) {
            asked << folder;
            return 2047.0;
        });
        const QString target = networkPath ? QStringLiteral("//fileserver/share/setup-Noravel.exe") : destination();

        engine.DownloadFile(server.url(SetupPath), target);

        if (networkPath) {
            QVERIFY(asked.isEmpty());
            QVERIFY(!recorder.of(QStringLiteral("error")).contains(
                QStringLiteral("There is not enough free space on disk for this file.")));
        } else {
            QCOMPARE(asked, QStringList{m_dir.path() + u'/'});
            QCOMPARE(recorder.log, (QStringList{QStringLiteral("event:Getting file information"),
                                                QStringLiteral("error:There is not enough free space on disk "
                                                               "for this file.")}));
            QVERIFY(!QFile::exists(destination()));
        }
    }

    void fileFailuresAreReportedWithTheirCause_data()
    {
        QTest::addColumn<QString>("relativeTarget");
        QTest::newRow("two folders missing") << QStringLiteral("a/b/setup-Noravel.exe");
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
        static const QRegularExpression form(QStringLiteral("^Cannot write file to disk\\.\r\rError \\d+: .+$"));
        QVERIFY2(form.match(errors.first()).hasMatch(), qPrintable(errors.first()));
        QVERIFY(recorder.of(QStringLiteral("complete")).isEmpty());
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
        QTest::newRow("12.5 -> 12") << qint64(1) << qint64(8) << 12;
        QTest::newRow("37.5 -> 38") << qint64(3) << qint64(8) << 38;
        QTest::newRow("0.5 -> 0") << qint64(1) << qint64(200) << 0;
        QTest::newRow("1.5 -> 2") << qint64(3) << qint64(200) << 2;
        QTest::newRow("just above a half") << qint64(1001) << qint64(8000) << 13;
        QTest::newRow("a third") << qint64(1) << qint64(3) << 33;
        QTest::newRow("two thirds") << qint64(2) << qint64(3) << 67;
        QTest::newRow("all") << qint64(2048) << qint64(2048) << 100;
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
        QCOMPARE(FileDownloader::WithTrailingBackslash(QStringLiteral("/tmp")), QStringLiteral("/tmp/"));
        QCOMPARE(FileDownloader::WithTrailingBackslash(QStringLiteral("/tmp/")), QStringLiteral("/tmp/"));
        const double here = FileDownloader::FreeDiskBytes(m_dir.path());
        QVERIFY(here > 0);
        // A folder still to be made is on the same file system as its parent.
        const double below = FileDownloader::FreeDiskBytes(m_dir.filePath(QStringLiteral("not/yet/made")));
        QVERIFY(below > 0);
        QVERIFY(qAbs(below - here) < 64.0 * 1024 * 1024);
    }

    void keepsItsOwnSize()
    {
        FileDownloader engine;
        const QSize fixed = engine.size();
        QCOMPARE(fixed, QSize(68, 63)); // 1020 x 945 twips
        engine.resize(300, 20);
        QCOMPARE(engine.size(), fixed);
        QCOMPARE(engine.objectName(), QStringLiteral("FileDownloader"));
    }
};

QTEST_MAIN(FileDownloaderTest)
#include "tst_FileDownloader.moc"
