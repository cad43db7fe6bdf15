/*
 * Copies whole databases between the server and an assessment database file, inside one server
 * transaction. begin makes the connection on first use, refuses a server whose schema version
 * differs from this release's, and runs the opening statements: beginSnapshot for a read-only
 * snapshot, beginReplace for the owner's exclusive write. writeFile then copies every table of the
 * snapshot into a new file through a cursor, and loadFile empties every server table and
 * bulk-copies the file's rows in, checking each table's count. addEntries adds history entries in
 * the same transaction, and commit or rollback ends it. writeFile and loadFile do not check m_open
 * themselves, so the caller begins first.
 */
#include "ServerTransfer.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "AssessmentStore.h"
#include "BulkCopy.h"
#include "DatabaseSetting.h"
#include "Engine.h"
#include "Schema.h"
#include "ServerAccess.h"
#include "SqliteFile.h"

namespace {

// Rows read from the server per fetch of its cursor.
constexpr int FetchRows = 2000;

// The counter makes each name unique within the process, so Qt's registry of named connections
// never hands one transfer's connection to another; for example the third file opened is named
// noravel-transfer-file-3.
QString newConnectionName(const char *kind)
{
    static int serial = 0;
    return QStringLiteral("noravel-transfer-%1-%2").arg(QLatin1String(kind)).arg(++serial);
}

// The columns of a table that a database of that version has, its key first.
QStringList columnsOf(const Schema::Table &table, int version)
{
    // A table without an ID column is keyed by SQLite's rowid. A field whose fieldSince is above
    // version is left out, so an older file is read only for the columns it has.
    QStringList columns{table.hasId ? QStringLiteral("ID") : QStringLiteral("rowid")};
    for (const QString &field : table.fields)
        if (Schema::fieldSince(table, field) <= version)
            columns << field;
    return columns;
}

QString columnList(const QStringList &columns)
{
    // rowid stays bare as SQLite's own key name; every other column goes through Schema::quoted.
    QStringList quoted;
    for (const QString &column : columns)
        quoted << (column == QLatin1String("rowid") ? column : Schema::quoted(column));
    return quoted.join(QStringLiteral(", "));
}

// A connection to a database file, removed when it goes.
class FileConnection
{
public:
    // A failed open is kept as the error, and the destructor then leaves the connection alone.
    explicit FileConnection(const QString &path)
        : m_name(newConnectionName("file"))
    {
        m_error = SqliteFile::open(m_name, path, AssessmentStore::busyTimeout());
    }
    ~FileConnection()
    {
        // An early return can leave the file's BEGIN open, so it is rolled back. The inner scope
        // drops the QSqlDatabase handle before removeDatabase, as Qt needs no handle alive when a
        // connection is removed.
        if (m_error.isEmpty()) {
            {
                QSqlDatabase db = QSqlDatabase::database(m_name, false);
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                db.close();
            }
            QSqlDatabase::removeDatabase(m_name);
        }
    }
    QString error() const { return m_error; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    QString m_error;
};

// On success, value receives the first column of the statement's first row, when it is given.
bool runFile(QSqlDatabase db, const QString &sql, QString *error, QVariant *value = nullptr)
{
    return Engine::runOnce(db, sql, value, error);
}

} // namespace

// Nothing is connected here; begin connects on first use.
ServerTransfer::ServerTransfer(const DatabaseSetting &server)
    : m_engine(std::make_unique<ServerEngine>(server))
    , m_connection(newConnectionName("server"))
{
}

// An open transaction is rolled back before the connection goes. The connection is removed only if
// begin made it.
ServerTransfer::~ServerTransfer()
{
    rollback();
    m_alive.clear();
    if (m_connected) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// The message is always the engine's text of the error; only the status changes, by how the engine
// classifies it on this connection.
ServerTransfer::Result ServerTransfer::failure(const QSqlError &error) const
{
    Result result{Result::Failed, Engine::text(error)};
    switch (m_engine->classify(m_connection, error)) {
    case Engine::Trouble::ConnectionLost: result.status = Result::ConnectionLost; break;
    case Engine::Trouble::Busy: result.status = Result::Busy; break;
    case Engine::Trouble::Other: break;
    }
    return result;
}

// A connection made once stays in use for later begins, even after a failed one.
ServerTransfer::Result ServerTransfer::begin(const QStringList &statements)
{
    if (!m_connected) {
        const QString error = m_engine->connectOnly(m_connection, AssessmentStore::busyTimeout());
        if (!error.isEmpty())
            return {Result::ConnectionLost, error};
        m_connected = true;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString error;
    const int version = ServerEngine::schemaVersion(db, &error);
    // A negative version means it could not be read, and error says why.
    if (version < 0)
        return {Result::Failed, error};
    if (version != Schema::Version)
        return {Result::Failed, QStringLiteral("the database is of version %1; this release reads and writes version %2")
                                    .arg(version)
                                    .arg(Schema::Version)};
    // m_open turns true only after the first statement succeeds, so a failing BEGIN leaves
    // rollback with nothing to do. A failure in a later statement sends ROLLBACK.
    for (const QString &sql : statements) {
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            const Result result = failure(query.lastError());
            rollback();
            return result;
        }
        m_open = true;
    }
    return {};
}

ServerTransfer::Result ServerTransfer::beginSnapshot()
{
    // Under repeatable read, every query of writeFile sees the same snapshot, taken at the first
    // read.
    return begin({QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")});
}

ServerTransfer::Result ServerTransfer::beginReplace()
{
    QStringList tables;
    for (const Schema::Table &table : Schema::tables())
        tables << Schema::quoted(table.name);
    // The engine's opening statements run first, then ownership is checked, and only then are
    // tables locked, so a refused user has taken no lock.
    Result begun = begin({m_engine->beginWrite(), m_engine->serialiseCodes()});
    if (!begun.ok())
        return begun;
    // Asked of the server before anything is locked: the owner of the
    // version table owns the program's tables.
    QSqlQuery owner(QSqlDatabase::database(m_connection, false));
    owner.setForwardOnly(true);
    // pg_has_role with USAGE is true when the current user is the owner of the version table or
    // inherits that role; the owner's name comes back for the NotOwner message.
    if (!owner.exec(QStringLiteral("SELECT pg_has_role(relowner, 'USAGE'), pg_get_userbyid(relowner) FROM pg_class "
                                   "WHERE oid = '%1'::regclass")
                        .arg(ServerEngine::versionTable()))
        || !owner.next()) {
        const Result result = failure(owner.lastError());
        rollback();
        return result;
    }
    if (!owner.value(0).toBool()) {
        const Result result{Result::NotOwner, owner.value(1).toString()};
        // The result is finished before ROLLBACK runs on the same connection.
        owner.finish();
        rollback();
        return result;
    }
    owner.finish();
    QSqlQuery lock(QSqlDatabase::database(m_connection, false));
    // One statement locks every table at once. EXCLUSIVE mode keeps other writers out while still
    // letting others read.
    if (!lock.exec(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(tables.join(QStringLiteral(", "))))) {
        const Result result = failure(lock.lastError());
        rollback();
        return result;
    }
    return {};
}

ServerTransfer::Result ServerTransfer::addEntries(const QList<History::Entry> &entries)
{
    // Entries are written only inside an open transaction. A database error is classified like any
    // other; otherwise the text given by History::writeEntries is the message.
    if (!m_open)
        return {Result::Failed, QStringLiteral("no transaction is under way")};
    QSqlError error;
    QString text;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (History::writeEntries(db, entries, m_alive, &error, &text))
        return {};
    return error.isValid() ? failure(error) : Result{Result::Failed, text};
}

ServerTransfer::Result ServerTransfer::commit()
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // A failed COMMIT is followed by a rollback, and m_open is cleared either way.
    if (!query.exec(QStringLiteral("COMMIT"))) {
        const Result result = failure(query.lastError());
        rollback();
        return result;
    }
    m_open = false;
    m_alive.clear();
    return {};
}

void ServerTransfer::rollback()
{
    // Calling this again, or with no transaction open, does nothing. A failing ROLLBACK is
    // ignored.
    if (!m_open)
        return;
    m_open = false;
    QSqlQuery(QSqlDatabase::database(m_connection, false)).exec(QStringLiteral("ROLLBACK"));
    m_alive.clear();
}

ServerTransfer::Result ServerTransfer::writeFile(const QString &path, const Progress &progress)
{
    QSqlDatabase server = QSqlDatabase::database(m_connection, false);
    // The counts come first: the first read fixes the snapshot, and the
    // progress has its whole.
    qint64 total = 0;
    QList<qint64> counts;
    for (const Schema::Table &table : Schema::tables()) {
        QSqlQuery count(server);
        count.setForwardOnly(true);
        // Any table's failed count ends the copy before the file is even opened.
        if (!count.exec(QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(table.name))) || !count.next())
            return failure(count.lastError());
        counts << count.value(0).toLongLong();
        total += counts.last();
    }
    qint64 done = 0;
    // A progress callback that returns false stops the copy; Stopped carries no message.
    if (progress && !progress(done, total))
        return {Result::Stopped, {}};

    FileConnection file(path);
    if (!file.error().isEmpty())
        return {Result::Failed, file.error()};
    QSqlDatabase out = file.db();
    QString error;
    // The file is new and not yet under its name: no journal is needed to
    // keep it whole, and it is synced once it is written.
    if (!runFile(out, QStringLiteral("PRAGMA journal_mode = OFF"), &error)
        || !runFile(out, QStringLiteral("PRAGMA synchronous = OFF"), &error) || !runFile(out, QStringLiteral("BEGIN"), &error))
        return {Result::Failed, error};
    // The tables of the current schema are made inside the file's own transaction, before any rows
    // go in.
    for (const QString &statement : SqliteEngine(path).createStatements(Schema::current()))
        if (!runFile(out, statement, &error))
            return {Result::Failed, error};

    for (const Schema::Table &table : Schema::tables()) {
        // The server was checked in begin to be of Schema::Version, so every current column is
        // read and written.
        const QStringList columns = columnsOf(table, Schema::Version);
        QSqlQuery insert(out);
        if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(Schema::quoted(table.name), columnList(columns),
                                     QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")))))
            return {Result::Failed, Engine::text(insert.lastError())};
        QSqlQuery declare(server);
        // The cursor needs the open server transaction, since a cursor without WITH HOLD exists
        // only inside one. It is closed after each table, so the same name serves every table.
        // Rows come in key order.
        if (!declare.exec(QStringLiteral("DECLARE noravel_rows NO SCROLL CURSOR FOR SELECT %1 FROM %2 ORDER BY %3")
                              .arg(columnList(columns), Schema::quoted(table.name), Schema::keyColumn(table))))
            return failure(declare.lastError());
        for (;;) {
            QSqlQuery fetch(server);
            fetch.setForwardOnly(true);
            if (!fetch.exec(QStringLiteral("FETCH FORWARD %1 FROM noravel_rows").arg(FetchRows)))
                return failure(fetch.lastError());
            int rows = 0;
            while (fetch.next()) {
                ++rows;
                // The key is bound as a number and every other column as text.
                insert.bindValue(0, fetch.value(0).toLongLong());
                for (int i = 1; i < columns.size(); ++i)
                    insert.bindValue(i, fetch.value(i).toString());
                if (!insert.exec())
                    return {Result::Failed, Engine::text(insert.lastError())};
            }
            if (fetch.lastError().isValid())
                return failure(fetch.lastError());
            done += rows;
            if (progress && !progress(done, total))
                return {Result::Stopped, {}};
            // A short fetch ends the table. For 4000 rows the fetches give 2000, 2000 and then 0,
            // and the empty third fetch ends the loop.
            if (rows < FetchRows)
                break;
        }
        QSqlQuery close(server);
        if (!close.exec(QStringLiteral("CLOSE noravel_rows")))
            return failure(close.lastError());
    }
    // The rows fetched must add up to the counts taken from the same snapshot.
    if (done != total)
        return {Result::Failed, QStringLiteral("the server gave %1 rows, not %2").arg(done).arg(total)};
    if (!runFile(out, QStringLiteral("COMMIT"), &error))
        return {Result::Failed, error};
    return {};
}

ServerTransfer::Result ServerTransfer::loadFile(const QString &path, const Progress &progress)
{
    QSqlDatabase server = QSqlDatabase::database(m_connection, false);
    FileConnection file(path);
    if (!file.error().isEmpty())
        return {Result::Failed, file.error()};
    QSqlDatabase in = file.db();
    QString error;
    QVariant value;
    if (!runFile(in, QStringLiteral("PRAGMA user_version"), &error, &value))
        return {Result::Failed, error};
    // A user_version of 0 is read as version 1. A table whose since is above the file's version
    // counts as 0 rows and is not read.
    const int version = qMax(1, value.toInt());
    QList<qint64> counts;
    qint64 total = 0;
    for (const Schema::Table &table : Schema::tables()) {
        if (table.since > version) {
            counts << 0;
            continue;
        }
        if (!runFile(in, QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(table.name)), &error, &value))
            return {Result::Failed, error};
        counts << value.toLongLong();
        total += counts.last();
    }
    qint64 done = 0;
    if (progress && !progress(done, total))
        return {Result::Stopped, {}};

    // The history's entries keep the times they were made at; entries added
    // after the load take the server's.
    QSqlQuery keep(server);
    // This changes how the server stamps entry times until the matching call with false at the
    // end.
    if (!keep.exec(ServerAccess::keepEntryTimes(true)))
        return failure(keep.lastError());
    keep.finish();
    for (int t = 0; t < Schema::tables().size(); ++t) {
        const Schema::Table &table = Schema::tables().at(t);
        QSqlQuery empty(server);
        // Every table is emptied, even one the file is too old to hold, so that table ends up
        // empty on the server.
        if (!empty.exec(QStringLiteral("DELETE FROM %1").arg(Schema::quoted(table.name))))
            return failure(empty.lastError());
        if (table.since > version)
            continue;
        const QStringList columns = columnsOf(table, version);
        QSqlQuery read(in);
        read.setForwardOnly(true);
        if (!read.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                           .arg(columnList(columns), Schema::quoted(table.name), Schema::keyColumn(table))))
            return {Result::Failed, Engine::text(read.lastError())};
        // Progress runs across all tables: with 3000 rows done before and BulkCopy reporting 500,
        // done is 3500.
        const qint64 before = done;
        const BulkCopy::Result copied = BulkCopy::copy(read, server, table.name, columns, [&](qint64 rows) {
            done = before + rows;
            return !progress || progress(done, total);
        });
        if (copied.stopped)
            return {Result::Stopped, {}};
        if (!copied.ok())
            return failure(copied.error);
        // done is set from the final row count, in case the last callback ran before the final
        // rows were copied.
        done = before + copied.rows;

        // New rows are numbered after every key the table holds now, and
        // after every number it gave before (see BulkCopy::raiseNumbering).
        QSqlQuery identity(server);
        identity.setForwardOnly(true);
        // The statement's second column is taken as the table's row count after the load. For
        // example, a file count of 120 against 119 on the server fails with the table's name, and
        // the caller's rollback undoes the load.
        if (!identity.exec(BulkCopy::raiseNumbering(table.name, columns.first())) || !identity.next())
            return failure(identity.lastError());
        if (identity.value(1).toLongLong() != counts.at(t))
            return {Result::Failed, QStringLiteral("%1 holds %2 rows after the load, not the file's %3")
                                        .arg(table.name)
                                        .arg(identity.value(1).toLongLong())
                                        .arg(counts.at(t))};
    }
    // Entries added from here on take the server's times again.
    if (!keep.exec(ServerAccess::keepEntryTimes(false)))
        return failure(keep.lastError());
    keep.finish();
    return {};
}
