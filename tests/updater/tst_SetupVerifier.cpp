#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "TestFiles.h"
#include "ScriptedServer.h"
#include "SetupVerifier.h"
#include "Signer.h"
#include "common/Settings.h"

namespace {

QString release(int major, int minor)
{
    return QStringLiteral("Noravel %1.%2").arg(major).arg(minor);
}

// The signature text with its key id replaced by keyId (as a forger would).
QByteArray withKeyId(const QByteArray &signature, const QString &publicKey)
{
    QList<QByteArray> lines = signature.split('\n');
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    raw.replace(2, 8, QByteArray::fromBase64(publicKey.toLatin1()).mid(2, 8));
    lines[1] = raw.toBase64();
    return lines.join('\n');
}

} // namespace

class SetupVerifierTest : public QObject
{
    Q_OBJECT

private:
    Signer m_publisher;
    Signer m_stranger;
    QTemporaryDir m_dir;
    QString file() const { return m_dir.filePath(QStringLiteral("setup-Noravel.exe")); }
    QStringList leftovers() const
    {
        return QDir(m_dir.path()).entryList({QStringLiteral(".setup-*")}, QDir::AllEntries | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_publisher.isValid(), qPrintable(m_publisher.error()));
        QVERIFY2(m_stranger.isValid(), qPrintable(m_stranger.error()));
        QVERIFY(m_publisher.publicKey() != m_stranger.publicKey());
    }

    void init()
    {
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
        QTest::addColumn<QString>("refusal");      // empty: passes

        const int major = Settings::versionMajor();
        const int minor = Settings::versionMinor();
        const QString newer = release(major + 1, 0);
        const QString p = QStringLiteral("publisher");
        QTest::newRow("newer release, hashed") << p << newer << false << "" << p << "";
        QTest::newRow("newer release, older form") << p << newer << true << "" << p << "";
        QTest::newRow("one byte changed") << p << newer << false << "tamper" << p << "does not match";
        QTest::newRow("one byte changed, older form") << p << newer << true << "tamper" << p << "does not match";
        QTest::newRow("cut short") << p << newer << false << "cut" << p << "does not match";
        QTest::newRow("another key") << "stranger" << newer << false << "" << p << "another key";
        QTest::newRow("another key under the publisher's id")
            << "stranger" << newer << false << "forge key id" << p << "trusted comment";
        QTest::newRow("release edited after signing") << p << newer << false << "edit comment" << p
                                                       << "trusted comment";
        QTest::newRow("same release replayed") << p << release(major, minor) << false << "" << p << "not newer";
        QTest::newRow("older release replayed") << p << release(major - 1, 9) << false << "" << p << "not newer";
        QTest::newRow("no release named") << p << "" << false << "" << p << "names no release";
        QTest::newRow("unreadable signature") << p << newer << false << "garbage" << p << "cannot be read";
        QTest::newRow("no trusted key") << p << newer << false << "" << "none" << "no trusted publisher key";
    }
    void checksTheFileTheKeyAndTheRelease()
    {
        QFETCH(QString, signer);
        QFETCH(QString, comment);
        QFETCH(bool, legacy);
        QFETCH(QString, afterwards);
        QFETCH(QString, key);
        QFETCH(QString, refusal);

        const QByteArray bytes = patternBytes(200 * 1024 + 17, 5);
        QVERIFY(writeFile(file(), bytes));
        Signer &who = signer == QLatin1String("stranger") ? m_stranger : m_publisher;
        QByteArray signature = who.sign(file(), comment, legacy);
        QVERIFY2(!signature.isEmpty(), qPrintable(who.error()));

        if (afterwards == QLatin1String("tamper")) {
            QByteArray changed = bytes;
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
            signature = "not a signature\n";
        }

        MinisignSetupVerifier verifier(key == QLatin1String("none") ? QString() : m_publisher.publicKey(),
                                       Settings::versionMajor(), Settings::versionMinor());
        const SetupVerdict verdict = verifier.check(file(), signature);

        QVERIFY(QFile::exists(file())); // the caller deletes the download
        if (refusal.isEmpty()) {
            QVERIFY2(verdict.trusted, qPrintable(verdict.reason));
            // What is to be started is a private copy of exactly the checked bytes.
            QVERIFY(verdict.program != file());
            QCOMPARE(fileBytes(verdict.program), bytes);
            const QFileInfo folder(QFileInfo(verdict.program).absolutePath());
            QCOMPARE(folder.absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
            QCOMPARE(int(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                  | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                  | QFileDevice::WriteOther | QFileDevice::ExeOther)),
                     0);
        } else {
            QVERIFY(!verdict.trusted);
            QVERIFY(verdict.program.isEmpty());
            QVERIFY2(verdict.reason.contains(refusal), qPrintable(verdict.reason));
            QVERIFY(leftovers().isEmpty());
        }
    }

    void fileSwappedAfterTheCheckIsNotWhatStarts()
    {
        const QByteArray bytes = patternBytes(4096, 9);
        QVERIFY(writeFile(file(), bytes));
        const QByteArray signature = m_publisher.sign(file(), release(Settings::versionMajor() + 1, 0));
        MinisignSetupVerifier verifier(m_publisher.publicKey(), Settings::versionMajor(), Settings::versionMinor());

        const SetupVerdict verdict = verifier.check(file(), signature);
        QVERIFY(writeFile(file(), "#!/bin/sh\necho swapped\n"));

        QVERIFY(verdict.trusted);
        QCOMPARE(fileBytes(verdict.program), bytes);
    }

    void symbolicLinkIsNotFollowed()
    {
        const QString real = m_dir.filePath(QStringLiteral("elsewhere.bin"));
        QVERIFY(writeFile(real, patternBytes(1000)));
        const QByteArray signature = m_publisher.sign(real, release(Settings::versionMajor() + 1, 0));
        QVERIFY(QFile::link(real, file()));
        MinisignSetupVerifier verifier(m_publisher.publicKey(), Settings::versionMajor(), Settings::versionMinor());

        const SetupVerdict verdict = verifier.check(file(), signature);

        QVERIFY(!verdict.trusted);
        QVERIFY(leftovers().isEmpty());
    }

    void releaseIsReadFromTheTrustedComment_data()
    {
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<double>("release");
        QTest::newRow("2.1") << QByteArray("Noravel 2.1") << 2.1;
        QTest::newRow("minor 10 reads as .1") << QByteArray("Noravel 2.10") << 2.1;
        QTest::newRow("no minor") << QByteArray("Noravel 3") << -1.0;
        QTest::newRow("other product") << QByteArray("Otherapp 2.1") << -1.0;
        QTest::newRow("lower case name") << QByteArray("noravel 2.1") << -1.0;
        QTest::newRow("trailing words") << QByteArray("Noravel 2.1 beta") << -1.0;
        QTest::newRow("minisign's own comment")
            << QByteArray("timestamp:1700000000\tfile:setup-Noravel.exe\thashed") << -1.0;
    }
    void releaseIsReadFromTheTrustedComment()
    {
        QFETCH(QByteArray, comment);
        QFETCH(double, release);
        QCOMPARE(MinisignSetupVerifier::releaseOf(comment), release);
    }

    void signatureIsFetchedBesideTheFile()
    {
        ScriptedServer server;
        server.setReplies({ScriptedServer::http(200, "OK", "untrusted comment: x\n")});
        const QString url = server.url(QStringLiteral("/Soft/Noravel/setup-Noravel.exe"));
        MinisignSetupVerifier verifier(m_publisher.publicKey(), Settings::versionMajor(), Settings::versionMinor());
        QCOMPARE(verifier.fetchSignature(MinisignSetupVerifier::signatureUrl(url)),
                 QByteArray("untrusted comment: x\n"));
        QVERIFY(server.requests.last().startsWith("GET /Soft/Noravel/setup-Noravel.exe.minisig HTTP/1.1\r\n"));

        // No signature on the server, or one far too long: nothing.
        server.setReplies({ScriptedServer::http(404, "Not Found", "missing")});
        QVERIFY(verifier.fetchSignature(url + ".minisig").isEmpty());
        const QByteArray tooLong(MinisignSetupVerifier::SignatureLimit + 1, 'a');
        server.setReplies({ScriptedServer::http(200, "OK", tooLong)});
        QVERIFY(verifier.fetchSignature(url + ".minisig").isEmpty());
    }
};

QTEST_MAIN(SetupVerifierTest)
#include "tst_SetupVerifier.moc"
