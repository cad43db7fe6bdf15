#include "Frmskin.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "Fonts.h"
#include "Frm1.h"
#include "PicturePair.h"
#include "ShellText.h"
#include "Twips.h"

namespace {

// The confirm button: a rounded plate with a tick and the word for confirm;
// the highlighted image glows.
QPixmap confirmPicture(QSize size, bool highlighted)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = QRectF(pixmap.rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QLinearGradient fill(plate.topLeft(), plate.bottomLeft());
    fill.setColorAt(0, highlighted ? QColor(0xff, 0xf3, 0xb0) : QColor(0xf4, 0xf8, 0xff));
    fill.setColorAt(1, highlighted ? QColor(0xff, 0xc8, 0x3d) : QColor(0xc9, 0xd8, 0xee));
    QPainterPath path;
    path.addRoundedRect(plate, 8, 8);
    p.fillPath(path, fill);
    p.setPen(QPen(highlighted ? QColor(0xb3, 0x6b, 0x00) : QColor(0x3b, 0x5f, 0x99), highlighted ? 2 : 1.2));
    p.drawPath(path);

    // The tick, on the right where a right-to-left reader starts.
    const qreal h = plate.height();
    const QPointF a(plate.right() - h * 0.95, plate.top() + h * 0.52);
    const QPointF b(plate.right() - h * 0.7, plate.top() + h * 0.75);
    const QPointF c(plate.right() - h * 0.3, plate.top() + h * 0.25);
    p.setPen(QPen(QColor(0x1e, 0x8e, 0x3e), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QList<QPointF>{a, b, c});

    p.setFont(Fonts::font(QStringLiteral("B Nazanin"), 13));
    p.setPen(QColor(0x10, 0x22, 0x44));
    p.drawText(plate.adjusted(4, 0, -h * 1.05, 0), Qt::AlignCenter, ShellText::FrmskinConfirm());
    return pixmap;
}

} // namespace

Frmskin::Frmskin()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Frmskin"));
    setAttribute(Qt::WA_DeleteOnClose);
    tw::fixWindowSize(this, 4710, 3000);

    // The confirm button, k1 normal and k2 highlighted.
    m_confirm = new PicturePair(this, {"k1", 1620, 2280, 1440, 525}, {"k2", 1560, 2280, 1440, 525});
    m_confirm->setPictures(confirmPicture(tw::size(1440, 525), false), confirmPicture(tw::size(1440, 525), true));
    connect(m_confirm, &PicturePair::clicked, this, &Frmskin::confirm);

    // A button outside the visible area holds the keyboard focus, so that
    // Enter (or Space) confirms as a click on the picture does.
    Command1 = new QPushButton(this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(-200, -200, 20, 20);
    Command1->installEventFilter(this);
    connect(Command1, &QPushButton::clicked, this, &Frmskin::confirm);
    setFocusProxy(Command1);

    tw::placeWindow(this, 2340, 765);
}

void Frmskin::confirm()
{
    close();
}

void Frmskin::closeEvent(QCloseEvent *event)
{
    // However the window goes (the confirm picture, Enter, or the window
    // system's close request), the main window comes back exactly once.
    if (!m_mainWindowBack) {
        m_mainWindowBack = true;
        if (Frm1 *window = Frm1::load())
            window->show();
    }
    event->accept();
}

void Frmskin::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QLinearGradient fill(area.topLeft(), area.bottomLeft());
    fill.setColorAt(0, QColor(0x2a, 0x6f, 0xd6));
    fill.setColorAt(1, QColor(0x0b, 0x2e, 0x73));
    p.fillRect(area, fill);
    p.setPen(QPen(QColor(0x9c, 0xc4, 0xff), 2));
    p.drawRect(area.adjusted(1, 1, -1, -1));

    // The heading band.
    const QRectF band(0, 0, area.width(), area.height() * 0.3);
    p.fillRect(band.adjusted(2, 2, -2, 0), QColor(0x08, 0x23, 0x5a, 170));
    p.setPen(Qt::white);
    p.setFont(Fonts::font(QStringLiteral("B Titr"), 14));
    p.drawText(band, Qt::AlignCenter, ShellText::FrmskinHeading());

    p.setFont(Fonts::font(QStringLiteral("B Nazanin"), 14));
    p.setPen(QColor(0xff, 0xf6, 0xd5));
    const QRectF sentence(10, band.bottom() + 8, area.width() - 20, tw::px(2280) - band.bottom() - 16);
    p.drawText(sentence, Qt::AlignCenter | Qt::TextWordWrap, ShellText::FrmskinSentence());
}

bool Frmskin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Command1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Command1->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
