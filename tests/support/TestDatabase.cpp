/*
 * Sets up one test's database, either a file in a fresh program folder or a new database on a
 * PostgreSQL server, and removes it again. The constructors first save the setting variable. They
 * then point at the folder's file, or create a uniquely named server database through an admin
 * connection, optionally fill it through ServerSetup, and switch the program's setting to the
 * workstation role. The destructor restores the variable and drops the server database.
 * RawDatabase opens a named Qt SQL connection of its own, as the owner. It returns the first
 * column of each row, or a single "ERROR: " row, and takes the table locks each engine spells its
 * own way.
 */
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "store/ServerSetup.h"

namespace {

// Backslashes are doubled before quotes are escaped, so the backslash added before a quote is not
// doubled again: a'b\c becomes a'b\\c, then a\'b\\c, then is wrapped as 'a\'b\\c'.
QString quotedValue(const QString &value)
{
    QString escaped = value;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

// Prefers the server's own message and falls back to Qt's combined text when that is empty.
QString errorText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text() : text;
}

// Every RawDatabase needs its own Qt connection name; the counter gives test-raw-1, test-raw-2 and
// so on, never reusing a name within the process.
QString newConnectionName()
{
    static int serial = 0;
    return QStringLiteral("test-raw-%1").arg(++serial);
}

} // namespace

// Any value other than exactly "server", including an unset variable, selects the file engine.
TestDatabase::Engine TestDatabase::runEngine()
{
    return qEnvironmentVariable("NORAVEL_TEST_ENGINE") == QLatin1String("server") ? Server : File;
}

// Host, database and user are quoted so that spaces or quotes in them survive; the port is
// inserted as it is.
QString TestDatabase::ServerInfo::connection(const QString &database, const QString &user) const
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
        .arg(quotedValue(host), port, quotedValue(database), quotedValue(user));
}

// An empty state folder means the built-in default. A missing server.env returns info with only
// state set, so valid() is false. Lines without '=' and unknown keys are skipped;
// "NORAVEL_TEST_PORT=5433" gives port "5433".
TestDatabase::ServerInfo TestDatabase::serverInfo(const QString &state)
{
    ServerInfo info;
    info.state = state.isEmpty() ? QStringLiteral(NORAVEL_TEST_SERVER_STATE) : state;
    QFile env(info.state + QStringLiteral("/server.env"));
    if (!env.open(QIODevice::ReadOnly))
        return info;
    for (const QByteArray &line : env.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromLocal8Bit(line.mid(equals + 1));
        if (key == "NORAVEL_TEST_HOST")
            info.host = value;
        else if (key == "NORAVEL_TEST_PORT")
            info.port = value;
        else if (key == "NORAVEL_TEST_ADMIN")
            info.admin = value;
        else if (key == "NORAVEL_TEST_ROLE")
            info.role = value;
        else if (key == "NORAVEL_TEST_WORKSTATION")
            info.workstation = value;
        else if (key == "NORAVEL_TEST_DATA")
            info.data = value;
    }
    return info;
}

// stderr is merged into stdout so the output keeps both in order. It is filled even on failure. A
// run longer than 120000 ms (two minutes), a crash or a nonzero exit all give false.
bool TestDatabase::controlServer(const QString &command, const QString &state, QString *output)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral(NORAVEL_SOURCE_DIR "/tests/support/test_server.sh"), command, state});
    const bool finished = script.waitForFinished(120000);
    if (output)
        *output = QString::fromLocal8Bit(script.readAll());
    return finished && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// On the server engine the folder never gets a database file, because the data lives on the
// server.
TestDatabase::TestDatabase(Engine engine, ProgramFolder::Contents contents)
    : m_engine(engine)
    , m_folder(engine == Server ? ProgramFolder::WithoutDatabase : contents)
{
    // Saved before anything changes it; the optional tells an unset variable apart from an empty
    // one, so the destructor restores either case.
    if (qEnvironmentVariableIsSet(DatabaseSetting::Variable))
        m_previousVariable = qgetenv(DatabaseSetting::Variable);
    if (engine == File) {
        // Unsetting and reloading makes the program read the folder's file instead of a server
        // connection left in the environment.
        qunsetenv(DatabaseSetting::Variable);
        DatabaseSetting::reload();
        m_setting = DatabaseSetting::file(m_folder.databasePath());
        m_ownerSetting = m_setting;
        // Without a database file there is nothing to connect to, so run() reports "ERROR: no
        // database".
        if (contents == ProgramFolder::WithDatabase)
            m_raw = std::make_unique<RawDatabase>(*this);
        return;
    }

    makeServerDatabase(serverInfo(), contents);
}

TestDatabase::TestDatabase(const ServerInfo &server, ProgramFolder::Contents contents)
    : m_engine(Server)
    , m_folder(ProgramFolder::WithoutDatabase)
{
    if (qEnvironmentVariableIsSet(DatabaseSetting::Variable))
        m_previousVariable = qgetenv(DatabaseSetting::Variable);
    makeServerDatabase(server, contents);
}

void TestDatabase::makeServerDatabase(const ServerInfo &server, ProgramFolder::Contents contents)
{
    m_server = server;
    // Returning here leaves m_database empty, so the destructor drops nothing.
    if (!server.valid()) {
        m_error = QStringLiteral("the suite's PostgreSQL server is not running (%1/server.env is missing); run the "
                                 "test through ctest, whose fixture starts it")
                      .arg(server.state);
        return;
    }
    static int serial = 0;
    // The process id keeps concurrent test processes apart on the shared server, and the serial
    // keeps several databases in one process apart: pid 4242's second database is t_4242_2.
    m_database = QStringLiteral("t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    {
        // The admin connection lives only in this block, so it is closed before the owner's
        // connections start; it connects to the postgres database because the new one does not
        // exist yet.
        RawDatabase admin(DatabaseSetting::server(server.connection(QStringLiteral("postgres"), server.admin)));
        if (!admin.isOpen()) {
            m_error = admin.error();
            return;
        }
        const QStringList made = admin.run(
            QStringLiteral("CREATE DATABASE %1 OWNER %2 ENCODING 'UTF8' TEMPLATE template0").arg(m_database, server.role));
        if (!made.isEmpty()) {
            m_error = made.first();
            return;
        }
    }
    // From here on a failure still leaves m_database set, so the destructor drops the half-made
    // database.
    m_ownerSetting = DatabaseSetting::server(server.connection(m_database, server.role));
    if (contents == ProgramFolder::WithDatabase) {
        const ServerSetup::Result made = ServerSetup::createDatabase(
            m_ownerSetting, ProgramFolder::builtProgramFolder() + QStringLiteral("/DGBH.skn"));
        if (!made.ok) {
            m_error = made.message;
            return;
        }
    }
    // The program's setting becomes the workstation role, while m_raw connects through
    // ownerSetting and so stays the owner.
    actAs(Role::Workstation);
    m_raw = std::make_unique<RawDatabase>(*this);
}

void TestDatabase::actAs(Role role)
{
    // The file engine has no roles, so the call does nothing there.
    if (m_engine != Server)
        return;
    // Falls back to the owner role when the server names no workstation role.
    const QString user = role == Role::Owner || m_server.workstation.isEmpty() ? m_server.role : m_server.workstation;
    const QString connection = m_server.connection(m_database, user);
    m_setting = DatabaseSetting::server(connection);
    // Written to the environment so that processes the test starts inherit it, and reloaded so
    // this process reads it too.
    qputenv(DatabaseSetting::Variable, connection.toUtf8());
    DatabaseSetting::reload();
}

TestDatabase::~TestDatabase()
{
    // The raw connection to m_database is closed first; WITH (FORCE) then ends any other session
    // still connected, such as the store's, so the drop does not fail on it.
    m_raw.reset();
    if (m_previousVariable)
        qputenv(DatabaseSetting::Variable, *m_previousVariable);
    else
        qunsetenv(DatabaseSetting::Variable);
    DatabaseSetting::reload();
    if (!m_database.isEmpty()) {
        RawDatabase admin(DatabaseSetting::server(m_server.connection(QStringLiteral("postgres"), m_server.admin)));
        admin.run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database));
    }
}

QStringList TestDatabase::run(const QString &sql) const
{
    // There is no raw connection for a file test without a database, or after a failed server
    // setup; the error keeps the same one-row shape.
    if (!m_raw)
        return {QStringLiteral("ERROR: no database")};
    return m_raw->run(sql);
}

QString TestDatabase::value(const QString &sql) const
{
    const QStringList rows = run(sql);
    // An "ERROR: " row comes back as the value as well.
    return rows.isEmpty() ? QString() : rows.first();
}

bool TestDatabase::refuse(const QString &name, const QString &table, const QString &event, const QString &condition,
                          const QString &message) const
{
    // Success means every statement gave no rows, because a failure is the one "ERROR: " row.
    if (!isServer()) {
        const QString when = condition.isEmpty() ? QString() : QStringLiteral(" WHEN ") + condition;
        return run(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON \"%3\"%4 BEGIN SELECT RAISE(ABORT, '%5'); END")
                       .arg(name, event, table, when, message))
            .isEmpty();
    }
    const QString test = condition.isEmpty() ? QStringLiteral("true") : condition;
    // The function shares the trigger's name. For DELETE it returns OLD, because in a BEFORE
    // DELETE trigger NEW is null and returning null would silently skip the row.
    return run(QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF %2 THEN RAISE "
                              "EXCEPTION '%3'; END IF; IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$")
                   .arg(name, test, message))
               .isEmpty()
           && run(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON \"%3\" FOR EACH ROW EXECUTE FUNCTION %1()")
                      .arg(name, event, table))
                  .isEmpty();
}

bool TestDatabase::dropInserts(const QString &name, const QString &table) const
{
    if (!isServer())
        return run(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON \"%2\" BEGIN SELECT RAISE(IGNORE); END")
                       .arg(name, table))
            .isEmpty();
    // Returning NULL from a BEFORE row trigger skips the row without an error, as RAISE(IGNORE)
    // does in SQLite.
    return run(QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$")
                   .arg(name))
               .isEmpty()
           && run(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON \"%2\" FOR EACH ROW EXECUTE FUNCTION %1()")
                      .arg(name, table))
                  .isEmpty();
}

bool TestDatabase::dropTrigger(const QString &name, const QString &table) const
{
    if (!isServer())
        return run(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(name)).isEmpty();
    // PostgreSQL names a trigger per table, and the function can only be dropped after the trigger
    // that uses it.
    return run(QStringLiteral("DROP TRIGGER IF EXISTS %1 ON \"%2\"").arg(name, table)).isEmpty()
           && run(QStringLiteral("DROP FUNCTION IF EXISTS %1()").arg(name)).isEmpty();
}

QStringList TestDatabase::columns(const QString &table) const
{
    if (!isServer())
        return run(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
    // current_schema() keeps a same-named table in another schema from adding columns.
    return run(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                              "current_schema() AND table_name = '%1' ORDER BY ordinal_position")
                   .arg(table));
}

RawDatabase::RawDatabase(const TestDatabase &database, int waitMs)
    : RawDatabase(database.ownerSetting(), waitMs)
{
}

RawDatabase::RawDatabase(const DatabaseSetting &setting, int waitMs)
    : m_name(newConnectionName())
    , m_server(setting.isServer())
{
    QSqlDatabase db;
    if (!m_server) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(setting.path());
        // The busy timeout is how long SQLite waits for another connection's lock, in
        // milliseconds.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(waitMs));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        QStringList options;
        // Each parameter becomes key='value', joined with ';', as QPSQL's connect options take
        // them.
        for (const auto &[key, value] : setting.parameters())
            options << key + u'=' + quotedValue(value);
        db.setConnectOptions(options.join(u';'));
    }
    if (!db.open()) {
        // The connection stays registered on failure; the destructor removes it.
        m_error = errorText(db.lastError());
        return;
    }
    if (m_server) {
        QSqlQuery query(db);
        // At least 1, because a lock_timeout of 0 waits forever. client_min_messages is raised so
        // notices such as those from IF EXISTS statements are not printed.
        if (!query.exec(QStringLiteral("SET lock_timeout = %1").arg(qMax(1, waitMs)))
            || !query.exec(QStringLiteral("SET client_min_messages = error")))
            m_error = errorText(query.lastError());
    }
}

RawDatabase::~RawDatabase()
{
    {
        // The handle must go out of scope before removeDatabase, or Qt warns that the connection
        // is still in use.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QStringList RawDatabase::run(const QString &sql) const
{
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    query.setForwardOnly(true);
    if (!query.exec(sql))
        return {QStringLiteral("ERROR: ") + errorText(query.lastError())};
    QStringList rows;
    // A statement that is not a SELECT gives an empty list, as does a SELECT without rows; only
    // the first column is read.
    if (query.isSelect()) {
        while (query.next())
            rows << query.value(0).toString();
    }
    return rows;
}

QString RawDatabase::value(const QString &sql) const
{
    const QStringList rows = run(sql);
    return rows.isEmpty() ? QString() : rows.first();
}

bool RawDatabase::exec(const QString &sql, const QVariantList &values, QString *error) const
{
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    if (!query.prepare(sql)) {
        if (error)
            *error = errorText(query.lastError());
        return false;
    }
    // Values bind by position, in the order of the placeholders.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        if (error)
            *error = errorText(query.lastError());
        return false;
    }
    return true;
}

namespace {
// The program's tables on a server database: the four, and the history where
// the database's version has it.
QString allTables(const RawDatabase &raw)
{
    QString tables = QStringLiteral("\"IDE\", \"Answer\", \"QUS\", \"Theme\"");
    // to_regclass yields null rather than an error for a missing table; the boolean is read back
    // as the text "true".
    if (raw.value(QStringLiteral("SELECT to_regclass('\"History\"') IS NOT NULL")) == QLatin1String("true"))
        tables += QStringLiteral(", \"History\"");
    // The server's kept counts of the subjects' tables, where the database
    // has them: a count reads them instead of the tables.
    if (raw.value(QStringLiteral("SELECT to_regclass('noravel_rows') IS NOT NULL")) == QLatin1String("true"))
        tables += QStringLiteral(", noravel_rows");
    return tables;
}
}

bool RawDatabase::hold(Hold what) const
{
    // BEGIN IMMEDIATE takes SQLite's write lock at once and BEGIN EXCLUSIVE its exclusive lock.
    // Either transaction stays open until rollback().
    if (!m_server)
        return run(what == Writes ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN EXCLUSIVE")).isEmpty();
    // EXCLUSIVE mode still admits plain reads, and ACCESS EXCLUSIVE admits nothing.
    return run(QStringLiteral("BEGIN")).isEmpty()
           && run(QStringLiteral("LOCK TABLE %1 IN %2 MODE")
                      .arg(allTables(*this),
                           what == Writes ? QStringLiteral("EXCLUSIVE") : QStringLiteral("ACCESS EXCLUSIVE")))
                  .isEmpty();
}

QString RawDatabase::tryTakeWhole() const
{
    QStringList result;
    if (!m_server) {
        result = run(QStringLiteral("BEGIN EXCLUSIVE"));
    } else {
        result = run(QStringLiteral("BEGIN"));
        if (result.isEmpty())
            result = run(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE NOWAIT").arg(allTables(*this)));
    }
    // Rolled back whether or not the lock was taken, so nothing is held afterwards; an empty
    // string means the tables could be taken.
    rollback();
    return result.isEmpty() ? QString() : result.first();
}

void RawDatabase::rollback() const
{
    // Its error is ignored, as when no transaction is open.
    run(QStringLiteral("ROLLBACK"));
}
