#pragma once

#include <QWidget>

class PictureBox;
class QPushButton;

// The theme confirmation: a small borderless window that stands in the main
// window's place while the main window is reloaded in its new theme. Its
// confirm picture (or Enter) brings the main window back.
class Frmskin : public QWidget
{
    Q_OBJECT
public:
    Frmskin();

    // Loads the main window afresh and closes this window.
    void confirm();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PictureBox *k1;
    PictureBox *k2;
    QPushButton *Command1;
};
