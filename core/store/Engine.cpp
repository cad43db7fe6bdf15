#include "Engine.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

Engine::~Engine() = default;

std::shared_ptr<Engine> Engine::forSetting(const DatabaseSetting &setting)
{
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
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QString Engine::countAll(const Schema::Table &table) const
{
    return QStringLiteral("(SELECT count(*) FROM %1)").arg(Schema::quoted(table.name));
}

bool Engine::reconnect(const QString &, QString *)
{
    return true;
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
    text.remove(state);
    return text.trimmed();
}
