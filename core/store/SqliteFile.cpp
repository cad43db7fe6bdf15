#include "SqliteFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <cerrno>
#include <cstring>
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Engine.h"
#include "Schema.h"
#include "common/WinFiles.h"

namespace SqliteFile {

namespace {

// The engine locks the bytes from 1 GiB on (the pending byte, the reserved
// byte and 510 shared bytes); the mark of an open store lies beyond them.
constexpr qint64 MarkOffset = 0x40000000 + 0x400;

using SqliteCode::Busy;
using SqliteCode::Locked;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// An SQLite URI that opens the file for reading and writing and never
// creates it. Every character that means something in a URI is escaped.
QString openUri(const QString &path)
{
    const QByteArray encoded = QUrl::toPercentEncoding(path, "/");
    return QStringLiteral("file:") + QString::fromLatin1(encoded) + QStringLiteral("?mode=rw");
}

// The files the engine makes beside the database, by the suffix of their names.
constexpr const char *SideSuffixes[] = {"-journal", "-wal", "-shm"};

#ifdef Q_OS_WIN
// On Windows the engine takes its locks with LockFileEx on the same bytes.
// Such a lock belongs to one handle (as an open file description's lock on
// Linux): closing another handle of the file does not drop it. The program's
// descriptors are the C library's, each over a handle of its own, opened
// with every sharing allowed, so that they never stand in the engine's way.
int openDescriptor(const QString &path, bool write)
{
    return WinFiles::openExisting(path, write);
}

void closeDescriptor(int fd)
{
    ::_close(fd);
}

HANDLE handleOf(int fd)
{
    return HANDLE(::_get_osfhandle(fd));
}

// Takes a lock of one byte without waiting: shared (a read lock) or
// exclusive. errno is EAGAIN when another handle holds a lock in the way.
bool lockByte(int fd, qint64 offset, bool exclusive)
{
    OVERLAPPED place {};
    place.Offset = DWORD(offset & 0xffffffff);
    place.OffsetHigh = DWORD(offset >> 32);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(handleOf(fd), flags, 0, 1, 0, &place))
        return true;
    const DWORD error = GetLastError();
    errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EAGAIN : EIO;
    return false;
}

void unlockByte(int fd, qint64 offset)
{
    OVERLAPPED place {};
    place.Offset = DWORD(offset & 0xffffffff);
    place.OffsetHigh = DWORD(offset >> 32);
    UnlockFileEx(handleOf(fd), 0, 1, 0, &place);
}

bool setLock(int fd, bool exclusive)
{
    return lockByte(fd, MarkOffset, exclusive);
}

// Whether a lock of one byte could be taken now; it is let go at once.
bool byteFree(int fd, qint64 offset, bool exclusive)
{
    if (!lockByte(fd, offset, exclusive))
        return false;
    unlockByte(fd, offset);
    return true;
}

bool sameFile(int fd, const QString &path)
{
    BY_HANDLE_FILE_INFORMATION held {}, named {};
    if (!GetFileInformationByHandle(handleOf(fd), &held))
        return false;
    HANDLE other = CreateFileW(WinFiles::native(path).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    const bool found = GetFileInformationByHandle(other, &named);
    CloseHandle(other);
    return found && held.dwVolumeSerialNumber == named.dwVolumeSerialNumber
           && held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}

// Whether something other than a regular file sits at path (a link or
// junction, a device, a folder). Nothing there at all is no problem.
bool plantedAt(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(WinFiles::native(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES
           && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}
#else
// Whether something other than a regular file sits at path (a link, a pipe,
// a device, a folder). Nothing there at all is no problem.
bool plantedAt(const QString &path)
{
    struct stat entry {};
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 && !S_ISREG(entry.st_mode);
}

int openDescriptor(const QString &path, bool write)
{
    return ::open(QFile::encodeName(path).constData(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
}

void closeDescriptor(int fd)
{
    ::close(fd);
}

bool setLock(int fd, bool exclusive)
{
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = MarkOffset;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool sameFile(int fd, const QString &path)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}
#endif

// The engine opens its journal by name and follows a link there: a link
// or a pipe put in the journal's place would have a write land in another
// file or the program wait on the pipe for ever.
QString sideFileProblem(const QString &path)
{
    for (const char *suffix : SideSuffixes) {
        const QString side = path + QLatin1String(suffix);
        if (plantedAt(side))
            return QStringLiteral("%1 is not a regular file (a link, a pipe or a folder); the database is not opened "
                                  "while it is there.")
                .arg(side);
    }
    return QString();
}

// Runs one statement to completion; the first value of its first row, when
// asked for. The query is finished before returning.
bool run(QSqlDatabase &db, const QString &sql, QVariant *value, QSqlError *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        *error = query.lastError();
        return false;
    }
    if (value)
        *value = query.next() ? query.value(0) : QVariant();
    query.finish();
    return true;
}

// The first column of every row of a statement with one bound text.
bool rows(QSqlDatabase &db, const QString &sql, const QString &bound, QList<QStringList> *result, QString *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        *error = Engine::text(query.lastError());
        return false;
    }
    if (!bound.isNull())
        query.addBindValue(bound);
    if (!query.exec()) {
        *error = Engine::text(query.lastError());
        return false;
    }
    result->clear();
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i).toString();
        *result << row;
    }
    if (query.lastError().isValid()) {
        *error = Engine::text(query.lastError());
        return false;
    }
    query.finish();
    return true;
}

// The engine's own tables, which a file may hold besides the program's.
bool isEngineTable(const QString &name)
{
    return name.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) == 0
           || name.startsWith(QLatin1String("sqlite_stat"), Qt::CaseInsensitive);
}

} // namespace

QString open(const QString &name, const QString &path, int busyTimeoutMs)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!db.isValid()) {
        const QString text = Engine::text(db.lastError());
        return text.isEmpty() ? QStringLiteral("The SQLite driver of Qt (QSQLITE) is not available.") : text;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString planted = sideFileProblem(absolute);
    if (!planted.isEmpty())
        return planted;
    db.setDatabaseName(openUri(absolute));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open())
        return Engine::text(db.lastError());
    QSqlError error;
    if (!run(db, QStringLiteral("PRAGMA trusted_schema=OFF"), nullptr, &error)) {
        db.close();
        return Engine::text(error);
    }
    return QString();
}

QString shapeProblem(QSqlDatabase &db)
{
    QString error;
    QList<QStringList> objects;
    if (!rows(db, QStringLiteral("SELECT type, name FROM sqlite_schema ORDER BY type, name"), QString(), &objects,
              &error))
        return error;
    for (const QStringList &object : std::as_const(objects)) {
        const QString &type = object.at(0);
        const QString &name = object.at(1);
        if (type == QLatin1String("view"))
            return QStringLiteral("the file holds a view, %1; the program's tables are tables only").arg(name);
        if (type == QLatin1String("trigger"))
            return QStringLiteral("the file holds a trigger, %1, which could change or drop what the program writes")
                .arg(name);
        if (type == QLatin1String("table") && !Schema::table(name) && !isEngineTable(name))
            return QStringLiteral("the file holds a table this program does not have: %1").arg(name);
    }

    // The tables of the file's version: a table of a later version is made
    // by the upgrade, and is no table of a file that does not say so.
    QList<QStringList> mark;
    if (!rows(db, QStringLiteral("PRAGMA user_version"), QString(), &mark, &error))
        return error;
    const int version = mark.isEmpty() ? 0 : mark.first().value(0).toInt();
    for (const Schema::Table &table : Schema::tables()) {
        QList<QStringList> found;
        // type: table, view, virtual or shadow; wr: 1 for a table without a row id.
        if (!rows(db, QStringLiteral("SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = ?"),
                  table.name, &found, &error))
            return error;
        if (table.since > qMax(version, 1)) { // a file without a version mark is of the first
            if (!found.isEmpty())
                return QStringLiteral("the file holds %1, a table of version %2, but is marked as of version %3")
                    .arg(table.name)
                    .arg(table.since)
                    .arg(version);
            continue;
        }
        if (found.isEmpty())
            return QStringLiteral("no such table: %1").arg(table.name);
        if (found.first().at(0) != QLatin1String("table") || found.first().at(1) != QLatin1String("0"))
            return QStringLiteral("%1 is not an ordinary table with a row id").arg(table.name);

        // origin pk: a primary key that is not the row id; u: a UNIQUE constraint.
        if (!rows(db, QStringLiteral("SELECT name, origin FROM pragma_index_list(?) WHERE origin IN ('pk', 'u')"),
                  table.name, &found, &error))
            return error;
        if (!found.isEmpty())
            return QStringLiteral("%1 has a key or a unique constraint of its own (%2)")
                .arg(table.name, found.first().at(0));

        QList<QStringList> keys;
        if (!rows(db, QStringLiteral("SELECT name, upper(type) FROM pragma_table_info(?) WHERE pk > 0"), table.name,
                  &keys, &error))
            return error;
        if (!table.hasId) {
            if (!keys.isEmpty())
                return QStringLiteral("%1 has a primary key (%2); it has none").arg(table.name, keys.first().at(0));
            continue;
        }
        // An INTEGER PRIMARY KEY of its own is the row id itself; every
        // other key (another type, several columns, DESC) came with an index
        // of origin pk, refused above.
        if (keys.size() != 1 || keys.first().at(0).compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0
            || keys.first().at(1) != QLatin1String("INTEGER"))
            return QStringLiteral("%1.ID is not the table's integer primary key").arg(table.name);
    }
    return QString();
}

namespace {

// The byte of the file lock that the engine's reserved lock takes (just
// after the pending byte at 1 GiB); see the engine's os_unix and os_win
// locking notes.
constexpr qint64 ReservedByte = 0x40000000 + 1;

// Whether some process holds the reserved lock of the file: a connection is
// in a write transaction.
bool writerHoldsFile(const QString &path)
{
#ifdef Q_OS_WIN
    // Windows cannot ask who holds a lock: the byte is locked for a moment
    // and let go. A writer that wanted it just then waits for it as for any
    // other connection (the busy timeout).
    const int fd = openDescriptor(path, false);
    if (fd < 0)
        return false;
    const bool held = !byteFree(fd, ReservedByte, true) && errno == EAGAIN;
    closeDescriptor(fd);
    return held;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = ReservedByte;
    probe.l_len = 1;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
#endif
}

bool journalHasContent(const QString &path)
{
    // Something else in the journal's place is not read (a pipe would never
    // answer); it stands in the way as a journal would.
    if (plantedAt(path + QStringLiteral("-journal")))
        return true;
    QFile journal(path + QStringLiteral("-journal"));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    char first = 0;
    return journal.getChar(&first) && first != 0;
}

} // namespace

bool crashLeftovers(const QString &path)
{
    if (QFileInfo(path + QStringLiteral("-wal")).size() > 0)
        return true;
    // Asked before and after the journal is read: a writer that began after
    // the first question still holds its lock at the second, and one that
    // held it at the first left no journal of its own behind unless it is
    // still writing.
    if (writerHoldsFile(path) || !journalHasContent(path))
        return false;
    return !writerHoldsFile(path) && journalHasContent(path);
}

Lock::Lock(const QString &path, Kind kind, int waitMs)
{
    static int serial = 0;
    m_connection = QStringLiteral("noravel-lock-%1").arg(++serial);
    m_error = SqliteFile::open(m_connection, path, waitMs);
    if (!m_error.isEmpty()) {
        release();
        m_result = Failed;
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // The handle goes before the connection is removed (release()).
    const auto fail = [&](Result result) {
        db = QSqlDatabase();
        release();
        m_result = result;
    };
    QSqlError error;
    const bool locked = kind == Shared
                            ? run(db, QStringLiteral("BEGIN"), nullptr, &error)
                                  && run(db, QStringLiteral("SELECT count(*) FROM sqlite_schema"), nullptr, &error)
                            : run(db, QStringLiteral("BEGIN EXCLUSIVE"), nullptr, &error);
    if (!locked) {
        const int code = error.nativeErrorCode().toInt();
        m_error = Engine::text(error);
        fail(code == Busy || code == Locked ? InUse : Failed);
        return;
    }
    // In write-ahead-log mode the engine's locks leave the file itself open
    // to writes (a checkpoint), and its newest pages lie in the log. The
    // program never leaves a file so; another program holds it that way.
    QVariant mode;
    if (!run(db, QStringLiteral("PRAGMA journal_mode"), &mode, &error)) {
        m_error = Engine::text(error);
        fail(Failed);
        return;
    }
    if (mode.toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
        m_error = QStringLiteral("another program holds the database in write-ahead-log mode");
        fail(InUse);
        return;
    }
    if (kind == Exclusive) {
        // The mark's write lock wants a descriptor open for writing; where
        // the file cannot be written, the mark is only looked at.
        m_markFd = openDescriptor(path, true);
        bool marked = false;
        if (m_markFd >= 0) {
            marked = setLock(m_markFd, true) || (errno != EAGAIN && errno != EACCES);
        } else if ((m_markFd = openDescriptor(path, false)) >= 0) {
#ifdef Q_OS_WIN
            // A handle that may only read can still take a lock: the mark's
            // byte is tried and let go.
            marked = byteFree(m_markFd, MarkOffset, true) || errno != EAGAIN;
#else
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = MarkOffset;
            lock.l_len = 1;
            marked = ::fcntl(m_markFd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK;
#endif
        } else {
            m_error = systemText(errno);
            fail(Failed);
            return;
        }
        // A file system without such locks marks nothing: the engine's lock
        // stands alone there.
        if (!marked) {
            m_error = QStringLiteral("the program has the database open in another process");
            fail(InUse);
            return;
        }
    }
    m_result = Held;
}

Lock::~Lock()
{
    release();
}

void Lock::release()
{
    if (!m_connection.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            if (db.isOpen()) {
                QSqlError ignored;
                run(db, QStringLiteral("ROLLBACK"), nullptr, &ignored); // nothing was written
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(m_connection);
        m_connection.clear();
    }
    // Only now: closing a descriptor of the file drops the engine's locks.
    if (m_markFd >= 0) {
        closeDescriptor(m_markFd);
        m_markFd = -1;
    }
}

OpenMark::~OpenMark()
{
    release();
}

bool OpenMark::acquire(const QString &path, int waitMs)
{
    release();
    QElapsedTimer waited;
    waited.start();
    const QString name = QFileInfo(path).absoluteFilePath();
    for (;;) {
        const int fd = openDescriptor(name, false);
        if (fd < 0)
            return false;
        if (setLock(fd, false)) {
            // A restore may have given the name to another file between the
            // open and the lock: mark the file that bears the name.
            if (sameFile(fd, path)) {
                m_fd = fd;
                return true;
            }
            closeDescriptor(fd);
        } else {
            const int e = errno;
            closeDescriptor(fd);
            if (e != EAGAIN && e != EACCES)
                return false;
        }
        if (waited.elapsed() >= waitMs)
            return false;
        QThread::msleep(10);
    }
}

void OpenMark::release()
{
    if (m_fd >= 0) {
        closeDescriptor(m_fd);
        m_fd = -1;
    }
}

} // namespace SqliteFile
