/*
 * Reads the rows of one SELECT either through SQLite's C API, when the Engine path is asked for
 * and the connection's driver hands out a sqlite3 handle, or otherwise through a forward-only
 * QSqlQuery. Exactly one of m_engine and m_query is set by the constructor, and every other method
 * dispatches on which. The constructor prepares and binds; the QSqlQuery path also executes there,
 * while the engine path runs at the first sqlite3_step in next(). Any failure is kept as m_error
 * and m_sqlError, after which next() returns false at once.
 */
#include "RowCursor.h"

#include "Engine.h"

#include <sqlite3.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The SQLite handle of a connection, or nullptr for any other engine.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    // Qt's SQLite driver gives its handle as a QVariant whose type name is "sqlite3*"; any other
    // type name means another engine, and nullptr sends the caller down the QSqlQuery path.
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// A failure of SQLite's own calls as Qt's driver reports one: the engine's
// text and its (extended) result code.
QSqlError engineError(sqlite3 *db)
{
    // The extended code is put in the native error code as text, so callers can classify a lock or
    // refusal the same way whichever path read the rows.
    return QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                     QString::number(sqlite3_extended_errcode(db)));
}

} // namespace

struct RowCursor::Engine
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    // Bound with SQLITE_STATIC, SQLite keeps only pointers to these bytes, so they are held here
    // until the statement is finalized.
    QList<QByteArray> texts; // bound texts, kept while the statement lives
};

struct RowCursor::Query
{
    explicit Query(const QSqlDatabase &db)
        : query(db)
    {
    }
    QSqlQuery query;
};

RowCursor::RowCursor(const QSqlDatabase &db, const QString &sql, const QVariantList &binds, Through through)
{
    if (sqlite3 *handle = through == Through::Engine ? sqliteHandle(db) : nullptr) {
        m_engine = std::make_unique<Engine>();
        m_engine->db = handle;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &m_engine->statement, nullptr) != SQLITE_OK) {
            m_sqlError = engineError(handle);
            m_error = m_sqlError.databaseText();
            return;
        }
        for (int i = 0; i < binds.size(); ++i) {
            const QVariant &value = binds.at(i);
            int result = SQLITE_OK;
            // Only QString values are bound as text, and every other value as a 64-bit integer
            // through toLongLong. A null QString still yields a non-null empty byte array, so it
            // binds as the empty text, not NULL. SQLite parameters count from 1, hence i + 1.
            if (value.typeId() == QMetaType::QString) {
                m_engine->texts << value.toString().toUtf8();
                const QByteArray &bytes = m_engine->texts.last();
                result = sqlite3_bind_text(m_engine->statement, i + 1, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
            } else {
                result = sqlite3_bind_int64(m_engine->statement, i + 1, value.toLongLong());
            }
            if (result != SQLITE_OK) {
                m_sqlError = engineError(handle);
            m_error = m_sqlError.databaseText();
                return;
            }
        }
        return;
    }
    m_query = std::make_unique<Query>(db);
    m_query->query.setForwardOnly(true);
    if (!m_query->query.prepare(sql)) {
        m_sqlError = m_query->query.lastError();
        m_error = ::Engine::text(m_sqlError);
        return;
    }
    // A null QString would reach the driver as NULL; it is replaced by the empty text so both
    // paths bind alike.
    for (const QVariant &value : binds)
        m_query->query.addBindValue(value.typeId() == QMetaType::QString && value.toString().isNull()
                                        ? QVariant(QStringLiteral(""))
                                        : value);
    if (!m_query->query.exec()) {
        m_sqlError = m_query->query.lastError();
        m_error = ::Engine::text(m_sqlError);
    }
}

// Finalizing the statement and finishing the query here means no statement stays active once the
// cursor goes out of scope.
RowCursor::~RowCursor()
{
    if (m_engine)
        sqlite3_finalize(m_engine->statement);
    if (m_query)
        m_query->query.finish();
}

bool RowCursor::throughEngine() const
{
    return m_engine != nullptr;
}

bool RowCursor::next()
{
    if (failed())
        return false;
    if (m_engine) {
        const int result = sqlite3_step(m_engine->statement);
        if (result == SQLITE_ROW)
            return true;
        // SQLITE_DONE is the clean end; any other code, such as a busy lock, is recorded so
        // failed() tells it from the end of the rows.
        if (result != SQLITE_DONE) {
            m_sqlError = engineError(m_engine->db);
            m_error = m_sqlError.databaseText();
        }
        return false;
    }
    if (m_query->query.next())
        return true;
    // QSqlQuery::next() returns false both at the end and on failure; only a valid lastError()
    // tells them apart.
    if (m_query->query.lastError().isValid()) {
        m_sqlError = m_query->query.lastError();
        m_error = ::Engine::text(m_sqlError);
    }
    return false;
}

bool RowCursor::isNull(int column) const
{
    if (m_engine)
        return sqlite3_column_type(m_engine->statement, column) == SQLITE_NULL;
    return m_query->query.isNull(column);
}

qint64 RowCursor::integer(int column) const
{
    if (m_engine)
        return sqlite3_column_int64(m_engine->statement, column);
    return m_query->query.value(column).toLongLong();
}

QString RowCursor::text(int column) const
{
    if (m_engine) {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_engine->statement, column));
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(m_engine->statement, column)) : QString();
    }
    return m_query->query.value(column).toString();
}
