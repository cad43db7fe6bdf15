/*
 * Tests the check that decides whether a downloaded setup program may be started. Most tests write
 * a file into a temporary folder, sign it with the publisher's or a stranger's key, and may alter
 * the file or its signature; they then run MinisignSetupVerifier::check and inspect the
 * SetupVerdict. A trusted verdict must hold a mark and name a private copy of exactly the checked
 * bytes, in a folder closed to group and others. A refusal must leave no ".setup-" entry behind.
 * Further tests cover reading the release from the trusted comment, fetching the signature under
 * time limits, and sweeping stale copies.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "TestFiles.h"
#include "ScriptedServer.h"
#include "SetupVerifier.h"
#include "Signer.h"
#include "common/ReleaseVersion.h"
#include "common/Settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

// Builds a trusted comment in the form the verifier reads; release(3, 0) gives "Noravel 3.0".
QString release(int major, int minor)
{
    return QStringLiteral("Noravel %1.%2").arg(major).arg(minor);
}

// The signature text with its key id replaced by keyId (as a forger would).
QByteArray withKeyId(const QByteArray &signature, const QString &publicKey)
{
    // Expects minisign's layout: the untrusted comment, the base64 signature, the trusted comment
    // line, then the global signature; only the second line is rewritten.
    QList<QByteArray> lines = signature.split('\n');
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    // In minisign's format, bytes 2 to 9 of both the decoded signature and the decoded public key
    // are the 8-byte key id. The signature bytes themselves stay the stranger's.
    raw.replace(2, 8, QByteArray::fromBase64(publicKey.toLatin1()).mid(2, 8));
    lines[1] = raw.toBase64();
    return lines.join('\n');
}

} // namespace

// Both key pairs and the folder live as long as the test object, so keys are made once and the
// folder is reused by every test.
class SetupVerifierTest : public QObject
{
    Q_OBJECT

private:
    Signer m_publisher;
    Signer m_stranger;
    // init empties and recreates this folder before each test, so file() and leftovers() see only
    // what the current test made.
    QTemporaryDir m_dir;
    QString file() const { return m_dir.filePath(QStringLiteral("setup-Noravel.exe")); }
    // Lists the hidden ".setup-*" entries where the verifier puts its private copies. They are
    // sorted so that comparisons with expected lists do not depend on directory order.
    QStringList leftovers() const
    {
        QStringList found =
            QDir(m_dir.path()).entryList({QStringLiteral(".setup-*")}, QDir::AllEntries | QDir::Hidden);
        found.sort();
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_publisher.isValid(), qPrintable(m_publisher.error()));
        QVERIFY2(m_stranger.isValid(), qPrintable(m_stranger.error()));
        // With equal keys, the "another key" rows would pass the check and prove nothing.
        QVERIFY(m_publisher.publicKey() != m_stranger.publicKey());
    }

    void init()
    {
        // Removing and recreating the same path keeps m_dir's path valid while dropping the
        // previous test's files, copies and links.
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    void checksTheFileTheKeyAndTheRelease_data()
    {
        QTest::addColumn<QString>("signer");       // publisher, stranger
        QTest::addColumn<QString>("comment");      // the trusted comment signed
        QTest::addColumn<bool>("legacy");          // signs the bytes, not their hash
        QTest::addColumn<QString>("afterwards");   // what happens to file or signature after signing
        QTest::addColumn<QString>("key");          // the key the updater trusts: publisher, none
        QTest::addColumn<QString>("own");          // the updater's own release; empty: the build's
        QTest::addColumn<QString>("refusal");      // empty: passes

        // newer is one major above the build, for example "Noravel 3.0" for a 2.9 build, so it is
        // newer whatever the build's minor is.
        const int major = Settings::versionMajor();
        const int minor = Settings::versionMinor();
        const QString newer = release(major + 1, 0);
        const QString p = QStringLiteral("publisher");
        QTest::newRow("newer release, hashed") << p << newer << false << "" << p << "" << "";
        QTest::newRow("newer release, older form") << p << newer << true << "" << p << "" << "";
        QTest::newRow("one byte changed") << p << newer << false << "tamper" << p << "" << "does not match";
        QTest::newRow("one byte changed, older form")
            << p << newer << true << "tamper" << p << "" << "does not match";
        QTest::newRow("cut short") << p << newer << false << "cut" << p << "" << "does not match";
        QTest::newRow("another key") << "stranger" << newer << false << "" << p << "" << "another key";
        // The key id matches the trusted key, so the refusal comes from the signature checks
        // rather than from the key lookup. The row expects the reason to name the trusted comment.
        QTest::newRow("another key under the publisher's id")
            << "stranger" << newer << false << "forge key id" << p << "" << "trusted comment";
        QTest::newRow("release edited after signing")
            << p << newer << false << "edit comment" << p << "" << "trusted comment";
        QTest::newRow("same release replayed")
            << p << release(major, minor) << false << "" << p << "" << "not newer";
        QTest::newRow("older release replayed")
            << p << release(major - 1, 9) << false << "" << p << "" << "not newer";
        // Only the publisher's own file is told apart as an older release.
        QTest::newRow("older release, one byte changed")
            << p << release(major - 1, 9) << false << "tamper" << p << "" << "does not match";
        QTest::newRow("no release named") << p << "" << false << "" << p << "" << "names no release";
        QTest::newRow("unreadable signature")
            << p << newer << false << "garbage" << p << "" << "cannot be read";
        // Minor numbers are whole numbers: 2.10 comes after 2.9.
        QTest::newRow("2.10 after 2.9") << p << "Noravel 2.10" << false << "" << p << "2.9" << "";
        QTest::newRow("2.9 after 2.10") << p << "Noravel 2.9" << false << "" << p << "2.10" << "not newer";
        // Minors compare as integers: 1 < 10, so 2.1 is older than 2.10, although they are equal
        // as decimals.
        QTest::newRow("2.1 after 2.10") << p << "Noravel 2.1" << false << "" << p << "2.10" << "not newer";
        // "none" gives the verifier an empty key.
        QTest::newRow("no trusted key") << p << newer << false << "" << "none" << "" << "no trusted publisher key";
    }
    void checksTheFileTheKeyAndTheRelease()
    {
        QFETCH(QString, signer);
        QFETCH(QString, comment);
        QFETCH(bool, legacy);
        QFETCH(QString, afterwards);
        QFETCH(QString, key);
        QFETCH(QString, own);
        QFETCH(QString, refusal);

        // 204817 bytes: not a multiple of 1024, and larger than the offset 100000 that tamper
        // changes.
        const QByteArray bytes = patternBytes(200 * 1024 + 17, 5);
        QVERIFY(writeFile(file(), bytes));
        Signer &who = signer == QLatin1String("stranger") ? m_stranger : m_publisher;
        QByteArray signature = who.sign(file(), comment, legacy);
        QVERIFY2(!signature.isEmpty(), qPrintable(who.error()));

        if (afterwards == QLatin1String("tamper")) {
            QByteArray changed = bytes;
            // Flipping the lowest bit of one byte keeps the size at 204817, so only the content
            // differs; cut instead drops the last 100 bytes.
            changed[100000] = char(changed[100000] ^ 0x01);
            QVERIFY(writeFile(file(), changed));
        } else if (afterwards == QLatin1String("cut")) {
            QVERIFY(writeFile(file(), bytes.left(bytes.size() - 100)));
        } else if (afterwards == QLatin1String("forge key id")) {
            signature = withKeyId(signature, m_publisher.publicKey());
        } else if (afterwards == QLatin1String("edit comment")) {
            QList<QByteArray> lines = signature.split('\n');
            lines[2] = "trusted comment: " + release(Settings::versionMajor() + 7, 0).toLatin1();
            signature = lines.join('\n');
        } else if (afterwards == QLatin1String("garbage")) {
            // A single line that lacks the signature layout.
            signature = "not a signature\n";
        }

        // Every own value in the table parses; an unparsable one would make value() throw.
        const ReleaseVersion ownRelease =
            own.isEmpty() ? ReleaseVersion::current() : ReleaseVersion::leading(own).value();
        MinisignSetupVerifier verifier(key == QLatin1String("none") ? QString() : m_publisher.publicKey(),
                                       ownRelease.major, ownRelease.minor);
        const SetupVerdict verdict = verifier.check(file(), signature);

        // The check leaves the download in place on every verdict; removing it is up to the
        // caller.
        QVERIFY(QFile::exists(file())); // the caller deletes the download
        if (refusal.isEmpty()) {
            QVERIFY2(verdict.trusted(), qPrintable(verdict.reason));
            // The mark is held on a trusted verdict only; the not-newer branch checks that it is
            // not held.
            QVERIFY(verdict.mark.isHeld());
            // What is to be started is a private copy of exactly the checked bytes.
            QVERIFY(verdict.program != file());
            QCOMPARE(fileBytes(verdict.program), bytes);
            const QFileInfo folder(QFileInfo(verdict.program).absolutePath());
            // The copy's folder sits directly inside the download's folder.
            QCOMPARE(folder.absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
            // The masked group and other bits must all be zero, so only the owner can reach the
            // copy.
            QCOMPARE(int(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                  | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                  | QFileDevice::WriteOther | QFileDevice::ExeOther)),
                     0);
        } else if (refusal == QLatin1String("not newer")) {
            // A genuine file of a release that is not newer: said as such,
            // with the release it names.
            QCOMPARE(verdict.outcome, SetupVerdict::Outcome::NotNewer);
            // detail holds only the version, for example "2.9" for the comment "Noravel 2.9".
            QCOMPARE(QStringLiteral("Noravel ") + verdict.detail, comment);
            QVERIFY(verdict.program.isEmpty());
            QVERIFY(!verdict.mark.isHeld());
            QVERIFY(leftovers().isEmpty());
        } else {
            QCOMPARE(verdict.outcome, SetupVerdict::Outcome::NotGenuine);
            QVERIFY(verdict.program.isEmpty());
            QVERIFY2(verdict.reason.contains(refusal), qPrintable(verdict.reason));
            // Besides the outcome, the reason text must contain the row's refusal words, and no
            // copy folder may remain.
            QVERIFY(leftovers().isEmpty());
        }
    }

    // The verdict's program is the copy made during check, so rewriting file() afterwards cannot
    // change the bytes that would start.
    void fileSwappedAfterTheCheckIsNotWhatStarts()
    {
        const QByteArray bytes = patternBytes(4096, 9);
        QVERIFY(writeFile(file(), bytes));
        const QByteArray signature = m_publisher.sign(file(), release(Settings::versionMajor() + 1, 0));
        MinisignSetupVerifier verifier(m_publisher.publicKey(), Settings::versionMajor(), Settings::versionMinor());

        const SetupVerdict verdict = verifier.check(file(), signature);
        QVERIFY(writeFile(file(), "#!/bin/sh\necho swapped\n"));

        QVERIFY(verdict.trusted());
        QCOMPARE(fileBytes(verdict.program), bytes);
    }

    void symbolicLinkIsNotFollowed()
    {
        const QString real = m_dir.filePath(QStringLiteral("elsewhere.bin"));
        QVERIFY(writeFile(real, patternBytes(1000)));
        const QByteArray signature = m_publisher.sign(real, release(Settings::versionMajor() + 1, 0));
        // file() becomes a symbolic link to a correctly signed file, so a check that followed it
        // would see bytes that match the signature.
        QVERIFY(QFile::link(real, file()));
        MinisignSetupVerifier verifier(m_publisher.publicKey(), Settings::versionMajor(), Settings::versionMinor());

        const SetupVerdict verdict = verifier.check(file(), signature);

        QVERIFY(!verdict.trusted());
        QVERIFY(leftovers().isEmpty());
    }

    void namedPipeInTheFilesPlaceIsNotWaitedOn()
    {
        const QString real = m_dir.filePath(QStringLiteral("signed.bin"));
        QVERIFY(writeFile(real, patternBytes(100)));
        const QByteArray signature = m_publisher.sign(real, release(Settings::versionMajor() + 1, 0));
        // A named pipe, mode 0600, stands where the download should be; mkfifo returns 0 on
        // success.
        QCOMPARE(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0);
        MinisignSetupVerifier verifier(m_publisher.publicKey(), Settings::versionMajor(), Settings::versionMinor());

        // Opening the pipe to read would wait here for a writer that never comes.
        const SetupVerdict verdict = verifier.check(file(), signature);

        // The check must return with a refusal rather than block, and leave no copy folder.
        QVERIFY(!verdict.trusted());
        QVERIFY(leftovers().isEmpty());
    }

    void releaseIsReadFromTheTrustedComment_data()
    {
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<QString>("release"); // empty: none
        // releaseOf accepts only "Noravel <major>.<minor>" exactly: the product's case, both
        // numbers, and nothing after them.
        QTest::newRow("2.1") << QByteArray("Noravel 2.1") << "2.1";
        QTest::newRow("minor 10 is ten, not a tenth") << QByteArray("Noravel 2.10") << "2.10";
        QTest::newRow("minor 9") << QByteArray("Noravel 2.9") << "2.9";
        QTest::newRow("no minor") << QByteArray("Noravel 3") << "";
        QTest::newRow("other product") << QByteArray("Otherapp 2.1") << "";
        QTest::newRow("lower case name") << QByteArray("noravel 2.1") << "";
        QTest::newRow("trailing words") << QByteArray("Noravel 2.1 beta") << "";
        // The shape of minisign's default trusted comment, which names no release.
        QTest::newRow("minisign's own comment")
            << QByteArray("timestamp:1700000000\tfile:setup-Noravel.exe\thashed") << "";
    }
    void releaseIsReadFromTheTrustedComment()
    {
        QFETCH(QByteArray, comment);
        QFETCH(QString, release);
        const std::optional<ReleaseVersion> read = MinisignSetupVerifier::releaseOf(comment);
        // An empty release column means releaseOf must return no value; otherwise toString must
        // give back the same text, for example "2.10".
        QCOMPARE(read.has_value(), !release.isEmpty());
        if (read)
            QCOMPARE(read->toString(), release);
    }

    void signatureIsFetchedBesideTheFile_data()
    {
        QTest::addColumn<ScriptedServer::Reply>("reply");
        QTest::addColumn<QByteArray>("text");    // what the fetch gives
        QTest::addColumn<QString>("failure");    // why it failed; %1 stands for the signature's address

        using S = ScriptedServer;
        QTest::newRow("found") << S::http(200, "OK", "untrusted comment: x\n") << QByteArray("untrusted comment: x\n")
                               << "";
        // The second reply set on the server serves "sig" at the mirror path, so text from the
        // mirror means the redirect was followed.
        QTest::newRow("found on a mirror") << S::redirect("/mirror/setup-Noravel.exe.minisig") << QByteArray("sig")
                                           << "";
        QTest::newRow("not on the server") << S::http(404, "Not Found", "missing") << QByteArray()
                                           << "The file, \"%1\" was not found!";
        QTest::newRow("server error") << S::http(500, "Internal Server Error", "broken") << QByteArray()
                                      << "The server returned the following response:\r\r"
                                         "HTTP/1.1 500 Internal Server Error\r";
        // Far too long for a signature: read as none, which the check refuses.
        QTest::newRow("far too long")
            << S::http(200, "OK", QByteArray(MinisignSetupVerifier::SignatureLimit + 1, 'a')) << QByteArray() << "";
        // A server that stalls is given up after the time-out.
        QTest::newRow("never answers") << S::Reply{{}, false} << QByteArray()
                                       << "Error: Operation timed out occurred.";
        S::Reply halfway = S::http(200, "OK", "untrusted comment: x\n", 500);
        // The connection stays open after the partial reply, so only the time-out can end the
        // fetch.
        halfway.closeAfter = false;
        QTest::newRow("stops in the middle") << halfway << QByteArray() << "Error: Operation timed out occurred.";
        // Progress every 100 ms keeps the no-progress limit from ever
        // striking; the limit on the whole fetch ends it.
        S::Reply trickling = S::http(200, "OK", "untrusted comment: " + QByteArray(200, 'x') + "\n");
        trickling.trickleMs = 100;
        QTest::newRow("trickles a byte at a time") << trickling << QByteArray() << "Error: Operation timed out occurred.";
        // This default reply is never served: the refused branch points the URL at a port with no
        // listener.
        QTest::newRow("nobody listens") << S::Reply{} << QByteArray() << "refused";
    }
    void signatureIsFetchedBesideTheFile()
    {
        QFETCH(ScriptedServer::Reply, reply);
        QFETCH(QByteArray, text);
        QFETCH(QString, failure);

        ScriptedServer server;
        // Replies are served in order: the row's reply, then "sig" for a request that follows a
        // redirect.
        server.setReplies({reply, ScriptedServer::http(200, "OK", "sig")});
        QString url =
            MinisignSetupVerifier::signatureUrl(server.url(QStringLiteral("/Soft/Noravel/setup-Noravel.exe")));
        if (failure == QLatin1String("refused")) {
            // Binding to port 0 on loopback gets a free port; closing it leaves a port that
            // refuses connections.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1/setup-Noravel.exe.minisig").arg(probe.serverPort());
            probe.close(); // nobody listens there now
        }
        MinisignSetupVerifier verifier(m_publisher.publicKey(), Settings::versionMajor(), Settings::versionMinor());
        verifier.setSignatureTimeout(300);
        // 300 ms without progress, or 1500 ms in all, ends the fetch; the trickling row sends a
        // byte every 100 ms, so only the 1500 ms limit ends it.
        verifier.setSignatureTimeLimit(1500);
        QString why;
        QElapsedTimer clock;
        clock.start();

        QCOMPARE(verifier.fetchSignature(url, &why), text);

        // Each fetch must end within the 1500 ms limit plus 2 seconds of slack.
        QVERIFY2(clock.elapsed() < 1500 + 2000, qPrintable(QString::number(clock.elapsed())));
        if (failure == QLatin1String("refused")) {
            QVERIFY2(why.startsWith(QStringLiteral("Error: ")) && why.contains(QStringLiteral("refused")),
                     qPrintable(why));
        } else {
            // The failure text is compared whole, after %1 is replaced by the signature's address.
            QCOMPARE(why, QString(failure).replace(QStringLiteral("%1"), url));
        }
        // A refused connection reaches no scripted server, so no request was recorded.
        if (failure != QLatin1String("refused")) {
            const QByteArray head = server.requests.first();
            QVERIFY2(head.startsWith("GET /Soft/Noravel/setup-Noravel.exe.minisig HTTP/1.1\r\n"), head.constData());
        }
    }

    void markedCopyStaysUntilNoProgramUsesIt()
    {
        const QByteArray bytes = patternBytes(4096, 2);
        QVERIFY(writeFile(file(), bytes));
        const QByteArray signature = m_publisher.sign(file(), release(Settings::versionMajor() + 1, 0));
        MinisignSetupVerifier verifier(m_publisher.publicKey(), Settings::versionMajor(), Settings::versionMinor());
        // What a killed run leaves: a copy half made, a folder not yet filled.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral(".setup-AbC123")));
        QVERIFY(writeFile(m_dir.filePath(QStringLiteral(".setup-AbC123/setup-Noravel.exe")), "half"));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral(".setup-XyZ789")));
        // A link that looks like a copy's folder is not followed.
        QTemporaryDir other;
        QVERIFY(writeFile(other.filePath(QStringLiteral("keep.txt")), "keep"));
        // A hidden link named like a copy folder points at another temporary folder. The sweep
        // must remove neither the link nor the file behind it.
        QVERIFY(QFile::link(other.path(), m_dir.filePath(QStringLiteral(".setup-link00"))));

        SetupVerdict verdict = verifier.check(file(), signature);
        QVERIFY(verdict.trusted());
        const QString copyFolder = QFileInfo(QFileInfo(verdict.program).absolutePath()).fileName();

        // A program started while the mark is held inherits it.
        QProcess setup;
        // The shell waits on its standard input for a line, so it stays alive while started with
        // the mark still held, and inherits it.
        setup.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line")});
        QVERIFY(setup.waitForStarted(10000));
        // After release, only the child process holds the mark on the copy.
        verdict.mark.release();

        MinisignSetupVerifier::removeStaleCopies(m_dir.path());
        QStringList kept{copyFolder, QStringLiteral(".setup-link00")};
        kept.sort();
        // The sweep removed both stale folders and kept the marked copy and the link.
        QCOMPARE(leftovers(), kept);
        QCOMPARE(fileBytes(verdict.program), bytes);
        QCOMPARE(fileBytes(other.filePath(QStringLiteral("keep.txt"))), QByteArray("keep"));

        // Once the program has ended the copy is stale, also when the program
        // handed its mark down to the one that sweeps (the setup starting the
        // main program, which starts the updater).
        setup.write("done\n");
        setup.closeWriteChannel();
        QVERIFY(setup.waitForFinished(10000));
        // This process opens the copy itself and takes a shared lock, as a program that was handed
        // the mark would.
        const int inherited = ::open(QFile::encodeName(verdict.program).constData(), O_RDONLY);
        QVERIFY(inherited >= 0);
        QCOMPARE(::flock(inherited, LOCK_SH), 0);
        MinisignSetupVerifier::removeStaleCopies(m_dir.path());
        // F_GETFD returning -1 shows the sweep closed that descriptor; once no running program
        // holds the mark, the copy is removed despite it.
        QCOMPARE(::fcntl(inherited, F_GETFD), -1); // let go
        QCOMPARE(leftovers(), QStringList{QStringLiteral(".setup-link00")});
        QCOMPARE(fileBytes(other.filePath(QStringLiteral("keep.txt"))), QByteArray("keep"));
    }
};

// QTEST_MAIN provides main(), which creates a SetupVerifierTest and runs its slots in order, with
// init before each test.
QTEST_MAIN(SetupVerifierTest)
#include "tst_SetupVerifier.moc"
