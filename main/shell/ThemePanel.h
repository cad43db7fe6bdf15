#pragma once

#include <QGroupBox>

// The theme panel inside the main window: eleven theme buttons and a close
// button. A theme button tells its number; the main window stores it and
// reloads itself.
class ThemePanel : public QGroupBox
{
    Q_OBJECT
public:
    explicit ThemePanel(QWidget *parent);

    void open();

signals:
    void themeChosen(int themeNumber);
};
