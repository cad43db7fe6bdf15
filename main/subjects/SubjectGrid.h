#pragma once

#include <QAbstractScrollArea>
#include <QStringList>

class PagedRows;

// A read-only data grid: a caption, a header row and the rows of a
// PagedRows, right to left. It paints only the rows in view and asks for
// them as they come into view, so it holds nothing per row of the table and
// scrolls through a million rows as through ten.
//
// The mouse selects a row, and with Ctrl held chooses a second row beside
// it; the arrow keys, Page Up/Down, Home and End move
// the current row, and the wheel and the scroll bar move the view.
class SubjectGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit SubjectGrid(QWidget *parent = nullptr);

    void setCaption(const QString &caption);
    // The columns, from the right: their titles and widths in twips.
    void setColumns(const QStringList &titles, const QList<int> &widthsTwips);
    // The rows to show (owned by the caller); shown from the top.
    void setRows(PagedRows *rows);
    // The rows were read afresh (a new filter, a deletion): shows them from the top.
    void rowsReset();

    QString caption() const { return m_caption; }
    QStringList columnTitles() const { return m_titles; }
    qint64 rowCount() const;
    qint64 topRow() const;
    qint64 currentRow() const { return m_current; }
    // The second row chosen with Ctrl and a click; -1 when none.
    qint64 secondRow() const { return m_second; }
    void clearSecondRow();
    // The rows that fit in the grid's height.
    int visibleRows() const;
    // The text of a cell, read like a painted one; empty outside the rows.
    QString text(qint64 row, int column) const;
    int rowHeight() const { return m_rowHeight; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBar();
    void setCurrent(qint64 row);
    // The column edges in viewport coordinates, right to left: x of each
    // column's left edge, and the selector column's.
    QList<QRect> columnRects(int top, int height) const;
    void paintHeader();

    PagedRows *m_rows = nullptr;
    QString m_caption;
    QStringList m_titles;
    QList<int> m_widths; // pixels
    qint64 m_current = -1;
    qint64 m_second = -1;
    int m_rowHeight = 20;
    int m_captionHeight = 22;
    int m_headerHeight = 20;
    static constexpr int SelectorWidth = 14;
};
