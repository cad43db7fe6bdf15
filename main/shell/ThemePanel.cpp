/*
 * Builds the hidden theme panel: eleven theme buttons and a close button, each made by
 * Controls::button at fixed twip positions. Each theme button emits themeChosen with its own
 * number, and the close button only hides the panel. open() is what places the panel and brings it
 * to the front.
 */
#include "ThemePanel.h"

#include <QPushButton>

#include "Controls.h"
#include "ShellText.h"
#include "Twips.h"

ThemePanel::ThemePanel(QWidget *parent)
    : QGroupBox(parent)
{
    setObjectName(QStringLiteral("Frame6"));
    setAutoFillBackground(true); // panels cover what lies beneath them
    hide();
    // One row per theme button: object name, caption, top edge in twips, and the number sent on
    // click. The numbers skip 1.
    struct ThemeButton
    {
        const char *name;
        QString caption;
        int top;
        int number;
    };
    // The first button selects the standard look without a skin (number 0).
    const ThemeButton buttons[] = {
        {"Command45", ShellText::Command45Caption(), 225, 0},  {"Command44", ShellText::Command44Caption(), 840, 2},
        {"Command43", ShellText::Command43Caption(), 1440, 3}, {"Command42", ShellText::Command42Caption(), 2040, 4},
        {"Command50", ShellText::Command50Caption(), 2640, 5}, {"Command49", ShellText::Command49Caption(), 3240, 6},
        {"Command48", ShellText::Command48Caption(), 3840, 7}, {"Command47", ShellText::Command47Caption(), 4440, 8},
        {"Command41", ShellText::Command41Caption(), 5040, 9}, {"Command52", ShellText::Command52Caption(), 5640, 10},
        {"Command53", ShellText::Command53Caption(), 6240, 11},
    };
    // The buttons share left 240 and a 2145 by 555 size and are spaced 600 twips apart, except the
    // first gap of 615 (225 to 840).
    for (const ThemeButton &b : buttons) {
        QPushButton *button = Controls::button(this, b.name, b.caption, 240, b.top, 2145, 555);
        // Copied into a local so the lambda captures the number by value, not a reference into the
        // loop's table.
        const int number = b.number;
        connect(button, &QPushButton::clicked, this, [this, number] { emit themeChosen(number); });
    }
    QPushButton *close = Controls::button(this, "Command46", ShellText::Command46Caption(), 720, 6900, 1185, 435);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
}

// Sets the panel's place and size each time it opens, then shows it above its siblings.
void ThemePanel::open()
{
    tw::place(this, 3420, 780, 2595, 7575);
    show();
    raise();
}
