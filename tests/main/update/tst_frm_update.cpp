// The version check window: its controls, its theme, the check against a
// server on loopback with every outcome, the wait, the time-out, and how the
// main window opens it.
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "ScriptedServer.h"
#include "ShellFixture.h"
#include "Skin.h"
#include "Twips.h"
#include "TestFiles.h"
#include "common/PackageInstall.h"
#include "common/ReleaseVersion.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"
#include "update/FrmUpdate.h"
#include "update/UpdateText.h"

// Registering the type lets QTest::addColumn<ReleaseVersion> and QFETCH carry release versions
// through QVariant in the data-driven rows below.
Q_DECLARE_METATYPE(ReleaseVersion)

namespace {

// The request line the check must send is built from this path, so a change to the requested file
// shows up as a failed comparison of the first request.
const QByteArray VersionFilePath = "/Soft/Noravel/LastVersion.txt";

QString hostOf(const QString &url)
{
    return QUrl(url).authority();
}

// The window reads its theme from the stored "Theme" record, so this must run before open(); a
// failed update() is recorded by QVERIFY, which then only returns from this helper.
void storeTheme(const QString &value)
{
    AssessmentStore store;
    RecordView *settings = store.open(QStringLiteral("Theme"));
    settings->setField(QStringLiteral("TH"), value);
    QVERIFY(settings->update());
}

// What the window looked like while the server was being asked.
struct Waiting
{
    // Each default is the opposite of what the wait test expects, so if the request handler never
    // ran, every check of this struct fails rather than passing by accident.
    bool seen = false;
    QString caption;
    bool checkEnabled = true;
    bool waitPointer = false;
    bool stillOpenAfterClose = false;
};

// A key of minisign's form: what a build made with the publisher's key holds.
QString wellFormedKey()
{
    // Two id bytes "Ed", 8 key-id bytes and 32 key bytes make 42 bytes, or 56 Base64 characters;
    // the "key of another form" row keeps the 42 bytes but changes the first two, and the window
    // then refuses it.
    return QString::fromLatin1(("Ed" + QByteArray(8, '\x11') + QByteArray(32, '\x22')).toBase64());
}

} // namespace

// A version check window in a fresh program folder, pointed at a scripted
// server, with boxes answered, launches and the program's end recorded.
struct CheckFixture
{
    // The end handler records exit codes instead of ending the test program, so a started updater
    // shows as the code 0 in endCodes.
    CheckFixture() { Program::setEndHandler([this](int code) { endCodes.append(code); }); }
    // The destructor body runs before the members are destroyed, so the handler is removed while
    // the window still exists.
    ~CheckFixture()
    {
        Program::setEndHandler({});
        qunsetenv("NORAVEL_UPDATE_HOST");
        // Override cursors stack, so all of them are popped; a test that failed mid-wait would
        // otherwise leave a wait cursor that breaks the next test's check for no override cursor.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    // Calling open() again replaces the unique_ptr and so destroys the earlier window, as the
    // version test does.
    FrmUpdate *open(ReleaseVersion running = ReleaseVersion::current())
    {
        // The host is set before the window is built, but the "refused" case resets it after
        // open() and still gets a refused connection, so the window reads the variable when the
        // check runs.
        qputenv("NORAVEL_UPDATE_HOST", hostOf(server.url(QString())).toLatin1());
        window = std::make_unique<FrmUpdate>(nullptr, running);
        // A key of the right form is set by default so that a newer release leads to a launch; the
        // key tests replace it after open().
        window->setPublisherKey(wellFormedKey());
        window->show();
        return window.get();
    }
    template <typename T = QWidget>
    T *control(const char *name) const
    {
        // The lookup is by object name, such as "Command1"; when no child has that name it returns
        // null.
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    // Every test reads its results right after this click, which relies on the whole check, the
    // wait included, ending before mouseClick returns.
    void pressCheck() { QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton); }

    ProgramFolder folder;
    ScriptedDialogs dialogs;
    RecordedLaunches launches;
    ScriptedServer server;
    QList<int> endCodes;
    // Declared last, the window is destroyed first among the members, before the server, recorders
    // and program folder it may use.
    std::unique_ptr<FrmUpdate> window;
};

class TestFrmUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }

    void controlsArePlacedAsDesigned_data();
    void controlsArePlacedAsDesigned();
    void versionTextFollowsTheRunningRelease();
    void windowWearsTheThirteenRowTheme_data();
    void windowWearsTheThirteenRowTheme();
    void checkStartsTheUpdaterOnlyForANewerRelease_data();
    void checkStartsTheUpdaterOnlyForANewerRelease();
    void windowWaitsWithoutInputWhileAsking();
    void failedFetchSaysSoAndWaitsNoLongerThanTheTimeOut_data();
    void failedFetchSaysSoAndWaitsNoLongerThanTheTimeOut();
    void updaterThatCannotStartKeepsTheProgram();
    void buildWithoutThePublisherKeyStartsNoUpdater_data();
    void buildWithoutThePublisherKeyStartsNoUpdater();
    void packageInstallIsLeftToTheAdministrator_data();
    void packageInstallIsLeftToTheAdministrator();
    void exitButtonAndEscClose_data();
    void exitButtonAndEscClose();
    void mainWindowOpensTheCheckModally();
};

void TestFrmUpdate::controlsArePlacedAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("points");
    // Takes a control's rectangle in twips; an empty font family means the row's font is not
    // checked.
    const auto row = [](const char *name, const QString &text, int l, int t, int w, int h, const char *family,
                        double points) {
        QTest::newRow(name) << QString::fromLatin1(name) << text << QRect(l, t, w, h)
                            << QString::fromLatin1(family) << points;
    };
    row("Label1", Program::versionText(), 315, 90, 4335, 375, "", 0);
    row("SkinLabel1",
        QStringLiteral("جهت به روز رساني نرم افزار ابتدا اتصال به اينترنت را چک کنيد سپس روي دکمه آپديت کليک کنيد"),
        360, 585, 4290, 825, "", 0);
    row("Command1", QStringLiteral("بررسي آپديت جديد"), 1935, 2385, 2430, 450, "B Nazanin", 14.25);
    row("Command2", QStringLiteral("خروج"), 450, 2385, 1170, 450, "B Nazanin", 14.25);
}

void TestFrmUpdate::controlsArePlacedAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    QFETCH(QString, family);
    QFETCH(double, points);
    CheckFixture f;
    // With theme "0" no skin file is loaded and no style sheet is set, as the theme rows show, so
    // geometry, fonts and palette are the window's own.
    storeTheme(QStringLiteral("0")); // the standard look, without a skin
    FrmUpdate *window = f.open();
    QWidget *control = window->findChild<QWidget *>(name);
    QVERIFY(control);
    // Both sides are in pixels; the expected rectangle goes through the same twips conversion the
    // design uses.
    QCOMPARE(control->geometry(), tw::rect(twips.x(), twips.y(), twips.width(), twips.height()));
    if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), text);
    if (auto *button = qobject_cast<QPushButton *>(control))
        QCOMPARE(button->text(), text);
    if (!family.isEmpty()) {
        QCOMPARE(control->font().family(), family);
        QCOMPARE(control->font().pointSizeF(), points);
        QVERIFY(control->font().bold());
    }

    // The window itself.
    QCOMPARE(window->windowTitle(), Program::versionText());
    QCOMPARE(window->size(), tw::size(5040, 3060));
    QCOMPARE(window->pos(), tw::point(4085, 2745));
    QVERIFY(window->isModal());
    // Neither a minimize nor a maximize button may be present.
    QVERIFY(!(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(window->palette().color(QPalette::Window), QColor(Qt::white));
}

void TestFrmUpdate::versionTextFollowsTheRunningRelease()
{
    CheckFixture f;
    // The build's release, unless told otherwise; the minor number is whole.
    QCOMPARE(f.open()->runningVersion(), ReleaseVersion::current());
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Noravel-Version: %1.%2")
                                          .arg(ReleaseVersion::current().major)
                                          .arg(ReleaseVersion::current().minor));
    // {2, 10} must show as "2.10": the minor number is printed as a whole number, never as a
    // fraction such as 2.1.
    f.open({2, 10});
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Noravel-Version: 2.10"));
    QCOMPARE(f.control<QLabel>("Label1")->text(), QStringLiteral("Noravel-Version: 2.10"));
}

void TestFrmUpdate::windowWearsTheThirteenRowTheme_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("file");
    // Keys are numbers stored as text; "0" and the non-whole "2.5" both load no skin.
    QTest::newRow("7 is TopSecret here") << "7" << "TopSecret.skn";
    QTest::newRow("12") << "12" << "OrionNext.skn";
    QTest::newRow("13") << "13" << "Retro.skn";
    QTest::newRow("11") << "11" << "office2007.skn";
    QTest::newRow("0") << "0" << "";
    QTest::newRow("fraction") << "2.5" << "";
}

void TestFrmUpdate::windowWearsTheThirteenRowTheme()
{
    QFETCH(QString, stored);
    QFETCH(QString, file);
    CheckFixture f;
    storeTheme(stored);
    FrmUpdate *window = f.open();
    // Text2 holds the stored text exactly as it was written, "2.5" included.
    QCOMPARE(f.control<QLineEdit>("Text2")->text(), stored);
    QCOMPARE(window->skin()->loadedFile(), file);
    // A style sheet is set exactly when a skin file is loaded.
    QCOMPARE(window->styleSheet().isEmpty(), file.isEmpty());
}

void TestFrmUpdate::checkStartsTheUpdaterOnlyForANewerRelease_data()
{
    QTest::addColumn<ReleaseVersion>("running");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<bool>("started");

    // These rows show how the published text is read: leading blanks and text after the number are
    // skipped, a missing minor does not stop a newer major winning, and minors compare as
    // integers, so 2.10 is newer than both 2.9 and 2.1.
    QTest::newRow("newer minor") << ReleaseVersion{2, 0} << 200 << QByteArray("2.1") << true;
    QTest::newRow("newer, line break") << ReleaseVersion{2, 0} << 200 << QByteArray("2.1\r\n") << true;
    QTest::newRow("leading blanks") << ReleaseVersion{2, 0} << 200 << QByteArray("   2.1") << true;
    QTest::newRow("text after the number") << ReleaseVersion{2, 0} << 200 << QByteArray("2.1 beta") << true;
    QTest::newRow("newer major, no minor") << ReleaseVersion{2, 9} << 200 << QByteArray("3") << true;
    QTest::newRow("minor 10 after 9") << ReleaseVersion{2, 9} << 200 << QByteArray("2.10") << true;
    QTest::newRow("2.10 is newer than 2.1") << ReleaseVersion{2, 1} << 200 << QByteArray("2.10") << true;
    QTest::newRow("same") << ReleaseVersion{2, 0} << 200 << QByteArray("2.0") << false;
    QTest::newRow("same, minor 10") << ReleaseVersion{2, 10} << 200 << QByteArray("2.10\n") << false;
    QTest::newRow("9 is older than 10") << ReleaseVersion{2, 10} << 200 << QByteArray("2.9") << false;
    QTest::newRow("older") << ReleaseVersion{2, 1} << 200 << QByteArray("2.0") << false;
    // An empty file, text that does not begin with a number, or a minor too large for the number
    // type never starts the updater.
    QTest::newRow("empty file") << ReleaseVersion{2, 0} << 200 << QByteArray() << false;
    QTest::newRow("no number") << ReleaseVersion{2, 0} << 200 << QByteArray("<html>latest: 9.9</html>") << false;
    QTest::newRow("number too large") << ReleaseVersion{2, 0} << 200 << QByteArray("2.99999999999") << false;
    // An error page is no version file, whatever number it starts with.
    QTest::newRow("not found") << ReleaseVersion{2, 0} << 404 << QByteArray("404 Not Found") << false;
    // A status other than 200 is not read as a version, even when its body is "9.9".
    QTest::newRow("server error") << ReleaseVersion{2, 0} << 500 << QByteArray("9.9") << false;
}

void TestFrmUpdate::checkStartsTheUpdaterOnlyForANewerRelease()
{
    QFETCH(ReleaseVersion, running);
    QFETCH(int, status);
    QFETCH(QByteArray, published);
    QFETCH(bool, started);
    CheckFixture f;
    f.server.setReplies({ScriptedServer::http(status, "Status", published)});
    FrmUpdate *window = f.open(running);

    f.pressCheck();

    // Exactly one request is made per click, and it must ask for VersionFilePath.
    QCOMPARE(f.server.requests.size(), 1);
    QVERIFY(f.server.requests.first().startsWith("GET " + VersionFilePath + " HTTP/1.1\r\n"));
    // The wait cursor is restored before the click returns, on every outcome.
    QVERIFY(!QApplication::overrideCursor());
    if (started) {
        QCOMPARE(f.launches.launches.size(), 1);
        const Desktop::Launch &launch = f.launches.launches.first();
        QCOMPARE(launch.what, Desktop::Launch::What::StartProgram);
        // By default the updater is looked for beside the test program and started minimized
        // there, with no arguments.
        QCOMPARE(launch.program, QCoreApplication::applicationDirPath() + QStringLiteral("/Noravelupdate"));
        QVERIFY(launch.arguments.isEmpty());
        QCOMPARE(launch.workingFolder, QCoreApplication::applicationDirPath());
        QVERIFY(launch.minimized);
        // Starting the updater ends the program with code 0 and hides the window without any box.
        QCOMPARE(f.endCodes, QList<int>{0});
        QVERIFY(!window->isVisible());
        QVERIFY(f.dialogs.requests.isEmpty());
    } else {
        QVERIFY(f.launches.launches.isEmpty());
        QVERIFY(f.endCodes.isEmpty());
        QCOMPARE(f.dialogs.requests.size(), 1);
        const Dialogs::Request &box = f.dialogs.requests.first();
        QCOMPARE(box.kind, Dialogs::Kind::Message);
        QCOMPARE(box.text, QStringLiteral("شما آخرين ورژن نرم افزار را داريد و يا اينکه ارتباط شما با اينترنت برقرار نمي باشد "));
        QCOMPARE(box.title, QStringLiteral("Noravel-Version:"));
        QCOMPARE(box.icon, Dialogs::Icon::Information);
        // Back to idle: the check can be repeated.
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), window->versionText());
        QVERIFY(f.control<QPushButton>("Command1")->isEnabled());
        // A second click makes a second request and a second box, so nothing left over from the
        // first check blocks a repeat.
        f.pressCheck();
        QCOMPARE(f.server.requests.size(), 2);
        QCOMPARE(f.dialogs.requests.size(), 2);
    }
}

void TestFrmUpdate::windowWaitsWithoutInputWhileAsking()
{
    CheckFixture f;
    f.server.setReplies({ScriptedServer::http(200, "OK", "0.1")});
    FrmUpdate *window = f.open();
    Waiting waiting;
    // requestReceived fires while the window is still waiting for the reply, so this handler sees
    // the window mid-check; the window as context ties the connection to its lifetime.
    QObject::connect(&f.server, &ScriptedServer::requestReceived, window, [&] {
        waiting.seen = true;
        waiting.caption = window->windowTitle();
        waiting.checkEnabled = f.control<QPushButton>("Command1")->isEnabled();
        waiting.waitPointer = QApplication::overrideCursor()
                              && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        // A request to close (the close box) is refused while the window waits.
        window->close();
        waiting.stillOpenAfterClose = window->isVisible();
    });

    f.pressCheck();

    QVERIFY(waiting.seen);
    QCOMPARE(waiting.caption, QStringLiteral("Please wait..."));
    QVERIFY(!waiting.checkEnabled);
    QVERIFY(waiting.waitPointer);
    QVERIFY(waiting.stillOpenAfterClose);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(window->windowTitle(), window->versionText());
}

void TestFrmUpdate::failedFetchSaysSoAndWaitsNoLongerThanTheTimeOut_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("refused") << "refused";
    QTest::newRow("never answers") << "silent";
    QTest::newRow("hangs up") << "hangs up";
}

void TestFrmUpdate::failedFetchSaysSoAndWaitsNoLongerThanTheTimeOut()
{
    QFETCH(QString, server);
    // 400 ms keeps the silent case short; the upper bound below allows 400 + 3000 = 3400 ms.
    const int timeoutMs = 400;
    CheckFixture f;
    FrmUpdate *window = f.open();
    window->setFetchTimeout(timeoutMs);
    if (server == QLatin1String("refused")) {
        // Listening and then closing yields a port on loopback that is known to be free, so the
        // connection is refused at once.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        qputenv("NORAVEL_UPDATE_HOST", QByteArray("127.0.0.1:") + QByteArray::number(port));
    } else if (server == QLatin1String("silent")) {
        f.server.setReplies({ScriptedServer::Reply{QByteArray(), false}});
    } else {
        f.server.setReplies({ScriptedServer::Reply{QByteArray(), true}});
    }

    QElapsedTimer clock;
    clock.start();
    f.pressCheck();
    const qint64 elapsed = clock.elapsed();

    // A failed fetch shows the same single box as "no newer release", and the window returns to
    // idle.
    QCOMPARE(f.dialogs.messageTexts(), QStringList{UpdateText::NoNewerVersion()});
    QVERIFY(f.launches.launches.isEmpty());
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(f.control<QPushButton>("Command1")->isEnabled());
    QCOMPARE(window->windowTitle(), window->versionText());
    QVERIFY2(elapsed < timeoutMs + 3000, qPrintable(QString::number(elapsed)));
    // Only the silent server must last the whole time-out: at least 350 ms, the 50 ms accounting
    // for timer slack, shows that the time-out ended the wait.
    if (server == QLatin1String("silent"))
        QVERIFY2(elapsed >= timeoutMs - 50, qPrintable(QString::number(elapsed)));
}

void TestFrmUpdate::updaterThatCannotStartKeepsTheProgram()
{
    CheckFixture f;
    // The launches are asserted on this recorder, made after the fixture's, and its false makes
    // the launch fail.
    RecordedLaunches failing(false);
    f.server.setReplies({ScriptedServer::http(200, "OK", "99.0")});
    FrmUpdate *window = f.open();

    f.pressCheck();

    QCOMPARE(failing.launches.size(), 1);
    QVERIFY(f.endCodes.isEmpty());
    QCOMPARE(f.dialogs.requests.size(), 1);
    // A failed launch shows UpdaterMissing with a critical icon and does not end the program.
    QCOMPARE(f.dialogs.requests.first().text, UpdateText::UpdaterMissing());
    QCOMPARE(f.dialogs.requests.first().icon, Dialogs::Icon::Critical);
    QVERIFY(window->isVisible());
    QVERIFY(f.control<QPushButton>("Command1")->isEnabled());
    QCOMPARE(window->windowTitle(), window->versionText());
    QVERIFY(!QApplication::overrideCursor());
}

void TestFrmUpdate::buildWithoutThePublisherKeyStartsNoUpdater_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<QString>("said");
    // CannotTakeSignedUpdates names the published version, here "2.1".
    const QString cannot = UpdateText::CannotTakeSignedUpdates(QStringLiteral("2.1"));
    QTest::newRow("no key, newer release") << "" << QByteArray("2.1\n") << cannot;
    QTest::newRow("broken key, newer release") << "RWQnotakey" << QByteArray("2.1") << cannot;
    QTest::newRow("key of another form") << QString::fromLatin1(("Xx" + QByteArray(40, 'k')).toBase64())
                                         << QByteArray("2.1") << cannot;
    // Without a newer release the key never matters: the usual NoNewerVersion box is shown.
    QTest::newRow("no key, no newer release") << "" << QByteArray("2.0") << UpdateText::NoNewerVersion();
}

void TestFrmUpdate::buildWithoutThePublisherKeyStartsNoUpdater()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, published);
    QFETCH(QString, said);
    CheckFixture f;
    f.server.setReplies({ScriptedServer::http(200, "OK", published)});
    FrmUpdate *window = f.open({2, 0});
    // Set after open(), this replaces the key of the right form that open() installs.
    window->setPublisherKey(key);

    f.pressCheck();

    // Its updater would download the release and refuse it as if it had
    // been tampered with: it is not started, and the operator learns why.
    QVERIFY(f.launches.launches.isEmpty());
    QVERIFY(f.endCodes.isEmpty());
    QCOMPARE(f.dialogs.messageTexts(), QStringList{said});
    QCOMPARE(f.dialogs.requests.first().title, QStringLiteral("Noravel-Version:"));
    QVERIFY(window->isVisible());
    QVERIFY(f.control<QPushButton>("Command1")->isEnabled());
    QCOMPARE(window->windowTitle(), window->versionText());
    QVERIFY(!QApplication::overrideCursor());
    // takesSignedUpdates() is false for each of these keys, empty, broken or of another prefix.
    QVERIFY(!window->takesSignedUpdates());
}

void TestFrmUpdate::packageInstallIsLeftToTheAdministrator_data()
{
    QTest::addColumn<bool>("marked");    // the program folder holds the package's marker
    QTest::addColumn<QString>("key");    // the build's publisher key: "good" or none
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<QString>("said");   // empty: the updater is started
    // The package box names the published version; with the marker present it is shown even for a
    // build without a key.
    const QString package = UpdateText::UpdatedByPackage(QStringLiteral("2.1"));
    QTest::newRow("package, newer release") << true << "good" << QByteArray("2.1\n") << package;
    QTest::newRow("package built without a key") << true << "" << QByteArray("2.1") << package;
    QTest::newRow("package, no newer release") << true << "good" << QByteArray("2.0") << UpdateText::NoNewerVersion();
    QTest::newRow("folder of the setup program") << false << "good" << QByteArray("2.1") << QString();
}

// The package's files are the package manager's: a newer release is the
// administrator's to install, and no updater is started over them. A folder
// the setup program laid out keeps its updater.
void TestFrmUpdate::packageInstallIsLeftToTheAdministrator()
{
    QFETCH(bool, marked);
    QFETCH(QString, key);
    QFETCH(QByteArray, published);
    QFETCH(QString, said);
    CheckFixture f;
    // A temporary folder stands as the program folder, so the marker and updater file belong to
    // this test alone.
    QTemporaryDir programs;
    if (marked)
        QVERIFY(writeFile(programs.filePath(PackageInstall::markerName()), "installed by the package"));
    // The updater file exists in every row, so a missing launch can only come from the package
    // marker.
    QVERIFY(writeFile(programs.filePath(QStringLiteral("Noravelupdate")), "the updater"));
    f.server.setReplies({ScriptedServer::http(200, "OK", published)});
    FrmUpdate *window = f.open({2, 0});
    // Setting the program folder moves both the updater path and the working folder away from the
    // test program's folder.
    window->setProgramFolder(programs.path());
    window->setPublisherKey(key.isEmpty() ? QString() : wellFormedKey());

    f.pressCheck();

    QCOMPARE(f.server.requests.size(), 1);
    QVERIFY(!QApplication::overrideCursor());
    if (said.isEmpty()) {
        QCOMPARE(f.launches.launches.size(), 1);
        QCOMPARE(f.launches.launches.first().program, programs.filePath(QStringLiteral("Noravelupdate")));
        QCOMPARE(f.launches.launches.first().workingFolder, programs.path());
        QCOMPARE(f.endCodes, QList<int>{0});
        return;
    }
    QVERIFY(f.launches.launches.isEmpty());
    QVERIFY(f.endCodes.isEmpty());
    QCOMPARE(f.dialogs.messageTexts(), QStringList{said});
    QCOMPARE(f.dialogs.requests.first().title, QStringLiteral("Noravel-Version:"));
    QCOMPARE(f.dialogs.requests.first().icon, Dialogs::Icon::Information);
    // Back to idle, the program folder as it was.
    QVERIFY(window->isVisible());
    QVERIFY(f.control<QPushButton>("Command1")->isEnabled());
    QCOMPARE(window->windowTitle(), window->versionText());
    // The updater file is left byte for byte as written.
    QCOMPARE(fileBytes(programs.filePath(QStringLiteral("Noravelupdate"))), QByteArray("the updater"));
}

void TestFrmUpdate::exitButtonAndEscClose_data()
{
    QTest::addColumn<bool>("esc");
    QTest::newRow("exit button") << false;
    QTest::newRow("Esc") << true;
}

void TestFrmUpdate::exitButtonAndEscClose()
{
    QFETCH(bool, esc);
    CheckFixture f;
    FrmUpdate *window = f.open();
    // The window must be active for the Escape key to reach it.
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    if (esc)
        QTest::keyClick(window, Qt::Key_Escape);
    else
        QTest::mouseClick(f.control<QPushButton>("Command2"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    // Closing by either way makes no request and does not end the program.
    QVERIFY(f.server.requests.isEmpty());
    QVERIFY(f.endCodes.isEmpty());
}

void TestFrmUpdate::mainWindowOpensTheCheckModally()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    bool seen = false;
    bool modal = false;
    QString caption;
    // The click below opens the check and does not return until it closes; this zero-delay timer
    // runs inside that nested loop, checks the modal widget and presses Command2 to let the click
    // return.
    QTimer::singleShot(0, [&] {
        auto *check = qobject_cast<FrmUpdate *>(QApplication::activeModalWidget());
        seen = check != nullptr;
        if (!check)
            return;
        modal = check->isModal() && check->isVisible();
        caption = check->windowTitle();
        QTest::mouseClick(check->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    });
    QTest::mouseClick(f.control<QPushButton>("Cmdupdate7"), Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY(modal);
    QCOMPARE(caption, Program::versionText());
    // Closing the check leaves the main window open and the program running.
    QVERIFY(f.window->isVisible());
    QVERIFY(f.endCodes.isEmpty());
}

QTEST_MAIN(TestFrmUpdate)
#include "tst_frm_update.moc"
