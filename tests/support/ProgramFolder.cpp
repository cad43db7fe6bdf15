/*
 * Builds a temporary program folder. It copies the build's .skn files there, leaving out DGBH.skn
 * when no database is wanted, and adds an empty Back folder. The working folder then points at it
 * until the destructor switches it back.
 */
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>

QString ProgramFolder::builtProgramFolder()
{
    return QString::fromUtf8(NORAVEL_BUILT_PROGRAM_DIR);
}

ProgramFolder::ProgramFolder(Contents contents)
{
    if (!m_dir.isValid())
        return;
    const QDir built(builtProgramFolder());
    // Each failed step clears ok but the remaining steps still run. isValid() then reports false,
    // and the working folder is not switched.
    bool ok = QDir(m_dir.path()).mkpath(QStringLiteral("Back"));
    const QStringList files = built.entryList({QStringLiteral("*.skn")}, QDir::Files);
    for (const QString &name : files) {
        if (name == QLatin1String("DGBH.skn") && contents == WithoutDatabase)
            continue;
        ok = QFile::copy(built.filePath(name), file(name)) && ok;
        // The copies are made owner read-write.
        QFile::setPermissions(file(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (contents == WithDatabase)
        ok = ok && QFile::exists(databasePath());
    // The previous folder is saved before switching, so the destructor restores it even when the
    // switch failed.
    m_previous = QDir::currentPath();
    m_ok = ok && QDir::setCurrent(m_dir.path());
}

ProgramFolder::~ProgramFolder()
{
    if (!m_previous.isEmpty())
        QDir::setCurrent(m_previous);
}

bool ProgramFolder::isValid() const
{
    return m_ok;
}

QString ProgramFolder::path() const
{
    return m_dir.path();
}

QString ProgramFolder::file(const QString &name) const
{
    return QDir(m_dir.path()).filePath(name);
}
