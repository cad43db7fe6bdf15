// Where the program finds its programs, its data and its setting: a program
// folder of its own (with or without a Data folder), and a package install
// at the system's places, which is refused when an account other than root
// could change what it loads or reads. The system's places are folders of
// the test's own.
#include <QDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "common/Folders.h"
#include "common/PackageInstall.h"

namespace {

// Returns true only when chmod succeeds; the path is turned into the file system's own encoding
// before the system call.
bool chmodOf(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Uses lchown, so when the path is a link its own owner changes and not the owner of its target.
bool chownOf(const QString &path, uid_t uid, gid_t gid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// The uid of the account named nobody; a fixed uid stands in when getpwnam finds no such account,
// so the tests that give a file away to another account still have an owner other than root to
// use.
uid_t nobody()
{
    const passwd *account = ::getpwnam("nobody");
    return account ? account->pw_uid : uid_t(65534);
}

// The system's places of a package install, below a folder of the test's
// own: /opt/noravel with the package's marker, /var/opt/noravel and
// /etc/opt/noravel.
struct System
{
    // Builds the three places under the temporary root, with modes set explicitly so that the
    // umask cannot leave a group or others write bit that would make a row's refusal come from the
    // wrong place.
    System()
    {
        QVERIFY(root.isValid());
        for (const char *folder : {"opt/noravel", "var/opt/noravel", "etc/opt/noravel"})
            QVERIFY(QDir(root.path()).mkpath(QLatin1String(folder)));
        // mkpath leaves modes to the umask, so every folder on the way down is reset to 0755; each
        // refusal row then adds exactly one change.
        for (const char *folder : {"opt", "opt/noravel", "var", "var/opt", "etc", "etc/opt", "etc/opt/noravel"})
            QVERIFY(chmodOf(root.filePath(QLatin1String(folder)), 0755));
        // The data folder gets setgid and group write with nothing for others (02770), so even the
        // untouched install has a group-writable folder that must not count as a problem.
        QVERIFY(chmodOf(root.filePath(QStringLiteral("var/opt/noravel")), 02770));
        QVERIFY(writeFile(marker(), "installed by the package"));
        QVERIFY(chmodOf(marker(), 0644));
        // Filled in the order program, data, configuration folder, which is how the tests later
        // read places.program, places.data and places.configurationFolder.
        places = {root.filePath(QStringLiteral("opt/noravel")), root.filePath(QStringLiteral("var/opt/noravel")),
                  root.filePath(QStringLiteral("etc/opt/noravel"))};
    }
    // The marker sits directly in the program folder; its name comes from PackageInstall, so the
    // test never spells it out.
    QString marker() const { return root.filePath(QStringLiteral("opt/noravel/") + PackageInstall::markerName()); }
    // Only a path: the constructor never writes this file, so only the rows that call the conf
    // lambda have a configuration.
    QString configuration() const { return root.filePath(QStringLiteral("etc/opt/noravel/Noravel.conf")); }

    // Removed with all its contents when the System goes out of scope, at the end of each test
    // function.
    QTemporaryDir root;
    Folders::SystemPlaces places;
};

} // namespace

class TestFolders : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function and every data row;
    // withoutAChoiceEverythingIsInTheWorkingFolder expects no layout chosen by an earlier begin,
    // which is why forget is called each time.
    void cleanup() { Folders::forget(); }
    void programFolderOfItsOwn_data();
    void programFolderOfItsOwn();
    void packageInstallKeepsDataAndSettingInTheSystemsPlaces();
    void packageInstallThatOthersCouldChangeIsRefused_data();
    void packageInstallThatOthersCouldChangeIsRefused();
    void beginWorksInTheDataFolder();
    void withoutAChoiceEverythingIsInTheWorkingFolder();
};

void TestFolders::programFolderOfItsOwn_data()
{
    // An empty string means nothing is created under the name Data.
    QTest::addColumn<QString>("data"); // what lies under the name Data
    QTest::addColumn<bool>("inData");  // whether the data folder is Data
    QTest::newRow("no Data folder: the data beside the programs") << "" << false;
    QTest::newRow("a Data folder: the data in it") << "folder" << true;
    QTest::newRow("a file named Data") << "file" << false;
    // The expected data folder is the canonical path of Data, so the link resolves to the folder
    // named disk beside it.
    QTest::newRow("a link to a folder named Data") << "link" << true;
}

void TestFolders::programFolderOfItsOwn()
{
    QFETCH(QString, data);
    QFETCH(bool, inData);
    // Real system places exist, but the folder under test is not their program folder.
    System system; // a package install elsewhere changes nothing here
    QTemporaryDir folder;
    // The layout's paths are compared with canonical paths, so a temporary folder reached through
    // a link still matches.
    const QString program = QFileInfo(folder.path()).canonicalFilePath();
    const QString dataPath = folder.filePath(QStringLiteral("Data"));
    const QString elsewhere = folder.filePath(QStringLiteral("disk"));
    if (data == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(dataPath));
    else if (data == QLatin1String("file"))
        QVERIFY(writeFile(dataPath, "not a folder"));
    else if (data == QLatin1String("link"))
        QVERIFY(QDir().mkpath(elsewhere) && QFile::link(elsewhere, dataPath));
    // Even the package's marker makes no package install of a folder that
    // is not the package's.
    QVERIFY(writeFile(folder.filePath(PackageInstall::markerName()), "copied"));

    const Folders::Layout layout = Folders::layoutOf(folder.path(), system.places);

    QCOMPARE(layout.program, program);
    // For the file row Data is not a folder, so the data falls back to the program folder itself.
    QCOMPARE(layout.data, inData ? QFileInfo(dataPath).canonicalFilePath() : program);
    QCOMPARE(layout.configuration, program + QStringLiteral("/Noravel.conf"));
    // The copied marker alone does not make an install: the folder is not places.program.
    QVERIFY(!layout.systemInstall);
    QCOMPARE(layout.problem, QString());
}

void TestFolders::packageInstallKeepsDataAndSettingInTheSystemsPlaces()
{
    // Without root the temporary folders are the user's own and would be refused, so the test
    // cannot pass there.
    if (::geteuid() != 0)
        QSKIP("a package install's folders are root's");
    System system;

    const Folders::Layout layout = Folders::layoutOf(system.places.program, system.places);

    QVERIFY(layout.systemInstall);
    // Only the program path is canonicalised; data and configuration are expected exactly as given
    // in places.
    QCOMPARE(layout.program, QFileInfo(system.places.program).canonicalFilePath());
    QCOMPARE(layout.data, system.places.data);
    QCOMPARE(layout.configuration, system.configuration());
    QCOMPARE(layout.problem, QString());
    // A data folder in the program folder is not the package's.
    QVERIFY(QDir(system.places.program).mkdir(QStringLiteral("Data")));
    // Data in the program folder is ignored once the folder is a package install.
    QCOMPARE(Folders::layoutOf(system.places.program, system.places).data, system.places.data);
    // Without its marker the folder is a program folder of its own.
    QVERIFY(QFile::remove(system.marker()));
    QVERIFY(!Folders::layoutOf(system.places.program, system.places).systemInstall);
}

void TestFolders::packageInstallThatOthersCouldChangeIsRefused_data()
{
    QTest::addColumn<QString>("change");
    // A piece of text the problem must contain, a path part or file name, which shows which check
    // refused the install.
    QTest::addColumn<QString>("named"); // what the reason names
    QTest::newRow("the program folder writable by its group") << "program g+w" << "opt/noravel";
    QTest::newRow("the program folder another account's") << "program owner" << "opt/noravel";
    QTest::newRow("a folder above it writable by a group") << "opt g+w" << "/opt";
    QTest::newRow("the marker writable by its group") << "marker g+w" << "installed-by-debian-package";
    QTest::newRow("the marker another account's") << "marker owner" << "installed-by-debian-package";
    QTest::newRow("the marker a link") << "marker link" << "installed-by-debian-package";
    QTest::newRow("the configuration folder writable by its group") << "etc g+w" << "etc/opt/noravel";
    // The configuration folder is removed entirely, so the check must move up to its
    // group-writable parent.
    QTest::newRow("the configuration folder missing, its parent writable") << "etc/opt g+w" << "etc/opt";
    QTest::newRow("the configuration another account's") << "conf owner" << "Noravel.conf";
    QTest::newRow("the configuration writable by others") << "conf o+w" << "Noravel.conf";
    QTest::newRow("the configuration a link") << "conf link" << "Noravel.conf";
}

void TestFolders::packageInstallThatOthersCouldChangeIsRefused()
{
    QFETCH(QString, change);
    QFETCH(QString, named);
    if (::geteuid() != 0)
        QSKIP("a package install's folders are root's, and only root gives files to other accounts");
    System system;
    const QString program = system.places.program;
    const QString configurationFolder = system.places.configurationFolder;
    // Writes the configuration and sets its mode; only the rows about the configuration create the
    // file at all.
    const auto conf = [&system](mode_t mode) {
        return writeFile(system.configuration(), "database = host=db\n") && chmodOf(system.configuration(), mode);
    };
    // Stays false for a change string matching no branch, and the check below then fails with that
    // string.
    bool made = false;
    if (change == QLatin1String("program g+w"))
        made = chmodOf(program, 02775);
    else if (change == QLatin1String("program owner"))
        made = chownOf(program, nobody(), 0);
    else if (change == QLatin1String("opt g+w"))
        made = chmodOf(system.root.filePath(QStringLiteral("opt")), 0775);
    else if (change == QLatin1String("marker g+w"))
        made = chmodOf(system.marker(), 0664);
    else if (change == QLatin1String("marker owner"))
        made = chownOf(system.marker(), nobody(), 0);
    else if (change == QLatin1String("marker link"))
        made = QFile::remove(system.marker()) && QFile::link(system.root.filePath(QStringLiteral("var")), system.marker());
    else if (change == QLatin1String("etc g+w"))
        made = chmodOf(configurationFolder, 0775);
    else if (change == QLatin1String("etc/opt g+w"))
        made = QDir(configurationFolder).removeRecursively()
               && chmodOf(system.root.filePath(QStringLiteral("etc/opt")), 02775);
    else if (change == QLatin1String("conf owner"))
        made = conf(0644) && chownOf(system.configuration(), nobody(), 0);
    else if (change == QLatin1String("conf o+w"))
        made = conf(0646);
    else if (change == QLatin1String("conf link"))
        made = conf(0644) && QFile::rename(system.configuration(), system.configuration() + QStringLiteral(".real"))
               && QFile::link(system.configuration() + QStringLiteral(".real"), system.configuration());
    QVERIFY2(made, qPrintable(change));

    const Folders::Layout layout = Folders::layoutOf(program, system.places);

    // A refused install is still recognised as one; the refusal is reported only through problem.
    QVERIFY(layout.systemInstall);
    QVERIFY2(layout.problem.contains(named), qPrintable(layout.problem));
}

void TestFolders::beginWorksInTheDataFolder()
{
    const QString previous = QDir::currentPath();
    // Restores the working folder even when a failed check returns early, because begin moves it.
    const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Data")));

    // An empty string is the success result.
    QCOMPARE(Folders::begin(folder.path()), QString());

    const QString data = QFileInfo(folder.filePath(QStringLiteral("Data"))).canonicalFilePath();
    // begin leaves the process working in the data folder.
    QCOMPARE(QDir::currentPath(), data);
    QCOMPARE(Folders::data(), data);
    QCOMPARE(Folders::program(), QFileInfo(folder.path()).canonicalFilePath());
    QCOMPARE(Folders::configuration(), QFileInfo(folder.path()).canonicalFilePath() + QStringLiteral("/Noravel.conf"));
    QVERIFY(!Folders::systemInstall());
}

void TestFolders::withoutAChoiceEverythingIsInTheWorkingFolder()
{
    const QString previous = QDir::currentPath();
    const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    QTemporaryDir folder;
    // begin is never called here, so Folders falls back to the working folder for all three paths.
    QVERIFY(QDir::setCurrent(folder.path()));
    // Read back rather than taken from folder.path(), so it is in the same form the working folder
    // is reported in.
    const QString here = QDir::currentPath();

    QCOMPARE(Folders::program(), here);
    QCOMPARE(Folders::data(), here);
    QCOMPARE(Folders::configuration(), here + QStringLiteral("/Noravel.conf"));
    QVERIFY(!Folders::systemInstall());
}

QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
