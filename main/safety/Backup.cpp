#include "Backup.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Dialogs.h"
#include "Program.h"
#include "SafetyText.h"
#include "calendar/PersianDate.h"
#include "common/Clock.h"
#include "store/AssessmentStore.h"

namespace Backup {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void reportCopyFailure(QWidget *owner, const QString &description)
{
    Dialogs::message(owner, SafetyText::CopyFailed() + QStringLiteral("\r\n") + description,
                     Program::applicationTitle(), Dialogs::Icon::Critical);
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

// Whether a journal or log that SQLite would still apply lies beside the file.
bool recoveryPending(const QString &file)
{
    QFile journal(file + QStringLiteral("-journal"));
    if (journal.open(QIODevice::ReadOnly)) {
        char first = 0;
        if (journal.getChar(&first) && first != 0)
            return true;
    }
    return QFileInfo(file + QStringLiteral("-wal")).size() > 0;
}

// The same file on the disk, also through another name or a link.
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes what the system holds of a file or folder to the disk. Returns the
// system's description of a failure, or the empty text.
QString syncToDisk(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return systemText(errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    return result == 0 ? QString() : systemText(error);
}

QString folderOf(const QString &file)
{
    return QFileInfo(file).absolutePath();
}

// A file beside the target where its new content is written before it
// replaces the target in one rename.
QString stagingFile(const QString &target)
{
    const QFileInfo info(target);
    return QDir(info.absolutePath()).filePath(u'.' + info.fileName() + QStringLiteral(".part"));
}

// Renames the staged file over the target (an existing target is replaced
// in one step) and writes the folder's new entry to the disk.
QString install(const QString &staged, const QString &target)
{
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0)
        return systemText(errno);
    syncToDisk(folderOf(target), true); // the file itself is already on the disk
    return QString();
}

// Copies the source to the target through a staged file; the target is
// either left as it was or replaced by a whole copy.
Outcome copyWhole(QWidget *owner, const QString &source, const QString &target, const BlockHook &beforeBlock)
{
    bool stopped = false;
    const BlockHook hook = [&](qint64 position) {
        stopped = beforeBlock && !beforeBlock(position);
        return !stopped;
    };
    const QString staged = stagingFile(target);
    QFile::remove(staged);
    if (!CopyFileInBlocks(owner, source, staged, hook)) {
        QFile::remove(staged);
        return {stopped ? Outcome::Stopped : Outcome::Reported, {}};
    }
    if (const QString error = install(staged, target); !error.isEmpty()) {
        QFile::remove(staged);
        reportCopyFailure(owner, error);
        return {Outcome::Reported, {}};
    }
    return {};
}

// Closes every store of the program and makes the data file whole: a
// journal or log a crash left beside it is recovered into it. Returns the
// reason the file cannot be copied now, or the empty text.
QString releaseDatabase()
{
    AssessmentStore::closeAll();
    if (AssessmentStore::openStores() != 0)
        return SafetyText::DatabaseStillOpen();
    const QString data = dataFile();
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
    if (recoveryPending(data))
        return SafetyText::DatabaseNotWhole() + u'\n' + error;
    return QString();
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
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        reportCopyFailure(owner, in.errorString());
        return 0;
    }
    // Read and write: the file is created when missing and not emptied.
    QFile out(destination);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        reportCopyFailure(owner, out.errorString());
        return 0;
    }
    const qint64 length = in.size();
    qint16 block = BlockSize;
    QByteArray buffer(BlockSize, Qt::Uninitialized);
    qint64 position = 0;
    while (position < length) {
        QCoreApplication::processEvents();
        if (beforeBlock && !beforeBlock(position))
            return 0;
        if (length - position < block)
            block = static_cast<qint16>(length - position);
        const qint64 read = in.read(buffer.data(), block);
        if (read != block) {
            reportCopyFailure(owner, read < 0 ? in.errorString() : SafetyText::SourceShrank());
            return 0;
        }
        // A short write (a disk filling up) is followed by one that fails
        // and says why.
        for (qint64 written = 0; written < block;) {
            const qint64 n = out.write(buffer.constData() + written, block - written);
            if (n <= 0) {
                reportCopyFailure(owner, out.errorString());
                return 0;
            }
            written += n;
        }
        position += block;
    }
    if (!out.resize(length)) {
        reportCopyFailure(owner, out.errorString());
        return 0;
    }
    // A copy reported done is on the disk.
    if (::fsync(out.handle()) != 0 && errno != EINVAL) {
        reportCopyFailure(owner, systemText(errno));
        return 0;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        reportCopyFailure(owner, out.errorString());
        return 0;
    }
    in.close();
    return 1;
}

Outcome makeBackup(QWidget *owner, const QString &destination, const BlockHook &beforeBlock)
{
    const QString data = dataFile();
    if (sameFile(destination, data)) {
        reportCopyFailure(owner, SafetyText::SameFileAsDatabase());
        return {Outcome::Reported, {}};
    }
    if (const QString reason = releaseDatabase(); !reason.isEmpty())
        return {Outcome::Failed, reason};
    return copyWhole(owner, data, destination, beforeBlock);
}

Outcome restoreDatabase(QWidget *owner, const QString &source, const BlockHook &beforeBlock)
{
    if (const QString reason = releaseDatabase(); !reason.isEmpty())
        return {Outcome::Failed, reason};
    bool stopped = false;
    const BlockHook hook = [&](qint64 position) {
        stopped = beforeBlock && !beforeBlock(position);
        return !stopped;
    };

    // The source is copied beside the data file and checked there: what is
    // checked is what will be installed, and the chosen file is only read.
    const QString data = dataFile();
    const QString staged = stagingFile(data);
    QFile::remove(staged);
    removeCompanions(staged); // a journal a killed check left must not touch the new copy
    const auto discard = [&] {
        QFile::remove(staged);
        removeCompanions(staged);
    };
    if (!CopyFileInBlocks(owner, source, staged, hook)) {
        discard();
        return {stopped ? Outcome::Stopped : Outcome::Reported, {}};
    }
    const AssessmentStore::FileCheck check = AssessmentStore::checkFile(staged);
    if (check.verdict != AssessmentStore::FileCheck::Usable) {
        discard();
        QString text = SafetyText::RestoreRefused() + u'\n' + refusalReason(check);
        if (!check.detail.isEmpty())
            text += u'\n' + check.detail;
        Dialogs::message(owner, text, SafetyText::ErrorTitle(), Dialogs::Icon::Warning);
        return {Outcome::Reported, {}};
    }
    if (const QString error = syncToDisk(staged, false); !error.isEmpty()) {
        discard();
        reportCopyFailure(owner, error);
        return {Outcome::Reported, {}};
    }

    // The replaced file is kept, so that a wrong restore can be undone.
    if (QFile::exists(data)) {
        QDir().mkpath(backupFolder());
        const QDateTime now = Clock::now();
        const QString kept =
            QDir(backupFolder()).filePath(keptFileName(dateText(now.date()), timeText(now.time())));
        const Outcome keeping = copyWhole(owner, data, kept, hook);
        if (keeping.kind != Outcome::Done) {
            discard();
            return keeping;
        }
    }

    // The old file was recovered before it was kept, so no journal or log
    // beside it holds anything of it; none may be applied to the new file.
    removeCompanions(data);
    if (const QString error = install(staged, data); !error.isEmpty()) {
        discard();
        reportCopyFailure(owner, error);
        return {Outcome::Reported, {}};
    }
    return {};
}

} // namespace Backup
