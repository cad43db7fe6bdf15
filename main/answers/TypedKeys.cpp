/*
 * Maps a key press to the text it types: Backspace and Enter become control characters, while Tab,
 * Backtab, Esc and Delete give no text.
 */
#include "TypedKeys.h"

#include <QKeyEvent>

namespace TypedKeys {

QString typedText(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return {};
    default:
        return event->text();
    }
}

} // namespace TypedKeys
