#pragma once

#include <list>
#include <memory>

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "AssessmentStore.h"
#include "DatabaseSetting.h"
#include "Schema.h"

class QSqlDatabase;
class QSqlError;
struct pg_conn;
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

    // How long an operation of a window may take when the server does not
    // answer (a pulled cable, a server switched off) before it fails: the
    // connection's keepalives and TCP user timeout end a dead connection well
    // within it, and nothing the store does after a failure (a second try,
    // asking the server whether a commit was kept) goes beyond it.
    static constexpr int OperationLimitMs = 20000;
    // A statement that failed because the connection went is tried once more
    // on a new connection when it failed this soon (a server restarted, a
    // session ended: the connection was found closed). One that took longer
    // found the network gone, and a second try would only double the wait.
    static constexpr int RetryWithinMs = 2000;

    // What became of a write whose COMMIT ended with the connection lost.
    enum class Outcome {
        Done,    // the server kept it
        NotDone, // the server did not, and never will
        Unknown, // the server could not be asked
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
    // Gives the connection up after it was lost: its kept statements are
    // forgotten and it is closed, so that the next operation opens it anew.
    virtual void drop(const QString &connection);
    // What a failure of a statement on the connection means.
    virtual Trouble classify(const QString &connection, const QSqlError &error) const = 0;

    // The statement that begins a write transaction, with the isolation the
    // write path is built for, whatever the database's default.
    virtual QString beginWrite() const = 0;
    // Added to the read of a row that a write is about to change (the
    // "before" of its history entry, a deletion's saved copy): the row stays
    // locked until the transaction ends, so that what the write replaces is
    // what it read, whatever another connection commits meanwhile. Empty
    // where a write transaction already holds the whole database.
    virtual QString lockedRead() const { return QString(); }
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
    // The insert of a history entry, run last in a write before its COMMIT:
    // it gives the entry's key and, where a commit's outcome can be unknown
    // (the server), the transaction's id; it inserts nothing when another
    // release has upgraded the database meanwhile (this release may no
    // longer write it). insertedEntry() reads what it gave: false when it
    // inserted nothing.
    virtual QString entryInsertStatement(const Schema::Table &table, const QStringList &columns) const
    {
        return insertStatement(table, columns);
    }
    virtual bool insertedEntry(QSqlQuery &query, qint64 *key, QString *transaction) const;
    // Run last in a write that adds no history entry (the settings), on an
    // engine that needs it: the transaction's id as text, and no row when
    // another release has upgraded the database meanwhile. Empty otherwise.
    virtual QString writeMarkStatement() const { return QString(); }
    // The refusal of a write whose entry (or mark) found the database
    // upgraded by another release; empty when that is not why.
    virtual QString newerSchemaRefusal(const QString &connection) const;
    // Where a commit's outcome can be unknown: the COMMIT of the write whose
    // transaction id (and first history entry, 0 for none) are given ended
    // with the connection lost. The connection is opened anew (within
    // budgetMs) and the server asked what became of the transaction; a
    // transaction still in progress (the server has not yet noticed that its
    // session is gone) is ended first. error gets the server's text when it
    // could not be asked.
    virtual Outcome commitOutcome(const QString &connection, const QString &transaction, qint64 entry, int budgetMs,
                                  QString *error);
    // Whether the statements of writes are kept prepared on the connection
    // (WriteStatements): on the server preparing a statement and releasing
    // it are a round trip to the server each.
    virtual bool keepsStatements() const { return false; }
    // A statement prepared on the connection once and kept until it is
    // closed or dropped; nullptr, with the failure, when it could not be
    // prepared. The query is forward-only; its values are bound by position.
    std::shared_ptr<QSqlQuery> keptStatement(const QString &connection, const QString &sql, QSqlError *failure);
    // Forgets the kept statements (their connection closes, or was opened
    // anew: the server no longer knows them).
    void forgetStatements();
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
    // The columns quoted and joined with commas, and as many value marks
    // (each mark as given), for the statements the engines write.
    static QString columnList(const QStringList &columns);
    static QString valueMarks(qsizetype count, const QString &mark = QStringLiteral("?"));
    // Runs one statement to completion and gives its first value (when
    // asked); the statement is finished before returning. On failure sets
    // error (when given) to the engine's text and returns false.
    static bool runOnce(QSqlDatabase &db, const QString &sql, QVariant *value = nullptr, QString *error = nullptr);

private:
    QHash<QString, std::shared_ptr<QSqlQuery>> m_kept;
};

// The prepared statements of one write: the connection's kept ones where the
// engine keeps them, or statements of the write's own, released only when
// the object goes, after the write's transaction has ended (the server frees
// no prepared statement inside a failed transaction).
class WriteStatements
{
public:
    WriteStatements(Engine &engine, const QString &connection);
    ~WriteStatements();
    WriteStatements(const WriteStatements &) = delete;
    WriteStatements &operator=(const WriteStatements &) = delete;

    // The statement of that text, prepared; nullptr, with the failure, when
    // it could not be. Its values are bound by position (bindValue). It lives
    // as long as this object, even when its connection is dropped meanwhile.
    QSqlQuery *prepare(const QString &sql, QSqlError *failure);
    // The statement prepared and run with the values (bound by position);
    // nullptr, with the failure, when it could not be prepared or run.
    QSqlQuery *execute(const QString &sql, const QVariantList &values, QSqlError *failure);

private:
    Engine &m_engine;
    QString m_connection;
    std::list<std::shared_ptr<QSqlQuery>> m_used;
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
//
// Writes begin READ COMMITTED whatever the database's default (an
// administrator's default_transaction_isolation): each statement then sees
// what was committed before it, which the claim of a code after the advisory
// lock relies on. The row a write reads before changing it is read FOR
// UPDATE. The statements of writes are prepared once per connection and kept.
// Each write's last statement before COMMIT (its history entry, or a mark)
// gives the transaction's id and checks that the database is still of this
// release's version: after another release upgraded it, this one writes
// nothing more. The first release to open a database of an older version
// upgrades it and then ends the sessions of the program's other workstations
// that it may end, so that an older release does not go on writing subjects
// without their history (their reconnection then finds the database newer
// and refuses).
//
// The network: unless the setting says otherwise, the connection's
// keepalives (after 5 s idle, every 2 s) and a TCP user timeout of 10 s end
// a connection whose server no longer answers (a pulled cable, a server
// switched off) in about ten seconds, and the server's end of the session
// is watched the same way, so that a vanished workstation's locks go with
// it. A connection the server closed (a restart, a session ended) is found
// before the next operation, which opens a new one.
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
    // A connection that failed slowly (the server stopped answering: the
    // network) is remembered: for ten seconds afterwards a new connection is
    // given two seconds rather than the connection timeout, so that a
    // window that reads again after showing the failure is not held for long.
    void drop(const QString &connection) override;
    Trouble classify(const QString &connection, const QSqlError &error) const override;
    QString beginWrite() const override;
    QString lockedRead() const override;
    QString serialiseCodes() const override;
    QString insertStatement(const Schema::Table &table, const QStringList &columns) const override;
    bool insertedKey(QSqlQuery &query, qint64 *key) const override;
    QString entryInsertStatement(const Schema::Table &table, const QStringList &columns) const override;
    bool insertedEntry(QSqlQuery &query, qint64 *key, QString *transaction) const override;
    QString writeMarkStatement() const override;
    QString newerSchemaRefusal(const QString &connection) const override;
    Outcome commitOutcome(const QString &connection, const QString &transaction, qint64 entry, int budgetMs,
                          QString *error) override;
    bool keepsStatements() const override { return true; }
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
    // libpq's connection under a connection of this engine, or nullptr.
    static pg_conn *libpqConnection(const QSqlDatabase &db);

    // The options of a connection: the setting's parameters, and where the
    // setting does not name them, the connection timeout (the one given, or
    // ten seconds), the keepalives and the TCP user timeout.
    QString connectOptions(int connectTimeoutSeconds = 0) const;

private:
    QString prepare(QSqlDatabase &db, bool upgrade);
    QString setUpSession(QSqlDatabase &db);
    // Closes the connection and opens it again (within the connection
    // timeout given, 0 for the setting's), set up and checked as at its
    // first opening but never upgraded. The server's text, or the empty text.
    QString reopen(QSqlDatabase &db, int connectTimeoutSeconds);
    // After an upgrade: ends the sessions of the program on the database
    // other than this one, those this role may end.
    void endOtherSessions(QSqlDatabase &db);

    DatabaseSetting m_setting;
    int m_busyTimeoutMs = 5000;
    bool m_countsKept = false; // the database holds noravel_rows
    QElapsedTimer m_sinceCheck; // since reconnect() last found the connection standing
    QElapsedTimer m_sinceUnreachable; // since a connection failed slowly; invalid when none did lately
};
