// The exit confirmation: its look, the picture buttons under real pointer
// paths, Esc, cancel, the close request, the blinking check box, and the
// main window's ways of leaving that lead to it.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "safety/Frmbackup.h"
#include "PictureBox.h"
#include "SafetyFixture.h"
#include "safety/SafetyText.h"
#include "Twips.h"
#include "safety/exitpro.h"

namespace {

// Looks up a descendant by object name and type with findChild, which yields null when nothing
// matches; the callers dereference the result without a check, so every name they pass must exist
// with that type.
template <typename T = QWidget>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

// The pointer and the button go through the window system, which delivers
// them to whatever lies under the pointer, as for an operator.
void moveTo(QWidget *window, QPoint pos)
{
    // The position is taken in the top-level window's own coordinates, and each caller passes
    // child geometry in that frame.
    QTest::mouseMove(window->windowHandle(), pos);
}

void clickAt(QWidget *window, QPoint pos)
{
    // Presses and releases the left button with no modifier at pos; the tests move the pointer
    // there first, so the picture under it is already highlighted when the click lands.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
}

QPoint centreOf(QWidget *window, const char *name)
{
    // The centre of the child's geometry, which is in its parent's coordinates; callers hand it
    // straight to moveTo and clickAt as a window position.
    return child(window, name)->geometry().center();
}

exitpro *openExitPrompt()
{
    // Made through Frm1::newExitPrompt rather than by constructing exitpro. Cancelling or closing
    // this prompt brings a main window back, while the bare exitpro in cancelIsToldOnce leaves
    // none.
    auto *w = Frm1::newExitPrompt();
    w->show();
    // Activation lets key presses such as Esc reach the prompt; tests that press keys still wait
    // for qWaitForWindowActive before sending them.
    w->activateWindow();
    return w;
}

void fire(QWidget *window, const char *timer)
{
    // Emits the timer's timeout by name, so one tick runs at once without waiting the 500 ms
    // interval; whether the timer stays active afterwards is up to the connected slots.
    QMetaObject::invokeMethod(child<QTimer>(window, timer), "timeout");
}

} // namespace

class TestExitpro : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before every test function; each test then builds its own SafetyFixture, which
    // also collects the end codes checked later.
    void initTestCase() { prepareShellTests(); }

    void windowIsLaidOutAsDesigned();
    void pointerPathsThenClick_data();
    void pointerPathsThenClick();
    void onlyTheHighlightedPicturesTakeClicks();
    void escConfirms_data();
    void escConfirms();
    void closeRequestBringsTheMainWindowBack();
    void cancelIsToldOnce_data();
    void cancelIsToldOnce();
    void checkBoxBlinks();
    void leavingAlwaysGoesThroughTheConfirmation_data();
    void leavingAlwaysGoesThroughTheConfirmation();
};

void TestExitpro::windowIsLaidOutAsDesigned()
{
    SafetyFixture f;
    exitpro *w = openExitPrompt();
    QCOMPARE(w->objectName(), QStringLiteral("exitpro"));
    QCOMPARE(w->windowTitle(), QStringLiteral("تهيه نسخه پشتيبان"));
    // Position and size are written in the form's own units and converted with the tw helpers, so
    // these comparisons follow the form's layout figures.
    QCOMPARE(w->pos(), tw::point(5000, 4500));
    QCOMPARE(w->size(), tw::size(4365, 3330));
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w->windowType(), Qt::Tool); // not in the task bar
    QCOMPARE(w->palette().color(QPalette::Window), QColor(0x00, 0xC0, 0xC0));

    auto *label = child<QLabel>(w, "Label1");
    QCOMPARE(label->text(), QStringLiteral("آيا براي خروج از برنامه اطمينان داريد"));
    QCOMPARE(label->geometry(), tw::rect(360, 480, 3552, 1032));
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QCOMPARE(label->font().pointSizeF(), 13.5);
    QVERIFY(label->font().bold());

    auto *check = child<QCheckBox>(w, "Check1");
    QCOMPARE(check->text(), QStringLiteral("تهيه نسخه پشتيبان"));
    QVERIFY(!check->isChecked());
    QCOMPARE(check->geometry(), tw::rect(840, 1440, 2475, 375));
    QCOMPARE(check->palette().color(QPalette::Window), QColor(0xC0, 0xFF, 0xFF));
    QCOMPARE(check->palette().color(QPalette::WindowText), QColor(0x80, 0x40, 0x40));
    QCOMPARE(check->font().pointSizeF(), 12.0);
    QVERIFY(check->font().bold());

    // k1 and k2 share one rectangle, and c1 and c2 share another. Highlighting is therefore done
    // by showing one picture and hiding its twin in the same spot, and only the normal pair is
    // visible at start.
    for (const char *name : {"k1", "k2"})
        QCOMPARE(child(w, name)->geometry(), tw::rect(2460, 2220, 1440, 525));
    for (const char *name : {"c1", "c2"})
        QCOMPARE(child(w, name)->geometry(), tw::rect(360, 2220, 1440, 525));
    QVERIFY(child(w, "k1")->isVisible() && child(w, "c1")->isVisible());
    QVERIFY(child(w, "k2")->isHidden() && child(w, "c2")->isHidden());
    for (const char *name : {"k1", "k2", "c1", "c2"}) {
        QCOMPARE(child(w, name)->cursor().shape(), Qt::BitmapCursor); // the program's own pointer
        // Each of the four pictures is a QLabel that must carry a pixmap; an empty one would leave
        // nothing to see or point at.
        QVERIFY(!child<QLabel>(w, name)->pixmap().isNull());
    }
    // The Esc button lies outside the visible area.
    auto *esc = child(w, "Command1");
    QCOMPARE(esc->geometry(), tw::rect(12420, 1305, 195, 195));
    // Since Command1 lies outside the window's rectangle, no pointer can reach it, and the Esc
    // tests press the key instead of clicking.
    QVERIFY(!w->rect().intersects(esc->geometry()));

    for (const char *name : {"Timer2", "Timer3", "tmCaptionAnimate"}) {
        auto *timer = child<QTimer>(w, name);
        // The name is the failure message, so a failing run says which timer was missing or
        // stopped; the null check comes first to keep isActive from being called on nothing.
        QVERIFY2(timer && timer->isActive(), name);
        QCOMPARE(timer->interval(), 500);
    }
}

void TestExitpro::pointerPathsThenClick_data()
{
    QTest::addColumn<QString>("button"); // "k" confirm, "c" cancel
    QTest::addColumn<QString>("path");
    // Ten rows in all, two buttons times five paths, named for example "k: straight on" or "c: via
    // the other".
    for (const char *button : {"k", "c"}) {
        for (const char *path : {"straight on", "wandering inside", "out and back", "from the edge", "via the other"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(button), QLatin1String(path))))
                << QString::fromLatin1(button) << QString::fromLatin1(path);
    }
}

void TestExitpro::pointerPathsThenClick()
{
    QFETCH(QString, button);
    QFETCH(QString, path);
    SafetyFixture f;
    QPointer<exitpro> w = openExitPrompt();
    // For button "k" these are "k1" (normal) and "k2" (highlighted), and the same holds for "c".
    const QByteArray normal = (button + u'1').toLatin1();
    const QByteArray lit = (button + u'2').toLatin1();
    const QRect place = child(w, normal.constData())->geometry();
    const QPoint centre = place.center();
    // A point on the bare background, away from both pictures; every path starts here so no
    // picture is highlighted beforehand.
    const QPoint background(tw::px(2200), tw::px(300));

    moveTo(w, background);
    if (path == QLatin1String("straight on")) {
        moveTo(w, centre);
    } else if (path == QLatin1String("wandering inside")) {
        for (int i = 0; i < 12; ++i)
            moveTo(w, place.topLeft() + QPoint(2 + (i * 37) % (place.width() - 4), 2 + (i * 11) % (place.height() - 4)));
        moveTo(w, centre);
    } else if (path == QLatin1String("out and back")) {
        moveTo(w, centre);
        moveTo(w, background);
        // Leaving the picture must restore the normal image before the pointer comes back.
        QVERIFY(child(w, normal.constData())->isVisible());
        moveTo(w, centre + QPoint(5, 0));
        moveTo(w, centre);
    } else if (path == QLatin1String("from the edge")) {
        // Starts 6 px left of the picture and steps 3 px toward the centre, so the border is
        // crossed partway through the steps.
        for (int x = place.left() - 6; x <= centre.x(); x += 3)
            moveTo(w, QPoint(x, centre.y()));
    } else {
        // First highlights the other button, then the background, then the target, checking that
        // highlights do not stick across pictures.
        const QPoint other = child(w, button == QLatin1String("k") ? "c1" : "k1")->geometry().center();
        moveTo(w, other);
        moveTo(w, background);
        moveTo(w, centre);
    }
    // The highlighted picture stays while the pointer moves on it.
    for (int i = 0; i < 5; ++i) {
        // Jiggles ±3 px around the centre; the highlight must survive repeated moves that never
        // leave the picture.
        moveTo(w, centre + QPoint(i % 2 ? 3 : -3, 0));
        QVERIFY(child(w, lit.constData())->isVisible());
        QVERIFY(child(w, normal.constData())->isHidden());
    }
    moveTo(w, centre);
    clickAt(w, centre);

    if (button == QLatin1String("k")) {
        // Confirming records end code 0 exactly once and opens no other window.
        QCOMPARE(f.endCodes, QList<int>{0});
    } else {
        QVERIFY(f.endCodes.isEmpty());
        // QTRY_VERIFY keeps processing events until the QPointer turns null, which allows a
        // deletion that happens after the click returns.
        QTRY_VERIFY(w.isNull());
        QVERIFY(shownWindow<Frm1>());
    }
}

void TestExitpro::onlyTheHighlightedPicturesTakeClicks()
{
    SafetyFixture f;
    QPointer<exitpro> w = openExitPrompt();
    // The normal pictures do not react to a click.
    QTest::mouseClick(child(w, "k1"), Qt::LeftButton);
    QTest::mouseClick(child(w, "c1"), Qt::LeftButton);
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(w && w->isVisible());
    QVERIFY(!shownWindow<Frm1>());

    // Moving from a picture onto the background brings both normal ones back.
    moveTo(w, centreOf(w, "k1"));
    QVERIFY(child(w, "k2")->isVisible());
    moveTo(w, centreOf(w, "c1"));
    QVERIFY(child(w, "c2")->isVisible());
    // A second background point below the check box; reaching it from c1 must put both normal
    // pictures back.
    moveTo(w, QPoint(tw::px(2200), tw::px(1900)));
    QVERIFY(child(w, "k1")->isVisible() && child(w, "c1")->isVisible());
    QVERIFY(child(w, "k2")->isHidden() && child(w, "c2")->isHidden());
}

void TestExitpro::escConfirms_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::newRow("no backup") << false;
    QTest::newRow("backup") << true;
}

void TestExitpro::escConfirms()
{
    QFETCH(bool, ticked);
    SafetyFixture f;
    QPointer<exitpro> w = openExitPrompt();
    // Waits for activation before the click and key press, so Esc goes to this window.
    QVERIFY(QTest::qWaitForWindowActive(w));
    if (ticked)
        QTest::mouseClick(child(w, "Check1"), Qt::LeftButton);
    QCOMPARE(child<QCheckBox>(w, "Check1")->isChecked(), ticked);
    QTest::keyClick(w->windowHandle(), Qt::Key_Escape);

    if (!ticked) {
        QCOMPARE(f.endCodes, QList<int>{0});
        QVERIFY(!shownWindow<Frmbackup>());
        return;
    }
    QVERIFY(f.endCodes.isEmpty());
    Frmbackup *backup = shownWindow<Frmbackup>();
    QVERIFY(backup);
    // The backup window opens at its own fixed place, independent of the prompt's.
    QCOMPARE(backup->pos(), tw::point(2340, 765));
    // The confirmation is hidden, not closed, while the backup window runs.
    QVERIFY(w);
    QVERIFY(w->isHidden());
    // Exactly one backup window, checking that Esc did not open a second.
    QCOMPARE(windowsOf<Frmbackup>(), 1);
}

void TestExitpro::closeRequestBringsTheMainWindowBack()
{
    SafetyFixture f;
    QPointer<exitpro> w = openExitPrompt();
    QCloseEvent close;
    // Sent to the QWindow, as the window system would for a close box; the event must end up
    // accepted.
    QApplication::sendEvent(w->windowHandle(), &close);
    QVERIFY(close.isAccepted());
    QTRY_VERIFY(w.isNull());
    QVERIFY(f.endCodes.isEmpty());
    Frm1 *main = shownWindow<Frm1>();
    QVERIFY(main);
    QCOMPARE(main->findChild<QLineEdit *>(QStringLiteral("Text3"))->text(), QStringLiteral("2"));
    // One main window, not a copy added beside an existing one.
    QCOMPARE(windowsOf<Frm1>(), 1);
}

void TestExitpro::cancelIsToldOnce_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("told");
    // told is how many times cancelled fires. A close request after cancel must not fire it a
    // second time, and Esc or backup followed by close fire it never.
    QTest::newRow("cancel") << "cancel" << 1;
    QTest::newRow("close request") << "close" << 1;
    QTest::newRow("cancel, then a close request before the window is gone") << "cancel close" << 1;
    QTest::newRow("Esc") << "esc" << 0;
    QTest::newRow("backup, then a close request") << "backup close" << 0;
}

// Made by itself, the confirmation knows no main window: it only tells
// whoever opened it, once, that the operator stayed.
void TestExitpro::cancelIsToldOnce()
{
    QFETCH(QString, way);
    QFETCH(int, told);
    SafetyFixture f;
    // Built directly instead of through Frm1, so no main window may appear in any row.
    QPointer<exitpro> w = new exitpro;
    w->show();
    w->activateWindow();
    QSignalSpy cancelled(w.data(), &exitpro::cancelled);
    // Steps are run in order from the space-separated way, so "cancel close" cancels and then
    // sends a close request. The check inside the loop requires the window to still exist at each
    // step.
    for (const QString &step : way.split(u' ')) {
        QVERIFY(w);
        if (step == QLatin1String("cancel")) {
            w->cancel(); // what the cancel picture does (the pointer's way there is tested above)
        } else if (step == QLatin1String("close")) {
            QCloseEvent close;
            QApplication::sendEvent(w->windowHandle(), &close);
        } else {
            if (step == QLatin1String("backup"))
                QTest::mouseClick(child(w, "Check1"), Qt::LeftButton);
            QVERIFY(QTest::qWaitForWindowActive(w));
            QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
        }
    }
    QCOMPARE(cancelled.count(), told);
    QVERIFY(!shownWindow<Frm1>());
}

void TestExitpro::checkBoxBlinks()
{
    SafetyFixture f;
    exitpro *w = openExitPrompt();
    auto *check = child<QCheckBox>(w, "Check1");
    // Ticked first so the loop can prove the blinking never clears the tick.
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(check->isChecked());
    auto *timer2 = child<QTimer>(w, "Timer2");
    auto *timer3 = child<QTimer>(w, "Timer3");

    // Both timers run from load; the first tick of each sets its text.
    fire(w, "Timer2");
    // Timer2's first tick sets the title with a leading space and stops Timer2 while Timer3 keeps
    // running.
    QCOMPARE(w->windowTitle(), QStringLiteral(" تهيه نسخه پشتيبان"));
    QVERIFY(!timer2->isActive() && timer3->isActive());
    fire(w, "tmCaptionAnimate");
    QCOMPARE(check->text(), QStringLiteral(" تهيه نسخه پشتيبان"));
    // Then the two alternate, and the box's text follows every 500 ms.
    const QStringList texts = {QStringLiteral("پشتيبان گيري"), QStringLiteral(" تهيه نسخه پشتيبان")};
    for (int i = 0; i < 4; ++i) {
        // For i = 0 the Timer3 tick starts Timer2 and stops itself, and tmCaptionAnimate then
        // shows texts[0]. For i = 1 the roles swap and texts[1] follows.
        fire(w, i % 2 ? "Timer2" : "Timer3");
        QCOMPARE(timer2->isActive(), i % 2 == 0);
        QCOMPARE(timer3->isActive(), i % 2 == 1);
        fire(w, "tmCaptionAnimate");
        QCOMPARE(check->text(), texts[i % 2]);
        QVERIFY(check->isChecked()); // the tick stays
    }
}

void TestExitpro::leavingAlwaysGoesThroughTheConfirmation_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("exit button") << "button";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

// The main window leaves, the operator cancels and gets a fresh main window,
// leaves again the same way and confirms.
void TestExitpro::leavingAlwaysGoesThroughTheConfirmation()
{
    QFETCH(QString, way);
    SafetyFixture f;
    QVERIFY(f.loadMainWindow());
    // QVERIFY inside the lambda returns only from the lambda, so a failed activation wait is
    // recorded but the test body carries on.
    const auto leave = [&](Frm1 *main) {
        if (way == QLatin1String("button")) {
            QTest::mouseClick(main->findChild<QPushButton *>(QStringLiteral("Command6")), Qt::LeftButton);
        } else if (way == QLatin1String("esc")) {
            main->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(main));
            QTest::keyClick(main->windowHandle(), Qt::Key_Escape);
        } else {
            QCloseEvent close;
            QApplication::sendEvent(main->windowHandle(), &close);
        }
    };

    QPointer<Frm1> first = f.window;
    leave(first);
    // The first main window is deleted before the prompt is checked, so the prompt is all that
    // remains on screen.
    QTRY_VERIFY(first.isNull()); // the main window was unloaded
    QCOMPARE(windowsOf<exitpro>(), 1);
    exitpro *prompt = shownWindow<exitpro>();
    QVERIFY(prompt);
    // Opened from the main window the prompt sits higher than the one from openExitPrompt, which
    // the layout test finds at 4500.
    QCOMPARE(prompt->pos(), tw::point(5000, 1500));
    QVERIFY(f.endCodes.isEmpty());

    // From the background onto c1, so the cancel picture is highlighted before it is clicked.
    moveTo(prompt, QPoint(tw::px(2200), tw::px(300)));
    moveTo(prompt, centreOf(prompt, "c1"));
    clickAt(prompt, centreOf(prompt, "c1"));
    QTRY_COMPARE(windowsOf<exitpro>(), 0);
    // A new main window object, since the first is already gone; Text3 shows "2" as after a close
    // request.
    QPointer<Frm1> second = shownWindow<Frm1>();
    QVERIFY(second);
    QCOMPARE(second->findChild<QLineEdit *>(QStringLiteral("Text3"))->text(), QStringLiteral("2"));
    QVERIFY(f.endCodes.isEmpty());

    leave(second);
    QTRY_VERIFY(second.isNull());
    prompt = shownWindow<exitpro>();
    QVERIFY(prompt);
    prompt->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(prompt));
    // Esc with the box unticked confirms at once, and the only end code recorded is 0.
    QTest::keyClick(prompt->windowHandle(), Qt::Key_Escape);
    QCOMPARE(f.endCodes, QList<int>{0});
}

QTEST_MAIN(TestExitpro)
#include "tst_exitpro.moc"
