// The backup window: the copy routine, the window's controls and dialogs,
// backing up and restoring with every message, and the data file kept whole
// through crashes, bad files, full disks and killed restores.
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <functional>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "safety/Backup.h"
#include "safety/Frmbackup.h"
#include "Program.h"
#include "SafetyFixture.h"
#include "safety/SafetyText.h"
#include "Skin.h"
#include "TestFiles.h"
#include "Twips.h"
#include "store/Schema.h"

namespace {

using Dialogs::Icon;
using Dialogs::Kind;

Frmbackup *openBackupWindow()
{
    auto *window = new Frmbackup;
    window->show();
    return window;
}

template <typename T = QWidget>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

void clickButton(QWidget *window, const char *name)
{
    QTest::mouseClick(child<QPushButton>(window, name), Qt::LeftButton);
}

QString copyFailure(const QString &description)
{
    return SafetyText::CopyFailed() + QStringLiteral("\r\n") + description;
}

QByteArray bytesOf(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4048) & 0xff);
    return bytes;
}

// Every file of a folder, hidden ones included.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A second database for restores: the initial database with another clinic
// name and some subjects.
QString makeBackupFile(const ProgramFolder &folder, const QString &name, int subjects)
{
    const QString path = folder.file(QStringLiteral("Back/") + name + QStringLiteral(".mdbB"));
    if (!QFile::copy(ProgramFolder::builtProgramFolder() + QStringLiteral("/DGBH.skn"), path))
        return QString();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return fillDatabase(path, name, subjects) ? path : QString();
}

// The test program doubles as two helpers, started as child processes.
//
// --crash-writer <file> journal|wal: writes into the database and reports
// "ready" while it holds what a crash would leave: a transaction that has
// spilled pages into the file under a rollback journal, or committed rows
// still only in the write-ahead log. It then waits to be killed.
int runCrashWriter(const QString &path, const QString &mode)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crash"));
        db.setDatabaseName(path);
        if (!db.open())
            return 2;
        QSqlQuery query(db);
        const QString filler(2000, u'x');
        if (mode == QLatin1String("journal")) {
            query.exec(QStringLiteral("PRAGMA cache_size=2"));
            query.exec(QStringLiteral("BEGIN"));
        } else {
            query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        }
        for (int n = 1; n <= 200; ++n) {
            query.prepare(QStringLiteral("INSERT INTO IDE (Code, FName) VALUES (?, ?)"));
            query.addBindValue(QStringLiteral("late%1").arg(n));
            query.addBindValue(filler);
            if (!query.exec())
                return 3;
        }
        std::puts("ready");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
}

// --restorer <folder> <first> <second>: restores the two files in turn,
// for ever, in the program folder; says "ready" before the first and
// "done <microseconds>" after each, with the time that restore took.
int runRestorer(const QString &folder, const QString &first, const QString &second)
{
    QDir::setCurrent(folder);
    Dialogs::setHandler([](const Dialogs::Request &request) {
        std::fprintf(stderr, "%s\n", qPrintable(request.text));
        return Dialogs::Reply{};
    });
    std::puts("ready");
    std::fflush(stdout);
    QElapsedTimer timer;
    for (int n = 0;; ++n) {
        timer.start();
        if (Backup::restoreDatabase(nullptr, n % 2 ? second : first).kind != Backup::Outcome::Done)
            return 3;
        std::printf("done %lld\n", static_cast<long long>(timer.nsecsElapsed() / 1000));
        std::fflush(stdout);
    }
}

// --lock-holder <file>: holds a read lock on the database as another
// program reading it would, says "locked", and waits to be killed.
int runLockHolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    if (fd < 0)
        return 2;
    // SQLite's shared-lock bytes: 510 bytes from 2 past the 1 GiB mark.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000 + 2;
    lock.l_len = 510;
    if (::fcntl(fd, F_SETLK, &lock) != 0)
        return 3;
    std::puts("locked");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// Starts the crash writer on the file and kills it once it is ready.
bool crashWhileWriting(const QString &path, const QString &mode)
{
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--crash-writer"), path, mode});
    if (!writer.waitForStarted() || !writer.waitForReadyRead(30000))
        return false;
    const bool ready = writer.readLine().trimmed() == "ready";
    writer.kill();
    writer.waitForFinished();
    return ready;
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }

    void copyGoesInBlocks_data();
    void copyGoesInBlocks();
    void copyFailureIsReported_data();
    void copyFailureIsReported();
    void windowIsLaidOutAsDesigned();
    void clockKeepsTime();
    void browseDialogs();
    void saveDialogLeavesTheOverwriteQuestionToTheWindow();
    void enterPressesTheFocusedButton();
    void emptyPathsAndNoAnswers_data();
    void emptyPathsAndNoAnswers();
    void overwriteQuestionDependsOnlyOnTheFile_data();
    void overwriteQuestionDependsOnlyOnTheFile();
    void backupCopiesTheDatabaseAndEnds();
    void backupRecoversWhatACrashLeft_data();
    void backupRecoversWhatACrashLeft();
    void backupOntoTheDataFileLeavesItUnchanged_data();
    void backupOntoTheDataFileLeavesItUnchanged();
    void missingDataFile();
    void everyStoreIsClosedBeforeTheCopy();
    void unrecoverableCrashLeftoversStopTheCopy();
    void fullDiskDuringBackup();
    void restoreReplacesTheDatabaseAndKeepsTheOldOne();
    void restoreMakesTheBackFolderForTheReplacedFile();
    void restoreFromAMissingPath();
    void refusedRestoreSources_data();
    void refusedRestoreSources();
    void restoreBesideAStaleJournalOrLog_data();
    void restoreBesideAStaleJournalOrLog();
    void killedRestoresLeaveOldOrNewData();
    void closingEndsTheProgram_data();
    void closingEndsTheProgram();
    void closingDuringACopyStopsItAndEnds();
};

void TestBackup::copyGoesInBlocks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("existing"); // bytes already at the destination (-1: none)
    QTest::addColumn<QList<qint64>>("blocks");
    QTest::newRow("empty") << 0 << -1 << QList<qint64>{};
    QTest::newRow("two full blocks") << 2 * 4048 << -1 << QList<qint64>{0, 4048};
    QTest::newRow("a block and one byte") << 4049 << -1 << QList<qint64>{0, 4048};
    QTest::newRow("longer destination cut") << 5000 << 20000 << QList<qint64>{0, 4048};
    QTest::newRow("empty over a file") << 0 << 3000 << QList<qint64>{};
}

void TestBackup::copyGoesInBlocks()
{
    QFETCH(int, size);
    QFETCH(int, existing);
    QFETCH(QList<qint64>, blocks);
    SafetyFixture f;
    const QString source = f.folder.file(QStringLiteral("source"));
    const QString destination = f.folder.file(QStringLiteral("destination"));
    QVERIFY(writeFile(source, bytesOf(size)));
    if (existing >= 0)
        QVERIFY(writeFile(destination, QByteArray(existing, 'z')));

    // The window system runs between blocks: an event posted before the
    // copy is handled while it runs.
    bool copying = false;
    bool handledDuringCopy = false;
    QMetaObject::invokeMethod(qApp, [&] { handledDuringCopy = copying; }, Qt::QueuedConnection);
    QList<qint64> seen;
    copying = true;
    const int result = Backup::CopyFileInBlocks(nullptr, source, destination, [&](qint64 position) {
        seen << position;
        return true;
    });
    copying = false;
    QCoreApplication::processEvents();

    QCOMPARE(result, 1);
    QCOMPARE(seen, blocks);
    QCOMPARE(fileBytes(destination), bytesOf(size));
    QCOMPARE(handledDuringCopy, size > 0);
    QVERIFY(f.dialogs.requests.isEmpty());
}

void TestBackup::copyFailureIsReported_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("description");
    QTest::newRow("missing source") << "missing" << "copy" << "No such file or directory";
    QTest::newRow("folder missing") << "source" << "no/such/folder/copy" << "No such file or directory";
    QTest::newRow("full disk") << "source" << "/dev/full" << "No space left on device";
    QTest::newRow("source is a folder") << "Back" << "copy" << "";
}

void TestBackup::copyFailureIsReported()
{
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(QString, description);
    SafetyFixture f;
    QVERIFY(writeFile(f.folder.file(QStringLiteral("source")), bytesOf(10000)));
    const QString to = destination.startsWith(u'/') ? destination : f.folder.file(destination);

    QCOMPARE(Backup::CopyFileInBlocks(nullptr, f.folder.file(source), to), 0);
    QCOMPARE(f.dialogs.requests.size(), 1);
    const Dialogs::Request &message = f.dialogs.requests.first();
    QVERIFY2(message.text.startsWith(copyFailure(QString())), qPrintable(message.text));
    QVERIFY(message.text.size() > copyFailure(QString()).size()); // the system's description follows
    QVERIFY2(message.text.contains(description), qPrintable(message.text));
    QCOMPARE(message.icon, Icon::Critical);
    QCOMPARE(message.title, Program::applicationTitle());
    // A source that cannot be read leaves no destination behind.
    if (source != QLatin1String("source"))
        QVERIFY(!QFile::exists(to));
}

void TestBackup::windowIsLaidOutAsDesigned()
{
    SafetyFixture f;
    const auto storeTheme = [](const QString &number) {
        AssessmentStore store;
        RecordView *theme = store.open(QStringLiteral("Theme"));
        theme->setField(QStringLiteral("TH"), number);
        return theme->update();
    };
    // Without a skin the window shows its own colour.
    QVERIFY(storeTheme(QStringLiteral("0")));
    Frmbackup *plain = openBackupWindow();
    QVERIFY(!plain->findChild<Skin *>()->hasSkin());
    QCOMPARE(plain->palette().color(QPalette::Window), QColor(0xFF, 0xC0, 0x80));
    delete plain;

    QVERIFY(storeTheme(QStringLiteral("7")));
    Frmbackup *w = openBackupWindow();
    QCOMPARE(w->objectName(), QStringLiteral("Frmbackup"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Back up ...  Reastor"));
    QCOMPARE(w->pos(), tw::point(2340, 765));
    QCOMPARE(w->size(), tw::size(7395, 2760));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    // The stored theme dresses the window (11-row table).
    QCOMPARE(w->findChild<Skin *>()->loadedFile(), QStringLiteral("Comander.skn"));

    struct Control
    {
        const char *name;
        QString text;
        int left, top, width, height;
    };
    const QList<Control> controls = {
        {"Text1", QString(), 360, 480, 4815, 375},
        {"b1", QStringLiteral("---"), 5280, 480, 495, 495},
        {"VisualButtonEx2", QStringLiteral("BACKUP"), 5880, 360, 1215, 735},
        {"Text2", QString(), 360, 1680, 4815, 375},
        {"b2", QStringLiteral("---"), 5280, 1680, 495, 495},
        {"VisualButtonEx3", QStringLiteral("REASTOR"), 5895, 1560, 1215, 735},
        {"Label1", QStringLiteral("1402.5.9"), 2760, 60, 1575, 375},
        {"Label2", QStringLiteral("9.05"), 1620, 60, 975, 375},
        {"Label3", QStringLiteral("1402.5.9"), 2040, 1140, 1575, 375},
        {"Command1", QStringLiteral("خروج"), 2460, 2220, 1455, 435},
    };
    for (const Control &c : controls) {
        QWidget *control = child(w, c.name);
        QVERIFY2(control, c.name);
        QCOMPARE(control->geometry(), tw::rect(c.left, c.top, c.width, c.height));
        QCOMPARE(control->property("text").toString(), c.text);
        QVERIFY2(control->isVisible(), c.name);
    }
    const QFont exitFont = child(w, "Command1")->font();
    QCOMPARE(exitFont.pointSizeF(), 14.25);
    QVERIFY(exitFont.bold());
    auto *timer = child<QTimer>(w, "Timer1");
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 1000);
}

void TestBackup::clockKeepsTime()
{
    SafetyFixture f;
    Frmbackup *w = openBackupWindow();
    Clock::setFixed(QDateTime(QDate(2023, 8, 1), QTime(14, 0, 30)));
    QMetaObject::invokeMethod(child<QTimer>(w, "Timer1"), "timeout");
    QCOMPARE(child<QLabel>(w, "Label2")->text(), QStringLiteral("14.00"));
    // The date labels keep the date of the window's opening.
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QStringLiteral("1402.5.9"));
    QCOMPARE(child<QLabel>(w, "Label3")->text(), QStringLiteral("1402.5.9"));
}

void TestBackup::browseDialogs()
{
    SafetyFixture f;
    Frmbackup *w = openBackupWindow();
    auto *text1 = child<QLineEdit>(w, "Text1");
    auto *text2 = child<QLineEdit>(w, "Text2");
    const QString back = f.folder.file(QStringLiteral("Back"));
    const QString proposed = back + QStringLiteral("/در تاريخ1402.5.9 ساعت)9.05).mdbB");
    text1->setText(QStringLiteral("typed"));
    text2->setText(QStringLiteral("typed too"));

    // Cancelled: the path box stays; the first save dialog has no filter yet.
    f.dialogs.cancel();
    clickButton(w, "b1");
    QCOMPARE(text1->text(), QStringLiteral("typed"));
    f.dialogs.type(back + QStringLiteral("/chosen.mdbB"));
    clickButton(w, "b1");
    QCOMPARE(text1->text(), back + QStringLiteral("/chosen.mdbB"));
    f.dialogs.cancel();
    clickButton(w, "b2");
    QCOMPARE(text2->text(), QStringLiteral("typed too"));
    f.dialogs.type(back + QStringLiteral("/old.mdbB"));
    clickButton(w, "b2");
    QCOMPARE(text2->text(), back + QStringLiteral("/old.mdbB"));

    const QList<Dialogs::Request> asked = f.dialogs.requests;
    QCOMPARE(asked.size(), 4);
    QCOMPARE(asked[0].kind, Kind::SaveFile);
    QCOMPARE(asked[0].value, proposed);
    QCOMPARE(asked[0].filter, QString());
    QCOMPARE(asked[1].kind, Kind::SaveFile);
    QCOMPARE(asked[1].value, proposed);
    QCOMPARE(asked[1].filter, QStringLiteral("Database Backup |*.mdbB"));
    QVERIFY(!asked[0].confirmOverwrite && !asked[1].confirmOverwrite); // BACKUP asks that
    for (int i : {2, 3}) {
        QCOMPARE(asked[i].kind, Kind::OpenFile);
        QCOMPARE(asked[i].value, back);
        QCOMPARE(asked[i].filter, QStringLiteral("Database Backup |*.mdbB"));
    }
    QVERIFY(f.endCodes.isEmpty());
}

// The platform's save dialog, driven as the operator drives it: a file that
// exists is chosen. The dialog asks nothing of its own; whether the file is
// replaced is the window's one question, in Persian, at BACKUP.
void TestBackup::saveDialogLeavesTheOverwriteQuestionToTheWindow()
{
    SafetyFixture f;
    const QString existing = makeBackupFile(f.folder, QStringLiteral("B"), 1);
    QVERIFY(!existing.isEmpty());
    const QByteArray existingBefore = fileBytes(existing);
    Frmbackup *w = openBackupWindow();

    QStringList boxes;      // what the dialog itself asked
    bool confirms = false;  // whether the dialog was set to ask
    int dialogsShown = 0;
    // Each step arms the next before it acts, since acting may open a box
    // whose own event loop runs the next step.
    QObject driver;
    std::function<void()> step = [&] {
        QTimer::singleShot(0, &driver, step);
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes << box->text();
            box->button(QMessageBox::No)->click();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (++dialogsShown == 1) {
                confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
                dialog->selectFile(existing);
                static_cast<QDialog *>(dialog)->accept(); // as its Save button does
            } else {
                dialog->reject(); // still open: the dialog's own question was answered No
            }
        }
    };
    Dialogs::setHandler({});
    QTimer::singleShot(0, &driver, step);
    clickButton(w, "b1");
    step = [] {};

    ScriptedDialogs answers; // the window's own boxes from here on
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'\n')));
    QVERIFY(!confirms);
    QCOMPARE(dialogsShown, 1);
    QCOMPARE(child<QLineEdit>(w, "Text1")->text(), existing);

    answers.answer(Dialogs::Answer::No);
    clickButton(w, "VisualButtonEx2");
    QCOMPARE(answers.messageTexts(), (QStringList{SafetyText::BackupReplaceQuestion(), SafetyText::BackupNotDone()}));
    QCOMPARE(fileBytes(existing), existingBefore);
    QVERIFY(f.endCodes.isEmpty());
}

// Enter on a focused button presses it, as its click does; Enter in a path
// box presses nothing (the window names no default button).
void TestBackup::enterPressesTheFocusedButton()
{
    SafetyFixture f;
    Frmbackup *w = openBackupWindow();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    const auto press = [w](const char *name) {
        QWidget *button = child(w, name);
        button->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(w->windowHandle(), Qt::Key_Return);
    };

    QTest::keyClick(child(w, "Text1"), Qt::Key_Return);
    QVERIFY(f.dialogs.requests.isEmpty());

    press("b1");
    press("b2");
    press("VisualButtonEx2");
    press("VisualButtonEx3");
    const QList<Dialogs::Request> asked = f.dialogs.requests;
    QCOMPARE(asked.size(), 4);
    QCOMPARE(asked[0].kind, Kind::SaveFile);
    QCOMPARE(asked[1].kind, Kind::OpenFile);
    QCOMPARE(asked[2].text, SafetyText::BackupPathMissing());
    QCOMPARE(asked[3].text, SafetyText::RestorePathMissing());
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(w->isVisible());
}

void TestBackup::emptyPathsAndNoAnswers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("path"); // "existing": a file that exists
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<Icon>>("icons");
    QTest::addColumn<QStringList>("titles");
    const QString app = Program::applicationTitle();
    QTest::newRow("backup, no path")
        << "VisualButtonEx2" << "" << QStringList{SafetyText::BackupPathMissing()} << QList<Icon>{Icon::Warning}
        << QStringList{QStringLiteral("خطا")};
    QTest::newRow("restore, no path")
        << "VisualButtonEx3" << "" << QStringList{SafetyText::RestorePathMissing()} << QList<Icon>{Icon::Warning}
        << QStringList{QStringLiteral("خطا")};
    QTest::newRow("backup over a file, No")
        << "VisualButtonEx2" << "existing"
        << QStringList{SafetyText::BackupReplaceQuestion(), SafetyText::BackupNotDone()}
        << QList<Icon>{Icon::None, Icon::Information} << QStringList{app, app};
    QTest::newRow("restore, No") << "VisualButtonEx3" << "existing"
                                 << QStringList{SafetyText::RestoreQuestion(), SafetyText::RestoreNotDone()}
                                 << QList<Icon>{Icon::None, Icon::None} << QStringList{app, app};
}

void TestBackup::emptyPathsAndNoAnswers()
{
    QFETCH(QString, button);
    QFETCH(QString, path);
    QFETCH(QStringList, texts);
    QFETCH(QList<Icon>, icons);
    QFETCH(QStringList, titles);
    SafetyFixture f;
    const QString existing = makeBackupFile(f.folder, QStringLiteral("B"), 2);
    QVERIFY(!existing.isEmpty());
    const QByteArray existingBefore = fileBytes(existing);
    const QByteArray dataBefore = fileBytes(f.folder.databasePath());
    Frmbackup *w = openBackupWindow();
    const char *box = button == QLatin1String("VisualButtonEx2") ? "Text1" : "Text2";
    child<QLineEdit>(w, box)->setText(path.isEmpty() ? QString() : existing);

    f.dialogs.answer(Dialogs::Answer::No);
    clickButton(w, qPrintable(button));

    QCOMPARE(f.dialogs.messageTexts(), texts);
    for (int i = 0; i < texts.size(); ++i) {
        QCOMPARE(f.dialogs.requests[i].icon, icons[i]);
        QCOMPARE(f.dialogs.requests[i].title, titles[i]);
    }
    if (texts.size() == 2)
        QCOMPARE(f.dialogs.requests[0].buttons, Dialogs::Buttons::YesNo);
    // Nothing was copied, and the window stays for another try.
    QCOMPARE(fileBytes(existing), existingBefore);
    QCOMPARE(fileBytes(f.folder.databasePath()), dataBefore);
    QCOMPARE(filesIn(f.folder.file(QStringLiteral("Back"))), QStringList{QStringLiteral("B.mdbB")});
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(w->isVisible());
}

void TestBackup::overwriteQuestionDependsOnlyOnTheFile_data()
{
    QTest::addColumn<bool>("chosen"); // chosen in the dialog, or typed
    QTest::addColumn<bool>("exists");
    QTest::newRow("typed, new") << false << false;
    QTest::newRow("typed, existing") << false << true;
    QTest::newRow("chosen, new") << true << false;
    QTest::newRow("chosen, existing") << true << true;
}

void TestBackup::overwriteQuestionDependsOnlyOnTheFile()
{
    QFETCH(bool, chosen);
    QFETCH(bool, exists);
    SafetyFixture f;
    const QString destination = f.folder.file(QStringLiteral("Back/copy.mdbB"));
    if (exists)
        QVERIFY(writeFile(destination, QByteArray(100000, 'o'))); // longer than the database
    Frmbackup *w = openBackupWindow();
    if (chosen) {
        f.dialogs.type(destination);
        clickButton(w, "b1");
        f.dialogs.clear();
    } else {
        child<QLineEdit>(w, "Text1")->setText(destination);
    }
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx2");

    QStringList expected;
    if (exists)
        expected << SafetyText::BackupReplaceQuestion();
    expected << SafetyText::BackupDone();
    QCOMPARE(f.dialogs.messageTexts(), expected);
    QCOMPARE(fileBytes(destination), fileBytes(f.folder.databasePath()));
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestBackup::backupCopiesTheDatabaseAndEnds()
{
    SafetyFixture f;
    QVERIFY(fillDatabase(f.folder.databasePath(), QStringLiteral("Clinic A"), 12));
    Frmbackup *w = openBackupWindow();
    const QString destination = f.folder.file(QStringLiteral("Back/today.mdbB"));
    child<QLineEdit>(w, "Text1")->setText(destination);
    clickButton(w, "VisualButtonEx2");

    QCOMPARE(f.dialogs.requests.size(), 1);
    const Dialogs::Request &done = f.dialogs.requests.first();
    QCOMPARE(done.text, QStringLiteral("نسخه پشتيبان تهيه گرديد"));
    QCOMPARE(done.icon, Icon::None);
    QCOMPARE(done.buttons, Dialogs::Buttons::Ok);
    QCOMPARE(done.title, Program::applicationTitle());
    QCOMPARE(f.endCodes, QList<int>{0});
    // An exact copy of a whole database, and nothing else left behind.
    QCOMPARE(fileBytes(destination), fileBytes(f.folder.databasePath()));
    QCOMPARE(AssessmentStore::checkFile(destination).verdict, AssessmentStore::FileCheck::Usable);
    QCOMPARE(subjectCount(destination), 12);
    QCOMPARE(filesIn(f.folder.file(QStringLiteral("Back"))), QStringList{QStringLiteral("today.mdbB")});
    QCOMPARE(AssessmentStore::openStores(), 0);
}

void TestBackup::backupRecoversWhatACrashLeft_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("subjects"); // what the backup must hold
    // A crash in the middle of a transaction: its pages already in the file
    // must be rolled back from the journal.
    QTest::newRow("rollback journal") << "journal" << 3;
    // Committed rows still only in the log must reach the backup.
    QTest::newRow("write-ahead log") << "wal" << 203;
}

void TestBackup::backupRecoversWhatACrashLeft()
{
    QFETCH(QString, mode);
    QFETCH(int, subjects);
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    QVERIFY(fillDatabase(data, QStringLiteral("Clinic A"), 3));
    const QByteArray before = fileBytes(data);
    QVERIFY(crashWhileWriting(data, mode));

    // The crash left the file alone not whole.
    if (mode == QLatin1String("journal")) {
        QVERIFY(QFileInfo(data + QStringLiteral("-journal")).size() > 0);
        QVERIFY(fileBytes(data) != before); // pages of the unfinished transaction
    } else {
        QVERIFY(QFileInfo(data + QStringLiteral("-wal")).size() > 0);
        const QString fileAlone = f.folder.file(QStringLiteral("file-alone"));
        QVERIFY(QFile::copy(data, fileAlone));
        QCOMPARE(subjectCount(fileAlone), 3); // the last writes are missing
    }

    Frmbackup *w = openBackupWindow();
    const QString destination = f.folder.file(QStringLiteral("Back/after-crash.mdbB"));
    child<QLineEdit>(w, "Text1")->setText(destination);
    clickButton(w, "VisualButtonEx2");
    QCOMPARE(f.dialogs.messageTexts(), QStringList{SafetyText::BackupDone()});

    QCOMPARE(AssessmentStore::checkFile(destination).verdict, AssessmentStore::FileCheck::Usable);
    QCOMPARE(subjectCount(destination), subjects);
    QCOMPARE(clinicName(destination), QStringLiteral("Clinic A"));
    QVERIFY(!QFile::exists(data + QStringLiteral("-journal")));
    QVERIFY(!QFile::exists(data + QStringLiteral("-wal")));
}

void TestBackup::backupOntoTheDataFileLeavesItUnchanged_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("full path") << "full";
    QTest::newRow("relative name") << "relative";
    QTest::newRow("through a link") << "link";
}

void TestBackup::backupOntoTheDataFileLeavesItUnchanged()
{
    QFETCH(QString, how);
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    QVERIFY(fillDatabase(data, QStringLiteral("Clinic A"), 4));
    const QByteArray before = fileBytes(data);
    QString destination = how == QLatin1String("relative") ? QStringLiteral("DGBH.skn") : data;
    if (how == QLatin1String("link")) {
        destination = f.folder.file(QStringLiteral("Back/link.mdbB"));
        QVERIFY(QFile::link(data, destination));
    }
    Frmbackup *w = openBackupWindow();
    child<QLineEdit>(w, "Text1")->setText(destination);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx2");

    QCOMPARE(f.dialogs.messageTexts(),
             (QStringList{SafetyText::BackupReplaceQuestion(), copyFailure(SafetyText::SameFileAsDatabase())}));
    QCOMPARE(f.dialogs.requests.last().icon, Icon::Critical);
    QCOMPARE(fileBytes(data), before);
    QVERIFY(f.endCodes.isEmpty());
}

void TestBackup::missingDataFile()
{
    SafetyFixture f(ProgramFolder::WithoutDatabase);
    Frmbackup *w = openBackupWindow();
    f.dialogs.clear(); // the window's own view reports the missing file as it opens
    const QString destination = f.folder.file(QStringLiteral("Back/x.mdbB"));
    child<QLineEdit>(w, "Text1")->setText(destination);
    clickButton(w, "VisualButtonEx2");

    QCOMPARE(f.dialogs.requests.size(), 1);
    QVERIFY(f.dialogs.requests.first().text.startsWith(copyFailure(QString())));
    QVERIFY(f.dialogs.requests.first().text.contains(QStringLiteral("No such file")));
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(filesIn(f.folder.file(QStringLiteral("Back"))).isEmpty());
    QVERIFY(!QFile::exists(f.folder.databasePath()));
}

// A window that lives on after its first use still holds a store of its
// own; it is closed before the copy (its views empty, refusing writes).
void TestBackup::everyStoreIsClosedBeforeTheCopy()
{
    SafetyFixture f;
    Frmbackup *w = openBackupWindow();
    AssessmentStore other;
    RecordView *subjects = other.open(QStringLiteral("IDE"));
    QVERIFY(fillDatabase(f.folder.databasePath(), QStringLiteral("Clinic A"), 2));
    subjects->refresh();
    QCOMPARE(subjects->recordCount(), 2);
    int openDuringCopy = -1;
    QTimer::singleShot(0, w, [&] { openDuringCopy = AssessmentStore::openStores(); });
    const QString destination = f.folder.file(QStringLiteral("Back/x.mdbB"));
    child<QLineEdit>(w, "Text1")->setText(destination);
    clickButton(w, "VisualButtonEx2");

    QCOMPARE(openDuringCopy, 0);
    QCOMPARE(f.dialogs.messageTexts(), QStringList{SafetyText::BackupDone()});
    QVERIFY(!other.isOpen());
    QCOMPARE(subjects->recordCount(), 0);
    subjects->addNew();
    QVERIFY(!subjects->update());
    QCOMPARE(subjectCount(destination), 2);
}

// Another program holds the database while a crash's journal lies beside it:
// the journal cannot be rolled back, so nothing is copied either way.
void TestBackup::unrecoverableCrashLeftoversStopTheCopy()
{
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    QVERIFY(fillDatabase(data, QStringLiteral("Clinic A"), 3));
    QVERIFY(crashWhileWriting(data, QStringLiteral("journal")));
    const QByteArray crashed = fileBytes(data);
    const QString source = makeBackupFile(f.folder, QStringLiteral("B"), 1);

    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--lock-holder"), data});
    QVERIFY(holder.waitForStarted() && holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
    const int busyTimeout = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(100);
    const auto restore = qScopeGuard([&] {
        AssessmentStore::setBusyTimeout(busyTimeout);
        holder.kill();
        holder.waitForFinished();
    });

    Frmbackup *w = openBackupWindow();
    f.dialogs.clear(); // the window's own view cannot open the file either
    const QString destination = f.folder.file(QStringLiteral("Back/x.mdbB"));
    child<QLineEdit>(w, "Text1")->setText(destination);
    clickButton(w, "VisualButtonEx2");
    child<QLineEdit>(w, "Text2")->setText(source);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");

    const QList<Dialogs::Request> asked = f.dialogs.requests;
    QCOMPARE(asked.size(), 3);
    QVERIFY2(asked[0].text.startsWith(SafetyText::DatabaseNotWhole()), qPrintable(asked[0].text));
    QCOMPARE(asked[0].title, QStringLiteral("Error"));
    QCOMPARE(asked[0].icon, Icon::None);
    QVERIFY(asked[2].text.startsWith(SafetyText::DatabaseNotWhole()));
    QVERIFY(asked[2].text.endsWith(SafetyText::CloseOtherWindows()));
    QCOMPARE(asked[2].title, QStringLiteral("خطا"));
    QCOMPARE(asked[2].icon, Icon::Warning);
    QVERIFY(!QFile::exists(destination));
    QCOMPARE(fileBytes(data), crashed);
    QVERIFY(f.endCodes.isEmpty());

    // Once the other program lets go, the backup holds the recovered data.
    holder.kill();
    holder.waitForFinished();
    f.dialogs.clear();
    clickButton(w, "VisualButtonEx2");
    QCOMPARE(f.dialogs.messageTexts(), QStringList{SafetyText::BackupDone()});
    QCOMPARE(subjectCount(destination), 3);
}

void TestBackup::fullDiskDuringBackup()
{
    SafetyFixture f;
    // A small disk of its own: a 16 KiB tmpfs in a mount namespace private
    // to this test process.
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", QFile::encodeName(disk.path()).constData(), "tmpfs", 0, "size=16k") != 0)
        QSKIP("mounting a small tmpfs needs CAP_SYS_ADMIN");
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(disk.path()).constData(), MNT_DETACH); });
    QVERIFY(QFileInfo(f.folder.databasePath()).size() > 16 * 1024);

    const QString destination = disk.filePath(QStringLiteral("backup.mdbB"));
    QVERIFY(writeFile(destination, "an older backup"));
    Frmbackup *w = openBackupWindow();
    child<QLineEdit>(w, "Text1")->setText(destination);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx2");

    QCOMPARE(f.dialogs.messageTexts(),
             (QStringList{SafetyText::BackupReplaceQuestion(), copyFailure(QStringLiteral("No space left on device"))}));
    QCOMPARE(f.dialogs.requests.last().icon, Icon::Critical);
    QVERIFY(f.endCodes.isEmpty());
    // The older backup is as it was, and no part of the new one is left.
    QCOMPARE(fileBytes(destination), QByteArray("an older backup"));
    QCOMPARE(filesIn(disk.path()), QStringList{QStringLiteral("backup.mdbB")});
}

void TestBackup::restoreReplacesTheDatabaseAndKeepsTheOldOne()
{
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    QVERIFY(fillDatabase(data, QStringLiteral("Clinic A"), 5));
    const QByteArray old = fileBytes(data);
    const QString source = makeBackupFile(f.folder, QStringLiteral("B"), 9);
    const QByteArray sourceBefore = fileBytes(source);
    Frmbackup *w = openBackupWindow();
    child<QLineEdit>(w, "Text2")->setText(source);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");

    const QList<Dialogs::Request> asked = f.dialogs.requests;
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].text, QStringLiteral("آيا ميخواهيد اطلاعات را بازيابي کنيد؟"));
    QCOMPARE(asked[0].buttons, Dialogs::Buttons::YesNo);
    QCOMPARE(asked[0].title, Program::applicationTitle());
    QCOMPARE(asked[1].text, QStringLiteral("بازيابي اطلاعات انجام شد"));
    QCOMPARE(asked[1].icon, Icon::None);
    QCOMPARE(asked[1].title, Program::applicationTitle());
    QCOMPARE(f.endCodes, QList<int>{0});

    QCOMPARE(fileBytes(data), sourceBefore);
    QCOMPARE(fileBytes(source), sourceBefore); // the chosen file is only read
    QCOMPARE(clinicName(data), QStringLiteral("B"));
    QCOMPARE(subjectCount(data), 9);
    // The replaced database waits in the Back folder, under a name that says so.
    const QString kept = QStringLiteral("پيش از بازيابي در تاريخ1402.5.9 ساعت)9.05).mdbB");
    QCOMPARE(filesIn(f.folder.file(QStringLiteral("Back"))), (QStringList{QStringLiteral("B.mdbB"), kept}));
    QCOMPARE(fileBytes(f.folder.file(QStringLiteral("Back/") + kept)), old);
    QCOMPARE(filesIn(f.folder.path()).filter(QStringLiteral("DGBH")), QStringList{QStringLiteral("DGBH.skn")});

    // A second restore in the same minute keeps the file it replaces too.
    QCOMPARE(Backup::keptFileName(QStringLiteral("1402.5.9"), QStringLiteral("9.05")),
             QStringLiteral("پيش از بازيابي در تاريخ1402.5.9 ساعت)9.05) (2).mdbB"));
}

// Nothing else makes the Back folder; a restore needs it for the file it
// replaces.
void TestBackup::restoreMakesTheBackFolderForTheReplacedFile()
{
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    QVERIFY(fillDatabase(data, QStringLiteral("Clinic A"), 2));
    const QByteArray old = fileBytes(data);
    const QString source = makeBackupFile(f.folder, QStringLiteral("B"), 1);
    const QString elsewhere = f.folder.file(QStringLiteral("B.mdbB"));
    QVERIFY(QFile::rename(source, elsewhere));
    QVERIFY(QDir(f.folder.path()).rmdir(QStringLiteral("Back")));

    Frmbackup *w = openBackupWindow();
    child<QLineEdit>(w, "Text2")->setText(elsewhere);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");
    QCOMPARE(f.dialogs.messageTexts().last(), SafetyText::RestoreDone());
    QCOMPARE(clinicName(data), QStringLiteral("B"));
    const QStringList kept = filesIn(f.folder.file(QStringLiteral("Back")));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(fileBytes(f.folder.file(QStringLiteral("Back/")) + kept.first()), old);
}

void TestBackup::restoreFromAMissingPath()
{
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    const QByteArray before = fileBytes(data);
    Frmbackup *w = openBackupWindow();
    child<QLineEdit>(w, "Text2")->setText(f.folder.file(QStringLiteral("Back/gone.mdbB")));
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");

    QCOMPARE(f.dialogs.requests.size(), 2);
    QVERIFY(f.dialogs.requests[1].text.startsWith(copyFailure(QStringLiteral("No such file"))));
    QCOMPARE(f.dialogs.requests[1].icon, Icon::Critical);
    QCOMPARE(fileBytes(data), before);
    QVERIFY(filesIn(f.folder.file(QStringLiteral("Back"))).isEmpty());
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(w->isVisible());
}

void TestBackup::refusedRestoreSources_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty file") << "empty" << SafetyText::RefusedEmpty();
    QTest::newRow("text file") << "text" << SafetyText::RefusedNotDatabase();
    QTest::newRow("picture") << "picture" << SafetyText::RefusedNotDatabase();
    QTest::newRow("header only") << "header" << SafetyText::RefusedDamaged();
    QTest::newRow("cut in half") << "half" << SafetyText::RefusedDamaged();
    QTest::newRow("damaged page") << "page" << SafetyText::RefusedDamaged();
    QTest::newRow("index out of step") << "index" << SafetyText::RefusedDamaged();
    QTest::newRow("another program's database") << "foreign" << SafetyText::RefusedForeign();
    QTest::newRow("a field missing") << "field" << SafetyText::RefusedForeign();
    QTest::newRow("newer release") << "newer" << SafetyText::RefusedNewer();
}

void TestBackup::refusedRestoreSources()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    QVERIFY(fillDatabase(data, QStringLiteral("Clinic A"), 5));
    const QByteArray before = fileBytes(data);

    const QString source = f.folder.file(QStringLiteral("Back/offered.mdbB"));
    const QByteArray database = fileBytes(ProgramFolder::builtProgramFolder() + QStringLiteral("/DGBH.skn"));
    QVERIFY(database.size() > 8 * 4096);
    if (kind == QLatin1String("empty"))
        QVERIFY(writeFile(source, QByteArray()));
    else if (kind == QLatin1String("text"))
        QVERIFY(writeFile(source, QByteArray("Dear clinic, this is a letter, not a database.\n").repeated(100)));
    else if (kind == QLatin1String("picture"))
        QVERIFY(writeFile(source, QByteArray("\x89PNG\r\n\x1a\n", 8) + bytesOf(5000)));
    else if (kind == QLatin1String("header"))
        QVERIFY(writeFile(source, database.left(100)));
    else if (kind == QLatin1String("half"))
        QVERIFY(writeFile(source, database.left(database.size() / 2)));
    else if (kind == QLatin1String("page")) {
        QByteArray damaged = database;
        damaged.replace(5 * 4096, 32, QByteArray(32, '\xff')); // the header of the sixth page
        QVERIFY(writeFile(source, damaged));
    } else {
        QVERIFY(writeFile(source, database));
        QStringList sql;
        if (kind == QLatin1String("index"))
            sql = {QStringLiteral("PRAGMA writable_schema=1"),
                   QStringLiteral("UPDATE sqlite_master SET sql='CREATE INDEX QUS_code ON QUS (QU)' "
                                  "WHERE name='QUS_code'")};
        else if (kind == QLatin1String("foreign"))
            sql = {QStringLiteral("DROP TABLE IDE"), QStringLiteral("DROP TABLE Answer"),
                   QStringLiteral("DROP TABLE QUS"), QStringLiteral("DROP TABLE Theme"),
                   QStringLiteral("CREATE TABLE Invoice (Number TEXT, Amount TEXT)")};
        else if (kind == QLatin1String("field"))
            sql = {QStringLiteral("ALTER TABLE Theme DROP COLUMN Adress")};
        else
            sql = {QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version + 1)};
        const QStringList result = runSql(source, sql);
        QVERIFY2(result.isEmpty() || !result.first().startsWith(QLatin1String("ERROR")), qPrintable(result.join(u' ')));
    }
    const QByteArray offered = fileBytes(source);

    Frmbackup *w = openBackupWindow();
    child<QLineEdit>(w, "Text2")->setText(source);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");

    QCOMPARE(f.dialogs.requests.size(), 2);
    const Dialogs::Request &refusal = f.dialogs.requests[1];
    QVERIFY2(refusal.text.startsWith(SafetyText::RestoreRefused() + u'\n' + reason), qPrintable(refusal.text));
    QCOMPARE(refusal.title, QStringLiteral("خطا"));
    QCOMPARE(refusal.icon, Icon::Warning);
    QVERIFY(f.endCodes.isEmpty());
    // Nothing was touched or left behind.
    QCOMPARE(fileBytes(data), before);
    QCOMPARE(fileBytes(source), offered);
    QCOMPARE(filesIn(f.folder.path()).filter(QStringLiteral("DGBH")), QStringList{QStringLiteral("DGBH.skn")});
    QCOMPARE(filesIn(f.folder.file(QStringLiteral("Back"))), QStringList{QStringLiteral("offered.mdbB")});

    // The window goes on working: a sound backup is restored next.
    const QString good = makeBackupFile(f.folder, QStringLiteral("good"), 2);
    child<QLineEdit>(w, "Text2")->setText(good);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");
    QCOMPARE(f.dialogs.messageTexts().last(), SafetyText::RestoreDone());
    QCOMPARE(clinicName(data), QStringLiteral("good"));
}

void TestBackup::restoreBesideAStaleJournalOrLog_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("keptSubjects"); // what the kept old database holds
    QTest::newRow("rollback journal") << "journal" << 3;
    QTest::newRow("write-ahead log") << "wal" << 203;
}

void TestBackup::restoreBesideAStaleJournalOrLog()
{
    QFETCH(QString, mode);
    QFETCH(int, keptSubjects);
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    QVERIFY(fillDatabase(data, QStringLiteral("Clinic A"), 3));
    QVERIFY(crashWhileWriting(data, mode));
    QVERIFY(QFile::exists(data + (mode == QLatin1String("journal") ? QStringLiteral("-journal") : QStringLiteral("-wal"))));
    const QString source = makeBackupFile(f.folder, QStringLiteral("B"), 7);

    Frmbackup *w = openBackupWindow();
    child<QLineEdit>(w, "Text2")->setText(source);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");
    QCOMPARE(f.dialogs.messageTexts().last(), SafetyText::RestoreDone());

    // Nothing of the old file is applied to the restored one.
    QCOMPARE(filesIn(f.folder.path()).filter(QStringLiteral("DGBH")), QStringList{QStringLiteral("DGBH.skn")});
    QCOMPARE(AssessmentStore::checkFile(data).verdict, AssessmentStore::FileCheck::Usable);
    QCOMPARE(clinicName(data), QStringLiteral("B"));
    QCOMPARE(subjectCount(data), 7);
    // The kept old database is whole: the crash was recovered before it was kept.
    const QString kept = f.folder.file(QStringLiteral("Back/پيش از بازيابي در تاريخ1402.5.9 ساعت)9.05).mdbB"));
    QCOMPARE(AssessmentStore::checkFile(kept).verdict, AssessmentStore::FileCheck::Usable);
    QCOMPARE(subjectCount(kept), keptSubjects);
}

// A process restoring two backups in turn is killed at random moments;
// after each kill the database is whole and holds one of the two.
void TestBackup::killedRestoresLeaveOldOrNewData()
{
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    const QString first = makeBackupFile(f.folder, QStringLiteral("first"), 4);
    const QString second = makeBackupFile(f.folder, QStringLiteral("second"), 11);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(fillDatabase(data, QStringLiteral("first"), 4));

    // How long one restore takes here, to spread the kills over a few.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(Backup::restoreDatabase(nullptr, second).kind, Backup::Outcome::Done);
    const qint64 restoreUs = qMax<qint64>(timer.nsecsElapsed() / 1000, 500);
    QVERIFY(f.dialogs.requests.isEmpty());

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u, one restore %lld us", seed, restoreUs);
    QRandomGenerator random(seed);
    int sawFirst = 0, sawSecond = 0, interrupted = 0;
    for (int round = 0; round < 100; ++round) {
        QProcess restorer;
        restorer.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--restorer"), f.folder.path(), first, second});
        QVERIFY(restorer.waitForStarted());
        auto nextLine = [&restorer]() {
            while (!restorer.canReadLine())
                if (!restorer.waitForReadyRead(30000))
                    return QByteArray();
            return restorer.readLine().trimmed();
        };
        QCOMPARE(nextLine(), QByteArray("ready"));
        // Let 0 to 3 restores finish (the first restores "first", the second
        // "second"), then kill at a random moment within the next one, timed
        // by the restorer's own pace, which a loaded machine slows down.
        qint64 pace = restoreUs;
        for (int finished = random.bounded(4); finished > 0; --finished) {
            const QByteArray line = nextLine();
            QVERIFY2(line.startsWith("done "), qPrintable(QString::fromLocal8Bit(restorer.readAllStandardError())));
            pace = qMax<qint64>(line.mid(5).toLongLong(), 500);
        }
        QThread::usleep(random.bounded(static_cast<quint32>(pace)));
        restorer.kill();
        QVERIFY(restorer.waitForFinished());
        QVERIFY2(restorer.exitStatus() == QProcess::CrashExit,
                 qPrintable(QString::fromLocal8Bit(restorer.readAllStandardError())));
        if (QFile::exists(f.folder.file(QStringLiteral(".DGBH.skn.part"))))
            ++interrupted;

        // The database is whole, as the next start of the program finds it,
        // and holds one of the two backups entirely.
        const AssessmentStore::FileCheck check = AssessmentStore::checkFile(data);
        QVERIFY2(check.verdict == AssessmentStore::FileCheck::Usable, qPrintable(check.detail));
        const QString name = clinicName(data);
        QVERIFY2(name == QLatin1String("first") || name == QLatin1String("second"), qPrintable(name));
        QCOMPARE(subjectCount(data), name == QLatin1String("first") ? 4 : 11);
        (name == QLatin1String("first") ? sawFirst : sawSecond)++;
    }
    qInfo("first %d, second %d, %d kills in the middle of a restore", sawFirst, sawSecond, interrupted);
    QVERIFY(sawFirst > 0 && sawSecond > 0);
    QVERIFY(interrupted > 0);
}

void TestBackup::closingEndsTheProgram_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("exit button") << "button";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
    QTest::newRow("Enter on the exit button") << "enter";
}

void TestBackup::closingEndsTheProgram()
{
    QFETCH(QString, way);
    SafetyFixture f;
    QPointer<Frmbackup> w = openBackupWindow();
    if (way == QLatin1String("button")) {
        clickButton(w, "Command1");
    } else if (way == QLatin1String("esc")) {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
    } else if (way == QLatin1String("enter")) {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        child(w, "Command1")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w->windowHandle(), Qt::Key_Return);
    } else {
        QCloseEvent close;
        QApplication::sendEvent(w->windowHandle(), &close);
    }
    QCOMPARE(f.endCodes, QList<int>{0});
    QTRY_VERIFY(w.isNull());
    QCOMPARE(AssessmentStore::openStores(), 0);
}

void TestBackup::closingDuringACopyStopsItAndEnds()
{
    SafetyFixture f;
    QPointer<Frmbackup> w = openBackupWindow();
    const QString destination = f.folder.file(QStringLiteral("Back/x.mdbB"));
    child<QLineEdit>(w, "Text1")->setText(destination);
    // While the copy runs: a second BACKUP is ignored, and the window is closed.
    QTimer::singleShot(0, w, [&] {
        QVERIFY(w->isCopying());
        clickButton(w, "VisualButtonEx2");
        w->close();
    });
    clickButton(w, "VisualButtonEx2");

    QVERIFY(f.dialogs.requests.isEmpty());
    QCOMPARE(f.endCodes, QList<int>{0});
    QVERIFY(filesIn(f.folder.file(QStringLiteral("Back"))).isEmpty()); // no part of a backup
}

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--crash-writer") == 0) {
        QCoreApplication app(argc, argv);
        return runCrashWriter(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]));
    }
    if (argc == 3 && std::strcmp(argv[1], "--lock-holder") == 0)
        return runLockHolder(QString::fromLocal8Bit(argv[2]));
    if (argc == 5 && std::strcmp(argv[1], "--restorer") == 0) {
        QCoreApplication app(argc, argv);
        return runRestorer(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]));
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestBackup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_backup.moc"
