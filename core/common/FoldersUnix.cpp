// The Unix side of Folders: the Debian package's places, its marker in the
// program folder, and who may change what a package install loads.
#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include "common/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "common/PackageInstall.h"

namespace Folders {

namespace {

bool lstatOf(const QString &path, struct stat &status)
{
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

bool writableByOthers(const struct stat &status)
{
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Why an account other than root could replace the entry at path, or change
// what lies in it when it is a folder: neither it nor any folder above it
// may be another account's or writable by others, except a folder like /tmp
// whose sticky bit keeps others from replacing the root's entries in it.
// Empty when none can.
QString changeableBy(const QString &path)
{
    QString current = QDir::cleanPath(path);
    struct stat status {};
    if (!lstatOf(current, status))
        return QStringLiteral("%1 cannot be examined").arg(current);
    if (status.st_uid != 0)
        return QStringLiteral("%1 belongs to an account other than root").arg(current);
    if (writableByOthers(status) && !S_ISLNK(status.st_mode))
        return QStringLiteral("%1 may be written by accounts other than root").arg(current);
    while (current != QLatin1String("/")) {
        const QString parent = QFileInfo(current).path();
        struct stat above {};
        if (!lstatOf(parent, above))
            return QStringLiteral("%1 cannot be examined").arg(parent);
        if (above.st_uid != 0)
            return QStringLiteral("%1 belongs to an account other than root").arg(parent);
        // A sticky folder lets others write, but not replace what is root's.
        if (writableByOthers(above) && !(above.st_mode & S_ISVTX))
            return QStringLiteral("%1 may be written by accounts other than root").arg(parent);
        current = parent;
    }
    return QString();
}

// As changeableBy(), for a path that need not exist: its nearest existing
// folder is checked.
QString changeableByEvenIfMissing(const QString &path)
{
    QString current = QDir::cleanPath(path);
    struct stat status {};
    while (!lstatOf(current, status) && current != QLatin1String("/"))
        current = QFileInfo(current).path();
    return changeableBy(current);
}

} // namespace

SystemPlaces systemPlaces()
{
    return {QStringLiteral(NORAVEL_INSTALL_FOLDER), QStringLiteral(NORAVEL_DATA_FOLDER),
            QStringLiteral(NORAVEL_CONFIG_FOLDER)};
}

bool installedBySystem(const QString &programFolder, const SystemPlaces &places)
{
    const QString packageFolder = QFileInfo(places.program).canonicalFilePath();
    if (packageFolder.isEmpty() || QDir::cleanPath(programFolder) != packageFolder)
        return false;
    struct stat status {};
    return lstatOf(QDir(packageFolder).filePath(PackageInstall::markerName()), status);
}

QString systemInstallProblem(const Layout &layout)
{
    // The programs, the skins and Qt's configuration beside them.
    QString problem = changeableBy(layout.program);
    if (!problem.isEmpty())
        return problem;
    // The marker, which says where the data and the configuration are.
    const QString marker = QDir(layout.program).filePath(PackageInstall::markerName());
    struct stat status {};
    if (!lstatOf(marker, status) || !S_ISREG(status.st_mode) || status.st_uid != 0 || writableByOthers(status))
        return QStringLiteral("%1 is not a file of root's that only root may write").arg(marker);
    // The configuration, which says which database every account works on.
    const QString configuration = layout.configuration;
    if (lstatOf(configuration, status)) {
        if (!S_ISREG(status.st_mode))
            return QStringLiteral("%1 is not a plain file").arg(configuration);
        problem = changeableBy(configuration);
    } else {
        problem = changeableByEvenIfMissing(QFileInfo(configuration).path());
    }
    return problem;
}

} // namespace Folders

#endif
