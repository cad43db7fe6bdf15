#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include "AssessmentStore.h"
#include "DatabaseSetting.h"
#include "Schema.h"

class QSqlDatabase;
class QSqlError;
class QSqlQuery;
class QVariant;

// Everything the store does differently on its two engines: the embedded
// SQLite file (DGBH.skn) and a PostgreSQL server that a clinic's workstations
// share. The store and its views speak the SQL both understand (every name
// quoted, every value bound, LIMIT and OFFSET, the stored order by
// Schema::keyColumn) and ask the engine for the rest: how a connection is
// opened, checked and kept, how a write begins, how an insert gives its key,
// the Persian order key, what a failure means, and the schema's creation and
// upgrade from Schema's one description.
//
// One engine object stands for one database and is shared by the stores of
// this process that have it open.
class Engine
{
public:
    // What a failed statement means, as far as the engine can tell.
    enum class Trouble {
        Other,          // the database refused it (a constraint, a trigger, a damaged page ...)
        Busy,           // another connection held a lock longer than the wait allows
        ConnectionLost, // the connection is gone (the network, a server restart)
    };

    virtual ~Engine();

    // The engine of a File or Server setting; nullptr for an Invalid one.
    static std::shared_ptr<Engine> forSetting(const DatabaseSetting &setting);

    virtual bool isServer() const = 0;
    // Which database this is: stores of the same identity share a connection.
    virtual QString identity() const = 0;
    // Where it is, for messages: a file's path or the server's address (never
    // a password).
    virtual QString location() const = 0;

    // Adds a connection of that name and opens it; checks that the database
    // is an assessment database this release can use and upgrades one of an
    // older version (in one transaction; on failure it is left as it was).
    // Statements wait up to busyTimeoutMs for a lock held elsewhere. Returns
    // the refusal text, or the empty text; after a refusal the connection is
    // removed again.
    virtual QString open(const QString &connection, int busyTimeoutMs) = 0;
    // Closes and removes the connection.
    virtual void close(const QString &connection);
    // Run before every operation: a connection the server dropped (a network
    // failure, a restart) is opened and checked again. False, with the
    // engine's text, when that fails.
    virtual bool reconnect(const QString &connection, QString *error);
    // What a failure of a statement on the connection means.
    virtual Trouble classify(const QString &connection, const QSqlError &error) const = 0;

    // The statement that begins a write transaction.
    virtual QString beginWrite() const = 0;
    // Run first in a write that claims a code (AssessmentStore::Change):
    // makes every other such write on the database wait until this one has
    // ended, so that the check of a code and its insert cannot interleave
    // with another's. Empty when beginWrite() already serialises every writer.
    virtual QString serialiseCodes() const = 0;
    // An insert of the values (bound in the order of columns) into the table,
    // and the key of the row it inserted; false when the query inserted no
    // row (a database can drop one without an error).
    virtual QString insertStatement(const Schema::Table &table, const QStringList &columns) const = 0;
    virtual bool insertedKey(QSqlQuery &query, qint64 *key) const = 0;
    // Schema::persianOrderKey() with this engine's functions.
    virtual QString persianOrderKey(const QString &expression) const = 0;
    // The length of a text in UTF-8 bytes.
    virtual QString byteLength(const QString &expression) const = 0;
    // A scalar subquery that gives the number of rows of the whole table.
    virtual QString countAll(const Schema::Table &table) const;

    // The statements that make the schema of the definition in an empty
    // database, its version mark included; run in one transaction.
    virtual QStringList createStatements(const Schema::Definition &definition) const = 0;
    // The statements that bring a database of version `from` up to the
    // definition: its new tables, new fields and every index it lacks, and the
    // version mark; run in one transaction.
    virtual QStringList upgradeStatements(const Schema::Definition &definition, int from) const = 0;

    // The engine's text for a failure (the database's own words when it gave any).
    static QString text(const QSqlError &error);
    // Runs one statement to completion and gives its first value (when
    // asked); the statement is finished before returning. On failure sets
    // error (when given) to the engine's text and returns false.
    static bool runOnce(QSqlDatabase &db, const QString &sql, QVariant *value = nullptr, QString *error = nullptr);
};

// The embedded file. Connections are opened by SqliteFile::open (trusted
// schema off); the file keeps a rollback journal with synchronous=EXTRA; a
// mark tells a restore in another process that the file is open here; the
// version is PRAGMA user_version. Its writes begin with BEGIN IMMEDIATE, which
// already serialises every writer of the file.
class SqliteEngine : public Engine
{
public:
    explicit SqliteEngine(const QString &path);
    ~SqliteEngine() override;

    bool isServer() const override { return false; }
    QString identity() const override;
    QString location() const override;
    QString open(const QString &connection, int busyTimeoutMs) override;
    void close(const QString &connection) override;
    Trouble classify(const QString &connection, const QSqlError &error) const override;
    QString beginWrite() const override;
    QString serialiseCodes() const override;
    QString insertStatement(const Schema::Table &table, const QStringList &columns) const override;
    bool insertedKey(QSqlQuery &query, qint64 *key) const override;
    QString persianOrderKey(const QString &expression) const override;
    QString byteLength(const QString &expression) const override;
    QStringList createStatements(const Schema::Definition &definition) const override;
    QStringList upgradeStatements(const Schema::Definition &definition, int from) const override;

    // The statement that makes the index (if the file lacks it), as a new
    // file and an upgrade make it.
    static QString indexStatement(const Schema::Index &index);

    // Checks the open connection as open() does, sets the journal and sync
    // mode and, when asked to, upgrades a file of an older version. Returns
    // the refusal text, or the empty text; the verdict, when asked for, says
    // why a file was refused. (AssessmentStore::checkFile runs it without
    // the upgrade.)
    static QString prepare(QSqlDatabase &db, const QString &file, AssessmentStore::FileCheck::Verdict *verdict,
                           bool upgrade);

private:
    QString m_path;
    struct Mark;
    std::unique_ptr<Mark> m_mark;
};

// A PostgreSQL database, through Qt's QPSQL driver (libpq). Every value
// column is text COLLATE "C" NOT NULL DEFAULT '', so texts compare by code
// point as in the file; ID is an identity column, and QUS and Theme have a
// key column rowid for their stored order. The version lives in a table of
// its own, noravel_schema. Lock waits end after the busy timeout
// (lock_timeout); a write that claims a code first takes a transaction-level
// advisory lock that all such writes share.
class ServerEngine : public Engine
{
public:
    explicit ServerEngine(const DatabaseSetting &setting);
    ~ServerEngine() override;

    bool isServer() const override { return true; }
    QString identity() const override;
    QString location() const override;
    QString open(const QString &connection, int busyTimeoutMs) override;
    bool reconnect(const QString &connection, QString *error) override;
    Trouble classify(const QString &connection, const QSqlError &error) const override;
    QString beginWrite() const override;
    QString serialiseCodes() const override;
    QString insertStatement(const Schema::Table &table, const QStringList &columns) const override;
    bool insertedKey(QSqlQuery &query, qint64 *key) const override;
    QString persianOrderKey(const QString &expression) const override;
    QString byteLength(const QString &expression) const override;
    QStringList createStatements(const Schema::Definition &definition) const override;
    QStringList upgradeStatements(const Schema::Definition &definition, int from) const override;
    // A count of the subjects' tables is kept by the server as rows come and
    // go (noravel_rows): counting a million rows reads a whole index, a tenth
    // of a second and more, on every search and every opening of the
    // directory. Other tables, or a database whose counts could not be set
    // up, are counted.
    QString countAll(const Schema::Table &table) const override;

    // The table that holds the version of a server database.
    static QString versionTable() { return QStringLiteral("noravel_schema"); }
    // The table of kept row counts.
    static QString rowsTable() { return QStringLiteral("noravel_rows"); }
    // The statements that set up the kept counts and the indexes that carry
    // each subject's key (ID) after the field, as the file's indexes do:
    // counts and pages of a search then read the index alone. Safe to run
    // again; run in one transaction.
    static QStringList keptCountStatements(const Schema::Definition &definition);

    // Adds a connection of that name and opens it, without looking at what
    // the database holds (the setup of a new database starts there). Returns
    // the server's text, or the empty text; after a failure the connection is
    // removed again.
    QString connectOnly(const QString &connection, int busyTimeoutMs);
    // The version of the program's schema in the database on the connection:
    // 0 when it holds none of the program's tables, -1 (with the text) when
    // that could not be read or it holds some of them without a version.
    static int schemaVersion(QSqlDatabase &db, QString *error);

private:
    QString prepare(QSqlDatabase &db, bool upgrade);
    QString setUpSession(QSqlDatabase &db);

    DatabaseSetting m_setting;
    int m_busyTimeoutMs = 5000;
    bool m_countsKept = false; // the database holds noravel_rows
};
