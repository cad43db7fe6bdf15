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
// Usage: store_bench [benchmark flags] [path/to/dgbh.sql]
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
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <unistd.h>

#include "ClinicDatabase.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "Frm1.h"
#include "common/SingleInstance.h"
#include "TestFiles.h"
#include "store/AssessmentStore.h"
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
};
Setup setup;

using namespace bench;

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

// ---- subjects: registration and the directory, plain SQLite ----

// A statement with text parameters, stepped to its end; gives the bytes read.
int allRows(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts = {},
            const std::vector<qint64> &numbers = {})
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

constexpr int GridPage = 64;    // the rows a grid page holds
constexpr int NamePage = 40;    // the names a name list reads at a time
const std::string GridColumns = "ID, Code, FName, LName, \"Group\"";

// A page of the grid (after its filter) from a key, leaving out `skip` rows.
int plainGridPage(sqlite3 *db, const std::string &field, const std::string &value, qint64 after, qint64 skip)
{
    std::string sql = "SELECT " + GridColumns + " FROM IDE WHERE ";
    if (!field.empty())
        sql += "\"" + field + "\" = ? AND ";
    sql += "ID > ? ORDER BY ID LIMIT ? OFFSET ?";
    return allRows(db, sql, field.empty() ? std::vector<std::string>{} : std::vector<std::string>{value},
                   {after, GridPage, skip});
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
        const std::string sql = "SELECT " + GridColumns + " FROM IDE WHERE ID > ? ORDER BY ID LIMIT ? OFFSET ?";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        sqlite3_bind_int64(statement, 1, key);
        sqlite3_bind_int64(statement, 2, GridPage);
        sqlite3_bind_int64(statement, 3, step - 1);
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
            const std::string sql = "SELECT " + GridColumns + " FROM IDE ORDER BY ID DESC LIMIT ? OFFSET ?";
            benchmark::DoNotOptimize(allRows(db, sql, {}, {GridPage, qMax<qint64>(0, count - position - GridPage)}));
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

Memory directoryMemory(const QString &folder)
{
    QProcess child;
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
    void (*plain)(benchmark::State &);
};

const Operation Operations[] = {
    {"open a window's views", 50, storeOpenViews, "store", plainOpenViews},
    {"recordCount, unfiltered IDE", 50, storeCount, "store", plainCount},
    {"moveLast, IDE", 50, storeMoveLast, "store", plainMoveLast},
    {"setFilter on Code", 50, storeFilterCode, "store", plainFilterCode},
    {"registration save (IDE + Answer)", 50, storeSave, "store", plainSave},
    {"registration panel opens", 50, windowOpenRegistration, "window", plainOpenRegistration},
    {"registration panel saves", 50, windowRegistrationSave, "window", plainRegistrationSave},
    {"directory opens", 100, windowOpenDirectory, "window", plainOpenDirectory},
    {"search on a group (key typed)", 100, windowSearchGroup, "window", plainSearchGroup},
    {"search on a first name (entry)", 100, windowSearchFirstName, "window", plainSearchFirstName},
    {"key typed into a name list", 100, windowKeyTyped, "window", plainKeyTyped},
    {"grid scroll step (1/400)", 100, windowGridScroll, "window", plainGridScroll},
    {"grid jump, nothing read", 100, storeGridJump, "store", plainGridJump},
    {"deletion (IDE + Answer)", 100, windowDelete, "window", plainDelete},
};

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
    std::printf("%-36s %-7s %10s %10s %8s %8s\n", "operation", "ours", "ours ms", "plain ms", "ratio", "limit");
    for (const Operation &operation : Operations) {
        const QString name = QString::fromUtf8(operation.name);
        const double ours = reporter.ms.value(name + u'/' + QString::fromLatin1(operation.oursLabel), -1);
        const double plain = reporter.ms.value(name + QStringLiteral("/plain SQLite"), -1);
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

    for (const Operation &operation : Operations) {
        for (const auto &[suffix, function] : {std::pair{std::string("/") + operation.oursLabel, operation.ours},
                                               std::pair{std::string("/plain SQLite"), operation.plain}}) {
            auto *benchmark = benchmark::RegisterBenchmark((std::string(operation.name) + suffix).c_str(), function);
            benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
            const bool writes = function == storeSave || function == plainSave || function == windowRegistrationSave
                                || function == plainRegistrationSave;
            if (writes)
                benchmark->MinTime(2.0); // the time is in fsyncs, which vary
            if (function == windowDelete || function == plainDelete)
                benchmark->Iterations(100); // each deletes a subject of its own
        }
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);

    // Memory: the directory open (and scrolled through) on the million-row
    // file against the same on an empty file, each in a fresh process.
    const Memory empty = directoryMemory(setup.emptyFolder);
    const Memory full = directoryMemory(setup.windowFolder);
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
