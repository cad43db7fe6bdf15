#pragma once

#include <QObject>
#include <QString>

class RecordView;

// The access layer over the assessment database file. Each window owns one
// store and opens its record views through it; the file is held open while
// any store on it is open, and released when the last one closes.
//
// The file is never created: a missing or unreadable file leaves the store
// closed with the engine's error text, and nothing is written. A file that
// is not a database, lacks one of the four tables, or was made by a newer
// release (PRAGMA user_version) is refused the same way.
//
// The file keeps a rollback journal (journal_mode=DELETE, synchronous=FULL):
// a write reported done survives a crash or power cut, a crash leaves a
// journal that the next open rolls back, and once every store is closed the
// file alone is the whole database. Every write is one transaction, and no
// statement stays active after an operation returns.
class AssessmentStore : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *DefaultFile = "DGBH.skn";

    // Opens the file (relative names are taken from the working folder).
    explicit AssessmentStore(const QString &file = QString::fromLatin1(DefaultFile),
                             QObject *parent = nullptr);
    ~AssessmentStore() override;

    bool isOpen() const;
    // The database engine's error text when the file could not be opened.
    QString errorText() const;
    QString filePath() const;

    // A view over the whole named table (IDE, Answer, QUS or Theme), owned by
    // this store. On a closed store the view is empty and refuses writes.
    RecordView *open(const QString &table);

    // Closes every view of this store (they become empty and refuse writes)
    // and releases the file; the last store on a file closes it.
    void close();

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
            Foreign,     // a sound database without the tables and fields of this program
            Newer,       // written by a newer release (a higher user_version)
            Unreadable,  // the file could not be opened or written (permissions, locks)
        };
        Verdict verdict = Missing;
        QString detail; // the engine's or the system's text; empty when usable
    };

    // Checks a file on a connection of its own, shared with no store: the
    // checks of the constructor, and the engine's full integrity check.
    // Opening it recovers what a crash left beside it (a rollback journal is
    // rolled back, a write-ahead log is written into the file and removed),
    // and a usable file is left in the journal mode of this program, so that
    // once it is closed the file alone is the whole database. Nothing else is
    // written. The check may be run while stores hold the file open.
    static FileCheck checkFile(const QString &file);

    // How many stores of this process hold a database file open. Backup and
    // restore copy the file only when this is 0.
    static int openStores();

private:
    friend class RecordView;
    // The name of the shared connection (empty when closed).
    QString connectionName() const { return m_connection; }

    QString m_file;
    QString m_connection; // name of the shared connection, empty when closed
    QString m_error;
};
