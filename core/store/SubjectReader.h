#pragma once

#include <QList>

#include "Records.h"
#include "RecordView.h"

// The subjects with their answers, read for an export through a view of IDE:
// within the view's filter, in stored order, a page at a time by key, so that
// memory does not grow with the rows. It moves no row of the view and sends
// no signal; a read the database refuses is the view's failure (failed(),
// lastError(), failure()), as for the view's own reads, and reads nothing.
class SubjectReader
{
public:
    // Reads through the view, which must outlive the reader; a view of another
    // table reads nothing and says why.
    explicit SubjectReader(RecordView *subjects);

    // The subjects an export of the view reads: how many, the key of the
    // last, and, when asked for, the length of the longest text of each IDE
    // field in UTF-8 bytes (in the order of SubjectRecord's members).
    struct Span
    {
        qint64 count = 0;
        qint64 lastKey = 0; // 0 when there are none
        QList<qint64> longest;
    };
    Span span(bool withLengths);

    // Up to count subjects of the view whose keys lie after `after` and at
    // most `last`, each with its Answer row (see SubjectAnswers); the next
    // page starts after the key of the last row read.
    QList<SubjectAnswers> read(qint64 after, qint64 last, int count);

private:
    bool scope(const QString &alias, RecordView::ReadScope *scope);

    RecordView *m_view;
};
