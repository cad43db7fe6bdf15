/*
 * Runs the about window: a background picture, four right-aligned credit labels that float upward,
 * an exit button, and a read-only box in which a credit sentence assembles. The constructor fills
 * the labels and then starts three timers. Timer10 moves the labels and sends the topmost back to
 * the bottom with the next credit slot. Timer1 recolours the first and third labels. Timer3 edits
 * the sentence one step per tick until it reads as finalSentence(). Label positions are kept in
 * twips in m_tops and m_rightEdges, and placeLabel() turns them into widget positions.
 */
#include "About.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRandomGenerator>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "AboutText.h"
#include "Fonts.h"
#include "Twips.h"
#include "common/Settings.h"

namespace {

// The window's fixed size in twips; WindowHeight also sets where a recycled label restarts (7200 -
// 1500 = 5700).
constexpr int WindowWidth = 8430;
constexpr int WindowHeight = 7200;
// A label that has floated up to this top (twips) goes back to the bottom.
constexpr int FloatTop = 1000;
// Twips each label rises per float tick.
constexpr int FloatStep = 15;
// Slot after which the slot counter starts over at 1, so slots 8 and 9 (left empty) make the blank
// gaps.
constexpr int LastSlotInCycle = 9;

// The even entries of the sixteen-colour palette, the only ones the first
// label takes: entry 2 * i is Palette[i].
constexpr std::array<QRgb, 8> Palette = {
    qRgb(0, 0, 0),       qRgb(0, 128, 0),   qRgb(128, 0, 0),   qRgb(128, 128, 0),
    qRgb(128, 128, 128), qRgb(0, 255, 0),   qRgb(255, 0, 0),   qRgb(255, 255, 0),
};

// Where the first label's colour stands; it continues from one opening of
// the window to the next.
int colorStep = 0;

// The credit sentence with a dot in each word gap and two at its end; the
// dots become blanks once the letters stand together.
constexpr QLatin1StringView CompactSentence("Written.with.care.by.the.Noravel.team..");
// Blanks before the first character, and before each of the others.
constexpr int LeadingBlanks = 10;
constexpr int BlanksBetween = 8;

} // namespace

QString About::storedSentence()
{
    // For a sentence starting "Wr" this gives 10 blanks, "W", 8 blanks, "r". Removing every blank
    // gives back CompactSentence, which is what Timer3's first phase relies on.
    QString text = QString(LeadingBlanks, u' ');
    for (qsizetype i = 0; i < CompactSentence.size(); ++i) {
        if (i > 0)
            text += QString(BlanksBetween, u' ');
        text += QLatin1Char(CompactSentence.at(i));
    }
    return text;
}

QString About::finalSentence()
{
    // The trailing ".." becomes two blanks, so the final sentence ends in two spaces.
    return QString(CompactSentence).replace(u'.', u' ');
}

About::About(QWidget *owner)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("About"));
    setWindowModality(Qt::ApplicationModal);
    if (owner) {
        // Standing over the owner keeps the window out of the task bar.
        winId();
        // windowHandle() is null until a native window exists, which the winId() call above
        // forces.
        windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
    tw::fixWindowSize(this, WindowWidth, WindowHeight);
    m_background = std::make_unique<Picture>(QStringLiteral(":/pictures/about-background.svg"));

    static const std::array<int, 4> lefts = {6600, 6630, 6645, 6630};
    static const std::array<int, 4> tops = {1920, 2640, 3240, 3840};
    const QColor highlightText = QApplication::palette().color(QPalette::HighlightedText);
    for (int i = 0; i < 4; ++i) {
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setFont(Fonts::font(QStringLiteral("Arial"), 15.75));
        label->setLayoutDirection(Qt::RightToLeft);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, highlightText);
        label->setPalette(colours);
        m_labels[i] = label;
        m_tops[i] = tops[i];
        // Labels are right-aligned, so placeLabel() subtracts each label's width from this right
        // edge.
        m_rightEdges[i] = lefts[i] + 1005;
    }

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setAlignment(Qt::AlignCenter);
    Text1->setLayoutDirection(Qt::LeftToRight);
    Text1->setFont(Fonts::font(QStringLiteral("MS Sans Serif"), 8.25));
    QPalette sentenceColours = Text1->palette();
    sentenceColours.setColor(QPalette::Text, QColor(0x00, 0x00, 0xC0));
    sentenceColours.setColor(QPalette::Base, QApplication::palette("QScrollBar").color(QPalette::Button));
    Text1->setPalette(sentenceColours);
    tw::place(Text1, 2040, 6600, 4095, 285);

    Command1 = new QToolButton(this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setText(AboutText::ExitCaption());
    Command1->setFont(Fonts::font(QStringLiteral("B Nazanin"), 10));
    Command1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Command1->setIcon(Picture(QStringLiteral(":/pictures/about-exit.svg")).icon(QSize(64, 64)));
    Command1->setIconSize(QSize(24, 24));
    Command1->setStyleSheet(QStringLiteral("QToolButton#Command1 { background-color: #FF8080; color: #000000; "
                                           "border: 1px solid #9a3030; border-radius: 3px; }"));
    tw::place(Command1, 6720, 6360, 915, 675);
    connect(Command1, &QToolButton::clicked, this, &QDialog::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc goes through the button's click, so it closes the window exactly as the button does.
    connect(esc, &QShortcut::activated, Command1, &QToolButton::click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(700);
    connect(Timer1, &QTimer::timeout, this, &About::Timer1_Timer);
    Timer10 = new QTimer(this);
    Timer10->setObjectName(QStringLiteral("Timer10"));
    Timer10->setInterval(55);
    connect(Timer10, &QTimer::timeout, this, &About::Timer10_Timer);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setTimerType(Qt::PreciseTimer);
    Timer3->setInterval(1);
    connect(Timer3, &QTimer::timeout, this, &About::Timer3_Timer);

    // Load.
    tw::placeWindow(this, 1100, 1200);
    Timer3->start();
    Text1->setText(storedSentence());
    Text1->setCursorPosition(0);
    // First phase: each Timer3 tick removes the first blank (search " ", replace with nothing).
    m_searchText = QStringLiteral(" ");
    m_replaceText.clear();

    // Only slots 1 to 7 are filled; slots 8 to 11 stay empty.
    m_creditLines[1] = AboutText::ProgramNameHeading();
    m_creditLines[2] = u' ' + AboutText::QuestionnaireWords() + QStringLiteral(" Noravel Noravel");
    m_creditLines[3] = AboutText::AuthorHeading() + Settings::author() + u' ';
    m_creditLines[4] = AboutText::PhoneHeading() + Settings::phone() + u' ';
    m_creditLines[5] = AboutText::EmailHeading() + Settings::email() + QStringLiteral("  ");
    m_creditLines[6] = AboutText::WebHeading() + Settings::webHost();
    m_creditLines[7] = AboutText::ShopHeading() + Settings::shopHost();
    for (int i = 0; i < 4; ++i) {
        m_labels[i]->setText(m_creditLines[i + 1]);
        placeLabel(i);
    }
    // The labels show slots 1 to 4, so the first label recycled takes slot 5.
    m_nextLine = 4;

    Timer1->start();
    Timer10->start();
}

About::~About() = default;

QString About::creditLine(int slot) const
{
    // Slot 0 and any slot past 11 read as empty text.
    return slot >= 1 && slot <= SlotCount ? m_creditLines[slot] : QString();
}

void About::placeLabel(int index)
{
    QLabel *label = m_labels[index];
    // The label is resized to its current text first, so a longer line extends further left.
    label->adjustSize();
    const int width = label->width();
    label->move(tw::px(m_rightEdges[index]) - width, tw::px(m_tops[index]));
}

void About::Timer1_Timer()
{
    // colorStep runs 0, 2, ..., 14, giving Palette[0] to Palette[7]; once it reaches 16 it is
    // reset here. It lives outside the class, so a new window continues the cycle.
    if (colorStep > 15)
        colorStep = 0;
    QPalette first = m_labels[0]->palette();
    first.setColor(QPalette::WindowText, QColor::fromRgb(Palette[colorStep / 2]));
    m_labels[0]->setPalette(first);
    colorStep += 2;

    QRandomGenerator *random = QRandomGenerator::global();
    // Each channel is rounded from [0, 1) × 255, giving 0 to 255.
    const int red = qRound(random->generateDouble() * 255);
    const int green = qRound(random->generateDouble() * 255);
    const int blue = qRound(random->generateDouble() * 255);
    QPalette third = m_labels[2]->palette();
    third.setColor(QPalette::WindowText, QColor(red, green, blue));
    m_labels[2]->setPalette(third);
}

void About::Timer10_Timer()
{
    for (int i = 0; i < 4; ++i) {
        // At most one label is recycled per tick: the first in array order whose top has reached
        // FloatTop.
        if (m_tops[i] <= FloatTop) {
            m_tops[i] = WindowHeight - 1500;
            ++m_nextLine;
            m_labels[i]->setText(creditLine(m_nextLine));
            break;
        }
    }
    // After the blank slot 9 is handed out the counter drops to 0, so the next recycled label gets
    // slot 1.
    if (m_nextLine == LastSlotInCycle)
        m_nextLine = 0;
    for (int i = 0; i < 4; ++i) {
        // The label just reset moves as well, so it ends this tick at 5685 rather than 5700.
        m_tops[i] -= FloatStep;
        placeLabel(i);
    }
}

void About::Timer3_Timer()
{
    // Once the search and replace texts are equal, or the search is empty, a tick does nothing.
    if (m_replaceText == m_searchText || m_searchText.isEmpty())
        return;
    QString text = Text1->text();
    const qsizetype at = text.indexOf(m_searchText);
    // No occurrence is left. With blanks exhausted the second phase starts and turns dots into
    // blanks. With dots exhausted the timer stops.
    if (at < 0) {
        if (m_searchText == QLatin1String(".")) {
            // The sentence stands in its final form; later ticks would change nothing.
            Timer3->stop();
        }
        m_searchText = QStringLiteral(".");
        m_replaceText = QStringLiteral(" ");
        return;
    }
    // Only the first occurrence changes per tick: "W        r" loses one blank per tick until it
    // reads "Wr".
    text.replace(at, m_searchText.size(), m_replaceText);
    Text1->setText(text);
    // Keeps the start of the text in view while it is longer than the box.
    Text1->setCursorPosition(0);
}

void About::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The picture is drawn scaled to the whole window.
    m_background->render(painter, QRectF(rect()));
}
