#include "command/CommandLine.h"

#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "command/DatabaseCommands.h"
#include "common/Folders.h"
#include "export/Exporter.h"

namespace {

constexpr int Complete = 0;
constexpr int Failed = 1;
constexpr int WrongArguments = 2;

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stderr);
    std::fflush(stderr);
}

QString usage()
{
    return QStringLiteral("Usage: Noravel --export PATH\n"
                          "  Exports every subject to PATH; the name's extension (.csv, .xlsx or .sav) "
                          "chooses the format.\n"
                          "       Noravel --create-database\n"
                          "       Noravel --import FILE\n"
                          "       Noravel --restore FILE\n"
                          "  The database owner's work on the PostgreSQL database that the program's\n"
                          "  Noravel.conf (or the environment variable NORAVEL_DATABASE) names: the first makes\n"
                          "  the program's tables in the empty database (or brings them up to this release) and\n"
                          "  sets up what the workstations' role may do, the second moves an existing DGBH.skn\n"
                          "  into it, the third replaces its rows with a backup's.");
}

// An interrupt or a termination ends the export as a cancel does, so that no
// temporary file is left behind.
volatile std::sig_atomic_t interrupted = 0;

void onSignal(int)
{
    interrupted = 1;
}

// (An absolute path: the work runs in the data folder.)
int exportAll(const QString &target)
{
    // The database the program's setting names, as for the windows.
    Export::Request request;
    request.target = target;
    int reported = -1; // the last tenth reported
    request.progress = [&](const Export::Progress &progress) {
        const qint64 done = progress.done, total = progress.total;
        if (reported < 0)
            say(QStringLiteral("Exporting %1 subjects to %2 ...").arg(total).arg(target));
        const int tenth = total > 0 ? int(done * 10 / total) : 10;
        if (tenth > reported && done > 0)
            say(QStringLiteral("  %1% (%2 of %3)").arg(tenth * 10).arg(done).arg(total));
        reported = qMax(reported, tenth);
        return interrupted == 0;
    };
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const Export::Result result = Export::exportSubjects(request);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // With the ages that are no whole number, when there are any.
    say(result.englishMessage());
    if (result.outcome == Export::Result::UnknownType)
        return WrongArguments;
    return result.ok() ? Complete : Failed;
}

// The commands: a name, what its one argument is called in the usage (none
// when it takes none; the argument is a path, taken from where the command
// was given), and the work.
struct Command
{
    const char *name;
    const char *argument;
    int (*work)(const QString &path);
};

constexpr Command Commands[] = {
    {"--export", "PATH", exportAll},
    {"--create-database", nullptr, [](const QString &) { return DatabaseCommands::createDatabase(); }},
    {"--import", "FILE", DatabaseCommands::importFile},
    {"--restore", "FILE", DatabaseCommands::restoreFile},
};

} // namespace

std::optional<int> CommandLine::run(int argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString first = arguments.first();
    const Command *command = nullptr;
    std::optional<QString> joined; // the argument given as --name=VALUE
    for (const Command &c : Commands) {
        const QString name = QString::fromLatin1(c.name);
        if (first == name) {
            command = &c;
        } else if (first.startsWith(name + u'=')) {
            command = &c;
            joined = first.mid(name.size() + 1);
        }
        if (command)
            break;
    }
    if (!command)
        return std::nullopt; // the windows; Qt's own options are theirs

    const QString name = QString::fromLatin1(command->name);
    const QString argument = QString::fromLatin1(command->argument);
    QString path;
    if (!command->argument) {
        if (arguments.size() != 1 || joined) {
            say(QStringLiteral("%1 takes no argument.\n").arg(name) + usage());
            return WrongArguments;
        }
    } else {
        if (arguments.size() != (joined ? 1 : 2)) {
            say(QStringLiteral("%1 takes one %2.\n").arg(name, argument) + usage());
            return WrongArguments;
        }
        path = joined ? *joined : arguments.at(1);
        if (path.isEmpty()) {
            say(QStringLiteral("%1 needs a %2.\n").arg(name, argument) + usage());
            return WrongArguments;
        }
        // Named from where the command was given, before the work moves to
        // the data folder.
        path = QFileInfo(path).absoluteFilePath();
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Noravel"));
    // The work is done in the data folder, with the setting of the program's
    // layout, as for the windows.
    const QString refused = Folders::begin(QCoreApplication::applicationDirPath());
    if (!refused.isEmpty()) {
        say(QStringLiteral("Noravel cannot work: %1.").arg(refused));
        return Failed;
    }
    return command->work(path);
}
