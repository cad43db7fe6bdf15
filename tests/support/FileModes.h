#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// What the system says of a file (never through a link: a link is itself).

inline struct stat statOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// The permission bits with the set-id and sticky bits; 0 when it is missing.
inline mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}
