#pragma once

#include <functional>

#include <QSqlError>
#include <QString>
#include <QStringList>

class QSqlDatabase;
class QSqlQuery;

// Rows moved into a table of the clinic's server in one stream: PostgreSQL's
// COPY ... FROM STDIN, on the caller's connection and inside the transaction
// the caller has begun, so that a failure or a stop leaves nothing once the
// caller rolls back. The server takes a stream of rows many times faster than
// the same rows sent as inserts, and fires the tables' triggers as it would
// for inserts (the kept counts follow).
//
// Making a new database (the question texts and the settings row), importing
// a file (its subjects, answers and history, and the codes compared) and
// restoring a file (every table) all copy their rows through it.
namespace BulkCopy {

struct Result
{
    qint64 rows = 0;      // the rows the server took
    bool stopped = false; // the progress callback stopped the copy
    QSqlError error;      // why the server or the source refused it
    bool ok() const { return !stopped && !error.isValid(); }
};

// Told the rows sent so far, after each part of the stream (and once more
// after the last); false stops the copy, which then fails on the server and
// ends stopped.
using Progress = std::function<bool(qint64 rows)>;

// The texts written for the row the query stands on, one per column. By
// default each value of the row in turn, a NULL as the empty text.
using Values = std::function<void(const QSqlQuery &read, QStringList &values)>;

// Copies every row the executed query still gives (a forward-only query of
// any engine: a file's rows, in the order it reads them) into the columns of
// the table on the server (names unquoted, as Schema spells them), in that
// order. Every value is written as text; none is NULL.
Result copy(QSqlQuery &read, QSqlDatabase &server, const QString &table, const QStringList &columns,
            const Progress &progress = {}, const Values &values = {});

// The statement that moves the numbering of the table's key column (ID, or
// rowid) past every key it holds after rows were copied in with their keys,
// and never back: a sequence is not part of the transaction, so a value set
// lower than before would stay after a rollback brought the higher keys back,
// and every later insert would collide with them. Its one value is the
// table's row count.
QString raiseNumbering(const QString &table, const QString &keyColumn);

} // namespace BulkCopy
