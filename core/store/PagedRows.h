#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include "RecordView.h"

// The rows of a record view by position, for a grid that shows a screenful
// out of perhaps a million. A row is read when it is first asked for,
// together with the rows of its page, and only the pages asked for last are
// kept; nothing else of the table is held.
//
// A page is reached from the nearest row whose place is known (the first or
// last row, or an edge of a page read before), so moving through the grid a
// screen or a scrollbar step at a time reads just the rows that come into
// view, and a jump costs in proportion to its distance from a known row.
//
// The positions follow the view's filter and stored order as they were at
// the last reload(); run it again after the filter or the rows changed.
class PagedRows
{
public:
    PagedRows(RecordView *view, const QStringList &fields, int pageRows = 64, int keptPages = 8);

    // Counts the view's rows afresh and forgets every page and every known
    // place. False when the count failed (the view's lastError() says why);
    // then there are no rows.
    bool reload();
    // No rows, nothing held (for a view that could not be read).
    void clear();
    qint64 rowCount() const { return m_count; }

    // The row at a position (0 is the first), read with its page when it is
    // not held. nullptr outside the rows, or when the read failed (then the
    // view's failed() is true).
    const RecordView::Row *row(qint64 position);

    int pageRows() const { return m_pageRows; }
    int heldPages() const { return int(m_pages.size()); }
    // The rows walked over so far to reach pages (what jumps cost).
    qint64 rowsSkipped() const { return m_skipped; }

private:
    bool load(qint64 page);
    void remember(qint64 position, qint64 key);

    QPointer<RecordView> m_view;
    QStringList m_fields;
    int m_pageRows;
    int m_keptPages;
    qint64 m_count = 0;
    QHash<qint64, QList<RecordView::Row>> m_pages;
    QList<qint64> m_recent; // page numbers, most recently used last
    QMap<qint64, qint64> m_known; // position -> key of rows whose place is known
    qint64 m_skipped = 0;
};
