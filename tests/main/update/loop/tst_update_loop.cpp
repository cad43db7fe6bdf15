// The update loop end to end, on loopback: Noravel's version check finds a
// newer release on a web server, starts Noravelupdate and ends; the updater
// downloads the setup program, checks its publisher signature, starts it and
// waits for it; the setup installs into the program folder, and the updater
// starts the new Noravel. Both programs run as
// separate processes, offscreen, built from their own sources with a stand-in
// for the operator (Operator.cpp) and, in the updater, the test's publisher
// key. The setup program is the one the build makes for release.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "StaticServer.h"
#include "TestFiles.h"
#include "common/ReleaseVersion.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"

#include <csignal>
#include <sys/types.h>

namespace {

const QString NewerSeen = QStringLiteral("شما آخرين ورژن نرم افزار را داريد و يا اينکه ارتباط شما با اينترنت برقرار نمي باشد ");

QString built(const char *path)
{
    return QString::fromUtf8(path);
}

// Every file under a folder (hidden ones too) with a digest of its bytes, by
// relative path; the lock that a running Noravel keeps beside itself aside.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        // The two programs' single-instance lock files hold no data.
        if (name != QLatin1String(".Noravel.lock") && name != QLatin1String(".Noravelupdate.lock"))
            files.insert(name, QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256).toHex());
    }
    return files;
}

// What the updater and the setup program leave while they work: the
// updater's private copy of the setup program, the setup's unpacked files.
QStringList leftOver(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".setup-*"), QStringLiteral(".install-*"),
                                   QStringLiteral("setup-Noravel.exe*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QStringList logLines(const QString &file)
{
    QStringList lines;
    for (const QString &line : QString::fromUtf8(fileBytes(file)).split(u'\n', Qt::SkipEmptyParts))
        lines << line.section(u' ', 1); // without the time
    return lines;
}

qint64 logTime(const QString &file, const QString &startOfLine)
{
    for (const QString &line : QString::fromUtf8(fileBytes(file)).split(u'\n', Qt::SkipEmptyParts))
        if (line.section(u' ', 1).startsWith(startOfLine))
            return line.section(u' ', 0, 0).toLongLong();
    return -1;
}

QString box(const QString &title, const QString &icon, const QString &text)
{
    return QStringLiteral("box %1 | %2 | %3").arg(title, icon, text);
}

// The processes running the program file path, by id.
QList<qint64> processesOf(const QString &path)
{
    QList<qint64> found;
    const QString wanted = QFileInfo(path).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == wanted)
            found << pid;
    }
    return found;
}

} // namespace

class TestUpdateLoop : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_web; // the update server's folder
    std::unique_ptr<StaticServer> m_server;
    QTemporaryDir m_logs;
    QTemporaryDir m_folder; // the clinic's program folder
    ReleaseVersion m_running = ReleaseVersion::current();
    bool m_keyless = false; // Noravel stands for a build without the publisher's key

    QString published(const QString &name) const { return m_web.filePath(QStringLiteral("Soft/Noravel/") + name); }
    QString programFile(const QString &name) const { return m_folder.filePath(name); }
    QString mainLog() const { return m_logs.filePath(QStringLiteral("Noravel.log")); }
    QString updaterLog() const { return m_logs.filePath(QStringLiteral("Noravelupdate.log")); }

    // A program folder as a clinic has it: this release's programs (here the
    // copies with the stand-in operator), the skin files, its database with
    // its own data, and its backups.
    void layOutProgramFolder(bool withBackups);
    // The version file, the setup program signed as release `release`
    // (changed after signing when tampered) and its signature.
    void publish(const QByteArray &versionFile, const QString &release, bool tampered);
    // Runs Noravel in the program folder, pressing the update button and
    // the check; returns its exit code (-1 when it did not end).
    int runNoravel(const QString &updateHost);
    bool m_swapCopy = false; // the updater's operator swaps the checked copy's folder

private slots:
    void initTestCase();
    void init();
    void newerReleaseInstallsItselfAndKeepsTheClinicsData_data();
    void newerReleaseInstallsItselfAndKeepsTheClinicsData();
    void noNewerReleaseStartsNothing_data();
    void noNewerReleaseStartsNothing();
    void serverThatNeverAnswersHoldsTheCheckForTheTimeOutOnly();
    void tamperedSetupIsRefusedAndNothingInstalled();
    void checkedCopyIsStartedWhateverLiesUnderItsName();
};

void TestUpdateLoop::initTestCase()
{
    for (const QString &file : {built(E2E_NORAVEL), built(E2E_NORAVELUPDATE), built(SETUP_FILE),
                                built(E2E_SECRET_KEY), built(MINISIGN)})
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    QVERIFY(QDir(m_web.path()).mkpath(QStringLiteral("Soft/Noravel")));
    m_server = std::make_unique<StaticServer>(m_web.path());
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
}

void TestUpdateLoop::init()
{
    QVERIFY(m_folder.remove());
    m_folder = QTemporaryDir();
    m_keyless = false;
    m_swapCopy = false;
    m_logs = QTemporaryDir();
    QVERIFY(m_folder.isValid() && m_logs.isValid());
    for (const QString &name : QDir(m_web.filePath(QStringLiteral("Soft/Noravel"))).entryList(QDir::Files))
        QFile::remove(published(name));
}

void TestUpdateLoop::layOutProgramFolder(bool withBackups)
{
    const QDir programs(built(NORAVEL_BUILT_PROGRAM_DIR));
    for (const QString &name : programs.entryList({QStringLiteral("*.skn")}, QDir::Files))
        QVERIFY(QFile::copy(programs.filePath(name), programFile(name)));
    QVERIFY(QFile::copy(built(E2E_NORAVEL), programFile(QStringLiteral("Noravel"))));
    QVERIFY(QFile::copy(built(E2E_NORAVELUPDATE), programFile(QStringLiteral("Noravelupdate"))));
    // A skin file of an older release.
    QVERIFY(writeFile(programFile(QStringLiteral("Green.skn")), "/* Noravel skin: Green (old) */\nQWidget {}\n"));
    {
        // The clinic's own data.
        AssessmentStore store(programFile(QStringLiteral("DGBH.skn")));
        RecordView *settings = store.open(QStringLiteral("Theme"));
        settings->setField(QStringLiteral("Name"), QStringLiteral("درمانگاه آزمون"));
        settings->setField(QStringLiteral("TH"), QStringLiteral("3"));
        QVERIFY(settings->update());
    }
    if (withBackups) {
        QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("Back")));
        QVERIFY(writeFile(programFile(QStringLiteral("Back/old.mdbB")), "a backup of the database"));
    }
}

void TestUpdateLoop::publish(const QByteArray &versionFile, const QString &release, bool tampered)
{
    QVERIFY(writeFile(published(QStringLiteral("LastVersion.txt")), versionFile));
    const QString setup = published(QStringLiteral("setup-Noravel.exe"));
    QVERIFY(QFile::copy(built(SETUP_FILE), setup));
    QProcess sign;
    sign.setStandardInputFile(QProcess::nullDevice());
    sign.start(built(MINISIGN), {"-S", "-s", built(E2E_SECRET_KEY), "-m", setup, "-x", setup + ".minisig", "-t",
                                 QStringLiteral("Noravel ") + release});
    QVERIFY(sign.waitForFinished(30000));
    QVERIFY2(sign.exitCode() == 0, sign.readAllStandardError().constData());
    if (tampered) {
        QByteArray bytes = fileBytes(setup);
        const qsizetype at = bytes.indexOf("Noravel is installed in");
        QVERIFY(at > 0);
        bytes.replace(at, 7, "NORAVEL");
        QVERIFY(writeFile(setup, bytes));
    }
}

int TestUpdateLoop::runNoravel(const QString &updateHost)
{
    QProcess noravel;
    noravel.setProgram(programFile(QStringLiteral("Noravel")));
    noravel.setWorkingDirectory(m_folder.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NORAVEL_UPDATE_HOST"), updateHost);
    environment.insert(QStringLiteral("NORAVEL_E2E_LOG"), m_logs.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (m_keyless)
        environment.insert(QStringLiteral("NORAVEL_E2E_KEYLESS"), QStringLiteral("1"));
    if (m_swapCopy)
        environment.insert(QStringLiteral("NORAVEL_E2E_SWAP_COPY"), QStringLiteral("1"));
    noravel.setProcessEnvironment(environment);
    noravel.setProcessChannelMode(QProcess::ForwardedChannels);
    QSignalSpy finished(&noravel, &QProcess::finished);
    noravel.start();
    if (!noravel.waitForStarted(10000))
        return -1;
    // The event loop keeps running meanwhile: this process may be serving.
    if (!finished.wait(60000)) {
        noravel.kill();
        noravel.waitForFinished(5000);
        return -1;
    }
    return noravel.exitStatus() == QProcess::NormalExit ? noravel.exitCode() : -1;
}

void TestUpdateLoop::newerReleaseInstallsItselfAndKeepsTheClinicsData_data()
{
    QTest::addColumn<bool>("withBackups");
    QTest::newRow("with backups") << true;
    QTest::newRow("no Back folder yet") << false;
}

void TestUpdateLoop::newerReleaseInstallsItselfAndKeepsTheClinicsData()
{
    QFETCH(bool, withBackups);
    layOutProgramFolder(withBackups);
    const ReleaseVersion next{m_running.major, m_running.minor + 1};
    publish(next.toString().toLatin1() + "\n", next.toString(), false);
    const QByteArray database = fileBytes(programFile(QStringLiteral("DGBH.skn")));
    const QByteArray backup = fileBytes(programFile(QStringLiteral("Back/old.mdbB")));

    // Noravel starts the updater and ends at once, without a word.
    QCOMPARE(runNoravel(m_server->hostAndPort()), 0);
    QCOMPARE(logLines(mainLog()), (QStringList{"pressed Frm1/Cmdupdate7", "pressed FrmUpdate/Command1", "quit"}));

    // The updater downloads and checks, reports success, waits for the
    // setup to install, says so, starts the new Noravel and ends. That
    // Noravel (the release's own, without a stand-in operator) is stopped
    // here once it has been seen running.
    const QString installed = programFile(QStringLiteral("Noravel"));
    const auto stopNewNoravel = qScopeGuard([installed] {
        for (const qint64 pid : processesOf(installed))
            ::kill(pid_t(pid), SIGKILL);
    });
    QTRY_VERIFY_WITH_TIMEOUT(logLines(updaterLog()).contains(QStringLiteral("quit")), 60000);
    QCOMPARE(logLines(updaterLog()),
             (QStringList{"pressed Progress/cmdUpdate",
                          box(QStringLiteral("Success"), QStringLiteral("information"),
                              QStringLiteral("دانلود فايل با موفقيت به پايان رسيد ")),
                          box(QStringLiteral("پيام"), QStringLiteral("information"),
                              QStringLiteral("نسخه جديد نرم افزار نصب شد. برنامه Noravel اکنون دوباره باز مي شود.")),
                          "quit"}));
    const QString newProgram = built(SETUP_STAGE) + QStringLiteral("/files/Noravel");
    // The installation was over before the updater said so.
    QCOMPARE(fileBytes(installed), fileBytes(newProgram));
    QCOMPARE(leftOver(m_folder.path()), QStringList());
    QList<qint64> running;
    QTRY_VERIFY_WITH_TIMEOUT(!(running = processesOf(installed)).isEmpty(), 20000);
    QCOMPARE(running.size(), 1);
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(running.first())).symLinkTarget(),
             QFileInfo(m_folder.path()).canonicalFilePath());
    ::kill(pid_t(running.first()), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(installed).isEmpty(), 10000);

    // The new programs and skin files, executable where they should be.
    const QDir packed(built(SETUP_STAGE) + QStringLiteral("/files"));
    for (const QString &name : packed.entryList(QDir::Files)) {
        if (name == QLatin1String("DGBH.skn"))
            continue;
        QVERIFY2(fileBytes(programFile(name)) == fileBytes(packed.filePath(name)), qPrintable(name));
    }
    QVERIFY(QFileInfo(programFile(QStringLiteral("Noravel"))).isExecutable());
    QVERIFY(QFileInfo(programFile(QStringLiteral("Noravelupdate"))).isExecutable());
    // The clinic's data as it was; the Back folder there, its backups untouched.
    QCOMPARE(fileBytes(programFile(QStringLiteral("DGBH.skn"))), database);
    QVERIFY(QFileInfo(programFile(QStringLiteral("Back"))).isDir());
    QCOMPARE(fileBytes(programFile(QStringLiteral("Back/old.mdbB"))), backup);
    QCOMPARE(QDir(programFile(QStringLiteral("Back"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
             withBackups ? 1 : 0);
    // Nothing left over: no download, no private copy, no unpacked files.
    QCOMPARE(leftOver(m_folder.path()), QStringList());
}

void TestUpdateLoop::noNewerReleaseStartsNothing_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("said");
    const ReleaseVersion next{ReleaseVersion::current().major, ReleaseVersion::current().minor + 1};
    QTest::newRow("the running release published") << "same" << "information" << NewerSeen;
    QTest::newRow("unreachable server") << "unreachable" << "information" << NewerSeen;
    // A build without the publisher's key could only download the release
    // and refuse it.
    QTest::newRow("newer release, installation without the key")
        << "keyless" << "warning"
        << QStringLiteral("نسخه %1 نرم افزار منتشر شده است، اما اين نسخه نصب شده بدون کليد ناشر ساخته شده "
                          "و نمي تواند به روز رساني امضا شده را بپذيرد. نسخه جديد را از ناشر نرم افزار بگيريد و نصب کنيد.")
               .arg(next.toString());
}

void TestUpdateLoop::noNewerReleaseStartsNothing()
{
    QFETCH(QString, server);
    QFETCH(QString, icon);
    QFETCH(QString, said);
    layOutProgramFolder(true);
    if (server == QLatin1String("keyless")) {
        const ReleaseVersion next{m_running.major, m_running.minor + 1};
        publish(next.toString().toLatin1(), next.toString(), false);
        m_keyless = true;
    } else {
        publish(m_running.toString().toLatin1(), m_running.toString(), false);
    }
    QString host = m_server->hostAndPort();
    if (server == QLatin1String("unreachable")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    }
    const auto before = snapshot(m_folder.path());

    QCOMPARE(runNoravel(host), 3); // the operator's stand-in ended it at idle

    const QString version = QStringLiteral("Noravel-Version: ") + m_running.toString();
    QCOMPARE(logLines(mainLog()),
             (QStringList{"pressed Frm1/Cmdupdate7", "pressed FrmUpdate/Command1",
                          box(QStringLiteral("Noravel-Version:"), icon, said), "idle " + version, "quit"}));
    QVERIFY(!QFile::exists(updaterLog()));
    QCOMPARE(snapshot(m_folder.path()), before);
}

void TestUpdateLoop::serverThatNeverAnswersHoldsTheCheckForTheTimeOutOnly()
{
    layOutProgramFolder(true);
    // It accepts connections (the system completes them) and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            held << socket;
    });
    const auto before = snapshot(m_folder.path());

    QCOMPARE(runNoravel(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())), 3);

    QVERIFY(!held.isEmpty());
    QCOMPARE(logLines(mainLog()).mid(2, 1),
             QStringList{box(QStringLiteral("Noravel-Version:"), QStringLiteral("information"), NewerSeen)});
    const qint64 waited = logTime(mainLog(), QStringLiteral("box ")) - logTime(mainLog(), "pressed FrmUpdate/");
    QVERIFY2(waited >= 4900 && waited < 9000, qPrintable(QString::number(waited)));
    QVERIFY(!QFile::exists(updaterLog()));
    QCOMPARE(snapshot(m_folder.path()), before);
}

void TestUpdateLoop::tamperedSetupIsRefusedAndNothingInstalled()
{
    layOutProgramFolder(true);
    const ReleaseVersion next{m_running.major, m_running.minor + 1};
    publish(next.toString().toLatin1(), next.toString(), true);
    const auto before = snapshot(m_folder.path());

    QCOMPARE(runNoravel(m_server->hostAndPort()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(logLines(updaterLog()).contains(QStringLiteral("quit")), 60000);

    // Refused, and never called a success.
    const QStringList updater = logLines(updaterLog());
    QCOMPARE(updater.size(), 3);
    QCOMPARE(updater[0], QStringLiteral("pressed Progress/cmdUpdate"));
    QCOMPARE(updater[1], box(QStringLiteral("خطا"), QStringLiteral("critical"),
                             QStringLiteral("فايل دانلود شده در بررسي امضاي ناشر نرم افزار پذيرفته نشد. اين فايل حذف شد و اجرا نمي شود.")));
    QCOMPARE(snapshot(m_folder.path()), before);
    QCOMPARE(leftOver(m_folder.path()), QStringList());
}

// The checked copy of the setup program lies in a private folder of the
// program folder. An account that may write in the program folder can
// rename that folder and put its own under the name, with its own setup
// program, between the check and the start: what starts is still the copy
// that was checked, and the release is installed.
void TestUpdateLoop::checkedCopyIsStartedWhateverLiesUnderItsName()
{
    layOutProgramFolder(true);
    const ReleaseVersion next{m_running.major, m_running.minor + 1};
    publish(next.toString().toLatin1() + "\n", next.toString(), false);
    m_swapCopy = true;
    const QString installed = programFile(QStringLiteral("Noravel"));
    const auto stopNewNoravel = qScopeGuard([installed] {
        for (const qint64 pid : processesOf(installed))
            ::kill(pid_t(pid), SIGKILL);
    });

    QCOMPARE(runNoravel(m_server->hostAndPort()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(logLines(updaterLog()).contains(QStringLiteral("quit")), 60000);

    QVERIFY2(!QFileInfo::exists(m_logs.filePath(QStringLiteral("swapped-setup-ran"))),
             "the setup program put under the copy's name was started");
    QCOMPARE(fileBytes(installed), fileBytes(built(SETUP_STAGE) + QStringLiteral("/files/Noravel")));
    QVERIFY(logLines(updaterLog())
                .contains(box(QStringLiteral("پيام"), QStringLiteral("information"),
                              QStringLiteral("نسخه جديد نرم افزار نصب شد. برنامه Noravel اکنون دوباره باز مي شود."))));
}

QTEST_MAIN(TestUpdateLoop)
#include "tst_update_loop.moc"
