#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Engine;
class QSqlDatabase;
class QSqlError;
class QSqlQuery;
class WriteStatements;

namespace Schema {
struct Table;
}

// The subjects' history: one entry for each change of a subject, written by
// the store's one write path in the same transaction as the change, into the
// table History of the clinic's database. Entries are only ever added: no
// record view opens the table, and nothing of the program changes or deletes
// an entry. This part holds what an entry is and how one write's changes
// become entries; the reads are AssessmentStore's.
namespace History {

// What happened to the subject. The keys are stored.
enum class Action {
    Register, // both rows written new (registration)
    Edit,     // fields of the subject's row changed (its code among them)
    Answers,  // answers changed
    Delete,   // both rows deleted; the entry holds them whole
    Undelete, // a deleted subject brought back
    Restore,  // the database was replaced by a backup (no subject's own entry)
    Import,   // subjects were brought in from a file (no subject's own entry)
};
QString actionKey(Action action);
std::optional<Action> actionOf(const QString &key);

// Which window or command wrote: every store names its source once, when it
// is made (AssessmentStore::setSource), so that its writes say where they
// came from. The keys are stored.
enum class Source {
    Unnamed,      // a store whose owner named none
    Registration, // the main window's registration panel
    Test,         // the on-screen test
    Sheet,        // the answer-sheet entry
    Scoring,      // the scoring window
    Directory,    // the subject directory (deletion and bringing back)
    Backup,       // the backup window's restore
    Import,       // the command that imports a file
    Restore,      // the command that restores a backup into the server
};
QString sourceKey(Source source);
std::optional<Source> sourceOf(const QString &key);

// One field of a row: its value before and after. A field of the Answer row
// is named with the prefix "Answer." ("Answer.5", "Answer.Code"); the fields
// of the subject's IDE row by their own names ("FName"). A restore or an
// import names the file in a field "File".
struct Change
{
    QString field;
    QString before;
    QString after;
    friend bool operator==(const Change &, const Change &) = default;
};

QString answerField(const QString &field); // "5" -> "Answer.5"
// The field of an Answer row a change names, or the empty text for a field of IDE.
QString answerFieldOf(const QString &changeField);

struct Entry
{
    qint64 id = 0;
    QDateTime time; // UTC
    QString workstation;
    QString account;
    QString source; // sourceKey() as stored
    QString code;   // the subject's code (after the change; before a deletion); empty for a restore or an import
    QString action; // actionKey() as stored
    QList<Change> changes;
    qint64 undoes = 0; // the deletion an undelete brought back; 0 otherwise

    std::optional<Action> kind() const { return actionOf(action); }
};

// An entry of the whole database (a restore, an import) made now on this
// computer under this account, with the changes given (the file's name).
Entry event(Action action, Source source, const QList<Change> &changes);

// The changes as they are stored: compact JSON, an array of
// [field, before, after] arrays of text.
QString encodeChanges(const QList<Change> &changes);
// The changes of a stored text; nullopt when the text is not of that form.
std::optional<QList<Change>> decodeChanges(const QString &text);

// A moment as it is stored: UTC in ISO 8601 to the second ("2024-06-01T10:20:30Z").
QString timeText(const QDateTime &moment);
QDateTime timeOf(const QString &text);

// This computer's host name and the account the program runs under (the
// system's login name), as every entry of this process records them.
QString workstation();
QString account();

// The columns of the table, in order, after its key ID.
QStringList columns();

// Collects what one write does to the rows of IDE and Answer, and makes its
// entries: one per subject and kind of change, grouped by the subject's code
// (after the write; before it for a deletion). A field whose value did not
// change is no change; a write that changes nothing makes no entry.
class Recorder
{
public:
    // Whether rows of the table are recorded (IDE and Answer).
    static bool records(const Schema::Table &table);

    // A row of the table was inserted (no before), updated, or deleted (no
    // after). The values are the table's fields, in its order, without ID.
    void rowWritten(const Schema::Table &table, const std::optional<QStringList> &before,
                    const std::optional<QStringList> &after);

    // The entries of everything recorded so far, with the time, place and
    // source given. A write that brings a deleted subject back names the
    // deletion (undoes): its new rows are an undelete, not a registration.
    QList<Entry> entries(const QDateTime &time, const QString &source, qint64 undoes = 0) const;

private:
    struct Row
    {
        bool answer = false; // a row of Answer, not of IDE
        std::optional<QStringList> before, after;
        QString code;
    };
    QList<Row> m_rows;
};

// A write that brings a deleted subject back (AssessmentStore::bringBack):
// the deletion's entry; refusal says why the write was refused, when it was
// because the deletion was undone already. (A code held by another subject
// now is refused by the write's claim of it.)
struct Undeletion
{
    enum class Refusal { None, AlreadyBack };
    qint64 deletion = 0;
    Refusal refusal = Refusal::None;
};

// Inside the write's transaction: whether the deletion has not been undone
// already. False when it has (refusal and text set), or when the database
// refused the read (failure set).
bool mayBringBack(WriteStatements &statements, Undeletion &undeletion, QSqlError *failure, QString *text);

// Adds the entries to the history, inside the write's transaction, with the
// engine's insert of an entry (Engine::entryInsertStatement): firstKey gets
// the first entry's key and transaction what the insert gave of the
// transaction's id. False when the database refused one (failure set), or
// took none without an error (text set).
bool writeEntries(const Engine &engine, WriteStatements &statements, const QList<Entry> &entries, qint64 *firstKey,
                  QString *transaction, QSqlError *failure, QString *text);
// The same, with a plain insert, inside a transaction of the caller's own (a
// restore, an import); the statement stays in alive until it ends.
bool writeEntries(QSqlDatabase &db, const QList<Entry> &entries, QList<QSqlQuery> &alive, QSqlError *failure,
                  QString *text);

} // namespace History
