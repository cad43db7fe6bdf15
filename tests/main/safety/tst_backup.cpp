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
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <functional>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EveryAccount.h"
#include "FileModes.h"
#include "safety/Backup.h"
#include "safety/Frmbackup.h"
#include "Program.h"
#include "SafetyFixture.h"
#include "StoreMessages.h"
#include "safety/SafetyText.h"
#include "store/History.h"
#include "Skin.h"
#include "TestFiles.h"
#include "Twips.h"
#include "store/Schema.h"
#include "store/SqliteFile.h"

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

// --committer <file>: commits in a loop, each commit rewriting the score of
// every subject and the clinic's name with its number n, so that every
// committed state holds one n throughout. Says "committed n" after each.
int runCommitter(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("committer"));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    if (!db.open())
        return 2;
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    for (int n = 1;; ++n) {
        const bool ok = query.exec(QStringLiteral("BEGIN IMMEDIATE"))
                        && query.exec(QStringLiteral("UPDATE IDE SET kol = '%1'").arg(n))
                        && query.exec(QStringLiteral("UPDATE Theme SET Name = 'state %1'").arg(n))
                        && query.exec(QStringLiteral("COMMIT"));
        if (!ok) {
            std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
            return 3;
        }
        std::printf("committed %d\n", n);
        std::fflush(stdout);
    }
}

// --holder <file> store|read|write|wal: holds the database as another
// program would, says "holding", and waits to be killed: this program's
// store, open and idle; a connection in a read transaction; one in the
// middle of a write; one that keeps the file in write-ahead-log mode.
int runHolder(const QString &path, const QString &how)
{
    if (how == QLatin1String("store")) {
        AssessmentStore store(path);
        if (!store.isOpen() || store.open(QStringLiteral("IDE"))->recordCount() < 0)
            return 2;
        std::puts("holding");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    db.setDatabaseName(path);
    if (!db.open())
        return 2;
    QSqlQuery query(db);
    bool ok = true;
    if (how == QLatin1String("read"))
        ok = query.exec(QStringLiteral("BEGIN")) && query.exec(QStringLiteral("SELECT count(*) FROM IDE")) && query.next();
    else if (how == QLatin1String("write"))
        ok = query.exec(QStringLiteral("BEGIN IMMEDIATE"))
             && query.exec(QStringLiteral("INSERT INTO IDE (Code) VALUES ('held')"));
    else
        ok = query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && query.next()
             && query.value(0).toString() == QLatin1String("wal")
             && query.exec(QStringLiteral("SELECT count(*) FROM IDE")) && query.next();
    if (!ok)
        return 3;
    query.finish();
    std::puts("holding");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// --backup|--restore <folder> <path>: backs up to the path, or restores
// from it, in that program folder; prints every message shown, one line
// each, then "outcome <kind>".
int runCopyInFolder(const QString &what, const QString &folder, const QString &path)
{
    QDir::setCurrent(folder);
    Dialogs::setHandler([](const Dialogs::Request &request) {
        std::printf("message: %s\n", qPrintable(QString(request.text).replace(QLatin1String("\r\n"), QLatin1String(" | "))));
        return Dialogs::Reply{};
    });
    const Backup::Outcome outcome =
        what == QLatin1String("--backup") ? Backup::makeBackup(nullptr, path) : Backup::restoreDatabase(nullptr, path);
    if (!outcome.description.isEmpty())
        std::printf("message: %s\n", qPrintable(outcome.description));
    std::printf("outcome %d\n", int(outcome.kind));
    return 0;
}

// Runs this test program as a helper and gives what it printed.
QString runHelper(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                  const QString &user = QString())
{
    QProcess helper;
    helper.setProcessEnvironment(environment);
    if (user.isEmpty())
        helper.start(QCoreApplication::applicationFilePath(), arguments);
    else
        helper.start(QStringLiteral("runuser"),
                     QStringList{QStringLiteral("-u"), user, QStringLiteral("--"),
                                 runnableByEveryAccount(QCoreApplication::applicationFilePath())}
                         + arguments);
    if (!helper.waitForFinished(60000))
        return QStringLiteral("(helper did not finish)");
    return QString::fromLocal8Bit(helper.readAllStandardOutput() + helper.readAllStandardError());
}

// Starts a helper that holds the file; true once it says so.
bool startHolder(QProcess &holder, const QString &path, const QString &how)
{
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--holder"), path, how});
    return holder.waitForStarted() && holder.waitForReadyRead(30000) && holder.readLine().trimmed() == "holding";
}

// Adds that many subjects with long names to the database file: a file of
// several MB, whose subject table spans many pages.
bool addManySubjects(const QString &path, int subjects)
{
    const QStringList result =
        runSql(path, {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                     "INSERT INTO IDE (Code, FName, kol) SELECT i, printf('%.200c', 'x'), '0' FROM n")
                          .arg(subjects)});
    return result.isEmpty();
}

bool isRoot()
{
    return ::geteuid() == 0;
}

// Whether the account may read the file, tried as that account.
bool readableBy(const QString &user, const QString &path)
{
    QProcess cat;
    cat.start(QStringLiteral("runuser"), {QStringLiteral("-u"), user, QStringLiteral("--"), QStringLiteral("cat"), path});
    return cat.waitForFinished(30000) && cat.exitStatus() == QProcess::NormalExit && cat.exitCode() == 0;
}

gid_t groupNamed(const char *name)
{
    const struct group *g = ::getgrnam(name);
    return g ? g->gr_gid : ::getegid();
}

// Gives the program folder and all it holds to the account; the folder
// gets the group and the mode. False when a step fails.
bool giveProgramFolder(const ProgramFolder &folder, const struct passwd *account, gid_t group, mode_t mode)
{
    bool ok = true;
    for (const QString &name : QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        ok = ::chown(QFile::encodeName(folder.file(name)).constData(), account->pw_uid, account->pw_gid) == 0 && ok;
    return ::chown(QFile::encodeName(folder.path()).constData(), account->pw_uid, group) == 0
           && ::chmod(QFile::encodeName(folder.path()).constData(), mode) == 0 && ok;
}

// The staged copies of a file in a folder: hidden, named after the file and
// made unique by a random part (StagedFile).
QStringList stagedCopiesOf(const QString &folder, const QString &file)
{
    const QRegularExpression name(QStringLiteral("^\\.") + QRegularExpression::escape(file) + QStringLiteral("\\.[0-9a-f]{16}\\.part$"));
    return filesIn(folder).filter(name);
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
    void backupIsOneCommittedState();
    void backupWhileAnotherProgramWrites();
    void windowBreathesOnATimer();
    void restoreRefusedWhileAnotherProgramHoldsTheFile_data();
    void restoreRefusedWhileAnotherProgramHoldsTheFile();
    void stagingFileIsMadeAnewForTheOwner();
    void stagingFileNeverFollowsAPlantedLink();
    void failedSyncIsReported_data();
    void failedSyncIsReported();
    void linkedDataFile_data();
    void linkedDataFile();
    void filesAreForTheOwnerOnly();
    void sharedFolderGivesItsGroupTheFiles();
    void groupTheAccountMayNotGiveGetsNothing();
    void restoreKeepsTheModeGroupAndOwner();
    void serverBackupIsAPortableDatabaseFile();
    void serverRestoreReplacesEveryTableAndKeepsTheOld();
    void serverRestoreIsTheOwners();
    void serverRestoreRefusedChangesNothing_data();
    void serverRestoreRefusedChangesNothing();
    void serverBackupIsOneSnapshot();
    void serverStoppedMidwayChangesNothing();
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
    QVERIFY(asked[2].text.endsWith(u'\n' + SafetyText::CloseOtherWindows()));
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

    // The chosen database with its history, and one entry more that says it
    // was restored, from which file and by whom.
    QCOMPARE(dataOf(data), dataOf(source));
    const QStringList history = historyOf(data);
    QCOMPARE(history.size(), 2 * 9 + 1);
    QCOMPARE(history.mid(0, history.size() - 1), historyOf(source));
    QCOMPARE(history.last(), QStringLiteral("restore|backup||[[\"File\",\"\",\"%1\"]]|%2")
                                 .arg(QFileInfo(source).absoluteFilePath(), History::account()));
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
    // Files the program would write into wrongly, without a word.
    QTest::newRow("Answer a view") << "view" << SafetyText::RefusedForeign();
    QTest::newRow("trigger ignoring inserts") << "ignoring trigger" << SafetyText::RefusedForeign();
    QTest::newRow("ID a plain column") << "plain ID" << SafetyText::RefusedForeign();
    QTest::newRow("extra trigger on IDE") << "extra trigger" << SafetyText::RefusedForeign();
    QTest::newRow("index calling an unknown function") << "unknown function" << SafetyText::RefusedDamaged();
    QTest::newRow("unique field replacing rows") << "replacing" << SafetyText::RefusedForeign();
    QTest::newRow("an extra table") << "extra table" << SafetyText::RefusedForeign();
    // The subjects' history must be the program's too: entries that could be
    // dropped or keyed otherwise would leave changes unrecorded.
    QTest::newRow("history without its key") << "history key" << SafetyText::RefusedForeign();
    QTest::newRow("trigger dropping history entries") << "history trigger" << SafetyText::RefusedForeign();
    QTest::newRow("history missing from its version") << "no history" << SafetyText::RefusedForeign();
    QTest::newRow("history in a file marked older") << "early history" << SafetyText::RefusedForeign();
}

// The statements that turn the initial database into a hostile one of that kind.
static QStringList hostileSchema(const QString &kind)
{
    // A table made anew with its fields as given (the program's own, in
    // its order) and its rows copied over.
    const auto rebuild = [](const QString &table, const QString &idField, const QString &extra = QString()) {
        QStringList fields;
        for (const QString &field : Schema::table(table)->fields)
            fields << Schema::quoted(field) + QStringLiteral(" TEXT")
                          + (field == QLatin1String("Date") ? extra : QString());
        return QStringList{QStringLiteral("ALTER TABLE %1 RENAME TO Old%1").arg(table),
                           QStringLiteral("CREATE TABLE %1 (%2, %3)").arg(table, idField, fields.join(QStringLiteral(", "))),
                           QStringLiteral("INSERT INTO %1 SELECT * FROM Old%1").arg(table),
                           QStringLiteral("DROP TABLE Old%1").arg(table)};
    };
    if (kind == QLatin1String("view")) {
        // Answer read from IDE: every insert into it is lost.
        QStringList items{QStringLiteral("ID"), QStringLiteral("Code")};
        for (int n = 1; n <= 28; ++n)
            items << QStringLiteral("'' AS \"%1\"").arg(n);
        return {QStringLiteral("DROP TABLE Answer"),
                QStringLiteral("CREATE VIEW Answer AS SELECT %1 FROM IDE").arg(items.join(QStringLiteral(", ")))};
    }
    if (kind == QLatin1String("ignoring trigger"))
        return {QStringLiteral("CREATE TRIGGER keep_out BEFORE INSERT ON Answer BEGIN SELECT RAISE(IGNORE); END")};
    if (kind == QLatin1String("plain ID"))
        return rebuild(QStringLiteral("IDE"), QStringLiteral("ID INTEGER"));
    if (kind == QLatin1String("extra trigger"))
        return {QStringLiteral("CREATE TRIGGER audit AFTER UPDATE ON IDE BEGIN SELECT 1; END")};
    if (kind == QLatin1String("unknown function"))
        return {QStringLiteral("CREATE INDEX IDE_Odd ON IDE (lower(Code))"), QStringLiteral("PRAGMA writable_schema=1"),
                QStringLiteral("UPDATE sqlite_schema SET sql = 'CREATE INDEX IDE_Odd ON IDE (nowhere(Code))' "
                               "WHERE name = 'IDE_Odd'")};
    if (kind == QLatin1String("replacing"))
        return rebuild(QStringLiteral("IDE"), QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT"),
                       QStringLiteral(" UNIQUE ON CONFLICT REPLACE"));
    if (kind == QLatin1String("extra table"))
        return {QStringLiteral("CREATE TABLE Notes (Text TEXT)")};
    if (kind == QLatin1String("history key"))
        return rebuild(QStringLiteral("History"), QStringLiteral("ID INTEGER"));
    if (kind == QLatin1String("history trigger"))
        return {QStringLiteral("CREATE TRIGGER forget BEFORE INSERT ON History BEGIN SELECT RAISE(IGNORE); END")};
    if (kind == QLatin1String("no history"))
        return {QStringLiteral("DROP TABLE History")};
    if (kind == QLatin1String("early history"))
        return {QStringLiteral("PRAGMA user_version = 3")};
    return {};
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
        else if (kind == QLatin1String("newer"))
            sql = {QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version + 1)};
        else
            sql = hostileSchema(kind);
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
    // A restore killed midway leaves its staged copy (a hidden file named
    // after the data file) beside the data file, untouched since.
    const auto stagedCopies = [&f] { return stagedCopiesOf(f.folder.path(), QStringLiteral("DGBH.skn")).size(); };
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
        const qsizetype left = stagedCopies();
        if (left > interrupted)
            ++interrupted;
        QCOMPARE(left, interrupted);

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


// Another program is in the middle of a write that has spilled pages into
// the file under its journal: the journal is its own, not a crash's. The
// backup waits for it and then says the database is in use; it never calls
// the file broken by a crash, and copies nothing.
void TestBackup::backupWhileAnotherProgramWrites()
{
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    QVERIFY(fillDatabase(data, QStringLiteral("Clinic A"), 3));
    QProcess writer;
    const int busyTimeout = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(100);
    const auto stop = qScopeGuard([&] {
        AssessmentStore::setBusyTimeout(busyTimeout);
        writer.kill();
        writer.waitForFinished();
    });
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--crash-writer"), data, QStringLiteral("journal")});
    QVERIFY(writer.waitForStarted() && writer.waitForReadyRead(30000));
    QCOMPARE(writer.readLine().trimmed(), QByteArray("ready"));
    QVERIFY(QFileInfo(data + QStringLiteral("-journal")).size() > 0);
    QVERIFY(!SqliteFile::crashLeftovers(data));

    const QString destination = f.folder.file(QStringLiteral("Back/writing.mdbB"));
    const Backup::Outcome outcome = Backup::makeBackup(nullptr, destination);
    QCOMPARE(outcome.kind, Backup::Outcome::Failed);
    QVERIFY2(outcome.description.startsWith(SafetyText::DatabaseInUse()), qPrintable(outcome.description));
    QVERIFY(!QFile::exists(destination));

    // Killed now, the writer leaves what a crash leaves.
    writer.kill();
    writer.waitForFinished();
    QVERIFY(SqliteFile::crashLeftovers(data));
}

// Another program commits in a loop while the file is backed up: the
// backup is one committed state, never pages of several.
void TestBackup::backupIsOneCommittedState()
{
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    QVERIFY(addManySubjects(data, 15000));
    QVERIFY(QFileInfo(data).size() > 4 * 1024 * 1024);
    QProcess committer;
    committer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--committer"), data});
    QVERIFY(committer.waitForStarted());
    const auto stop = qScopeGuard([&] {
        committer.kill();
        committer.waitForFinished();
    });
    const auto lastCommit = [&committer](int atLeast) {
        int last = 0;
        while (last < atLeast || committer.canReadLine()) {
            if (!committer.canReadLine() && !committer.waitForReadyRead(30000))
                break;
            const QByteArray line = committer.readLine().trimmed();
            if (line.startsWith("committed "))
                last = line.mid(10).toInt();
        }
        return last;
    };
    const int before = lastCommit(3);
    QVERIFY2(before >= 3, committer.readAllStandardError().constData());

    // The copy is drawn out, so that many commits are tried while it runs.
    const QString destination = f.folder.file(QStringLiteral("Back/busy.mdbB"));
    const Backup::Outcome outcome = Backup::makeBackup(nullptr, destination, [](qint64 position) {
        if (position % (8 * Backup::BlockSize) == 0)
            QThread::usleep(1000);
        return true;
    });
    QVERIFY2(outcome.kind == Backup::Outcome::Done, qPrintable(outcome.description + f.dialogs.messageTexts().join(u'\n')));
    // The other program went on committing.
    QVERIFY(lastCommit(before + 2) >= before + 2);

    const AssessmentStore::FileCheck check = AssessmentStore::checkFile(destination);
    QVERIFY2(check.verdict == AssessmentStore::FileCheck::Usable, qPrintable(check.detail));
    const QStringList scores = runSql(destination, {QStringLiteral("SELECT DISTINCT kol FROM IDE")});
    QCOMPARE(scores.size(), 1);
    QVERIFY(scores.first().toInt() >= before);
    QCOMPARE(runSql(destination, {QStringLiteral("SELECT Name FROM Theme")}),
             QStringList{QStringLiteral("state ") + scores.first()});
    QCOMPARE(runSql(destination, {QStringLiteral("SELECT count(*) FROM IDE")}), QStringList{QStringLiteral("15000")});
}

// The copy lets the window run every few milliseconds, not after every
// block: a timer that fires at every pass of the event loop fires a few
// times during a copy of thousands of blocks drawn out to about 100 ms.
void TestBackup::windowBreathesOnATimer()
{
    SafetyFixture f;
    const QString source = f.folder.file(QStringLiteral("source"));
    const int blocks = 2000;
    QVERIFY(writeFile(source, bytesOf(blocks * Backup::BlockSize)));
    QTimer everyPass;
    int passes = 0;
    connect(&everyPass, &QTimer::timeout, [&passes] { ++passes; });
    everyPass.start(0);
    QElapsedTimer took;
    took.start();
    int seen = 0;
    const int result = Backup::CopyFileInBlocks(nullptr, source, f.folder.file(QStringLiteral("copy")), [&](qint64) {
        if (++seen % 20 == 0)
            QThread::usleep(1000);
        return true;
    });
    const qint64 ms = took.elapsed();
    everyPass.stop();
    QCOMPARE(result, 1);
    QCOMPARE(seen, blocks);
    qInfo("%d passes of the event loop in %lld ms", passes, ms);
    QVERIFY(ms >= 100);
    QVERIFY2(passes >= 5, qPrintable(QString::number(passes)));      // the window stayed live
    QVERIFY2(passes <= ms / 2 + 2, qPrintable(QString::number(passes))); // not once per block
}

void TestBackup::restoreRefusedWhileAnotherProgramHoldsTheFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("this program's store, open and idle") << "store";
    QTest::newRow("a connection reading") << "read";
    QTest::newRow("a connection in a write") << "write";
    QTest::newRow("a connection keeping a log") << "wal";
}

void TestBackup::restoreRefusedWhileAnotherProgramHoldsTheFile()
{
    QFETCH(QString, how);
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    QVERIFY(fillDatabase(data, QStringLiteral("Clinic A"), 3));
    const QString source = makeBackupFile(f.folder, QStringLiteral("B"), 5);
    const int busyTimeout = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(100);
    QProcess holder;
    const auto restore = qScopeGuard([&] {
        AssessmentStore::setBusyTimeout(busyTimeout);
        holder.kill();
        holder.waitForFinished();
    });
    QVERIFY(startHolder(holder, data, how));
    const QByteArray before = fileBytes(data); // as the other program holds it

    Frmbackup *w = openBackupWindow();
    f.dialogs.clear(); // the window's own view may not open the file while another program writes
    child<QLineEdit>(w, "Text2")->setText(source);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");

    QCOMPARE(f.dialogs.requests.size(), 2);
    const Dialogs::Request &refusal = f.dialogs.requests[1];
    QVERIFY2(refusal.text.startsWith(SafetyText::DatabaseInUse()), qPrintable(refusal.text));
    QVERIFY(refusal.text.endsWith(u'\n' + SafetyText::CloseOtherWindows()));
    QCOMPARE(refusal.title, QStringLiteral("خطا"));
    QCOMPARE(refusal.icon, Icon::Warning);
    QVERIFY(f.endCodes.isEmpty());
    // Nothing changed: the data file, the Back folder, no staged copy.
    QCOMPARE(fileBytes(data), before);
    QCOMPARE(filesIn(f.folder.file(QStringLiteral("Back"))), QStringList{QStringLiteral("B.mdbB")});
    QCOMPARE(stagedCopiesOf(f.folder.path(), QStringLiteral("DGBH.skn")), QStringList());
    QCOMPARE(holder.state(), QProcess::Running);

    // Once the other program has let go, the same restore goes through.
    holder.kill();
    holder.waitForFinished();
    f.dialogs.clear();
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");
    QCOMPARE(f.dialogs.messageTexts().last(), SafetyText::RestoreDone());
    QCOMPARE(clinicName(data), QStringLiteral("B"));
}

// The staging file of a backup is a new file of the owner's alone while
// the copy runs, under a name of its own: what a killed backup left (or
// anything else under the name a staged copy once took) is neither written
// nor in the way.
void TestBackup::stagingFileIsMadeAnewForTheOwner()
{
    SafetyFixture f;
    const QString back = f.folder.file(QStringLiteral("Back"));
    const QString destination = back + QStringLiteral("/new.mdbB");
    const QString leftover = back + QStringLiteral("/.new.mdbB.part");
    QVERIFY(writeFile(leftover, "left by a killed backup"));
    QVERIFY(QFile::setPermissions(leftover, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    ::umask(0);
    const auto restoreUmask = qScopeGuard([] { ::umask(022); });
    QStringList staged;
    struct stat during {};
    const Backup::Outcome outcome = Backup::makeBackup(nullptr, destination, [&](qint64 position) {
        if (position == 0) {
            staged = stagedCopiesOf(back, QStringLiteral("new.mdbB"));
            if (staged.size() == 1)
                during = statOf(back + u'/' + staged.first());
        }
        return true;
    });
    QCOMPARE(outcome.kind, Backup::Outcome::Done);
    QCOMPARE(staged.size(), 1);
    QVERIFY(S_ISREG(during.st_mode));
    QCOMPARE(during.st_nlink, nlink_t(1));
    QCOMPARE(during.st_mode & 07777, mode_t(0600)); // whatever the umask
    QCOMPARE(fileBytes(destination), fileBytes(f.folder.databasePath()));
    QCOMPARE(modeOf(destination), mode_t(0600));
    QCOMPARE(fileBytes(leftover), QByteArray("left by a killed backup"));
    QCOMPARE(stagedCopiesOf(back, QStringLiteral("new.mdbB")), QStringList());
}

// In a folder that every account may write (sticky, as /tmp), another
// account plants links where a staged copy could go, which this account
// cannot remove: nothing is written through them, and they do not stop the
// backup. A link under the chosen name itself is another account's file,
// which this account may not replace there: the backup is refused.
void TestBackup::stagingFileNeverFollowsAPlantedLink()
{
    if (!isRoot())
        QSKIP("needs a second account (runuser), which only root can switch to");
    SafetyFixture f;
    // The program folder of the account "nobody".
    const QString folder = f.folder.path();
    const struct passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    QVERIFY(giveProgramFolder(f.folder, nobody, nobody->pw_gid, 0755));
    const QString victim = f.folder.file(QStringLiteral("Back/victim.mdbB"));
    QVERIFY(writeFile(victim, "an older backup of nobody's"));
    QVERIFY(::chown(QFile::encodeName(victim).constData(), nobody->pw_uid, nobody->pw_gid) == 0);

    QTemporaryDir shared;
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
    const QString destination = shared.filePath(QStringLiteral("x.mdbB"));
    // Under the name a staged copy of x.mdbB once always took.
    QVERIFY(QFile::link(victim, shared.filePath(QStringLiteral(".x.mdbB.part"))));

    QString output = runHelper({QStringLiteral("--backup"), folder, destination}, QProcessEnvironment::systemEnvironment(),
                               QStringLiteral("nobody"));
    QVERIFY2(output.contains(QStringLiteral("outcome 0")), qPrintable(output));
    QCOMPARE(fileBytes(victim), QByteArray("an older backup of nobody's"));
    QVERIFY(S_ISREG(statOf(destination).st_mode));
    QCOMPARE(statOf(destination).st_uid, nobody->pw_uid);
    QCOMPARE(fileBytes(destination), fileBytes(f.folder.databasePath()));
    QCOMPARE(stagedCopiesOf(shared.path(), QStringLiteral("x.mdbB")), QStringList());

    // The chosen name itself a link of another account's.
    const QString other = shared.filePath(QStringLiteral("y.mdbB"));
    QVERIFY(QFile::link(victim, other));
    output = runHelper({QStringLiteral("--backup"), folder, other}, QProcessEnvironment::systemEnvironment(),
                       QStringLiteral("nobody"));
    QVERIFY2(output.contains(QStringLiteral("message: ") + SafetyText::CopyFailed()), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("outcome 1")), qPrintable(output));
    QCOMPARE(fileBytes(victim), QByteArray("an older backup of nobody's"));
    QVERIFY(QFileInfo(other).isSymLink());
    QCOMPARE(stagedCopiesOf(shared.path(), QStringLiteral("y.mdbB")), QStringList());
}

void TestBackup::failedSyncIsReported_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("failing"); // file: the staged copy's sync; folder: its folder's
    QTest::addColumn<QString>("error");   // the failure's text as the message shows it
    const QString system = QStringLiteral("Input/output error");
    QTest::newRow("backup, the copy") << "--backup" << "file" << system;
    QTest::newRow("backup, its folder") << "--backup" << "folder" << system;
    QTest::newRow("restore, the copy") << "--restore" << "file" << system;
    // The restore's entry in the copy's history is the first write that
    // syncs the folder: the database engine reports the failure.
    QTest::newRow("restore, the program folder") << "--restore" << "folder" << "disk I/O error";
}

// A sync the disk refuses (an I/O error) is reported, never "done".
void TestBackup::failedSyncIsReported()
{
    QFETCH(QString, operation);
    QFETCH(QString, failing);
    QFETCH(QString, error);
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    QVERIFY(fillDatabase(data, QStringLiteral("Clinic A"), 2));
    const QString source = makeBackupFile(f.folder, QStringLiteral("B"), 4);
    QTemporaryDir elsewhere;
    const QString destination = QFileInfo(elsewhere.path()).canonicalFilePath() + QStringLiteral("/today.mdbB");
    const bool backup = operation == QLatin1String("--backup");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAILING_SYNC));
    if (failing == QLatin1String("file"))
        environment.insert(QStringLiteral("NORAVEL_FAIL_SYNC_FILE"), backup ? QStringLiteral("/.today.mdbB.")
                                                                              : QStringLiteral("/.DGBH.skn."));
    else
        environment.insert(QStringLiteral("NORAVEL_FAIL_SYNC_FOLDER"),
                           backup ? QFileInfo(elsewhere.path()).canonicalFilePath()
                                  : QFileInfo(f.folder.path()).canonicalFilePath());
    const QByteArray before = fileBytes(data);

    const QString output = runHelper({operation, f.folder.path(), backup ? destination : source}, environment);
    QVERIFY2(output.contains(QStringLiteral("message: ") + SafetyText::CopyFailed() + QStringLiteral(" | ") + error),
             qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("outcome 1")), qPrintable(output));
    QVERIFY(!output.contains(SafetyText::BackupDone()) && !output.contains(SafetyText::RestoreDone()));
    if (failing == QLatin1String("file")) {
        // Nothing replaced: no backup, the data file as it was.
        QVERIFY(!QFile::exists(destination));
        QCOMPARE(fileBytes(data), before);
    }
    QVERIFY(filesIn(elsewhere.path()).filter(QStringLiteral(".part")).isEmpty());
    QCOMPARE(stagedCopiesOf(f.folder.path(), QStringLiteral("DGBH.skn")), QStringList());
}

void TestBackup::linkedDataFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("restore through the link") << "restore";
    QTest::newRow("backup with a crash's journal beside the file") << "journal";
    QTest::newRow("restore through a link that leads nowhere") << "dangling restore";
    QTest::newRow("backup through a link that leads nowhere") << "dangling backup";
}

// DGBH.skn is a link to the database kept on another disk: the file it
// leads to is checked, copied and replaced, and the link stays.
void TestBackup::linkedDataFile()
{
    QFETCH(QString, how);
    SafetyFixture f;
    QTemporaryDir disk;
    const QString real = QFileInfo(disk.path()).canonicalFilePath() + QStringLiteral("/clinic.skn");
    const QString link = f.folder.databasePath();
    QVERIFY(QFile::rename(link, real));
    QVERIFY(QFile::link(real, link));
    QVERIFY(fillDatabase(real, QStringLiteral("Clinic A"), 3));
    const QString source = makeBackupFile(f.folder, QStringLiteral("B"), 6);
    const QByteArray old = fileBytes(real);
    Frmbackup *w = openBackupWindow();
    f.dialogs.clear();

    if (how == QLatin1String("restore")) {
        child<QLineEdit>(w, "Text2")->setText(source);
        f.dialogs.answer(Dialogs::Answer::Yes);
        clickButton(w, "VisualButtonEx3");
        QCOMPARE(f.dialogs.messageTexts().last(), SafetyText::RestoreDone());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), real);
        QCOMPARE(dataOf(real), dataOf(source));
        QCOMPARE(historyOf(real).last().left(15), QStringLiteral("restore|backup|"));
        QCOMPARE(clinicName(real), QStringLiteral("B"));
        const QStringList kept = filesIn(f.folder.file(QStringLiteral("Back"))).filter(SafetyText::BeforeRestoreName());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(fileBytes(f.folder.file(QStringLiteral("Back/") + kept.first())), old);
        QCOMPARE(filesIn(disk.path()), QStringList{QStringLiteral("clinic.skn")});
        return;
    }
    if (how == QLatin1String("journal")) {
        // A crash left a journal beside the file, and another program holds
        // the file, so it cannot be rolled back now: nothing is copied.
        QVERIFY(crashWhileWriting(real, QStringLiteral("journal")));
        QVERIFY(QFileInfo(real + QStringLiteral("-journal")).size() > 0);
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--lock-holder"), real});
        QVERIFY(holder.waitForStarted() && holder.waitForReadyRead(30000));
        const int busyTimeout = AssessmentStore::busyTimeout();
        AssessmentStore::setBusyTimeout(100);
        const auto restore = qScopeGuard([&] {
            AssessmentStore::setBusyTimeout(busyTimeout);
            holder.kill();
            holder.waitForFinished();
        });
        const QString destination = f.folder.file(QStringLiteral("Back/x.mdbB"));
        child<QLineEdit>(w, "Text1")->setText(destination);
        clickButton(w, "VisualButtonEx2");
        QCOMPARE(f.dialogs.requests.size(), 1);
        QVERIFY2(f.dialogs.requests[0].text.startsWith(SafetyText::DatabaseNotWhole()), qPrintable(f.dialogs.requests[0].text));
        QVERIFY(!QFile::exists(destination));
        // Once it lets go, the backup holds the recovered data.
        holder.kill();
        holder.waitForFinished();
        f.dialogs.clear();
        clickButton(w, "VisualButtonEx2");
        QCOMPARE(f.dialogs.messageTexts(), QStringList{SafetyText::BackupDone()});
        QCOMPARE(subjectCount(destination), 3);
        QVERIFY(!QFile::exists(real + QStringLiteral("-journal")));
        return;
    }
    // The link leads nowhere (the other disk is not there): refused, and
    // nothing is made in its place.
    QVERIFY(QFile::remove(real));
    const bool restoring = how == QLatin1String("dangling restore");
    if (restoring) {
        child<QLineEdit>(w, "Text2")->setText(source);
        f.dialogs.answer(Dialogs::Answer::Yes);
        clickButton(w, "VisualButtonEx3");
    } else {
        child<QLineEdit>(w, "Text1")->setText(f.folder.file(QStringLiteral("Back/x.mdbB")));
        clickButton(w, "VisualButtonEx2");
    }
    const Dialogs::Request &refusal = f.dialogs.requests.last();
    QVERIFY2(refusal.text.startsWith(SafetyText::DataLinkBroken()), qPrintable(refusal.text));
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QVERIFY(!QFileInfo::exists(real));
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral("DGBH")),
             QStringList{QStringLiteral("DGBH.skn")});
    QCOMPARE(filesIn(disk.path()), QStringList());
    QCOMPARE(filesIn(f.folder.file(QStringLiteral("Back"))), QStringList{QStringLiteral("B.mdbB")});
}

// Health data is for the owner's eyes: a backup, the Back folder a restore
// makes and the copy it keeps are readable by the owner alone.
void TestBackup::filesAreForTheOwnerOnly()
{
    SafetyFixture f;
    const QString folder = f.folder.path();
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0); // a folder others may look into
    const QString data = f.folder.databasePath();
    QVERIFY(fillDatabase(data, QStringLiteral("Clinic A"), 2));
    const QString source = makeBackupFile(f.folder, QStringLiteral("B"), 4);
    const QString elsewhere = f.folder.file(QStringLiteral("B.mdbB"));
    QVERIFY(QFile::rename(source, elsewhere));
    QVERIFY(QDir(folder).rmdir(QStringLiteral("Back")));

    ::umask(022);
    QCOMPARE(Backup::restoreDatabase(nullptr, elsewhere).kind, Backup::Outcome::Done);
    const QString back = f.folder.file(QStringLiteral("Back"));
    QCOMPARE(modeOf(back), mode_t(0700));
    const QStringList kept = filesIn(back);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(modeOf(back + u'/' + kept.first()), mode_t(0600));
    const QString backup = f.folder.file(QStringLiteral("today.mdbB"));
    QCOMPARE(Backup::makeBackup(nullptr, backup).kind, Backup::Outcome::Done);
    QCOMPARE(modeOf(backup), mode_t(0600));
    QVERIFY(f.dialogs.requests.isEmpty());

    if (isRoot()) { // tried as another account too
        const QString open = f.folder.file(QStringLiteral("open to all"));
        QVERIFY(writeFile(open, "anyone may read this"));
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0644) == 0);
        QVERIFY(readableBy(QStringLiteral("nobody"), open)); // the account reaches into the folder
        QVERIFY(!readableBy(QStringLiteral("nobody"), backup));
        QVERIFY(!readableBy(QStringLiteral("nobody"), back + u'/' + kept.first()));
    }
}

// In a program folder whose group may write (the clinic's accounts share
// it), the folder's group may read what the program writes there.
void TestBackup::sharedFolderGivesItsGroupTheFiles()
{
    SafetyFixture f;
    const QString folder = f.folder.path();
    const gid_t group = isRoot() ? groupNamed("users") : ::getegid();
    QVERIFY(::chown(QFile::encodeName(folder).constData(), static_cast<uid_t>(-1), group) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0770) == 0);
    QVERIFY(QDir(folder).rmdir(QStringLiteral("Back")));
    const QString data = f.folder.databasePath();
    const QString source = f.folder.file(QStringLiteral("B.mdbB"));
    QVERIFY(QFile::copy(data, source));

    ::umask(077);
    QCOMPARE(Backup::restoreDatabase(nullptr, source).kind, Backup::Outcome::Done);
    const QString back = f.folder.file(QStringLiteral("Back"));
    QCOMPARE(modeOf(back), mode_t(0770));
    QCOMPARE(statOf(back).st_gid, group);
    const QString kept = back + u'/' + filesIn(back).value(0);
    QCOMPARE(modeOf(kept), mode_t(0640));
    QCOMPARE(statOf(kept).st_gid, group);
    const QString backup = f.folder.file(QStringLiteral("Back/today.mdbB"));
    QCOMPARE(Backup::makeBackup(nullptr, backup).kind, Backup::Outcome::Done);
    QCOMPARE(modeOf(backup), mode_t(0640));
    QCOMPARE(statOf(backup).st_gid, group);
    ::umask(022);
}

// A program folder shared with a group this account is not in (so the
// program may not give its files that group): what it writes there is the
// owner's alone, never readable by the group the system gives it instead.
void TestBackup::groupTheAccountMayNotGiveGetsNothing()
{
    if (!isRoot())
        QSKIP("needs a second account (runuser), which only root can switch to");
    SafetyFixture f;
    const QString folder = f.folder.path();
    const struct passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    QVERIFY(QDir(folder).rmdir(QStringLiteral("Back")));
    const QString source = f.folder.file(QStringLiteral("B.mdbB"));
    QVERIFY(QFile::copy(f.folder.databasePath(), source));
    QVERIFY(giveProgramFolder(f.folder, nobody, groupNamed("users"), 0770));

    QString output = runHelper({QStringLiteral("--restore"), folder, source}, QProcessEnvironment::systemEnvironment(),
                               QStringLiteral("nobody"));
    QVERIFY2(output.contains(QStringLiteral("outcome 0")), qPrintable(output));
    const QString back = f.folder.file(QStringLiteral("Back"));
    QCOMPARE(modeOf(back), mode_t(0700));
    QCOMPARE(statOf(back).st_gid, nobody->pw_gid);
    const QStringList kept = filesIn(back);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(modeOf(back + u'/' + kept.first()), mode_t(0600));

    const QString backup = back + QStringLiteral("/today.mdbB");
    output = runHelper({QStringLiteral("--backup"), folder, backup}, QProcessEnvironment::systemEnvironment(),
                       QStringLiteral("nobody"));
    QVERIFY2(output.contains(QStringLiteral("outcome 0")), qPrintable(output));
    QCOMPARE(modeOf(backup), mode_t(0600));
    QCOMPARE(statOf(backup).st_uid, nobody->pw_uid);
}

// A restored database takes the place of the old one as an administrator
// set it up: its mode, its group and its owner.
void TestBackup::restoreKeepsTheModeGroupAndOwner()
{
    SafetyFixture f;
    const QString data = f.folder.databasePath();
    const QString source = makeBackupFile(f.folder, QStringLiteral("B"), 3);
    const uid_t owner = isRoot() ? ::getpwnam("nobody")->pw_uid : ::geteuid();
    const gid_t group = isRoot() ? groupNamed("users") : ::getegid();
    QVERIFY(::chown(QFile::encodeName(data).constData(), owner, group) == 0);
    QVERIFY(::chmod(QFile::encodeName(data).constData(), 0660) == 0);

    ::umask(022);
    QCOMPARE(Backup::restoreDatabase(nullptr, source).kind, Backup::Outcome::Done);
    QCOMPARE(clinicName(data), QStringLiteral("B"));
    const struct stat restored = statOf(data);
    QCOMPARE(restored.st_mode & 07777, mode_t(0660));
    QCOMPARE(restored.st_gid, group);
    QCOMPARE(restored.st_uid, owner);
}

namespace {

// Every row of every table, key first, in stored order, as one text a row;
// run() gives the first column of a query on either engine.
QStringList everyRow(const std::function<QStringList(const QString &)> &run)
{
    QStringList rows;
    for (const Schema::Table &table : Schema::tables()) {
        QStringList parts{table.hasId ? QStringLiteral("\"ID\"") : QStringLiteral("rowid")};
        for (const QString &field : table.fields)
            parts << Schema::quoted(field);
        rows << table.name + u':';
        rows += run(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                        .arg(parts.join(QStringLiteral(" || '|' || ")), Schema::quoted(table.name),
                             Schema::keyColumn(table)));
    }
    return rows;
}

// Every row of a restored database: those of the file restored, and last the
// one entry of its history that says it was restored from that file.
void compareRestored(const QStringList &restored, const QStringList &file, const QString &source)
{
    QCOMPARE(restored.size(), file.size() + 1);
    QCOMPARE(restored.mid(0, file.size()), file);
    const QString entry = QStringLiteral("|%1|backup||restore|[[\"File\",\"\",\"%2\"]]|")
                              .arg(History::account(), QFileInfo(source).absoluteFilePath());
    QVERIFY2(restored.last().endsWith(entry), qPrintable(restored.last() + QStringLiteral(" / ") + entry));
}

QStringList everyRow(const TestDatabase &database)
{
    return everyRow([&](const QString &sql) { return database.run(sql); });
}

QStringList everyRow(const RawDatabase &database)
{
    return everyRow([&](const QString &sql) { return database.run(sql); });
}

// What a backup or a restore stages in a folder (and the engine's journals
// beside it): nothing of it may be left.
QStringList stagedFiles(const QString &folder)
{
    QStringList staged;
    for (const QString &name : filesIn(folder))
        if (name.endsWith(QLatin1String(".part")) || name.contains(QLatin1String(".part-"))
            || name.startsWith(QLatin1String("DGBH")))
            staged << name;
    return staged;
}

QStringList everyRow(const QString &file)
{
    return everyRow([&](const QString &sql) { return runSql(file, {sql}); });
}

// Subjects on the server written as other workstations leave them: awkward
// texts, a subject deleted (a gap in the keys), a question and the clinic's
// name edited.
QString fillServer(const TestDatabase &database, const QString &clinic, int subjects)
{
    const QStringList statements{
        QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"FName\", \"LName\", \"Group\") SELECT n::text, 'نام ' || n, "
                       "'O''Neil' || chr(10) || n, 'B' FROM generate_series(1, %1) n")
            .arg(subjects),
        QStringLiteral("INSERT INTO \"Answer\" (\"Code\", \"1\", \"28\") SELECT n::text, (n % 4)::text, '' FROM "
                       "generate_series(1, %1) n")
            .arg(subjects),
        QStringLiteral("DELETE FROM \"IDE\" WHERE \"Code\" = '2'"),
        QStringLiteral("DELETE FROM \"Answer\" WHERE \"Code\" = '2'"),
        QStringLiteral("UPDATE \"QUS\" SET \"QU\" = 'پرسش ديگر' WHERE \"code\" = '5'"),
        QStringLiteral("UPDATE \"Theme\" SET \"Name\" = '%1'").arg(clinic),
    };
    for (const QString &sql : statements)
        if (const QStringList refused = database.run(sql); !refused.isEmpty())
            return refused.join(u'\n');
    return QString();
}

} // namespace

// With the clinic's server, a backup is the same portable file as DGBH.skn:
// every table with its keys, at this release's version, readable by the file
// engine and restored there with the server's rows.
void TestBackup::serverBackupIsAPortableDatabaseFile()
{
    QTemporaryDir elsewhere;
    const QString saved = elsewhere.filePath(QStringLiteral("server.mdbB"));
    QStringList serverRows;
    {
        SafetyFixture f(TestDatabase::Server, ProgramFolder::WithDatabase);
        QVERIFY2(f.database.isValid(), qPrintable(f.database.error()));
        QCOMPARE(fillServer(f.database, QStringLiteral("Clinic S"), 40), QString());
        serverRows = everyRow(f.database);
        Frmbackup *w = openBackupWindow();
        QVERIFY2(f.dialogs.requests.isEmpty(), qPrintable(f.dialogs.messageTexts().join(u'\n')));
        const QString destination = f.folder.file(QStringLiteral("Back/today.mdbB"));
        child<QLineEdit>(w, "Text1")->setText(destination);
        clickButton(w, "VisualButtonEx2");

        QCOMPARE(f.dialogs.messageTexts(), QStringList{SafetyText::BackupDone()});
        QCOMPARE(f.dialogs.requests.first().title, Program::applicationTitle());
        QCOMPARE(f.endCodes, QList<int>{0});
        QCOMPARE(AssessmentStore::checkFile(destination).verdict, AssessmentStore::FileCheck::Usable);
        QCOMPARE(runSql(destination, {QStringLiteral("PRAGMA user_version")}),
                 QStringList{QString::number(Schema::Version)});
        QCOMPARE(everyRow(destination), serverRows);
        QCOMPARE(subjectCount(destination), 39);
        QCOMPARE(clinicName(destination), QStringLiteral("Clinic S"));
        QCOMPARE(statOf(destination).st_mode & 0777, mode_t(0600));
        // Nothing staged is left, and no DGBH.skn was made.
        QCOMPARE(filesIn(f.folder.file(QStringLiteral("Back"))), QStringList{QStringLiteral("today.mdbB")});
        QCOMPARE(stagedFiles(f.folder.path()), QStringList());
        QVERIFY(QFile::copy(destination, saved));
    }
    // Restored on the file engine, it holds the server's rows.
    SafetyFixture g(TestDatabase::File, ProgramFolder::WithDatabase);
    Frmbackup *w = openBackupWindow();
    child<QLineEdit>(w, "Text2")->setText(saved);
    g.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");
    QCOMPARE(g.dialogs.messageTexts(), (QStringList{SafetyText::RestoreQuestion(), SafetyText::RestoreDone()}));
    compareRestored(everyRow(g.folder.databasePath()), serverRows, saved);
}

// A restore into the server replaces every table's rows with the file's in
// one transaction, keys kept, after the rows it replaces were written into
// the Back folder; another workstation finds the change at its next read,
// and new subjects are numbered after the file's.
void TestBackup::serverRestoreReplacesEveryTableAndKeepsTheOld()
{
    SafetyFixture f(TestDatabase::Server, ProgramFolder::WithDatabase);
    QVERIFY2(f.database.isValid(), qPrintable(f.database.error()));
    QCOMPARE(fillServer(f.database, QStringLiteral("Clinic A"), 3), QString());
    const QStringList before = everyRow(f.database);
    const QString source = makeBackupFile(f.folder, QStringLiteral("B"), 9);
    QVERIFY(!source.isEmpty());
    QCOMPARE(runSql(source, {QStringLiteral("DELETE FROM IDE WHERE Code = '4'"),
                             QStringLiteral("DELETE FROM Answer WHERE Code = '4'"),
                             QStringLiteral("UPDATE QUS SET QU = 'از فايل' WHERE code = '1'")}),
             QStringList());
    const QStringList wanted = everyRow(source);
    const QByteArray sourceBefore = fileBytes(source);
    // Another workstation, with the subjects listed.
    AssessmentStore other;
    RecordView *otherSubjects = other.open(QStringLiteral("IDE"));
    QCOMPARE(otherSubjects->recordCount(), 2);

    f.database.actAs(TestDatabase::Role::Owner); // whose work a restore is
    Frmbackup *w = openBackupWindow();
    child<QLineEdit>(w, "Text2")->setText(source);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");

    QCOMPARE(f.dialogs.messageTexts(), (QStringList{SafetyText::RestoreQuestion(), SafetyText::RestoreDone()}));
    QCOMPARE(f.endCodes, QList<int>{0});
    compareRestored(everyRow(f.database), wanted, source);
    QCOMPARE(fileBytes(source), sourceBefore);
    const QString kept = QStringLiteral("پيش از بازيابي در تاريخ1402.5.9 ساعت)9.05).mdbB");
    QCOMPARE(filesIn(f.folder.file(QStringLiteral("Back"))), (QStringList{QStringLiteral("B.mdbB"), kept}));
    const QString keptPath = f.folder.file(QStringLiteral("Back/") + kept);
    QCOMPARE(AssessmentStore::checkFile(keptPath).verdict, AssessmentStore::FileCheck::Usable);
    QCOMPARE(everyRow(keptPath), before);
    QCOMPARE(stagedFiles(f.folder.path()), QStringList());

    otherSubjects->refresh();
    QCOMPARE(otherSubjects->recordCount(), 8);
    otherSubjects->setFilter(QStringLiteral("Code"), QStringLiteral("9"));
    QCOMPARE(otherSubjects->getField(QStringLiteral("FName")), QStringLiteral("B9"));
    // The keys go on after the file's highest.
    for (const QString &table : {QStringLiteral("IDE"), QStringLiteral("Answer")}) {
        const int highest = runSql(source, {QStringLiteral("SELECT max(ID) FROM %1").arg(table)}).value(0).toInt();
        QCOMPARE(f.database.value(QStringLiteral("INSERT INTO \"%1\" (\"Code\") VALUES ('new') RETURNING \"ID\"").arg(table)),
                 QString::number(highest + 1));
    }
}

// Under the workstations' role a restore into the server is refused in
// Persian, naming the owner's role and the owner's command that restores the
// chosen file; nothing is written, on the server or into Back, and the window
// stays for another try.
void TestBackup::serverRestoreIsTheOwners()
{
    SafetyFixture f(TestDatabase::Server, ProgramFolder::WithDatabase);
    QVERIFY2(f.database.isValid(), qPrintable(f.database.error()));
    QCOMPARE(fillServer(f.database, QStringLiteral("Clinic A"), 3), QString());
    const QStringList before = everyRow(f.database);
    const QString source = makeBackupFile(f.folder, QStringLiteral("B"), 9);
    QVERIFY(!source.isEmpty());
    const QStringList backBefore = filesIn(f.folder.file(QStringLiteral("Back")));

    Frmbackup *w = openBackupWindow();
    child<QLineEdit>(w, "Text2")->setText(source);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");

    const QStringList said = f.dialogs.messageTexts();
    QCOMPARE(said.size(), 2);
    QCOMPARE(said[1], SafetyText::RestoreIsTheOwners().arg(TestDatabase::serverInfo().role) + u'\n'
                          + QStringLiteral("Noravel --restore '%1'").arg(source));
    QCOMPARE(f.dialogs.requests.last().icon, Icon::Warning);
    QCOMPARE(f.dialogs.requests.last().title, SafetyText::ErrorTitle());
    QCOMPARE(everyRow(f.database), before);
    QCOMPARE(filesIn(f.folder.file(QStringLiteral("Back"))), backBefore);
    QCOMPARE(stagedFiles(f.folder.path()), QStringList());
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(w->isVisible());
    QCOMPARE(RawDatabase(f.database).tryTakeWhole(), QString());
}

void TestBackup::serverRestoreRefusedChangesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // the start of the second message
    QTest::newRow("not a database") << "text" << SafetyText::RestoreRefused() + u'\n' + SafetyText::RefusedNotDatabase();
    QTest::newRow("newer release") << "newer" << SafetyText::RestoreRefused() + u'\n' + SafetyText::RefusedNewer();
    QTest::newRow("foreign tables") << "foreign" << SafetyText::RestoreRefused() + u'\n' + SafetyText::RefusedForeign();
    QTest::newRow("missing file") << "missing" << SafetyText::CopyFailed();
}

// A file the check refuses never reaches the server: its rows, the Back
// folder and the program folder stay as they were, and the window stays.
void TestBackup::serverRestoreRefusedChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    SafetyFixture f(TestDatabase::Server, ProgramFolder::WithDatabase);
    QVERIFY2(f.database.isValid(), qPrintable(f.database.error()));
    QCOMPARE(fillServer(f.database, QStringLiteral("Clinic A"), 3), QString());
    const QStringList before = everyRow(f.database);
    QString source = f.folder.file(QStringLiteral("Back/bad.mdbB"));
    if (kind == QLatin1String("text")) {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a database, only text\n");
    } else if (kind == QLatin1String("newer")) {
        source = makeBackupFile(f.folder, QStringLiteral("bad"), 2);
        QCOMPARE(runSql(source, {QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version + 1)}), QStringList());
    } else if (kind == QLatin1String("foreign")) {
        source = makeBackupFile(f.folder, QStringLiteral("bad"), 2);
        QCOMPARE(runSql(source, {QStringLiteral("CREATE TRIGGER t AFTER INSERT ON IDE BEGIN DELETE FROM Answer; END")}),
                 QStringList());
    }
    const QStringList backBefore = filesIn(f.folder.file(QStringLiteral("Back")));

    Frmbackup *w = openBackupWindow();
    child<QLineEdit>(w, "Text2")->setText(source);
    f.dialogs.answer(Dialogs::Answer::Yes);
    clickButton(w, "VisualButtonEx3");

    const QStringList said = f.dialogs.messageTexts();
    QCOMPARE(said.size(), 2);
    QVERIFY2(said[1].startsWith(message), qPrintable(said[1]));
    QCOMPARE(everyRow(f.database), before);
    QCOMPARE(filesIn(f.folder.file(QStringLiteral("Back"))), backBefore);
    QCOMPARE(stagedFiles(f.folder.path()), QStringList());
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(w->isVisible());
    QCOMPARE(RawDatabase(f.database).tryTakeWhole(), QString()); // no transaction left open
}

// A backup is one snapshot: what another workstation commits while it runs
// (a new subject, an edit of both rows of a subject) is not in the file, not
// even in part, while the server has it.
void TestBackup::serverBackupIsOneSnapshot()
{
    SafetyFixture f(TestDatabase::Server, ProgramFolder::WithDatabase);
    QVERIFY2(f.database.isValid(), qPrintable(f.database.error()));
    QCOMPARE(fillServer(f.database, QStringLiteral("Clinic A"), 3000), QString());
    const QStringList before = everyRow(f.database);
    RawDatabase workstation(f.database);
    QVERIFY2(workstation.isOpen(), qPrintable(workstation.error()));

    Frmbackup *w = openBackupWindow();
    const QString destination = f.folder.file(QStringLiteral("Back/today.mdbB"));
    child<QLineEdit>(w, "Text1")->setText(destination);
    int committed = 0;
    QStringList refused;
    QTimer writes;
    writes.setInterval(0);
    connect(&writes, &QTimer::timeout, [&] {
        if (!w->isCopying())
            return;
        const QString code = QStringLiteral("w%1").arg(committed);
        for (const QString &sql :
             {QStringLiteral("BEGIN"), QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES ('%1')").arg(code),
              QStringLiteral("INSERT INTO \"Answer\" (\"Code\") VALUES ('%1')").arg(code),
              QStringLiteral("UPDATE \"IDE\" SET \"FName\" = '%1' WHERE \"Code\" = '1'").arg(code),
              QStringLiteral("UPDATE \"Answer\" SET \"28\" = '3' WHERE \"Code\" = '1'"), QStringLiteral("COMMIT")})
            refused += workstation.run(sql);
        ++committed;
    });
    writes.start();
    clickButton(w, "VisualButtonEx2");
    writes.stop();

    QCOMPARE(refused, QStringList());
    QVERIFY2(committed > 0, "nothing was written while the backup ran");
    QCOMPARE(f.dialogs.messageTexts(), QStringList{SafetyText::BackupDone()});
    QCOMPARE(everyRow(destination), before);
    QCOMPARE(f.database.value(QStringLiteral("SELECT count(*) FROM \"IDE\" WHERE \"Code\" LIKE 'w%'")),
             QString::number(committed));
}

// The server stopped in the middle of a backup or a restore: the operator is
// told the connection was lost, no backup lies under the chosen name, and the
// server, once back, holds what it held.
void TestBackup::serverStoppedMidwayChangesNothing()
{
    PrivateServer server;
    QString output;
    QVERIFY2(server.start(&output), qPrintable(output));
    for (const bool restoring : {false, true}) {
        TestDatabase db(server.info, ProgramFolder::WithDatabase);
        QVERIFY2(db.isValid(), qPrintable(db.error()));
        if (restoring)
            db.actAs(TestDatabase::Role::Owner);
        QCOMPARE(fillServer(db, QStringLiteral("Clinic A"), 600), QString());
        const QStringList before = everyRow(db);
        ScriptedDialogs dialogs;
        const QString back = db.folder().file(QStringLiteral("Back"));
        const QString source = restoring ? makeBackupFile(db.folder(), QStringLiteral("B"), 5) : QString();
        const QStringList backBefore = filesIn(back);
        bool halted = false;
        // Stopped once rows are moving: for a restore, once the rows it
        // replaces are kept and the load has begun.
        const Backup::BlockHook stop = [&](qint64 position) {
            const bool loading =
                !restoring || QDir(back).entryList(QDir::Files, QDir::Name).size() > backBefore.size();
            if (!halted && position > 0 && loading)
                halted = TestDatabase::controlServer(QStringLiteral("halt"), server.state.path(), &output);
            return true;
        };
        const QString destination = db.folder().file(QStringLiteral("Back/today.mdbB"));
        const Backup::Outcome outcome = restoring ? Backup::restoreDatabase(nullptr, source, stop)
                                                  : Backup::makeBackup(nullptr, destination, stop);
        QVERIFY2(halted, qPrintable(output));
        QVERIFY2(TestDatabase::controlServer(QStringLiteral("resume"), server.state.path(), &output),
                 qPrintable(output));
        QCOMPARE(outcome.kind, Backup::Outcome::Reported);
        const QStringList said = dialogs.messageTexts();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(copyFailure(StoreMessages::connectionLostText())), qPrintable(said[0]));
        QCOMPARE(dialogs.requests.first().icon, Icon::Critical);
        RawDatabase afterwards(db); // a new connection: the old one went with the server
        QVERIFY2(afterwards.isOpen(), qPrintable(afterwards.error()));
        QCOMPARE(everyRow(afterwards), before);
        QCOMPARE(stagedFiles(db.folder().path()), QStringList());
        if (restoring) {
            // Only the copy of what the server held, which it still holds.
            QStringList kept = filesIn(back);
            for (const QString &name : backBefore)
                kept.removeAll(name);
            QCOMPARE(kept.size(), 1);
            QCOMPARE(everyRow(back + u'/' + kept.first()), before);
        } else {
            QCOMPARE(filesIn(back), backBefore);
        }
    }
}

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--crash-writer") == 0) {
        QCoreApplication app(argc, argv);
        return runCrashWriter(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]));
    }
    if (argc == 3 && std::strcmp(argv[1], "--lock-holder") == 0)
        return runLockHolder(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--committer") == 0) {
        QCoreApplication app(argc, argv);
        return runCommitter(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && std::strcmp(argv[1], "--holder") == 0) {
        QCoreApplication app(argc, argv);
        return runHolder(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]));
    }
    if (argc == 4 && (std::strcmp(argv[1], "--backup") == 0 || std::strcmp(argv[1], "--restore") == 0)) {
        QCoreApplication app(argc, argv);
        return runCopyInFolder(QString::fromLatin1(argv[1]), QString::fromLocal8Bit(argv[2]),
                               QString::fromLocal8Bit(argv[3]));
    }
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
