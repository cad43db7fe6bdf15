#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "TestFiles.h"
#include "DownloadRecorder.h"
#include "FileDownloader.h"
#include "Progress.h"
#include "ScriptedDialogs.h"
#include "ScriptedServer.h"
#include "Signer.h"
#include "StaticServer.h"
#include "UpdaterText.h"
#include "common/Settings.h"

// The whole update against a separate web server program on loopback:
// download, check the publisher's signature, start or refuse.
namespace {

const QString SetupPath = QStringLiteral("/Soft/Noravel/setup-Noravel.exe");

QString release(int major, int minor)
{
    return QStringLiteral("Noravel %1.%2").arg(major).arg(minor);
}

} // namespace

class UpdateFlowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root; // the server's folder
    std::unique_ptr<StaticServer> m_server;
    Signer m_publisher;
    Signer m_stranger;

    QString published() const { return m_root.path() + SetupPath; }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_publisher.isValid(), qPrintable(m_publisher.error()));
        QVERIFY2(m_stranger.isValid(), qPrintable(m_stranger.error()));
        QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("Soft/Noravel")));
        m_server = std::make_unique<StaticServer>(m_root.path());
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        qputenv("NORAVEL_UPDATE_HOST", m_server->hostAndPort().toLatin1());
    }

    // First, while the peak memory of the process is still low.
    void memoryStaysFlatWhateverTheSize()
    {
        const qint64 size = 64LL * 1024 * 1024;
        {
            QFile file(published());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const QByteArray block = patternBytes(1024 * 1024, 1);
            for (qint64 written = 0; written < size; written += block.size())
                QVERIFY(file.write(block) == block.size());
        }
        QTemporaryDir target;
        const QString destination = target.filePath(QStringLiteral("big.bin"));
        FileDownloader engine;
        // Counted, not recorded: a record of every report would itself grow with the size.
        int pieces = 0;
        int completions = 0;
        QStringList errors;
        connect(&engine, &FileDownloader::DownloadProgress, &engine, [&pieces](QString &) { ++pieces; });
        connect(&engine, &FileDownloader::DowloadComplete, &engine, [&completions] { ++completions; });
        connect(&engine, &FileDownloader::DownloadErrors, &engine, [&errors](QString &text) { errors << text; });
        // A first small download loads what the network needs once.
        FileDownloader(nullptr).DownloadFile(QStringLiteral("http://%1/").arg(m_server->hostAndPort()),
                                             target.filePath(QStringLiteral("index.html")));
        const qint64 before = peakMemoryKiB();

        engine.DownloadFile(QStringLiteral("http://%1%2").arg(m_server->hostAndPort(), SetupPath), destination);

        const qint64 after = peakMemoryKiB();
        QCOMPARE(errors, QStringList());
        QCOMPARE(completions, 1);
        QCOMPARE(QFileInfo(destination).size(), size);
        // One progress report per piece of 1024 bytes, and one for the end.
        QCOMPARE(pieces, int(size / 1024) + 1);
        QVERIFY(before > 0);
        QVERIFY2(after - before < 8 * 1024,
                 qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(after - before)));
        QFile::remove(published());
    }

    void updateStartsOnlyAGenuineNewerRelease_data()
    {
        QTest::addColumn<QString>("signer");     // publisher, stranger, none
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("tampered");      // the served file changed after signing
        QTest::addColumn<bool>("started");

        const QString newer = release(Settings::versionMajor() + 1, 0);
        const QString p = QStringLiteral("publisher");
        QTest::newRow("signed newer release") << p << newer << false << false << true;
        QTest::newRow("signed newer release, older form") << p << newer << true << false << true;
        QTest::newRow("tampered") << p << newer << false << true << false;
        QTest::newRow("wrong key") << "stranger" << newer << false << false << false;
        QTest::newRow("replayed older release")
            << p << release(Settings::versionMajor(), Settings::versionMinor()) << false << false << false;
        QTest::newRow("unsigned") << "none" << newer << false << false << false;
    }
    void updateStartsOnlyAGenuineNewerRelease()
    {
        QFETCH(QString, signer);
        QFETCH(QString, comment);
        QFETCH(bool, legacy);
        QFETCH(bool, tampered);
        QFETCH(bool, started);

        const QByteArray setup = "#!/bin/sh\n# setup\n" + patternBytes(300 * 1024, 2).toHex();
        QVERIFY(writeFile(published(), setup));
        QFile::remove(published() + ".minisig");
        if (signer != QLatin1String("none")) {
            Signer &who = signer == QLatin1String("stranger") ? m_stranger : m_publisher;
            QVERIFY2(!who.sign(published(), comment, legacy).isEmpty(), qPrintable(who.error()));
        }
        if (tampered)
            QVERIFY(writeFile(published(), QByteArray(setup).replace("# setup", "# evil!")));

        ScriptedDialogs dialogs;
        RecordedLaunches launches;
        QTemporaryDir folder;
        int ends = 0;
        Progress window;
        window.setProgramFolder(folder.path());
        window.setPublisherKey(m_publisher.publicKey());
        window.setEndHandler([&ends] { ++ends; });
        window.show();

        window.findChild<QPushButton *>(QStringLiteral("cmdUpdate"))->click();

        const auto messages = dialogs.ofKind(Dialogs::Kind::Message);
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages[0].text, UpdaterText::downloadSucceeded());
        QCOMPARE(ends, 1);
        // The download itself never stays in the program folder.
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("setup-Noravel.exe"))));
        if (started) {
            QCOMPARE(messages.size(), 1);
            QCOMPARE(launches.launches.size(), 1);
            const Desktop::Launch &launch = launches.launches.first();
            QCOMPARE(launch.what, Desktop::Launch::What::StartProgram);
            QCOMPARE(QFileInfo(launch.program).fileName(), QStringLiteral("setup-Noravel.exe"));
            QCOMPARE(QFileInfo(QFileInfo(launch.program).absolutePath()).absolutePath(),
                     QFileInfo(folder.path()).absoluteFilePath());
            QCOMPARE(fileBytes(launch.program), setup);
            QVERIFY(QFileInfo(launch.program).isExecutable());
            QVERIFY(launch.arguments.isEmpty());
            QCOMPARE(launch.workingFolder, folder.path());
            QVERIFY(launch.minimized);
        } else {
            QVERIFY(launches.launches.isEmpty());
            QCOMPARE(messages.size(), 2);
            QCOMPARE(messages[1].text, UpdaterText::publisherCheckFailed());
            QCOMPARE(messages[1].icon, Dialogs::Icon::Critical);
            QVERIFY(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    }
};

QTEST_MAIN(UpdateFlowTest)
#include "tst_UpdateFlow.moc"
