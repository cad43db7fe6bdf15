// ./setup.sh lays out the program folder and the data folder: the programs
// and skins in a folder that only root may change; the clinic's data (the
// database, Back, the guard) in its folder Data, which belongs to the
// clinic's system group (made when missing) and to no other account, with
// the data of an earlier layout moved there once and, only where there is
// no database, the initial one; the menu entry that starts Noravel, with
// its icon. The script runs for real, with the build and the package
// manager stood in for by commands that do nothing, the helper and the
// desktop files taken from this build, and a group of the test's own; the
// script runs from a copy that every account may read. A member of the
// group is played by the account nobody, through runuser.
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "common/PackageInstall.h"

namespace {

struct stat statOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

mode_t modeOf(const QString &path)
{
    return statOf(path).st_mode & 07777;
}

uid_t nobodyId()
{
    const passwd *account = ::getpwnam("nobody");
    return account ? account->pw_uid : uid_t(65534);
}

gid_t gidOf(const QString &name)
{
    const group *found = ::getgrnam(name.toLocal8Bit().constData());
    return found ? found->gr_gid : gid_t(-1);
}

bool makeScript(const QString &path, const QByteArray &body)
{
    return writeFile(path, "#!/bin/sh\n" + body + "\n")
           && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

// True when the shell test (for example "-r" or "-w") holds for the path as
// the account sees it; with a group, the account is also its member, as an
// operator added to the clinic's group is.
bool accountMay(const QString &user, const QString &groupName, const char *test, const QString &path)
{
    QStringList arguments{QStringLiteral("-u"), user};
    if (!groupName.isEmpty())
        arguments << QStringLiteral("-g") << QStringLiteral("nogroup") << QStringLiteral("-G") << groupName;
    arguments << QStringLiteral("--") << QStringLiteral("test") << QString::fromLatin1(test) << path;
    QProcess probe;
    probe.start(QStringLiteral("runuser"), arguments);
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

QString valueOf(const QByteArray &entry, const char *key)
{
    for (const QByteArray &line : entry.split('\n')) {
        if (line.startsWith(QByteArray(key) + '='))
            return QString::fromUtf8(line.mid(int(qstrlen(key)) + 1));
    }
    return QString();
}

// The files below a folder, by their path in it.
QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// A work folder with what the build made, commands that stand in for the
// package manager and the build, and a program folder to lay out (its
// name given), for one run of ./setup.sh.
struct Layout
{
    explicit Layout(const QString &folderName = QStringLiteral("noravel"))
        : home(QDir(work.path()).filePath(folderName))
        , dataFolder(home + QStringLiteral("/Data"))
        , data(dataFolder + QStringLiteral("/DGBH.skn"))
        , back(dataFolder + QStringLiteral("/Back"))
        , build(QDir(work.path()).filePath(QStringLiteral("build")))
        , share(QDir(work.path()).filePath(QStringLiteral("share")))
        , group(QStringLiteral("nrvt%1").arg(::getpid()))
        , ownGroup(group)
    {
        const QDir dir(work.path());
        QVERIFY(dir.mkpath(QStringLiteral("build/program/Back")));
        initial = fileBytes(QStringLiteral(NORAVEL_BUILT_PROGRAM_DIR "/DGBH.skn"));
        QVERIFY(initial.startsWith("SQLite format 3"));
        QVERIFY(writeFile(build + QStringLiteral("/program/DGBH.skn"), initial));
        QVERIFY(makeScript(build + QStringLiteral("/program/Noravel"), "echo the program"));
        QVERIFY(writeFile(build + QStringLiteral("/program/Comander.skn"), "a skin"));
        // The desktop files as this build made them.
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-r"), QStringLiteral(NORAVEL_DESKTOP_DIR), build + QStringLiteral("/desktop")});
        QVERIFY(copy.waitForFinished(30000) && copy.exitCode() == 0);
        // The scripts, where every account may read them (the checkout may
        // lie in root's home).
        QVERIFY(dir.mkpath(QStringLiteral("source/setup")));
        QVERIFY(QFile::copy(QStringLiteral(NORAVEL_SOURCE_DIR "/setup.sh"), dir.filePath(QStringLiteral("source/setup.sh"))));
        // The helper as this build made it.
        QVERIFY(dir.mkpath(QStringLiteral("build/setup")));
        QVERIFY(QFile::copy(QStringLiteral(NORAVEL_CLINIC_FOLDER), build + QStringLiteral("/setup/noravel-clinic-folder")));
        QVERIFY(dir.mkpath(QStringLiteral("bin")));
        QVERIFY(makeScript(dir.filePath(QStringLiteral("bin/dpkg-query")), "echo 'install ok installed'"));
        for (const char *command : {"cmake", "ctest", "apt-get"})
            QVERIFY(makeScript(dir.filePath(QStringLiteral("bin/")) + QLatin1String(command), "exit 0"));
        // Every account may reach the work folder, as it may /opt.
        QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0755) == 0);
        environment.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("bin")) + u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("NORAVEL_HOME"), home);
        environment.insert(QStringLiteral("NORAVEL_BUILD"), build);
        environment.insert(QStringLiteral("NORAVEL_SHARE"), share);
        environment.insert(QStringLiteral("NORAVEL_GROUP"), group);
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    ~Layout()
    {
        // The group of the test's own that the run made goes with the test.
        if (gidOf(ownGroup) != gid_t(-1))
            QProcess::execute(QStringLiteral("groupdel"), {ownGroup});
    }

    // Runs ./setup.sh in the mode, with the umask, as root or as the
    // account; its exit code (-1: it did not end), what it said in `said`.
    int run(const QString &mode = QStringLiteral("run"), mode_t umask = 022, const QString &account = QString())
    {
        QProcess setup;
        setup.setProcessEnvironment(environment);
        const QString script = QDir(work.path()).filePath(QStringLiteral("source/setup.sh"));
        const mode_t previous = ::umask(umask);
        if (account.isEmpty())
            setup.start(QStringLiteral("sh"), {script, mode});
        else
            setup.start(QStringLiteral("runuser"), {QStringLiteral("-u"), account, QStringLiteral("--"),
                                                    QStringLiteral("sh"), script, mode});
        ::umask(previous);
        const bool ended = setup.waitForFinished(60000);
        said = setup.readAllStandardOutput() + setup.readAllStandardError();
        return ended && setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : -1;
    }

    QString entryFile() const { return share + QStringLiteral("/applications/" NORAVEL_APP_ID ".desktop"); }

    QTemporaryDir work;
    QString home;
    QString dataFolder;
    QString data;
    QString back;
    QString build;
    QString share;
    QString group;          // the clinic's group the run is to give the folder to
    const QString ownGroup; // the group of the test's own, which the run may make
    QByteArray initial;
    QByteArray said;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};


// Runs a shell command as the account, with the group as an operator of
// the clinic has it (none: an account of no group of the clinic); true when
// it succeeds.
bool accountDoes(const QString &user, const QString &groupName, const QString &command)
{
    QStringList arguments{QStringLiteral("-u"), user};
    if (!groupName.isEmpty())
        arguments << QStringLiteral("-g") << QStringLiteral("nogroup") << QStringLiteral("-G") << groupName;
    arguments << QStringLiteral("--") << QStringLiteral("sh") << QStringLiteral("-c") << command;
    QProcess probe;
    probe.start(QStringLiteral("runuser"), arguments);
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

QString quoted(const QString &path)
{
    QString text = path;
    return u'\'' + text.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

} // namespace

class TestProgramFolder : public QObject
{
    Q_OBJECT
private slots:
    void folderIsTheClinicsGroups_data();
    void folderIsTheClinicsGroups();
    void memberCannotChangeWhatTheProgramRunsOrReads();
    void linksPlantedUnderTheNamesLeaveRootsFilesAlone_data();
    void linksPlantedUnderTheNamesLeaveRootsFilesAlone();
    void clinicsDataIsNeverReplaced_data();
    void clinicsDataIsNeverReplaced();
    void everyAccountRunsWhatIsLaidOutWhateverTheUmask();
    void menuEntryStartsNoravelInTheFolder_data();
    void menuEntryStartsNoravelInTheFolder();
    void packageInstallIsLeftAsItIs();
    void accountWithoutRootKeepsTheFolderToItself();
};

void TestProgramFolder::folderIsTheClinicsGroups_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("a new folder") << "new";
    QTest::newRow("a folder from before: data beside the programs, readable by all, a crash's journal, a private guard")
        << "existing";
    QTest::newRow("a folder shared before with a group of the clinic's own") << "own group";
    QTest::newRow("laid out again") << "again";
}

// The group's accounts may read and write the database, Back and a journal
// a crash left, and take the program's guard; other accounts may not reach
// the data; the programs are root's.
void TestProgramFolder::folderIsTheClinicsGroups()
{
    QFETCH(QString, before);
    if (::geteuid() != 0)
        QSKIP("making a system group and giving files to it needs root");
    Layout f;
    const QByteArray clinicData("the clinic's data");
    const QString oldData = f.home + QStringLiteral("/DGBH.skn");
    const QString oldBack = f.home + QStringLiteral("/Back");
    if (before == QLatin1String("existing")) {
        QVERIFY(QDir().mkpath(oldBack));
        QVERIFY(::chmod(QFile::encodeName(oldBack).constData(), 0755) == 0);
        QVERIFY(writeFile(oldBack + QStringLiteral("/old.mdbB"), "a backup"));
        QVERIFY(writeFile(oldData, clinicData));
        QVERIFY(::chmod(QFile::encodeName(oldData).constData(), 0644) == 0);
        QVERIFY(writeFile(oldData + QStringLiteral("-journal"), "a crash's journal"));
        QVERIFY(::chmod(QFile::encodeName(oldData + QStringLiteral("-journal")).constData(), 0644) == 0);
        // An earlier release made its guard for its own account alone.
        QVERIFY(writeFile(f.home + QStringLiteral("/.Noravel.lock"), QByteArray()));
        QVERIFY(::chmod(QFile::encodeName(f.home + QStringLiteral("/.Noravel.lock")).constData(), 0600) == 0);
    } else if (before == QLatin1String("own group")) {
        // The administrator gave the folder to the clinic's group before.
        f.group = QStringLiteral("users");
        f.environment.remove(QStringLiteral("NORAVEL_GROUP"));
        QVERIFY(QDir().mkpath(f.home));
        QVERIFY(::chown(QFile::encodeName(f.home).constData(), static_cast<uid_t>(-1), gidOf(f.group)) == 0);
        QVERIFY(::chmod(QFile::encodeName(f.home).constData(), 02770) == 0);
    } else if (before == QLatin1String("again")) {
        QCOMPARE(f.run(), 0);
        QVERIFY(writeFile(f.data, clinicData));
        // The next run finds the group in the data folder.
        f.environment.remove(QStringLiteral("NORAVEL_GROUP"));
    }

    QCOMPARE(f.run(), 0);

    const gid_t group = gidOf(f.group);
    QVERIFY2(group != gid_t(-1), qPrintable(f.group));
    if (before != QLatin1String("own group"))
        QVERIFY2(group < 1000, "the group is made as a system group");
    else
        QCOMPARE(gidOf(f.ownGroup), gid_t(-1));
    QVERIFY2(f.said.contains("Program folder: " + f.home.toUtf8() + '\n'), f.said.constData());
    QVERIFY2(f.said.contains("Data folder: " + f.dataFolder.toUtf8() + " (group " + f.group.toUtf8() + ")"),
             f.said.constData());
    QCOMPARE(statOf(f.home).st_uid, uid_t(0));
    QCOMPARE(statOf(f.home).st_gid, gid_t(0));
    QCOMPARE(modeOf(f.home), mode_t(0755));
    QCOMPARE(statOf(f.dataFolder).st_gid, group);
    QCOMPARE(modeOf(f.dataFolder), mode_t(02770));
    QCOMPARE(statOf(f.back).st_gid, group);
    QCOMPARE(modeOf(f.back), mode_t(02770));
    QCOMPARE(statOf(f.data).st_gid, group);
    QCOMPARE(modeOf(f.data), mode_t(0660));
    QCOMPARE(fileBytes(f.data), before == QLatin1String("existing") || before == QLatin1String("again")
                                    ? clinicData : f.initial);
    QCOMPARE(fileBytes(f.home + QStringLiteral("/Noravel")), QByteArray("#!/bin/sh\necho the program\n"));
    QCOMPARE(modeOf(f.home + QStringLiteral("/Noravel")), mode_t(0755));
    QCOMPARE(fileBytes(f.home + QStringLiteral("/Comander.skn")), QByteArray("a skin"));
    QCOMPARE(modeOf(f.home + QStringLiteral("/Comander.skn")), mode_t(0644));
    // Nothing of the data is left beside the programs.
    for (const char *name : {"DGBH.skn", "DGBH.skn-journal", "Back"})
        QVERIFY2(!QFileInfo::exists(f.home + u'/' + QLatin1String(name)), name);
    QCOMPARE(QDir(f.home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                 .filter(QStringLiteral(".DGBH")), QStringList());
    QCOMPARE(QDir(f.dataFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                 .filter(QStringLiteral(".DGBH")), QStringList());

    const QString operatorAccount = QStringLiteral("nobody");
    QVERIFY(accountMay(operatorAccount, f.group, "-r", f.data));
    QVERIFY(accountMay(operatorAccount, f.group, "-w", f.data));
    QVERIFY(accountMay(operatorAccount, f.group, "-w", f.back));
    QVERIFY(accountMay(operatorAccount, f.group, "-w", f.dataFolder));
    QVERIFY(!accountMay(operatorAccount, f.group, "-w", f.home));
    QVERIFY(!accountMay(operatorAccount, QString(), "-r", f.data));
    QVERIFY(!accountMay(operatorAccount, QString(), "-x", f.dataFolder));
    if (before == QLatin1String("existing")) {
        const QString journal = f.data + QStringLiteral("-journal");
        QCOMPARE(fileBytes(journal), QByteArray("a crash's journal"));
        QCOMPARE(statOf(journal).st_gid, group);
        QCOMPARE(modeOf(journal), mode_t(0660));
        QVERIFY(accountMay(operatorAccount, f.group, "-w", journal));
        // The backups in Back stay as they were.
        QCOMPARE(fileBytes(f.back + QStringLiteral("/old.mdbB")), QByteArray("a backup"));
    }
    // The program's guard: every account of the group may take it.
    const QString guard = f.dataFolder + QStringLiteral("/.Noravel.lock");
    if (QFileInfo::exists(guard)) {
        QCOMPARE(modeOf(guard), mode_t(0644));
        QVERIFY(accountMay(operatorAccount, f.group, "-r", guard));
    }
}

// A member of the clinic's group can neither replace nor add anything that
// Noravel loads or runs (the programs, the skins, Qt's configuration and
// plugins beside the program, the setting), nor make it read another
// setting: a Noravel.conf in the data folder is not read. Other accounts
// reach nothing of the data.
void TestProgramFolder::memberCannotChangeWhatTheProgramRunsOrReads()
{
    if (::geteuid() != 0)
        QSKIP("making a system group and giving files to it needs root");
    Layout f;
    // The real program this time: it is run below.
    QVERIFY(QFile::remove(f.build + QStringLiteral("/program/Noravel")));
    QVERIFY(QFile::copy(QStringLiteral(NORAVEL_BUILT_PROGRAM_DIR "/Noravel"), f.build + QStringLiteral("/program/Noravel")));
    QCOMPARE(f.run(), 0);
    const QString member = QStringLiteral("nobody");
    const QString home = quoted(f.home);

    const QStringList attempts{
        QStringLiteral("mv %1/Noravel %1/Noravel.old").arg(home),
        QStringLiteral("cp /bin/true %1/Noravel").arg(home),
        QStringLiteral("echo '#!/bin/sh' > %1/Noravel").arg(home),
        QStringLiteral("echo '[Paths]' > %1/qt.conf").arg(home),
        QStringLiteral("mkdir %1/platforms").arg(home),
        QStringLiteral("echo 'database = host=elsewhere' > %1/Noravel.conf").arg(home),
        QStringLiteral("echo '/* Noravel skin */' > %1/Comander.skn").arg(home),
        QStringLiteral("rm -f %1/Comander.skn").arg(home),
        QStringLiteral("mv %1/Data %1/Data.old").arg(home),
        QStringLiteral("ln -s /tmp %1/Data2").arg(home),
        QStringLiteral("chmod g+w %1").arg(home),
    };
    for (const QString &attempt : attempts)
        QVERIFY2(!accountDoes(member, f.group, attempt), qPrintable(attempt));
    // The data is the group's to write, and nobody else's to read.
    QVERIFY(accountDoes(member, f.group, QStringLiteral("cat %1 >/dev/null && echo x >%2/Back/made.mdbB")
                                              .arg(quoted(f.data), quoted(f.dataFolder))));
    QVERIFY(!accountDoes(member, QString(), QStringLiteral("cat %1 >/dev/null").arg(quoted(f.data))));
    QVERIFY(!accountDoes(member, QString(), QStringLiteral("ls %1").arg(quoted(f.dataFolder))));

    // A setting the member writes into the data folder names a server that
    // does not exist; Noravel works on the clinic's file all the same.
    QVERIFY(accountDoes(member, f.group,
                        QStringLiteral("echo 'database = host=192.0.2.1 connect_timeout=1' > %1/Noravel.conf")
                            .arg(quoted(f.dataFolder))));
    QProcess exporting;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("NORAVEL_DATABASE"));
    exporting.setProcessEnvironment(environment);
    const QString target = f.work.filePath(QStringLiteral("subjects.csv"));
    exporting.start(f.home + QStringLiteral("/Noravel"), {QStringLiteral("--export"), target});
    QVERIFY(exporting.waitForFinished(60000));
    QVERIFY2(exporting.exitCode() == 0, exporting.readAllStandardError().constData());
    // The clinic's file has no subject yet: the header row alone.
    QVERIFY2(fileBytes(target).contains("q28"), fileBytes(target).constData());
}

void TestProgramFolder::linksPlantedUnderTheNamesLeaveRootsFilesAlone_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("a folder the group could write in before") << "legacy";
    QTest::newRow("laid out before, links in the data folder") << "data folder";
}

// A member of the group puts links under every name the set-up touches,
// leading to a file and a folder of root's outside: after ./setup.sh they
// are as they were, and no link has been followed.
void TestProgramFolder::linksPlantedUnderTheNamesLeaveRootsFilesAlone()
{
    QFETCH(QString, before);
    if (::geteuid() != 0)
        QSKIP("making a system group and giving files to it needs root");
    Layout f;
    const QString victim = f.work.filePath(QStringLiteral("shadow"));
    const QString victimFolder = f.work.filePath(QStringLiteral("etc"));
    QVERIFY(writeFile(victim, "root:secret\n"));
    QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0600) == 0);
    QVERIFY(QDir().mkpath(victimFolder));
    QVERIFY(::chmod(QFile::encodeName(victimFolder).constData(), 0700) == 0);
    QString where;
    QStringList names;
    if (before == QLatin1String("legacy")) {
        // An earlier layout: the folder root:GROUP 2775 with the data in it.
        QVERIFY(QDir().mkpath(f.home));
        QCOMPARE(f.run(), 0); // makes the group
        QVERIFY(QDir(f.dataFolder).removeRecursively());
        QVERIFY(::chown(QFile::encodeName(f.home).constData(), 0, gidOf(f.group)) == 0);
        QVERIFY(::chmod(QFile::encodeName(f.home).constData(), 02775) == 0);
        where = f.home;
        names = QStringList{QStringLiteral("Noravel.new"), QStringLiteral("Comander.skn.new"),
                            QStringLiteral(".DGBH.skn.initial"), QStringLiteral("DGBH.skn-journal"),
                            QStringLiteral(".Noravel.lock"), QStringLiteral(".Noravelupdate.lock")};
    } else {
        QCOMPARE(f.run(), 0);
        QVERIFY(QFile::remove(f.data));
        QVERIFY(QDir(f.back).removeRecursively());
        QFile::remove(f.dataFolder + QStringLiteral("/.Noravel.lock"));
        where = f.dataFolder;
        names = QStringList{QStringLiteral("DGBH.skn-journal"), QStringLiteral(".Noravel.lock"),
                            QStringLiteral(".DGBH.skn.initial"), QStringLiteral("DGBH.skn.new")};
        // Back: a link to root's folder.
        QVERIFY(QFile::link(victimFolder, f.back));
    }
    // Links made by the member, as they would be.
    for (const QString &name : names) {
        QVERIFY(QFile::link(victim, where + u'/' + name));
        QVERIFY(::lchown(QFile::encodeName(where + u'/' + name).constData(), nobodyId(), gid_t(-1)) == 0);
    }
    if (QFileInfo(f.back).isSymLink())
        QVERIFY(::lchown(QFile::encodeName(f.back).constData(), nobodyId(), gid_t(-1)) == 0);

    QCOMPARE(f.run(), 0);

    QCOMPARE(fileBytes(victim), QByteArray("root:secret\n"));
    QCOMPARE(modeOf(victim), mode_t(0600));
    QCOMPARE(statOf(victim).st_uid, uid_t(0));
    QCOMPARE(statOf(victim).st_gid, gid_t(0));
    QCOMPARE(modeOf(victimFolder), mode_t(0700));
    QCOMPARE(statOf(victimFolder).st_gid, gid_t(0));
    QVERIFY(QDir(victimFolder).isEmpty());
    // The layout is made all the same, around them.
    QCOMPARE(fileBytes(f.home + QStringLiteral("/Noravel")), QByteArray("#!/bin/sh\necho the program\n"));
    QCOMPARE(modeOf(f.home), mode_t(0755));
    if (before == QLatin1String("legacy"))
        QCOMPARE(fileBytes(f.data), f.initial);
}

void TestProgramFolder::clinicsDataIsNeverReplaced_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("a link to the database on another disk") << "link";
    QTest::newRow("a link that leads nowhere") << "dangling";
}

// A database beside the programs (an earlier layout) that is a link moves
// into the data folder as the link it is: what it leads to stays as it was,
// and no initial database takes its place.
void TestProgramFolder::clinicsDataIsNeverReplaced()
{
    QFETCH(QString, before);
    if (::geteuid() != 0)
        QSKIP("making a system group and giving files to it needs root");
    Layout f;
    const QString real = QDir(f.work.path()).filePath(QStringLiteral("disk/clinic.skn"));
    QVERIFY(QDir().mkpath(f.home));
    QVERIFY(QDir(f.work.path()).mkpath(QStringLiteral("disk")));
    if (before == QLatin1String("link")) {
        QVERIFY(writeFile(real, "the clinic's data"));
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0600) == 0);
    }
    QVERIFY(QFile::link(real, f.home + QStringLiteral("/DGBH.skn")));

    QCOMPARE(f.run(), 0);

    // The link stays as it was, and what it leads to: never an initial
    // database in its place. The administrator is told who needs access.
    QVERIFY(QFileInfo(f.data).isSymLink());
    QCOMPARE(QFileInfo(f.data).symLinkTarget(), real);
    QVERIFY2(f.said.contains("is a link"), f.said.constData());
    if (before == QLatin1String("link")) {
        QCOMPARE(fileBytes(real), QByteArray("the clinic's data"));
        QCOMPARE(modeOf(real), mode_t(0600));
        QCOMPARE(statOf(real).st_gid, gid_t(0));
    } else {
        QVERIFY(!QFileInfo::exists(real));
    }
    QVERIFY(QFileInfo(f.back).isDir());
}

// The administrator's shell may have a private umask: the programs, the
// skins, the menu entry and the icon are still for every account to run
// and read.
void TestProgramFolder::everyAccountRunsWhatIsLaidOutWhateverTheUmask()
{
    if (::geteuid() != 0)
        QSKIP("making a system group and giving files to it needs root");
    Layout f;

    QCOMPARE(f.run(QStringLiteral("run"), 077), 0);

    const QString anyone = QStringLiteral("nobody");
    QVERIFY(accountMay(anyone, QString(), "-x", f.home + QStringLiteral("/Noravel")));
    QVERIFY(accountMay(anyone, QString(), "-r", f.home + QStringLiteral("/Comander.skn")));
    QVERIFY(accountMay(anyone, QString(), "-r", f.entryFile()));
    const QStringList icons = filesBelow(f.share + QStringLiteral("/icons"));
    QVERIFY(!icons.isEmpty());
    for (const QString &icon : icons)
        QVERIFY2(accountMay(anyone, QString(), "-r", f.share + QStringLiteral("/icons/") + icon), qPrintable(icon));
    // The data stays the group's alone.
    QVERIFY(!accountMay(anyone, QString(), "-r", f.data));
    QVERIFY(accountMay(anyone, f.group, "-w", f.data));
}

void TestProgramFolder::menuEntryStartsNoravelInTheFolder_data()
{
    QTest::addColumn<QString>("name");   // of the program folder
    QTest::addColumn<QString>("quoted"); // the program in the entry's Exec, as written there
    QTest::newRow("plain") << "noravel" << "%1/noravel/Noravel";
    QTest::newRow("with a blank") << "clinic programs" << "\"%1/clinic programs/Noravel\"";
    // Inside the quotes \ " ` $ are escaped, % doubled, and every backslash
    // is then escaped again as the entry's strings are.
    QTest::newRow("with signs") << "a$b\"c%d" << "\"%1/a\\\\$b\\\\\"c%%d/Noravel\"";
}

// The entry names the program in the folder and the folder as its working
// folder, passes desktop-file-validate, and is otherwise the build's; the
// icon is there in every size the build drew.
void TestProgramFolder::menuEntryStartsNoravelInTheFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, quoted);
    if (::geteuid() != 0)
        QSKIP("making a system group and giving files to it needs root");
    Layout f(name);

    QCOMPARE(f.run(), 0);

    const QString root = QFileInfo(f.work.path()).canonicalFilePath();
    const QByteArray entry = fileBytes(f.entryFile());
    QVERIFY2(!entry.isEmpty(), qPrintable(f.entryFile()));
    QCOMPARE(valueOf(entry, "Exec"), quoted.arg(root));
    QCOMPARE(valueOf(entry, "Path"), root + u'/' + name);
    const QByteArray built = fileBytes(QStringLiteral(NORAVEL_DESKTOP_DIR "/applications/" NORAVEL_APP_ID ".desktop"));
    const auto withoutPlaces = [](const QByteArray &text) {
        QByteArrayList kept;
        for (const QByteArray &line : text.split('\n')) {
            if (!line.startsWith("Exec=") && !line.startsWith("Path="))
                kept << line;
        }
        return kept;
    };
    QCOMPARE(withoutPlaces(entry), withoutPlaces(built));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.start(validator, {f.entryFile()});
        QVERIFY(validate.waitForFinished(30000));
        const QByteArray said = validate.readAllStandardOutput() + validate.readAllStandardError();
        QVERIFY2(validate.exitCode() == 0 && said.isEmpty(), said.constData());
    }
    const QStringList icons = filesBelow(QStringLiteral(NORAVEL_DESKTOP_DIR "/icons"));
    QVERIFY(icons.size() > 1);
    QCOMPARE(filesBelow(f.share + QStringLiteral("/icons")), icons);
    for (const QString &icon : icons)
        QCOMPARE(fileBytes(f.share + QStringLiteral("/icons/") + icon),
                 fileBytes(QStringLiteral(NORAVEL_DESKTOP_DIR "/icons/") + icon));
}

// A folder the Debian package installed holds the package's files: run
// refuses it before building, and test leaves it as it is.
void TestProgramFolder::packageInstallIsLeftAsItIs()
{
    Layout f;
    QVERIFY(QDir().mkpath(f.home));
    QVERIFY(writeFile(f.home + u'/' + PackageInstall::markerName(), "installed by the package"));
    QVERIFY(writeFile(f.home + QStringLiteral("/Noravel"), "the package's program"));
    const auto entries = [&f] {
        return QDir(f.home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    const QStringList before = entries();

    QVERIFY(f.run() > 0);
    QVERIFY2(f.said.contains("installed by the Debian package") && f.said.contains("NORAVEL_HOME"), f.said.constData());
    QCOMPARE(entries(), before);
    QCOMPARE(fileBytes(f.home + QStringLiteral("/Noravel")), QByteArray("the package's program"));
    QVERIFY(!QFileInfo::exists(f.entryFile()));

    QCOMPARE(f.run(QStringLiteral("test")), 0);
    QCOMPARE(entries(), before);
    QCOMPARE(fileBytes(f.home + QStringLiteral("/Noravel")), QByteArray("the package's program"));
    QVERIFY(!QFileInfo::exists(f.entryFile()));
    QCOMPARE(gidOf(f.ownGroup), gid_t(-1));
}

// An account other than root cannot make the group: the folder's data is
// its own alone, and the menu entry is its own.
void TestProgramFolder::accountWithoutRootKeepsTheFolderToItself()
{
    if (::geteuid() != 0)
        QSKIP("runs the script as another account, which only root can switch to");
    Layout f;
    f.environment.remove(QStringLiteral("NORAVEL_GROUP"));
    const QString account = QStringLiteral("nobody");
    QProcess give;
    give.start(QStringLiteral("chown"), {QStringLiteral("-R"), account, f.work.path()});
    QVERIFY(give.waitForFinished(30000) && give.exitCode() == 0);

    QCOMPARE(f.run(QStringLiteral("run"), 022, account), 0);

    // The data beside the programs, the account's alone.
    const QString data = f.home + QStringLiteral("/DGBH.skn");
    QCOMPARE(fileBytes(data), f.initial);
    QCOMPARE(modeOf(data), mode_t(0600));
    QCOMPARE(modeOf(f.home + QStringLiteral("/Back")), mode_t(0700));
    QCOMPARE(statOf(data).st_uid, statOf(f.work.path()).st_uid);
    QVERIFY(!QFileInfo::exists(f.dataFolder));
    QVERIFY2(f.said.contains("Data folder: " + f.home.toUtf8() + '\n'), f.said.constData());
    QVERIFY(QFileInfo::exists(f.entryFile()));
    QCOMPARE(gidOf(f.ownGroup), gid_t(-1));
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_program_folder.moc"
