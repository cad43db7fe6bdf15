// The about window: its controls, the credit lines from the settings, and
// its three animations driven tick by tick (the float, the colours, the
// sentence), and how the main window opens it.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "ShellFixture.h"
#include "Twips.h"
#include "about/About.h"
#include "common/Settings.h"

namespace {

// The even entries of the sixteen-colour palette, in the order the first label takes them.
const QList<QColor> EvenPalette = {QColor(0, 0, 0),       QColor(0, 128, 0),   QColor(128, 0, 0),
                                   QColor(128, 128, 0),   QColor(128, 128, 128), QColor(0, 255, 0),
                                   QColor(255, 0, 0),     QColor(255, 255, 0)};

// Looks the label up by its object name, so a missing label gives nullptr, which the loop in
// windowAndControlsAreAsDesigned checks before using it.
QLabel *label(About &window, int number)
{
    return window.findChild<QLabel *>(QStringLiteral("Label%1").arg(number));
}

QString sentence(About &window)
{
    // Uses the lookup without a check, so every caller relies on Text1 existing.
    return window.findChild<QLineEdit *>(QStringLiteral("Text1"))->text();
}

QColor colourOf(QLabel *label)
{
    // Reads the WindowText role of the label's own palette, the role each colour test compares
    // against the application palette or the even palette entries.
    return label->palette().color(QPalette::WindowText);
}

// The tests drive the timers' handlers themselves.
void stopTimers(About &window)
{
    // With every timer stopped, the ticks in a test come only from the handler calls the test
    // makes, so the tick counts it checks stay exact.
    for (QTimer *timer : window.findChildren<QTimer *>())
        timer->stop();
}

int topInTwips(QLabel *label)
{
    // Turns the label's pixel top back into twips so it compares with design values such as 1920
    // and 990.
    return tw::twips(label->y());
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        prepareShellTests();
        qputenv("NORAVEL_AUTHOR", "دکتر نمونه، روانشناس باليني، درمانگاه نمونه");
        qputenv("NORAVEL_PHONE", "021-12345678");
        qputenv("NORAVEL_EMAIL", "author@example.org");
        qputenv("NORAVEL_WEB_HOST", "www.example.org");
        qputenv("NORAVEL_SHOP_HOST", "shop.example.org");
    }

    void windowAndControlsAreAsDesigned();
    void creditLinesComeFromTheSettings();
    void loadShowsSlotsOneToFourAndTheSpreadSentence();
    void storedSentenceHasItsShape();
    void firstLabelToReachTheTopReturnsWithSlotFive();
    void labelsCycleThroughNineSlots();
    void sentenceAssemblesIn323TicksAndStays();
    void onlyLabelsOneAndThreeChangeColour();
    void colourStepContinuesAtTheNextOpening();
    void exitButtonAndEscClose_data();
    void exitButtonAndEscClose();
    void mainWindowClosesItsPanelsAndOpensAboutModally();
};

void TestAbout::windowAndControlsAreAsDesigned()
{
    About window;
    window.show();
    // Both sides go through the tw helpers, so any rounding to pixels is the same on each side.
    QCOMPARE(window.size(), tw::size(8430, 7200));
    QCOMPARE(window.pos(), tw::point(1100, 1200));
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window.isModal());

    // Design places of Label1 to Label4 in twips; each x is the left of the design box, and the
    // box is 1005 twips wide.
    const QList<QPoint> places = {tw::point(6600, 1920), tw::point(6630, 2640), tw::point(6645, 3240),
                                  tw::point(6630, 3840)};
    for (int i = 1; i <= 4; ++i) {
        QLabel *l = label(window, i);
        QVERIFY(l);
        QCOMPARE(l->font().family(), QStringLiteral("Arial"));
        QCOMPARE(l->font().pointSizeF(), 15.75);
        QVERIFY(l->font().bold());
        QVERIFY(l->alignment() & Qt::AlignRight);
        QCOMPARE(l->layoutDirection(), Qt::RightToLeft);
        QVERIFY(!l->autoFillBackground());
        QCOMPARE(colourOf(l), QApplication::palette().color(QPalette::HighlightedText));
        // Sized to its text, growing leftwards from the right edge of its design place.
        QCOMPARE(l->y(), places[i - 1].y());
        // The right edge stays fixed while the width follows sizeHint, so a longer text grows the
        // label to the left.
        QCOMPARE(l->x() + l->width(), places[i - 1].x() + tw::px(1005));
        QCOMPARE(l->size(), l->sizeHint());
    }

    auto *text1 = window.findChild<QLineEdit *>(QStringLiteral("Text1"));
    QCOMPARE(text1->geometry(), tw::rect(2040, 6600, 4095, 285));
    QVERIFY(text1->isReadOnly());
    QVERIFY(text1->alignment() & Qt::AlignHCenter);
    QCOMPARE(text1->palette().color(QPalette::Text), QColor(0x00, 0x00, 0xC0));

    auto *exit = window.findChild<QToolButton *>(QStringLiteral("Command1"));
    QCOMPARE(exit->geometry(), tw::rect(6720, 6360, 915, 675));
    QCOMPARE(exit->text(), QStringLiteral("خروج"));
    QVERIFY(!exit->icon().isNull());

    // Timer1 drives the colours, Timer10 the float and Timer3 the sentence; the other tests call
    // their handlers directly instead.
    const QList<std::pair<const char *, int>> timers = {{"Timer1", 700}, {"Timer10", 55}, {"Timer3", 1}};
    for (const auto &[name, interval] : timers) {
        auto *timer = window.findChild<QTimer *>(QString::fromLatin1(name));
        QVERIFY2(timer && timer->isActive(), name);
        QCOMPARE(timer->interval(), interval);
    }
}

void TestAbout::creditLinesComeFromTheSettings()
{
    About window;
    QCOMPARE(window.creditLine(1), QStringLiteral("نام نرم افزار:"));
    QCOMPARE(window.creditLine(2), QStringLiteral(" نرم افزار پرسشنامه Noravel Noravel"));
    QCOMPARE(window.creditLine(3), QStringLiteral("برنامه نويس: ") + Settings::author() + u' ');
    QCOMPARE(window.creditLine(4), QStringLiteral("تلفن : 021-12345678 "));
    QCOMPARE(window.creditLine(5), QStringLiteral(" ايميل : author@example.org  "));
    QCOMPARE(window.creditLine(6), QStringLiteral(" وب سايت : www.example.org"));
    QCOMPARE(window.creditLine(7), QStringLiteral("فروشگاه : shop.example.org"));
    QVERIFY(Settings::author().startsWith(QStringLiteral("دکتر نمونه")));
    // Every slot past 7 is blank; in the float these show up as the empty gaps.
    for (int slot = 8; slot <= About::SlotCount; ++slot)
        QVERIFY(window.creditLine(slot).isEmpty());
}

void TestAbout::loadShowsSlotsOneToFourAndTheSpreadSentence()
{
    About window;
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(label(window, i)->text(), window.creditLine(i));
    // At load the line edit holds the stored sentence with all its blanks still in place; Timer3
    // ticks assemble it later.
    QCOMPARE(sentence(window), About::storedSentence());
}

void TestAbout::storedSentenceHasItsShape()
{
    const QString stored = About::storedSentence();
    // The 353 characters are 314 blanks, 8 dots and 31 ASCII letters, since 314 + 8 + 31 = 353.
    QCOMPARE(stored.size(), 353);
    QCOMPARE(stored.count(u' '), 314);
    QCOMPARE(stored.count(u'.'), 8);
    qsizetype letters = 0;
    for (QChar c : stored)
        letters += c.isLetter() && c.unicode() < 128 ? 1 : 0;
    QCOMPARE(letters, 31);
    QVERIFY(stored.startsWith(u' '));
    // Two dots stand together once the blanks are gone.
    QVERIFY(QString(stored).remove(u' ').contains(QStringLiteral("..")));
    // The final sentence holds the same 31 letters, split into 7 words.
    const QStringList words = About::finalSentence().split(u' ', Qt::SkipEmptyParts);
    QCOMPARE(words.size(), 7);
    QCOMPARE(words.join(QString()).size(), 31);
}

void TestAbout::firstLabelToReachTheTopReturnsWithSlotFive()
{
    About window;
    stopTimers(window);
    // Label1 starts at 1920 twips and rises 15 a tick: after 62 ticks it
    // stands at 990, and the 63rd tick sends it back to the bottom.
    for (int tick = 0; tick < 62; ++tick)
        window.Timer10_Timer();
    QCOMPARE(topInTwips(label(window, 1)), 990);
    QCOMPARE(label(window, 1)->text(), window.creditLine(1));

    window.Timer10_Timer();

    // The bottom is at 5700 twips, and the tick that wraps the label also lifts it by 15, so it
    // lands at 5685.
    QCOMPARE(topInTwips(label(window, 1)), 5700 - 15);
    QCOMPARE(label(window, 1)->text(), window.creditLine(5));
    for (int i = 2; i <= 4; ++i) {
        QCOMPARE(label(window, i)->text(), window.creditLine(i));
        // The other labels have not wrapped yet, so each stands at its start less 63 × 15 = 945
        // twips; for example Label2 is at 2640 − 945 = 1695.
        QCOMPARE(topInTwips(label(window, i)), (QList<int>{0, 0, 2640, 3240, 3840}[i] - 63 * 15));
    }
}

void TestAbout::labelsCycleThroughNineSlots()
{
    About window;
    stopTimers(window);
    // Each label that goes back to the bottom, with the text it takes there.
    QList<int> moved;
    QStringList texts;
    // The 4000-tick bound ends the loop even if the labels never wrap; otherwise it stops after 12
    // wraps.
    for (int tick = 0; tick < 4000 && moved.size() < 12; ++tick) {
        QList<int> before;
        for (int i = 1; i <= 4; ++i)
            before << label(window, i)->y();
        window.Timer10_Timer();
        for (int i = 1; i <= 4; ++i) {
            // The float only moves labels up, so a larger y after a tick can mean only a wrap to
            // the bottom.
            if (label(window, i)->y() > before[i - 1]) {
                moved << i;
                texts << label(window, i)->text();
            }
        }
    }
    // Labels wrap in the order of their starting heights, each once per round.
    QCOMPARE(moved, (QList<int>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
    // Slots 5, 6, 7, the two blank gaps 8 and 9, then 1 again.
    const QList<int> cycle = {5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < cycle.size(); ++i)
        QCOMPARE(texts[i], window.creditLine(cycle[i]));
    QVERIFY(texts[3].isEmpty() && texts[4].isEmpty());
}

void TestAbout::sentenceAssemblesIn323TicksAndStays()
{
    About window;
    stopTimers(window);
    QString previous = sentence(window);
    // Each of the first 314 ticks takes away one blank, from the left.
    for (int tick = 1; tick <= 314; ++tick) {
        window.Timer3_Timer();
        const QString now = sentence(window);
        // indexOf finds the leftmost blank, so each tick must remove exactly that one; after 314
        // ticks, the count from storedSentenceHasItsShape, no blank is left.
        QCOMPARE(now, QString(previous).remove(previous.indexOf(u' '), 1));
        previous = now;
    }
    // 39 characters: the 31 letters and the 8 dots.
    QCOMPARE(previous, QStringLiteral("Written.with.care.by.the.Noravel.team.."));
    // One tick turns to the dots, then eight turn them into blanks.
    window.Timer3_Timer();
    // The 315th tick changes nothing that can be seen.
    QCOMPARE(sentence(window), previous);
    for (int tick = 1; tick <= 8; ++tick) {
        window.Timer3_Timer();
        // Only the number of dots is checked, so this test does not fix the order in which the
        // dots turn into blanks.
        QCOMPARE(sentence(window).count(u'.'), 8 - tick);
    }
    QCOMPARE(sentence(window), About::finalSentence());
    // The two trailing blanks come from the two dots that stood together at the end.
    QCOMPARE(sentence(window), QStringLiteral("Written with care by the Noravel team  "));
    // Fifty extra ticks confirm the sentence stays as it is once it has been assembled.
    for (int tick = 0; tick < 50; ++tick)
        window.Timer3_Timer();
    QCOMPARE(sentence(window), About::finalSentence());
}

void TestAbout::onlyLabelsOneAndThreeChangeColour()
{
    About window;
    stopTimers(window);
    QList<QColor> third;
    QList<QColor> taken;
    for (int tick = 0; tick < 10; ++tick) {
        window.Timer1_Timer();
        taken << colourOf(label(window, 1));
        third << colourOf(label(window, 3));
        // Labels 2 and 4 keep the HighlightedText colour they were given when the window was
        // built.
        QCOMPARE(colourOf(label(window, 2)), QApplication::palette().color(QPalette::HighlightedText));
        QCOMPARE(colourOf(label(window, 4)), QApplication::palette().color(QPalette::HighlightedText));
    }
    // The first label steps through the even entries, wrapping after 14.
    const int at = EvenPalette.indexOf(taken.first());
    QVERIFY(at >= 0);
    for (int tick = 0; tick < taken.size(); ++tick)
        QCOMPARE(taken[tick], EvenPalette[(at + tick) % EvenPalette.size()]);
    // The third label takes a fresh colour each tick.
    QVERIFY(QSet<QRgb>({third[0].rgb(), third[1].rgb(), third[2].rgb(), third[3].rgb()}).size() > 1);
}

void TestAbout::colourStepContinuesAtTheNextOpening()
{
    // Set inside the scope below, so that it can be read after the first window is gone.
    int last = -1;
    {
        // This window is destroyed at the closing brace, so the next window can only continue the
        // step from state that outlives a single window.
        About window;
        stopTimers(window);
        window.Timer1_Timer();
        window.Timer1_Timer();
        last = EvenPalette.indexOf(colourOf(label(window, 1)));
        QVERIFY(last >= 0);
    }
    About again;
    stopTimers(again);
    again.Timer1_Timer();
    // For example, if last is 1, the expected colour is EvenPalette[2], which is (128, 0, 0).
    QCOMPARE(colourOf(label(again, 1)), EvenPalette[(last + 1) % EvenPalette.size()]);
}

void TestAbout::exitButtonAndEscClose_data()
{
    // Both rows must end with the window hidden.
    QTest::addColumn<bool>("esc");
    QTest::newRow("exit button") << false;
    QTest::newRow("Esc") << true;
}

void TestAbout::exitButtonAndEscClose()
{
    QFETCH(bool, esc);
    About window;
    window.show();
    // Making the window active first lets the Escape key reach it.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (esc)
        QTest::keyClick(&window, Qt::Key_Escape);
    else
        QTest::mouseClick(window.findChild<QToolButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    // The window lives on the stack, so the test checks that it is hidden, not that it was
    // deleted.
    QVERIFY(!window.isVisible());
}

void TestAbout::mainWindowClosesItsPanelsAndOpensAboutModally()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    // Command9 opens Frame8 first, so there is a panel for opening the about window to close.
    QTest::mouseClick(f.control<QPushButton>("Command9"), Qt::LeftButton);
    QVERIFY(f.control("Frame8")->isVisible());
    bool seen = false;
    bool panelsHidden = false;
    // The check is queued before the click because the click on Command12 returns only after the
    // about window closes; the lambda runs inside that window's event loop, records what it sees
    // and presses exit to end it.
    QTimer::singleShot(0, [&] {
        auto *about = qobject_cast<About *>(QApplication::activeModalWidget());
        seen = about && about->isVisible();
        panelsHidden = !f.control("Frame8")->isVisible();
        if (about)
            QTest::mouseClick(about->findChild<QToolButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    });
    QTest::mouseClick(f.control<QPushButton>("Command12"), Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY(panelsHidden);
    QVERIFY(f.window->isVisible());
    // After exit, no modal window is left open.
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
