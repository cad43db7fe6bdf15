/*
 * Supplies what both engines share unless they override it: picking the engine for a setting,
 * closing and dropping a connection, a cache of prepared statements keyed by their SQL text, and
 * helpers that build SQL text and turn a QSqlError into a message. WriteStatements sits on that
 * cache. Its prepare() takes a kept statement when the engine keeps them and a new one otherwise,
 * and holds a shared reference to each in m_used. A statement therefore outlives a drop of its
 * connection until the write's object is destroyed.
 */
#include "Engine.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

Engine::~Engine() = default;

std::shared_ptr<Engine> Engine::forSetting(const DatabaseSetting &setting)
{
    // An Invalid setting falls out of the switch to the nullptr return, so callers must check the
    // result.
    switch (setting.kind()) {
    case DatabaseSetting::File:
        return std::make_shared<SqliteEngine>(setting.path());
    case DatabaseSetting::Server:
        return std::make_shared<ServerEngine>(setting);
    case DatabaseSetting::Invalid:
        break;
    }
    return nullptr;
}

void Engine::close(const QString &connection)
{
    // Kept statements are released first, because they are queries on this connection and the
    // cache would otherwise hand them out again after it is reopened.
    forgetStatements();
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QString Engine::countAll(const Schema::Table &table) const
{
    // A parenthesised scalar subquery, so it can stand inside another statement's select list.
    return QStringLiteral("(SELECT count(*) FROM %1)").arg(Schema::quoted(table.name));
}

bool Engine::reconnect(const QString &, QString *)
{
    return true;
}

void Engine::drop(const QString &connection)
{
    forgetStatements();
    // Unlike close(), the connection stays registered, so the next operation can open it again
    // under the same name.
    QSqlDatabase::database(connection, false).close();
}

bool Engine::insertedEntry(QSqlQuery &query, qint64 *key, QString *transaction) const
{
    // The base engine has no transaction id to report, so it is left empty and only the key is
    // read.
    transaction->clear();
    return insertedKey(query, key);
}

QString Engine::newerSchemaRefusal(const QString &) const
{
    return QString();
}

Engine::Outcome Engine::commitOutcome(const QString &, const QString &, qint64, int, QString *)
{
    // A file's COMMIT that fails leaves the transaction to be rolled back
    // (by the write, or from the journal at the next opening).
    return Outcome::NotDone;
}

std::shared_ptr<QSqlQuery> Engine::keptStatement(const QString &connection, const QString &sql, QSqlError *failure)
{
    // The cache matches on the exact SQL text, so two texts that differ only in spacing are
    // prepared separately.
    if (const auto kept = m_kept.constFind(sql); kept != m_kept.constEnd())
        return *kept;
    auto query = std::make_shared<QSqlQuery>(QSqlDatabase::database(connection, false));
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        *failure = query->lastError();
        return nullptr;
    }
    m_kept.insert(sql, query);
    return query;
}

void Engine::forgetStatements()
{
    m_kept.clear();
}

WriteStatements::WriteStatements(Engine &engine, const QString &connection)
    : m_engine(engine)
    , m_connection(connection)
{
}

WriteStatements::~WriteStatements() = default;

QSqlQuery *WriteStatements::execute(const QString &sql, const QVariantList &values, QSqlError *failure)
{
    QSqlQuery *query = prepare(sql, failure);
    if (!query)
        return nullptr;
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i, values.at(i));
    if (!query->exec()) {
        *failure = query->lastError();
        return nullptr;
    }
    return query;
}

QSqlQuery *WriteStatements::prepare(const QString &sql, QSqlError *failure)
{
    std::shared_ptr<QSqlQuery> query;
    // With kept statements the query is shared with the engine's cache; otherwise it belongs to
    // this write alone.
    if (m_engine.keepsStatements()) {
        query = m_engine.keptStatement(m_connection, sql, failure);
    } else {
        query = std::make_shared<QSqlQuery>(QSqlDatabase::database(m_connection, false));
        query->setForwardOnly(true);
        if (!query->prepare(sql)) {
            *failure = query->lastError();
            query.reset();
        }
    }
    if (!query)
        return nullptr;
    // The shared reference keeps the query alive until this object is destroyed, even when
    // forgetStatements() drops the cache's copy; the raw pointer returned is valid for that long.
    m_used.push_back(query);
    return query.get();
}

QString Engine::columnList(const QStringList &columns)
{
    QStringList quoted;
    for (const QString &column : columns)
        quoted << Schema::quoted(column);
    return quoted.join(QStringLiteral(", "));
}

QString Engine::valueMarks(qsizetype count, const QString &mark)
{
    // With a count of 3 and the default mark this gives "?, ?, ?"; a count of 0 gives the empty
    // text.
    return QStringList(count, mark).join(QStringLiteral(", "));
}

bool Engine::runOnce(QSqlDatabase &db, const QString &sql, QVariant *value, QString *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        if (error)
            *error = Engine::text(query.lastError());
        return false;
    }
    if (value)
        *value = query.next() ? query.value(0) : QVariant();
    query.finish();
    return true;
}

QString Engine::text(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        return error.text();
    // Qt's PostgreSQL driver adds the state code in parentheses (empty when
    // the connection itself failed); the message is the server's own words.
    static const QRegularExpression state(QStringLiteral("\\n\\(([0-9A-Z]{5})?\\)$"));
    // A message that ends in a line break and a parenthesised five-character code, or in empty
    // parentheses, loses that ending; other messages are only trimmed.
    text.remove(state);
    return text.trimmed();
}
