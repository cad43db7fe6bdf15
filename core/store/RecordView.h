#pragma once

#include <limits>
#include <optional>

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "AssessmentStore.h"
#include "History.h"
#include "Schema.h"

// One window's cursor over one table: stored order, an optional filter
// (one field equal to a text value), a current row, and at most one pending
// new row. Only the current row is held in memory.
//
// Every value is text; an empty field reads as the empty text. Field names
// are matched without regard to letter case ("code" is "Code") and checked
// against the table; an unknown name never reaches the database.
//
// Rows are not held open: each operation reads what it needs and finishes
// its statement, so other views see this view's writes once they move or
// refresh. Moving (or filtering) discards a pending new row and unsaved
// edits; only update() writes.
//
// A read the file refuses (a damaged page, a lock held too long elsewhere) is
// never taken for "no rows": the view is then in error (failed(), with the
// engine's text in lastError()), shows no current row, and the window acts on
// nothing. The next operation that succeeds clears the error.
//
// On the server, a read, and a write whose BEGIN failed, on a connection
// found lost at once (a server restarted since the last operation) are made
// once more on a new connection. A write whose COMMIT ended with the
// connection lost is never taken for not done: the server is asked on a new
// connection what became of it (Engine::commitOutcome), and the write
// reports done (true), not done (ConnectionLost), or, when the server could
// not be asked, OutcomeUnknown. The views of such a write keep their pending
// rows and edits as after any failed write.
class RecordView : public QObject
{
    Q_OBJECT
public:
    ~RecordView() override;

    QString table() const;
    QStringList fieldNames() const; // with ID first where the table has it

    // Re-reads the table: drops the filter, a pending new row and unsaved
    // edits; the first row becomes current.
    void refresh();

    // Restricts the view to rows whose field equals value exactly (the value
    // is always a bound parameter); replaces an earlier filter; the first
    // matching row becomes current, or none when nothing matches. A field the
    // table does not have matches nothing (lastError() names it).
    void setFilter(const QString &field, const QString &value);
    bool isFiltered() const;

    // Rows in the view after its filter, counting a pending new row. When the
    // count cannot be read, failed() is true and the pending row alone counts.
    int recordCount();

    // Whether the view (after its filter) has a row at all, a pending new
    // row included: recordCount() > 0 without counting, one row read at
    // most. When the file refuses the read, failed() is true and the answer
    // is false.
    bool hasRows();

    bool hasCurrent() const;
    void moveFirst();
    void moveLast();
    void moveNext();     // no current row after the last
    void movePrevious(); // no current row before the first
    // After deleteCurrent(), moveNext/movePrevious go to the neighbours of
    // the deleted row; the pending new row counts as after the last.

    // Begins a pending new row with all fields empty and makes it current.
    void addNew();
    bool isNewPending() const;
    bool isDirty() const; // a pending new row, or edits of the current row

    QString getField(const QString &field) const;
    // Sets a field of the current (or pending) row; written by update().
    // Ignored when there is no current row, the field does not exist or is
    // ID, or the value is unchanged; otherwise emits fieldChanged().
    void setField(const QString &field, const QString &value);

    // Writes the pending new row (which stays current, with its new ID) or the
    // edits of the current row, in one transaction. A new row is written
    // whole: a field left empty is stored as the empty text, never NULL.
    // Returns false and keeps the row pending or edited when the file refuses
    // the write (lastError() gives the engine's text); true with nothing to
    // write. A view on a closed store refuses, with the store's error text.
    // Several views are written together by AssessmentStore::write().
    bool update();

    // Deletes the current row from the file, in one transaction (a pending
    // new row is only dropped). Afterwards no row is current. False when no
    // row is current, the row is no longer in the file, or the file refuses.
    bool deleteCurrent();

    // ---- Reads for lists and grids of any length ----
    // They read only what is asked for, through the table's indexes, so
    // that a page costs about the same on a million rows as on ten. They
    // move no row: the current row, a pending new row and its edits stay as
    // they are, and no signal is sent. Like every operation they set
    // failed() and lastError().

    // A row as a list shows it: its key in stored order (ID, or the row id
    // where the table has none) and the values of the fields asked for.
    struct Row
    {
        qint64 key = 0;
        QStringList values;
    };
    enum class Direction { Forward, Backward };
    // Keys before the first row and after the last, to read from either end.
    static constexpr qint64 Start = std::numeric_limits<qint64>::min();
    static constexpr qint64 End = std::numeric_limits<qint64>::max();

    // Up to count rows of the view (within its filter, without a pending new
    // row) in stored order. Forward: the rows after the one with key `from`,
    // leaving out the first `skip` of them. Backward: the rows before `from`,
    // leaving out the `skip` nearest to it. Either way the rows come in stored
    // order. Leaving rows out walks over them in the index that serves the
    // filter (or the table), so it costs in proportion to skip. An unknown
    // field reads nothing and sets the error.
    QList<Row> readRows(const QStringList &fields, Direction direction, qint64 from, qint64 skip, int count);

    // The distinct non-empty values of a field over the whole table (the
    // filter plays no part), in Persian alphabetical order
    // (Schema::persianOrderKey; values of equal key by their own text): at
    // most count of them, those after `after` (from the first when after is
    // empty) that begin with `prefix` in that order, so a yeh or kaf typed in
    // either form finds both. Only the fields with a Persian order index
    // (Schema::hasPersianOrderIndex) can be listed; each value found costs
    // one or two index seeks, however many rows share it.
    QStringList distinctValues(const QString &field, const QString &prefix, const QString &after, int count);

    // The last operation failed: a read or write the file refused, a closed
    // store, an unknown field. lastError() says why; empty when it succeeded.
    bool failed() const;
    QString lastError() const;

    // What kind of failure the last one was, for the windows' messages.
    enum class Failure {
        None,           // the last operation succeeded
        Refused,        // the database refused it (lastError() gives its text)
        Busy,           // another connection (another workstation) held a lock too long
        ConnectionLost, // the server could not be reached, and nothing was done; the next operation connects again
        OutcomeUnknown, // the connection went as a write was being committed, and the server could not be asked
                        // afterwards: the write may have been kept, and must be checked before it is made again
        RowGone,        // the row was deleted elsewhere: nothing was written
        CodeTaken,      // a claimed code (AssessmentStore::Change::claimCode) is another row's
        Closed,         // the store is closed, or the database could not be opened
    };
    Failure failure() const;

signals:
    // The current row changed (moved, refreshed, filtered, added, deleted):
    // every bound field shows the new row.
    void currentChanged();
    // One field of the current row was set through setField(); the field as
    // the table spells it ("Code" for "code").
    void fieldChanged(const QString &field);

private:
    friend class AssessmentStore;
    friend class SubjectReader;
    // What a reader that reads rows through the view (SubjectReader) needs
    // of it: the connection and its engine, the table and its key, and the
    // view's filter as a condition on the table's alias with the value to
    // bind (none without a filter).
    struct ReadScope
    {
        QSqlDatabase db;
        const Schema::Table *table = nullptr;
        QString keyColumn;
        const Engine *engine = nullptr;
        QString condition;
        QVariant filterValue;
    };
    // False, with the view's failure set, when the view cannot read.
    bool readScope(const QString &alias, ReadScope *scope);
    // Runs a reader's statement as the view runs its own reads (forward
    // only, the values bound in order); false, with the view's failure set,
    // when it fails.
    bool runRead(QSqlQuery &query, const QString &sql, const QVariantList &values);
    // The reader's statement failed: the view's failure, as for its own reads.
    void readFailed(const QSqlError &error);
    void readFailed(const QString &text);
    // Rows that ended without an error: whether the connection ended them
    // (then the view fails).
    bool readEndedByFailure();
    RecordView(AssessmentStore *store, const QString &table);
    // What a write carries besides its views' changes: the deletion it
    // undoes (AssessmentStore::bringBack), entries of its own (a restore, an
    // import), and where the refusal text goes when no view hears it.
    struct WriteContext
    {
        History::Undeletion *undeletion = nullptr;
        QList<History::Entry> events;
        QString *error = nullptr;
        Failure *failure = nullptr;
    };
    // The one write path: the changes of AssessmentStore::write(), with the
    // entries of the subjects' history they make (History::Recorder), all in
    // one transaction.
    static bool writeTogether(AssessmentStore *store, const QList<AssessmentStore::Change> &changes,
                              const WriteContext &context);
    static bool writeTogether(AssessmentStore *store, const QList<AssessmentStore::Change> &changes)
    {
        return writeTogether(store, changes, WriteContext());
    }

    struct Private;
    Private *d;
};
