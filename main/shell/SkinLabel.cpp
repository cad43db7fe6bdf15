/*
 * Right-aligns and vertically centres the text of every SkinLabel made here.
 */
#include "SkinLabel.h"

SkinLabel::SkinLabel(QWidget *parent, const QString &text)
    : QLabel(text, parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}
