/*
 * Builds the windows' controls. Each builder creates the widget under its parent, sets its object
 * name and its font through Fonts, and places it in twips with tw::place. Buttons are a local
 * QPushButton subclass that also answers Enter. Field labels are skin labels whose paragraph
 * direction and alignment are forced to left to right.
 */
#include "Controls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "Fonts.h"
#include "SkinLabel.h"
#include "Twips.h"

namespace Controls {

namespace {

// A command button as operators know it from other programs: Enter on the
// focused button presses it, as the space bar does. A held key presses it
// once. A checkable button (an option of the test) leaves Enter to its
// window, whose default button it then presses.
class CommandButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Only a plain Enter presses the button; the keypad's Enter counts too, since its modifier
        // is masked out. With Ctrl, Shift or Alt held, or on a checkable button, the key goes on
        // to QPushButton and the window.
        if (enter && !isCheckable() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // The event is accepted even when it is an auto-repeat, so a held Enter neither
            // presses the button again nor reaches the window.
            if (!event->isAutoRepeat())
                click();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

} // namespace

QPushButton *button(QWidget *parent, const char *name, const QString &caption, int left, int top, int width,
                    int height, const QString &fontFamily, double pointSize)
{
    auto *b = new CommandButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(Fonts::font(fontFamily, pointSize));
    // With autoDefault off, Enter pressed elsewhere in a dialog does not press this button merely
    // because it had the focus last.
    b->setAutoDefault(false);
    tw::place(b, left, top, width, height);
    return b;
}

SkinLabel *skinLabel(QWidget *parent, const char *name, const QString &text, int left, int top, int width,
                     int height, const QString &fontFamily, double pointSize)
{
    auto *l = new SkinLabel(parent, text);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(Fonts::font(fontFamily, pointSize));
    tw::place(l, left, top, width, height);
    return l;
}

SkinLabel *fieldLabel(QWidget *parent, const char *name, const QString &text, int left, int top, int width,
                      int height, const QString &fontFamily, double pointSize)
{
    SkinLabel *l = skinLabel(parent, name, text, left, top, width, height, fontFamily, pointSize);
    l->setParagraphDirection(Qt::LeftToRight);
    l->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    return l;
}

QLineEdit *field(QWidget *parent, const char *name, int left, int top, int width, int height,
                 const QString &fontFamily, double pointSize)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFont(Fonts::font(fontFamily, pointSize));
    f->setFrame(false);
    f->setAlignment(Qt::AlignCenter);
    f->setLayoutDirection(Qt::RightToLeft);
    tw::place(f, left, top, width, height);
    return f;
}

QLineEdit *hiddenField(QWidget *parent, const char *name)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->hide();
    return f;
}

} // namespace Controls
