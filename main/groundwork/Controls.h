#pragma once

#include <QString>

class QWidget;
class QPushButton;
class QLineEdit;
class SkinLabel;

// Small builders for the controls of the windows: each control gets its
// object name, text, font and place (in twips) in one call.
namespace Controls {

// A command button. Enter on it, when it has the focus, presses it; it is
// never a window's default button of its own accord (a window that has one
// says so).
QPushButton *button(QWidget *parent, const char *name, const QString &caption, int left, int top, int width,
                    int height, const QString &fontFamily = QStringLiteral("Arial"), double pointSize = 12);

// A skinned label, right-aligned: on the right edge also in a right-to-left
// window (see SkinLabel).
SkinLabel *skinLabel(QWidget *parent, const char *name, const QString &text, int left, int top, int width,
                     int height, const QString &fontFamily = QStringLiteral("B Nazanin"), double pointSize = 12);

// The label right of a field whose text is written blank and colon first
// (" :نام"): drawn left to right against the field, the colon stands between
// the word and the field. The text itself stays as written.
SkinLabel *fieldLabel(QWidget *parent, const char *name, const QString &text, int left, int top, int width,
                      int height, const QString &fontFamily = QStringLiteral("B Nazanin"), double pointSize = 12);

// A borderless, centred, right-to-left text field.
QLineEdit *field(QWidget *parent, const char *name, int left, int top, int width, int height,
                 const QString &fontFamily = QStringLiteral("B Nazanin"), double pointSize = 12);

// A hidden field that holds a value for the window (a bound field or a flag).
QLineEdit *hiddenField(QWidget *parent, const char *name);

} // namespace Controls
