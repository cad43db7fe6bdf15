// The subjects' history at clinic scale: a database of a million subjects
// (the store benchmark's, from the same generator) with a history of its
// own: three entries a subject (registration, answers, scores), ten
// thousand subjects deleted since spread over it, and one subject with a
// long history (two thousand edits). In one run:
//
//  - each save as the windows make it (an edit of the subject's row, one
//    answer, a registration), through the store, which writes its entries in
//    the same transaction, beside the same save with plain SQLite calls
//    without the history and with the statements the history adds (the read
//    of the row before it changes, the entry), the three timed in turn: what
//    the history costs a save, and each save against its limit (50 ms);
//  - the bytes a subject adds to the database after its registration and a
//    whole test on screen (one write an item) and its scoring, in the history
//    and in the subject's own rows;
//  - every action of the history windows against its limit: a subject's
//    history read and its window opened, the long one too (50 ms: the
//    window reads its newest page, AssessmentStore::HistoryPageSize
//    entries, and the long history read whole is there for comparison);
//    the deleted subjects listed and their window opened, a subject deleted
//    and one brought back (the directory's actions, 100 ms); the reads
//    beside their floor, the same statements sent with plain SQLite calls.
//
// With --server, the same history in a PostgreSQL database of the same
// million subjects on a server the benchmark starts and stops itself (as
// the test suite does; ClinicServer.h), loaded with COPY; the history
// windows' actions are timed through the store beside the same statements
// sent with libpq. (The saves' figures against libpq are store_bench's.)
//
// Usage: history_bench [--server | --actions] [path/to/dgbh.sql]
//   --actions               the history windows' actions alone (on the file;
//                           the server's run is only those)
//   NORAVEL_BENCH_DIR       folder of the cached databases (default /tmp)
//   NORAVEL_BENCH_SUBJECTS  number of subjects (default 1000000)
//   NORAVEL_SOURCE_DIR      source tree, for assets/dgbh.sql
// The databases are built once per subject count and schema script and kept;
// each run works on a fresh copy.

#include <sqlite3.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "ClinicDatabase.h"
#include "ClinicServer.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "Skin.h"
#include "results/FrmHistory.h"
#include "store/AssessmentStore.h"
#include "store/DatabaseSetting.h"
#include "store/History.h"
#include "store/RecordView.h"
#include "store/Schema.h"
#include "subjects/FrmDeleted.h"

namespace {

using namespace bench;
using Change = AssessmentStore::Change;

constexpr int Deletions = 10000;  // deleted subjects in the history, besides the subjects
constexpr int LongHistory = 2000; // entries of subject 1's long history, besides its own three
constexpr int Saves = 200;       // repetitions of each save
constexpr int Reads = 100;       // repetitions of each read
constexpr int Tested = 1000;     // subjects registered, tested and scored for the bytes

QString sourceDir()
{
    const QByteArray dir = qgetenv("NORAVEL_SOURCE_DIR");
    return dir.isEmpty() ? QStringLiteral(NORAVEL_BENCH_SOURCE_DIR) : QString::fromLocal8Bit(dir);
}

// ---- the history the cached database gets ----

QString json(const std::vector<std::array<std::string, 3>> &changes)
{
    QList<History::Change> list;
    for (const auto &[field, before, after] : changes)
        list.append({QString::fromStdString(field), QString::fromStdString(before), QString::fromStdString(after)});
    return History::encodeChanges(list);
}

void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// Where the generated entries go: time, source, code, action, changes.
using EntrySink = std::function<void(const char *, const char *, const std::string &, const char *, const QString &)>;

// The history its subjects would have: each registered, answered from the
// sheet in one write, and scored. Between them, spread over the whole
// history as they happen in a clinic, the subjects deleted since
// (registered, answered, scored, deleted with both rows whole) under codes
// above the live subjects'; and the long history of subject 1, an edit of
// its row every so many subjects. The same entries, in the same order, for
// the file and the server.
void makeHistory(int subjects, const EntrySink &entry)
{
    const char *const ideFields[] = {"Code", "FName", "LName", "Sen", "Tahsil", "Date", "Time", "Jens", "Taahol",
                                     "Group"};
    const char *const scoreFields[] = {"body", "social", "anxiety", "depression", "kol"};
    // A subject's three entries; and for one deleted since, its deletion.
    // Each deletion and each edit of the long history at a moment of its own.
    std::string moment;
    const QDateTime start(QDate(2024, 6, 2), QTime(9, 0), Qt::UTC);
    auto at = [&](int minutes) {
        moment = History::timeText(start.addSecs(60LL * minutes)).toStdString();
        return moment.c_str();
    };
    auto deletedAt = [&](const std::string &code) { return at(std::stoi(code) - subjects); };
    auto subjectEntries = [&](const SubjectRows &s, bool deleted) {
        const std::string *values[] = {&s.code, &s.fName, &s.lName, &s.sen, &s.tahsil,
                                       &s.date, &s.time, &s.jens, &s.taahol, &s.group};
        std::vector<std::array<std::string, 3>> registered, answered, scored;
        for (int i = 0; i < 10; ++i)
            registered.push_back({ideFields[i], "", *values[i]});
        for (int i = 0; i < 28; ++i)
            if (!s.items[i].empty())
                answered.push_back({"Answer." + std::to_string(i + 1), "", s.items[i]});
        for (int i = 0; i < 5; ++i)
            scored.push_back({scoreFields[i], "", s.scores[i]});
        entry("2024-06-01T08:00:00Z", "registration", s.code, "register", json(registered));
        entry("2024-06-01T08:20:00Z", "sheet", s.code, "answers", json(answered));
        entry("2024-06-01T08:30:00Z", "scoring", s.code, "edit", json(scored));
        if (!deleted)
            return;
        std::vector<std::array<std::string, 3>> whole;
        for (int i = 0; i < 10; ++i)
            whole.push_back({ideFields[i], *values[i], ""});
        for (int i = 0; i < 5; ++i)
            whole.push_back({scoreFields[i], s.scores[i], ""});
        whole.push_back({"Answer.Code", s.code, ""});
        for (int i = 0; i < 28; ++i)
            whole.push_back({"Answer." + std::to_string(i + 1), s.items[i], ""});
        entry(deletedAt(s.code), "directory", s.code, "delete", json(whole));
    };
    std::mt19937 random(20240601); // the generator's own sequence: the same subjects as the rows
    std::mt19937 gone(4);          // the deleted subjects'
    const int deletedEvery = std::max(1, subjects / Deletions);
    const int editEvery = std::max(1, subjects / LongHistory);
    int deleted = 0, edits = 0;
    for (int code = 1; code <= subjects; ++code) {
        subjectEntries(makeSubject(code, random), false);
        if (code % deletedEvery == 0 && deleted < Deletions)
            subjectEntries(makeSubject(subjects + ++deleted, gone), true);
        if (code > 1 && code % editEvery == 0 && edits < LongHistory) {
            ++edits;
            entry(at(7 * edits), "scoring", "1", "edit",
                  json({{"Tahsil", std::to_string(edits - 1), std::to_string(edits)}}));
        }
    }
}

// Adds the history to a copy of the subjects' database.
void addHistory(const QString &file, int subjects)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        fail("open", db);
    exec(db, "PRAGMA synchronous=OFF");
    exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO History (\"Time\", Workstation, Account, Source, Code, \"Action\", Changes, "
                           "Undoes) VALUES (?, 'reception-pc', 'operator', ?, ?, ?, ?, '')",
                           -1, &insert, nullptr)
        != SQLITE_OK)
        fail("prepare History", db);
    makeHistory(subjects, [&](const char *time, const char *source, const std::string &code, const char *action,
                              const QString &changes) {
        sqlite3_bind_text(insert, 1, time, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, source, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, action, -1, SQLITE_STATIC);
        bindText(insert, 5, changes);
        if (sqlite3_step(insert) != SQLITE_DONE)
            fail("insert History", db);
        sqlite3_reset(insert);
    });
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// A text as COPY's text format writes it.
std::string copyText(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Adds the same history to the server's database with COPY, and analyses it.
void copyHistory(PGconn *conn, int subjects)
{
    PGresult *result = PQexec(conn, "COPY \"History\" (\"Time\", \"Workstation\", \"Account\", \"Source\", \"Code\", "
                                    "\"Action\", \"Changes\", \"Undoes\") FROM STDIN");
    if (PQresultStatus(result) != PGRES_COPY_IN)
        failServer("COPY History", conn);
    PQclear(result);
    std::string buffer;
    auto flush = [&] {
        if (PQputCopyData(conn, buffer.data(), int(buffer.size())) != 1)
            failServer("COPY data", conn);
        buffer.clear();
    };
    makeHistory(subjects, [&](const char *time, const char *source, const std::string &code, const char *action,
                              const QString &changes) {
        buffer += std::string(time) + "\treception-pc\toperator\t" + source + '\t' + copyText(code) + '\t' + action
                  + '\t' + copyText(changes.toStdString()) + "\t\n";
        if (buffer.size() > (1 << 20))
            flush();
    });
    flush();
    if (PQputCopyEnd(conn, nullptr) != 1)
        failServer("COPY end", conn);
    result = PQgetResult(conn);
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        failServer("COPY History", conn);
    PQclear(result);
    while ((result = PQgetResult(conn)))
        PQclear(result);
    pgRows(conn, "VACUUM (ANALYZE) \"History\"");
}

// The subjects' database with its history, made once and kept.
QString cachedHistoryDatabase(const QDir &folder, int subjects, const QString &schemaScript)
{
    const QString plain = cachedDatabase(folder, subjects, schemaScript);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QFileInfo(plain).fileName().toUtf8());
    hash.addData("history v3");
    const QString file = folder.filePath(QStringLiteral("noravel-bench-history-%1-%2.skn")
                                             .arg(subjects)
                                             .arg(QString::fromLatin1(hash.result().toHex().left(12))));
    if (QFile::exists(file))
        return file;
    std::fprintf(stderr, "Adding the history to a copy of %s ...\n", qPrintable(plain));
    const QString temporary = file + QStringLiteral(".tmp");
    QFile::remove(temporary);
    if (!QFile::copy(plain, temporary)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(plain));
        std::exit(1);
    }
    addHistory(temporary, subjects);
    if (!QFile::rename(temporary, file)) {
        std::fprintf(stderr, "cannot rename %s\n", qPrintable(temporary));
        std::exit(1);
    }
    return file;
}

// ---- timing ----

struct Figure
{
    QString name;
    std::vector<double> ms;
    double limit = 0; // 0: no limit of its own

    double median() const { return at(0.5); }
    double p95() const { return at(0.95); }
    double at(double q) const
    {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
    }
};

// Times each run of the action; prepare (not timed) runs before each.
Figure measure(const QString &name, int runs, double limit, const std::function<void(int)> &prepare,
               const std::function<void(int)> &action)
{
    Figure figure{name, {}, limit};
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare(i);
        timer.start();
        action(i);
        figure.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return figure;
}

// One of several ways of the same save, timed in turn with the others.
struct Variant
{
    QString name;
    double limit = 0;
    std::function<void(int)> prepare; // not timed; may be empty
    std::function<void(int)> action;
};

// Runs the variants in turn, each runs times, the first of each round
// another each time: the disk and the other work of the machine weigh on
// each alike, so that their difference is the variants' own.
std::vector<Figure> measureInTurn(int runs, const std::vector<Variant> &variants)
{
    std::vector<Figure> figures;
    for (const Variant &v : variants)
        figures.push_back({v.name, {}, v.limit});
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < variants.size(); ++k) {
            const size_t n = (k + size_t(i)) % variants.size();
            if (variants[n].prepare)
                variants[n].prepare(i);
            timer.start();
            variants[n].action(i);
            figures[n].ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    return figures;
}

[[noreturn]] void stop(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

// ---- plain SQLite: the same saves without the history, and with its statements ----

struct Plain
{
    explicit Plain(const QString &file)
    {
        const QByteArray uri = "file:" + QUrl::toPercentEncoding(QFileInfo(file).absoluteFilePath(), "/") + "?mode=rw";
        if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
            fail("open", db);
        sqlite3_busy_timeout(db, 5000);
        bench::exec(db, "PRAGMA journal_mode=DELETE");
        bench::exec(db, "PRAGMA synchronous=EXTRA");
    }
    ~Plain() { sqlite3_close(db); }
    void run(const char *sql, const QStringList &binds = {}, qint64 key = -1)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail(sql, db);
        int i = 1;
        for (const QString &value : binds)
            bindText(statement, i++, value);
        if (key >= 0)
            sqlite3_bind_int64(statement, i, key);
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                (void)sqlite3_column_text(statement, c);
        }
        if (step != SQLITE_DONE)
            fail(sql, db);
        sqlite3_finalize(statement);
    }
    // The entry the store writes for a save: its place, time and changes.
    void entry(const QString &code, const char *action, const QString &changes)
    {
        run("INSERT INTO History (\"Time\", Workstation, Account, Source, Code, \"Action\", Changes, Undoes) "
            "VALUES ('2024-06-01T10:00:00Z', ?, ?, 'scoring', ?, ?, ?, '')",
            {History::workstation(), History::account(), code, QString::fromLatin1(action), changes});
    }
    sqlite3 *db = nullptr;
};

const char *const IdeRow = "SELECT Code, FName, LName, Sen, Tahsil, \"Date\", \"Time\", Jens, Taahol, \"Group\", body, "
                           "social, anxiety, depression, kol FROM IDE WHERE ID = ?";

// ---- the database's bytes, by table and index ----

qint64 bytesOf(const QString &file, const QString &condition)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail("open", db);
    sqlite3_stmt *statement = nullptr;
    const QByteArray sql = "SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE " + condition.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
        fail("dbstat", db);
    qint64 bytes = 0;
    if (sqlite3_step(statement) == SQLITE_ROW)
        bytes = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return bytes;
}

const QString HistoryObjects = QStringLiteral("name IN ('History', 'History_Code', 'History_Deleted', 'History_Undone')");
const QString SubjectObjects = QStringLiteral("name IN ('IDE', 'Answer', 'IDE_Code', 'IDE_FName', 'IDE_LName', "
                                              "'IDE_Group', 'Answer_Code', 'IDE_FName_Order', 'IDE_LName_Order')");


// ---- the floors of the reads: the statements the store sends, sent plainly ----

// The columns of an entry as the store reads them.
std::string entryColumns()
{
    std::string columns = "\"ID\"";
    for (const QString &column : History::columns())
        columns += ", \"" + column.toStdString() + '"';
    return columns;
}

// A subject's own entries below an ID, newest first; the whole database's
// between two IDs; the deletions not undone. ? marks, in order.
std::string ownEntriesSql()
{
    return "SELECT " + entryColumns() + " FROM \"History\" WHERE \"Code\" = ? AND \"ID\" < ? AND NOT ("
           + History::databaseWideCondition().toStdString() + ") ORDER BY \"ID\" DESC LIMIT ?";
}
std::string wholeEntriesSql()
{
    return "SELECT " + entryColumns() + " FROM \"History\" WHERE \"Code\" = '' AND "
           + History::databaseWideCondition().toStdString() + " AND \"ID\" < ? AND \"ID\" > ? ORDER BY \"ID\" DESC LIMIT ?";
}
std::string deletedSql()
{
    const std::string undone = History::undoesNumber(QStringLiteral("u.\"Undoes\"")).toStdString();
    return "SELECT " + entryColumns() + " FROM \"History\" WHERE \"Action\" = 'delete' AND \"ID\" NOT IN (SELECT "
           + undone + " FROM \"History\" u WHERE u.\"Action\" = 'undelete' AND " + undone
           + " IS NOT NULL) ORDER BY \"ID\" DESC LIMIT ?";
}

// Runs a read with text values and reads every value of every row; gives
// the first column of the last row as a number (0 without rows).
using PlainRead = std::function<qint64(const std::string &sql, const std::vector<std::string> &values)>;

PlainRead sqliteRead(sqlite3 *db)
{
    return [db](const std::string &sql, const std::vector<std::string> &values) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            fail(sql.c_str(), db);
        for (size_t i = 0; i < values.size(); ++i) {
            // Numbers as numbers, as the store binds them.
            char *end = nullptr;
            const long long number = std::strtoll(values[i].c_str(), &end, 10);
            if (!values[i].empty() && end && *end == '\0')
                sqlite3_bind_int64(statement, int(i + 1), number);
            else
                sqlite3_bind_text(statement, int(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
        }
        qint64 last = 0;
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                (void)sqlite3_column_text(statement, c);
            last = sqlite3_column_int64(statement, 0);
        }
        if (step != SQLITE_DONE)
            fail(sql.c_str(), db);
        sqlite3_finalize(statement);
        return last;
    };
}

PlainRead libpqRead(PGconn *conn)
{
    return [conn](const std::string &sql, const std::vector<std::string> &values) {
        std::string numbered;
        int n = 0;
        for (char c : sql)
            numbered += c == '?' ? "$" + std::to_string(++n) : std::string(1, c);
        PGresult *result = pgExec(conn, numbered, values);
        for (int row = 0; row < PQntuples(result); ++row)
            for (int column = 0; column < PQnfields(result); ++column)
                (void)PQgetvalue(result, row, column);
        const qint64 last = PQntuples(result) > 0
                                ? std::strtoll(PQgetvalue(result, PQntuples(result) - 1, 0), nullptr, 10)
                                : 0;
        PQclear(result);
        return last;
    };
}

// A page of a subject's history as the store reads it when the subject's
// own entries end at its registration: its own (one more than the page, to
// know whether more follow), then the whole database's back to it.
void plainHistoryPage(const PlainRead &read, const std::string &code, int count)
{
    const std::string max = std::to_string(std::numeric_limits<qint64>::max());
    const std::string limit = std::to_string(count + 1);
    const qint64 oldest = read(ownEntriesSql(), {code, max, limit});
    read(wholeEntriesSql(), {max, std::to_string(oldest), limit});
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
    Dialogs::setHandler([](const Dialogs::Request &request) {
        return Dialogs::Reply{request.buttons == Dialogs::Buttons::YesNo ? Dialogs::Answer::Yes : Dialogs::Answer::Ok,
                              {}};
    });

    bool onServer = false, actionsOnly = false;
    QString schema = QDir(sourceDir()).filePath(QStringLiteral("assets/dgbh.sql"));
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--server") == 0)
            onServer = true;
        else if (qstrcmp(argv[i], "--actions") == 0)
            actionsOnly = true;
        else
            schema = QString::fromLocal8Bit(argv[i]);
    }
    int subjects = 1000000;
    if (const QByteArray count = qgetenv("NORAVEL_BENCH_SUBJECTS"); !count.isEmpty())
        subjects = qMax(1, count.toInt());
    const QDir dir(qEnvironmentVariable("NORAVEL_BENCH_DIR", QStringLiteral("/tmp")));
    // The file's run works on a copy of the cached database with its history.
    const QString cached = onServer ? QString() : cachedHistoryDatabase(dir, subjects, schema);
    const QString work = dir.filePath(QStringLiteral("noravel-history-bench-work.skn"));
    QFile::remove(work);
    QFile::remove(work + QStringLiteral("-journal"));
    if (!onServer && !QFile::copy(cached, work))
        stop(QStringLiteral("cannot copy %1").arg(cached));

    std::mt19937 random(7);
    auto someSubject = [&] { return qint64(1 + random() % unsigned(subjects)); };
    std::vector<Figure> saves, actions;

    // ---- on the server: the same subjects and history, through the program's setting ----
    std::unique_ptr<ClinicServer> server;
    PGconn *serverFloor = nullptr;
    QString where = cached;
    if (onServer) {
        server = std::make_unique<ClinicServer>(QDir(sourceDir()).filePath(QStringLiteral("tests/support/test_server.sh")),
                                                dir.filePath(QStringLiteral("noravel-history-bench-server")));
        const QString database = QStringLiteral("noravel_history_bench");
        server->createDatabase(database, cachedDatabase(dir, 0, schema));
        const double seconds = server->loadSubjects(database, subjects);
        QElapsedTimer copied;
        copied.start();
        serverFloor = pgConnect(server->connection(database));
        copyHistory(serverFloor, subjects);
        std::printf("%d subjects loaded into the server with COPY in %.1f s, their history in %.1f s\n", subjects,
                    seconds, copied.elapsed() / 1000.0);
        qputenv(DatabaseSetting::Variable, server->connection(database).toUtf8());
        DatabaseSetting::reload();
        where = server->connection(database);
    }

    // ---- saves: through the store (with its entries), plain without, plain with ----
    actionsOnly = actionsOnly || onServer;
    if (!actionsOnly) {
        AssessmentStore store(work);
        if (!store.isOpen())
            stop(store.errorText());
        store.setSource(History::Source::Scoring);
        RecordView *ide = store.open(QStringLiteral("IDE"));
        RecordView *answer = store.open(QStringLiteral("Answer"));
        Plain plain(work);
        QStringList texts{QStringLiteral("دیپلم"), QStringLiteral("کارشناسی"), QStringLiteral("دکتری")};
        int registered = subjects + Deletions;

        auto add = [&](std::vector<Figure> figures) { saves.insert(saves.end(), figures.begin(), figures.end()); };

        // An edit of the subject's row, as the scoring window saves it.
        add(measureInTurn(
            Saves,
            {{QStringLiteral("edit of a subject: store, with its entry"), 50,
              [&](int i) {
                  ide->setFilter(QStringLiteral("ID"), QString::number(someSubject()));
                  ide->setField(QStringLiteral("Tahsil"), texts.at(i % 3) + QString::number(i));
              },
              [&](int) {
                  if (!ide->update())
                      stop(ide->lastError());
              }},
             {QStringLiteral("edit of a subject: plain, without history"), 0, {},
              [&](int i) {
                  plain.run("BEGIN IMMEDIATE");
                  plain.run("UPDATE IDE SET Tahsil = ? WHERE ID = ?", {texts.at(i % 3)}, someSubject());
                  plain.run("COMMIT");
              }},
             {QStringLiteral("edit of a subject: plain, with history"), 0, {}, [&](int i) {
                  const qint64 key = someSubject();
                  plain.run("BEGIN IMMEDIATE");
                  plain.run(IdeRow, {}, key);
                  plain.run("UPDATE IDE SET Tahsil = ? WHERE ID = ?", {texts.at(i % 3)}, key);
                  plain.entry(QString::number(key), "edit",
                              QStringLiteral("[[\"Tahsil\",\"%1\",\"%2\"]]").arg(texts.at((i + 2) % 3), texts.at(i % 3)));
                  plain.run("COMMIT");
              }}}));

        // One answer, as the test window writes it at Next.
        add(measureInTurn(
            Saves,
            {{QStringLiteral("an answer: store, with its entry"), 50,
              [&](int i) {
                  answer->setFilter(QStringLiteral("ID"), QString::number(someSubject()));
                  const QString item = QString::number(1 + i % 28);
                  const QString now = answer->getField(item);
                  answer->setField(item, now == QLatin1String("3") ? QStringLiteral("0") : QString::number(now.toInt() + 1));
              },
              [&](int) {
                  if (!answer->update())
                      stop(answer->lastError());
              }},
             {QStringLiteral("an answer: plain, without history"), 0, {},
              [&](int i) {
                  plain.run("BEGIN IMMEDIATE");
                  plain.run("UPDATE Answer SET \"5\" = ? WHERE ID = ?", {QString::number(i % 4)}, someSubject());
                  plain.run("COMMIT");
              }},
             {QStringLiteral("an answer: plain, with history"), 0, {}, [&](int i) {
                  const qint64 key = someSubject();
                  plain.run("BEGIN IMMEDIATE");
                  plain.run("SELECT * FROM Answer WHERE ID = ?", {}, key);
                  plain.run("UPDATE Answer SET \"5\" = ? WHERE ID = ?", {QString::number(i % 4)}, key);
                  plain.entry(QString::number(key), "answers",
                              QStringLiteral("[[\"Answer.5\",\"%1\",\"%2\"]]").arg((i + 3) % 4).arg(i % 4));
                  plain.run("COMMIT");
              }}}));

        // A registration: both rows, as the registration panel writes them.
        store.setSource(History::Source::Registration);
        const std::string answerSql = insertAnswerSql(0);
        add(measureInTurn(
            Saves,
            {{QStringLiteral("registration: store, with its entry"), 50,
              [&](int) {
                  ide->addNew();
                  answer->addNew();
                  const QString code = QString::number(++registered);
                  ide->setField(QStringLiteral("Code"), code);
                  ide->setField(QStringLiteral("FName"), QStringLiteral("سارا"));
                  ide->setField(QStringLiteral("LName"), QStringLiteral("کریمی"));
                  ide->setField(QStringLiteral("Group"), QStringLiteral("B"));
                  answer->setField(QStringLiteral("Code"), code);
              },
              [&](int) {
                  if (!store.write({Change::update(ide), Change::update(answer)}))
                      stop(ide->lastError());
              }},
             {QStringLiteral("registration: plain, without history"), 0, {},
              [&](int) {
                  const QString code = QString::number(++registered);
                  plain.run("BEGIN IMMEDIATE");
                  plain.run("INSERT INTO IDE (Code, FName, LName, \"Group\") VALUES (?, 'سارا', 'کریمی', 'B')", {code});
                  plain.run(answerSql.c_str(), {code});
                  plain.run("COMMIT");
              }},
             {QStringLiteral("registration: plain, with history"), 0, {}, [&](int) {
                  const QString code = QString::number(++registered);
                  plain.run("BEGIN IMMEDIATE");
                  plain.run("INSERT INTO IDE (Code, FName, LName, \"Group\") VALUES (?, 'سارا', 'کریمی', 'B')", {code});
                  plain.run(answerSql.c_str(), {code});
                  plain.entry(code, "register",
                              QStringLiteral("[[\"Code\",\"\",\"%1\"],[\"FName\",\"\",\"سارا\"],"
                                             "[\"LName\",\"\",\"کریمی\"],[\"Group\",\"\",\"B\"]]")
                                  .arg(code));
                  plain.run("COMMIT");
              }}}));
    }

    // ---- bytes per subject: registered, tested on screen, scored ----
    const qint64 historyBefore = actionsOnly ? 0 : bytesOf(work, HistoryObjects);
    const qint64 subjectBefore = actionsOnly ? 0 : bytesOf(work, SubjectObjects);
    const qint64 fileBefore = QFileInfo(work).size();
    QStringList testedCodes;
    if (!actionsOnly) {
        AssessmentStore store(work);
        RecordView *ide = store.open(QStringLiteral("IDE"));
        RecordView *answer = store.open(QStringLiteral("Answer"));
        std::mt19937 answers(3);
        for (int n = 0; n < Tested; ++n) {
            const QString code = QStringLiteral("t%1").arg(n);
            testedCodes << code;
            store.setSource(History::Source::Registration);
            ide->addNew();
            answer->addNew();
            const SubjectRows s = makeSubject(n, answers);
            const std::pair<const char *, std::string> fields[] = {
                {"FName", s.fName}, {"LName", s.lName}, {"Sen", s.sen},       {"Tahsil", s.tahsil}, {"Date", s.date},
                {"Time", s.time},   {"Jens", s.jens},   {"Taahol", s.taahol}, {"Group", s.group}};
            ide->setField(QStringLiteral("Code"), code);
            for (const auto &[field, value] : fields)
                ide->setField(QString::fromLatin1(field), QString::fromStdString(value));
            answer->setField(QStringLiteral("Code"), code);
            if (!store.write({Change::update(ide), Change::update(answer)}))
                stop(ide->lastError());
            // The test on screen: the row written at each Next, then at the save and exit.
            store.setSource(History::Source::Test);
            answer->setFilter(QStringLiteral("Code"), code);
            ide->setFilter(QStringLiteral("Code"), code);
            int scores[4] = {0, 0, 0, 0};
            for (int item = 1; item <= 28; ++item) {
                const int chosen = int(answers() % 4);
                scores[(item - 1) / 7] += chosen;
                answer->setField(QString::number(item), QString::number(chosen));
                if (!answer->update())
                    stop(answer->lastError());
            }
            if (!store.write({Change::update(answer), Change::update(ide)}))
                stop(answer->lastError());
            // Scored: the five scores stored.
            store.setSource(History::Source::Scoring);
            const char *scoreFields[] = {"body", "social", "anxiety", "depression"};
            for (int i = 0; i < 4; ++i)
                ide->setField(QString::fromLatin1(scoreFields[i]), QString::number(scores[i]));
            ide->setField(QStringLiteral("kol"), QString::number(scores[0] + scores[1] + scores[2] + scores[3]));
            if (!ide->update())
                stop(ide->lastError());
        }
    }
    const double historyPerSubject = actionsOnly ? 0 : double(bytesOf(work, HistoryObjects) - historyBefore) / Tested;
    const double subjectPerSubject = actionsOnly ? 0 : double(bytesOf(work, SubjectObjects) - subjectBefore) / Tested;
    const double filePerSubject = double(QFileInfo(work).size() - fileBefore) / Tested;

    // ---- the history windows' actions, the reads beside their floor ----
    {
        std::unique_ptr<AssessmentStore> opened(onServer ? new AssessmentStore : new AssessmentStore(work));
        AssessmentStore &store = *opened;
        if (!store.isOpen())
            stop(store.errorText());
        store.setSource(History::Source::Directory);
        sqlite3 *fileFloor = nullptr;
        if (!onServer && sqlite3_open_v2(QFile::encodeName(work).constData(), &fileFloor, SQLITE_OPEN_READONLY, nullptr)
                             != SQLITE_OK)
            fail("open", fileFloor);
        const PlainRead plainRead = onServer ? libpqRead(serverFloor) : sqliteRead(fileFloor);
        const QString plainName = onServer ? QStringLiteral("libpq") : QStringLiteral("plain SQLite");
        Skin skin; // the standard look: the skin file plays no part in the reads
        QString error;
        std::mt19937 pick(11), pickPlain(11);
        auto add = [&](std::vector<Figure> figures) { actions.insert(actions.end(), figures.begin(), figures.end()); };
        add(measureInTurn(
            Reads, {{QStringLiteral("a subject's history read (3 entries)"), 50, {},
                     [&](int) {
                         if (store.subjectHistory(QString::number(1 + pick() % unsigned(subjects)), &error).isEmpty())
                             stop(QStringLiteral("no history: ") + error);
                     }},
                    {QStringLiteral("  the same statements, ") + plainName, 0, {}, [&](int) {
                         plainHistoryPage(plainRead, std::to_string(1 + pickPlain() % unsigned(subjects)),
                                          4 * AssessmentStore::HistoryPageSize);
                     }}}));
        if (!actionsOnly) {
            actions.push_back(measure(QStringLiteral("a tested subject's history read (30 entries)"), Reads, 50, {},
                                      [&](int i) {
                                          if (store.subjectHistory(testedCodes.at(i % Tested), &error).size() != 30)
                                              stop(QStringLiteral("not the tested subject's history: ") + error);
                                      }));
            actions.push_back(measure(QStringLiteral("history window opened (30 entries)"), Reads, 50, {}, [&](int i) {
                auto *window = new FrmHistory(nullptr, store, testedCodes.at(i % Tested), skin);
                window->show();
                QApplication::processEvents();
                delete window;
            }));
        }
        const int longHistory = int(store.subjectHistory(QStringLiteral("1"), &error).size());
        if (longHistory < 3)
            stop(QStringLiteral("subject 1 has no history: ") + error);
        const int page = AssessmentStore::HistoryPageSize;
        add(measureInTurn(
            Reads, {{QStringLiteral("the long history's newest page (%1 of %2)").arg(page).arg(longHistory), 50, {},
                     [&](int) {
                         AssessmentStore::HistoryCursor cursor(QStringLiteral("1"));
                         if (store.subjectHistoryPage(cursor, page, &error).size() != page)
                             stop(QStringLiteral("not a page of the long history: ") + error);
                     }},
                    {QStringLiteral("  the same statements, ") + plainName, 0, {}, [&](int) {
                         const std::string max = std::to_string(std::numeric_limits<qint64>::max());
                         plainRead(ownEntriesSql(), {"1", max, std::to_string(page + 1)});
                         plainRead(wholeEntriesSql(), {max, "0", std::to_string(page + 1)});
                     }}}));
        actions.push_back(measure(QStringLiteral("history window opened (%1 entries)").arg(longHistory), Reads, 50, {},
                                  [&](int) {
                                      auto *window = new FrmHistory(nullptr, store, QStringLiteral("1"), skin);
                                      window->show();
                                      QApplication::processEvents();
                                      delete window;
                                  }));
        actions.push_back(measure(QStringLiteral("the long history read whole (%1 entries)").arg(longHistory), Reads / 4,
                                  0, {}, [&](int) {
                                      if (store.subjectHistory(QStringLiteral("1"), &error).size() != longHistory)
                                          stop(QStringLiteral("not the long history: ") + error);
                                  }));
        add(measureInTurn(
            Reads, {{QStringLiteral("deleted subjects listed (newest 1000)"), 100, {},
                     [&](int) {
                         if (store.deletedSubjects(FrmDeleted::ListedDeletions, &error).size()
                             != FrmDeleted::ListedDeletions)
                             stop(QStringLiteral("not a full list: ") + error);
                     }},
                    {QStringLiteral("  the same statement, ") + plainName, 0, {}, [&](int) {
                         plainRead(deletedSql(), {std::to_string(FrmDeleted::ListedDeletions)});
                     }}}));
        if (fileFloor)
            sqlite3_close(fileFloor);
        actions.push_back(measure(QStringLiteral("deleted subjects' window opened"), Reads / 4, 100, {}, [&](int) {
            auto *window = new FrmDeleted(nullptr, store, skin);
            window->show();
            QApplication::processEvents();
            delete window;
        }));
        RecordView *ide = store.open(QStringLiteral("IDE"));
        RecordView *answer = store.open(QStringLiteral("Answer"));
        actions.push_back(measure(QStringLiteral("a subject deleted (both rows, whole in its entry)"), Saves / 2, 100,
                                  [&](int i) {
                                      const QString code = QString::number(subjects - 7 * i); // a subject of its own each time
                                      ide->setFilter(QStringLiteral("Code"), code);
                                      answer->setFilter(QStringLiteral("Code"), code);
                                  },
                                  [&](int) {
                                      if (!store.write({Change::remove(ide), Change::remove(answer)}))
                                          stop(ide->lastError());
                                  }));
        QList<History::Entry> deleted;
        actions.push_back(measure(QStringLiteral("a deleted subject brought back"), Saves / 2, 100,
                                  [&](int) { deleted = store.deletedSubjects(1, &error); },
                                  [&](int) {
                                      if (deleted.isEmpty()
                                          || store.bringBack(deleted.first().id, &error) != AssessmentStore::BringBack::Done)
                                          stop(QStringLiteral("not brought back: ") + error);
                                  }));
    }
    if (serverFloor)
        PQfinish(serverFloor);

    // ---- the figures ----
    std::printf("\nThe subjects' history at %d subjects (%s)\n", subjects, qPrintable(where));
    if (!actionsOnly) {
    std::printf("\nSaves, each %d times on random subjects (ms):\n", Saves);
    std::printf("%-46s %9s %9s %7s\n", "save", "median", "p95", "limit");
    for (const Figure &f : saves)
        std::printf("%-46s %9.2f %9.2f %7s %s\n", qPrintable(f.name), f.median(), f.p95(),
                    f.limit > 0 ? qPrintable(QString::number(f.limit)) : "", f.limit > 0 ? (f.p95() < f.limit ? "ok" : "OVER") : "");
    std::printf("\nWhat the history adds to a save (medians; plain with its statements / plain without):\n");
    for (size_t i = 0; i + 2 < saves.size(); i += 3)
        std::printf("  %-18s %+.2f ms, x%.2f (plain %.2f -> %.2f ms); the store's save %.2f ms, x%.2f the plain "
                    "save without history\n",
                    qPrintable(saves[i].name.section(u':', 0, 0) + u':'), saves[i + 2].median() - saves[i + 1].median(),
                    saves[i + 2].median() / saves[i + 1].median(), saves[i + 1].median(), saves[i + 2].median(),
                    saves[i].median(), saves[i].median() / saves[i + 1].median());
    std::printf("\nBytes per subject, registered, tested on screen (28 writes) and scored, %d subjects:\n", Tested);
    std::printf("  history (table and indexes):  %8.0f bytes (30 entries)\n", historyPerSubject);
    std::printf("  subject's rows and indexes:   %8.0f bytes\n", subjectPerSubject);
    std::printf("  the file grew by:             %8.0f bytes\n", filePerSubject);
    }
    std::printf("\nThe history windows' actions (ms)%s; each read beside its floor, the ratio of the medians:\n",
                onServer ? " on the server" : "");
    std::printf("%-58s %9s %9s %7s\n", "action", "median", "p95", "limit");
    for (size_t i = 0; i < actions.size(); ++i) {
        const Figure &f = actions[i];
        if (f.limit > 0)
            std::printf("%-58s %9.2f %9.2f %7.0f %s\n", qPrintable(f.name), f.median(), f.p95(), f.limit,
                        f.p95() < f.limit ? "ok" : "OVER");
        else if (i > 0 && f.name.startsWith(QLatin1String("  ")))
            std::printf("%-58s %9.2f %9.2f %7s x%.2f\n", qPrintable(f.name), f.median(), f.p95(), "",
                        actions[i - 1].median() / f.median());
        else
            std::printf("%-58s %9.2f %9.2f\n", qPrintable(f.name), f.median(), f.p95());
    }
    if (actionsOnly) {
        server.reset();
        QFile::remove(work);
        return 0;
    }
    std::printf("\nThe database: %lld bytes, of which the history %lld\n", QFileInfo(work).size(),
                bytesOf(work, HistoryObjects));
    QFile::remove(work);
    return 0;
}
