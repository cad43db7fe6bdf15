// ./setup.sh lays out the program folder: the programs and skins, the Back
// folder and, only where there is no database, the initial one; the clinic's
// data readable by the owner (and the folder's group where the clinic's
// accounts share the folder) only. The script runs for real, with the build
// and the package manager stood in for by commands that do nothing.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"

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

bool makeScript(const QString &path, const QByteArray &body)
{
    return writeFile(path, "#!/bin/sh\n" + body + "\n")
           && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

bool readableBy(const QString &user, const QString &path)
{
    QProcess cat;
    cat.start(QStringLiteral("runuser"), {QStringLiteral("-u"), user, QStringLiteral("--"), QStringLiteral("cat"), path});
    return cat.waitForFinished(30000) && cat.exitStatus() == QProcess::NormalExit && cat.exitCode() == 0;
}

} // namespace

class TestProgramFolder : public QObject
{
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
};

void TestProgramFolder::layout_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("a new folder") << "new";
    QTest::newRow("a folder the clinic's accounts share") << "shared";
    QTest::newRow("the clinic's database, readable by all") << "existing";
    QTest::newRow("a link to the database on another disk") << "link";
    QTest::newRow("a link that leads nowhere") << "dangling";
}

void TestProgramFolder::layout()
{
    QFETCH(QString, before);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QDir dir(work.path());
    const QString home = dir.filePath(QStringLiteral("noravel"));
    const QString data = home + QStringLiteral("/DGBH.skn");
    const QString back = home + QStringLiteral("/Back");
    const QString real = dir.filePath(QStringLiteral("disk/clinic.skn"));

    // What the build made.
    const QString build = dir.filePath(QStringLiteral("build"));
    QVERIFY(dir.mkpath(QStringLiteral("build/program/Back")));
    const QByteArray initial = fileBytes(QStringLiteral(NORAVEL_BUILT_PROGRAM_DIR "/DGBH.skn"));
    QVERIFY(initial.startsWith("SQLite format 3"));
    QVERIFY(writeFile(build + QStringLiteral("/program/DGBH.skn"), initial));
    QVERIFY(writeFile(build + QStringLiteral("/program/Noravel"), "the program"));
    QVERIFY(writeFile(build + QStringLiteral("/program/Comander.skn"), "a skin"));
    // Commands that stand in for the package manager and the build.
    QVERIFY(dir.mkpath(QStringLiteral("bin")));
    QVERIFY(makeScript(dir.filePath(QStringLiteral("bin/dpkg-query")), "echo 'install ok installed'"));
    for (const char *command : {"cmake", "ctest", "apt-get"})
        QVERIFY(makeScript(dir.filePath(QStringLiteral("bin/")) + QLatin1String(command), "exit 0"));

    const gid_t group = ::geteuid() == 0 && ::getgrnam("users") ? ::getgrnam("users")->gr_gid : ::getegid();
    const QByteArray clinicData("the clinic's data");
    if (before != QLatin1String("new")) {
        QVERIFY(QDir().mkpath(back));
        QVERIFY(::chmod(QFile::encodeName(back).constData(), 0755) == 0);
    }
    if (before == QLatin1String("shared")) {
        QVERIFY(QDir(back).removeRecursively());
        QVERIFY(::chown(QFile::encodeName(home).constData(), static_cast<uid_t>(-1), group) == 0);
        QVERIFY(::chmod(QFile::encodeName(home).constData(), 0770) == 0);
    } else if (before == QLatin1String("existing")) {
        QVERIFY(writeFile(data, clinicData));
        QVERIFY(::chmod(QFile::encodeName(data).constData(), 0644) == 0);
    } else if (before == QLatin1String("link") || before == QLatin1String("dangling")) {
        QVERIFY(dir.mkpath(QStringLiteral("disk")));
        if (before == QLatin1String("link")) {
            QVERIFY(writeFile(real, clinicData));
            QVERIFY(::chmod(QFile::encodeName(real).constData(), 0600) == 0);
        }
        QVERIFY(QFile::link(real, data));
    }

    QProcess setup;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("bin")) + u':' + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("NORAVEL_HOME"), home);
    environment.insert(QStringLiteral("NORAVEL_BUILD"), build);
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    setup.setProcessEnvironment(environment);
    setup.start(QStringLiteral("sh"), {QStringLiteral(NORAVEL_SOURCE_DIR "/setup.sh"), QStringLiteral("run")});
    QVERIFY(setup.waitForFinished(60000));
    const QByteArray said = setup.readAllStandardOutput() + setup.readAllStandardError();
    QVERIFY2(setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0, said.constData());

    QCOMPARE(fileBytes(home + QStringLiteral("/Noravel")), QByteArray("the program"));
    QCOMPARE(fileBytes(home + QStringLiteral("/Comander.skn")), QByteArray("a skin"));
    QVERIFY(!QFile::exists(data + QStringLiteral(".new")) && !QFileInfo(data + QStringLiteral(".new")).isSymLink());
    QVERIFY(QFileInfo(back).isDir());

    if (before == QLatin1String("new") || before == QLatin1String("shared")) {
        const bool shared = before == QLatin1String("shared");
        QCOMPARE(fileBytes(data), initial);
        QCOMPARE(modeOf(data), mode_t(shared ? 0660 : 0600));
        QCOMPARE(modeOf(back), mode_t(shared ? 0770 : 0700));
        if (shared) {
            QCOMPARE(statOf(data).st_gid, group);
            QCOMPARE(statOf(back).st_gid, group);
        } else if (::geteuid() == 0) {
            QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0755) == 0);
            QVERIFY(readableBy(QStringLiteral("nobody"), home + QStringLiteral("/Comander.skn")));
            QVERIFY(!readableBy(QStringLiteral("nobody"), data));
        }
    } else if (before == QLatin1String("existing")) {
        // The clinic's data stays; only other accounts lose their access.
        QCOMPARE(fileBytes(data), clinicData);
        QCOMPARE(modeOf(data), mode_t(0640));
        QCOMPARE(modeOf(back), mode_t(0750));
    } else {
        // The link stays as it was: never an initial database in its place.
        QVERIFY(QFileInfo(data).isSymLink());
        QCOMPARE(QFileInfo(data).symLinkTarget(), real);
        if (before == QLatin1String("link")) {
            QCOMPARE(fileBytes(real), clinicData);
            QCOMPARE(modeOf(real), mode_t(0600));
        } else {
            QVERIFY(!QFileInfo::exists(real));
        }
    }
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_program_folder.moc"
