#include "export/StagedFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "common/WinFiles.h"

namespace {

constexpr qsizetype BufferSize = 1 << 20;

QByteArray encoded(const QString &path)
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

// Syncs a folder, so that a rename in it is on the disk. (Windows writes
// the new name through to the disk as part of the rename itself.)
void syncFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
#else
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

} // namespace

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

bool StagedFile::create()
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
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QString path = QDir(folder).filePath(name);
#ifdef Q_OS_WIN
        const int fd = WinFiles::createNew(path);
#else
        const int fd = ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
        if (fd >= 0) {
            m_fd = fd;
            m_temp = path;
            m_buffer.reset(new char[BufferSize]);
            m_used = 0;
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

bool StagedFile::flushBuffer()
{
    if (m_used == 0)
        return true;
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
    if (m_used + size > BufferSize && !flushBuffer())
        return false;
    if (size >= BufferSize) {
        const int error = writeAll(m_fd, data, size);
        return error ? fail(error) : true;
    }
    std::memcpy(m_buffer.get() + m_used, data, size_t(size));
    m_used += size;
    return true;
}

bool StagedFile::closeForOthers()
{
    if (m_fd < 0)
        return m_problem == Problem::None;
    const bool flushed = flushBuffer();
    ::close(m_fd);
    m_fd = -1;
    return flushed;
}

bool StagedFile::commit()
{
    if (m_problem != Problem::None || m_temp.isEmpty()) {
        discard();
        return false;
    }
    bool ok = true;
    if (m_fd < 0) {
        // Written by another library: open it again to sync it.
#ifdef Q_OS_WIN
        // Windows writes a file's buffers only through a handle that may write.
        m_fd = WinFiles::openExisting(m_temp, true);
#else
        m_fd = ::open(encoded(m_temp).constData(), O_RDONLY | O_CLOEXEC);
#endif
        if (m_fd < 0)
            ok = fail(errno);
    } else {
        ok = flushBuffer();
    }
#ifdef Q_OS_WIN
    if (ok && !WinFiles::flush(m_fd))
        ok = fail(errno);
#else
    if (ok && ::fsync(m_fd) != 0)
        ok = fail(errno);
#endif
    if (m_fd >= 0 && ::close(m_fd) != 0 && ok)
        ok = fail(errno);
    m_fd = -1;
#ifdef Q_OS_WIN
    // Over a target that another program holds open with sharing for
    // removal too; a target held open without it refuses (EBUSY).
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
    m_committed = true;
    syncFolder(QFileInfo(m_target).absolutePath());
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
