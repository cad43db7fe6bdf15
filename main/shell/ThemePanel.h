#pragma once

#include <QGroupBox>

class Frm1;

// The theme panel inside the main window: eleven theme buttons and a close
// button. A theme button stores its number and reloads the main window.
class ThemePanel : public QGroupBox
{
    Q_OBJECT
public:
    ThemePanel(Frm1 *window);

    void open();
};
