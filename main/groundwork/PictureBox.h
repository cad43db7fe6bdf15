#pragma once

#include <QLabel>

// A picture that acts as a button: it shows a pixmap, reports clicks, and
// keeps a mouse pointer of its own.
class PictureBox : public QLabel
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
