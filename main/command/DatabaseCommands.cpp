/*
 * Runs the three server commands. Each first resolves the configured database setting and stops
 * with status 1 and a reason on standard error unless the setting names a server. It then hands
 * the work to ServerSetup with out as the progress callback, and finish turns the result into a
 * printed message and an exit status. Creating a database first copies the initial DGBH.skn
 * compiled into the program into a temporary folder, so ServerSetup is given an ordinary file on
 * disk.
 */
#include "command/DatabaseCommands.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include "common/Folders.h"
#include "store/DatabaseSetting.h"
#include "store/ServerSetup.h"

namespace {

constexpr int Complete = 0;
constexpr int Failed = 1;

void out(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

void err(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stderr);
    std::fflush(stderr);
}

// The server the program's setting names, or nothing (and why).
std::optional<DatabaseSetting> server()
{
    const DatabaseSetting &setting = DatabaseSetting::configured();
    // A file setting is not refused inside the switch: it falls through to the message below,
    // because these commands work only on a server.
    switch (setting.kind()) {
    case DatabaseSetting::Server:
        return setting;
    case DatabaseSetting::Invalid:
        err(QStringLiteral("Error: the database setting cannot be used:\n") + setting.problem());
        return std::nullopt;
    case DatabaseSetting::File:
        break;
    }
    err(QStringLiteral("Error: no server is set up. Name the clinic's PostgreSQL database in %1, "
                       "a line such as\n"
                       "    database = host=db.clinic.lan dbname=noravel user=noravel sslmode=verify-full\n"
                       "or in the environment variable %2.")
            .arg(Folders::configuration(), QString::fromLatin1(DatabaseSetting::Variable)));
    return std::nullopt;
}

int finish(const ServerSetup::Result &result)
{
    if (!result.ok) {
        err(QStringLiteral("Error: ") + result.message);
        return Failed;
    }
    out(result.message);
    return Complete;
}

} // namespace

int DatabaseCommands::createDatabase()
{
    const std::optional<DatabaseSetting> target = server();
    if (!target)
        return Failed;
    // The initial database compiled into the program: the same question texts
    // and settings row as a new DGBH.skn.
    QTemporaryDir folder;
    const QString initial = folder.filePath(QStringLiteral("DGBH.skn"));
    if (!folder.isValid() || !QFile::copy(QStringLiteral(":/initial/DGBH.skn"), initial)) {
        err(QStringLiteral("Error: the program's initial database could not be laid out in a temporary folder."));
        return Failed;
    }
    // A file copied out of Qt's resources keeps the resource's read-only permission, so the copy
    // is made writable for its owner before ServerSetup opens it.
    QFile::setPermissions(initial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return finish(ServerSetup::createDatabase(*target, initial, out));
}

int DatabaseCommands::importFile(const QString &file)
{
    const std::optional<DatabaseSetting> target = server();
    if (!target)
        return Failed;
    return finish(ServerSetup::importFile(*target, file, out));
}

int DatabaseCommands::restoreFile(const QString &file)
{
    const std::optional<DatabaseSetting> target = server();
    if (!target)
        return Failed;
    return finish(ServerSetup::restoreFile(*target, file, QDir::current().filePath(QStringLiteral("Back")), out));
}
