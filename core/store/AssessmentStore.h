#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "History.h"

class DatabaseSetting;
class Engine;
class QSqlDatabase;
class RecordView;

// The access layer over the assessment database: the embedded file DGBH.skn,
// or the clinic's PostgreSQL server when the program's setting names one
// (DatabaseSetting). Each window owns one store and opens its record views
// through it; the database is held open while any store on it is open, and
// released when the last one closes. The windows never learn which engine is
// behind a store: everything that differs between the two is in Engine.
//
// The file is never created: a missing or unreadable file leaves the store
// closed with the engine's error text, and nothing is written. A file that
// is not a database, lacks one of the four tables, or was made by a newer
// release (PRAGMA user_version) is refused the same way. A file of an older
// version is upgraded when it is opened (Schema::upgradeSteps(): the fields
// and indexes that it lacks, and its version), in one transaction; when that
// fails the file is left as it was and refused with a text that says so.
//
// The file keeps a rollback journal (journal_mode=DELETE, synchronous=EXTRA):
// a commit is final once its journal is deleted, and EXTRA also syncs the
// folder after that deletion, so a write reported done survives a crash or
// power cut. A crash leaves a journal that the next open rolls back, and once
// every store is closed the file alone is the whole database. Every write is
// one transaction, and no statement stays active after an operation returns.
// How a connection is opened (trusted_schema=OFF among its settings) and the
// engine's locks and marks on the file are in SqliteFile.
//
// On the server the same rules hold (ServerEngine): a database without the
// program's tables, or of a newer version, is refused; an older one is
// upgraded in one transaction. A connection the server closed (a restart, a
// session ended) is found before the next operation, or by its first
// statement, and that operation goes on over a new connection; one whose
// server stopped answering (the network) fails the operation under way
// within Engine::OperationLimitMs, and the next operation connects again. A
// write whose COMMIT was cut off is reported as done, not done, or, when the
// server could not be asked, of unknown outcome (RecordView::Failure).
class AssessmentStore : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *DefaultFile = "DGBH.skn";

    // One view's part of a write(): its pending new row or the edits of its
    // current row (Update), or the deletion of its current row (Delete).
    //
    // A change that claims its code (claimCode) is refused when another row
    // of the view's table already holds the Code it writes (the view's
    // failure() is then CodeTaken, and nothing of the write is done). The
    // check and the write are one transaction that no other claiming write on
    // the database can interleave with, so two workstations registering at the
    // same moment never both take a code. Rows that an older release left
    // with equal codes stay as they are; only a claim is checked.
    struct Change
    {
        enum Kind { Update, Delete };
        RecordView *view = nullptr;
        Kind kind = Update;
        bool claimsCode = false;

        static Change update(RecordView *view) { return {view, Update}; }
        static Change remove(RecordView *view) { return {view, Delete}; }
        // update(), refused when the code it writes is taken (a pending new
        // row, or an edit of the Code field; other edits claim nothing).
        static Change claimCode(RecordView *view) { return {view, Update, true}; }
    };

    // Opens the database the program's setting names
    // (DatabaseSetting::configured(): by default DGBH.skn in the working
    // folder). An unusable setting leaves the store closed with its problem.
    explicit AssessmentStore(QObject *parent = nullptr);
    // Opens that file (relative names are taken from the working folder).
    explicit AssessmentStore(const QString &file, QObject *parent = nullptr);
    // Opens the database of that setting.
    explicit AssessmentStore(const DatabaseSetting &setting, QObject *parent = nullptr);
    ~AssessmentStore() override;

    bool isOpen() const;
    // The database engine's error text when the database could not be opened.
    QString errorText() const;
    // The file's absolute path; empty for a server.
    QString filePath() const;
    // Where the database is, for messages: the file's path, or the server's
    // address without any password.
    QString location() const;
    bool isServer() const;

    // A view over the whole named table (IDE, Answer, QUS or Theme), owned by
    // this store. On a closed store the view is empty and refuses writes.
    RecordView *open(const QString &table);

    // Writes the changes of several views of this store as one transaction:
    // all of them reach the database, or none does. The rows are written
    // table by table in the order of the schema (IDE before Answer), a
    // table's rows in the order given, so that two writers of one subject
    // never lock its rows crosswise. A subject
    // is two rows (IDE and Answer) and is written and deleted this way.
    //
    // Each change follows the rules of RecordView::update() and
    // deleteCurrent(): an Update with nothing to write writes nothing, a
    // Delete of a pending new row only drops it, and a Delete whose row is no
    // longer in the file fails. When anything is refused, nothing is written,
    // every view keeps its current or pending row and its edits as they were,
    // and each view's lastError() gives the engine's text; false is returned.
    // (The one exception is a write whose outcome is unknown, failure()
    // OutcomeUnknown: it may have been kept; the views keep their rows and
    // edits all the same.)
    // A view of another store, or one named twice, refuses the whole write.
    bool write(const QList<Change> &changes);

    // Closes every view of this store (they become empty and refuse writes)
    // and releases the file; the last store on a file closes it.
    void close();

    // ---- The subjects' history ----
    // Every write of this store that changes a subject (its IDE or Answer
    // row) adds its entries to the history in the same transaction
    // (History::Recorder): a refused write adds none, and a write that
    // changes nothing adds none. The window or command that owns the store
    // names itself once, and every entry of the store's writes carries it.
    void setSource(History::Source source) { m_source = source; }
    History::Source source() const { return m_source; }

    // The entries of the subject that holds the code now, newest first:
    // those under its code back to its registration (or to the first entry
    // there is), following a change of its code back to its old one and a
    // bringing back to its deletion, with the restores and imports of the
    // database since then. Empty, with the engine's text in *error, when the
    // history could not be read.
    QList<History::Entry> subjectHistory(const QString &code, QString *error);

    // The deletions whose subject has not been brought back, newest first;
    // at most count of them.
    QList<History::Entry> deletedSubjects(int count, QString *error);

    // Brings the subject of a deletion back: both of its rows as they were,
    // with new IDs (so at the end of the stored order), and an undelete
    // entry, in one transaction. Refused, with nothing written, when
    // another subject holds its code now, when it was brought back already,
    // or when the database refuses the write. OutcomeUnknown: the connection
    // went as the write was being committed and the server could not be
    // asked afterwards (RecordView::Failure::OutcomeUnknown); the subject may
    // be back.
    enum class BringBack { Done, CodeTaken, AlreadyBack, NotADeletion, Failed, OutcomeUnknown };
    BringBack bringBack(qint64 deletion, QString *error);

    // Adds one entry of the whole database (a restore, an import;
    // History::event), in a transaction of its own.
    bool recordEvent(const History::Entry &entry, QString *error);

    // The verdict on a file offered as an assessment database, such as a
    // backup to be restored.
    struct FileCheck
    {
        enum Verdict {
            Usable,      // a whole assessment database this release can use
            Missing,     // no file at the path
            Empty,       // a file of no bytes
            NotDatabase, // not an SQLite database at all (a text file, another kind of file)
            Damaged,     // an SQLite database cut short or with damaged pages
            Foreign,     // a sound database without the tables and fields of this program, or whose
                         // schema could change what the program writes (a view, a trigger, a key
                         // of its own: SqliteFile::shapeProblem)
            Newer,       // written by a newer release (a higher user_version)
            Unreadable,  // the file could not be opened or written (permissions, locks)
        };
        Verdict verdict = Missing;
        QString detail; // the engine's or the system's text; empty when usable
    };

    // Checks a file on a connection of its own, shared with no store: the
    // checks of the constructor, the engine's full integrity check, and that
    // its schema is exactly the program's (SqliteFile::shapeProblem).
    // Opening it recovers what a crash left beside it (a rollback journal is
    // rolled back, a write-ahead log is written into the file and removed),
    // and a usable file is left in the journal mode of this program, so that
    // once it is closed the file alone is the whole database. Nothing else is
    // written: a file of an older version is usable as it is (a store
    // upgrades it when it opens it). The check may be run while stores hold
    // the file open.
    static FileCheck checkFile(const QString &file);

    // How many stores of this process hold a database open. Backup and
    // restore copy the file only when this is 0.
    static int openStores();
    // Closes every open store of this process (see close()). A window whose
    // store was closed opens the file again by constructing a new store.
    static void closeAll();

    // How long a statement waits for a lock held by another connection
    // before it fails, for connections opened from now on (default 5000 ms;
    // the server's lock_timeout).
    static void setBusyTimeout(int milliseconds);
    static int busyTimeout();

private:
    friend class RecordView;
    void openWith(const DatabaseSetting &setting);
    // The name of the shared connection (empty when closed).
    QString connectionName() const { return m_connection; }
    Engine *engine() const { return m_engine.get(); }
    // The shared connection, connected again first when the server dropped
    // it; false, with the engine's text, when that failed.
    bool connection(QSqlDatabase *db, QString *error) const;

    std::shared_ptr<Engine> m_engine; // nullptr for an unusable setting
    QString m_location;
    QString m_connection; // name of the shared connection, empty when closed
    QString m_error;
    History::Source m_source = History::Source::Unnamed;
};
