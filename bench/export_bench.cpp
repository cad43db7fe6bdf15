// The research export at clinic scale: a database of a million subjects
// (and a tenth of that, to show that memory does not grow with the rows),
// exported to CSV, Excel and SPSS, each in a process of its own so that its
// peak memory is its own. The floor for CSV is the sqlite3 tool printing the
// same join as CSV (`sqlite3 -csv`) in the same run; the CSV export's time is
// given as a ratio to it.
//
// Usage: export_bench [SUBJECTS...]          (default: 100000 1000000)
//   NORAVEL_BENCH_DIR  folder of the databases and the exported files
//                      (default /tmp); a database is made once per size and kept
//   SQLITE3            the sqlite3 tool (default: sqlite3 on the PATH)

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

#include "TestFiles.h"
#include "export/Exporter.h"
#include "store/Engine.h"
#include "store/Schema.h"

namespace {

QString benchFolder()
{
    const QString folder = qEnvironmentVariable("NORAVEL_BENCH_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

QString sqliteTool()
{
    return qEnvironmentVariable("SQLITE3", QStringLiteral("sqlite3"));
}

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

void exec(sqlite3 *db, const QString &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK)
        fail(QStringLiteral("%1: %2").arg(sql.left(200), QString::fromUtf8(message ? message : "")));
}

qint64 subjectsIn(const QString &file)
{
    sqlite3 *db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM IDE", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// A database of `subjects` subjects, made from the program's initial
// database by SQL alone: names, ages, dates and answers (0 to 3, one in 40
// left empty) drawn by arithmetic on the subject's number.
QString database(qint64 subjects)
{
    const QString file = QDir(benchFolder()).filePath(QStringLiteral("export-bench-%1.skn").arg(subjects));
    if (QFile::exists(file) && subjectsIn(file) == subjects)
        return file;
    const QString temporary = file + QStringLiteral(".tmp");
    QFile::remove(temporary);
    const QString initial = QStringLiteral(NORAVEL_BUILT_PROGRAM_DIR "/DGBH.skn");
    if (!QFile::copy(initial, temporary))
        fail(QStringLiteral("cannot copy %1").arg(initial));
    QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::fprintf(stderr, "Making %s with %lld subjects...\n", qPrintable(file), subjects);
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(temporary).constData(), &db) != SQLITE_OK)
        fail(QStringLiteral("cannot open %1").arg(temporary));
    exec(db, QStringLiteral("PRAGMA synchronous=OFF"));
    exec(db, QStringLiteral("BEGIN"));
    // The indexes are made again after the rows, which is quicker.
    for (const Schema::Index &index : Schema::indexes())
        exec(db, QStringLiteral("DROP INDEX IF EXISTS %1").arg(index.name));
    const QString numbers =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(subjects);
    auto pick = [](const QStringList &pool, const QString &seed) {
        QStringList quoted;
        for (const QString &value : pool)
            quoted << u'\'' + value + u'\'';
        QString cases = QStringLiteral("(CASE (") + seed + QStringLiteral(") % ") + QString::number(pool.size());
        for (int k = 0; k < quoted.size(); ++k)
            cases += QStringLiteral(" WHEN ") + QString::number(k) + QStringLiteral(" THEN ") + quoted.at(k);
        return cases + QStringLiteral(" END)");
    };
    // Built by concatenation: the SQL holds % signs that QString::arg() must not see.
    const QString ide =
        numbers
        + QStringLiteral("INSERT INTO IDE (Code, FName, LName, Sen, Tahsil, \"Date\", \"Time\", Jens, Taahol, \"Group\") "
                         "SELECT i, ")
        + pick({QStringLiteral("علي"), QStringLiteral("زهرا"), QStringLiteral("محمد"), QStringLiteral("فاطمه"),
                QStringLiteral("حسين"), QStringLiteral("مريم"), QStringLiteral("رضا"), QStringLiteral("سارا"),
                QStringLiteral("مهدي"), QStringLiteral("نرگس"), QStringLiteral("امير"), QStringLiteral("ليلا")},
               QStringLiteral("i"))
        + u','
        + pick({QStringLiteral("احمدي"), QStringLiteral("محمدي"), QStringLiteral("حسيني"), QStringLiteral("رضايي"),
                QStringLiteral("کريمي"), QStringLiteral("موسوي"), QStringLiteral("جعفري"), QStringLiteral("صادقي"),
                QStringLiteral("رحيمي"), QStringLiteral("نوري"), QStringLiteral("قاسمي")},
               QStringLiteral("i / 7"))
        + QStringLiteral(", 18 + i % 60, ")
        + pick({QStringLiteral("ديپلم"), QStringLiteral("کارشناسي"), QStringLiteral("کارشناسي ارشد"),
                QStringLiteral("دکترا"), QStringLiteral("سيکل")},
               QStringLiteral("i / 3"))
        + QStringLiteral(", printf('14%02d/%02d/%02d', i % 4, 1 + i % 12, 1 + i % 29), "
                         "printf('%02d:%02d:%02d', 8 + i % 10, i % 60, (i * 7) % 60), ")
        + pick({QStringLiteral("مرد"), QStringLiteral("زن")}, QStringLiteral("i / 2")) + u','
        + pick({QStringLiteral("مجرد"), QStringLiteral("متأهل"), QStringLiteral("مطلقه"), QStringLiteral("بيوه")},
               QStringLiteral("i / 5"))
        + u','
        + pick({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E"),
                QStringLiteral("F"), QStringLiteral("G")},
               QStringLiteral("i / 11"))
        + QStringLiteral(" FROM n");
    exec(db, ide);
    QStringList items, values;
    for (int item = 1; item <= 28; ++item) {
        items << QStringLiteral("\"%1\"").arg(item);
        values << QStringLiteral("CASE WHEN (i * %1 + %2) % 40 = 0 THEN '' ELSE CAST(((i * %3 + %4) / 5) % 4 AS TEXT) END")
                      .arg(31 + item)
                      .arg(item * 7)
                      .arg(17 + item * 3)
                      .arg(item);
    }
    exec(db, numbers
                 + QStringLiteral("INSERT INTO Answer (Code, %1) SELECT i, %2 FROM n")
                       .arg(items.join(u','), values.join(u',')));
    for (const Schema::Index &index : Schema::indexes())
        exec(db, SqliteEngine::indexStatement(index));
    exec(db, QStringLiteral("COMMIT"));
    sqlite3_close(db);
    if (!QFile::rename(temporary, file))
        fail(QStringLiteral("cannot rename %1").arg(temporary));
    return file;
}

// The floor: the sqlite3 tool prints the export's join as CSV into a file,
// the columns the export reads (the subject's key and fields but its stored
// scores, the Answer row's key and its 28 items).
double floorSeconds(const QString &db, const QString &out)
{
    const QStringList fields = Schema::table(u"IDE")->fields;
    QStringList columns{QStringLiteral("i.ID")};
    for (const QString &field : fields.mid(0, fields.indexOf(QStringLiteral("body"))))
        columns << QStringLiteral("i.") + Schema::quoted(field);
    columns << QStringLiteral("a.ID");
    for (int item = 1; item <= 28; ++item)
        columns << QStringLiteral("a.\"%1\"").arg(item);
    const QString join = QStringLiteral("SELECT %1 FROM IDE i LEFT JOIN Answer a ON a.ID = "
                                        "(SELECT min(b.ID) FROM Answer b WHERE b.Code = i.Code) ORDER BY i.ID;")
                             .arg(columns.join(QStringLiteral(", ")));
    QProcess tool;
    tool.setStandardOutputFile(out);
    QElapsedTimer timer;
    timer.start();
    tool.start(sqliteTool(), {QStringLiteral("-csv"), QStringLiteral("-header"), QStringLiteral("-readonly"), db, join});
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0)
        fail(QStringLiteral("sqlite3 failed: %1").arg(QString::fromUtf8(tool.readAllStandardError())));
    return timer.nsecsElapsed() / 1e9;
}

struct Run
{
    qint64 rows = 0;
    double seconds = 0;
    qint64 peakKiB = 0;
    qint64 bytes = 0;
};

// One export in a process of its own.
Run exportInChild(const QString &program, const QString &db, const QString &out)
{
    QFile::remove(out);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--one"), db, out});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        fail(QStringLiteral("the export to %1 failed").arg(out));
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    Run run;
    run.rows = fields.value(0).toLongLong();
    run.seconds = fields.value(1).toDouble();
    run.peakKiB = fields.value(2).toLongLong();
    run.bytes = QFileInfo(out).size();
    return run;
}

int one(const QString &db, const QString &out)
{
    Export::Request request;
    request.database = db;
    request.target = out;
    QElapsedTimer timer;
    timer.start();
    const Export::Result result = Export::exportSubjects(request);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(result.englishMessage()));
        return 1;
    }
    std::printf("%lld %.3f %lld\n", result.rows, seconds, peakMemoryKiB());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--one"))
        return one(arguments.value(1), arguments.value(2));

    QList<qint64> sizes;
    for (const QString &argument : arguments)
        sizes << argument.toLongLong();
    if (sizes.isEmpty())
        sizes = {100000, 1000000};

    const QString program = QCoreApplication::applicationFilePath();
    std::printf("%10s  %-22s %9s %10s %10s %8s\n", "subjects", "export", "seconds", "peak MiB", "file MiB", "ratio");
    for (const qint64 size : sizes) {
        const QString db = database(size);
        const QString base = QDir(benchFolder()).filePath(QStringLiteral("export-bench-%1.").arg(size));
        // Best of two for the CSV export and its floor, which are compared.
        double floor = 0, csv = 0;
        Run csvRun;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const double f = floorSeconds(db, base + QStringLiteral("floor.csv"));
            floor = attempt ? qMin(floor, f) : f;
            const Run r = exportInChild(program, db, base + QStringLiteral("csv"));
            if (!attempt || r.seconds < csv) {
                csv = r.seconds;
                csvRun = r;
            }
        }
        const qint64 floorBytes = QFileInfo(base + QStringLiteral("floor.csv")).size();
        std::printf("%10lld  %-22s %9.2f %10s %10.1f %8s\n", size, "sqlite3 -csv (floor)", floor, "-",
                    floorBytes / 1048576.0, "1.00");
        std::printf("%10lld  %-22s %9.2f %10.1f %10.1f %8.2f\n", size, "CSV", csvRun.seconds, csvRun.peakKiB / 1024.0,
                    csvRun.bytes / 1048576.0, csvRun.seconds / floor);
        for (const char *extension : {"xlsx", "sav"}) {
            const Run r = exportInChild(program, db, base + QString::fromLatin1(extension));
            std::printf("%10lld  %-22s %9.2f %10.1f %10.1f %8s\n", size,
                        extension[0] == 'x' ? "Excel (.xlsx)" : "SPSS (.sav)", r.seconds, r.peakKiB / 1024.0,
                        r.bytes / 1048576.0, "-");
            if (r.rows != size)
                fail(QStringLiteral("%1 rows exported of %2").arg(r.rows).arg(size));
        }
        if (csvRun.rows != size)
            fail(QStringLiteral("%1 rows exported of %2").arg(csvRun.rows).arg(size));
        std::fflush(stdout);
        for (const char *extension : {"csv", "xlsx", "sav", "floor.csv"})
            QFile::remove(base + QString::fromLatin1(extension));
    }
    return 0;
}
