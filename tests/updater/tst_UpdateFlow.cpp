#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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
#include "common/ReleaseVersion.h"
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
        const QString same = release(Settings::versionMajor(), Settings::versionMinor());
        const QString p = QStringLiteral("publisher");
        const QString failed = UpdaterText::publisherCheckFailed();
        QTest::newRow("signed newer release") << p << newer << false << false << "";
        QTest::newRow("signed newer release, older form") << p << newer << true << false << "";
        QTest::newRow("tampered") << p << newer << false << true << failed;
        QTest::newRow("wrong key") << "stranger" << newer << false << false << failed;
        // The publisher's own file of the installed release is no forgery.
        QTest::newRow("replayed installed release")
            << p << same << false << false << UpdaterText::notNewer(ReleaseVersion::current().toString());
        QTest::newRow("replayed installed release, tampered") << p << same << false << true << failed;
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

        // The setup leaves in its working folder what ran and from where (it
        // is started through a descriptor of the file: the file it leads to).
        const QByteArray setup = "#!/bin/sh\n# setup\ncp \"$0\" ./what-ran\nreadlink -f \"$0\" > ./ran-from\nexit 0\n"
                                 + patternBytes(300 * 1024, 2).toHex() + "\n";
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
        QCOMPARE(ends, 1);
        // The download itself never stays in the program folder.
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("setup-Noravel.exe"))));
        if (refusal.isEmpty()) {
            // "Success" only for the file that passed and was started.
            QCOMPARE(dialogs.messageTexts(), (QStringList{UpdaterText::downloadSucceeded(), UpdaterText::setupDone()}));
            // What ran was a private copy of exactly the published bytes, in
            // a folder of its own beside the download, working in the
            // program folder.
            QCOMPARE(fileBytes(folder.filePath(QStringLiteral("what-ran"))), setup);
            const QFileInfo ranFrom(QString::fromLocal8Bit(fileBytes(folder.filePath(QStringLiteral("ran-from")))).trimmed());
            QCOMPARE(ranFrom.fileName(), QStringLiteral("setup-Noravel.exe"));
            QVERIFY(ranFrom.absolutePath().startsWith(QFileInfo(folder.path()).absoluteFilePath() + QStringLiteral("/.setup-")));
            // Then the new Noravel was started in the program folder.
            QCOMPARE(launches.launches.size(), 1);
            const Desktop::Launch &launch = launches.launches.first();
            QCOMPARE(launch.what, Desktop::Launch::What::StartProgram);
            QCOMPARE(launch.program, folder.filePath(QStringLiteral("Noravel")));
            QVERIFY(launch.arguments.isEmpty());
            QCOMPARE(launch.workingFolder, folder.path());
            // The copy is gone with the setup; only what it wrote stays.
            QStringList after = before + QStringList{QStringLiteral("ran-from"), QStringLiteral("what-ran")};
            after.sort();
            QStringList now = entriesOf(folder.path());
            now.sort();
            QCOMPARE(now, after);
        } else {
            QVERIFY(launches.launches.isEmpty());
            const QString setupUrl = QStringLiteral("http://%1%2").arg(m_server->hostAndPort(), SetupPath);
            QCOMPARE(dialogs.messageTexts(), QStringList{refusal.replace(QStringLiteral("%1"), setupUrl)});
            QCOMPARE(messages[0].icon, Dialogs::Icon::Critical);
            QCOMPARE(entriesOf(folder.path()), before);
        }
    }

    // The setup program really runs, from its checked copy, in the program
    // folder; the window waits for it, and its copy stays exactly as long as
    // it runs, also for an updater started meanwhile.
    void setupRunsFromItsCopyInTheProgramFolder()
    {
        // The setup waits for a word through a pipe in its working folder,
        // writes it into a file there, and ends; its payload follows.
        const QByteArray setup = "#!/bin/sh\nread word < ./go\necho \"$word\" > ./installed\nexit 0\n"
                                 + patternBytes(100 * 1024, 6).toHex() + "\n";
        QVERIFY(writeFile(published(), setup));
        QVERIFY(!m_publisher.sign(published(), release(Settings::versionMajor() + 1, 0)).isEmpty());
        ScriptedDialogs dialogs;
        RecordedLaunches launches;
        QTemporaryDir folder;
        const QByteArray go = QFile::encodeName(folder.filePath(QStringLiteral("go")));
        QCOMPARE(::mkfifo(go.constData(), 0600), 0);
        const auto released =
            qScopeGuard([&folder] { SingleInstance::release(folder.path(), Progress::instanceName()); });
        int ends = 0;
        std::unique_ptr<Progress> window = Progress::load(folder.path());
        QVERIFY(window);
        window->setPublisherKey(m_publisher.publicKey());
        window->setEndHandler([&ends] { ++ends; });
        window->show();
        const auto copies = [&folder] {
            return QDir(folder.path()).entryList({QStringLiteral(".setup-*")}, QDir::Dirs | QDir::Hidden);
        };
        struct Seen
        {
            bool running = false;
            QStringList copies;
            bool marked = false;
            QStringList copiesAfterSweep;
        } seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, window.get(), [&] {
            const int fd = ::open(go.constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                return; // the setup does not read yet
            poll.stop();
            seen.running = true;
            seen.copies = copies();
            if (seen.copies.size() == 1) {
                // The setup holds the mark on its copy...
                const QString copy = folder.filePath(seen.copies.first() + QStringLiteral("/setup-Noravel.exe"));
                const int probe = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC);
                seen.marked = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                if (probe >= 0)
                    ::close(probe);
                // ...so an updater started now (this one killed) would keep it.
                MinisignSetupVerifier::removeStaleCopies(folder.path());
                seen.copiesAfterSweep = copies();
            }
            (void)::write(fd, "done\n", 5);
            ::close(fd);
        });
        poll.start(20);
        // Whatever happens, the setup is not left waiting.
        QTimer::singleShot(20000, window.get(), [&go] {
            const int fd = ::open(go.constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) {
                (void)::write(fd, "late\n", 5);
                ::close(fd);
            }
        });

        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cmdUpdate")), Qt::LeftButton);

        QVERIFY(seen.running);
        QCOMPARE(seen.copies.size(), 1);
        QVERIFY(seen.marked);
        QCOMPARE(seen.copiesAfterSweep, seen.copies);
        QCOMPARE(fileBytes(folder.filePath(QStringLiteral("installed"))), QByteArray("done\n"));
        QCOMPARE(dialogs.messageTexts(), (QStringList{UpdaterText::downloadSucceeded(), UpdaterText::setupDone()}));
        QCOMPARE(ends, 1);
        // Once the setup has ended, its copy is gone.
        QCOMPARE(copies(), QStringList());
        QCOMPARE(launches.launches.size(), 1);
    }
};

QTEST_MAIN(UpdateFlowTest)
#include "tst_UpdateFlow.moc"
