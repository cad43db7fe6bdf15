// Assessment store at clinic scale: a database of a million subjects (an IDE
// and an Answer row each). Each operation a window performs is timed through
// AssessmentStore/RecordView and, in the same run, as the same work done
// with plain SQLite calls: the floor. A table at the end sets them side by
// side with the 50 ms a window may take.
//
// Usage: store_bench [benchmark flags] [path/to/dgbh.sql]
//   NORAVEL_BENCH_DIR       folder of the cached database (default /tmp)
//   NORAVEL_BENCH_SUBJECTS  number of subjects (default 1000000)
//   NORAVEL_SOURCE_DIR      source tree, for assets/dgbh.sql
// The database is built once per subject count and schema script and kept;
// each run works on a fresh copy of it.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <optional>
#include <random>

#include <unistd.h>

#include "store/AssessmentStore.h"
#include "store/RecordView.h"

namespace {

constexpr double LimitMs = 50.0;

struct Setup
{
    QString schemaScript;
    QString cacheFile;
    QString workFile;
    int subjects = 1000000;
};
Setup setup;

// Subject values: a small pool of each, picked per row.
const char *const FirstNames[] = {"علی", "زهرا", "محمد", "فاطمه", "حسین", "مریم", "رضا", "سارا", "مهدی", "نرگس",
                                  "امیر", "لیلا", "حمید", "نازنین", "کامران", "شیرین"};
const char *const LastNames[] = {"احمدی", "محمدی", "حسینی", "رضایی", "کریمی", "موسوی", "جعفری", "صادقی",
                                 "رحیمی", "نوری", "قاسمی", "کاظمی", "هاشمی", "عباسی", "اکبری", "یزدانی"};
const char *const Educations[] = {"دیپلم", "کارشناسی", "کارشناسی ارشد", "دکتری", "سیکل", "فوق دیپلم"};
const char *const Genders[] = {"مرد", "زن"};
const char *const MaritalStates[] = {"مجرد", "متأهل", "مطلقه", "بيوه"};
const char *const Groups[] = {"A", "B", "C", "D", "E", "F", "G"};

template<typename T, size_t N>
const T &pick(const T (&pool)[N], std::mt19937 &random)
{
    return pool[random() % N];
}

[[noreturn]] void fail(const char *what, sqlite3 *db)
{
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "");
    std::exit(1);
}

void exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, message ? message : "");
        std::exit(1);
    }
}

// An IDE row and an Answer row of subject `code`, with values as the
// program writes them: answers "0" to "3" (a few left empty) and the scores
// they add up to.
struct SubjectRows
{
    std::string code, fName, lName, sen, tahsil, date, time, jens, taahol, group;
    std::string scores[5];
    std::string items[28];
};

SubjectRows makeSubject(int code, std::mt19937 &random)
{
    SubjectRows s;
    s.code = std::to_string(code);
    s.fName = pick(FirstNames, random);
    s.lName = pick(LastNames, random);
    s.sen = std::to_string(18 + random() % 60);
    s.tahsil = pick(Educations, random);
    char text[32];
    std::snprintf(text, sizeof text, "14%02u/%02u/%02u", 0 + unsigned(random() % 4), 1 + unsigned(random() % 12),
                  1 + unsigned(random() % 29));
    s.date = text;
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", 8 + unsigned(random() % 10), unsigned(random() % 60),
                  unsigned(random() % 60));
    s.time = text;
    s.jens = pick(Genders, random);
    s.taahol = pick(MaritalStates, random);
    s.group = pick(Groups, random);
    int scale[4] = {0, 0, 0, 0};
    for (int i = 0; i < 28; ++i) {
        if (random() % 50 == 0)
            continue; // unanswered
        const int answer = int(random() % 4);
        s.items[i] = std::to_string(answer);
        scale[i / 7] += answer;
    }
    for (int i = 0; i < 4; ++i)
        s.scores[i] = std::to_string(scale[i]);
    s.scores[4] = std::to_string(scale[0] + scale[1] + scale[2] + scale[3]);
    return s;
}

void bindText(sqlite3_stmt *statement, int index, const std::string &text)
{
    if (text.empty())
        sqlite3_bind_null(statement, index);
    else
        sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

const char *const InsertSubjectSql =
    "INSERT INTO IDE (Code, FName, LName, Sen, Tahsil, \"Date\", \"Time\", Jens, Taahol, \"Group\", "
    "body, social, anxiety, depression, kol) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

std::string insertAnswerSql(int items)
{
    std::string sql = "INSERT INTO Answer (Code";
    for (int i = 1; i <= items; ++i)
        sql += ", \"" + std::to_string(i) + "\"";
    sql += ") VALUES (?";
    for (int i = 1; i <= items; ++i)
        sql += ",?";
    return sql + ")";
}

// Builds the cached database with plain SQLite calls: the schema script,
// then every subject in one transaction. Made under a temporary name and
// renamed when whole.
void buildDatabase()
{
    QFile script(setup.schemaScript);
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(setup.schemaScript));
        std::exit(1);
    }
    const QByteArray schema = script.readAll();
    const QString temporary = setup.cacheFile + QStringLiteral(".tmp");
    QFile::remove(temporary);
    std::fprintf(stderr, "Building %s with %d subjects...\n", qPrintable(setup.cacheFile), setup.subjects);

    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(temporary).constData(), &db) != SQLITE_OK)
        fail("open", db);
    exec(db, schema.constData());
    exec(db, "PRAGMA synchronous=OFF");
    exec(db, "BEGIN");
    sqlite3_stmt *ide = nullptr, *answer = nullptr;
    if (sqlite3_prepare_v2(db, InsertSubjectSql, -1, &ide, nullptr) != SQLITE_OK)
        fail("prepare IDE", db);
    if (sqlite3_prepare_v2(db, insertAnswerSql(28).c_str(), -1, &answer, nullptr) != SQLITE_OK)
        fail("prepare Answer", db);
    std::mt19937 random(20240601);
    for (int code = 1; code <= setup.subjects; ++code) {
        const SubjectRows s = makeSubject(code, random);
        const std::string *ideValues[] = {&s.code, &s.fName,  &s.lName,  &s.sen,   &s.tahsil,
                                          &s.date, &s.time,   &s.jens,   &s.taahol, &s.group,
                                          &s.scores[0], &s.scores[1], &s.scores[2], &s.scores[3], &s.scores[4]};
        for (int i = 0; i < 15; ++i)
            bindText(ide, i + 1, *ideValues[i]);
        if (sqlite3_step(ide) != SQLITE_DONE)
            fail("insert IDE", db);
        sqlite3_reset(ide);
        bindText(answer, 1, s.code);
        for (int i = 0; i < 28; ++i)
            bindText(answer, i + 2, s.items[i]);
        if (sqlite3_step(answer) != SQLITE_DONE)
            fail("insert Answer", db);
        sqlite3_reset(answer);
    }
    sqlite3_finalize(ide);
    sqlite3_finalize(answer);
    exec(db, "COMMIT");
    sqlite3_close(db);
    if (!QFile::rename(temporary, setup.cacheFile)) {
        std::fprintf(stderr, "cannot rename %s\n", qPrintable(temporary));
        std::exit(1);
    }
}

// ---- plain SQLite: the floor ----

sqlite3 *openPlain()
{
    sqlite3 *db = nullptr;
    const QByteArray uri =
        "file:" + QUrl::toPercentEncoding(QFileInfo(setup.workFile).absoluteFilePath(), "/") + "?mode=rw";
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        fail("open", db);
    sqlite3_busy_timeout(db, 5000);
    exec(db, "PRAGMA journal_mode=DELETE");
    exec(db, "PRAGMA synchronous=EXTRA");
    return db;
}

// Runs a query that gives at most one row and reads every column as text.
int firstRow(sqlite3 *db, const char *sql, const char *bound = nullptr)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        fail(sql, db);
    if (bound)
        sqlite3_bind_text(statement, 1, bound, -1, SQLITE_TRANSIENT);
    int size = 0;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            size += sqlite3_column_bytes(statement, i) + (sqlite3_column_text(statement, i) ? 1 : 0);
    }
    sqlite3_finalize(statement);
    return size;
}

const char *const IdeColumns = "ID, Code, FName, LName, Sen, Tahsil, \"Date\", \"Time\", Jens, Taahol, \"Group\", "
                               "body, social, anxiety, depression, kol";

void plainOpenViews(benchmark::State &state)
{
    for (auto _ : state) {
        sqlite3 *db = openPlain();
        int size = firstRow(db, "SELECT rowid, * FROM Theme ORDER BY rowid LIMIT 1");
        size += firstRow(db, "SELECT * FROM IDE ORDER BY ID LIMIT 1");
        size += firstRow(db, "SELECT * FROM IDE ORDER BY ID LIMIT 1");
        size += firstRow(db, "SELECT * FROM Answer ORDER BY ID LIMIT 1");
        size += firstRow(db, "SELECT rowid, * FROM QUS ORDER BY rowid LIMIT 1");
        benchmark::DoNotOptimize(size);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

void plainCount(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    for (auto _ : state) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM IDE", -1, &statement, nullptr);
        sqlite3_step(statement);
        benchmark::DoNotOptimize(sqlite3_column_int(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

void plainMoveLast(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    const QByteArray sql = QByteArray("SELECT ") + IdeColumns + " FROM IDE ORDER BY ID DESC LIMIT 1";
    for (auto _ : state)
        benchmark::DoNotOptimize(firstRow(db, sql.constData()));
    sqlite3_close(db);
}

void plainFilterCode(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    const QByteArray sql = QByteArray("SELECT ") + IdeColumns + " FROM IDE WHERE Code = ? ORDER BY ID LIMIT 1";
    std::mt19937 random(7);
    for (auto _ : state) {
        const std::string code = std::to_string(1 + random() % setup.subjects);
        benchmark::DoNotOptimize(firstRow(db, sql.constData(), code.c_str()));
    }
    sqlite3_close(db);
}

int nextCode = 0; // registrations continue after the last subject

void plainSave(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    sqlite3_stmt *ide = nullptr, *answer = nullptr;
    const std::string empty;
    const std::string answerSql = insertAnswerSql(28);
    std::mt19937 random(11);
    // A subject is both rows in one transaction, every field written as text.
    for (auto _ : state) {
        SubjectRows s = makeSubject(++nextCode, random);
        const std::string *ideValues[] = {&s.code, &s.fName, &s.lName, &s.sen,    &s.tahsil,
                                          &s.date, &s.time,  &s.jens,  &s.taahol, &s.group};
        exec(db, "BEGIN IMMEDIATE");
        sqlite3_prepare_v2(db, InsertSubjectSql, -1, &ide, nullptr);
        for (int i = 0; i < 15; ++i)
            bindText(ide, i + 1, i < 10 ? *ideValues[i] : empty);
        if (sqlite3_step(ide) != SQLITE_DONE)
            fail("insert IDE", db);
        sqlite3_finalize(ide);
        sqlite3_prepare_v2(db, answerSql.c_str(), -1, &answer, nullptr);
        bindText(answer, 1, s.code);
        for (int i = 2; i <= 29; ++i)
            bindText(answer, i, empty);
        if (sqlite3_step(answer) != SQLITE_DONE)
            fail("insert Answer", db);
        sqlite3_finalize(answer);
        exec(db, "COMMIT");
    }
    sqlite3_close(db);
}

// ---- through the store ----

void storeOpenViews(benchmark::State &state)
{
    for (auto _ : state) {
        // The main window's views, each on its first row.
        auto store = std::make_unique<AssessmentStore>(setup.workFile);
        if (!store->isOpen()) {
            state.SkipWithError(qPrintable(store->errorText()));
            break;
        }
        RecordView *views[] = {store->open(QStringLiteral("Theme")), store->open(QStringLiteral("IDE")),
                               store->open(QStringLiteral("IDE")), store->open(QStringLiteral("Answer")),
                               store->open(QStringLiteral("QUS"))};
        for (RecordView *view : views) {
            if (!view->hasCurrent())
                state.SkipWithError("a view has no first row");
        }
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

struct OpenStore
{
    AssessmentStore store{setup.workFile};
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
};

void storeCount(benchmark::State &state)
{
    OpenStore s;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.ide->recordCount());
    if (s.ide->recordCount() < setup.subjects)
        state.SkipWithError("count is short");
}

void storeMoveLast(benchmark::State &state)
{
    OpenStore s;
    for (auto _ : state) {
        s.ide->moveLast();
        benchmark::DoNotOptimize(s.ide->hasCurrent());
    }
    if (s.ide->getField(QStringLiteral("Code")).toInt() < setup.subjects)
        state.SkipWithError("moveLast found an older subject");
}

void storeFilterCode(benchmark::State &state)
{
    OpenStore s;
    std::mt19937 random(7);
    for (auto _ : state) {
        const QString code = QString::number(1 + random() % setup.subjects);
        s.ide->setFilter(QStringLiteral("Code"), code);
        if (!s.ide->hasCurrent())
            state.SkipWithError("code not found");
    }
}

void storeSave(benchmark::State &state)
{
    OpenStore s;
    std::mt19937 random(11);
    for (auto _ : state) {
        const SubjectRows r = makeSubject(++nextCode, random);
        const QString code = QString::fromStdString(r.code);
        s.ide->addNew();
        s.ide->setField(QStringLiteral("Code"), code);
        s.ide->setField(QStringLiteral("FName"), QString::fromStdString(r.fName));
        s.ide->setField(QStringLiteral("LName"), QString::fromStdString(r.lName));
        s.ide->setField(QStringLiteral("Sen"), QString::fromStdString(r.sen));
        s.ide->setField(QStringLiteral("Tahsil"), QString::fromStdString(r.tahsil));
        s.ide->setField(QStringLiteral("Date"), QString::fromStdString(r.date));
        s.ide->setField(QStringLiteral("Time"), QString::fromStdString(r.time));
        s.ide->setField(QStringLiteral("Jens"), QString::fromStdString(r.jens));
        s.ide->setField(QStringLiteral("Taahol"), QString::fromStdString(r.taahol));
        s.ide->setField(QStringLiteral("Group"), QString::fromStdString(r.group));
        s.answer->addNew();
        s.answer->setField(QStringLiteral("Code"), code);
        if (!s.store.write({AssessmentStore::Change::update(s.ide), AssessmentStore::Change::update(s.answer)})) {
            state.SkipWithError(qPrintable(s.ide->lastError() + s.answer->lastError()));
            break;
        }
    }
}

// ---- the summary ----

const char *const Operations[] = {"open a window's views", "recordCount, unfiltered IDE", "moveLast, IDE",
                                  "setFilter on Code", "registration save (IDE + Answer)"};

// Keeps the mean real time of each run, in ms, by name.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    SummaryReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    {
    }
    QMap<QString, double> ms;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                ms[QString::fromStdString(run.run_name.function_name)] = run.real_accumulated_time * 1e3 / run.iterations;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printSummary(const SummaryReporter &reporter)
{
    std::printf("\n%d subjects, synchronous=EXTRA, journal_mode=DELETE\n", setup.subjects);
    std::printf("%-34s %12s %12s %8s %10s\n", "operation", "store ms", "plain ms", "ratio", "< 50 ms");
    for (const char *operation : Operations) {
        const QString name = QString::fromUtf8(operation);
        const double store = reporter.ms.value(name + QStringLiteral("/store"), -1);
        const double plain = reporter.ms.value(name + QStringLiteral("/plain SQLite"), -1);
        if (store < 0 || plain < 0) {
            std::printf("%-34s %12s\n", operation, "(not run)");
            continue;
        }
        std::printf("%-34s %12.3f %12.3f %8.2f %10s\n", operation, store, plain, plain > 0 ? store / plain : 0.0,
                    store < LimitMs ? "yes" : "NO");
    }
}

QString defaultSchemaScript()
{
    const QByteArray sourceDir = qgetenv("NORAVEL_SOURCE_DIR");
    if (!sourceDir.isEmpty())
        return QDir(QString::fromLocal8Bit(sourceDir)).filePath(QStringLiteral("assets/dgbh.sql"));
    // This file lies in <source>/bench.
    return QFileInfo(QString::fromUtf8(__FILE__)).dir().filePath(QStringLiteral("../assets/dgbh.sql"));
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);

    setup.schemaScript = argc > 1 ? QString::fromLocal8Bit(argv[1]) : defaultSchemaScript();
    const QByteArray count = qgetenv("NORAVEL_BENCH_SUBJECTS");
    if (!count.isEmpty())
        setup.subjects = qMax(1, count.toInt());
    QFile script(setup.schemaScript);
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the schema script %s (give its path as an argument)\n",
                     qPrintable(setup.schemaScript));
        return 1;
    }
    // The cache is tied to the script and to this generator's version.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(script.readAll());
    hash.addData("subjects v1");
    const QString tag = QString::fromLatin1(hash.result().toHex().left(12));
    const QByteArray dirVar = qgetenv("NORAVEL_BENCH_DIR");
    const QDir dir(dirVar.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(dirVar));
    setup.cacheFile = dir.filePath(QStringLiteral("noravel-bench-%1-%2.skn").arg(setup.subjects).arg(tag));
    setup.workFile = dir.filePath(QStringLiteral("noravel-bench-work.skn"));
    if (!QFile::exists(setup.cacheFile))
        buildDatabase();
    QFile::remove(setup.workFile);
    QFile::remove(setup.workFile + QStringLiteral("-journal"));
    if (!QFile::copy(setup.cacheFile, setup.workFile)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(setup.cacheFile));
        return 1;
    }
    nextCode = setup.subjects;

    using Function = void (*)(benchmark::State &);
    const Function store[] = {storeOpenViews, storeCount, storeMoveLast, storeFilterCode, storeSave};
    const Function plain[] = {plainOpenViews, plainCount, plainMoveLast, plainFilterCode, plainSave};
    for (int i = 0; i < 5; ++i) {
        for (const auto &[suffix, function] : {std::pair{"/store", store[i]}, std::pair{"/plain SQLite", plain[i]}}) {
            auto *benchmark = benchmark::RegisterBenchmark((std::string(Operations[i]) + suffix).c_str(), function);
            benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
            if (function == storeSave || function == plainSave)
                benchmark->MinTime(2.0); // the time is in fsyncs, which vary

        }
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    QFile::remove(setup.workFile);
    return 0;
}
