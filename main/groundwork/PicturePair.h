#pragma once

#include <QObject>
#include <QPixmap>

class PictureBox;
class QWidget;

// One picture button drawn in two states: a normal picture, and a highlighted
// picture at (nearly) the same place that replaces it while the pointer is on
// the button. Moving the pointer onto the normal picture swaps the
// highlighted one in; moving it on the highlighted picture keeps it; moving it
// over the window's own surface, outside both pictures, swaps the normal one
// back. Only the highlighted picture takes clicks, so a click always lands
// after the pointer has come onto the button.
//
// The two pictures are ordinary children of the window with their own object
// names and places (in twips), and both show the program's picture pointer.
class PicturePair : public QObject
{
    Q_OBJECT
public:
    struct Place
    {
        const char *name;
        int left, top, width, height; // twips
    };

    PicturePair(QWidget *window, Place normal, Place highlighted);

    void setPictures(const QPixmap &normal, const QPixmap &highlighted);
    PictureBox *normalPicture() const { return m_normal; }
    PictureBox *highlightedPicture() const { return m_highlighted; }
    bool isHighlighted() const;

    // Shows the normal picture and hides the highlighted one (as at load).
    void showNormal();
    void showHighlighted();

    // The pointer of the pictures: an arrow with a hand, drawn by the program.
    static QCursor pointer();

signals:
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onButton(const QPoint &windowPos) const;

    QWidget *m_window;
    PictureBox *m_normal;
    PictureBox *m_highlighted;
};
