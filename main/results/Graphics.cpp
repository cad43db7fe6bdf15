/*
 * Draws the chart's rectangles and lines as widgets that ignore the mouse and are placed from
 * twips through tw::place and tw::px. ShapeControl keeps its twips rectangle, hides itself when
 * that rectangle has no area, and repaints whenever its fill or border is changed. LineControl
 * turns a horizontal or vertical twips segment into a widget one pixel thick and paints it solid
 * or dotted.
 */
#include "Graphics.h"

#include <algorithm>
#include <cstdlib>

#include <QPainter>

#include "Twips.h"

ShapeControl::ShapeControl(QWidget *parent, const char *name, int left, int top, int width, int height)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTwips(left, top, width, height);
}

void ShapeControl::setTwips(int left, int top, int width, int height)
{
    m_twips = QRect(left, top, width, height);
    tw::place(this, left, top, width, height);
    // A width or height of zero or less hides the shape instead of leaving an empty or inverted
    // widget on the chart.
    setVisible(width > 0 && height > 0);
}

void ShapeControl::setFill(const QColor &colour)
{
    m_fill = colour;
    update();
}

void ShapeControl::setBorder(const QColor &colour, int widthPixels)
{
    m_border = colour;
    m_borderWidth = widthPixels;
    update();
}

void ShapeControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_fill.isValid())
        p.fillRect(rect(), m_fill);
    if (m_border.isValid() && m_borderWidth > 0) {
        // The border lies inside the rectangle, as the designed frame does.
        const qreal half = m_borderWidth / 2.0;
        p.setPen(QPen(m_border, m_borderWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // The pen is centred on a rectangle inset by half its width, so the whole stroke falls
        // inside: a 2-pixel border insets the rectangle by 1 on each side.
        p.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
}

LineControl::LineControl(QWidget *parent, int x1, int y1, int x2, int y2, Style style, const QColor &colour)
    : QWidget(parent)
    , m_style(style)
    , m_colour(colour)
    , m_vertical(x1 == x2)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The +1 counts both end points, so a segment spanning 10 pixels covers 11.
    if (m_vertical)
        setGeometry(tw::px(x1), tw::px(std::min(y1, y2)), 1, tw::px(std::abs(y2 - y1)) + 1);
    else
        setGeometry(tw::px(std::min(x1, x2)), tw::px(y1), tw::px(std::abs(x2 - x1)) + 1, 1);
}

void LineControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_style == Solid) {
        p.fillRect(rect(), m_colour);
        return;
    }
    // One pixel on, one off.
    const int length = m_vertical ? height() : width();
    // Every other pixel from the start is painted: a length of 5 paints pixels 0, 2 and 4.
    for (int i = 0; i < length; i += 2)
        p.fillRect(m_vertical ? QRect(0, i, 1, 1) : QRect(i, 0, 1, 1), m_colour);
}
