#pragma once

#include <QString>

class QKeyEvent;

// What a key press types, as the key filters of the answer windows judge it.
namespace TypedKeys {

// "\b" for Backspace, "\r" for Enter, otherwise the typed text (control
// characters such as Ctrl+V's included). Empty for keys that type nothing
// (arrows, Home, Delete), for Tab, which moves the focus, and for Esc, which
// belongs to the window's cancel button.
QString typedText(const QKeyEvent *event);

// Every character of the typed text passes the test.
template <typename Test>
bool allOf(const QString &typed, Test test)
{
    for (const QChar c : typed)
        if (!test(c))
            return false;
    return true;
}

} // namespace TypedKeys
