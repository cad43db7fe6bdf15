#pragma once

#include <QColor>
#include <QWidget>

// Drawn controls of the chart: filled rectangles and lines, placed in twips
// like every other control. They take no mouse input and stack among the
// chart's labels in the order they are made (a later one lies in front).

// A rectangle with an optional fill and an optional border.
class ShapeControl : public QWidget
{
    Q_OBJECT
public:
    ShapeControl(QWidget *parent, const char *name, int left, int top, int width, int height);

    void setFill(const QColor &colour); // an invalid colour leaves it unfilled
    void setBorder(const QColor &colour, int widthPixels);
    QColor fill() const { return m_fill; }

    // The place in twips as last set (the pixels follow it).
    QRect twips() const { return m_twips; }
    void setTwips(int left, int top, int width, int height);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect m_twips;
    QColor m_fill;
    QColor m_border;
    int m_borderWidth = 0;
};

// A horizontal or vertical line, solid or dotted, one pixel wide.
class LineControl : public QWidget
{
    Q_OBJECT
public:
    enum Style { Solid, Dotted };
    // From (x1, y1) to (x2, y2) in twips; x1 == x2 or y1 == y2.
    LineControl(QWidget *parent, int x1, int y1, int x2, int y2, Style style = Solid,
                const QColor &colour = Qt::black);

    Style style() const { return m_style; }
    bool isVertical() const { return m_vertical; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
    QColor m_colour;
    bool m_vertical;
};
