#pragma once

#include <QFile>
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

// Damages the subject table of a closed database file as a failing disk
// would: subjects are added until the table spans several pages, then the
// root page of IDE and of each of its indexes is overwritten. Reads of IDE
// then fail with "database disk image is malformed"; the other tables still
// read. False when the file could not be prepared.
inline bool damageSubjectTable(const QString &path)
{
    int pageSize = 0;
    QStringList roots;
    {
        RawFile raw(path);
        if (!raw.run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                                    "INSERT INTO IDE (Code, FName) SELECT i, 'Subject ' || i FROM n"))
                 .isEmpty())
            return false;
        pageSize = raw.value(QStringLiteral("PRAGMA page_size")).toInt();
        roots = raw.run(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE tbl_name = 'IDE'"));
    }
    QFile file(path);
    if (pageSize <= 0 || roots.isEmpty() || !file.open(QIODevice::ReadWrite))
        return false;
    for (const QString &root : roots) {
        const int page = root.toInt();
        if (page <= 1 || !file.seek(qint64(page - 1) * pageSize) || file.write(QByteArray(pageSize, '\x5a')) != pageSize)
            return false;
    }
    return true;
}
