#pragma once

#include <memory>

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>

// The rows of one SELECT, read forward once, for reads of many rows. On an
// SQLite connection the engine's own calls read the values: each text is
// taken from the UTF-8 it is stored in straight into a QString, where
// QSqlQuery has the engine convert every value to UTF-16 first and then
// copies it, which makes a long read several times slower. Any other engine
// is read through QSqlQuery, forward only, so that a driver that can hand the
// rows over as they come (PostgreSQL's) does not gather them all first.
// Either way the SQL is the same.
//
// The statement is finished when the cursor is destroyed, so none stays
// active after the read that made it.
class RowCursor
{
public:
    enum class Through {
        Engine, // the engine's own calls where the store knows them, else QSqlQuery
        Query,  // QSqlQuery always
    };

    // Prepares the statement and binds the values (whole numbers and texts,
    // in order; a null text is bound as the empty text, never NULL).
    RowCursor(const QSqlDatabase &db, const QString &sql, const QVariantList &binds, Through through = Through::Engine);
    ~RowCursor();
    RowCursor(const RowCursor &) = delete;
    RowCursor &operator=(const RowCursor &) = delete;

    // The next row; false at the end or when the read failed (then failed()).
    bool next();
    bool failed() const { return !m_error.isEmpty(); }
    // The engine's text of the failure.
    QString error() const { return m_error; }
    // The failure as Qt's driver reports one (the engine's own calls give
    // their result code the same way): it tells a lock held elsewhere or a
    // lost connection from a refusal.
    QSqlError sqlError() const { return m_sqlError; }
    // Whether the engine's own calls read the rows.
    bool throughEngine() const;

    // Values of the current row (columns from 0). A NULL text reads as the
    // empty text, as everywhere in the store.
    bool isNull(int column) const;
    qint64 integer(int column) const;
    QString text(int column) const;

private:
    struct Engine;
    struct Query;
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<Query> m_query;
    QString m_error;
    QSqlError m_sqlError;
};
