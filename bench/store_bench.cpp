// Assessment store at clinic scale: a database of a million subjects (an IDE
// and an Answer row each). Each operation a window performs is timed through
// AssessmentStore/RecordView, or through the real window (the registration
// panel, the subject directory) driven offscreen, and, in the same run, as
// the same reads and writes done with plain SQLite calls: the floor. A table
// at the end sets them side by side with the time a window may take (50 ms
// for registration and the store's basic steps, 100 ms for the directory).
//
// Last, the directory is opened in a process of its own on the million-row
// file and on an empty one, scrolled from top to bottom, searched and typed
// into, and the peak memory of the two processes is compared.
//
// With --server, the same on a PostgreSQL server of a million subjects that
// the benchmark starts and stops itself (as the test suite does), beside the
// same queries sent with libpq.
//
// Usage: store_bench [--server | --keep-server] [benchmark flags] [path/to/dgbh.sql]
//   --keep-server           as --server, and the server is left running at
//                           the end, for a look at its plans with psql
//   NORAVEL_BENCH_DIR       folder of the cached database (default /tmp)
//   NORAVEL_BENCH_SUBJECTS  number of subjects (default 1000000)
//   NORAVEL_SOURCE_DIR      source tree, for assets/dgbh.sql and the skins
// The database is built once per subject count and schema script and kept;
// each run works on a fresh copy of it.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <unistd.h>

#include "ClinicDatabase.h"
#include "ClinicServer.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "Frm1.h"
#include "common/Clock.h"
#include "common/SingleInstance.h"
#include "TestFiles.h"
#include "store/AssessmentStore.h"
#include "store/Engine.h"
#include "store/History.h"
#include "store/PagedRows.h"
#include "store/RecordView.h"
#include "store/Schema.h"
#include "subjects/FrmCode.h"
#include "subjects/SubjectGrid.h"

namespace {

struct Setup
{
    QString schemaScript;
    QString skinFolder;
    QString cacheFile;
    QString workFile;
    QString windowFolder; // a program folder whose DGBH.skn is the work file
    QString emptyFolder;  // a program folder with a database of no subjects
    int subjects = 1000000;
    // On the clinic's server (--server): the connection strings of the
    // database of the subjects and of one without subjects.
    bool server = false;
    QString connection;
    QString emptyConnection;
};
Setup setup;

using namespace bench;

// The database the store and the windows work on.
DatabaseSetting storeSetting()
{
    return setup.server ? DatabaseSetting::server(setup.connection) : DatabaseSetting::file(setup.workFile);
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

QStringList subjectValues(const SubjectRows &s);
QStringList emptyAnswers(const std::string &code);
QList<History::Entry> entriesOf(const History::Recorder &recorder);
std::vector<std::string> entryValues(const History::Entry &entry);
int allRows(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts = {},
            const std::vector<qint64> &numbers = {});

// The plain insert of a history entry into the file.
std::string insertEntrySql()
{
    QStringList marks, names;
    for (const QString &column : History::columns()) {
        names << Schema::quoted(column);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO \"History\" (%1) VALUES (%2)")
        .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
        .toStdString();
}

void plainSave(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    sqlite3_stmt *ide = nullptr, *answer = nullptr;
    const std::string empty;
    const std::string answerSql = insertAnswerSql(28);
    std::mt19937 random(11);
    // A subject is both rows and its history entry in one transaction, every
    // field written as text.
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
        // The entry, as the store's save adds it.
        History::Recorder recorder;
        recorder.rowWritten(*Schema::table(u"IDE"), std::nullopt, subjectValues(s));
        recorder.rowWritten(*Schema::table(u"Answer"), std::nullopt, emptyAnswers(s.code));
        for (const History::Entry &entry : entriesOf(recorder))
            allRows(db, insertEntrySql(), entryValues(entry));
        exec(db, "COMMIT");
    }
    sqlite3_close(db);
}

// ---- through the store ----

void storeOpenViews(benchmark::State &state)
{
    for (auto _ : state) {
        // The main window's views, each on its first row.
        auto store = std::make_unique<AssessmentStore>(storeSetting());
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
    AssessmentStore store{storeSetting()};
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

// A subject's details saved (its total), as the scoring window saves them:
// the subject found first (not timed), then the save with its entry.
void storeEdit(benchmark::State &state)
{
    OpenStore s;
    std::mt19937 random(17);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.ide->setFilter(QStringLiteral("Code"), QString::number(1 + random() % setup.subjects));
        s.ide->setField(QStringLiteral("kol"), QString::number(1000 + ++n));
        state.ResumeTiming();
        if (!s.ide->update()) {
            state.SkipWithError(qPrintable(s.ide->lastError()));
            break;
        }
    }
}

// ---- subjects: registration and the directory, plain SQLite ----

// A statement with text parameters, stepped to its end; gives the bytes read.
int allRows(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts,
            const std::vector<qint64> &numbers)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        fail(sql.c_str(), db);
    int index = 1;
    for (const std::string &text : texts)
        sqlite3_bind_text(statement, index++, text.data(), int(text.size()), SQLITE_TRANSIENT);
    for (qint64 number : numbers)
        sqlite3_bind_int64(statement, index++, number);
    int size = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            size += sqlite3_column_bytes(statement, i) + 1;
    }
    sqlite3_finalize(statement);
    return size;
}

qint64 oneNumber(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts = {})
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        fail(sql.c_str(), db);
    int index = 1;
    for (const std::string &text : texts)
        sqlite3_bind_text(statement, index++, text.data(), int(text.size()), SQLITE_TRANSIENT);
    const qint64 value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return value;
}

// ---- a save with its history entry ----
//
// The rows a save writes and the history entry the store adds for them, as
// the store's own History::Recorder makes it, so that the floors write
// the same entry.

QStringList subjectValues(const SubjectRows &s)
{
    QStringList values;
    for (const std::string *v : {&s.code, &s.fName, &s.lName, &s.sen, &s.tahsil, &s.date, &s.time, &s.jens, &s.taahol,
                                 &s.group})
        values << QString::fromStdString(*v);
    while (values.size() < Schema::table(u"IDE")->fields.size())
        values << QString(); // the scores, empty until scoring
    return values;
}

QStringList emptyAnswers(const std::string &code)
{
    QStringList values{QString::fromStdString(code)};
    while (values.size() < Schema::table(u"Answer")->fields.size())
        values << QString();
    return values;
}

// The entries of a write, as the store makes them (a store whose owner
// named no source).
QList<History::Entry> entriesOf(const History::Recorder &recorder)
{
    return recorder.entries(Clock::now(), History::sourceKey(History::Source::Unnamed));
}

// An entry's values in the order of its columns, as the store binds them.
std::vector<std::string> entryValues(const History::Entry &entry)
{
    return {History::timeText(entry.time).toStdString(),
            entry.workstation.toStdString(),
            entry.account.toStdString(),
            entry.source.toStdString(),
            entry.code.toStdString(),
            entry.action.toStdString(),
            History::encodeChanges(entry.changes).toStdString(),
            entry.undoes ? std::to_string(entry.undoes) : std::string()};
}

std::vector<std::string> toStd(const QStringList &values)
{
    std::vector<std::string> out;
    for (const QString &value : values)
        out.push_back(value.toStdString());
    return out;
}

// The statement with every ? numbered ($1, $2 ...), as libpq wants them.
std::string numbered(const QString &sql)
{
    std::string out;
    int n = 0;
    for (const char c : sql.toStdString()) {
        if (c == '?')
            out += "$" + std::to_string(++n);
        else
            out += c;
    }
    return out;
}

// Statements prepared once on a libpq connection and run by name, each run
// one round trip: as the store keeps the statements of its writes.
class KeptStatements
{
public:
    explicit KeptStatements(PGconn *conn)
        : m_conn(conn)
    {
    }
    // The result's first row as text (empty without one).
    std::vector<std::string> run(const std::string &sql, const std::vector<std::string> &values)
    {
        auto found = m_names.find(sql);
        if (found == m_names.end()) {
            const std::string name = "kept" + std::to_string(m_names.size() + 1);
            PGresult *made = PQprepare(m_conn, name.c_str(), sql.c_str(), 0, nullptr);
            if (PQresultStatus(made) != PGRES_COMMAND_OK) {
                std::fprintf(stderr, "%s\n", sql.c_str());
                failServer("prepare", m_conn);
            }
            PQclear(made);
            found = m_names.emplace(sql, name).first;
        }
        std::vector<const char *> pointers;
        for (const std::string &value : values)
            pointers.push_back(value.c_str());
        PGresult *result = PQexecPrepared(m_conn, found->second.c_str(), int(pointers.size()), pointers.data(), nullptr,
                                          nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "%s\n", sql.c_str());
            failServer("statement", m_conn);
        }
        std::vector<std::string> row;
        if (PQntuples(result) > 0)
            for (int column = 0; column < PQnfields(result); ++column)
                row.emplace_back(PQgetvalue(result, 0, column), size_t(PQgetlength(result, 0, column)));
        PQclear(result);
        return row;
    }

private:
    PGconn *m_conn;
    std::map<std::string, std::string> m_names;
};

// The statements the store sends for a save on the server, from the engine
// that writes them (the server's own statement log shows the same).
struct ServerSaveStatements
{
    ServerEngine engine{DatabaseSetting::server(setup.connection)};
    const Schema::Table &ide = *Schema::table(u"IDE");
    const Schema::Table &answer = *Schema::table(u"Answer");
    const Schema::Table &history = *Schema::table(u"History");
    std::string begin = engine.beginWrite().toStdString();
    std::string insertSubject = numbered(engine.insertStatement(ide, ide.fields));
    std::string insertAnswers = numbered(engine.insertStatement(answer, answer.fields));
    std::string insertEntry = numbered(engine.entryInsertStatement(history, History::columns()));
    std::string lockedSubject;
    ServerSaveStatements()
    {
        QStringList columns{QStringLiteral("\"ID\"")};
        for (const QString &field : ide.fields)
            columns << Schema::quoted(field);
        lockedSubject = numbered(QStringLiteral("SELECT %1 FROM \"IDE\" WHERE \"ID\" = ?%2")
                                     .arg(columns.join(QStringLiteral(", ")), engine.lockedRead()));
    }
};

// A subject's new total, as a scoring window's save of changes writes it:
// the row read (and locked) as it stands, the field changed, the entry.
// Gives the row's values before, for the entry.
QStringList serverEditTotal(KeptStatements &kept, const ServerSaveStatements &sql, const std::string &id,
                            const std::string &total)
{
    const std::vector<std::string> row = kept.run(sql.lockedSubject, {id});
    QStringList before;
    for (size_t i = 1; i < row.size(); ++i)
        before << QString::fromStdString(row[i]);
    kept.run("UPDATE \"IDE\" SET \"kol\" = $1 WHERE \"ID\" = $2", {total, id});
    return before;
}

// The same edit with SQLite's calls: the row read, the field changed, the
// entry, in one transaction.
void plainEdit(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    const Schema::Table &ide = *Schema::table(u"IDE");
    const std::string insertEntry = insertEntrySql();
    std::mt19937 random(17);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 id = oneNumber(db, "SELECT ID FROM IDE WHERE Code = ? ORDER BY ID LIMIT 1",
                                    {std::to_string(1 + random() % setup.subjects)});
        const std::string total = std::to_string(1000 + ++n);
        state.ResumeTiming();
        exec(db, "BEGIN IMMEDIATE");
        sqlite3_stmt *read = nullptr;
        sqlite3_prepare_v2(db, (std::string("SELECT ") + IdeColumns + " FROM IDE WHERE ID = ?").c_str(), -1, &read, nullptr);
        sqlite3_bind_int64(read, 1, id);
        QStringList before;
        if (sqlite3_step(read) == SQLITE_ROW)
            for (int i = 1; i < sqlite3_column_count(read); ++i)
                before << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, i)));
        sqlite3_finalize(read);
        allRows(db, "UPDATE IDE SET kol = ? WHERE ID = ?", {total}, {id});
        QStringList after = before;
        after[ide.fields.indexOf(QStringLiteral("kol"))] = QString::fromStdString(total);
        History::Recorder recorder;
        recorder.rowWritten(ide, before, after);
        for (const History::Entry &entry : entriesOf(recorder))
            allRows(db, insertEntry, entryValues(entry));
        exec(db, "COMMIT");
    }
    sqlite3_close(db);
}

constexpr int GridPage = 64;    // the rows a grid page holds
constexpr int NamePage = 40;    // the names a name list reads at a time
const std::string GridColumns = "ID, Code, FName, LName, \"Group\"";

// A page of the grid as the store asks for it: the rows after (before) a key
// within the filter, with `skip` rows passed over by their keys alone. For
// the server, its parameters are numbered.
std::string pageStatement(bool server, const std::string &field, bool forward, bool skip)
{
    const std::string q = server ? "\"" : "";
    const std::string key = q + "ID" + q, table = q + "IDE" + q;
    const std::string order = forward ? " ASC" : " DESC";
    const std::string filter = field.empty() ? "" : "\"" + field + "\" = ? AND ";
    std::string start = key + (forward ? " > ?" : " < ?");
    if (skip)
        start = key + (forward ? " >= " : " <= ") + "(SELECT " + key + " FROM " + table + " WHERE " + filter + start
                + " ORDER BY " + key + order + " LIMIT 1 OFFSET ?)";
    std::string sql = "SELECT " + (server ? std::string("\"ID\", \"Code\", \"FName\", \"LName\", \"Group\"") : GridColumns)
                      + " FROM " + table + " WHERE " + filter + start + " ORDER BY " + key + order + " LIMIT ?";
    if (server) {
        std::string numbered;
        int n = 0;
        for (char c : sql)
            numbered += c == '?' ? "$" + std::to_string(++n) : std::string(1, c);
        sql = numbered;
    }
    return sql;
}

// Its values: the filter's (once, or twice with a skip), then the numbers.
struct PageValues
{
    std::vector<std::string> texts;
    std::vector<qint64> numbers;
};
PageValues pageValues(const std::string &field, const std::string &value, qint64 from, qint64 skip, qint64 count)
{
    PageValues values;
    if (!field.empty())
        values.texts.assign(skip > 0 ? 2 : 1, value);
    values.numbers = skip > 0 ? std::vector<qint64>{from, skip, count} : std::vector<qint64>{from, count};
    return values;
}

// A page of the grid (after its filter) from a key, leaving out `skip` rows.
int plainGridPage(sqlite3 *db, const std::string &field, const std::string &value, qint64 after, qint64 skip)
{
    const PageValues values = pageValues(field, value, after, skip, GridPage);
    return allRows(db, pageStatement(false, field, true, skip > 0), values.texts, values.numbers);
}

qint64 plainCountWhere(sqlite3 *db, const std::string &field, const std::string &value)
{
    if (field.empty())
        return oneNumber(db, "SELECT count(*) FROM IDE");
    return oneNumber(db, "SELECT count(*) FROM IDE WHERE \"" + field + "\" = ?", {value});
}

// A page of a name list in Persian order: the same index seeks, one or two a name.
int plainNames(sqlite3 *db, const char *field, const std::string &prefix)
{
    const std::string key = Schema::persianOrderKey(QString::fromLatin1(field)).toStdString();
    const std::string param = Schema::persianOrderKey(QStringLiteral("?")).toStdString();
    const std::string f = field;
    const std::string sql[] = {
        "SELECT " + param,
        "SELECT " + f + ", " + key + " FROM IDE WHERE " + key + " >= ? AND " + key + " < ? AND " + key
            + " <> '' ORDER BY " + key + ", " + f + " LIMIT 1",
        "SELECT " + f + ", " + key + " FROM IDE WHERE " + key + " = ? AND " + f + " > ? ORDER BY " + f + " LIMIT 1",
        "SELECT " + f + ", " + key + " FROM IDE WHERE " + key + " > ? AND " + key + " < ? ORDER BY " + key + ", "
            + f + " LIMIT 1",
    };
    sqlite3_stmt *st[4];
    for (int i = 0; i < 4; ++i) {
        if (sqlite3_prepare_v2(db, sql[i].c_str(), -1, &st[i], nullptr) != SQLITE_OK)
            fail(sql[i].c_str(), db);
    }
    auto step = [](sqlite3_stmt *statement, const std::string &a, const std::string *b) {
        sqlite3_reset(statement);
        sqlite3_bind_text(statement, 1, a.data(), int(a.size()), SQLITE_TRANSIENT);
        if (b)
            sqlite3_bind_text(statement, 2, b->data(), int(b->size()), SQLITE_TRANSIENT);
        return sqlite3_step(statement) == SQLITE_ROW;
    };
    auto text = [](sqlite3_stmt *statement, int column) {
        return std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                           size_t(sqlite3_column_bytes(statement, column)));
    };
    int names = 0;
    if (step(st[0], prefix, nullptr)) {
        const std::string low = text(st[0], 0);
        const std::string high = low + "\xF4\x8F\xBF\xBF"; // U+10FFFF
        std::string currentKey, currentValue;
        bool found = step(st[1], low, &high);
        if (found) {
            currentValue = text(st[1], 0);
            currentKey = text(st[1], 1);
        }
        while (found && ++names < NamePage) {
            if (step(st[2], currentKey, &currentValue)) {
                currentValue = text(st[2], 0);
            } else if (step(st[3], currentKey, &high)) {
                currentValue = text(st[3], 0);
                currentKey = text(st[3], 1);
            } else {
                found = false;
            }
        }
    }
    for (sqlite3_stmt *statement : st)
        sqlite3_finalize(statement);
    return names;
}

// The registration panel opening: the main window's subject view (its count
// and re-read), then the proposal: the lookup re-read, the last subject,
// and a look for its code + 1.
void plainOpenRegistration(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    const std::string first = std::string("SELECT ") + IdeColumns + " FROM IDE ORDER BY ID LIMIT 1";
    const std::string last = std::string("SELECT ") + IdeColumns + " FROM IDE ORDER BY ID DESC LIMIT 1";
    const std::string byCode = std::string("SELECT ") + IdeColumns + " FROM IDE WHERE Code = ? ORDER BY ID LIMIT 1";
    for (auto _ : state) {
        benchmark::DoNotOptimize(oneNumber(db, "SELECT EXISTS (SELECT 1 FROM IDE)"));
        benchmark::DoNotOptimize(firstRow(db, first.c_str()));
        benchmark::DoNotOptimize(firstRow(db, first.c_str()));
        const qint64 lastCode = oneNumber(db, "SELECT Code FROM IDE ORDER BY ID DESC LIMIT 1");
        benchmark::DoNotOptimize(firstRow(db, last.c_str()));
        benchmark::DoNotOptimize(firstRow(db, byCode.c_str(), std::to_string(lastCode + 1).c_str()));
    }
    sqlite3_close(db);
}

// A save: the code check, both rows in one transaction, and the re-reads
// that close the panel.
void plainRegistrationSave(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    const std::string answerSql = insertAnswerSql(28);
    const std::string first = std::string("SELECT ") + IdeColumns + " FROM IDE ORDER BY ID LIMIT 1";
    const std::string empty;
    std::mt19937 random(13);
    for (auto _ : state) {
        SubjectRows s = makeSubject(++nextCode, random);
        benchmark::DoNotOptimize(oneNumber(db, "SELECT count(*) FROM IDE WHERE Code = ?", {s.code}));
        exec(db, "BEGIN IMMEDIATE");
        sqlite3_stmt *ide = nullptr, *answer = nullptr;
        sqlite3_prepare_v2(db, InsertSubjectSql, -1, &ide, nullptr);
        const std::string *ideValues[] = {&s.code, &s.fName, &s.lName, &s.sen,    &s.tahsil,
                                          &s.date, &s.time,  &s.jens,  &s.taahol, &s.group};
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
        benchmark::DoNotOptimize(firstRow(db, first.c_str()));
        benchmark::DoNotOptimize(oneNumber(db, "SELECT EXISTS (SELECT 1 FROM IDE)"));
        benchmark::DoNotOptimize(firstRow(db, first.c_str()));
    }
    sqlite3_close(db);
}

// The directory opening: the main window's look for a subject and its
// panels closed, then the directory's four views on their first rows, the
// grid's count and first page, and the first page of each name list.
void plainOpenDirectory(benchmark::State &state)
{
    for (auto _ : state) {
        sqlite3 *db = openPlain();
        int size = int(oneNumber(db, "SELECT EXISTS (SELECT 1 FROM Answer)"));
        size += int(oneNumber(db, "SELECT EXISTS (SELECT 1 FROM IDE)"));
        size += firstRow(db, "SELECT * FROM IDE ORDER BY ID LIMIT 1");
        size += firstRow(db, "SELECT rowid, * FROM Theme ORDER BY rowid LIMIT 1");
        size += firstRow(db, "SELECT * FROM IDE ORDER BY ID LIMIT 1");
        size += firstRow(db, "SELECT * FROM IDE ORDER BY ID LIMIT 1");
        size += firstRow(db, "SELECT * FROM Answer ORDER BY ID LIMIT 1");
        size += int(plainCountWhere(db, {}, {}));
        size += plainGridPage(db, {}, {}, 0, 0);
        size += plainNames(db, "FName", {});
        size += plainNames(db, "LName", {});
        benchmark::DoNotOptimize(size);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// A search: the count of the matching rows and the grid's first page.
template <std::size_t N>
void plainSearch(benchmark::State &state, const char *field, const char *const (&values)[N], unsigned seed)
{
    sqlite3 *db = openPlain();
    std::mt19937 random(seed);
    for (auto _ : state) {
        const std::string value = pick(values, random);
        benchmark::DoNotOptimize(plainCountWhere(db, field, value));
        benchmark::DoNotOptimize(plainGridPage(db, field, value, 0, 0));
    }
    sqlite3_close(db);
}

void plainSearchGroup(benchmark::State &state)
{
    plainSearch(state, "Group", Groups, 17);
}

void plainSearchFirstName(benchmark::State &state)
{
    plainSearch(state, "FName", FirstNames, 19);
}

// A key typed into the first-name list: the list narrowed to the typed
// beginning, and the search on the typed text.
void plainKeyTyped(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    std::mt19937 random(23);
    for (auto _ : state) {
        const QString name = QString::fromUtf8(pick(FirstNames, random));
        const std::string typed = name.left(1 + int(random() % name.size())).toStdString();
        benchmark::DoNotOptimize(plainNames(db, "FName", typed));
        benchmark::DoNotOptimize(plainCountWhere(db, "FName", typed));
        benchmark::DoNotOptimize(plainGridPage(db, "FName", typed, 0, 0));
    }
    sqlite3_close(db);
}

// The grid dragged from top to bottom in 400 steps: each step reads the page
// that comes into view, walking over the rows between.
constexpr int ScrollSteps = 400;

void plainGridScroll(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    const qint64 count = plainCountWhere(db, {}, {});
    const qint64 step = qMax<qint64>(1, count / ScrollSteps);
    qint64 position = 0, key = 0;
    for (auto _ : state) {
        if (position + step >= count) {
            position = 0;
            key = 0;
        }
        // From the last row read, forward to the new place.
        sqlite3_stmt *statement = nullptr;
        const std::string sql = pageStatement(false, {}, true, step > 1);
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        const PageValues values = pageValues({}, {}, key, step - 1, GridPage);
        for (size_t i = 0; i < values.numbers.size(); ++i)
            sqlite3_bind_int64(statement, int(i + 1), values.numbers[i]);
        while (sqlite3_step(statement) == SQLITE_ROW)
            key = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        position += step + GridPage - 1;
    }
    sqlite3_close(db);
}

// A jump to a place far from any row read: walked from the nearer end.
void plainGridJump(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    const qint64 count = plainCountWhere(db, {}, {});
    std::mt19937 random(29);
    for (auto _ : state) {
        const qint64 position = qint64(random() % quint64(count));
        if (position < count / 2) {
            benchmark::DoNotOptimize(plainGridPage(db, {}, {}, 0, position));
        } else {
            const qint64 skip = qMax<qint64>(0, count - position - GridPage);
            const PageValues values = pageValues({}, {}, std::numeric_limits<qint64>::max(), skip, GridPage);
            benchmark::DoNotOptimize(allRows(db, pageStatement(false, {}, false, skip > 0), {}, values.numbers));
        }
    }
    sqlite3_close(db);
}

int deleteNext = 0; // each deletion takes the next code, 1, 2, ...

// A deletion: the subject looked up in IDE and Answer, both rows deleted in
// one transaction, and the views and the grid read again.
void plainDelete(benchmark::State &state)
{
    sqlite3 *db = openPlain();
    const std::string ideByCode = std::string("SELECT ") + IdeColumns + " FROM IDE WHERE Code = ? ORDER BY ID LIMIT 1";
    for (auto _ : state) {
        const std::string code = std::to_string(++deleteNext);
        benchmark::DoNotOptimize(firstRow(db, ideByCode.c_str(), code.c_str()));
        benchmark::DoNotOptimize(oneNumber(db, "SELECT count(*) FROM IDE WHERE Code = ?", {code}));
        const qint64 ideKey = oneNumber(db, "SELECT ID FROM IDE WHERE Code = ? ORDER BY ID LIMIT 1", {code});
        const qint64 answerKey = oneNumber(db, "SELECT ID FROM Answer WHERE Code = ? ORDER BY ID LIMIT 1", {code});
        exec(db, "BEGIN IMMEDIATE");
        allRows(db, "DELETE FROM IDE WHERE ID = ?", {}, {ideKey});
        allRows(db, "DELETE FROM Answer WHERE ID = ?", {}, {answerKey});
        exec(db, "COMMIT");
        benchmark::DoNotOptimize(firstRow(db, "SELECT * FROM Answer ORDER BY ID LIMIT 1"));
        benchmark::DoNotOptimize(firstRow(db, "SELECT * FROM IDE ORDER BY ID LIMIT 1"));
        benchmark::DoNotOptimize(firstRow(db, "SELECT * FROM IDE ORDER BY ID LIMIT 1"));
        benchmark::DoNotOptimize(plainCountWhere(db, {}, {}));
        benchmark::DoNotOptimize(plainGridPage(db, {}, {}, 0, 0));
        benchmark::DoNotOptimize(plainNames(db, "FName", {}));
        benchmark::DoNotOptimize(plainNames(db, "LName", {}));
    }
    sqlite3_close(db);
}

// ---- the same on the server, with libpq: the floor of the server run ----
//
// The statements the store sends to the server for each operation (the
// server's own statement log, log_statement = all, shows them), each sent
// once with PQexecParams: no statement prepared, no value formatted twice.

const std::string ServerIdeColumns = "\"ID\", \"Code\", \"FName\", \"LName\", \"Sen\", \"Tahsil\", \"Date\", "
                                     "\"Time\", \"Jens\", \"Taahol\", \"Group\", \"body\", \"social\", \"anxiety\", "
                                     "\"depression\", \"kol\"";

std::string answerColumns(bool withId)
{
    std::string columns = withId ? "\"ID\", \"Code\"" : "\"Code\"";
    for (int i = 1; i <= 28; ++i)
        columns += ", \"" + std::to_string(i) + "\"";
    return columns;
}

// What the store does after connecting: the session's lock wait, the
// encoding, the schema's version and its columns.
PGconn *openPlainServer()
{
    PGconn *conn = pgConnect(setup.connection + QStringLiteral(" connect_timeout=10 application_name=Noravel"));
    pgRows(conn, "SELECT current_setting('server_encoding'), set_config('lock_timeout', '5000', false)");
    pgRows(conn, "SELECT to_regclass('noravel_schema') IS NOT NULL");
    pgRows(conn, "SELECT version FROM noravel_schema");
    pgRows(conn, "SELECT c.relname, a.attname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = "
                 "a.attrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
                 "current_schema() AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped");
    return conn;
}

void serverOpenViews(benchmark::State &state)
{
    for (auto _ : state) {
        PGconn *conn = openPlainServer();
        int size = pgRows(conn, "SELECT * FROM \"Theme\" ORDER BY rowid ASC LIMIT 1");
        size += pgRows(conn, "SELECT " + ServerIdeColumns + " FROM \"IDE\" ORDER BY \"ID\" ASC LIMIT 1");
        size += pgRows(conn, "SELECT " + ServerIdeColumns + " FROM \"IDE\" ORDER BY \"ID\" ASC LIMIT 1");
        size += pgRows(conn, "SELECT " + answerColumns(true) + " FROM \"Answer\" ORDER BY \"ID\" ASC LIMIT 1");
        size += pgRows(conn, "SELECT * FROM \"QUS\" ORDER BY rowid ASC LIMIT 1");
        benchmark::DoNotOptimize(size);
        state.PauseTiming();
        PQfinish(conn);
        state.ResumeTiming();
    }
}

void serverCount(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    for (auto _ : state)
        benchmark::DoNotOptimize(pgNumber(conn, "SELECT (SELECT n FROM noravel_rows WHERE table_name = 'IDE')"));
    PQfinish(conn);
}

void serverMoveLast(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    const std::string sql = "SELECT " + ServerIdeColumns + " FROM \"IDE\" ORDER BY \"ID\" DESC LIMIT 1";
    for (auto _ : state)
        benchmark::DoNotOptimize(pgRows(conn, sql));
    PQfinish(conn);
}

void serverFilterCode(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    const std::string sql =
        "SELECT " + ServerIdeColumns + " FROM \"IDE\" WHERE \"Code\" = $1 ORDER BY \"ID\" ASC LIMIT 1";
    std::mt19937 random(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(pgRows(conn, sql, {std::to_string(1 + random() % setup.subjects)}));
    PQfinish(conn);
}

// The store's save of a new subject: both rows and the history entry, each
// statement prepared once and kept.
void serverSave(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    const ServerSaveStatements sql;
    KeptStatements kept(conn);
    std::mt19937 random(11);
    for (auto _ : state) {
        const SubjectRows s = makeSubject(++nextCode, random);
        const QStringList subject = subjectValues(s);
        const QStringList answers = emptyAnswers(s.code);
        History::Recorder recorder;
        recorder.rowWritten(sql.ide, std::nullopt, subject);
        recorder.rowWritten(sql.answer, std::nullopt, answers);
        pgRows(conn, sql.begin);
        kept.run(sql.insertSubject, toStd(subject));
        kept.run(sql.insertAnswers, toStd(answers));
        for (const History::Entry &entry : entriesOf(recorder))
            kept.run(sql.insertEntry, entryValues(entry));
        pgRows(conn, "COMMIT");
    }
    PQfinish(conn);
}

// The code of a subject chosen at random, and its key.
std::pair<std::string, std::string> randomSubject(PGconn *conn, std::mt19937 &random)
{
    const std::string code = std::to_string(1 + random() % setup.subjects);
    return {code, std::to_string(pgNumber(conn, "SELECT \"ID\" FROM \"IDE\" WHERE \"Code\" = $1 ORDER BY \"ID\" "
                                               "LIMIT 1",
                                          {code}))};
}

// A subject's details saved (its total), with the entry.
void serverEdit(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    const ServerSaveStatements sql;
    KeptStatements kept(conn);
    std::mt19937 random(17);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto [code, id] = randomSubject(conn, random);
        const std::string total = std::to_string(1000 + ++n);
        state.ResumeTiming();
        pgRows(conn, sql.begin);
        const QStringList before = serverEditTotal(kept, sql, id, total);
        QStringList after = before;
        after[sql.ide.fields.indexOf(QStringLiteral("kol"))] = QString::fromStdString(total);
        History::Recorder recorder;
        recorder.rowWritten(sql.ide, before, after);
        for (const History::Entry &entry : entriesOf(recorder))
            kept.run(sql.insertEntry, entryValues(entry));
        pgRows(conn, "COMMIT");
    }
    PQfinish(conn);
}

constexpr int ServerGridPage = 64;
constexpr int ServerNamePage = 40;

std::vector<std::string> serverValues(const PageValues &values)
{
    std::vector<std::string> texts = values.texts;
    for (qint64 number : values.numbers)
        texts.push_back(std::to_string(number));
    return texts;
}

int serverGridPage(PGconn *conn, const std::string &field, const std::string &value, qint64 after, qint64 skip)
{
    return pgRows(conn, pageStatement(true, field, true, skip > 0),
                  serverValues(pageValues(field, value, after, skip, ServerGridPage)));
}

qint64 serverCountWhere(PGconn *conn, const std::string &field, const std::string &value)
{
    if (field.empty()) // the count the server keeps
        return pgNumber(conn, "SELECT (SELECT n FROM noravel_rows WHERE table_name = 'IDE')");
    return pgNumber(conn, "SELECT count(*) FROM \"IDE\" WHERE \"" + field + "\" = $1", {value});
}

// A page of a name list in Persian order, as the store walks it.
int serverNames(PGconn *conn, const char *field, const std::string &prefix)
{
    const std::string f = std::string("\"") + field + "\"";
    const std::string key = Schema::persianOrderKey(QString::fromStdString(f), QStringLiteral("chr")).toStdString();
    auto param = [](int n) {
        return Schema::persianOrderKey(QStringLiteral("$%1").arg(n), QStringLiteral("chr")).toStdString();
    };
    const std::string first = "SELECT " + param(1) + ", " + param(2);
    const std::string from = "SELECT " + f + ", " + key + " FROM \"IDE\" WHERE " + key + " >= $1 AND " + key
                             + " < $2 AND " + key + " <> '' ORDER BY " + key + ", " + f + " LIMIT 1";
    const std::string same =
        "SELECT " + f + ", " + key + " FROM \"IDE\" WHERE " + key + " = $1 AND " + f + " > $2 ORDER BY " + f + " LIMIT 1";
    const std::string next = "SELECT " + f + ", " + key + " FROM \"IDE\" WHERE " + key + " > $1 AND " + key
                             + " < $2 ORDER BY " + key + ", " + f + " LIMIT 1";
    const std::vector<std::string> keys = pgFirstRow(conn, first, {prefix, prefix});
    int names = 0;
    if (!keys.empty()) {
        const std::string low = keys.at(0);
        const std::string high = low + "\xF4\x8F\xBF\xBF"; // U+10FFFF
        std::vector<std::string> row = pgFirstRow(conn, from, {low, high});
        std::string currentValue, currentKey;
        bool found = !row.empty();
        if (found) {
            currentValue = row.at(0);
            currentKey = row.at(1);
        }
        while (found && ++names < ServerNamePage) {
            row = pgFirstRow(conn, same, {currentKey, currentValue});
            if (!row.empty()) {
                currentValue = row.at(0);
                continue;
            }
            row = pgFirstRow(conn, next, {currentKey, high});
            if (!row.empty()) {
                currentValue = row.at(0);
                currentKey = row.at(1);
            } else {
                found = false;
            }
        }
    }
    return names;
}

void serverOpenRegistration(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    const std::string first = "SELECT " + ServerIdeColumns + " FROM \"IDE\" ORDER BY \"ID\" ASC LIMIT 1";
    const std::string last = "SELECT " + ServerIdeColumns + " FROM \"IDE\" ORDER BY \"ID\" DESC LIMIT 1";
    const std::string byCode =
        "SELECT " + ServerIdeColumns + " FROM \"IDE\" WHERE \"Code\" = $1 ORDER BY \"ID\" ASC LIMIT 1";
    for (auto _ : state) {
        benchmark::DoNotOptimize(pgRows(conn, "SELECT EXISTS (SELECT 1 FROM \"IDE\")"));
        benchmark::DoNotOptimize(pgRows(conn, first));
        benchmark::DoNotOptimize(pgRows(conn, first));
        const std::vector<std::string> row = pgFirstRow(conn, last);
        const qint64 lastCode = row.size() > 1 ? std::strtoll(row.at(1).c_str(), nullptr, 10) : 0;
        benchmark::DoNotOptimize(pgRows(conn, byCode, {std::to_string(lastCode + 1)}));
    }
    PQfinish(conn);
}

// A registration: the code looked for, the codes serialised and the code
// claimed inside the transaction, both rows, and the re-reads.
void serverRegistrationSave(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    const std::string first = "SELECT " + ServerIdeColumns + " FROM \"IDE\" ORDER BY \"ID\" ASC LIMIT 1";
    // The lock that serialises registrations, as the engine takes it, and
    // the write's statements, kept as the store keeps them.
    const ServerSaveStatements sql;
    KeptStatements kept(conn);
    const std::string serialise = sql.engine.serialiseCodes().toStdString();
    std::mt19937 random(13);
    for (auto _ : state) {
        const SubjectRows s = makeSubject(++nextCode, random);
        const QStringList subject = subjectValues(s);
        const QStringList answers = emptyAnswers(s.code);
        benchmark::DoNotOptimize(pgNumber(conn, "SELECT count(*) FROM \"IDE\" WHERE \"Code\" = $1", {s.code}));
        pgRows(conn, sql.begin);
        pgRows(conn, serialise);
        if (kept.run("SELECT count(*) FROM \"IDE\" WHERE \"Code\" = $1", {s.code}).at(0) != "0")
            state.SkipWithError("code taken");
        kept.run(sql.insertSubject, toStd(subject));
        if (kept.run("SELECT count(*) FROM \"Answer\" WHERE \"Code\" = $1", {s.code}).at(0) != "0")
            state.SkipWithError("code taken");
        kept.run(sql.insertAnswers, toStd(answers));
        History::Recorder recorder;
        recorder.rowWritten(sql.ide, std::nullopt, subject);
        recorder.rowWritten(sql.answer, std::nullopt, answers);
        for (const History::Entry &entry : entriesOf(recorder))
            kept.run(sql.insertEntry, entryValues(entry));
        pgRows(conn, "COMMIT");
        benchmark::DoNotOptimize(pgRows(conn, first));
        benchmark::DoNotOptimize(pgRows(conn, "SELECT EXISTS (SELECT 1 FROM \"IDE\")"));
        benchmark::DoNotOptimize(pgRows(conn, first));
    }
    PQfinish(conn);
}

// The directory shares the main window's connection: no connection is made.
void serverOpenDirectory(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    for (auto _ : state) {
        int size = pgRows(conn, "SELECT EXISTS (SELECT 1 FROM \"Answer\")");
        size += pgRows(conn, "SELECT EXISTS (SELECT 1 FROM \"IDE\")");
        size += pgRows(conn, "SELECT " + ServerIdeColumns + " FROM \"IDE\" ORDER BY \"ID\" ASC LIMIT 1");
        size += pgRows(conn, "SELECT * FROM \"Theme\" ORDER BY rowid ASC LIMIT 1");
        size += pgRows(conn, "SELECT " + ServerIdeColumns + " FROM \"IDE\" ORDER BY \"ID\" ASC LIMIT 1");
        size += pgRows(conn, "SELECT " + ServerIdeColumns + " FROM \"IDE\" ORDER BY \"ID\" ASC LIMIT 1");
        size += pgRows(conn, "SELECT " + answerColumns(true) + " FROM \"Answer\" ORDER BY \"ID\" ASC LIMIT 1");
        size += int(serverCountWhere(conn, {}, {}));
        size += serverGridPage(conn, {}, {}, 0, 0);
        size += serverNames(conn, "FName", {});
        size += serverNames(conn, "LName", {});
        benchmark::DoNotOptimize(size);
    }
    PQfinish(conn);
}

template<std::size_t N>
void serverSearch(benchmark::State &state, const char *field, const char *const (&values)[N], unsigned seed)
{
    PGconn *conn = openPlainServer();
    std::mt19937 random(seed);
    for (auto _ : state) {
        const std::string value = pick(values, random);
        benchmark::DoNotOptimize(serverCountWhere(conn, field, value));
        benchmark::DoNotOptimize(serverGridPage(conn, field, value, 0, 0));
    }
    PQfinish(conn);
}

void serverSearchGroup(benchmark::State &state)
{
    serverSearch(state, "Group", Groups, 17);
}

void serverSearchFirstName(benchmark::State &state)
{
    serverSearch(state, "FName", FirstNames, 19);
}

void serverKeyTyped(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    std::mt19937 random(23);
    for (auto _ : state) {
        const QString name = QString::fromUtf8(pick(FirstNames, random));
        const std::string typed = name.left(1 + int(random() % name.size())).toStdString();
        benchmark::DoNotOptimize(serverNames(conn, "FName", typed));
        benchmark::DoNotOptimize(serverCountWhere(conn, "FName", typed));
        benchmark::DoNotOptimize(serverGridPage(conn, "FName", typed, 0, 0));
    }
    PQfinish(conn);
}

void serverGridScroll(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    const qint64 count = serverCountWhere(conn, {}, {});
    const qint64 step = qMax<qint64>(1, count / ScrollSteps);
    qint64 position = 0, key = 0;
    const std::string sql = pageStatement(true, {}, true, step > 1);
    for (auto _ : state) {
        if (position + step >= count) {
            position = 0;
            key = 0;
        }
        PGresult *result = pgExec(conn, sql, serverValues(pageValues({}, {}, key, step - 1, ServerGridPage)));
        if (PQntuples(result) > 0)
            key = std::strtoll(PQgetvalue(result, PQntuples(result) - 1, 0), nullptr, 10);
        PQclear(result);
        position += step + ServerGridPage - 1;
    }
    PQfinish(conn);
}

void serverGridJump(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    const qint64 count = serverCountWhere(conn, {}, {});
    std::mt19937 random(29);
    for (auto _ : state) {
        const qint64 position = qint64(random() % quint64(count));
        if (position < count / 2) {
            benchmark::DoNotOptimize(serverGridPage(conn, {}, {}, 0, position));
        } else {
            const qint64 skip = qMax<qint64>(0, count - position - ServerGridPage);
            benchmark::DoNotOptimize(pgRows(
                conn, pageStatement(true, {}, false, skip > 0),
                serverValues(pageValues({}, {}, std::numeric_limits<qint64>::max(), skip, ServerGridPage))));
        }
    }
    PQfinish(conn);
}

void serverDelete(benchmark::State &state)
{
    PGconn *conn = openPlainServer();
    const std::string ideByCode =
        "SELECT " + ServerIdeColumns + " FROM \"IDE\" WHERE \"Code\" = $1 ORDER BY \"ID\" ASC LIMIT 1";
    for (auto _ : state) {
        const std::string code = std::to_string(++deleteNext);
        benchmark::DoNotOptimize(pgRows(conn, ideByCode, {code}));
        benchmark::DoNotOptimize(pgNumber(conn, "SELECT count(*) FROM \"IDE\" WHERE \"Code\" = $1", {code}));
        const qint64 ideKey =
            pgNumber(conn, "SELECT \"ID\" FROM \"IDE\" WHERE \"Code\" = $1 ORDER BY \"ID\" ASC LIMIT 1", {code});
        const qint64 answerKey =
            pgNumber(conn, "SELECT \"ID\" FROM \"Answer\" WHERE \"Code\" = $1 ORDER BY \"ID\" ASC LIMIT 1", {code});
        pgRows(conn, "BEGIN");
        pgRows(conn, "DELETE FROM \"IDE\" WHERE \"ID\" = $1", {std::to_string(ideKey)});
        pgRows(conn, "DELETE FROM \"Answer\" WHERE \"ID\" = $1", {std::to_string(answerKey)});
        pgRows(conn, "COMMIT");
        benchmark::DoNotOptimize(
            pgRows(conn, "SELECT " + answerColumns(true) + " FROM \"Answer\" ORDER BY \"ID\" ASC LIMIT 1"));
        benchmark::DoNotOptimize(pgRows(conn, "SELECT " + ServerIdeColumns + " FROM \"IDE\" ORDER BY \"ID\" ASC LIMIT 1"));
        benchmark::DoNotOptimize(pgRows(conn, "SELECT " + ServerIdeColumns + " FROM \"IDE\" ORDER BY \"ID\" ASC LIMIT 1"));
        benchmark::DoNotOptimize(serverCountWhere(conn, {}, {}));
        benchmark::DoNotOptimize(serverGridPage(conn, {}, {}, 0, 0));
        benchmark::DoNotOptimize(serverNames(conn, "FName", {}));
        benchmark::DoNotOptimize(serverNames(conn, "LName", {}));
    }
    PQfinish(conn);
}

// ---- subjects: the store and the windows ----

// Every question is answered Yes and every notice closes at once: the
// figures are the program's work, not the operator's reading.
void answerEverythingYes()
{
    Dialogs::setHandler([](const Dialogs::Request &request) {
        return Dialogs::Reply{request.buttons == Dialogs::Buttons::YesNo ? Dialogs::Answer::Yes : Dialogs::Answer::Ok,
                              {}};
    });
}

// Types one character into a widget as the keyboard does.
void typeKey(QWidget *widget, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
}

// Lets the window paint what changed (the grid reads its rows as it paints).
void settle(QWidget *window)
{
    QApplication::processEvents();
    window->repaint();
}

template<typename T = QWidget>
T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "no control %s\n", name);
        std::exit(1);
    }
    return found;
}

// The main window, loaded in the bench's program folder.
struct MainWindow
{
    MainWindow()
    {
        QDir::setCurrent(setup.windowFolder);
        window = Frm1::load();
        window->show();
        settle(window);
    }
    ~MainWindow()
    {
        delete window;
        // The folder's single-instance guard goes too: the memory run opens
        // the program folder again in a process of its own.
        SingleInstance::release(setup.windowFolder);
        QDir::setCurrent(QDir::tempPath());
    }
    Frm1 *window = nullptr;
};

void windowOpenRegistration(benchmark::State &state)
{
    MainWindow main;
    auto *open = child<QPushButton>(main.window, "Command1");
    auto *cancel = child<QPushButton>(main.window, "Command10");
    for (auto _ : state) {
        open->click();
        settle(main.window);
        state.PauseTiming();
        if (child<QLineEdit>(main.window, "Text11")->text().isEmpty())
            state.SkipWithError("no code proposed");
        cancel->click();
        settle(main.window);
        state.ResumeTiming();
    }
}

void windowRegistrationSave(benchmark::State &state)
{
    MainWindow main;
    answerEverythingYes();
    std::mt19937 random(31);
    for (auto _ : state) {
        state.PauseTiming();
        child<QPushButton>(main.window, "Command1")->click();
        const SubjectRows s = makeSubject(++nextCode, random);
        child<QLineEdit>(main.window, "Text11")->setText(QString::fromStdString(s.code));
        child<QLineEdit>(main.window, "Text6")->setText(QString::fromStdString(s.fName));
        child<QLineEdit>(main.window, "Text4")->setText(QString::fromStdString(s.lName));
        child<QLineEdit>(main.window, "Text5")->setText(QStringLiteral("34"));
        child<QLineEdit>(main.window, "Text7")->setText(QString::fromStdString(s.tahsil));
        for (const char *list : {"Combo1", "Combo2", "Combo3"})
            child<QComboBox>(main.window, list)->setCurrentIndex(int(random() % 2));
        settle(main.window);
        state.ResumeTiming();
        child<QPushButton>(main.window, "Command8")->click();
        settle(main.window);
        state.PauseTiming();
        if (child(main.window, "Frame10")->isVisible())
            state.SkipWithError("the save was refused");
        state.ResumeTiming();
    }
    Dialogs::setHandler({});
}

// The directory button of the main window: its look for a registered
// subject, the closing of its panels, and the directory itself.
void windowOpenDirectory(benchmark::State &state)
{
    MainWindow main;
    auto *button = child<QPushButton>(main.window, "Command4");
    for (auto _ : state) {
        button->click();
        FrmCode *window = main.window->findChild<FrmCode *>();
        if (!window) {
            state.SkipWithError("the directory did not open");
            break;
        }
        settle(window);
        state.PauseTiming();
        if (child<SubjectGrid>(window, "DataGrid1")->rowCount() < setup.subjects / 2)
            state.SkipWithError("the grid is short");
        delete window;
        state.ResumeTiming();
    }
}

struct OpenDirectory
{
    OpenDirectory()
    {
        QDir::setCurrent(setup.windowFolder);
        answerEverythingYes();
        window = FrmCode::showModal(nullptr);
        settle(window);
    }
    ~OpenDirectory()
    {
        delete window;
        Dialogs::setHandler({});
    }
    FrmCode *window = nullptr;
};

void windowSearchGroup(benchmark::State &state)
{
    OpenDirectory d;
    auto *groups = child<QComboBox>(d.window, "Combo3");
    std::mt19937 random(17);
    for (auto _ : state) {
        state.PauseTiming();
        groups->setEditText(QString()); // no search
        const QChar group = QChar(u'A' + int(random() % 7));
        state.ResumeTiming();
        typeKey(groups->lineEdit(), group);
        settle(d.window);
    }
}

void windowSearchFirstName(benchmark::State &state)
{
    OpenDirectory d;
    auto *names = child<QComboBox>(d.window, "DataCombo6");
    bool down = true;
    for (auto _ : state) {
        // The next (or previous) entry, chosen with the arrow keys.
        if (names->currentIndex() >= names->count() - 1)
            down = false;
        else if (names->currentIndex() <= 0)
            down = true;
        QKeyEvent press(QEvent::KeyPress, down ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(names, &press);
        settle(d.window);
    }
}

void windowKeyTyped(benchmark::State &state)
{
    OpenDirectory d;
    auto *names = child<QComboBox>(d.window, "DataCombo6");
    std::mt19937 random(23);
    QString name;
    int typed = 0;
    for (auto _ : state) {
        if (typed >= name.size()) {
            state.PauseTiming();
            names->setEditText(QString());
            name = QString::fromUtf8(pick(FirstNames, random));
            typed = 0;
            state.ResumeTiming();
        }
        typeKey(names->lineEdit(), name.at(typed++));
        settle(d.window);
    }
}

void windowGridScroll(benchmark::State &state)
{
    OpenDirectory d;
    auto *grid = child<SubjectGrid>(d.window, "DataGrid1");
    QScrollBar *bar = grid->verticalScrollBar();
    const int step = qMax(1, bar->maximum() / ScrollSteps);
    for (auto _ : state) {
        bar->setValue(bar->value() + step >= bar->maximum() ? 0 : bar->value() + step);
        settle(d.window);
    }
}

void storeGridJump(benchmark::State &state)
{
    OpenStore s;
    PagedRows rows(s.ide, {QStringLiteral("Code"), QStringLiteral("FName"), QStringLiteral("LName"),
                           QStringLiteral("Group")});
    rows.reload();
    std::mt19937 random(29);
    for (auto _ : state) {
        state.PauseTiming();
        rows.reload(); // nothing known: the walk starts from an end
        const qint64 position = qint64(random() % quint64(rows.rowCount()));
        state.ResumeTiming();
        if (!rows.row(position))
            state.SkipWithError("no row");
    }
}

void windowDelete(benchmark::State &state)
{
    OpenDirectory d;
    auto *code = child<QLineEdit>(d.window, "Text5");
    auto *remove = child<QPushButton>(d.window, "Command2");
    for (auto _ : state) {
        state.PauseTiming();
        code->setText(QString::number(++deleteNext));
        state.ResumeTiming();
        remove->click();
        settle(d.window);
        state.PauseTiming();
        if (!code->text().isEmpty())
            state.SkipWithError("not deleted");
        state.ResumeTiming();
    }
}

// ---- memory with the directory open ----

// Run in a process of its own: opens the main window and the directory on
// the program folder's file, scrolls the grid from top to bottom, searches by
// group and types into a name list; prints the peak and the current resident
// memory in KiB, and the rows the grid showed at first.
int measureDirectoryMemory(const QString &folder)
{
    QDir::setCurrent(folder);
    answerEverythingYes();
    // The main window and the directory over it (opened directly: on the
    // empty file the menu button would not open it).
    Frm1 *main = Frm1::load();
    main->show();
    settle(main);
    FrmCode *window = FrmCode::showModal(main);
    settle(window);
    auto *grid = child<SubjectGrid>(window, "DataGrid1");
    const qint64 rows = grid->rowCount();
    QScrollBar *bar = grid->verticalScrollBar();
    for (int step = 0; step <= ScrollSteps; ++step) {
        bar->setValue(int(qint64(bar->maximum()) * step / ScrollSteps));
        settle(window);
    }
    typeKey(child<QComboBox>(window, "Combo3")->lineEdit(), u'C');
    settle(window);
    for (QChar c : QStringLiteral("علی"))
        typeKey(child<QComboBox>(window, "DataCombo6")->lineEdit(), c);
    settle(window);
    qint64 current = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                current = line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    std::printf("%lld %lld %lld\n", peakMemoryKiB(), current, rows);
    delete main;
    return 0;
}

struct Memory
{
    qint64 peak = -1, current = -1, rows = -1;
};

Memory directoryMemory(const QString &folder, const QString &connection)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (connection.isEmpty())
        environment.remove(QString::fromLatin1(DatabaseSetting::Variable));
    else
        environment.insert(QString::fromLatin1(DatabaseSetting::Variable), connection);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), folder});
    child.waitForFinished(600000);
    const QList<QByteArray> numbers = child.readAllStandardOutput().trimmed().split(' ');
    Memory memory;
    if (numbers.size() == 3) {
        memory.peak = numbers.at(0).toLongLong();
        memory.current = numbers.at(1).toLongLong();
        memory.rows = numbers.at(2).toLongLong();
    }
    return memory;
}

// ---- the summary ----

struct Operation
{
    const char *name;
    double limitMs;
    void (*ours)(benchmark::State &);
    const char *oursLabel; // "store" or "window"
    void (*plain)(benchmark::State &);       // the same with SQLite's C calls
    void (*plainServer)(benchmark::State &); // the same on the server with libpq
};

const Operation Operations[] = {
    {"open a window's views", 50, storeOpenViews, "store", plainOpenViews, serverOpenViews},
    {"recordCount, unfiltered IDE", 50, storeCount, "store", plainCount, serverCount},
    {"moveLast, IDE", 50, storeMoveLast, "store", plainMoveLast, serverMoveLast},
    {"setFilter on Code", 50, storeFilterCode, "store", plainFilterCode, serverFilterCode},
    {"registration save (IDE + Answer)", 50, storeSave, "store", plainSave, serverSave},
    {"edit saved (one field)", 50, storeEdit, "store", plainEdit, serverEdit},
    {"registration panel opens", 50, windowOpenRegistration, "window", plainOpenRegistration,
     serverOpenRegistration},
    {"registration panel saves", 50, windowRegistrationSave, "window", plainRegistrationSave,
     serverRegistrationSave},
    {"directory opens", 100, windowOpenDirectory, "window", plainOpenDirectory, serverOpenDirectory},
    {"search on a group (key typed)", 100, windowSearchGroup, "window", plainSearchGroup, serverSearchGroup},
    {"search on a first name (entry)", 100, windowSearchFirstName, "window", plainSearchFirstName,
     serverSearchFirstName},
    {"key typed into a name list", 100, windowKeyTyped, "window", plainKeyTyped, serverKeyTyped},
    {"grid scroll step (1/400)", 100, windowGridScroll, "window", plainGridScroll, serverGridScroll},
    {"grid jump, nothing read", 100, storeGridJump, "store", plainGridJump, serverGridJump},
    {"deletion (IDE + Answer)", 100, windowDelete, "window", plainDelete, serverDelete},
};

const char *plainLabel()
{
    return setup.server ? "plain libpq" : "plain SQLite";
}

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
    if (setup.server)
        std::printf("\n%d subjects on a PostgreSQL server of the benchmark's own (Unix socket, fsync on)\n",
                    setup.subjects);
    else
        std::printf("\n%d subjects, synchronous=EXTRA, journal_mode=DELETE\n", setup.subjects);
    std::printf("%-36s %-7s %10s %10s %8s %8s\n", "operation", "ours", "ours ms", "plain ms", "ratio", "limit");
    for (const Operation &operation : Operations) {
        const QString name = QString::fromUtf8(operation.name);
        const double ours = reporter.ms.value(name + u'/' + QString::fromLatin1(operation.oursLabel), -1);
        const double plain = reporter.ms.value(name + u'/' + QString::fromLatin1(plainLabel()), -1);
        if (ours < 0 || plain < 0) {
            std::printf("%-36s %-7s %10s\n", operation.name, operation.oursLabel, "(not run)");
            continue;
        }
        std::printf("%-36s %-7s %10.3f %10.3f %8.2f %5.0f %s\n", operation.name, operation.oursLabel, ours, plain,
                    plain > 0 ? ours / plain : 0.0, operation.limitMs, ours < operation.limitMs ? "ok" : "OVER");
    }
}

QString sourceDir()
{
    const QByteArray sourceDir = qgetenv("NORAVEL_SOURCE_DIR");
    if (!sourceDir.isEmpty())
        return QString::fromLocal8Bit(sourceDir);
    return QStringLiteral(NORAVEL_BENCH_SOURCE_DIR); // where the benchmark was built from
}

// A program folder for the windows: the skin files and DGBH.skn, which is
// (a link to) the given database.
bool makeProgramFolder(const QString &folder, const QString &database, bool link)
{
    QDir().mkpath(folder);
    const QDir skins(setup.skinFolder);
    for (const QString &skin : skins.entryList({QStringLiteral("*.skn")}, QDir::Files)) {
        QFile::remove(QDir(folder).filePath(skin));
        QFile::copy(skins.filePath(skin), QDir(folder).filePath(skin));
    }
    const QString target = QDir(folder).filePath(QStringLiteral("DGBH.skn"));
    QFile::remove(target);
    QFile::remove(target + QStringLiteral("-journal"));
    return link ? QFile::link(database, target) : QFile::copy(database, target);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) {
        QApplication app(argc, argv);
        QApplication::setLayoutDirection(Qt::RightToLeft);
        Fonts::installFontSubstitutions();
        return measureDirectoryMemory(QString::fromLocal8Bit(argv[2]));
    }
    benchmark::Initialize(&argc, argv);
    bool keepServer = false;
    for (int i = 1; i < argc;) {
        const bool server = std::strcmp(argv[i], "--server") == 0;
        const bool keep = std::strcmp(argv[i], "--keep-server") == 0;
        if (!server && !keep) {
            ++i;
            continue;
        }
        setup.server = true;
        keepServer = keepServer || keep;
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
    }
    QApplication app(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QApplication::setQuitOnLastWindowClosed(false);
    Fonts::installFontSubstitutions();

    setup.schemaScript =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir(sourceDir()).filePath(QStringLiteral("assets/dgbh.sql"));
    setup.skinFolder = QDir(sourceDir()).filePath(QStringLiteral("assets/skins"));
    const QByteArray count = qgetenv("NORAVEL_BENCH_SUBJECTS");
    if (!count.isEmpty())
        setup.subjects = qMax(1, count.toInt());
    const QByteArray dirVar = qgetenv("NORAVEL_BENCH_DIR");
    const QDir dir(dirVar.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(dirVar));
    setup.cacheFile = cachedDatabase(dir, setup.subjects, setup.schemaScript);
    setup.workFile = dir.filePath(QStringLiteral("noravel-bench-work.skn"));
    setup.windowFolder = dir.filePath(QStringLiteral("noravel-bench-program"));
    setup.emptyFolder = dir.filePath(QStringLiteral("noravel-bench-empty"));
    QFile::remove(setup.workFile);
    QFile::remove(setup.workFile + QStringLiteral("-journal"));
    if (!QFile::copy(setup.cacheFile, setup.workFile)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(setup.cacheFile));
        return 1;
    }
    const QString emptyFile = cachedDatabase(dir, 0, setup.schemaScript);
    if (!makeProgramFolder(setup.windowFolder, setup.workFile, true)
        || !makeProgramFolder(setup.emptyFolder, emptyFile, false)) {
        std::fprintf(stderr, "cannot lay out the program folders in %s\n", qPrintable(dir.path()));
        return 1;
    }
    nextCode = setup.subjects;

    // On the server: a cluster of the benchmark's own, a database of the
    // same subjects as the file and one without subjects, both made by the
    // program's own setup; the windows find the first through the setting.
    std::unique_ptr<ClinicServer> server;
    if (setup.server) {
        server = std::make_unique<ClinicServer>(QDir(sourceDir()).filePath(QStringLiteral("tests/support/test_server.sh")),
                                                dir.filePath(QStringLiteral("noravel-bench-server")));
        server->createDatabase(QStringLiteral("noravel_bench"), emptyFile);
        const double seconds = server->loadSubjects(QStringLiteral("noravel_bench"), setup.subjects);
        std::printf("%d subjects loaded into the server with COPY in %.1f s\n", setup.subjects, seconds);
        server->createDatabase(QStringLiteral("noravel_bench_empty"), emptyFile);
        setup.connection = server->connection(QStringLiteral("noravel_bench"));
        setup.emptyConnection = server->connection(QStringLiteral("noravel_bench_empty"));
        qputenv(DatabaseSetting::Variable, setup.connection.toUtf8());
        DatabaseSetting::reload();
        if (keepServer) {
            server->keep();
            std::printf("the server stays running: psql \"%s\"; stop it with: %s stop %s\n",
                        qPrintable(setup.connection),
                        qPrintable(QDir(sourceDir()).filePath(QStringLiteral("tests/support/test_server.sh"))),
                        qPrintable(dir.filePath(QStringLiteral("noravel-bench-server"))));
        }
    }

    for (const Operation &operation : Operations) {
        const auto plain = setup.server ? operation.plainServer : operation.plain;
        for (const auto &[suffix, function] : {std::pair{std::string("/") + operation.oursLabel, operation.ours},
                                               std::pair{std::string("/") + plainLabel(), plain}}) {
            auto *benchmark = benchmark::RegisterBenchmark((std::string(operation.name) + suffix).c_str(), function);
            benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
            const bool writes = function == storeSave || function == plainSave || function == windowRegistrationSave
                                || function == plainRegistrationSave || function == serverSave
                                || function == serverRegistrationSave || function == storeEdit || function == plainEdit
                                || function == serverEdit;
            if (writes)
                benchmark->MinTime(2.0); // the time is in fsyncs, which vary
            if (function == windowDelete || function == plainDelete || function == serverDelete)
                benchmark->Iterations(100); // each deletes a subject of its own
        }
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);

    // Memory: the directory open (and scrolled through) on the million-row
    // file against the same on an empty file, each in a fresh process.
    const Memory empty = directoryMemory(setup.emptyFolder, setup.emptyConnection);
    const Memory full = directoryMemory(setup.windowFolder, setup.connection);
    std::printf("\nPeak memory with the directory open, scrolled top to bottom, searched and typed into:\n");
    std::printf("  empty file:          peak %8lld KiB, resident %8lld KiB (%lld rows)\n", empty.peak, empty.current,
                empty.rows);
    std::printf("  %7d subjects:    peak %8lld KiB, resident %8lld KiB (%lld rows)\n", setup.subjects, full.peak,
                full.current, full.rows);
    if (empty.peak > 0 && full.peak > 0)
        std::printf("  ratio:               peak %.3f, resident %.3f (limit 1.2)\n", double(full.peak) / empty.peak,
                    double(full.current) / empty.current);
    std::printf("Peak memory of this benchmark process: %lld KiB\n", peakMemoryKiB());
    benchmark::Shutdown();
    QFile::remove(setup.workFile);
    return 0;
}
