/*
 * A skin label for field captions that is always laid out and drawn left to right on one line,
 * whatever the parent's direction.
 */
#include "FieldLabel.h"

#include <QPainter>
#include <QTextOption>

#include "Fonts.h"
#include "Twips.h"

FieldLabel::FieldLabel(QWidget *parent, const QString &text)
    : SkinLabel(parent, text)
{
    setLayoutDirection(Qt::LeftToRight);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

FieldLabel *FieldLabel::make(QWidget *parent, const char *name, const QString &text, int left, int top, int width,
                             int height, const QString &fontFamily, double pointSize)
{
    auto *label = new FieldLabel(parent, text);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(Fonts::font(fontFamily, pointSize));
    tw::place(label, left, top, width, height);
    return label;
}

// Draws the skin frame first, then the text over it in the contents rectangle, unwrapped, in the
// palette's active or disabled colour depending on whether the label is enabled.
void FieldLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    QTextOption option(alignment());
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(QRectF(contentsRect()), text(), option);
}
