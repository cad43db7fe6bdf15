#include "common/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace SingleInstance {

namespace {

QHash<QString, int> &heldGuards()
{
    static QHash<QString, int> guards;
    return guards;
}

// Opens the guard file for reading, creating it when missing. A lock needs
// no more than read access, so every account that may use the folder opens
// the same file and takes the same guard, whoever made it; the file is made
// readable by all for that (it holds nothing). Never through a link.
int openGuardFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::fchmod(fd, 0644); // whatever the umask took away
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    return ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// The key under which this process keeps the guard of a program in a folder.
QString guardKey(const QString &folder, const QString &program)
{
    return QFileInfo(folder).canonicalFilePath() + u'\n' + program;
}

} // namespace

bool acquire(const QString &folder, const QString &program)
{
    const QString place = QFileInfo(folder).canonicalFilePath();
    const QString key = guardKey(folder, program);
    if (heldGuards().contains(key))
        return true;
    // The guard file lives in the program folder. Only where it is missing
    // and cannot be made there (a read-only folder), a guard of this account
    // alone: in its runtime folder under a name made from the folder.
    int fd = openGuardFile(QDir(place).filePath(QStringLiteral(".%1.lock").arg(program)));
    if (fd < 0) {
        QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty())
            runtime = QDir::tempPath();
        const QByteArray hash = QCryptographicHash::hash(place.toUtf8(), QCryptographicHash::Sha1).toHex();
        fd = openGuardFile(
            QDir(runtime).filePath(QStringLiteral("%1-%2.lock").arg(program, QString::fromLatin1(hash))));
    }
    if (fd < 0)
        return true; // no place for a guard at all: do not keep the clinic from working
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    heldGuards().insert(key, fd);
    return true;
}

void release(const QString &folder, const QString &program)
{
    const int fd = heldGuards().take(guardKey(folder, program));
    if (fd > 0)
        ::close(fd);
}

} // namespace SingleInstance
