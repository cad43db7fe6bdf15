/*
 * Builds the borderless exit confirmation and routes its outcome: confirming ends the program or,
 * with the backup box ticked, opens Frmbackup and hides this window, while cancelling or closing
 * emits cancelled. m_handedOver records that one of these has happened, and each entry point
 * checks or sets it so the outcome is acted on only once. Three 500 ms timers animate the caption
 * and copy it into the check box.
 */
#include "exitpro.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "Fonts.h"
#include "Frmbackup.h"
#include "Picture.h"
#include "PicturePair.h"
#include "Program.h"
#include "SafetyText.h"
#include "Twips.h"

namespace {

// Renders a picture from the program's resources, under pictures, at the given pixel size.
QPixmap picture(const QString &name, QSize size)
{
    return Picture(QStringLiteral(":/pictures/") + name).pixmap(size);
}

QTimer *animationTimer(QObject *parent, const char *name)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(500);
    return timer;
}

} // namespace

exitpro::exitpro()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("exitpro"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(SafetyText::ExitCaption());
    tw::fixWindowSize(this, 4365, 3330);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0x00, 0xC0, 0xC0));
    setPalette(colours);
    setAutoFillBackground(true);
    buildControls();

    // Load.
    tw::placeWindow(this, 5000, 4500);
    m_confirm->showNormal();
    m_cancel->showNormal();
    // Timer2 and Timer3 start together; each, when it fires, starts the other if that one is idle
    // and then stops itself, so after the first round exactly one runs and the title alternates
    // between the two blink texts every 500 ms.
    Timer2->start();
    Timer3->start();
    tmCaptionAnimate->start();
}

void exitpro::buildControls()
{
    Label1 = new QLabel(SafetyText::ExitQuestion(), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(Fonts::font(QStringLiteral("MS Sans Serif"), 13.5));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true); // and no background of its own: the window's colour shows through
    tw::place(Label1, 360, 480, 3552, 1032);

    Check1 = new QCheckBox(SafetyText::ExitCaption(), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setFont(Fonts::font(QStringLiteral("B Nazanin"), 12));
    Check1->setAutoFillBackground(true);
    QPalette checkColours = Check1->palette();
    checkColours.setColor(QPalette::Window, QColor(0xC0, 0xFF, 0xFF));
    checkColours.setColor(QPalette::Button, QColor(0xC0, 0xFF, 0xFF)); // a button's own background
    checkColours.setColor(QPalette::WindowText, QColor(0x80, 0x40, 0x40));
    Check1->setPalette(checkColours);
    tw::place(Check1, 840, 1440, 2475, 375);

    // The twips size 1440 by 525 is converted once and shared by all four pictures, matching the
    // rectangles of the pairs.
    const QSize pictureSize = tw::size(1440, 525);
    // Each pair's two entries share one place and size, so one picture lies over the other.
    m_confirm = new PicturePair(this, {"k1", 2460, 2220, 1440, 525}, {"k2", 2460, 2220, 1440, 525});
    m_confirm->setPictures(picture(QStringLiteral("exit-confirm.svg"), pictureSize),
                           picture(QStringLiteral("exit-confirm-lit.svg"), pictureSize));
    connect(m_confirm, &PicturePair::clicked, this, &exitpro::confirm);
    m_cancel = new PicturePair(this, {"c1", 360, 2220, 1440, 525}, {"c2", 360, 2220, 1440, 525});
    m_cancel->setPictures(picture(QStringLiteral("exit-cancel.svg"), pictureSize),
                          picture(QStringLiteral("exit-cancel-lit.svg"), pictureSize));
    connect(m_cancel, &PicturePair::clicked, this, &exitpro::cancel);

    Command1 = new QPushButton(this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // It takes no focus from the visible controls; placed beyond the window's width, it is reached
    // in practice only through Esc.
    Command1->setFocusPolicy(Qt::NoFocus);
    tw::place(Command1, 12420, 1305, 195, 195);
    connect(Command1, &QPushButton::clicked, this, &exitpro::confirm);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, Command1, &QPushButton::click);

    // The caption alternates between two texts every 500 ms, and the check
    // box's text follows it: the box blinks.
    Timer2 = animationTimer(this, "Timer2");
    Timer3 = animationTimer(this, "Timer3");
    tmCaptionAnimate = animationTimer(this, "tmCaptionAnimate");
    connect(Timer2, &QTimer::timeout, this, [this] {
        setWindowTitle(SafetyText::ExitCaptionBlink1());
        if (!Timer3->isActive())
            Timer3->start();
        Timer2->stop();
    });
    connect(Timer3, &QTimer::timeout, this, [this] {
        setWindowTitle(SafetyText::ExitCaptionBlink2());
        if (!Timer2->isActive())
            Timer2->start();
        Timer3->stop();
    });
    connect(tmCaptionAnimate, &QTimer::timeout, this, [this] { Check1->setText(windowTitle()); });
}

void exitpro::confirm()
{
    // Once another window has taken over, further clicks and Esc do nothing.
    if (m_handedOver)
        return;
    if (Check1->isChecked()) {
        m_handedOver = true;
        (new Frmbackup)->show();
        hide();
        return;
    }
    // Unticked: the program ends without a backup.
    Program::end(0);
}

void exitpro::cancel()
{
    if (m_handedOver)
        return;
    reportCancelled();
    close();
}

void exitpro::reportCancelled()
{
    // The flag is set before the signal and before cancel's close(), so the closeEvent that
    // follows emits nothing a second time.
    m_handedOver = true;
    emit cancelled();
}

void exitpro::closeEvent(QCloseEvent *event)
{
    // Closed through the window system (it has no close box, but a window
    // manager may still ask): the operator did not confirm, so this counts
    // as a cancel.
    if (!m_handedOver)
        reportCancelled();
    event->accept();
}
