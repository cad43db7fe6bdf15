// Backup at clinic scale: the backup window copies a database of a million
// subjects (about 327 MB) to a backup file, pressed as the operator presses
// BACKUP; the floor is the same file copied with `cp` and then `sync`. The
// two run in pairs in the same run, each pair in the other order than the
// last, with the disk synced and the earlier copies removed before each; the
// medians and their ratio are printed (the backup is to stay within 1.3
// times the floor).
//
// Usage: backup_bench [path/to/dgbh.sql]
//   NORAVEL_BENCH_DIR       folder of the cached database and of the program
//                           folder the window works in (default /tmp); it
//                           should lie on the disk to be measured
//   NORAVEL_BENCH_SUBJECTS  number of subjects (default 1000000)
//   NORAVEL_BENCH_PAIRS     number of paired runs (default 5)
//   NORAVEL_SOURCE_DIR      source tree, for assets/dgbh.sql and the skins

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ClinicDatabase.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "Program.h"
#include "safety/Frmbackup.h"
#include "safety/SafetyText.h"

namespace {

QString sourceDir()
{
    const QByteArray sourceDir = qgetenv("NORAVEL_SOURCE_DIR");
    if (!sourceDir.isEmpty())
        return QString::fromLocal8Bit(sourceDir);
    return QStringLiteral(NORAVEL_BENCH_SOURCE_DIR); // where the benchmark was built from
}

void syncDisk()
{
    QProcess::execute(QStringLiteral("sync"), {});
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `cp` of the database to the destination, then `sync`: the floor, in ms.
double copyAndSync(const QString &data, const QString &destination)
{
    QElapsedTimer timer;
    timer.start();
    const int result = QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cp \"$1\" \"$2\" && sync"),
                                                                QStringLiteral("sh"), data, destination});
    const double ms = timer.nsecsElapsed() / 1e6;
    if (result != 0) {
        std::fprintf(stderr, "cp and sync failed (%d)\n", result);
        std::exit(1);
    }
    return ms;
}

// The backup window's BACKUP pressed with the destination typed in, until
// it says the backup is made: in ms.
double backupWindow(const QString &destination)
{
    QStringList said;
    Dialogs::setHandler([&said](const Dialogs::Request &request) {
        said << request.text;
        return Dialogs::Reply{Dialogs::Answer::Yes, {}};
    });
    auto *window = new Frmbackup;
    window->show();
    QCoreApplication::processEvents();
    window->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(destination);
    auto *button = window->findChild<QPushButton *>(QStringLiteral("VisualButtonEx2"));
    QElapsedTimer timer;
    timer.start();
    button->click();
    const double ms = timer.nsecsElapsed() / 1e6;
    delete window;
    Dialogs::setHandler({});
    if (said != QStringList{SafetyText::BackupDone()}) {
        std::fprintf(stderr, "the backup did not succeed: %s\n", qPrintable(said.join(QStringLiteral(" / "))));
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QApplication::setQuitOnLastWindowClosed(false);
    Fonts::installFontSubstitutions();
    Program::setEndHandler([](int) {}); // the window ends the program after a backup; here it goes on

    const QString schemaScript =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir(sourceDir()).filePath(QStringLiteral("assets/dgbh.sql"));
    int subjects = 1000000;
    if (const QByteArray count = qgetenv("NORAVEL_BENCH_SUBJECTS"); !count.isEmpty())
        subjects = qMax(1, count.toInt());
    int pairs = 5;
    if (const QByteArray count = qgetenv("NORAVEL_BENCH_PAIRS"); !count.isEmpty())
        pairs = qMax(1, count.toInt());
    const QByteArray dirVar = qgetenv("NORAVEL_BENCH_DIR");
    const QDir dir(dirVar.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(dirVar));
    const QString cache = bench::cachedDatabase(dir, subjects, schemaScript);

    // A program folder: the skins, the database, an empty Back folder.
    const QString folder = dir.filePath(QStringLiteral("noravel-backup-bench"));
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder + QStringLiteral("/Back"))) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const QDir skins(QDir(sourceDir()).filePath(QStringLiteral("assets/skins")));
    for (const QString &skin : skins.entryList({QStringLiteral("*.skn")}, QDir::Files))
        QFile::copy(skins.filePath(skin), QDir(folder).filePath(skin));
    const QString data = QDir(folder).filePath(QStringLiteral("DGBH.skn"));
    if (!QFile::copy(cache, data)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(cache));
        return 1;
    }
    QDir::setCurrent(folder);
    const QString floorCopy = QDir(folder).filePath(QStringLiteral("Back/cp.mdbB"));
    const QString ourCopy = QDir(folder).filePath(QStringLiteral("Back/window.mdbB"));
    const auto clear = [&] {
        QFile::remove(floorCopy);
        QFile::remove(ourCopy);
        syncDisk();
    };

    std::printf("Backup of %s (%d subjects, %.1f MB) into Back/, %d paired runs\n", qPrintable(data), subjects,
                QFileInfo(data).size() / 1e6, pairs);
    std::printf("%-6s %14s %14s %8s\n", "pair", "cp+sync ms", "window ms", "ratio");
    // A first read puts the database in the page cache for both.
    clear();
    copyAndSync(data, floorCopy);
    std::vector<double> floors, ours, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double floorMs = 0, ourMs = 0;
        for (int turn = 0; turn < 2; ++turn) {
            clear();
            if ((turn == 0) == (pair % 2 == 0))
                floorMs = copyAndSync(data, floorCopy);
            else
                ourMs = backupWindow(ourCopy);
        }
        floors.push_back(floorMs);
        ours.push_back(ourMs);
        ratios.push_back(ourMs / floorMs);
        std::printf("%-6d %14.1f %14.1f %8.2f\n", pair + 1, floorMs, ourMs, ourMs / floorMs);
    }
    const double floorMedian = median(floors), ourMedian = median(ours);
    const double ratio = median(ratios);
    std::printf("%-6s %14.1f %14.1f %8.2f  (median of the pairs' ratios; limit 1.30: %s)\n", "median", floorMedian,
                ourMedian, ratio, ratio <= 1.3 ? "ok" : "OVER");
    if (QFile(ourCopy).size() != QFile(data).size()) {
        std::fprintf(stderr, "the backup is not as long as the database\n");
        return 1;
    }
    clear();
    QDir(folder).removeRecursively();
    return 0;
}
