#pragma once

// A clinic's PostgreSQL server for the benchmarks: a cluster of its own,
// started and stopped with the test suite's script (tests/support/
// test_server.sh) but with the server's durable defaults (fsync on), a
// database made by the program's own setup (ServerSetup::createDatabase)
// and filled with the same subjects as the cached file (ClinicDatabase.h),
// loaded with COPY. Plain libpq calls for the floors beside it.

#include <libpq-fe.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClinicDatabase.h"
#include "store/DatabaseSetting.h"
#include "store/ServerSetup.h"

namespace bench {

[[noreturn]] inline void failServer(const std::string &what, PGconn *conn)
{
    std::fprintf(stderr, "%s: %s\n", what.c_str(), conn ? PQerrorMessage(conn) : "");
    std::exit(1);
}

// Runs a statement with text parameters; exits when the server refuses it.
inline PGresult *pgExec(PGconn *conn, const std::string &sql, const std::vector<std::string> &parameters)
{
    std::vector<const char *> values;
    for (const std::string &parameter : parameters)
        values.push_back(parameter.c_str());
    PGresult *result = PQexecParams(conn, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "%s\n", sql.c_str());
        PQclear(result);
        failServer("statement", conn);
    }
    return result;
}

// The bytes of every value the statement read.
inline int pgRows(PGconn *conn, const std::string &sql, const std::vector<std::string> &parameters = {})
{
    PGresult *result = pgExec(conn, sql, parameters);
    int size = 0;
    for (int row = 0; row < PQntuples(result); ++row) {
        for (int column = 0; column < PQnfields(result); ++column)
            size += PQgetlength(result, row, column) + 1;
    }
    PQclear(result);
    return size;
}

// The first column of the first row as a number (-1 without a row).
inline qint64 pgNumber(PGconn *conn, const std::string &sql, const std::vector<std::string> &parameters = {})
{
    PGresult *result = pgExec(conn, sql, parameters);
    const qint64 value = PQntuples(result) > 0 && !PQgetisnull(result, 0, 0)
                             ? std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10)
                             : -1;
    PQclear(result);
    return value;
}

// The first row's columns as text (empty without a row).
inline std::vector<std::string> pgFirstRow(PGconn *conn, const std::string &sql,
                                           const std::vector<std::string> &parameters = {})
{
    PGresult *result = pgExec(conn, sql, parameters);
    std::vector<std::string> row;
    if (PQntuples(result) > 0) {
        for (int column = 0; column < PQnfields(result); ++column)
            row.emplace_back(PQgetvalue(result, 0, column), size_t(PQgetlength(result, 0, column)));
    }
    PQclear(result);
    return row;
}

inline PGconn *pgConnect(const QString &connection)
{
    PGconn *conn = PQconnectdb(connection.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK)
        failServer("connect", conn);
    return conn;
}

class ClinicServer
{
public:
    // Starts a cluster whose state lives in `state` (the script's server.env).
    ClinicServer(const QString &script, const QString &state)
        : m_script(script)
        , m_state(state)
    {
        if (!run(QStringLiteral("start"))) {
            std::fprintf(stderr, "the benchmark's PostgreSQL server did not start\n");
            std::exit(1);
        }
        QFile env(m_state + QStringLiteral("/server.env"));
        if (!env.open(QIODevice::ReadOnly))
            std::exit(1);
        for (const QByteArray &line : env.readAll().split('\n')) {
            const int equals = line.indexOf('=');
            if (equals < 0)
                continue;
            const QString key = QString::fromUtf8(line.left(equals));
            const QString value = QString::fromUtf8(line.mid(equals + 1));
            if (key == QLatin1String("NORAVEL_TEST_HOST"))
                m_host = value;
            else if (key == QLatin1String("NORAVEL_TEST_PORT"))
                m_port = value;
            else if (key == QLatin1String("NORAVEL_TEST_ADMIN"))
                m_admin = value;
            else if (key == QLatin1String("NORAVEL_TEST_ROLE"))
                m_role = value;
        }
    }
    ~ClinicServer()
    {
        if (qEnvironmentVariableIntValue("NORAVEL_BENCH_LOG_STATEMENTS") == 1) {
            const QString log = m_host + QStringLiteral("/../server.log");
            QFile::remove(m_state + QStringLiteral(".log"));
            QFile::copy(log, m_state + QStringLiteral(".log"));
        }
        if (!m_keep)
            run(QStringLiteral("stop"));
    }
    // Leaves the server running at the end (its state tells how to stop it).
    void keep() { m_keep = true; }
    ClinicServer(const ClinicServer &) = delete;
    ClinicServer &operator=(const ClinicServer &) = delete;

    // The connection string of a database, for the program's ordinary role.
    QString connection(const QString &database) const
    {
        return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4").arg(m_host, m_port, database, m_role);
    }

    // Makes an empty database owned by the ordinary role and the program's
    // schema in it from the initial file (question texts and settings).
    void createDatabase(const QString &database, const QString &initialFile)
    {
        PGconn *admin = pgConnect(
            QStringLiteral("host=%1 port=%2 dbname=postgres user=%3").arg(m_host, m_port, m_admin));
        pgRows(admin, "DROP DATABASE IF EXISTS \"" + database.toStdString() + "\"");
        pgRows(admin, "CREATE DATABASE \"" + database.toStdString() + "\" OWNER " + m_role.toStdString()
                          + " ENCODING 'UTF8' TEMPLATE template0");
        // NORAVEL_BENCH_LOG_STATEMENTS=1: the server logs every statement
        // sent to the database (kept as server.log beside the state).
        if (qEnvironmentVariableIntValue("NORAVEL_BENCH_LOG_STATEMENTS") == 1)
            pgRows(admin, "ALTER DATABASE \"" + database.toStdString() + "\" SET log_statement = 'all'");
        PQfinish(admin);
        const ServerSetup::Result made =
            ServerSetup::createDatabase(DatabaseSetting::server(connection(database)), initialFile);
        if (!made.ok) {
            std::fprintf(stderr, "creating %s: %s\n", qPrintable(database), qPrintable(made.message));
            std::exit(1);
        }
    }

    // Loads the subjects the cached file holds (the same generator and seed)
    // with COPY, then vacuums and analyses them. Gives the seconds.
    double loadSubjects(const QString &database, int subjects)
    {
        QElapsedTimer timer;
        timer.start();
        PGconn *conn = pgConnect(connection(database));
        copy(conn,
             "COPY \"IDE\" (\"Code\", \"FName\", \"LName\", \"Sen\", \"Tahsil\", \"Date\", \"Time\", \"Jens\", "
             "\"Taahol\", \"Group\", \"body\", \"social\", \"anxiety\", \"depression\", \"kol\") FROM STDIN",
             subjects, [](const SubjectRows &s, std::string &line) {
                 for (const std::string *value : {&s.code, &s.fName, &s.lName, &s.sen, &s.tahsil, &s.date, &s.time,
                                                  &s.jens, &s.taahol, &s.group, &s.scores[0], &s.scores[1],
                                                  &s.scores[2], &s.scores[3], &s.scores[4]})
                     line += *value + '\t';
             });
        std::string answerColumns = "\"Code\"";
        for (int i = 1; i <= 28; ++i)
            answerColumns += ", \"" + std::to_string(i) + "\"";
        copy(conn, "COPY \"Answer\" (" + answerColumns + ") FROM STDIN", subjects,
             [](const SubjectRows &s, std::string &line) {
                 line += s.code + '\t';
                 for (const std::string &item : s.items)
                     line += item + '\t';
             });
        // As the server's autovacuum leaves a table it has caught up with:
        // the planner's statistics, and the visibility map that lets a count
        // read the index alone.
        pgRows(conn, "VACUUM (ANALYZE)");
        PQfinish(conn);
        return timer.elapsed() / 1000.0;
    }

private:
    bool run(const QString &command)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("sh"), {m_script, command, m_state});
        return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    template<typename Line>
    static void copy(PGconn *conn, const std::string &statement, int subjects, Line line)
    {
        PGresult *result = PQexec(conn, statement.c_str());
        if (PQresultStatus(result) != PGRES_COPY_IN)
            failServer(statement, conn);
        PQclear(result);
        std::mt19937 random(20240601); // the seed the cached file was made with
        std::string buffer;
        for (int code = 1; code <= subjects; ++code) {
            const SubjectRows s = makeSubject(code, random);
            std::string text;
            line(s, text);
            text.back() = '\n';
            buffer += text;
            if (buffer.size() > (1 << 20) || code == subjects) {
                if (PQputCopyData(conn, buffer.data(), int(buffer.size())) != 1)
                    failServer("COPY data", conn);
                buffer.clear();
            }
        }
        if (PQputCopyEnd(conn, nullptr) != 1)
            failServer("COPY end", conn);
        result = PQgetResult(conn);
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            failServer("COPY", conn);
        PQclear(result);
        while ((result = PQgetResult(conn)))
            PQclear(result);
    }

    QString m_script, m_state, m_host, m_port, m_admin, m_role;
    bool m_keep = false;
};

} // namespace bench
