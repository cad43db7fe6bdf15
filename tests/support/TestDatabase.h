#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QTemporaryDir>
#include <QStringList>
#include <QVariantList>

#include "ProgramFolder.h"
#include "store/DatabaseSetting.h"

// A fresh assessment database for one test, on the engine the test run names
// in NORAVEL_TEST_ENGINE: "file" (the default) is DGBH.skn in a fresh program
// folder; "server" is a new database on the suite's own PostgreSQL server
// (tests/support/test_server.sh, started by ctest's fixture), made as
// `Noravel --create-database` makes one and owned by an ordinary role (the
// owner). While it lives it is the program's setting (NORAVEL_DATABASE, read
// again), for this process and the processes it starts, and the program
// folder is the working folder. The program works on it as the workstations'
// login role, as a clinic's workstations do (actAs() changes that); plain SQL
// beside the store runs as the owner.
//
// Beside the store, tests reach the database with plain SQL (RawDatabase),
// written so that both engines read it: every name quoted ("IDE", "Code").
// What the engines spell differently (triggers, locks) has helpers here.
class TestDatabase
{
public:
    enum Engine { File, Server };
    static Engine runEngine();
    // The suite's server: its socket folder and port, and its superuser;
    // empty when no server was started (the test then fails with a reason).
    struct ServerInfo
    {
        QString host, port, admin, role, workstation, data, state;
        bool valid() const { return !host.isEmpty(); }
        // A connection string to a database on it.
        QString connection(const QString &database, const QString &user) const;
    };
    // The suite's server, or the one started with that state folder.
    static ServerInfo serverInfo(const QString &state = QString());
    // Runs tests/support/test_server.sh with the command on a server state.
    static bool controlServer(const QString &command, const QString &state, QString *output = nullptr);

    explicit TestDatabase(Engine engine = runEngine(),
                          ProgramFolder::Contents contents = ProgramFolder::WithDatabase);
    // A new database on that server (one a test started for itself).
    explicit TestDatabase(const ServerInfo &server, ProgramFolder::Contents contents = ProgramFolder::WithDatabase);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool isValid() const { return m_error.isEmpty() && m_folder.isValid(); }
    QString error() const { return m_error; }
    bool isServer() const { return m_engine == Server; }
    ProgramFolder &folder() { return m_folder; }
    // The program's setting: on the server, as the workstations' role.
    const DatabaseSetting &setting() const { return m_setting; }
    // On the server, as the database's owner (the file's setting for a file).
    const DatabaseSetting &ownerSetting() const { return m_ownerSetting; }
    // Which role the program's setting names from now on (the server only).
    enum class Role { Owner, Workstation };
    void actAs(Role role);
    // The server database's name (empty for a file).
    QString databaseName() const { return m_database; }

    // Plain SQL on a connection of its own: the first column of every row,
    // or {"ERROR: <text>"}.
    QStringList run(const QString &sql) const;
    QString value(const QString &sql) const;
    const class RawDatabase &raw() const { return *m_raw; }

    // ---- What the engines spell differently ----
    // A trigger that refuses the event ("INSERT", "UPDATE" or "DELETE") on
    // the table with the message, when the condition (over NEW or OLD, as
    // both engines write it; empty for always) holds.
    bool refuse(const QString &name, const QString &table, const QString &event, const QString &condition,
                const QString &message) const;
    // A trigger that drops every insert into the table without an error.
    bool dropInserts(const QString &name, const QString &table) const;
    bool dropTrigger(const QString &name, const QString &table) const;
    // The columns of a table, as the database lists them, in order.
    QStringList columns(const QString &table) const;

private:
    void makeServerDatabase(const ServerInfo &server, ProgramFolder::Contents contents);

    Engine m_engine;
    ServerInfo m_server;
    ProgramFolder m_folder;
    DatabaseSetting m_setting;
    DatabaseSetting m_ownerSetting;
    QString m_database;
    QString m_error;
    std::optional<QByteArray> m_previousVariable;
    std::unique_ptr<class RawDatabase> m_raw;
};

// A server of the test's own (tests/support/test_server.sh), for the tests
// that stop it or change it for everyone; stopped and removed when it goes.
struct PrivateServer
{
    QTemporaryDir state;
    TestDatabase::ServerInfo info;
    bool start(QString *output)
    {
        if (!TestDatabase::controlServer(QStringLiteral("start"), state.path(), output))
            return false;
        info = TestDatabase::serverInfo(state.path());
        return info.valid();
    }
    ~PrivateServer() { TestDatabase::controlServer(QStringLiteral("stop"), state.path()); }
};

// A plain connection to the test database, beside the store's own; on the
// server as the database's owner.
class RawDatabase
{
public:
    // waitMs: how long a statement waits for a lock held elsewhere.
    explicit RawDatabase(const TestDatabase &database, int waitMs = 5000);
    RawDatabase(const DatabaseSetting &setting, int waitMs = 5000);
    ~RawDatabase();
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    bool isOpen() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString connection() const { return m_name; }
    bool isServer() const { return m_server; }

    QStringList run(const QString &sql) const;
    QString value(const QString &sql) const;
    // A statement with bound values; false with the text in error.
    bool exec(const QString &sql, const QVariantList &values, QString *error = nullptr) const;

    // Begins a transaction that holds the tables against every write of
    // another connection (readers go on), or against every read and write.
    enum Hold { Writes, Everything };
    bool hold(Hold what) const;
    // Whether the four tables could be taken whole at once, without waiting:
    // nobody else holds any lock on them (a transaction left open would).
    QString tryTakeWhole() const;
    void rollback() const;

private:
    QString m_name;
    QString m_error;
    bool m_server = false;
};
