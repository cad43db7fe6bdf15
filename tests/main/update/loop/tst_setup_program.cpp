// The setup program the build makes, run by itself: it installs into the
// folder it is started in, wherever its own file lies, gives a folder
// without a database the initial one, and changes nothing when its files
// are damaged.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "TestFiles.h"

namespace {

QString built(const char *path)
{
    return QString::fromUtf8(path);
}

QString packed(const QString &name)
{
    return built(SETUP_STAGE) + QStringLiteral("/files/") + name;
}

// Runs the setup program file in folder; its exit code, or -1.
int runSetup(const QString &setup, const QString &folder)
{
    QProcess process;
    process.setProgram(setup);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestSetupProgram : public QObject
{
    Q_OBJECT
private slots:
    void installsIntoTheFolderItIsStartedIn();
    void damagedSetupChangesNothing_data();
    void damagedSetupChangesNothing();
};

void TestSetupProgram::installsIntoTheFolderItIsStartedIn()
{
    QTemporaryDir download; // where the setup file lies
    QTemporaryDir folder;   // where it is started
    const QString setup = download.filePath(QStringLiteral("setup-Noravel.exe"));
    QVERIFY(QFile::copy(built(SETUP_FILE), setup));

    QCOMPARE(runSetup(setup, folder.path()), 0);

    QStringList expected = QDir(built(SETUP_STAGE) + QStringLiteral("/files")).entryList(QDir::Files);
    expected << QStringLiteral("Back");
    expected.sort();
    QCOMPARE(entries(folder.path()), expected);
    for (const QString &name : QDir(built(SETUP_STAGE) + QStringLiteral("/files")).entryList(QDir::Files))
        QVERIFY2(fileBytes(folder.filePath(name)) == fileBytes(packed(name)), qPrintable(name));
    // The initial database a fresh folder gets is the one the build makes.
    QCOMPARE(fileBytes(folder.filePath(QStringLiteral("DGBH.skn"))),
             fileBytes(built(NORAVEL_BUILT_PROGRAM_DIR) + QStringLiteral("/DGBH.skn")));
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("Noravel"))).isExecutable());
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("Noravelupdate"))).isExecutable());
    QVERIFY(!QFileInfo(folder.filePath(QStringLiteral("Green.skn"))).isExecutable());
    QVERIFY(QDir(folder.filePath(QStringLiteral("Back"))).isEmpty());
    // Its own folder is left as it was.
    QCOMPARE(entries(download.path()), QStringList{QStringLiteral("setup-Noravel.exe")});
}

void TestSetupProgram::damagedSetupChangesNothing_data()
{
    QTest::addColumn<int>("cut"); // bytes taken off the end
    QTest::addColumn<int>("flip"); // a byte changed this far from the end (0: none)
    QTest::newRow("cut short") << 4096 << 0;
    QTest::newRow("no files at all") << -1 << 0;
    QTest::newRow("a byte changed") << 0 << 3000;
}

void TestSetupProgram::damagedSetupChangesNothing()
{
    QFETCH(int, cut);
    QFETCH(int, flip);
    QTemporaryDir download;
    QTemporaryDir folder;
    QByteArray bytes = fileBytes(built(SETUP_FILE));
    if (cut < 0)
        bytes.truncate(bytes.indexOf("\n__NORAVEL_PAYLOAD_BELOW__\n") + 27);
    else
        bytes.chop(cut);
    if (flip > 0)
        bytes[bytes.size() - flip] = char(bytes[bytes.size() - flip] ^ 0x5a);
    const QString setup = download.filePath(QStringLiteral("setup-Noravel.exe"));
    QVERIFY(writeFile(setup, bytes));
    QVERIFY(QFile::setPermissions(setup, QFile::permissions(setup) | QFileDevice::ExeOwner));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("Noravel")), "the installed program"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("DGBH.skn")), "the clinic's data"));

    QVERIFY(runSetup(setup, folder.path()) > 0);

    QCOMPARE(entries(folder.path()), (QStringList{QStringLiteral("DGBH.skn"), QStringLiteral("Noravel")}));
    QCOMPARE(fileBytes(folder.filePath(QStringLiteral("Noravel"))), QByteArray("the installed program"));
    QCOMPARE(fileBytes(folder.filePath(QStringLiteral("DGBH.skn"))), QByteArray("the clinic's data"));
}

QTEST_MAIN(TestSetupProgram)
#include "tst_setup_program.moc"
