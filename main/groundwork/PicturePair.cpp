#include "PicturePair.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "PictureBox.h"
#include "Picture.h"
#include "Twips.h"

namespace {

PictureBox *makePicture(QWidget *window, const PicturePair::Place &place)
{
    auto *picture = new PictureBox(window);
    picture->setObjectName(QString::fromLatin1(place.name));
    tw::place(picture, place.left, place.top, place.width, place.height);
    picture->setScaledContents(true);
    picture->setCursor(PicturePair::pointer());
    return picture;
}

} // namespace

PicturePair::PicturePair(QWidget *window, Place normal, Place highlighted)
    : QObject(window)
    , m_window(window)
{
    m_normal = makePicture(window, normal);
    m_highlighted = makePicture(window, highlighted); // created later, so it lies on top
    m_window->setMouseTracking(true);
    m_normal->installEventFilter(this);
    m_highlighted->installEventFilter(this);
    m_window->installEventFilter(this);
    connect(m_highlighted, &PictureBox::clicked, this, &PicturePair::clicked);
    showNormal();
}

void PicturePair::setPictures(const QPixmap &normal, const QPixmap &highlighted)
{
    m_normal->setPixmap(normal);
    m_highlighted->setPixmap(highlighted);
}

bool PicturePair::isHighlighted() const
{
    return !m_highlighted->isHidden();
}

void PicturePair::showNormal()
{
    m_highlighted->hide();
    m_normal->show();
}

void PicturePair::showHighlighted()
{
    m_normal->hide();
    m_highlighted->show();
}

bool PicturePair::onButton(const QPoint &windowPos) const
{
    return m_normal->geometry().contains(windowPos) || m_highlighted->geometry().contains(windowPos);
}

bool PicturePair::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
        if (watched == m_normal) {
            showHighlighted();
        } else if (watched == m_highlighted) {
            // The highlighted picture keeps its moves: none reaches the window
            // surface, which would swap the normal picture back.
            event->accept();
            return true;
        } else if (watched == m_window && event->type() == QEvent::MouseMove) {
            // The two pictures do not cover quite the same place: a move over
            // the strip of the normal picture beside the highlighted one
            // reaches the window, and must not swap back and forth.
            const auto *move = static_cast<QMouseEvent *>(event);
            if (!onButton(move->position().toPoint()))
                showNormal();
        }
    }
    return QObject::eventFilter(watched, event);
}

QCursor PicturePair::pointer()
{
    const Picture picture(QStringLiteral(":/pictures/pointer.svg"));
    if (!picture.isValid())
        return QCursor(Qt::PointingHandCursor);
    return QCursor(picture.pixmap(QSize(32, 32)), 3, 2); // the arrow's tip
}
