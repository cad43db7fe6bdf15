#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

// A copy of a program of the build that every account may run, for a test
// that runs it as another account (runuser): the build folder may lie where
// other accounts cannot reach, as in a checkout in root's home. The copies
// live in a folder of their own, removed when the test program ends. The
// empty text when the copy cannot be made.
inline QString runnableByEveryAccount(const QString &program)
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/noravel-programs-XXXXXX"));
    static QHash<QString, QString> copies;
    const auto known = copies.constFind(program);
    if (known != copies.constEnd())
        return *known;
    if (!folder.isValid() || ::chmod(QFile::encodeName(folder.path()).constData(), 0755) != 0)
        return QString();
    const QString copy = folder.filePath(QFileInfo(program).fileName());
    if (!QFile::copy(program, copy) || ::chmod(QFile::encodeName(copy).constData(), 0755) != 0)
        return QString();
    copies.insert(program, copy);
    return copy;
}
