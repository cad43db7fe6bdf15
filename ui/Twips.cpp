/*
 * Places and sizes widgets from twip measures, turning each value into whole pixels with the
 * header's rounding helpers before calling Qt.
 */
#include "Twips.h"

#include <QWidget>

namespace tw {

void place(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(rect(left, top, width, height));
}

void placeWindow(QWidget *window, int left, int top)
{
    window->move(point(left, top));
}

void fixWindowSize(QWidget *window, int width, int height)
{
    window->setFixedSize(size(width, height));
}

} // namespace tw
