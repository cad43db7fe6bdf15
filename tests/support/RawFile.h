#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// A plain connection to a database file, beside the store's own, for
// checking what the file holds and for preparing fixtures.
class RawFile
{
public:
    explicit RawFile(const QString &path, int busyTimeoutMs = 5000)
        : m_name(QStringLiteral("raw-%1").arg(++s_serial))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        m_ok = db.open();
    }
    ~RawFile()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_ok; }
    QString connection() const { return m_name; }

    // Runs a statement; returns the first column of every row. On failure
    // returns {"ERROR: <text>"}.
    QStringList run(const QString &sql) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.setForwardOnly(true);
        if (!query.exec(sql))
            return {QStringLiteral("ERROR: ") + query.lastError().text()};
        QStringList rows;
        while (query.next())
            rows << query.value(0).toString();
        return rows;
    }
    QString value(const QString &sql) const
    {
        const QStringList rows = run(sql);
        return rows.isEmpty() ? QString() : rows.first();
    }

private:
    static inline int s_serial = 0;
    QString m_name;
    bool m_ok = false;
};
