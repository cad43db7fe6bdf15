#pragma once

#include <QString>

class QSqlDatabase;

// SQLite's primary result codes for a lock that another connection holds.
namespace SqliteCode {
constexpr int Busy = 5;
constexpr int Locked = 6;
} // namespace SqliteCode

// What the store relies on from the SQLite engine and from the database file
// on the disk, kept apart from the record logic: how a connection is opened,
// the shape a file must have before the program trusts it, and the locks that
// backup and restore take on the file.
namespace SqliteFile {

// Adds a connection of that name to the file at `path` and opens it for
// reading and writing, never creating the file. Every connection of the
// program is opened here, with the same settings: the busy timeout, and
// trusted_schema=OFF, so that nothing stored in a file's schema (an index
// expression, a CHECK constraint, a default) can call a function that is
// not marked harmless. Returns the engine's error text, or the empty text.
// The caller removes the connection (QSqlDatabase::removeDatabase) when done,
// also after a failure.
QString open(const QString &name, const QString &path, int busyTimeoutMs);

// Whether the schema of the open connection is exactly what the program
// writes, so that every write lands where it is meant to: the tables of the
// file's version (PRAGMA user_version; the history table from version 4 on)
// and no other (the engine's own sqlite_ tables aside), each an ordinary
// table with a row id; no view and no trigger; ID the integer primary key
// (the row id itself) of IDE, Answer and History; no other primary key and no UNIQUE
// constraint, whose conflict clause could drop or replace rows. Indexes are
// allowed: run after the engine's integrity check, which has evaluated every
// index expression, so an index calling an unknown or untrusted function has
// refused the file already. Returns what is wrong, or the empty text.
QString shapeProblem(QSqlDatabase &db);

// Whether a crash left beside the file what the engine must still apply to
// it: a write-ahead log with content, or a rollback journal with content that
// no connection is writing (the engine's own rule for a "hot" journal: a
// connection in a write holds the reserved lock while its journal exists,
// and deletes the journal before it lets the lock go). A journal seen while
// another program writes is its own, not a crash's. Call it only while this
// process holds no lock on the file: the probe closes a descriptor of it.
bool crashLeftovers(const QString &path);

// A lock of the engine on a database file, held by a connection of its own
// from construction until release() or destruction.
//
// Shared: a read transaction. No other program can commit a write into the
// file while it is held (its commit waits for it), so a copy of the file's
// bytes made meanwhile is one committed state. A file in write-ahead-log
// mode is refused as in use: another program keeps its newest pages in a log
// beside the file, so the file alone is not the database.
//
// Exclusive: the engine's exclusive lock, which no other program holds in any
// way (reading, writing, or mid-transaction), and the write lock on the mark
// that every open store of this program keeps (OpenMark), so a file held
// open by this program in another process is refused too.
//
// Every descriptor this process holds on the file shares the engine's locks:
// closing any of them drops them all. A descriptor opened on the file while a
// lock is held must stay open until the lock is released.
class Lock
{
public:
    enum Kind { Shared, Exclusive };
    enum Result { Held, InUse, Failed };

    Lock(const QString &path, Kind kind, int waitMs);
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    Result result() const { return m_result; }
    bool held() const { return m_result == Held; }
    // The engine's or the system's text when not held.
    QString error() const { return m_error; }
    void release();

private:
    QString m_connection;
    int m_markFd = -1;
    Result m_result = Failed;
    QString m_error;
};

// The mark that a store of this program holds the file open: a shared lock
// of the file's open description on a byte the engine never locks, kept while
// the store's connection lives. A restore in another process (Lock::Exclusive)
// sees it and refuses, so no open store is left writing into a replaced file.
class OpenMark
{
public:
    OpenMark() = default;
    ~OpenMark();
    OpenMark(const OpenMark &) = delete;
    OpenMark &operator=(const OpenMark &) = delete;

    // Marks the file at the path, waiting up to waitMs while a restore holds
    // it. Returns false when the file could not be marked (a file system
    // without such locks, or a restore that did not end); the store then
    // works unmarked.
    bool acquire(const QString &path, int waitMs);
    // Closes the mark's descriptor. Only once the store's connection to the
    // file is closed: closing a descriptor drops the engine's locks too.
    void release();

private:
    int m_fd = -1;
};

} // namespace SqliteFile
