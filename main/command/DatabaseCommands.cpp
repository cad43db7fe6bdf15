#include "command/DatabaseCommands.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include "store/DatabaseSetting.h"
#include "store/ServerSetup.h"

namespace {

constexpr int Complete = 0;
constexpr int Failed = 1;
constexpr int WrongArguments = 2;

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

QString usage()
{
    return QStringLiteral("Usage: Noravel --create-database\n"
                          "       Noravel --import FILE\n"
                          "  Both work on the PostgreSQL database that the program folder's Noravel.conf (or the\n"
                          "  environment variable NORAVEL_DATABASE) names.");
}

// The server the program folder's setting names, or nothing (and why).
std::optional<DatabaseSetting> server()
{
    const DatabaseSetting &setting = DatabaseSetting::configured();
    switch (setting.kind()) {
    case DatabaseSetting::Server:
        return setting;
    case DatabaseSetting::Invalid:
        err(QStringLiteral("Error: the database setting cannot be used:\n") + setting.problem());
        return std::nullopt;
    case DatabaseSetting::File:
        break;
    }
    err(QStringLiteral("Error: no server is set up. Name the clinic's PostgreSQL database in %1 in the program "
                       "folder (%2), a line such as\n"
                       "    database = host=db.clinic.lan dbname=noravel user=noravel\n"
                       "or in the environment variable %3.")
            .arg(QString::fromLatin1(DatabaseSetting::FileName), QDir::currentPath(),
                 QString::fromLatin1(DatabaseSetting::Variable)));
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

int createDatabase()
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
    QFile::setPermissions(initial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return finish(ServerSetup::createDatabase(*target, initial, out));
}

int importFile(const QString &file)
{
    const std::optional<DatabaseSetting> target = server();
    if (!target)
        return Failed;
    return finish(ServerSetup::importFile(*target, file, out));
}

} // namespace

std::optional<int> DatabaseCommands::run(int argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString first = arguments.first();
    enum { Create, Import } work;
    QString file;
    if (first == QLatin1String("--create-database")) {
        if (arguments.size() != 1) {
            err(QStringLiteral("--create-database takes no argument.\n") + usage());
            return WrongArguments;
        }
        work = Create;
    } else if (first == QLatin1String("--import") || first.startsWith(QLatin1String("--import="))) {
        const bool joined = first != QLatin1String("--import");
        if (arguments.size() != (joined ? 1 : 2)) {
            err(QStringLiteral("--import takes one FILE.\n") + usage());
            return WrongArguments;
        }
        file = joined ? first.mid(9) : arguments.at(1);
        if (file.isEmpty()) {
            err(QStringLiteral("--import needs a FILE.\n") + usage());
            return WrongArguments;
        }
        // Named from where the command was given, before the program moves
        // to its own folder.
        file = QFileInfo(file).absoluteFilePath();
        work = Import;
    } else {
        return std::nullopt; // the windows; Qt's own options are theirs
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Noravel"));
    // The setting lies in the program folder, as for the windows.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    return work == Create ? createDatabase() : importFile(file);
}
