// The setup program the build makes, run by itself: it installs into the
// folder it is started in, wherever its own file lies, gives a folder
// without a database the initial one, and changes nothing when its files
// are damaged. Where a case needs the system to misbehave (a kill between
// two steps, a file system without hard links, a failing sync), stand-ins
// for the tools the setup calls come first on its PATH.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include "TestFiles.h"
#include "common/PackageInstall.h"

namespace {

QString built(const char *path)
{
    return QString::fromUtf8(path);
}

QString packed(const QString &name)
{
    return built(SETUP_STAGE) + QStringLiteral("/files/") + name;
}

// One run of a setup program file in a folder, with stand-ins for the
// system tools mv, ln and sync first on its PATH. Each stand-in writes its
// call ("mv -fT -- <from> <to>") as a line of a log, runs the shell lines
// given for it, and then does the real tool's work.
struct SetupRun
{
    QMap<QString, QByteArray> extra; // tool -> shell lines run before the real tool
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QByteArray out;
    QByteArray err;

    // The exit code, or -1 when the setup was killed or did not end.
    int run(const QString &setup, const QString &folder)
    {
        QTemporaryDir tools;
        const QString log = tools.filePath(QStringLiteral("calls.log"));
        for (const QString &tool : {QStringLiteral("mv"), QStringLiteral("ln"), QStringLiteral("sync")}) {
            const QString real = QStandardPaths::findExecutable(tool);
            if (real.isEmpty())
                return -2;
            const QString standIn = tools.filePath(tool);
            const QByteArray script = "#!/bin/sh\necho \"" + tool.toLatin1() + " $*\" >> \"$SETUP_TOOL_LOG\"\n"
                                      + extra.value(tool) + "\nexec " + QFile::encodeName(real) + " \"$@\"\n";
            if (!writeFile(standIn, script)
                || !QFile::setPermissions(standIn, QFile::permissions(standIn) | QFileDevice::ExeOwner))
                return -2;
        }
        QProcessEnvironment env = environment;
        env.insert(QStringLiteral("PATH"), tools.path() + u':' + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("SETUP_TOOL_LOG"), log);
        QProcess process;
        process.setProgram(setup);
        process.setWorkingDirectory(folder);
        process.setProcessEnvironment(env);
        process.start();
        const bool ended = process.waitForFinished(60000);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        out = process.readAllStandardOutput();
        err = process.readAllStandardError();
        calls = QString::fromLocal8Bit(fileBytes(log)).split(u'\n', Qt::SkipEmptyParts);
        return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QStringList calls;
};

// Runs the setup program file in folder; its exit code, or -1.
int runSetup(const QString &setup, const QString &folder)
{
    SetupRun run;
    const int code = run.run(setup, folder);
    if (code != 0)
        qWarning("setup: %s", run.err.constData());
    return code;
}

// The names a setup replaces: the packed files but the initial database.
QStringList replacedNames()
{
    QStringList names = QDir(packed(QString())).entryList(QDir::Files);
    names.removeAll(QStringLiteral("DGBH.skn"));
    return names;
}

// A program folder of an older release: every name the setup replaces holds
// "old <name>", beside the clinic's data and a backup.
void layOutOldRelease(const QString &folder)
{
    for (const QString &name : replacedNames())
        QVERIFY(writeFile(folder + u'/' + name, "old " + name.toLatin1()));
    QVERIFY(writeFile(folder + QStringLiteral("/DGBH.skn"), "the clinic's data"));
    QVERIFY(QDir(folder).mkpath(QStringLiteral("Back")));
    QVERIFY(writeFile(folder + QStringLiteral("/Back/old.mdbB"), "a backup"));
}

// "new", "old" or "gone" for one name of the folder.
QString stateOf(const QString &folder, const QString &name)
{
    const QString path = folder + u'/' + name;
    if (!QFileInfo::exists(path))
        return QStringLiteral("gone");
    const QByteArray bytes = fileBytes(path);
    if (bytes == fileBytes(packed(name)))
        return QStringLiteral("new");
    return bytes == "old " + name.toLatin1() ? QStringLiteral("old") : QStringLiteral("other");
}

QStringList unpackedLeftOver(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".install-*")}, QDir::AllEntries | QDir::Hidden);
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
    void killBetweenRenamesNeverLeavesTheUpdaterAhead();
    void killedRunsUnpackedFilesAreRemovedByTheNextRun();
    void nameThatIsAFolderOrALink_data();
    void nameThatIsAFolderOrALink();
    void initialDatabaseWhereTheFileSystemHasNoHardLinks_data();
    void initialDatabaseWhereTheFileSystemHasNoHardLinks();
    void installedFilesAreOnTheDiskBeforeItSaysSo_data();
    void installedFilesAreOnTheDiskBeforeItSaysSo();
    void secondSetupInTheFolderIsRefused();
    void packageInstallIsRefused();
    void clinicsDataIsForItsAccountsOnly_data();
    void clinicsDataIsForItsAccountsOnly();
    void programFolderOthersMayWriteIsRefused_data();
    void programFolderOthersMayWriteIsRefused();
    void linksInASharedDataFolderAreNeverFollowed();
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

// Runs the setup in folder and kills it just before its k-th rename takes place.
void killBeforeRename(const QString &folder, int k)
{
    SetupRun killed;
    killed.extra[QStringLiteral("mv")] = "if [ \"$(grep -c '^mv ' \"$SETUP_TOOL_LOG\")\" = " + QByteArray::number(k)
                                         + " ]; then kill -KILL \"$PPID\"; exit 1; fi";
    QCOMPARE(killed.run(built(SETUP_FILE), folder), -1);
}

void TestSetupProgram::killBetweenRenamesNeverLeavesTheUpdaterAhead()
{
    const QStringList names = replacedNames();
    QVERIFY(names.contains(QStringLiteral("Noravel")) && names.contains(QStringLiteral("Noravelupdate")));
    for (int k = 1; k <= names.size(); ++k) {
        const QString step = QStringLiteral("killed before rename %1").arg(k);
        QTemporaryDir folder;
        layOutOldRelease(folder.path());

        killBeforeRename(folder.path(), k);

        // Every name old or new, never missing; an updater of the new
        // release only beside the new main program, as it refuses to take
        // its own release again.
        for (const QString &name : names) {
            const QString state = stateOf(folder.path(), name);
            QVERIFY2(state == QLatin1String("old") || state == QLatin1String("new"),
                     qPrintable(step + u' ' + name + u' ' + state));
        }
        if (stateOf(folder.path(), QStringLiteral("Noravelupdate")) == QLatin1String("new"))
            QVERIFY2(stateOf(folder.path(), QStringLiteral("Noravel")) == QLatin1String("new"), qPrintable(step));
        QCOMPARE(fileBytes(folder.filePath(QStringLiteral("DGBH.skn"))), QByteArray("the clinic's data"));
    }
}

void TestSetupProgram::killedRunsUnpackedFilesAreRemovedByTheNextRun()
{
    QTemporaryDir folder;
    layOutOldRelease(folder.path());
    killBeforeRename(folder.path(), 2);
    // A whole unpacked copy of the release stays behind a killed run.
    QCOMPARE(unpackedLeftOver(folder.path()).size(), 1);

    SetupRun again;
    QCOMPARE(again.run(built(SETUP_FILE), folder.path()), 0);

    QCOMPARE(unpackedLeftOver(folder.path()), QStringList());
    for (const QString &name : replacedNames())
        QCOMPARE(stateOf(folder.path(), name), QStringLiteral("new"));
    QCOMPARE(fileBytes(folder.filePath(QStringLiteral("DGBH.skn"))), QByteArray("the clinic's data"));
    QCOMPARE(fileBytes(folder.filePath(QStringLiteral("Back/old.mdbB"))), QByteArray("a backup"));
}

void TestSetupProgram::nameThatIsAFolderOrALink_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");     // folder, link to a folder, link to a file
    QTest::addColumn<bool>("installs");    // false: refused, nothing changed
    QTest::newRow("main program is a folder") << "Noravel" << "folder" << false;
    QTest::newRow("updater is a folder") << "Noravelupdate" << "folder" << false;
    QTest::newRow("a skin file is a folder") << "Green.skn" << "folder" << false;
    QTest::newRow("updater is a link to a folder") << "Noravelupdate" << "link to a folder" << true;
    QTest::newRow("main program is a link to a file") << "Noravel" << "link to a file" << true;
}

void TestSetupProgram::nameThatIsAFolderOrALink()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, installs);
    QVERIFY(replacedNames().contains(name));
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    layOutOldRelease(folder.path());
    const QString path = folder.filePath(name);
    QVERIFY(QFile::remove(path));
    const QString kept = elsewhere.filePath(QStringLiteral("kept"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
        QVERIFY(writeFile(path + QStringLiteral("/kept"), "kept"));
    } else if (kind == QLatin1String("link to a folder")) {
        QVERIFY(writeFile(kept, "kept"));
        QVERIFY(QFile::link(elsewhere.path(), path));
    } else {
        QVERIFY(writeFile(kept, "kept"));
        QVERIFY(QFile::link(kept, path));
    }

    SetupRun run;
    const int code = run.run(built(SETUP_FILE), folder.path());

    if (installs) {
        QCOMPARE(code, 0);
        // The link itself is replaced; what it pointed to is left as it was.
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(stateOf(folder.path(), name), QStringLiteral("new"));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("kept")});
        QCOMPARE(fileBytes(kept), QByteArray("kept"));
        for (const QString &other : replacedNames())
            QCOMPARE(stateOf(folder.path(), other), QStringLiteral("new"));
    } else {
        QVERIFY(code > 0);
        QVERIFY2(run.err.contains("is a folder"), run.err.constData());
        QVERIFY(!run.out.contains("installed"));
        // Refused before anything was replaced.
        QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("kept")});
        for (const QString &other : replacedNames()) {
            if (other != name)
                QCOMPARE(stateOf(folder.path(), other), QStringLiteral("old"));
        }
    }
    QVERIFY(unpackedLeftOver(folder.path()).isEmpty());
    QCOMPARE(fileBytes(folder.filePath(QStringLiteral("DGBH.skn"))), QByteArray("the clinic's data"));
}

void TestSetupProgram::initialDatabaseWhereTheFileSystemHasNoHardLinks_data()
{
    QTest::addColumn<bool>("renameRefusedToo");
    QTest::newRow("no hard links") << false;
    QTest::newRow("neither hard links nor the rename") << true;
}

void TestSetupProgram::initialDatabaseWhereTheFileSystemHasNoHardLinks()
{
    QFETCH(bool, renameRefusedToo);
    QTemporaryDir folder;
    SetupRun run;
    // As on a file system without hard links (FAT, some network shares).
    run.extra[QStringLiteral("ln")] = "echo \"ln: failed to create hard link: Operation not permitted\" >&2; exit 1";
    if (renameRefusedToo)
        run.extra[QStringLiteral("mv")] =
            "case \"$*\" in *\"/DGBH.skn\") echo \"mv: cannot move: Permission denied\" >&2; exit 1;; esac";

    const int code = run.run(built(SETUP_FILE), folder.path());

    if (!renameRefusedToo) {
        QCOMPARE(code, 0);
        QCOMPARE(fileBytes(folder.filePath(QStringLiteral("DGBH.skn"))),
                 fileBytes(built(NORAVEL_BUILT_PROGRAM_DIR) + QStringLiteral("/DGBH.skn")));
        QVERIFY(run.out.contains("installed"));
    } else {
        // A folder left without a database is a failure, said as such.
        QVERIFY(code > 0);
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("DGBH.skn"))));
        QVERIFY2(run.err.contains("DGBH.skn"), run.err.constData());
        QVERIFY(!run.out.contains("installed"));
    }
    QVERIFY(unpackedLeftOver(folder.path()).isEmpty());
}

void TestSetupProgram::installedFilesAreOnTheDiskBeforeItSaysSo_data()
{
    QTest::addColumn<bool>("syncFails");
    QTest::newRow("written") << false;
    QTest::newRow("the disk refuses") << true;
}

void TestSetupProgram::installedFilesAreOnTheDiskBeforeItSaysSo()
{
    QFETCH(bool, syncFails);
    QTemporaryDir folder;
    layOutOldRelease(folder.path());
    QVERIFY(QFile::remove(folder.filePath(QStringLiteral("DGBH.skn"))));
    SetupRun run;
    if (syncFails)
        run.extra[QStringLiteral("sync")] = "echo \"sync: error syncing: Input/output error\" >&2; exit 1";

    const int code = run.run(built(SETUP_FILE), folder.path());

    // The sync comes after the last rename and names the folder and every
    // file that took a place.
    QVERIFY(!run.calls.isEmpty());
    const QString last = run.calls.last();
    QVERIFY2(last.startsWith(QStringLiteral("sync ")), qPrintable(run.calls.join(u'\n')));
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    QStringList synced = last.split(u' ').mid(2); // after "sync --"
    synced.sort();
    QStringList expected{root, root + QStringLiteral("/DGBH.skn")};
    for (const QString &name : replacedNames())
        expected << root + u'/' + name;
    expected.sort();
    QCOMPARE(synced, expected);
    if (syncFails) {
        QVERIFY(code > 0);
        QVERIFY2(run.err.contains("disk"), run.err.constData());
        QVERIFY(!run.out.contains("installed"));
    } else {
        QCOMPARE(code, 0);
        QVERIFY(run.out.contains("Noravel is installed in"));
    }
}

void TestSetupProgram::secondSetupInTheFolderIsRefused()
{
    QTemporaryDir folder;
    layOutOldRelease(folder.path());
    // Another setup works in the folder: it holds the folder's lock and has
    // its files unpacked.
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral(".install-Ab12Cd")));
    QVERIFY(writeFile(folder.filePath(QStringLiteral(".install-Ab12Cd/payload.tar.gz")), "being unpacked"));
    const int lock = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);

    SetupRun run;
    const int code = run.run(built(SETUP_FILE), folder.path());
    ::close(lock);

    QVERIFY(code > 0);
    QVERIFY2(run.err.contains("another setup"), run.err.constData());
    QCOMPARE(unpackedLeftOver(folder.path()), QStringList{QStringLiteral(".install-Ab12Cd")});
    for (const QString &name : replacedNames())
        QCOMPARE(stateOf(folder.path(), name), QStringLiteral("old"));
}

// A folder the system's package installed holds the package's files: the
// setup replaces none of them, says why, and leaves nothing behind.
void TestSetupProgram::packageInstallIsRefused()
{
    QTemporaryDir folder;
    layOutOldRelease(folder.path());
    QVERIFY(writeFile(folder.filePath(PackageInstall::markerName()), "installed by the package"));
    const QStringList before = entries(folder.path());

    SetupRun run;
    const int code = run.run(built(SETUP_FILE), folder.path());

    QVERIFY(code > 0);
    QVERIFY2(run.err.contains("Debian package") && run.err.contains("apt install"), run.err.constData());
    QVERIFY(!run.out.contains("installed in"));
    QCOMPARE(entries(folder.path()), before);
    for (const QString &name : replacedNames())
        QCOMPARE(stateOf(folder.path(), name), QStringLiteral("old"));
    QCOMPARE(fileBytes(folder.filePath(QStringLiteral("DGBH.skn"))), QByteArray("the clinic's data"));
}

namespace {

struct stat statOf(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

} // namespace

void TestSetupProgram::clinicsDataIsForItsAccountsOnly_data()
{
    QTest::addColumn<bool>("shared");   // the clinic's group shares the data in the folder Data
    QTest::addColumn<bool>("existing"); // an earlier release left readable data
    QTest::addColumn<int>("dataMode");
    QTest::addColumn<int>("backMode");
    QTest::newRow("new folder of one account") << false << false << 0600 << 0700;
    QTest::newRow("new folder of the clinic's group") << true << false << 0660 << 0770;
    QTest::newRow("earlier release, data readable by all") << false << true << 0640 << 0750;
}

void TestSetupProgram::clinicsDataIsForItsAccountsOnly()
{
    QFETCH(bool, shared);
    QFETCH(bool, existing);
    QFETCH(int, dataMode);
    QFETCH(int, backMode);
    QTemporaryDir folder;
    const QString dataFolder = shared ? folder.filePath(QStringLiteral("Data")) : folder.path();
    const QString data = dataFolder + QStringLiteral("/DGBH.skn");
    const QString back = dataFolder + QStringLiteral("/Back");
    // A group this account is not the owner's primary group of, as a clinic's would be.
    const group *other = ::getgrnam("users");
    QVERIFY(other);
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0755) == 0);
    if (shared) {
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Data")));
        QVERIFY(::chown(QFile::encodeName(dataFolder).constData(), -1, other->gr_gid) == 0);
        QVERIFY(::chmod(QFile::encodeName(dataFolder).constData(), 02770) == 0);
    }
    if (existing) {
        layOutOldRelease(folder.path());
        QVERIFY(::chmod(QFile::encodeName(data).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(back).constData(), 0755) == 0);
    }

    QCOMPARE(runSetup(built(SETUP_FILE), folder.path()), 0);

    QCOMPARE(int(statOf(data).st_mode & 0777), dataMode);
    QCOMPARE(int(statOf(back).st_mode & 0777), backMode); // the data folder's setgid bit passes on to Back
    if (shared) {
        QCOMPARE(statOf(data).st_gid, other->gr_gid);
        QCOMPARE(statOf(back).st_gid, other->gr_gid);
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("DGBH.skn"))));
    }
    if (existing)
        QCOMPARE(fileBytes(data), QByteArray("the clinic's data"));
}

void TestSetupProgram::programFolderOthersMayWriteIsRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("writable by its group (an earlier way of sharing)") << 02775;
    QTest::newRow("writable by every account") << 0777;
}

// Any account that may write in the program folder could put its own
// program in the place of the one every account runs: such a folder is
// refused before anything changes, with what to do instead.
void TestSetupProgram::programFolderOthersMayWriteIsRefused()
{
    QFETCH(int, mode);
    QTemporaryDir folder;
    layOutOldRelease(folder.path());
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), mode_t(mode)) == 0);
    const QStringList before = entries(folder.path());

    SetupRun run;
    const int code = run.run(built(SETUP_FILE), folder.path());

    QVERIFY(code > 0);
    QVERIFY2(run.err.contains("other accounts may write") && run.err.contains("chmod go-w")
                 && run.err.contains("Data"),
             run.err.constData());
    QCOMPARE(entries(folder.path()), before);
    for (const QString &name : replacedNames())
        QCOMPARE(stateOf(folder.path(), name), QStringLiteral("old"));
}

// Run by root in a program folder whose Data folder the clinic's group may
// write: a member may have put links under the names the setup uses there.
// The setup makes nothing through them and changes nothing they lead to.
void TestSetupProgram::linksInASharedDataFolderAreNeverFollowed()
{
    if (::geteuid() != 0)
        QSKIP("the files links lead to are root's, as on a clinic's machine");
    QTemporaryDir folder;
    QTemporaryDir outside;
    const group *other = ::getgrnam("users");
    QVERIFY(other);
    const QString dataFolder = folder.filePath(QStringLiteral("Data"));
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0755) == 0);
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Data")));
    QVERIFY(::chown(QFile::encodeName(dataFolder).constData(), -1, other->gr_gid) == 0);
    QVERIFY(::chmod(QFile::encodeName(dataFolder).constData(), 02770) == 0);
    const QString victim = outside.filePath(QStringLiteral("passwd"));
    const QString victimFolder = outside.filePath(QStringLiteral("etc"));
    QVERIFY(writeFile(victim, "root's own file\n"));
    QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0644) == 0);
    QVERIFY(QDir(outside.path()).mkdir(QStringLiteral("etc")));
    QVERIFY(::chmod(QFile::encodeName(victimFolder).constData(), 0755) == 0);
    QVERIFY(QFile::link(victim, dataFolder + QStringLiteral("/DGBH.skn")));
    QVERIFY(QFile::link(victimFolder, dataFolder + QStringLiteral("/Back")));

    QCOMPARE(runSetup(built(SETUP_FILE), folder.path()), 0);

    QCOMPARE(fileBytes(victim), QByteArray("root's own file\n"));
    QCOMPARE(int(statOf(victim).st_mode & 07777), 0644);
    QCOMPARE(statOf(victim).st_gid, gid_t(0));
    QCOMPARE(int(statOf(victimFolder).st_mode & 07777), 0755);
    QCOMPARE(statOf(victimFolder).st_gid, gid_t(0));
    QVERIFY(QDir(victimFolder).isEmpty());
    QCOMPARE(QFileInfo(dataFolder + QStringLiteral("/DGBH.skn")).symLinkTarget(), victim);
    for (const QString &name : replacedNames())
        QCOMPARE(stateOf(folder.path(), name), QStringLiteral("new"));
}

QTEST_MAIN(TestSetupProgram)
#include "tst_setup_program.moc"
