/*
 * SubjectGrid draws a read-only table from a PagedRows. The vertical scroll bar's value is the
 * index of the top row, one step per row, and paintEvent asks the rows only for those from there
 * to the viewport's bottom. The caption and header sit in the top margin outside the viewport,
 * painted by paintHeader after each paint event of the widget itself. Columns are laid from the
 * viewport's right edge, the row selector first, and header and rows share columnRects so they
 * line up. m_current and m_second are row indices, -1 when none; keys and clicks move m_current
 * through setCurrent, which clamps it and scrolls it into view.
 */
#include "SubjectGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "Fonts.h"
#include "Twips.h"
#include "store/PagedRows.h"

SubjectGrid::SubjectGrid(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::Box);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFont(Fonts::font(QStringLiteral("Tahoma"), 9, false));
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Rows as high as the letters need: the font's own line height leaves
    // room for stacked marks that names do not carry.
    m_rowHeight = fontMetrics().tightBoundingRect(QStringLiteral("Ag گيلانيپژ")).height() + 8;
    m_headerHeight = m_rowHeight;
    m_captionHeight = m_rowHeight + 2;
    // Reserves the top strip for caption and header: with a row height of 20, the caption takes
    // 22, the header 20, and the rows start 42 pixels down.
    setViewportMargins(0, m_captionHeight + m_headerHeight, 0, 0);
}

void SubjectGrid::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void SubjectGrid::setColumns(const QStringList &titles, const QList<int> &widthsTwips)
{
    m_titles = titles;
    m_widths.clear();
    for (int width : widthsTwips)
        m_widths << tw::px(width);
    update();
    // The header is painted on the widget and the rows on the viewport, so both are repainted.
    viewport()->update();
}

void SubjectGrid::setRows(PagedRows *rows)
{
    m_rows = rows;
    rowsReset();
}

void SubjectGrid::rowsReset()
{
    // The first row is current when there is any; an empty table has none (-1).
    m_current = rowCount() > 0 ? 0 : -1;
    m_second = -1;
    updateScrollBar();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

qint64 SubjectGrid::rowCount() const
{
    return m_rows ? m_rows->rowCount() : 0;
}

qint64 SubjectGrid::topRow() const
{
    return verticalScrollBar()->value();
}

int SubjectGrid::visibleRows() const
{
    // At least 1, so a viewport shorter than a row still pages by one. A 100-pixel viewport with
    // rows of 20 holds 5.
    return qMax(1, viewport()->height() / m_rowHeight);
}

QString SubjectGrid::text(qint64 row, int column) const
{
    if (!m_rows)
        return {};
    const RecordView::Row *found = m_rows->row(row);
    return found ? found->values.value(column) : QString();
}

void SubjectGrid::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const int visible = visibleRows();
    // The range stops where the last row reaches the bottom: 1000 rows with 5 visible give 0 to
    // 995. Fewer rows than fit give 0, and the count is clamped to what an int scroll bar holds.
    bar->setRange(0, int(qBound<qint64>(0, rowCount() - visible, qint64(std::numeric_limits<int>::max()))));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
}

void SubjectGrid::clearSecondRow()
{
    m_second = -1;
    viewport()->update();
}

void SubjectGrid::setCurrent(qint64 row)
{
    // On an empty table m_current stays -1.
    if (rowCount() == 0)
        return;
    m_current = qBound<qint64>(0, row, rowCount() - 1);
    QScrollBar *bar = verticalScrollBar();
    // Scrolls only as far as needed: top row 10, 5 visible and current 17 set the top to 13, so
    // row 17 is the last one shown.
    if (m_current < bar->value())
        bar->setValue(int(m_current));
    else if (m_current >= bar->value() + visibleRows())
        bar->setValue(int(m_current - visibleRows() + 1));
    viewport()->update();
}

QList<QRect> SubjectGrid::columnRects(int top, int height) const
{
    // From the right edge: the row selector, then the columns.
    QList<QRect> rects;
    int right = viewport()->width();
    // Rectangle 0 is the selector, so rectangle c holds data column c - 1 and header title c - 1.
    rects << QRect(right - SelectorWidth, top, SelectorWidth, height);
    right -= SelectorWidth;
    for (int width : m_widths) {
        rects << QRect(right - width, top, width, height);
        right -= width;
    }
    return rects;
}

bool SubjectGrid::event(QEvent *event)
{
    // The base class paints first, so the caption and header are drawn over the frame's area.
    const bool handled = QAbstractScrollArea::event(event);
    if (event->type() == QEvent::Paint)
        paintHeader();
    return handled;
}

void SubjectGrid::paintHeader()
{
    QPainter p(this);
    const int frame = frameWidth();
    const QRect captionRect(frame, frame, width() - 2 * frame, m_captionHeight);
    p.fillRect(captionRect, palette().color(QPalette::Dark));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(palette().color(QPalette::BrightText));
    p.drawText(captionRect, Qt::AlignCenter, m_caption);

    const int headerTop = frame + m_captionHeight;
    const QRect headerRow(frame, headerTop, width() - 2 * frame, m_headerHeight);
    p.fillRect(headerRow, palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::ButtonText));
    // columnRects gives viewport coordinates; shifting by the viewport's x turns them into the
    // widget's.
    const int left = viewport()->geometry().x();
    const QList<QRect> rects = columnRects(headerTop, m_headerHeight);
    for (int i = 0; i < rects.size(); ++i) {
        const QRect cell = rects.at(i).translated(left, 0);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::ButtonText));
        if (i > 0)
            p.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute, m_titles.value(i - 1));
    }
}

void SubjectGrid::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QPalette &colours = palette();
    p.fillRect(viewport()->rect(), colours.color(QPalette::Base));
    if (!m_rows)
        return;
    const qint64 top = topRow();
    const int shown = visibleRows() + 1; // and the part of the next row
    for (int i = 0; i < shown; ++i) {
        const qint64 position = top + i;
        if (position >= m_rows->rowCount())
            break;
        // When no row comes back, only the cell frames are drawn and no text.
        const RecordView::Row *row = m_rows->row(position);
        const int y = i * m_rowHeight;
        const QList<QRect> rects = columnRects(y, m_rowHeight);
        const bool current = position == m_current;
        const bool second = position == m_second;
        for (int c = 0; c < rects.size(); ++c) {
            const QRect cell = rects.at(c);
            if (c == 0) {
                p.fillRect(cell, colours.color(QPalette::Button));
                if (current) { // the row selector's mark points at the row
                    const QPoint middle(cell.center().x() + 2, cell.center().y());
                    const QPolygon mark({middle + QPoint(-4, 0), middle + QPoint(1, -4), middle + QPoint(1, 4)});
                    p.setBrush(colours.color(QPalette::ButtonText));
                    p.setPen(Qt::NoPen);
                    p.drawPolygon(mark);
                    p.setBrush(Qt::NoBrush);
                }
            } else if (current) {
                p.fillRect(cell, colours.color(QPalette::Highlight));
            } else if (second) { // lighter than the current row, so that the two are told apart
                QColor light = colours.color(QPalette::Highlight);
                light.setAlpha(90);
                p.fillRect(cell, light);
            }
            p.setPen(colours.color(QPalette::Mid));
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            if (c > 0 && row) {
                p.setPen(colours.color(current ? QPalette::HighlightedText : QPalette::Text));
                p.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute, row->values.value(c - 1));
            }
        }
    }
}

void SubjectGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The scroll range depends on how many rows fit, so it is recomputed with the height.
    updateScrollBar();
}

void SubjectGrid::keyPressEvent(QKeyEvent *event)
{
    const int page = visibleRows();
    switch (event->key()) {
    case Qt::Key_Up: setCurrent(m_current - 1); break;
    case Qt::Key_Down: setCurrent(m_current + 1); break;
    case Qt::Key_PageUp: setCurrent(m_current - page); break;
    case Qt::Key_PageDown: setCurrent(m_current + page); break;
    case Qt::Key_Home: setCurrent(0); break;
    case Qt::Key_End: setCurrent(rowCount() - 1); break;
    // Other keys go to the base class, which scrolls the view without moving the current row.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void SubjectGrid::mousePressEvent(QMouseEvent *event)
{
    // Top row 100, a click 45 pixels down with rows of 20 gives row 102; clicks below the last row
    // change nothing.
    const qint64 row = topRow() + event->position().toPoint().y() / m_rowHeight;
    // A Ctrl-click on another row marks it second and leaves the current row; a Ctrl-click on the
    // current row selects as a plain click does.
    if (row < rowCount() && (event->modifiers() & Qt::ControlModifier) && row != m_current) {
        m_second = row;
        viewport()->update();
    } else if (row < rowCount()) {
        setCurrent(row);
        // A row cannot be both: a plain click on the second row makes it current and clears the
        // second.
        if (m_second == m_current)
            m_second = -1;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void SubjectGrid::scrollContentsBy(int, int)
{
    // Painting reads the top row from the scroll bar, so nothing is shifted; the whole viewport is
    // repainted.
    viewport()->update();
}
