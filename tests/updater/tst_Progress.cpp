/*
 * Qt Test suite for the Noravel updater window, Progress, driven against a ScriptedServer that
 * answers its requests with scripted replies. Each test builds an UpdaterUnderTest, which points
 * the window at the server, a fresh temporary program folder and recorders for dialogs and program
 * starts, then presses buttons and checks captions, bar values, dialog texts, the files left in
 * the folder and how often the window ended. The tests rely on a button click returning only once
 * the download, its check and any setup run are over, so results are checked right after the
 * click. Checks are swapped in through setVerifier, either the minisign check or a FixedVerifier
 * with a set outcome. The last tests call Progress::load directly to cover the single-instance
 * guard and folders installed by the system's package.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "FileDownloader.h"
#include "Fonts.h"
#include "Progress.h"
#include "ScriptedDialogs.h"
#include "ScriptedServer.h"
#include "SetupVerifier.h"
#include "TestFiles.h"
#include "Twips.h"
#include "UpdaterText.h"
#include "common/PackageInstall.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Server path of the setup file; GetFileName turns the address ending in it into
// "setup-Noravel.exe", the same name setupFile() expects in the program folder.
const QString SetupPath = QStringLiteral("/Soft/Noravel/setup-Noravel.exe");

// One updater window downloading from a scripted server into a fresh
// folder, with its dialogs answered, its program starts recorded and its
// end counted (or, with ProgramEnd, ending as the program does). The window
// is given no publisher key, so it refuses every setup file it downloads.
struct UpdaterUnderTest
{
    // CountEnds puts in an end handler that only counts; ProgramEnd leaves the window's own ending
    // in place, which realEndLeavesTheEventLoopDuringADownload needs.
    enum End { CountEnds, ProgramEnd };
    explicit UpdaterUnderTest(ScriptedServer &server, End end = CountEnds)
    {
        // Set before the window is built, so anything the window reads from the environment while
        // it is made already sees the scripted server; the first seven characters of the server's
        // address are dropped.
        qputenv("NORAVEL_UPDATE_HOST", server.url(QString()).mid(7).toLatin1());
        window = std::make_unique<Progress>();
        window->setProgramFolder(folder.path());
        window->setPublisherKey(QString());
        if (end == CountEnds)
            window->setEndHandler([this] { ++ends; });
        window->show();
    }

    // Looks a child up by object name anywhere below the window and gives null if none of that
    // name and type exists; callers that can meet null check it with QVERIFY.
    template<typename T>
    T *control(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QPushButton *cmdUpdate() const { return control<QPushButton>("cmdUpdate"); }
    QPushButton *command1() const { return control<QPushButton>("Command1"); }
    QProgressBar *bar() const { return control<QProgressBar>("ProgressBar"); }
    QLabel *label4() const { return control<QLabel>("Label4"); }
    // Where the window is expected to save its download; windowLooksAsDesigned compares it with
    // Progress::setupFile().
    QString setupFile() const { return folder.filePath(QStringLiteral("setup-Noravel.exe")); }
    bool folderIsEmpty() const
    {
        // Hidden entries count as well, so a leftover ".setup-…" folder holding a checked copy
        // makes the folder count as not empty.
        return QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Calls action once, from inside the first progress report.
    void atFirstProgress(std::function<void()> action)
    {
        // Connected with the window as context, so the connection is dropped with the window; the
        // lambda takes the signal's QString by reference to match its signature.
        QObject::connect(window->downloader(), &FileDownloader::DownloadProgress, window.get(),
                         [this, action, done = false](QString &) mutable {
                             // std::exchange returns the old flag and sets it, so only the first
                             // report sees false and runs action; the mutable lambda keeps done
                             // between calls.
                             if (!std::exchange(done, true))
                                 action();
                         });
    }

    // The recorders are declared before the window, so they exist before it is made and, as
    // members are destroyed in reverse order, the window is destroyed first, then the temporary
    // folder, then the recorders.
    ScriptedDialogs dialogs;
    RecordedLaunches launches;
    QTemporaryDir folder;
    std::unique_ptr<Progress> window;
    // Raised by the end handler only; stays 0 under ProgramEnd.
    int ends = 0;
};

// A check that always gives the same outcome; a trusted one names program
// as the file to start.
class FixedVerifier : public SetupVerifier
{
public:
    // program is empty by default, which the refusing outcomes use; only trusted verdicts in these
    // tests pass a path.
    FixedVerifier(SetupVerdict::Outcome outcome, const QString &detail, const QString &program = QString())
        : m_outcome(outcome)
        , m_detail(detail)
        , m_program(program)
    {
    }
    // Both arguments are ignored: every call gives the same verdict built from the stored fields.
    SetupVerdict verify(const QString &, const QString &) override
    {
        SetupVerdict verdict;
        verdict.outcome = m_outcome;
        verdict.detail = m_detail;
        verdict.program = m_program;
        return verdict;
    }
    // verify returns at once, so there is never a running check to stop.
    void abort() override {}

private:
    SetupVerdict::Outcome m_outcome;
    QString m_detail;
    QString m_program;
};

// A checked setup program for the window to start: the shell lines of
// script, as the file a check passed, in a private folder of the program
// folder (not yet executable: the window makes it so).
QString checkedSetup(const QString &programFolder, const QByteArray &script)
{
    // The hidden ".setup-Test01" folder sits inside the program folder, so folderIsEmpty and the
    // tests can see whether the window removed it after the run.
    const QString copy = programFolder + QStringLiteral("/.setup-Test01/setup-Noravel.exe");
    // Either step failing gives an empty string, which callers check with QVERIFY before going on;
    // the script is written after a "#!/bin/sh" line so the file runs as a shell script once it is
    // made executable.
    if (!QDir(programFolder).mkpath(QStringLiteral(".setup-Test01"))
        || !writeFile(copy, "#!/bin/sh\n" + script))
        return {};
    return copy;
}

using Replies = QList<ScriptedServer::Reply>;

} // namespace

// Each slot is one test; a slot with a _data twin runs once per row of that table.
class ProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Done once before any window is made, ahead of the font family checks in
        // windowLooksAsDesigned.
        Fonts::installFontSubstitutions();
    }

    void controlsSitWhereTheyBelong_data()
    {
        QTest::addColumn<QString>("name");
        // Geometry in twips; the test turns it into pixels through tw::rect before comparing, so
        // the rows hold the design values unconverted.
        QTest::addColumn<QRect>("twips");
        QTest::newRow("Label3") << "Label3" << QRect(2610, 45, 2355, 420);
        QTest::newRow("ProgressBar") << "ProgressBar" << QRect(45, 540, 7110, 750);
        QTest::newRow("Label4") << "Label4" << QRect(7245, 585, 900, 660);
        QTest::newRow("Command1") << "Command1" << QRect(2430, 2070, 1815, 375);
        QTest::newRow("cmdUpdate") << "cmdUpdate" << QRect(4995, 2070, 1815, 375);
        QTest::newRow("Text") << "Text" << QRect(2205, 4185, 6615, 405);
        QTest::newRow("Label1") << "Label1" << QRect(1170, 4335, 975, 255);
    }
    void controlsSitWhereTheyBelong()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        ScriptedServer server;
        UpdaterUnderTest updater(server);
        auto *widget = updater.window->findChild<QWidget *>(name);
        QVERIFY(widget);
        // Compares the whole rectangle, position and size, against the twips geometry turned into
        // pixels; for example the ProgressBar row expects tw::rect(45, 540, 7110, 750).
        QCOMPARE(widget->geometry(), tw::rect(twips.x(), twips.y(), twips.width(), twips.height()));
    }

    void windowLooksAsDesigned()
    {
        ScriptedServer server;
        UpdaterUnderTest updater(server);
        Progress &w = *updater.window;

        QCOMPARE(w.objectName(), QStringLiteral("Progress"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Downloading File ... "));
        QCOMPARE(w.size(), tw::size(8400, 2900));
        QCOMPARE(w.pos(), tw::point(2475, 1620));
        // Tool and close-box hints are required and minimise and maximise hints must be absent, so
        // the window behaves as a small fixed dialog.
        QVERIFY(w.windowFlags().testFlag(Qt::Tool)); // no task bar button
        QVERIFY(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        auto *label3 = updater.control<QLabel>("Label3");
        QCOMPARE(label3->text(), QStringLiteral("Noravel"));
        QCOMPARE(label3->alignment(), Qt::AlignCenter);
        QVERIFY(!label3->autoFillBackground());
        QCOMPARE(label3->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(label3->font().pointSizeF(), 13.5);
        QVERIFY(label3->font().bold());

        QCOMPARE(updater.bar()->minimum(), 0);
        QCOMPARE(updater.bar()->maximum(), 100);
        QCOMPARE(updater.bar()->value(), 0);

        QLabel *label4 = updater.label4();
        QVERIFY(label4->text().isEmpty());
        QCOMPARE(label4->palette().color(QPalette::WindowText), QColor(0xC0, 0x00, 0xC0));
        QCOMPARE(label4->font().pointSizeF(), 24.0);
        QVERIFY(label4->font().bold());

        // Both labels must exist with text and be sized to their sizeHint; only their positions
        // are set in twips below.
        for (const char *name : {"Label2_1", "Label2_0"}) {
            auto *label = updater.control<QLabel>(name);
            QVERIFY2(label && !label->text().isEmpty(), name);
            QCOMPARE(label->size(), label->sizeHint()); // sized to its text
        }
        QCOMPARE(updater.control<QLabel>("Label2_1")->pos(), tw::point(450, 1305));
        QCOMPARE(updater.control<QLabel>("Label2_0")->pos(), tw::point(3930, 1305));

        struct Button { QPushButton *button; QString text; QColor colour; };
        // Each button is checked for caption, background colour in the Button palette role and a
        // bold 12 point Tahoma font.
        for (const Button &b : {Button{updater.command1(), UpdaterText::exitCaption(), QColor(0xFF, 0xC0, 0xC0)},
                                Button{updater.cmdUpdate(), UpdaterText::downloadCaption(),
                                       QColor(0xD1, 0xFF, 0xC6)}}) {
            QCOMPARE(b.button->text(), b.text);
            QCOMPARE(b.button->palette().color(QPalette::Button), b.colour);
            QCOMPARE(b.button->font().family(), QStringLiteral("Tahoma"));
            QCOMPARE(b.button->font().pointSizeF(), 12.0);
            QVERIFY(b.button->font().bold());
        }

        // The downloader is a visible child widget of the window with its own twips size, not only
        // an engine in the background.
        auto *engine = updater.control<FileDownloader>("FileDownloader");
        QVERIFY(engine && engine->isVisibleTo(&w));
        QCOMPARE(engine->size(), tw::size(1020, 945));

        auto *text = updater.control<QLineEdit>("Text");
        QVERIFY(text->isHidden());
        // The hidden address field already holds the full setup address on the scripted server
        // when the window opens.
        QCOMPARE(text->text(), server.url(SetupPath));
        auto *label1 = updater.control<QLabel>("Label1");
        QVERIFY(label1->isHidden());
        QCOMPARE(label1->text(), QStringLiteral("Address File :"));

        QCOMPARE(w.setupFile(), updater.setupFile());
    }

    void getFileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("setup address") << "http://update.example" + SetupPath << "setup-Noravel.exe";
        QTest::newRow("ends in a folder") << "http://update.example/Soft/Noravel/" << "";
        QTest::newRow("https") << "https://update.example" + SetupPath << "";
        QTest::newRow("upper case scheme") << "HTTP://update.example" + SetupPath << "";
        QTest::newRow("only the scheme") << "http://" << "";
        QTest::newRow("last segment without a dot") << "http://update.example/Soft/setup" << "";
        QTest::newRow("dot only at the end") << "http://update.example/Soft/setup." << "";
        // The last segment "setup.e" has a dot before its final character, so it is the name;
        // "setup." with the dot as the final character gives nothing.
        QTest::newRow("dot before the last character") << "http://update.example/Soft/setup.e" << "setup.e";
        // The last character is never looked at, so a dotted folder counts as the name.
        QTest::newRow("slash at the end after a dotted folder") << "http://update.example/a.b/" << "a.b/";
        // With no path at all the host "update.example" counts as the last segment and, holding a
        // dot, is returned as the name.
        QTest::newRow("host alone with a dot") << "http://update.example" << "update.example";
        QTest::newRow("empty") << "" << "";
        // Empty and one-character input both give an empty name.
        QTest::newRow("one character") << "h" << "";
    }
    void getFileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        ScriptedServer server;
        UpdaterUnderTest updater(server);
        // GetFileName only reads its argument, so a window on an idle server is enough to call it.
        QCOMPARE(updater.window->GetFileName(url), name);
    }

    void numberFollowsTheBarOnEachTick()
    {
        ScriptedServer server;
        UpdaterUnderTest updater(server);
        auto *timer = updater.control<QTimer>("Timer1");
        // Timer1 runs from the moment the window opens, ticking once a second.
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(updater.label4()->text().isEmpty());
        // The first tick, a second after the window opened, shows 0.
        QVERIFY(QTest::qWaitFor([&] { return updater.label4()->text() == QLatin1String("0"); }, 3000));
        updater.bar()->setValue(57);
        QCOMPARE(updater.label4()->text(), QStringLiteral("0")); // lags until the next tick
        // Calling the tick slot directly avoids waiting another second and shows Label4 copies the
        // bar's value, 57, at each tick.
        updater.window->Timer1_Timer();
        QCOMPARE(updater.label4()->text(), QStringLiteral("57"));
    }

    void downloadShowsItsProgressThenChecksAndEnds()
    {
        ScriptedServer server;
        // A 2048-byte setup file answered in full and then closed.
        server.setReplies({ScriptedServer::http(200, "OK", patternBytes(2048))});
        UpdaterUnderTest updater(server);
        QStringList seen;
        connect(updater.window->downloader(), &FileDownloader::DownloadProgress, updater.window.get(),
                [&](QString &) {
                    // The tick is run inside each report so Label4 shows the bar's value at that
                    // moment instead of lagging by up to a second.
                    updater.window->Timer1_Timer();
                    seen << QStringLiteral("%1|%2|%3").arg(updater.cmdUpdate()->text())
                                .arg(updater.bar()->value())
                                .arg(updater.label4()->text());
                });

        updater.cmdUpdate()->click();

        const QString running = UpdaterText::cancelCaption();
        // Three reports arrive for the 2048 bytes: 50, then 100 twice, each seen while the button
        // reads as cancel.
        QCOMPARE(seen, (QStringList{running + "|50|50", running + "|100|100", running + "|100|100"}));
        // Without a publisher key nothing passes the check, and a file that
        // is not started is no success.
        const auto messages = updater.dialogs.ofKind(Dialogs::Kind::Message);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, UpdaterText::publisherCheckFailed());
        QCOMPARE(messages[0].icon, Dialogs::Icon::Critical);
        QVERIFY(updater.launches.launches.isEmpty());
        // The refused download is deleted, leaving the program folder empty.
        QVERIFY(updater.folderIsEmpty());
        QCOMPARE(updater.ends, 1);
        QVERIFY(updater.window->isHidden());
        QCOMPARE(updater.cmdUpdate()->text(), UpdaterText::downloadCaption());
        // Once the window has ended its button and bar are back to their idle state.
        QCOMPARE(updater.bar()->value(), 0);
    }

    void afterAnErrorTheNextPressStartsAfresh()
    {
        ScriptedServer server;
        // The 200 reply sends 1500 bytes of a body that claims 4096, then closes, so the
        // connection breaks mid-transfer.
        server.setReplies({ScriptedServer::http(404, "Not Found", {}),
                           ScriptedServer::http(200, "OK", patternBytes(1500), 4096)}); // cut short
        UpdaterUnderTest updater(server);

        updater.cmdUpdate()->click();

        auto messages = updater.dialogs.ofKind(Dialogs::Kind::Message);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QStringLiteral("The file, \"%1\" was not found!").arg(server.url(SetupPath)));
        QCOMPARE(messages[0].title, QStringLiteral("Error"));
        QCOMPARE(messages[0].icon, Dialogs::Icon::Critical);
        QCOMPARE(updater.cmdUpdate()->text(), UpdaterText::downloadCaption());
        QCOMPARE(updater.bar()->value(), 0);
        QCOMPARE(updater.ends, 0);
        // A missing file only shows an error: the window stays open, ready for another press.
        QVERIFY(updater.window->isVisible());

        updater.cmdUpdate()->click();

        QCOMPARE(server.requests.size(), 2);
        // The second try asks from byte 0, so no part of the first try is resumed.
        QVERIFY(server.requests[1].contains("\r\nRange: bytes=0-\r\n"));
        messages = updater.dialogs.ofKind(Dialogs::Kind::Message);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1].text, QStringLiteral("The connection with the server was reset."));
        QCOMPARE(updater.cmdUpdate()->text(), UpdaterText::downloadCaption());
        QCOMPARE(updater.bar()->value(), 0);
        // The partly received file from the broken transfer is removed.
        QVERIFY(updater.folderIsEmpty());
        QCOMPARE(updater.ends, 0);
    }

    void secondPressCancels()
    {
        ScriptedServer server;
        ScriptedServer::Reply slow = ScriptedServer::http(200, "OK", patternBytes(1500), 4096);
        // Keeping the connection open leaves the download running, so the second press lands while
        // bytes are still awaited.
        slow.closeAfter = false;
        server.setReplies({slow});
        UpdaterUnderTest updater(server);
        bool fileWasThere = false;
        updater.atFirstProgress([&] {
            // The setup file is created in the folder before the first progress report, which the
            // cleanup check below depends on.
            fileWasThere = QFile::exists(updater.setupFile());
            QCOMPARE(updater.cmdUpdate()->text(), UpdaterText::cancelCaption());
            // The second press comes from inside the progress report, while the download is still
            // running.
            updater.cmdUpdate()->click();
        });

        updater.cmdUpdate()->click();

        QVERIFY(fileWasThere);
        QCOMPARE(updater.cmdUpdate()->text(), UpdaterText::downloadCaption());
        QCOMPARE(updater.bar()->value(), 0);
        // A cancel shows no dialog at all and leaves the window open with the partial file
        // removed.
        QVERIFY(updater.dialogs.requests.isEmpty());
        QVERIFY(updater.folderIsEmpty());
        QCOMPARE(updater.ends, 0);
        QVERIFY(updater.window->isVisible());
    }

    void leavingDuringADownloadEndsAtOnce_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::addColumn<bool>("whileHeadersAwaited");
        QTest::newRow("exit button, body") << false << false;
        QTest::newRow("close box, body") << true << false;
        QTest::newRow("exit button, headers") << false << true;
    }
    void leavingDuringADownloadEndsAtOnce()
    {
        QFETCH(bool, closeBox);
        QFETCH(bool, whileHeadersAwaited);
        ScriptedServer server;
        // A reply with no bytes whose connection stays open never sends headers, so the window is
        // still waiting for them when it is left.
        ScriptedServer::Reply slow = whileHeadersAwaited ? ScriptedServer::Reply{{}, false}
                                                         : ScriptedServer::http(200, "OK", patternBytes(1500), 4096);
        slow.closeAfter = false;
        server.setReplies({slow});
        UpdaterUnderTest updater(server);
        auto leave = [&] {
            if (closeBox)
                updater.window->close();
            else
                updater.command1()->click();
        };
        // With headers awaited the leave comes as soon as the server receives the request;
        // otherwise at the first progress report.
        if (whileHeadersAwaited)
            connect(&server, &ScriptedServer::requestReceived, updater.window.get(), leave);
        else
            updater.atFirstProgress(leave);

        updater.cmdUpdate()->click();

        // Exactly one request was made, so leaving neither retried nor went on to fetch a
        // signature.
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(updater.ends, 1);
        QVERIFY(updater.window->isHidden());
        QVERIFY(updater.dialogs.requests.isEmpty());
        QVERIFY(updater.launches.launches.isEmpty());
        QVERIFY(updater.folderIsEmpty());
    }

    void leavingWhileTheSignatureIsAwaitedEndsAtOnce()
    {
        ScriptedServer server;
        // The setup file arrives in full, then the second request, for its signature, is never
        // answered.
        server.setReplies({ScriptedServer::http(200, "OK", patternBytes(2048)),
                           ScriptedServer::Reply{{}, false}}); // the signature never comes
        UpdaterUnderTest updater(server);
        // The window's default check asks for the setup address with ".minisig" added; only a
        // request starting with that line triggers the exit.
        const QByteArray signatureRequest = "GET " + SetupPath.toLatin1() + ".minisig ";
        connect(&server, &ScriptedServer::requestReceived, updater.window.get(),
                [&updater, signatureRequest](const QByteArray &head) {
                    if (head.startsWith(signatureRequest))
                        updater.command1()->click();
                });

        updater.cmdUpdate()->click();

        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(updater.ends, 1);
        // Leaving while the signature is awaited shows no message, not even a timeout.
        QCOMPARE(updater.dialogs.messageTexts(), QStringList());
        QVERIFY(updater.launches.launches.isEmpty());
        QVERIFY(updater.folderIsEmpty());
    }

    void realEndLeavesTheEventLoopDuringADownload()
    {
        ScriptedServer server;
        ScriptedServer::Reply slow = ScriptedServer::http(200, "OK", patternBytes(1500), 4096);
        slow.closeAfter = false;
        server.setReplies({slow});
        // No counting handler: the window ends as the program does, which must stop the running
        // event loops.
        UpdaterUnderTest updater(server, UpdaterUnderTest::ProgramEnd);
        Progress &window = *updater.window;
        const QString setupFile = window.setupFile();
        // The exit is pressed at the first progress report, while the download is still running.
        updater.atFirstProgress([&updater] { updater.command1()->click(); });

        QEventLoop outer;
        bool timedOut = false;
        // The download is started only once outer is running, so the end arrives inside that loop
        // and must make it return.
        QTimer::singleShot(0, &window, [&updater] { updater.cmdUpdate()->click(); });
        // Guard: if the end never stops the loop, the test still returns after 20 seconds and
        // fails on timedOut.
        QTimer::singleShot(20000, &outer, [&] {
            timedOut = true;
            outer.quit();
        });
        outer.exec();
        // Leaving the application's loop stays in force until the
        // application's loop runs again; run it once so the tests after
        // this one can wait.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        // The zero-delay exit queued just before makes this exec return at once.
        QCoreApplication::exec();

        QVERIFY(!timedOut);
        QVERIFY(window.isHidden());
        QVERIFY(!window.downloader()->isDownloading());
        QVERIFY(!QFile::exists(setupFile));
        QVERIFY(updater.dialogs.requests.isEmpty());
    }

    void checkedSetupIsRefusedWithItsReason_data()
    {
        QTest::addColumn<Replies>("replies");       // the setup file, then its signature
        QTest::addColumn<QString>("check");          // minisign, no room, copy failed
        // Only the last row sets a probe: 3000 bytes is room for the 2048-byte download but not
        // for 2 × 2048 = 4096 with its checked copy.
        QTest::addColumn<double>("freeBytes");      // what the disk has; below 0: as it is
        QTest::addColumn<QStringList>("messages");  // %1 stands for the signature's address

        using S = ScriptedServer;
        const S::Reply setup = S::http(200, "OK", patternBytes(2048));
        QTest::newRow("signature not on the server")
            << Replies{setup, S::http(404, "Not Found", {})} << "minisign" << -1.0
            << QStringList{UpdaterText::signatureUnavailable("The file, \"%1\" was not found!")};
        QTest::newRow("signature server stalls")
            << Replies{setup, S::Reply{{}, false}} << "minisign" << -1.0
            << QStringList{UpdaterText::signatureUnavailable("Error: Operation timed out occurred.")};
        QTest::newRow("signature that is none")
            << Replies{setup, S::http(200, "OK", "not a signature")} << "minisign" << -1.0
            << QStringList{UpdaterText::publisherCheckFailed()};
        QTest::newRow("no room for the checked copy")
            << Replies{setup} << "no room" << -1.0 << QStringList{UpdaterText::diskFull()};
        QTest::newRow("checked copy cannot be made")
            << Replies{setup} << "copy failed" << -1.0
            << QStringList{UpdaterText::copyFailed(QStringLiteral("Permission denied"))};
        QTest::newRow("genuine, but not newer")
            << Replies{setup} << "not newer" << -1.0 << QStringList{UpdaterText::notNewer(QStringLiteral("2.0"))};
        // The checked copy doubles the room a download needs; the disk is
        // asked for both before anything is written.
        QTest::newRow("room for the download but not for its copy")
            << Replies{setup} << "minisign" << 3000.0
            << QStringList{QStringLiteral("There is not enough free space on disk for this file.")};
    }
    void checkedSetupIsRefusedWithItsReason()
    {
        QFETCH(Replies, replies);
        QFETCH(QString, check);
        QFETCH(double, freeBytes);
        QFETCH(QStringList, messages);

        ScriptedServer server;
        server.setReplies(replies);
        UpdaterUnderTest updater(server);
        if (check == QLatin1String("minisign")) {
            // The minisign check gets an empty publisher key and the program's own version
            // numbers, so a real signature check runs but none can pass.
            auto verifier = std::make_unique<MinisignSetupVerifier>(QString(), Settings::versionMajor(),
                                                                    Settings::versionMinor());
            verifier->setSignatureTimeout(300);
            updater.window->setVerifier(std::move(verifier));
        } else {
            // Rows other than "minisign" map to a fixed outcome; "not newer" carries the version
            // "2.0" as detail, the others the reason "Permission denied".
            const SetupVerdict::Outcome outcome = check == QLatin1String("no room")     ? SetupVerdict::Outcome::NoRoom
                                                  : check == QLatin1String("not newer") ? SetupVerdict::Outcome::NotNewer
                                                                                        : SetupVerdict::Outcome::CopyFailed;
            updater.window->setVerifier(std::make_unique<FixedVerifier>(
                outcome, check == QLatin1String("not newer") ? QStringLiteral("2.0") : QStringLiteral("Permission denied")));
        }
        if (freeBytes >= 0)
            updater.window->downloader()->setFreeSpaceProbe([freeBytes](const QString &) { return freeBytes; });
        // Should the window hang, leaving it ends the test instead.
        QTimer::singleShot(20000, updater.window.get(), [&updater] { updater.command1()->click(); });

        // A real mouse click, going through the button's mouse handling instead of calling
        // click().
        QTest::mouseClick(updater.cmdUpdate(), Qt::LeftButton);

        const QString signatureUrl = MinisignSetupVerifier::signatureUrl(server.url(SetupPath));
        // Each expected text that holds %1 gets the signature's address, as the window reports it.
        for (QString &message : messages)
            message.replace(QStringLiteral("%1"), signatureUrl);
        QCOMPARE(updater.dialogs.messageTexts(), messages);
        for (const Dialogs::Request &request : updater.dialogs.ofKind(Dialogs::Kind::Message))
            QCOMPARE(request.icon, Dialogs::Icon::Critical);
        QVERIFY(updater.launches.launches.isEmpty());
        QVERIFY(updater.folderIsEmpty());
        // A refused download leaves the window ready; a refused setup file ends the updater.
        QCOMPARE(updater.ends, freeBytes >= 0 ? 0 : 1);
        QCOMPARE(updater.cmdUpdate()->text(), UpdaterText::downloadCaption());
    }

    void setupIsWaitedForAndItsResultShown_data()
    {
        QTest::addColumn<QByteArray>("script"); // the setup program's lines; empty: no file to start
        QTest::addColumn<QString>("result");    // the box after "Success"
        QTest::addColumn<bool>("installed");    // the new Noravel is started

        // The touch leaves "ran-here" in the working folder, the proof that the setup ran in the
        // program folder.
        QTest::newRow("installs") << QByteArray("touch ./ran-here\necho \"Noravel is installed in $(pwd)\"\nexit 0\n")
                                  << UpdaterText::setupDone() << true;
        QTest::newRow("fails with its reason")
            << QByteArray("touch ./ran-here\necho \"Noravel setup: cannot replace Noravel\" >&2\nexit 1\n")
            << UpdaterText::setupFailed(QStringLiteral("Noravel setup: cannot replace Noravel")) << false;
        QTest::newRow("fails without a word") << QByteArray("touch ./ran-here\nexit 3\n")
                                              << UpdaterText::setupFailed(UpdaterText::setupExitCode(3)) << false;
        // The shell kills itself with SIGKILL, giving a stopped setup instead of an exit code.
        QTest::newRow("killed") << QByteArray("touch ./ran-here\nkill -KILL $$\n")
                                << UpdaterText::setupFailed(UpdaterText::setupStopped()) << false;
        QTest::newRow("cannot be started") << QByteArray() << UpdaterText::setupNotStarted() << false;
    }
    void setupIsWaitedForAndItsResultShown()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, result);
        QFETCH(bool, installed);
        ScriptedServer server;
        server.setReplies({ScriptedServer::http(200, "OK", patternBytes(2048))});
        UpdaterUnderTest updater(server);
        QString copy = checkedSetup(updater.folder.path(), script);
        QVERIFY(!copy.isEmpty());
        // Removing the copy's folder leaves nothing to start, so the window must say the setup
        // could not be started.
        if (script.isEmpty())
            QVERIFY(QDir(QFileInfo(copy).absolutePath()).removeRecursively());
        // A trusted verdict naming the prepared copy as the program to start.
        updater.window->setVerifier(std::make_unique<FixedVerifier>(SetupVerdict::Outcome::Trusted, QString(), copy));

        updater.cmdUpdate()->click();

        // "Success" for the file that passed, then what became of the setup.
        const auto messages = updater.dialogs.ofKind(Dialogs::Kind::Message);
        QCOMPARE(updater.dialogs.messageTexts(), (QStringList{UpdaterText::downloadSucceeded(), result}));
        QCOMPARE(messages[0].title, QStringLiteral("Success"));
        // An installed setup gets an information box with the message title, every failure a
        // critical error box.
        QCOMPARE(messages[1].title, installed ? UpdaterText::messageTitle() : UpdaterText::errorTitle());
        QCOMPARE(messages[1].icon, installed ? Dialogs::Icon::Information : Dialogs::Icon::Critical);
        // It ran in the program folder, and its copy is gone.
        QCOMPARE(QFileInfo::exists(updater.folder.filePath(QStringLiteral("ran-here"))), !script.isEmpty());
        // After the run the copy's private folder is removed, as is the downloaded file.
        QVERIFY(!QFileInfo::exists(QFileInfo(copy).absolutePath()));
        QVERIFY(!QFileInfo::exists(updater.setupFile()));
        // After an installation the operator is back in the new Noravel.
        if (installed) {
            QCOMPARE(updater.launches.launches.size(), 1);
            const Desktop::Launch &launch = updater.launches.launches.first();
            QCOMPARE(launch.what, Desktop::Launch::What::StartProgram);
            // The program started is "Noravel" in the program folder, with no arguments and that
            // folder as its working folder.
            QCOMPARE(launch.program, updater.folder.filePath(QStringLiteral("Noravel")));
            QVERIFY(launch.arguments.isEmpty());
            QCOMPARE(launch.workingFolder, updater.folder.path());
        } else {
            QVERIFY(updater.launches.launches.isEmpty());
        }
        QCOMPARE(updater.ends, 1);
        QVERIFY(updater.window->isHidden());
    }

    void newNoravelThatCannotStartIsSaid()
    {
        ScriptedServer server;
        server.setReplies({ScriptedServer::http(200, "OK", patternBytes(2048))});
        UpdaterUnderTest updater(server);
        // A second recorder made after the updater's; the test expects this one to record the
        // start and the window to report that the new program did not start.
        RecordedLaunches failing(false);
        const QString copy = checkedSetup(updater.folder.path(), "exit 0\n");
        updater.window->setVerifier(std::make_unique<FixedVerifier>(SetupVerdict::Outcome::Trusted, QString(), copy));

        updater.cmdUpdate()->click();

        QCOMPARE(failing.launches.size(), 1);
        // The setup itself succeeds, so both its messages come first, then the one about the
        // program not starting.
        QCOMPARE(updater.dialogs.messageTexts(), (QStringList{UpdaterText::downloadSucceeded(), UpdaterText::setupDone(),
                                                              UpdaterText::noravelNotStarted()}));
        QCOMPARE(updater.ends, 1);
    }

    void windowCannotBeLeftWhileTheSetupRuns()
    {
        ScriptedServer server;
        server.setReplies({ScriptedServer::http(200, "OK", patternBytes(2048))});
        UpdaterUnderTest updater(server);
        // The setup waits for a word through a pipe in its working folder.
        const QByteArray go = QFile::encodeName(updater.folder.filePath(QStringLiteral("go")));
        // A named pipe: the setup blocks reading it, which holds it running until the test writes
        // a word.
        QCOMPARE(::mkfifo(go.constData(), 0600), 0);
        const QString copy = checkedSetup(updater.folder.path(), "read word < ./go\necho \"$word\" > ./installed\n");
        updater.window->setVerifier(std::make_unique<FixedVerifier>(SetupVerdict::Outcome::Trusted, QString(), copy));
        struct Seen
        {
            bool running = false;
            QString caption;
            bool downloadEnabled = true;
            bool exitEnabled = true;
            bool visibleAfterClose = false;
            int endsMeanwhile = -1;
        } seen;
        // Once the setup reads from its pipe, the window is tried, then the word is given.
        QTimer poll;
        connect(&poll, &QTimer::timeout, updater.window.get(), [&] {
            // Opening a pipe for writing without blocking fails while no process has it open for
            // reading, so a successful open means the setup is waiting on it.
            const int fd = ::open(go.constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                return; // no reader yet
            poll.stop();
            seen.running = true;
            seen.caption = updater.window->windowTitle();
            seen.downloadEnabled = updater.cmdUpdate()->isEnabled();
            seen.exitEnabled = updater.command1()->isEnabled();
            // Both ways out are tried while the setup runs; the window must stay visible and not
            // end.
            updater.window->close();
            seen.visibleAfterClose = updater.window->isVisible();
            // Called as a slot directly, because the disabled button would ignore a click.
            updater.window->Command1_Click();
            seen.endsMeanwhile = updater.ends;
            (void)::write(fd, "done\n", 5);
            ::close(fd);
        });
        // Polls every 20 ms until the setup is reading the pipe.
        poll.start(20);
        // Should the window never run the setup, the pipe is given a word anyway.
        QTimer::singleShot(20000, updater.window.get(), [&go] {
            // Opening for both reading and writing does not wait for a reader, so the late word
            // can be written whether or not the setup started.
            const int fd = ::open(go.constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) {
                (void)::write(fd, "late\n", 5);
                ::close(fd);
            }
        });

        updater.cmdUpdate()->click();

        QVERIFY(seen.running);
        QCOMPARE(seen.caption, UpdaterText::installingCaption());
        QVERIFY(!seen.downloadEnabled);
        QVERIFY(!seen.exitEnabled);
        QVERIFY(seen.visibleAfterClose);
        QCOMPARE(seen.endsMeanwhile, 0);
        // The setup received the test's word, proving it was waited for until it read from the
        // pipe.
        QCOMPARE(fileBytes(updater.folder.filePath(QStringLiteral("installed"))), QByteArray("done\n"));
        QCOMPARE(updater.dialogs.messageTexts(), (QStringList{UpdaterText::downloadSucceeded(), UpdaterText::setupDone()}));
        // The updater ends once, after the setup finished and its result was shown.
        QCOMPARE(updater.ends, 1);
    }

    void secondUpdaterInTheFolderSaysSoAndEnds()
    {
        ScriptedDialogs dialogs;
        QTemporaryDir folder;
        const QString download = folder.filePath(QStringLiteral("setup-Noravel.exe"));
        const QString copy = folder.filePath(QStringLiteral(".setup-Ab12Cd/setup-Noravel.exe"));
        QProcess first;
        // A helper process that takes the updater's guard for the folder and prints "held" once it
        // has it.
        first.start(QStringLiteral(UPDATER_GUARD_HOLDER), {folder.path(), Progress::instanceName()});
        QVERIFY(first.waitForReadyRead(10000));
        QCOMPARE(first.readLine().trimmed(), QByteArray("held"));
        // What the first one is downloading and checking.
        QVERIFY(writeFile(download, "being downloaded"));
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral(".setup-Ab12Cd")));
        QVERIFY(writeFile(copy, "being checked"));

        // A null window means the start was refused because another updater holds the folder.
        QVERIFY(!Progress::load(folder.path()));

        const auto messages = dialogs.ofKind(Dialogs::Kind::Message);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().text, UpdaterText::alreadyRunning());
        QCOMPARE(messages.first().title, UpdaterText::messageTitle());
        QCOMPARE(messages.first().icon, Dialogs::Icon::Information);
        // No top-level widget may be showing after a refused start.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        // The first one's files are left alone.
        QCOMPARE(fileBytes(download), QByteArray("being downloaded"));
        QCOMPARE(fileBytes(copy), QByteArray("being checked"));
        QCOMPARE(first.state(), QProcess::Running);

        // The first one is killed: the next start works and clears up what it left.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        dialogs.clear();
        const std::unique_ptr<Progress> window = Progress::load(folder.path());
        QVERIFY(window);
        QVERIFY(dialogs.requests.isEmpty());
        QCOMPARE(window->programFolder(), folder.path());
        // The visible files are gone; of hidden entries only the updater's lock file remains, so
        // the leftover ".setup-Ab12Cd" copy was cleared too.
        QVERIFY(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral(".Noravelupdate.lock")});

        // Now this one works in the folder, and a third is refused.
        QProcess third;
        // Started while this test holds the guard, the helper exits at once printing "refused".
        third.start(QStringLiteral(UPDATER_GUARD_HOLDER), {folder.path(), Progress::instanceName()});
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.readAllStandardOutput().trimmed(), QByteArray("refused"));
        // The main program's own guard is another one.
        QVERIFY(SingleInstance::acquire(folder.path()));
        // Both guards are released so later tests start with neither held.
        SingleInstance::release(folder.path());
        SingleInstance::release(folder.path(), Progress::instanceName());
    }

    // A folder the system's package installed: the updater says why it
    // does not work there and leaves every file as it is, its own guard
    // and any setup file included.
    void packageInstallIsRefusedAndLeftAsItIs()
    {
        ScriptedDialogs dialogs;
        QTemporaryDir folder;
        // The marker file that tells Progress::load the folder came from the system's package.
        QVERIFY(writeFile(folder.filePath(PackageInstall::markerName()), "installed by the package"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("Noravel")), "the package's program"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("setup-Noravel.exe")), "a setup copied here by hand"));
        const QStringList before =
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);

        // A package folder refuses the start with a warning box and nothing else.
        QVERIFY(!Progress::load(folder.path()));

        const auto messages = dialogs.ofKind(Dialogs::Kind::Message);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().text, UpdaterText::packageInstall());
        QCOMPARE(messages.first().title, UpdaterText::messageTitle());
        QCOMPARE(messages.first().icon, Dialogs::Icon::Warning);
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        // The sorted listing, hidden entries included, must match the one taken before the start:
        // no lock file is created and nothing is removed.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 before);
        QCOMPARE(fileBytes(folder.filePath(QStringLiteral("setup-Noravel.exe"))), QByteArray("a setup copied here by hand"));
    }

    // The updater's window is laid out left to right; its boxes, the real
    // ones as the operator sees them, are right to left with the program's
    // own Persian button, Qt's Persian texts loaded (as the updater does at
    // start, where they are installed) or not.
    void theUpdatersBoxesAreRightToLeftWithAPersianButton()
    {
        // Loads Qt's own translated texts, as the updater does at start, so the box's buttons come
        // out as they would for the operator.
        Dialogs::loadQtTexts();
        QTemporaryDir folder;
        QVERIFY(writeFile(folder.filePath(PackageInstall::markerName()), "installed by the package"));
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QStringList captions;
        QString text;
        // The zero-delay timer fires inside the modal box's own event loop, while it is the active
        // modal widget; accepting the box lets Progress::load return.
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                direction = box->layoutDirection();
                text = box->text();
                for (const QAbstractButton *button : box->buttons())
                    captions << button->text();
                box->accept();
            }
        });
        QVERIFY(!Progress::load(folder.path()));
        QCOMPARE(text, UpdaterText::packageInstall());
        QCOMPARE(direction, Qt::RightToLeft);
        // The box holds only the program's own Persian button.
        QCOMPARE(captions, QStringList{QStringLiteral("تأييد")});
        // The box's direction is its own; the application's direction stays left to right for the
        // window.
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight); // the window's own
    }

    void exitWhenIdleEnds()
    {
        ScriptedServer server;
        UpdaterUnderTest updater(server);
        // Pressing exit before any download ends the updater at once, and the server never sees a
        // request.
        updater.command1()->click();
        QCOMPARE(updater.ends, 1);
        QVERIFY(updater.window->isHidden());
        QVERIFY(server.requests.isEmpty());
    }
};

QTEST_MAIN(ProgressTest)
#include "tst_Progress.moc"
