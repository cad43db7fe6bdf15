#include "Backup.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTime>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Dialogs.h"
#include "Program.h"
#include "SafetyText.h"
#include "StoreMessages.h"
#include "calendar/PersianDate.h"
#include "common/Clock.h"
#include "common/StagedFile.h"
#include "store/AssessmentStore.h"
#include "store/DatabaseSetting.h"
#include "store/ServerTransfer.h"
#include "store/SqliteFile.h"

namespace Backup {

namespace {

// The window is let to process its pending events at the first block and
// then whenever this many milliseconds have passed: often enough that it
// stays live, seldom enough that the copy runs at the disk's pace.
constexpr int BreathMs = 5;
// Blocks go through a buffer of this many (about 1 MiB) before they are
// written.
constexpr int BlocksPerWrite = 256;
// The disk is set to write what was copied every this many bytes, so that
// the final sync finds most of the file written already.
constexpr qint64 WritebackBytes = 32 * 1024 * 1024;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void reportCopyFailure(QWidget *owner, const QString &description)
{
    Dialogs::message(owner, SafetyText::CopyFailed() + QStringLiteral("\r\n") + description,
                     Program::applicationTitle(), Dialogs::Icon::Critical);
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// The files SQLite keeps beside a database while it works on it.
const QStringList &companionSuffixes()
{
    static const QStringList suffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                         QStringLiteral("-shm")};
    return suffixes;
}

void removeCompanions(const QString &file)
{
    for (const QString &suffix : companionSuffixes())
        QFile::remove(file + suffix);
}

// The same file on the disk, also through another name or a link.
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    if (::stat(encoded(a).constData(), &sa) != 0 || ::stat(encoded(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Who may read what the program writes into the program folder and its Back
// folder: the owner alone, or, when the program folder lets its group write
// (a folder the clinic's accounts share), the folder's group too.
struct Access
{
    bool shared = false;
    gid_t group = 0;
    mode_t fileMode() const { return shared ? 0640 : 0600; }     // backups, kept copies
    mode_t dataMode() const { return shared ? 0660 : 0600; }     // a database made where there was none
    mode_t folderMode() const { return shared ? 0770 : 0700; }   // the Back folder
    // The mode with the shared folder's group.
    StagedFile::Access with(mode_t mode) const
    {
        return {mode, shared ? std::optional<gid_t>(group) : std::nullopt};
    }
};

Access programFolderAccess()
{
    Access access;
    struct stat folder {};
    if (::stat(encoded(QDir::currentPath()).constData(), &folder) == 0 && (folder.st_mode & S_IWGRP)) {
        access.shared = true;
        access.group = folder.st_gid;
    }
    return access;
}

// Makes the Back folder when it is missing, not readable by other accounts.
QString makeBackupFolder()
{
    const QString folder = backupFolder();
    const Access access = programFolderAccess();
    if (::mkdir(encoded(folder).constData(), access.folderMode()) != 0) {
        if (errno == EEXIST && QFileInfo(folder).isDir())
            return QString();
        return systemText(errno);
    }
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // A group this account may not give leaves the folder its owner's
        // alone (grant() takes the group's bits away): the accounts of the
        // folder's group then read no backup in it, but no other group does.
        StagedFile::grant(fd, access.with(access.folderMode()));
        ::close(fd);
    }
    return QString();
}

// Copies the whole of `in`, from its first byte, to `out` in blocks of
// BlockSize, read and written through a buffer of BlocksPerWrite blocks; the
// window runs at the first block and every BreathMs after, and the disk is
// set writing every WritebackBytes. Then cuts `out` to the length and writes
// it to the disk. Returns the failure's description (empty when done);
// *stopped when the hook stopped it.
QString copyBlocks(int in, int out, const BlockHook &beforeBlock, bool *stopped)
{
    *stopped = false;
    struct stat source {};
    if (::fstat(in, &source) != 0)
        return systemText(errno);
    const qint64 length = source.st_size;
    QByteArray buffer(BlocksPerWrite * BlockSize, Qt::Uninitialized);
    QElapsedTimer breath;
    qint64 position = 0;
    qint64 writtenBack = 0;
    if (::lseek(in, 0, SEEK_SET) < 0 || ::lseek(out, 0, SEEK_SET) < 0)
        return systemText(errno);
    while (position < length) {
        const qint64 chunk = qMin<qint64>(buffer.size(), length - position);
        for (qint64 done = 0; done < chunk;) {
            const ssize_t n = ::read(in, buffer.data() + done, size_t(chunk - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return systemText(errno);
            if (n == 0)
                return SafetyText::SourceShrank();
            done += n;
        }
        for (qint64 block = 0; block < chunk; block += BlockSize) {
            if (!breath.isValid() || breath.elapsed() >= BreathMs) {
                QCoreApplication::processEvents();
                breath.start();
            }
            if (beforeBlock && !beforeBlock(position + block)) {
                *stopped = true;
                return QString();
            }
        }
        // A short write (a disk filling up) is followed by one that fails
        // and says why.
        for (qint64 done = 0; done < chunk;) {
            const ssize_t n = ::write(out, buffer.constData() + done, size_t(chunk - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return systemText(n < 0 ? errno : ENOSPC);
            done += n;
        }
        position += chunk;
        if (position - writtenBack >= WritebackBytes) {
            ::sync_file_range(out, writtenBack, position - writtenBack, SYNC_FILE_RANGE_WRITE);
            writtenBack = position;
        }
    }
    struct stat target {};
    if (::fstat(out, &target) != 0)
        return systemText(errno);
    if (S_ISREG(target.st_mode) && target.st_size != length && ::ftruncate(out, length) != 0)
        return systemText(errno);
    // A copy reported done is on the disk. A device that is not a file
    // (a terminal, /dev/full) has nothing to sync.
    if (::fsync(out) != 0 && !(errno == EINVAL && !S_ISREG(target.st_mode)))
        return systemText(errno);
    return QString();
}

// Opens a file to read it whole; a folder is refused before anything is
// written. Returns -1 with the description.
int openSource(const QString &path, QString *error)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemText(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        *error = systemText(S_ISDIR(info.st_mode) ? EISDIR : errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies what `in` holds to the target through a staged file (StagedFile:
// made anew, never through a link) with the access given; the target is
// either left as it was or replaced by a whole copy that is on the disk.
Outcome copyWhole(QWidget *owner, int in, const QString &target, const StagedFile::Access &access,
                  const BlockHook &beforeBlock)
{
    StagedFile staged(target);
    if (!staged.create(access)) {
        reportCopyFailure(owner, staged.reason());
        return {Outcome::Reported, {}};
    }
    bool stopped = false;
    const QString error = copyBlocks(in, staged.descriptor(), beforeBlock, &stopped);
    if (stopped)
        return {Outcome::Stopped, {}};
    if (!error.isEmpty()) {
        reportCopyFailure(owner, error);
        return {Outcome::Reported, {}};
    }
    if (!staged.commit()) {
        reportCopyFailure(owner, staged.reason());
        return {Outcome::Reported, {}};
    }
    return {};
}

// The data file itself: where DGBH.skn is a link (the database kept on
// another disk), the file it leads to, so that the check, the copy and the
// swap work on the database and the link stays. A link that leads nowhere is
// refused with the reason in *problem.
QString realDataFile(QString *problem)
{
    const QString data = dataFile();
    const QFileInfo info(data);
    if (!info.isSymLink())
        return data;
    const QString real = info.canonicalFilePath();
    if (real.isEmpty()) {
        *problem = SafetyText::DataLinkBroken() + u'\n' + data + QStringLiteral(" -> ") + info.symLinkTarget();
        return data;
    }
    return real;
}

// Closes every store of the program and makes the data file whole: a
// journal or log a crash left beside it is recovered into it. Returns the
// reason the file cannot be copied now, or the empty text.
QString releaseDatabase(const QString &data)
{
    AssessmentStore::closeAll();
    if (AssessmentStore::openStores() != 0)
        return SafetyText::DatabaseStillOpen();
    if (!QFile::exists(data))
        return QString(); // the copy reports the missing file
    // Opening the file recovers it: the first read rolls a journal back, and
    // the store's journal mode writes a log into the file. Closing it leaves
    // the file alone as the whole database.
    QString error;
    {
        AssessmentStore recovering(data);
        error = recovering.errorText();
    }
    if (SqliteFile::crashLeftovers(data))
        return SafetyText::DatabaseNotWhole() + u'\n' + error;
    return QString();
}

// The old data file while a restore replaces it: the engine's exclusive
// lock, and a descriptor to read it through, closed after the lock goes.
struct OldFile
{
    std::optional<SqliteFile::Lock> lock;
    int fd = -1;
    ~OldFile() { release(); }
    void release()
    {
        lock.reset();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

QString inUse(const SqliteFile::Lock &lock)
{
    return SafetyText::DatabaseInUse() + u'\n' + lock.error();
}

QString refusalReason(const AssessmentStore::FileCheck &check)
{
    switch (check.verdict) {
    case AssessmentStore::FileCheck::Empty: return SafetyText::RefusedEmpty();
    case AssessmentStore::FileCheck::NotDatabase: return SafetyText::RefusedNotDatabase();
    case AssessmentStore::FileCheck::Damaged: return SafetyText::RefusedDamaged();
    case AssessmentStore::FileCheck::Foreign: return SafetyText::RefusedForeign();
    case AssessmentStore::FileCheck::Newer: return SafetyText::RefusedNewer();
    case AssessmentStore::FileCheck::Missing:
    case AssessmentStore::FileCheck::Unreadable: return SafetyText::RefusedUnreadable();
    case AssessmentStore::FileCheck::Usable: break;
    }
    return QString();
}


// ---- The clinic's server ----

// What the operator reads when a step on the server failed: in Persian what
// happened, then on a line of its own the server's own words.
QString serverFailure(const ServerTransfer::Result &result)
{
    QString text;
    switch (result.status) {
    case ServerTransfer::Result::ConnectionLost: text = StoreMessages::connectionLostText(); break;
    case ServerTransfer::Result::Busy: text = StoreMessages::busyText(); break;
    default: break;
    }
    if (result.error.isEmpty())
        return text;
    return text.isEmpty() ? result.error : text + u'\n' + result.error;
}

// The progress of a step on the server, as the copy of a file shows it: the
// window processes its pending events at the first call and then every
// BreathMs, and the hook may stop the step.
ServerTransfer::Progress serverProgress(const BlockHook &beforeBlock)
{
    auto breath = std::make_shared<QElapsedTimer>();
    return [breath, beforeBlock](qint64 done, qint64) {
        if (!breath->isValid() || breath->elapsed() >= BreathMs) {
            QCoreApplication::processEvents();
            breath->start();
        }
        return !beforeBlock || beforeBlock(done);
    };
}

// Writes what the transaction of `transfer` sees into the target through a
// staged file made anew (never through a link) with the access given: the
// file is written, checked as a restore source is, synced and renamed over
// the target; after a failure the target is as it was and the staged file
// is gone.
Outcome writeServerFile(QWidget *owner, ServerTransfer &transfer, const QString &target,
                        const StagedFile::Access &access, const BlockHook &beforeBlock)
{
    StagedFile file(target);
    if (!file.create(access)) {
        reportCopyFailure(owner, file.reason());
        return {Outcome::Reported, {}};
    }
    const QString staged = file.tempPath();
    const auto companions = qScopeGuard([&] { removeCompanions(staged); });
    const ServerTransfer::Result written = transfer.writeFile(staged, serverProgress(beforeBlock));
    if (written.status == ServerTransfer::Result::Stopped)
        return {Outcome::Stopped, {}};
    if (!written.ok()) {
        reportCopyFailure(owner, serverFailure(written));
        return {Outcome::Reported, {}};
    }
    // The engine wrote by the staged file's name: it must still be the file
    // made above.
    if (!file.stillNamed()) {
        reportCopyFailure(owner, systemText(ENOENT));
        return {Outcome::Reported, {}};
    }
    const AssessmentStore::FileCheck check = AssessmentStore::checkFile(staged);
    if (check.verdict != AssessmentStore::FileCheck::Usable) {
        reportCopyFailure(owner, check.detail);
        return {Outcome::Reported, {}};
    }
    if (!file.commit()) {
        reportCopyFailure(owner, file.reason());
        return {Outcome::Reported, {}};
    }
    return {};
}

Outcome serverUnreachable(QWidget *owner, const DatabaseSetting &server, const ServerTransfer::Result &result)
{
    if (result.status != ServerTransfer::Result::ConnectionLost) {
        reportCopyFailure(owner, serverFailure(result));
        return {Outcome::Reported, {}};
    }
    reportCopyFailure(owner, StoreMessages::serverUnavailableText() + u'\n' + server.address() + u'\n' + result.error);
    return {Outcome::Reported, {}};
}

// A backup of the server: one consistent snapshot of every table, written
// as an assessment database file.
Outcome backUpServer(QWidget *owner, const DatabaseSetting &server, const QString &destination,
                     const BlockHook &beforeBlock)
{
    ServerTransfer transfer(server);
    if (const ServerTransfer::Result begun = transfer.beginSnapshot(); !begun.ok())
        return serverUnreachable(owner, server, begun);
    const Access access = programFolderAccess();
    return writeServerFile(owner, transfer, destination, access.with(access.fileMode()), beforeBlock);
}

// A restore into the server: the chosen file is copied and the copy checked;
// then, in one transaction that holds every table against other writers, what
// the server holds is written into the Back folder and replaced by the file's
// rows. A refusal or failure anywhere leaves the server as it was.
// The entry a restored database gets: restored, from which file, by whom.
History::Entry restoreEntry(const QString &source)
{
    return History::event(History::Action::Restore, History::Source::Backup,
                          {{QStringLiteral("File"), QString(), QFileInfo(source).absoluteFilePath()}});
}

Outcome restoreServer(QWidget *owner, const DatabaseSetting &server, const QString &source,
                      const BlockHook &beforeBlock)
{
    // The copy is checked and loaded: what is checked is what is loaded, and
    // the chosen file is only read. It is never installed: it goes when
    // the restore ends.
    StagedFile copy(dataFile());
    QString error;
    const int in = openSource(source, &error);
    if (in < 0) {
        reportCopyFailure(owner, error);
        return {Outcome::Reported, {}};
    }
    if (!copy.create(StagedFile::Access{0600, {}})) {
        ::close(in);
        reportCopyFailure(owner, copy.reason());
        return {Outcome::Reported, {}};
    }
    const QString staged = copy.tempPath();
    const auto companions = qScopeGuard([&] { removeCompanions(staged); });
    bool stopped = false;
    error = copyBlocks(in, copy.descriptor(), beforeBlock, &stopped);
    ::close(in);
    if (stopped)
        return {Outcome::Stopped, {}};
    if (!error.isEmpty()) {
        reportCopyFailure(owner, error);
        return {Outcome::Reported, {}};
    }
    const AssessmentStore::FileCheck check = AssessmentStore::checkFile(staged);
    if (check.verdict != AssessmentStore::FileCheck::Usable) {
        QString text = SafetyText::RestoreRefused() + u'\n' + refusalReason(check);
        if (!check.detail.isEmpty())
            text += u'\n' + check.detail;
        Dialogs::message(owner, text, SafetyText::ErrorTitle(), Dialogs::Icon::Warning);
        return {Outcome::Reported, {}};
    }

    ServerTransfer transfer(server);
    if (const ServerTransfer::Result begun = transfer.beginReplace(); begun.status == ServerTransfer::Result::NotOwner) {
        // The workstations' role may not replace the history: the owner
        // restores, with the command named here.
        Dialogs::message(owner,
                         SafetyText::RestoreIsTheOwners().arg(begun.error) + u'\n'
                             + QStringLiteral("Noravel --restore '%1'").arg(QFileInfo(source).absoluteFilePath()),
                         SafetyText::ErrorTitle(), Dialogs::Icon::Warning);
        return {Outcome::Reported, {}};
    } else if (!begun.ok()) {
        return serverUnreachable(owner, server, begun);
    }
    // What the restore replaces is kept, so that a wrong restore can be undone.
    if (const QString made = makeBackupFolder(); !made.isEmpty()) {
        reportCopyFailure(owner, made);
        return {Outcome::Reported, {}};
    }
    const QDateTime now = Clock::now();
    const QString kept = QDir(backupFolder()).filePath(keptFileName(dateText(now.date()), timeText(now.time())));
    const Access access = programFolderAccess();
    if (const Outcome keeping = writeServerFile(owner, transfer, kept, access.with(access.fileMode()), beforeBlock);
        keeping.kind != Outcome::Done)
        return keeping;
    ServerTransfer::Result loaded = transfer.loadFile(staged, serverProgress(beforeBlock));
    // The restored database says in its history that it was restored, from
    // which file and by whom, in the restore's own transaction.
    if (loaded.ok())
        loaded = transfer.addEntries({restoreEntry(source)});
    if (loaded.ok())
        loaded = transfer.commit();
    if (loaded.status == ServerTransfer::Result::Stopped)
        return {Outcome::Stopped, {}};
    if (!loaded.ok()) {
        reportCopyFailure(owner, serverFailure(loaded));
        return {Outcome::Reported, {}};
    }
    return {};
}

} // namespace

QString dataFile()
{
    return QDir::current().filePath(QString::fromLatin1(AssessmentStore::DefaultFile));
}

QString backupFolder()
{
    return QDir::current().filePath(SafetyText::BackupFolder());
}

QString dateText(const QDate &date)
{
    return PersianDate(date, 4);
}

QString timeText(const QTime &time)
{
    return QString::number(time.hour()) + u'.' + QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString proposedName(const QString &date, const QString &time)
{
    return SafetyText::ProposedNameStart() + date + SafetyText::ProposedNameTime() + time
           + SafetyText::ProposedNameEnd() + SafetyText::BackupExtension();
}

QString keptFileName(const QString &date, const QString &time)
{
    const QString base = SafetyText::BeforeRestoreName() + proposedName(date, time);
    const QDir folder(backupFolder());
    QString name = base;
    const QString stem = base.chopped(SafetyText::BackupExtension().size());
    for (int n = 2; folder.exists(name); ++n)
        name = stem + QStringLiteral(" (%1)").arg(n) + SafetyText::BackupExtension();
    return name;
}

int CopyFileInBlocks(QWidget *owner, const QString &source, const QString &destination, const BlockHook &beforeBlock)
{
    QString error;
    const int in = openSource(source, &error);
    if (in < 0) {
        reportCopyFailure(owner, error);
        return 0;
    }
    // Read and write: the file is created when missing and not emptied.
    const int out = ::open(encoded(destination).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                           programFolderAccess().fileMode());
    if (out < 0) {
        reportCopyFailure(owner, systemText(errno));
        ::close(in);
        return 0;
    }
    bool stopped = false;
    error = copyBlocks(in, out, beforeBlock, &stopped);
    if (::close(out) != 0 && error.isEmpty() && !stopped)
        error = systemText(errno);
    ::close(in);
    if (stopped)
        return 0;
    if (!error.isEmpty()) {
        reportCopyFailure(owner, error);
        return 0;
    }
    return 1;
}

Outcome makeBackup(QWidget *owner, const QString &destination, const BlockHook &beforeBlock)
{
    const DatabaseSetting &setting = DatabaseSetting::configured();
    if (setting.kind() == DatabaseSetting::Invalid)
        return {Outcome::Failed, StoreMessages::settingInvalidText() + u'\n' + setting.problem()};
    if (setting.isServer())
        return backUpServer(owner, setting, destination, beforeBlock);
    QString problem;
    const QString data = realDataFile(&problem);
    if (sameFile(destination, data)) {
        reportCopyFailure(owner, SafetyText::SameFileAsDatabase());
        return {Outcome::Reported, {}};
    }
    if (!problem.isEmpty())
        return {Outcome::Failed, problem};
    if (const QString reason = releaseDatabase(data); !reason.isEmpty())
        return {Outcome::Failed, reason};

    // Under the engine's shared lock no other program commits into the file,
    // so the bytes copied are one committed state. The file is read through
    // a descriptor opened under the lock and closed only after it: closing a
    // descriptor of the file would drop the lock.
    QString error;
    int in = -1;
    Outcome outcome;
    {
        SqliteFile::Lock lock(data, SqliteFile::Lock::Shared, AssessmentStore::busyTimeout());
        if (lock.result() == SqliteFile::Lock::InUse) {
            outcome = {Outcome::Failed, inUse(lock)};
        } else if ((in = openSource(data, &error)) < 0) {
            reportCopyFailure(owner, error); // a missing data file, as the copy finds it
            outcome = {Outcome::Reported, {}};
        } else if (!lock.held()) {
            reportCopyFailure(owner, lock.error());
            outcome = {Outcome::Reported, {}};
        } else {
            const Access access = programFolderAccess();
            outcome = copyWhole(owner, in, destination, access.with(access.fileMode()), beforeBlock);
        }
    }
    if (in >= 0)
        ::close(in);
    return outcome;
}

Outcome restoreDatabase(QWidget *owner, const QString &source, const BlockHook &beforeBlock)
{
    const DatabaseSetting &setting = DatabaseSetting::configured();
    if (setting.kind() == DatabaseSetting::Invalid)
        return {Outcome::Failed, StoreMessages::settingInvalidText() + u'\n' + setting.problem()};
    if (setting.isServer())
        return restoreServer(owner, setting, source, beforeBlock);
    QString problem;
    const QString data = realDataFile(&problem);
    if (!problem.isEmpty())
        return {Outcome::Failed, problem};
    if (const QString reason = releaseDatabase(data); !reason.isEmpty())
        return {Outcome::Failed, reason};

    // The source is copied beside the data file and checked there: what is
    // checked is what will be installed, and the chosen file is only read.
    // The copy goes (with what the engine kept beside it) unless installed.
    StagedFile copy(data);
    QString error;
    const int in = openSource(source, &error);
    if (in < 0) {
        reportCopyFailure(owner, error);
        return {Outcome::Reported, {}};
    }
    if (!copy.create(StagedFile::Access{0600, {}})) {
        ::close(in);
        reportCopyFailure(owner, copy.reason());
        return {Outcome::Reported, {}};
    }
    const QString staged = copy.tempPath();
    const auto companions = qScopeGuard([&] { removeCompanions(staged); });
    const int out = copy.descriptor();
    bool stopped = false;
    error = copyBlocks(in, out, beforeBlock, &stopped);
    ::close(in);
    if (stopped || !error.isEmpty()) {
        if (stopped)
            return {Outcome::Stopped, {}};
        reportCopyFailure(owner, error);
        return {Outcome::Reported, {}};
    }
    const AssessmentStore::FileCheck check = AssessmentStore::checkFile(staged);
    if (check.verdict != AssessmentStore::FileCheck::Usable) {
        QString text = SafetyText::RestoreRefused() + u'\n' + refusalReason(check);
        if (!check.detail.isEmpty())
            text += u'\n' + check.detail;
        Dialogs::message(owner, text, SafetyText::ErrorTitle(), Dialogs::Icon::Warning);
        return {Outcome::Reported, {}};
    }

    // The restored database says in its history that it was restored, from
    // which file and by whom: written into the copy before it takes the data
    // file's place, so that the data and its entry arrive together. (A copy
    // of an older version is upgraded here, as its first opening would.)
    {
        AssessmentStore restored(staged);
        QString error = restored.errorText();
        if (restored.isOpen())
            restored.recordEvent(restoreEntry(source), &error);
        if (!error.isEmpty()) {
            restored.close();
            reportCopyFailure(owner, error);
            return {Outcome::Reported, {}};
        }
    }

    // From here to the swap no other program may hold the old file: one
    // that did would go on writing into a file that no longer has its name.
    // The old file is read through a descriptor opened under the lock and
    // closed after it (closing one drops the lock).
    const bool replacing = QFileInfo::exists(data);
    OldFile held;
    const Access access = programFolderAccess();
    struct stat oldInfo {};
    if (replacing) {
        held.lock.emplace(data, SqliteFile::Lock::Exclusive, AssessmentStore::busyTimeout());
        if (held.lock->result() == SqliteFile::Lock::InUse)
            return {Outcome::Failed, inUse(*held.lock)};
        if (!held.lock->held()) {
            reportCopyFailure(owner, held.lock->error());
            return {Outcome::Reported, {}};
        }
        held.fd = openSource(data, &error);
        if (held.fd < 0 || ::fstat(held.fd, &oldInfo) != 0) {
            reportCopyFailure(owner, held.fd < 0 ? error : systemText(errno));
            return {Outcome::Reported, {}};
        }
    }

    // The restored file takes the place of the old one with its mode, its
    // group and, where this account may give it, its owner: what an
    // administrator set stays. A group that cannot be kept stops the restore.
    if (replacing) {
        const uid_t keepOwner = oldInfo.st_uid == ::geteuid() ? static_cast<uid_t>(-1) : oldInfo.st_uid;
        if (::fchown(out, keepOwner, oldInfo.st_gid) != 0
            && ::fchown(out, static_cast<uid_t>(-1), oldInfo.st_gid) != 0) {
            reportCopyFailure(owner, systemText(errno));
            return {Outcome::Reported, {}};
        }
        if (::fchmod(out, oldInfo.st_mode & 07777) != 0) {
            reportCopyFailure(owner, systemText(errno));
            return {Outcome::Reported, {}};
        }
    } else {
        // A database made where there was none: the owner's, and the shared
        // folder's group's. A group this account may not give leaves it the
        // owner's alone (grant() takes the group's bits away), so that the
        // group the system gave it reads nothing.
        StagedFile::grant(out, access.with(access.dataMode()));
    }

    // The replaced file is kept, so that a wrong restore can be undone.
    if (replacing) {
        if (const QString made = makeBackupFolder(); !made.isEmpty()) {
            reportCopyFailure(owner, made);
            return {Outcome::Reported, {}};
        }
        const QDateTime now = Clock::now();
        const QString kept =
            QDir(backupFolder()).filePath(keptFileName(dateText(now.date()), timeText(now.time())));
        const Outcome keeping = copyWhole(owner, held.fd, kept, access.with(access.fileMode()), beforeBlock);
        if (keeping.kind != Outcome::Done)
            return keeping;
    }

    // The old file was recovered before it was kept, so no journal or log
    // beside it holds anything of it; none may be applied to the new file.
    // The copy is synced and renamed over the data file; a restore is done
    // only once the folder's new entry is on the disk too.
    removeCompanions(data);
    const bool installed = copy.commit();
    held.release();
    if (!installed) {
        reportCopyFailure(owner, copy.reason());
        return {Outcome::Reported, {}};
    }
    return {};
}

} // namespace Backup
