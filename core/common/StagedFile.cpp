#include "common/StagedFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_WIN
#include "common/WinFiles.h"
#endif

namespace {

constexpr qsizetype BufferSize = 1 << 20;
[[maybe_unused]] constexpr mode_t PermissionBits = 0777;

[[maybe_unused]] QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// write() until every byte is out; the error number, or 0.
int writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC; // a regular file that takes nothing more is full
        data += n;
        size -= n;
    }
    return 0;
}

// Syncs a folder, so that a rename in it is on the disk; the error number, or 0.
// (Windows writes the new name through to the disk as part of the rename.)
int syncFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return 0;
#else
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
#endif
}

} // namespace

StagedFile::Access StagedFile::Access::of(const QString &path, const Access &otherwise)
{
#ifdef Q_OS_WIN
    // Windows keeps no permission bits or group: a new file takes the access
    // list its folder hands down, as the file it replaces did.
    Q_UNUSED(path);
    return otherwise;
#else
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return otherwise;
    return Access{mode_t(info.st_mode & PermissionBits), info.st_gid};
#endif
}

StagedFile::StagedFile(const QString &target)
    : m_target(QFileInfo(target).absoluteFilePath())
{
}

StagedFile::~StagedFile()
{
    if (!m_committed)
        discard();
}

StagedFile::Problem StagedFile::problemOf(int error)
{
    switch (error) {
    case 0:
        return Problem::None;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY: // Windows: a file of that name that another program holds open
        return Problem::Refused;
    case ENOENT:
    case ENOTDIR:
        return Problem::NoFolder;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
        return Problem::DiskFull;
    default:
        return Problem::Other;
    }
}

bool StagedFile::noteFailure(int error)
{
    if (m_problem == Problem::None) {
        m_problem = problemOf(error);
        if (m_problem == Problem::None)
            m_problem = Problem::Other;
        m_reason = QString::fromLocal8Bit(std::strerror(error));
    }
    return false;
}

int StagedFile::grant(int fd, const Access &access)
{
#ifdef Q_OS_WIN
    // The access list the folder hands down decides (the data folder's is
    // laid out for the clinic's accounts by the setup program).
    Q_UNUSED(fd);
    Q_UNUSED(access);
    return 0;
#else
    mode_t mode = access.mode & PermissionBits;
    int refused = 0;
    if (access.group && ::fchown(fd, static_cast<uid_t>(-1), *access.group) != 0) {
        // Not a group of this account's (or a file system without owners):
        // the file keeps the group it has, which gets nothing.
        refused = errno;
        mode &= ~mode_t(S_IRWXG);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return refused ? refused : errno;
    // Made with at most these bits (the umask only takes away): a change is
    // needed only to add what the umask took, or to take the group's away.
    if ((info.st_mode & PermissionBits) != mode && ::fchmod(fd, mode) != 0) {
        const int error = errno;
        // Refused: what the system keeps is no more open than asked, unless
        // the file system keeps no permissions of its own.
        if ((info.st_mode & PermissionBits & ~mode) != 0) {
            // The group it could not be given must not read it; a last try
            // with the permissions it has less the unasked ones.
            if (::fchmod(fd, info.st_mode & PermissionBits & mode) != 0 && !refused)
                refused = error;
        } else if (!refused) {
            refused = error;
        }
    }
    return refused;
#endif
}

bool StagedFile::create(const Access &access)
{
    const QFileInfo info(m_target);
    if (info.isDir())
        return fail(EISDIR);
    // A hidden name in the same folder (a rename never crosses disks), that
    // says what it is should it ever be left behind by a crash.
    const QString folder = info.absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(info.fileName())
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const QString path = QDir(folder).filePath(name);
#ifdef Q_OS_WIN
        // Made anew (never through a link or junction); another library may
        // open it by its name to write it meanwhile, but nobody may rename or
        // remove it while it is open here.
        const int fd = WinFiles::createNew(path, WinFiles::Sharing::ReadWrite);
#else
        // O_EXCL: nothing that lies under the name is opened, a link least
        // of all; O_NOFOLLOW says so again.
        const int fd = ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              access.mode & PermissionBits);
#endif
        if (fd >= 0) {
            m_fd = fd;
            m_temp = path;
            m_buffer.reset(new char[BufferSize]);
            m_used = 0;
            // Whatever of the access the system refuses leaves the file less
            // open than asked (grant()), never more: no reason to give up.
            grant(fd, access);
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

QString StagedFile::pathForOthers() const
{
#ifdef Q_OS_WIN
    // No /proc; the staged name cannot be taken from the file while it is
    // open here (it is made without sharing for removal).
    return m_temp;
#else
    if (m_fd < 0)
        return m_temp;
    const QString own = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    return QFileInfo::exists(own) ? own : m_temp;
#endif
}

bool StagedFile::stillNamed() const
{
#ifdef Q_OS_WIN
    return m_fd >= 0 && WinFiles::sameFile(m_fd, m_temp);
#else
    struct stat made {}, named {};
    return m_fd >= 0 && ::fstat(m_fd, &made) == 0 && ::lstat(encoded(m_temp).constData(), &named) == 0
           && made.st_dev == named.st_dev && made.st_ino == named.st_ino;
#endif
}

bool StagedFile::flush()
{
    if (m_problem != Problem::None)
        return false;
    if (m_used == 0)
        return true;
    if (m_fd < 0)
        return fail(EBADF);
    const int error = writeAll(m_fd, m_buffer.get(), m_used);
    m_used = 0;
    return error ? fail(error) : true;
}

bool StagedFile::write(const char *data, qsizetype size)
{
    if (m_problem != Problem::None)
        return false;
    if (m_fd < 0)
        return fail(EBADF);
    if (m_used + size > BufferSize && !flush())
        return false;
    if (size >= BufferSize) {
        const int error = writeAll(m_fd, data, size);
        return error ? fail(error) : true;
    }
    std::memcpy(m_buffer.get() + m_used, data, size_t(size));
    m_used += size;
    return true;
}

bool StagedFile::commit()
{
    if (m_problem != Problem::None || m_temp.isEmpty() || m_fd < 0) {
        if (m_problem == Problem::None)
            fail(EBADF);
        discard();
        return false;
    }
    bool ok = flush();
#ifdef Q_OS_WIN
    // Windows writes a file's buffers (also those another library wrote
    // through its own handle) with FlushFileBuffers.
    if (ok && !WinFiles::flush(m_fd))
        ok = fail(errno);
#else
    if (ok && ::fsync(m_fd) != 0)
        ok = fail(errno);
#endif
    if (::close(m_fd) != 0 && ok)
        ok = fail(errno);
    m_fd = -1;
#ifdef Q_OS_WIN
    // Over a target that another program holds open with sharing for
    // removal too; a target held open without it refuses (EBUSY, EACCES).
    if (ok && !WinFiles::replace(m_temp, m_target))
        ok = fail(errno);
#else
    if (ok && ::rename(encoded(m_temp).constData(), encoded(m_target).constData()) != 0)
        ok = fail(errno);
#endif
    if (!ok) {
        discard();
        return false;
    }
    m_renamed = true;
    m_committed = true;
    m_buffer.reset();
    // The new entry is on the disk only once the folder is synced.
    if (const int error = syncFolder(QFileInfo(m_target).absolutePath()))
        return fail(error);
    return true;
}

void StagedFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_buffer.reset();
    m_used = 0;
    if (!m_temp.isEmpty() && !m_committed) {
#ifdef Q_OS_WIN
        WinFiles::remove(m_temp);
#else
        ::unlink(encoded(m_temp).constData());
#endif
        m_temp.clear();
    }
}
