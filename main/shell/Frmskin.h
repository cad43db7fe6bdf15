#pragma once

#include <QWidget>

class PicturePair;
class QPushButton;

// The theme confirmation: a small borderless window that stands in the main
// window's place while the main window is reloaded in its new theme. Its
// confirm picture (or Enter) brings the main window back; so does closing it
// through the window system, since the theme is already stored and the
// program must not be left without a window.
class Frmskin : public QWidget
{
    Q_OBJECT
public:
    Frmskin();

    // Loads the main window afresh and closes this window.
    void confirm();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PicturePair *m_confirm; // k1, k2
    QPushButton *Command1;
    bool m_mainWindowBack = false;
};
