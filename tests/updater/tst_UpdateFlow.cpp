#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "DownloadRecorder.h"
#include "FileDownloader.h"
#include "Progress.h"
#include "ScriptedDialogs.h"
#include "ScriptedServer.h"
#include "SetupVerifier.h"
#include "Signer.h"
#include "StaticServer.h"
#include "UpdaterText.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"

// The whole update against a separate web server program on loopback:
// download, check the publisher's signature, start or refuse.
namespace {

const QString SetupPath = QStringLiteral("/Soft/Noravel/setup-Noravel.exe");

QString release(int major, int minor)
{
    return QStringLiteral("Noravel %1.%2").arg(major).arg(minor);
}

// Everything in a folder, hidden entries too.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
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
        QTest::addColumn<QString>("refusal");    // what the operator is told; empty: started

        const QString newer = release(Settings::versionMajor() + 1, 0);
        const QString p = QStringLiteral("publisher");
        const QString failed = UpdaterText::publisherCheckFailed();
        QTest::newRow("signed newer release") << p << newer << false << false << "";
        QTest::newRow("signed newer release, older form") << p << newer << true << false << "";
        QTest::newRow("tampered") << p << newer << false << true << failed;
        QTest::newRow("wrong key") << "stranger" << newer << false << false << failed;
        QTest::newRow("replayed older release")
            << p << release(Settings::versionMajor(), Settings::versionMinor()) << false << false << failed;
        // No signature on the server: the operator learns that it could not be fetched.
        QTest::newRow("unsigned") << "none" << newer << false << false
                                  << UpdaterText::signatureUnavailable("The file, \"%1.minisig\" was not found!");
    }
    void updateStartsOnlyAGenuineNewerRelease()
    {
        QFETCH(QString, signer);
        QFETCH(QString, comment);
        QFETCH(bool, legacy);
        QFETCH(bool, tampered);
        QFETCH(QString, refusal);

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
        const auto released =
            qScopeGuard([&folder] { SingleInstance::release(folder.path(), Progress::instanceName()); });
        int ends = 0;
        std::unique_ptr<Progress> window = Progress::load(folder.path());
        QVERIFY(window);
        window->setPublisherKey(m_publisher.publicKey());
        window->setEndHandler([&ends] { ++ends; });
        window->show();
        const QStringList before = entriesOf(folder.path()); // the updater's guard

        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cmdUpdate")), Qt::LeftButton);

        const auto messages = dialogs.ofKind(Dialogs::Kind::Message);
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages[0].text, UpdaterText::downloadSucceeded());
        QCOMPARE(ends, 1);
        // The download itself never stays in the program folder.
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("setup-Noravel.exe"))));
        if (refusal.isEmpty()) {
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
            // Beside the guard only the copy's private folder stays, for the
            // setup program; once the setup is over (here nothing ran from
            // it), the next start of the updater removes it.
            const QString copyFolder = QFileInfo(QFileInfo(launch.program).absolutePath()).fileName();
            QCOMPARE(entriesOf(folder.path()), (before + QStringList{copyFolder}));
            window.reset();
            SingleInstance::release(folder.path(), Progress::instanceName());
            QVERIFY(Progress::load(folder.path()));
            QCOMPARE(entriesOf(folder.path()), before);
        } else {
            QVERIFY(launches.launches.isEmpty());
            QCOMPARE(messages.size(), 2);
            const QString setupUrl = QStringLiteral("http://%1%2").arg(m_server->hostAndPort(), SetupPath);
            QCOMPARE(messages[1].text, refusal.replace(QStringLiteral("%1"), setupUrl));
            QCOMPARE(messages[1].icon, Dialogs::Icon::Critical);
            QCOMPARE(entriesOf(folder.path()), before);
        }
    }

    // The setup program really runs: from its checked copy, in the program
    // folder, and its copy stays exactly as long as it runs.
    void setupRunsFromItsCopyInTheProgramFolder()
    {
        // The setup waits for a word through a pipe in its working folder,
        // writes it into a file there, and ends; its payload follows.
        const QByteArray setup = "#!/bin/sh\nread word < ./go\necho \"$word\" > ./installed\nexit 0\n"
                                 + patternBytes(100 * 1024, 6).toHex() + "\n";
        QVERIFY(writeFile(published(), setup));
        QVERIFY(!m_publisher.sign(published(), release(Settings::versionMajor() + 1, 0)).isEmpty());
        ScriptedDialogs dialogs;
        QTemporaryDir folder;
        const QByteArray go = QFile::encodeName(folder.filePath(QStringLiteral("go")));
        QCOMPARE(::mkfifo(go.constData(), 0600), 0);
        // Whatever happens, the setup is not left waiting.
        const auto unblock = qScopeGuard([&go, &folder] {
            const int fd = ::open(go.constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) {
                (void)::write(fd, "end\n", 4);
                ::close(fd);
            }
            SingleInstance::release(folder.path(), Progress::instanceName());
        });
        int ends = 0;
        std::unique_ptr<Progress> window = Progress::load(folder.path());
        QVERIFY(window);
        window->setPublisherKey(m_publisher.publicKey());
        window->setEndHandler([&ends] { ++ends; });
        window->show();

        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cmdUpdate")), Qt::LeftButton);

        QCOMPARE(dialogs.messageTexts(), QStringList{UpdaterText::downloadSucceeded()});
        QCOMPARE(ends, 1);
        const auto copies = [&folder] {
            return QDir(folder.path()).entryList({QStringLiteral(".setup-*")}, QDir::Dirs | QDir::Hidden);
        };
        QCOMPARE(copies().size(), 1);

        // The updater has ended; a new start while the setup runs keeps its copy.
        window.reset();
        SingleInstance::release(folder.path(), Progress::instanceName());
        QVERIFY(Progress::load(folder.path()));
        QCOMPARE(copies().size(), 1);

        // The setup reads from the pipe in the program folder, its working folder.
        int fd = -1;
        QVERIFY(QTest::qWaitFor([&] { return (fd = ::open(go.constData(), O_WRONLY | O_NONBLOCK)) >= 0; }, 10000));
        QCOMPARE(::write(fd, "done\n", 5), ssize_t(5));
        ::close(fd);
        const QString installed = folder.filePath(QStringLiteral("installed"));
        QVERIFY(QTest::qWaitFor([&] { return fileBytes(installed) == "done\n"; }, 10000));

        // Once it has ended, its copy is stale.
        QVERIFY(QTest::qWaitFor([&] {
            MinisignSetupVerifier::removeStaleCopies(folder.path());
            return copies().isEmpty();
        }, 10000));
    }
};

QTEST_MAIN(UpdateFlowTest)
#include "tst_UpdateFlow.moc"
