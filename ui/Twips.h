#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Windows are laid out in twips: 1/1440 inch, 15 twips a pixel at 96 dpi.
// Every place and size of a window goes through these.
namespace tw {

constexpr int TwipsPerPixel = 15;

constexpr int px(int twips) { return (twips + TwipsPerPixel / 2) / TwipsPerPixel; }
constexpr int twips(int pixels) { return pixels * TwipsPerPixel; }

inline QPoint point(int left, int top) { return {px(left), px(top)}; }
inline QSize size(int width, int height) { return {px(width), px(height)}; }
inline QRect rect(int left, int top, int width, int height)
{
    return {px(left), px(top), px(width), px(height)};
}

// Places a control inside its parent.
void place(QWidget *widget, int left, int top, int width, int height);
// Moves a window to a place on the screen (its frame's top-left corner).
void placeWindow(QWidget *window, int left, int top);
// Gives a window a fixed inner size.
void fixWindowSize(QWidget *window, int width, int height);

} // namespace tw
