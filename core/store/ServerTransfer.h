#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QSqlQuery>
#include <QString>

#include "History.h"

class DatabaseSetting;
class ServerEngine;

// The whole of a server database moved to and from an assessment database
// file: the portable file DGBH.skn is, an SQLite file of this release's
// schema that either engine can take back. The backup window writes a
// server's backup with it and restores a file into a server.
//
// One object is one connection to the server and one transaction on it:
//
// - beginSnapshot() opens a read-only transaction at REPEATABLE READ. Every
//   read after it sees the database as it was at its first read, whatever
//   other workstations commit meanwhile, so a file written from it is one
//   consistent state.
// - beginReplace() opens the transaction of a restore: the lock that every
//   registration takes, and every table held against other writers (their
//   readers go on, and see the old rows until the commit). What the
//   transaction reads is then exactly what it replaces.
//
// A transaction not committed is rolled back when the object goes, so a
// failed or stopped load leaves the server as it was.
class ServerTransfer
{
public:
    // Told the rows moved so far and the rows of the whole step; false stops
    // the step, which then ends Stopped.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    struct Result
    {
        enum Status {
            Done,
            Stopped,        // the progress callback stopped it
            Failed,         // the server or the file refused it
            Busy,           // a lock another connection held did not come free in time
            ConnectionLost, // the connection to the server broke
            NotOwner,       // only the database's owner may do it; error names the owner's role
        };
        Status status = Done;
        QString error; // the server's or the file engine's own text
        bool ok() const { return status == Done; }
    };

    explicit ServerTransfer(const DatabaseSetting &server);
    ~ServerTransfer();
    ServerTransfer(const ServerTransfer &) = delete;
    ServerTransfer &operator=(const ServerTransfer &) = delete;

    Result beginSnapshot();
    // Refused (NotOwner) unless the connection's role owns the program's
    // tables: a restore replaces what the workstations' role may never
    // change (the history, the numbering), so it is the owner's.
    Result beginReplace();

    // Writes every table as the transaction sees it into the file at the
    // path, which must exist and be empty (no bytes): the schema of this
    // release with its version, every row with its key (ID, or the stored
    // order of QUS and Theme) and its values. The file is written in one
    // transaction of its own and closed; the caller syncs and names it.
    Result writeFile(const QString &path, const Progress &progress = {});

    // Replaces the rows of every table with the rows of the file (an
    // assessment database that AssessmentStore::checkFile found usable, of
    // this version or an older one), keys kept; each identity then goes on
    // past the highest key. Fields an older file lacks are left empty. The
    // counts are compared afterwards. Only in a transaction of
    // beginReplace(); nothing is visible to others before commit().
    Result loadFile(const QString &path, const Progress &progress = {});

    // Adds entries to the history in the transaction of beginReplace(), after
    // loadFile(): the restore's own, in the rows the restore brings.
    Result addEntries(const QList<History::Entry> &entries);

    Result commit();
    void rollback();

private:
    Result begin(const QStringList &statements);
    Result failure(const class QSqlError &error) const;

    std::unique_ptr<ServerEngine> m_engine;
    QString m_connection;
    bool m_connected = false;
    bool m_open = false; // a transaction is under way
    // Statements prepared in the transaction, kept until it has ended: a
    // failed transaction frees none.
    QList<QSqlQuery> m_alive;
};
