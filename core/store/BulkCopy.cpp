/*
 * Streams the rows of a source query into a PostgreSQL table over libpq's COPY protocol, on the
 * connection behind the Qt server connection. copy() turns each source row into texts and hands
 * them to a Stream. The Stream escapes them into COPY's tab-separated text in a buffer and sends
 * the buffer once it holds about PartBytes, asking the progress callback after each send. Ending
 * the stream reads the server's results: the count of rows taken, or the first error.
 * raiseNumbering() only builds SQL text and touches no connection.
 */
#include "BulkCopy.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <libpq-fe.h>

#include "Engine.h"
#include "Schema.h"

namespace {

// Bytes gathered before they are sent: large enough that a send carries
// hundreds of rows, small enough that a stop is heard soon.
constexpr qsizetype PartBytes = 64 * 1024;

// A value in COPY's text format: the backslash, and the characters that end
// a value or a row, written as its escapes.
void appendValue(QByteArray &out, const QString &value)
{
    // Escaping works on the UTF-8 bytes: each byte of a multibyte character is 0x80 or above, so
    // it never matches an ASCII case and passes through unchanged; a tab inside a value becomes a
    // backslash and t.
    const QByteArray bytes = value.toUtf8();
    for (const char c : bytes) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
}

QSqlError serverError(PGconn *conn, const PGresult *result = nullptr)
{
    // A result with an SQLSTATE is a statement the server refused; without a result, the
    // connection's last message is the text and no state is set.
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)).trimmed();
    return QSqlError(QStringLiteral("the server refused the rows"), text,
                     state ? QSqlError::StatementError : QSqlError::ConnectionError,
                     state ? QString::fromLatin1(state) : QString());
}

// One COPY on the connection: begun, fed part by part, ended.
class Stream
{
public:
    Stream(QSqlDatabase &server, const QString &table, const QStringList &columns)
        : m_conn(ServerEngine::libpqConnection(server))
    {
        if (!m_conn) {
            m_result.error = QSqlError(QStringLiteral("not a connection to the server"), QString(),
                                       QSqlError::ConnectionError);
            return;
        }
        QStringList quoted;
        for (const QString &column : columns)
            quoted << (column == QLatin1String("rowid") ? column : Schema::quoted(column));
        const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN")
                                   .arg(Schema::quoted(table), quoted.join(QStringLiteral(", ")))
                                   .toUtf8();
        PGresult *begun = PQexec(m_conn, sql.constData());
        // Only PGRES_COPY_IN means the server waits for rows; any other status leaves open()
        // false, and copy() returns this error without reading the source.
        if (PQresultStatus(begun) != PGRES_COPY_IN) {
            m_result.error = serverError(m_conn, begun);
            PQclear(begun);
            drain();
            return;
        }
        PQclear(begun);
        m_open = true;
        // The extra 4096 bytes leave room for the row that carries the buffer past PartBytes,
        // since full() is checked only after a whole row is added.
        m_buffer.reserve(PartBytes + 4096);
    }
    ~Stream() { end("the copy was abandoned"); }

    bool open() const { return m_open; }

    void add(const QStringList &values)
    {
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                m_buffer += '\t';
            appendValue(m_buffer, values.at(i));
        }
        m_buffer += '\n';
        ++m_sent;
    }
    bool full() const { return m_buffer.size() >= PartBytes; }

    // Sends what was gathered, then asks the progress whether to go on.
    bool send(const BulkCopy::Progress &progress)
    {
        if (!m_buffer.isEmpty() && PQputCopyData(m_conn, m_buffer.constData(), int(m_buffer.size())) != 1) {
            end(nullptr);
            return false;
        }
        m_buffer.clear();
        // The callback gets the running count of rows added, not rows the server confirmed; a
        // false answer ends the copy, and ok() is then false through stopped while error stays
        // empty.
        if (progress && !progress(m_sent)) {
            m_result.stopped = true;
            end("stopped");
            return false;
        }
        return true;
    }

    // Ends the stream: with a reason, the server refuses the rows sent.
    void end(const char *reason)
    {
        if (!m_open)
            return;
        m_open = false;
        // A non-null reason makes the server fail the COPY with that text. Results are read until
        // PQgetResult gives null, which the connection needs before another statement;
        // PGRES_COMMAND_OK carries the count of rows taken. With a reason the server's refusal is
        // expected and not kept; the reason becomes the error, except after a stop.
        if (PQputCopyEnd(m_conn, reason) != 1 && !m_result.error.isValid())
            m_result.error = serverError(m_conn);
        while (PGresult *result = PQgetResult(m_conn)) {
            if (PQresultStatus(result) == PGRES_COMMAND_OK)
                m_result.rows = QByteArray(PQcmdTuples(result)).toLongLong();
            else if (!m_result.error.isValid() && !reason)
                m_result.error = serverError(m_conn, result);
            PQclear(result);
        }
        if (reason && !m_result.error.isValid() && !m_result.stopped)
            m_result.error = QSqlError(QString::fromLatin1(reason), QString(), QSqlError::StatementError);
    }

    BulkCopy::Result finish(const QSqlError &sourceError)
    {
        if (sourceError.isValid()) {
            // The source's error replaces whatever end() recorded, so the caller sees why reading
            // failed rather than the server's answer to the abandoned copy.
            end("the source could not be read");
            m_result.error = sourceError;
        } else {
            end(nullptr);
        }
        return m_result;
    }
    BulkCopy::Result result() const { return m_result; }

private:
    // Whatever the connection still has to say after a refused start.
    void drain()
    {
        while (PGresult *result = PQgetResult(m_conn))
            PQclear(result);
    }

    PGconn *m_conn = nullptr;
    bool m_open = false;
    qint64 m_sent = 0;
    QByteArray m_buffer;
    BulkCopy::Result m_result;
};

} // namespace

namespace BulkCopy {

Result copy(QSqlQuery &read, QSqlDatabase &server, const QString &table, const QStringList &columns,
            const Progress &progress, const Values &values)
{
    Stream stream(server, table, columns);
    if (!stream.open())
        return stream.result();
    QStringList row;
    const int width = int(columns.size());
    while (read.next()) {
        row.clear();
        if (values) {
            values(read, row);
        } else {
            for (int i = 0; i < width; ++i)
                row << (read.isNull(i) ? QStringLiteral("") : read.value(i).toString());
        }
        stream.add(row);
        if (stream.full() && !stream.send(progress))
            return stream.result();
    }
    // next() is false both at the end and on an error, so the query's last error tells them apart;
    // on an error the rows sent are refused.
    if (read.lastError().isValid())
        return stream.finish(read.lastError());
    // This send flushes the rows still under PartBytes and gives the progress its final call, even
    // with an empty buffer.
    if (!stream.send(progress))
        return stream.result();
    return stream.finish(QSqlError());
}

QString raiseNumbering(const QString &table, const QString &keyColumn)
{
    const QString name = Schema::quoted(table);
    const QString key = keyColumn == QLatin1String("rowid") ? keyColumn : Schema::quoted(keyColumn);
    // pg_sequence_last_value is NULL while the sequence has given no value.
    return QStringLiteral("SELECT setval(s.seq, greatest(coalesce(t.top, 0), coalesce(pg_sequence_last_value(s.seq), "
                          "0)) + 1, false), t.n FROM (SELECT pg_get_serial_sequence('%1', '%2')::regclass AS seq) s, "
                          "(SELECT max(%3) AS top, count(*) AS n FROM %1) t")
        .arg(name, keyColumn, key);
}

} // namespace BulkCopy
