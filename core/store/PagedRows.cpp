#include "PagedRows.h"

namespace {

// At most this many known places are kept; beyond it only those of the held
// pages stay. A place is two numbers, so this is a few tens of kilobytes.
constexpr int MaxKnownPlaces = 4096;

} // namespace

PagedRows::PagedRows(RecordView *view, const QStringList &fields, int pageRows, int keptPages)
    : m_view(view)
    , m_fields(fields)
    , m_pageRows(qMax(1, pageRows))
    , m_keptPages(qMax(1, keptPages))
{
}

void PagedRows::clear()
{
    m_pages.clear();
    m_recent.clear();
    m_known.clear();
    m_count = 0;
}

bool PagedRows::reload()
{
    clear();
    if (!m_view)
        return false;
    const int count = m_view->recordCount() - (m_view->isNewPending() ? 1 : 0);
    if (m_view->failed())
        return false;
    m_count = count;
    return true;
}

const RecordView::Row *PagedRows::row(qint64 position)
{
    if (position < 0 || position >= m_count)
        return nullptr;
    const qint64 page = position / m_pageRows;
    auto held = m_pages.constFind(page);
    if (held == m_pages.constEnd()) {
        if (!load(page))
            return nullptr;
        held = m_pages.constFind(page);
    } else if (m_recent.last() != page) {
        m_recent.removeOne(page);
        m_recent.append(page);
    }
    const qsizetype index = position - page * m_pageRows;
    return index < held->size() ? &held->at(index) : nullptr;
}

bool PagedRows::load(qint64 page)
{
    if (!m_view)
        return false;
    const qint64 first = page * m_pageRows;
    const qint64 last = qMin(first + m_pageRows, m_count) - 1;
    const int wanted = int(last - first + 1);

    // Read from the nearest known row at or before the page, or at or after
    // it; the ends of the view are known places just outside it. Keys are
    // whole numbers, so "after key - 1" starts at the known row itself.
    using D = RecordView::Direction;
    D direction = D::Forward;
    qint64 from = RecordView::Start;
    qint64 skip = first;
    if (m_count - 1 - last < skip) {
        direction = D::Backward;
        from = RecordView::End;
        skip = m_count - 1 - last;
    }
    const auto after = m_known.lowerBound(last);
    if (after != m_known.end()) {
        const qint64 distance = after.key() == last ? 0 : after.key() - last - 1;
        if (distance < skip) {
            direction = D::Backward;
            from = after.key() == last ? after.value() + 1 : after.value();
            skip = distance;
        }
    }
    auto before = m_known.upperBound(first);
    if (before != m_known.begin()) {
        --before;
        const qint64 distance = before.key() == first ? 0 : first - before.key() - 1;
        if (distance < skip) {
            direction = D::Forward;
            from = before.key() == first ? before.value() - 1 : before.value();
            skip = distance;
        }
    }

    const QList<RecordView::Row> rows = m_view->readRows(m_fields, direction, from, skip, wanted);
    if (m_view->failed())
        return false;
    m_skipped += skip;
    if (rows.isEmpty())
        return false;
    if (m_pages.size() >= m_keptPages) {
        m_pages.remove(m_recent.takeFirst());
    }
    m_pages.insert(page, rows);
    m_recent.append(page);
    if (rows.size() == wanted) { // the places are sure only when the page is whole
        remember(first, rows.first().key);
        remember(last, rows.last().key);
    }
    return true;
}

void PagedRows::remember(qint64 position, qint64 key)
{
    if (m_known.size() >= MaxKnownPlaces) {
        m_known.clear();
        for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
            const qint64 first = it.key() * m_pageRows;
            if (!it->isEmpty()) {
                m_known.insert(first, it->first().key);
                m_known.insert(first + it->size() - 1, it->last().key);
            }
        }
    }
    m_known.insert(position, key);
}
