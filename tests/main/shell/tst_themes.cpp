// Dressing the main window in the stored theme at load, the theme panel and
// the theme confirmation window.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "Frmskin.h"
#include "ShellFixture.h"
#include "Skin.h"
#include "Twips.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"

namespace {

// Writes the value into field TH of the Theme record and fails the test at once if the update is
// refused; tests call it before loadMainWindow so the load reads it.
void storeTheme(const QString &value)
{
    AssessmentStore store;
    RecordView *settings = store.open(QStringLiteral("Theme"));
    settings->setField(QStringLiteral("TH"), value);
    QVERIFY(settings->update());
}

// Reads TH through a fresh store, so it shows what a button wrote to the database, not what any
// window holds.
QString storedTheme()
{
    AssessmentStore store;
    return store.open(QStringLiteral("Theme"))->getField(QStringLiteral("TH"));
}

// Returns the first visible Frmskin among the top-level widgets, or null; since hidden ones don't
// count, QTRY_VERIFY(!confirmationWindow()) can wait for it to close.
Frmskin *confirmationWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<Frmskin *>(w); s && s->isVisible())
            return s;
    return nullptr;
}

// Same search for Frm1; null while the confirmation is up shows the main window was unloaded
// rather than just covered.
Frm1 *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<Frm1 *>(w); m && m->isVisible())
            return m;
    return nullptr;
}

// Sends the move straight to the widget with no button held, skipping the window system, so it
// reaches that widget even where another lies on top of it.
void moveMouse(QWidget *widget, QPointF local)
{
    QMouseEvent move(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace

class TestThemes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }
    void mainWindowWearsTheStoredTheme_data();
    void mainWindowWearsTheStoredTheme();
    void unusableSkinFileLeavesTheStandardLook_data();
    void unusableSkinFileLeavesTheStandardLook();
    void themeButtonReloadsTheMainWindow();
    void firstThemeButtonStoresZero();
    void confirmationTakesEveryClick_data();
    void confirmationTakesEveryClick();
    void enterOnTheConfirmationBringsTheMainWindowBack();
    void closingTheConfirmationBringsTheMainWindowBack();
};

// An empty file name means no skin is loaded: of these rows, only 7 and 2 name a file.
void TestThemes::mainWindowWearsTheStoredTheme_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("file");
    QTest::newRow("7") << "7" << "Comander.skn";
    QTest::newRow("2") << "2" << "Green.skn";
    QTest::newRow("12 names none here") << "12" << "";
    QTest::newRow("fraction") << "2.5" << "";
    QTest::newRow("negative") << "-3" << "";
    QTest::newRow("0") << "0" << "";
}

void TestThemes::mainWindowWearsTheStoredTheme()
{
    QFETCH(QString, stored);
    QFETCH(QString, file);
    ShellFixture f;
    storeTheme(stored);
    QVERIFY(f.loadMainWindow());
    QCOMPARE(f.control<QLineEdit>("Text1")->text(), stored);
    QCOMPARE(f.window->skin()->loadedFile(), file);
    // A loaded skin gives the window a style sheet, so the sheet is empty exactly when no file was
    // expected.
    QCOMPARE(f.window->styleSheet().isEmpty(), file.isEmpty());
    QVERIFY(f.dialogs.requests.isEmpty());
}

void TestThemes::unusableSkinFileLeavesTheStandardLook_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("remove");
    // "missing" deletes the file; every other row overwrites it, and the empty content leaves a
    // zero-byte file.
    QTest::newRow("missing") << QByteArray() << true;
    QTest::newRow("not a skin") << QByteArray("\x89PNG\r\n\x1a\n binary junk") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("header only") << QByteArray("/* Noravel skin: nothing */\n") << false;
}

void TestThemes::unusableSkinFileLeavesTheStandardLook()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, remove);
    ShellFixture f;
    // Comander.skn is the file that theme 7 names, as the first data row of
    // mainWindowWearsTheStoredTheme shows.
    const QString path = f.folder.file(QStringLiteral("Comander.skn"));
    if (remove) {
        QVERIFY(QFile::remove(path));
    } else {
        QFile skin(path);
        QVERIFY(skin.open(QIODevice::WriteOnly | QIODevice::Truncate));
        skin.write(content);
    }
    storeTheme(QStringLiteral("7"));
    QVERIFY(f.loadMainWindow());
    QVERIFY(!f.window->skin()->hasSkin());
    QVERIFY(f.window->styleSheet().isEmpty());
    // The window works as usual.
    f.control<QPushButton>("Command9")->click();
    // Command9 still opens Frame8 as it does in the standard look.
    QVERIFY(f.control("Frame8")->isVisible());
}

void TestThemes::themeButtonReloadsTheMainWindow()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    QPointer<Frm1> first = f.window;
    f.control<QPushButton>("Command9")->click();
    f.control<QPushButton>("Command68")->click();
    // These three clicks reach the button that stores theme 7 and unloads the main window.
    f.control<QPushButton>("Command48")->click(); // " theme 7"

    QCOMPARE(storedTheme(), QStringLiteral("7"));
    // The window is deleted later, from the event loop, so QTRY polls until the QPointer clears.
    QTRY_VERIFY(first.isNull()); // the main window was unloaded...
    QVERIFY(f.endCodes.isEmpty()); // ...without the exit prompt
    QVERIFY(f.dialogs.requests.isEmpty());

    Frmskin *confirm = confirmationWindow();
    QVERIFY(confirm);
    QVERIFY(!mainWindow());
    // tw converts twips to pixels; for example, 2340 by 765 twips is the window's top-left corner.
    QCOMPARE(confirm->pos(), tw::point(2340, 765));
    QCOMPARE(confirm->size(), tw::size(4710, 3000));
    QVERIFY(confirm->windowFlags() & Qt::FramelessWindowHint);
    auto *k1 = confirm->findChild<QLabel *>(QStringLiteral("k1"));
    auto *k2 = confirm->findChild<QLabel *>(QStringLiteral("k2"));
    // Only one of the two pictures shows at a time: k2 is the highlighted one, shown while the
    // pointer is over k1.
    QVERIFY(k1->isVisible() && k2->isHidden());
    moveMouse(k1, QPointF(10, 10));
    QVERIFY(k1->isHidden() && k2->isVisible());
    // A move on the window's own background puts the normal picture back.
    moveMouse(confirm, QPointF(5, 5));
    QVERIFY(k1->isVisible() && k2->isHidden());

    // Enter brings the main window back, loaded afresh in the new theme.
    confirm->activateWindow();
    // The key goes to the focus widget, which only receives it once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(confirm));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!confirmationWindow());
    Frm1 *again = mainWindow();
    QVERIFY(again);
    QCOMPARE(again->skin()->loadedFile(), QStringLiteral("Comander.skn"));
    // The reloaded window starts fresh, with Text3 at 2 and the skin label and every panel hidden.
    QCOMPARE(again->findChild<QLineEdit *>(QStringLiteral("Text3"))->text(), QStringLiteral("2"));
    QVERIFY(again->findChild<QWidget *>(QStringLiteral("SkinLabel2"))->isHidden());
    for (const char *panel : {"Frame1", "Frame6", "Frame8", "Frame9"})
        QVERIFY(again->findChild<QWidget *>(QString::fromLatin1(panel))->isHidden());
}

void TestThemes::firstThemeButtonStoresZero()
{
    ShellFixture f;
    // Theme 1 loads chizh.skn, but Command45 stores 0, which loads no skin when the main window
    // comes back.
    storeTheme(QStringLiteral("1"));
    QVERIFY(f.loadMainWindow());
    QCOMPARE(f.window->skin()->loadedFile(), QStringLiteral("chizh.skn"));
    f.control<QPushButton>("Command45")->click();
    QCOMPARE(storedTheme(), QStringLiteral("0"));
    Frmskin *confirm = confirmationWindow();
    QVERIFY(confirm);
    auto *k2 = confirm->findChild<QLabel *>(QStringLiteral("k2"));
    // k2 stays hidden until k1 is hovered, so this move makes it visible for the click to land on.
    moveMouse(confirm->findChild<QLabel *>(QStringLiteral("k1")), QPointF(10, 10));
    QTest::mouseClick(k2, Qt::LeftButton);
    Frm1 *again = mainWindow();
    QVERIFY(again);
    QVERIFY(!again->skin()->hasSkin());
}

// The pointer moves through the window system, which delivers each move to
// whatever lies under the pointer, as an operator's hand does.
void TestThemes::confirmationTakesEveryClick_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("straight on") << "straight";
    QTest::newRow("wandering over the highlighted picture") << "wander";
    QTest::newRow("through the strip beside it") << "strip";
    QTest::newRow("out and back") << "back";
    QTest::newRow("slowly from the left") << "slow";
}

void TestThemes::confirmationTakesEveryClick()
{
    QFETCH(QString, path);
    ShellFixture f;
    QPointer<Frmskin> confirm = new Frmskin;
    confirm->show();
    QWindow *window = confirm->windowHandle();
    auto *k1 = confirm->findChild<QLabel *>(QStringLiteral("k1"));
    auto *k2 = confirm->findChild<QLabel *>(QStringLiteral("k2"));
    const QPoint centre = k1->geometry().center();
    // A point on the window's background, 600 by 2500 twips, outside both pictures; every path
    // starts here.
    const QPoint surface(tw::px(600), tw::px(2500));

    QTest::mouseMove(window, surface);
    if (path == QLatin1String("straight")) {
        QTest::mouseMove(window, centre);
    } else if (path == QLatin1String("wander")) {
        QTest::mouseMove(window, centre);
        for (int i = 0; i < 20; ++i) {
            // Steps around inside k2, 3 pixels in from its edges; when k2 is larger than 35 by 13
            // pixels, i = 1 lands at (32, 10) from its top-left.
            QTest::mouseMove(window, k2->geometry().topLeft() + QPoint(3 + (i * 29) % (k2->width() - 6), 3 + (i * 7) % (k2->height() - 6)));
            QVERIFY(k2->isVisible() && k1->isHidden());
        }
    } else if (path == QLatin1String("strip")) {
        // The normal picture reaches a little further right than the
        // highlighted one; a move there must not swap back and forth.
        QVERIFY(k1->geometry().right() > k2->geometry().right());
        QTest::mouseMove(window, centre);
        for (int i = 0; i < 6; ++i) {
            // Just inside k1's right edge, which lies past k2's: that is the strip. The next move,
            // 2 pixels inside k2's edge, is within the highlighted picture.
            QTest::mouseMove(window, QPoint(k1->geometry().right() - 1, centre.y() + i - 3));
            QVERIFY(k2->isVisible() && k1->isHidden());
            QTest::mouseMove(window, QPoint(k2->geometry().right() - 2, centre.y() + i - 3));
            QVERIFY(k2->isVisible() && k1->isHidden());
        }
    } else if (path == QLatin1String("back")) {
        QTest::mouseMove(window, centre);
        QTest::mouseMove(window, surface);
        QVERIFY(k1->isVisible() && k2->isHidden());
        QTest::mouseMove(window, centre + QPoint(4, 2));
    } else {
        // Steps of 2 pixels from 10 pixels left of k2 to the centre, one move each.
        for (int x = k2->geometry().left() - 10; x <= centre.x(); x += 2)
            QTest::mouseMove(window, QPoint(x, centre.y()));
    }
    // Every path ends on the centre with the highlighted picture shown, so the click there must be
    // taken.
    QTest::mouseMove(window, centre);
    QVERIFY(k2->isVisible() && k1->isHidden());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);

    // The window deletes itself after the click; an empty endCodes shows the program did not end.
    QTRY_VERIFY(confirm.isNull());
    QVERIFY(mainWindow());
    QVERIFY(f.endCodes.isEmpty());
}

void TestThemes::enterOnTheConfirmationBringsTheMainWindowBack()
{
    ShellFixture f;
    QPointer<Frmskin> confirm = new Frmskin;
    confirm->show();
    confirm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(confirm));
    // The key is sent to the QWindow, unlike the focus-widget click in
    // themeButtonReloadsTheMainWindow.
    QTest::keyClick(confirm->windowHandle(), Qt::Key_Return);
    QTRY_VERIFY(confirm.isNull());
    QVERIFY(mainWindow());
}

// Alt+F4 or a window manager's close request: the theme is stored already,
// and the main window comes back as on a confirm, so the program is never
// left running without a window.
void TestThemes::closingTheConfirmationBringsTheMainWindowBack()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command45")->click();
    QPointer<Frmskin> confirm = confirmationWindow();
    QVERIFY(confirm);
    // The main window is unloaded after the click returns, hence the polling.
    QTRY_VERIFY(!mainWindow());
    QCloseEvent close;
    // Sent to the QWindow, as a window manager's close request arrives; an accepted event means
    // nothing vetoed the close.
    QApplication::sendEvent(confirm->windowHandle(), &close);
    QVERIFY(close.isAccepted());
    QTRY_VERIFY(confirm.isNull());
    Frm1 *again = mainWindow();
    QVERIFY(again);
    QCOMPARE(again->findChild<QLineEdit *>(QStringLiteral("Text3"))->text(), QStringLiteral("2"));
    // Every Frm1 is counted, visible or not, so a close that left a second main window behind
    // would fail.
    int mainWindows = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        mainWindows += qobject_cast<Frm1 *>(w) ? 1 : 0;
    QCOMPARE(mainWindows, 1);
    QVERIFY(f.endCodes.isEmpty());
}

QTEST_MAIN(TestThemes)
#include "tst_themes.moc"
