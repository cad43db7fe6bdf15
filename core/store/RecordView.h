#pragma once

#include <optional>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class AssessmentStore;

// One window's cursor over one table: stored order, an optional filter
// (one field equal to a text value), a current row, and at most one pending
// new row. Only the current row is held in memory.
//
// Every value is text; an empty field reads as the empty text. Field names
// are matched without regard to letter case ("code" is "Code").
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
    // matching row becomes current, or none when nothing matches.
    void setFilter(const QString &field, const QString &value);
    bool isFiltered() const;

    // Rows in the view after its filter, counting a pending new row.
    int recordCount();

    bool hasCurrent() const;
    void moveFirst();
    void moveLast();
    void moveNext();     // no current row after the last
    void movePrevious(); // no current row before the first

    // Begins a pending new row with all fields empty and makes it current.
    void addNew();
    bool isNewPending() const;
    bool isDirty() const; // a pending new row, or edits of the current row

    QString getField(const QString &field) const;
    // Sets a field of the current (or pending) row; written by update().
    // Ignored when there is no current row or the field does not exist.
    void setField(const QString &field, const QString &value);

    // Writes the pending new row (which stays current) or the edits of the
    // current row, in one transaction. Returns false and keeps the row
    // pending when the file refuses the write (lastError() tells why).
    bool update();

    // Deletes the current row from the file, in one transaction. Afterwards
    // no row is current.
    bool deleteCurrent();

    QString lastError() const;

signals:
    // The current row changed (moved, refreshed, filtered, added, deleted):
    // every bound field shows the new row.
    void currentChanged();
    // One field of the current row was set through setField().
    void fieldChanged(const QString &field);

private:
    friend class AssessmentStore;
    RecordView(AssessmentStore *store, const QString &table);

    struct Private;
    Private *d;
};
