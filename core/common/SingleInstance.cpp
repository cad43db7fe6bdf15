#include "common/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace SingleInstance {

namespace {

QHash<QString, int> &heldGuards()
{
    static QHash<QString, int> guards;
    return guards;
}

int openGuardFile(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
    // The guard file lives in the program folder; where that folder cannot be
    // written, in the user's runtime folder under a name made from the folder.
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
