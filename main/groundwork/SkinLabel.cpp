/*
 * Draws a plain-text label whose right alignment stays on the right, and which can force a
 * paragraph direction or isolate a left-to-right part. Each setter stores its choice and repaints
 * only when the value changes. paintEvent leaves the drawing to QLabel when neither choice is set;
 * otherwise it draws the frame and drawnText() itself through the style.
 */
#include "SkinLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {
constexpr QChar LeftToRightIsolate(0x2066);
constexpr QChar PopDirectionalIsolate(0x2069);
} // namespace

SkinLabel::SkinLabel(QWidget *parent, const QString &text)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void SkinLabel::setAlignment(Qt::Alignment alignment)
{
    // AlignAbsolute stops Qt from mirroring a right alignment to the left edge in a right-to-left
    // layout.
    if (alignment & Qt::AlignRight)
        alignment |= Qt::AlignAbsolute;
    QLabel::setAlignment(alignment);
}

void SkinLabel::setParagraphDirection(Qt::LayoutDirection direction)
{
    if (direction == m_direction)
        return;
    m_direction = direction;
    update();
}

void SkinLabel::setLeftToRightPart(const QString &part)
{
    if (part == m_leftToRightPart)
        return;
    m_leftToRightPart = part;
    update();
}

QString SkinLabel::drawnText() const
{
    QString shown = text();
    // Every occurrence is wrapped between the isolate marks U+2066 and U+2069; text() itself is
    // left unchanged.
    if (!m_leftToRightPart.isEmpty())
        shown.replace(m_leftToRightPart, LeftToRightIsolate + m_leftToRightPart + PopDirectionalIsolate);
    return shown;
}

void SkinLabel::paintEvent(QPaintEvent *event)
{
    if (m_direction == Qt::LayoutDirectionAuto && m_leftToRightPart.isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    // The label's own drawing of a plain text, with the chosen paragraph
    // direction and the isolates.
    QPainter painter(this);
    drawFrame(&painter);
    const QString shown = drawnText();
    Qt::LayoutDirection direction = m_direction;
    // Auto falls back on QString::isRightToLeft, which decides by the first letter that has a
    // strong direction.
    if (direction == Qt::LayoutDirectionAuto)
        direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    int flags = int(alignment())
                | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    // The margin is taken off each side of the contents rectangle before the text is placed.
    const int m = margin();
    const QRect area = contentsRect().adjusted(m, m, -m, -m);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, area, flags, option.palette, isEnabled(), shown, foregroundRole());
}
