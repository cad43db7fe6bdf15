#pragma once

#include <optional>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "AssessmentStore.h"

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

    // The last operation failed: a read or write the file refused, a closed
    // store, an unknown field. lastError() says why; empty when it succeeded.
    bool failed() const;
    QString lastError() const;

signals:
    // The current row changed (moved, refreshed, filtered, added, deleted):
    // every bound field shows the new row.
    void currentChanged();
    // One field of the current row was set through setField(); the field as
    // the table spells it ("Code" for "code").
    void fieldChanged(const QString &field);

private:
    friend class AssessmentStore;
    RecordView(AssessmentStore *store, const QString &table);
    // The one write path: the changes of AssessmentStore::write().
    static bool writeTogether(AssessmentStore *store, const QList<AssessmentStore::Change> &changes);

    struct Private;
    Private *d;
};
