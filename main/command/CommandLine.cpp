#include "command/CommandLine.h"

#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "export/Exporter.h"
#include "store/AssessmentStore.h"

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
                          "chooses the format.");
}

// An interrupt or a termination ends the export as a cancel does, so that no
// temporary file is left behind.
volatile std::sig_atomic_t interrupted = 0;

void onSignal(int)
{
    interrupted = 1;
}

int exportAll(const QString &path)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    // The database lies beside the program, as for its windows.
    Export::Request request;
    request.database = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(AssessmentStore::DefaultFile));
    request.target = target;
    int reported = -1; // the last tenth reported
    request.progress = [&](qint64 done, qint64 total) {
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
    say(result.englishMessage());
    if (result.outcome == Export::Result::UnknownType)
        return WrongArguments;
    return result.ok() ? Complete : Failed;
}

} // namespace

std::optional<int> CommandLine::run(int argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString first = arguments.first();
    QString path;
    if (first == QLatin1String("--export")) {
        if (arguments.size() != 2) {
            say(QStringLiteral("--export takes one PATH.\n") + usage());
            return WrongArguments;
        }
        path = arguments.at(1);
    } else if (first.startsWith(QLatin1String("--export="))) {
        if (arguments.size() != 1) {
            say(QStringLiteral("--export takes one PATH.\n") + usage());
            return WrongArguments;
        }
        path = first.mid(9);
    } else {
        return std::nullopt; // the windows; Qt's own options are theirs
    }
    if (path.isEmpty()) {
        say(QStringLiteral("--export needs a PATH.\n") + usage());
        return WrongArguments;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Noravel"));
    return exportAll(path);
}
