// The main window: its controls, start steps, hint line, links, calculator,
// panels and the ways of leaving.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

#include "ShellFixture.h"
#include "ShellText.h"
#include "StoreMessages.h"
#include "TestFiles.h"
#include "store/DatabaseSetting.h"
#include "Twips.h"
#include "safety/exitpro.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"

namespace {

// Tests the main window, each through a fresh ShellFixture, so no window, queued dialog answer or
// end handler carries over from one test to the next. A test may set environment variables first,
// then loads the window, drives it by clicks, key presses and mouse events, and reads back what
// followed. What followed means geometry in twips, shown texts, the hint line, the dialog requests
// in f.dialogs, the launches in f.launches, the end codes, and the stored data read through
// AssessmentStore. The server-setting tests also write Noravel.conf and call
// DatabaseSetting::reload before loading, so the window starts on that setting.
void moveMouseOver(QWidget *widget)
{
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Opens a new AssessmentStore on each call and reads one field of the named table, so the value
// comes from the stored data and not from anything the window holds in memory.
QString storedField(const QString &table, const QString &field)
{
    AssessmentStore store;
    return store.open(table)->getField(field);
}

} // namespace

class TestFrm1 : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before every test. Since quitting on the last closed window is turned off, the
    // leaving tests can close the main window without ending the test run.
    void initTestCase() { prepareShellTests(); }

    void controlsArePlacedAsDesigned_data();
    void controlsArePlacedAsDesigned();
    void startStepsShowTitleVersionAndClinic();
    void everyCaptionFitsItsControl();
    void versionTextWritesTheMinorNumberWhole();
    void hintLineFollowsTheMouse();
    void hintLineStaysOverOtherControls_data();
    void hintLineStaysOverOtherControls();
    void settingsButtonClosesPanelsAndDiscardsRegistration();
    void linksOpenTheMakersPages_data();
    void linksOpenTheMakersPages();
    void shippedAddressesArePlaceholders();
    void calculatorStartsMinimized();
    void missingCalculatorIsReported();
    void leavingShowsTheExitConfirmationOnce_data();
    void leavingShowsTheExitConfirmationOnce();
    void leavingDropsUnsavedEdits();
    void missingDatabaseIsReportedAndNotCreated();
    void unreadableDatabaseIsReportedAndLeftAlone();
    void unusableServerSettingIsReportedAndNothingWritten_data();
    void unusableServerSettingIsReportedAndNothingWritten();
    void unprotectedNetworkIsWarnedOf_data();
    void unprotectedNetworkIsWarnedOf();
};

// Each row gives a control, its expected caption, its rectangle in twips and its font family. A
// null caption skips the text check and an empty family skips the font check.
void TestFrm1::controlsArePlacedAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("family");

    // The control's name is also the row's tag, and the four numbers become the twip rectangle
    // (left, top, width, height).
    const auto row = [](const char *name, const QString &text, int l, int t, int w, int h, const char *family) {
        QTest::newRow(name) << QString::fromLatin1(name) << text << QRect(l, t, w, h) << QString::fromLatin1(family);
    };
    row("SkinLabel9", QStringLiteral("Noravel-Version: 2.0"), 135, 1260, 3060, 375, "MS Sans Serif");
    row("CmdHelp", QStringLiteral("Help"), 120, 120, 855, 855, "Arial");
    row("Frame7", QString(), 8280, 540, 2235, 6555, "");
    row("Command14", QStringLiteral("دانلود ليست نرم افزار "), 1260, 6480, 1875, 465, "Arial");
    row("Cmandkanal", QStringLiteral("عضويت در کانال"), 3735, 6480, 1740, 465, "Arial");
    row("Picture1", QString(), 1260, 6960, 6270, 690, "");
    row("SkinLabel2", QString(), 300, 7740, 9975, 615, "");
    row("Command1", QStringLiteral("ثبت نام آزمودني"), 240, 180, 1785, 555, "B Nazanin");
    row("Command2", QStringLiteral("اجراي تست"), 240, 780, 1785, 555, "B Nazanin");
    row("Command3", QStringLiteral("کليد گذاري"), 240, 1380, 1785, 555, "B Nazanin");
    row("Command4", QStringLiteral("نمايش کد آزمودني"), 240, 1980, 1785, 555, "B Nazanin");
    row("Cmdpasokh", QStringLiteral("پاسخنامه"), 240, 2565, 1785, 555, "B Nazanin");
    row("Command5", QStringLiteral("ماشين حساب"), 240, 3165, 1785, 555, "B Nazanin");
    row("Command9", QStringLiteral("تنظيمات"), 240, 3765, 1785, 555, "B Nazanin");
    row("Command12", QStringLiteral("درباره ما"), 240, 4365, 1785, 555, "B Nazanin");
    row("Cmdupdate7", QStringLiteral("بروز رساني"), 240, 4995, 1785, 555, "B Nazanin");
    row("Command6", QStringLiteral("خروج"), 240, 5760, 1785, 555, "B Nazanin");
}

void TestFrm1::controlsArePlacedAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    QFETCH(QString, family);

    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    auto *control = f.window->findChild<QWidget *>(name);
    QVERIFY2(control, qPrintable(name));
    // The twips are turned into pixels with tw::rect and compared exactly, so any difference of a
    // pixel in place or size fails.
    QCOMPARE(control->geometry(), tw::rect(twips.x(), twips.y(), twips.width(), twips.height()));
    // isNull, not isEmpty: rows built with QString() skip the check, while a row holding "" would
    // demand an empty caption.
    if (!text.isNull()) {
        QString shown;
        // Only buttons and labels are read; for any other widget shown stays null, so a row naming
        // a caption for it fails the comparison.
        if (auto *b = qobject_cast<QAbstractButton *>(control))
            shown = b->text();
        else if (auto *l = qobject_cast<QLabel *>(control))
            shown = l->text();
        QCOMPARE(shown, text);
    }
    // Every row that names a family also expects that font to be bold.
    if (!family.isEmpty()) {
        QCOMPARE(control->font().family(), family);
        QVERIFY(control->font().bold());
    }
}

void TestFrm1::startStepsShowTitleVersionAndClinic()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Noravel"));
    QCOMPARE(f.window->size(), tw::size(10710, 8490));
    QCOMPARE(f.window->pos(), tw::point(2340, 765));
    // The window must offer no maximize button.
    QVERIFY(!(f.window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(f.control<QLineEdit>("Text3")->text(), QStringLiteral("2"));
    // The heading shows the clinic name stored in Theme.Name; the next check keeps this comparison
    // from passing on two empty strings.
    QCOMPARE(f.control<QLabel>("SkinLabel1")->text(), storedField(QStringLiteral("Theme"), QStringLiteral("Name")));
    QVERIFY(!f.control<QLabel>("SkinLabel1")->text().isEmpty());
    QVERIFY(f.control<QLabel>("SkinLabel21_10")->text().startsWith(
        QStringLiteral("جهت اطلاع از بروزرساني نرم افزارها، در کانال تلگرام ما عضو شويد @")));
    QCOMPARE(f.control<QToolButton>("CmdHelp")->toolTip(),
             QStringLiteral("براي مشاهده اين قسمت بايد به اينترنت کانکت شويد"));
    QCOMPARE(f.control("Picture1")->toolTip(), QStringLiteral("جهت ورود به سايت کليک کنيد"));

    QWidget *questions = f.control("Frame1");
    QCOMPARE(questions->geometry(), tw::rect(1080, 720, 7155, 3180));
    // At start the question panel, the three other panels and the hint line are all hidden.
    for (const char *panel : {"Frame1", "Frame6", "Frame8", "Frame9", "SkinLabel2"})
        QVERIFY2(f.control(panel)->isHidden(), panel);
    // A normal start on a working database asks for no dialog at all.
    QVERIFY(f.dialogs.requests.isEmpty());
}

void TestFrm1::everyCaptionFitsItsControl()
{
    // The fonts that stand in for the designed ones must not clip a caption.
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    QStringList clipped;
    for (QAbstractButton *b : f.window->findChildren<QAbstractButton *>()) {
        // Four pixels are left for the button's frame: a button 100 pixels wide gives the caption
        // 96. The caption is trimmed first, so trailing spaces (as in Command14's) are not
        // counted.
        const int room = b->width() - 4; // the frame of the button
        if (!b->text().isEmpty() && b->fontMetrics().horizontalAdvance(b->text().trimmed()) > room)
            clipped << b->objectName();
    }
    for (QLabel *l : f.window->findChildren<QLabel *>()) {
        // Labels that wrap are skipped because their text spreads over lines. A label's text is
        // measured untrimmed, so its spaces count against its width.
        if (!l->wordWrap() && !l->text().isEmpty() && l->fontMetrics().horizontalAdvance(l->text()) > l->width())
            clipped << l->objectName();
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u' ')));
}

void TestFrm1::versionTextWritesTheMinorNumberWhole()
{
    // The minor number is written as a whole integer, so 10 gives "2.10" and never "2.1".
    QCOMPARE(Program::versionText(2, 0), QStringLiteral("Noravel-Version: 2.0"));
    QCOMPARE(Program::versionText(2, 10), QStringLiteral("Noravel-Version: 2.10"));
    QCOMPARE(Program::applicationTitle(), QStringLiteral("Noravel-Version:"));
}

void TestFrm1::hintLineFollowsTheMouse()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    auto *hint = f.control<QLabel>("SkinLabel2");

    // The hint for a button appears while the mouse is over it, and stays up until something hides
    // it.
    moveMouseOver(f.control("Command2"));
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(),
             QStringLiteral(" جهت جواب دادن به سؤالها روي اين دکمه کليک کنيد و کد آزمودني مورد نظر را وارد کنيد "));

    moveMouseOver(f.control("Command4"));
    QCOMPARE(hint->text(), QStringLiteral(" درصورتيکه کد آزمودني را فراموش کرده ايد با کليک بر روي  اين قسمت مي توانيد آن "
                                          "را بدست بياوريد"));

    // Buttons without a hint leave the line as it is.
    for (const char *name : {"Command5", "Command6", "Command12", "Cmdpasokh", "Cmdupdate7"}) {
        moveMouseOver(f.control(name));
        QVERIFY2(hint->isVisible(), name);
        QVERIFY(hint->text().startsWith(QStringLiteral(" درصورتيکه")));
    }

    // The menu frame's background hides it.
    const QPoint gap(5, 5); // left of the buttons, inside the frame
    QMouseEvent move(QEvent::MouseMove, QPointF(gap), f.control("Frame7")->mapToGlobal(QPointF(gap)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.control("Frame7"), &move);
    QVERIFY(hint->isHidden());
    // Hiding the hint line also clears its text.
    QVERIFY(hint->text().isEmpty());

    moveMouseOver(f.control("Command9"));
    QCOMPARE(hint->text(), QStringLiteral("با کليک بر روي اين دکمه شمامي توانيد:1- تم برنامه را عوض کنيد 2- نام و آدرس "
                                          "کلينيک را وارد کنيد"));
    // So does the window's own surface.
    QMouseEvent surface(QEvent::MouseMove, QPointF(20, 300), f.window->mapToGlobal(QPointF(20, 300)), Qt::NoButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.window, &surface);
    QVERIFY(hint->isHidden());
}

void TestFrm1::hintLineStaysOverOtherControls_data()
{
    QTest::addColumn<QString>("control");
    // A point of (-1, -1) means the control's centre, worked out later from its rect.
    QTest::addColumn<QPoint>("at"); // inside the control; (-1, -1) for its centre
    QTest::newRow("web address picture") << "Picture1" << QPoint(-1, -1);
    QTest::newRow("heading") << "SkinLabel1" << QPoint(-1, -1);
    // Frame8 is the settings menu frame. Unlike the main menu frame Frame7, its background must
    // not hide the hint line.
    QTest::newRow("settings menu, beside its buttons") << "Frame8" << QPoint(3, 60);
}

void TestFrm1::hintLineStaysOverOtherControls()
{
    QFETCH(QString, control);
    QFETCH(QPoint, at);
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    // The settings menu has to be open so that Frame8 is visible and can be pointed at.
    f.control<QPushButton>("Command9")->click(); // the settings menu is open
    auto *hint = f.control<QLabel>("SkinLabel2");
    QTest::mouseMove(f.control("Command2"));
    QVERIFY(hint->isVisible());
    const QString shown = hint->text();

    // Only the window's own surface and the menu frame hide the hint line.
    QWidget *w = f.window->findChild<QWidget *>(control);
    QVERIFY(w && w->isVisible());
    // The hint shown over Command2 must survive the move, with its text unchanged.
    QTest::mouseMove(w, at.x() < 0 ? w->rect().center() : at);
    QVERIFY2(hint->isVisible(), qPrintable(control));
    QCOMPARE(hint->text(), shown);

    // The window surface still hides the hint with the settings menu open.
    QTest::mouseMove(f.window, QPoint(20, 300));
    QVERIFY(hint->isHidden());
}

void TestFrm1::settingsButtonClosesPanelsAndDiscardsRegistration()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    RecordView *subjects = f.window->subjectView();

    f.control<QPushButton>("Command67")->click(); // the clinic panel is open
    // A registration under way: a pending subject and the register button disabled.
    subjects->addNew();
    subjects->setField(QStringLiteral("Code"), QStringLiteral("1"));
    f.control<QPushButton>("Command1")->setEnabled(false);

    f.control<QPushButton>("Command9")->click();
    // The settings button discards the pending subject, so the view holds no record and the
    // register button is usable again.
    QVERIFY(!subjects->isNewPending());
    QCOMPARE(subjects->recordCount(), 0);
    QVERIFY(f.control<QPushButton>("Command1")->isEnabled());
    QVERIFY(f.control("Frame9")->isHidden());
    QWidget *menu = f.control("Frame8");
    QVERIFY(menu->isVisible());
    QCOMPARE(menu->geometry(), tw::rect(6060, 3780, 2175, 2775));

    AssessmentStore store;
    // The IDE table of the stored data is empty, so the discarded subject was never saved.
    QCOMPARE(store.open(QStringLiteral("IDE"))->recordCount(), 0);
}

// Picture1 opens two pages, web then shop, and their order is part of the check.
void TestFrm1::linksOpenTheMakersPages_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("urls");
    QTest::newRow("help") << "CmdHelp"
                          << QStringList{QStringLiteral("https://web.test/software/psychological/noravel.html")};
    QTest::newRow("list") << "Command14" << QStringList{QStringLiteral("https://web.test/Soft/soft-list2.pdf")};
    QTest::newRow("channel") << "Cmandkanal" << QStringList{QStringLiteral("https://chat.test/clinic_news")};
    QTest::newRow("web address") << "Picture1"
                                 << QStringList{QStringLiteral("https://web.test/"), QStringLiteral("https://shop.test/")};
}

void TestFrm1::linksOpenTheMakersPages()
{
    QFETCH(QString, control);
    QFETCH(QStringList, urls);
    // Set before the fixture so the window reads the hosts and channel as it loads. The links are
    // then built from these test names.
    qputenv("NORAVEL_WEB_HOST", "web.test");
    qputenv("NORAVEL_SHOP_HOST", "shop.test");
    qputenv("NORAVEL_CHANNEL", "chat.test/clinic_news");
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    QWidget *w = f.window->findChild<QWidget *>(control);
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->click();
    else
        QTest::mouseClick(w, Qt::LeftButton);
    QStringList opened;
    // Every recorded launch must open an address, and the addresses are compared in the order they
    // were opened.
    for (const auto &launch : f.launches.launches) {
        QCOMPARE(launch.what, Desktop::Launch::What::OpenUrl);
        opened << launch.url.toString();
    }
    QCOMPARE(opened, urls);
    // The channel line ends with the handle, the part of NORAVEL_CHANNEL after the slash.
    QVERIFY(f.control<QLabel>("SkinLabel21_10")->text().endsWith(QStringLiteral(" @clinic_news")));
    qunsetenv("NORAVEL_WEB_HOST");
    qunsetenv("NORAVEL_SHOP_HOST");
    qunsetenv("NORAVEL_CHANNEL");
}

// Reads the build's own CMakeLists.txt from the source folder, not anything installed.
void TestFrm1::shippedAddressesArePlaceholders()
{
    // The maker's addresses compiled in by default name no real host: each
    // is a placeholder under ".example" until a build sets its own.
    QFile lists(QStringLiteral(NORAVEL_SOURCE_DIR "/CMakeLists.txt"));
    QVERIFY(lists.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(lists.readAll());
    // Captures each cached default for the five address variables: group 1 is the variable and
    // group 2 its quoted value.
    static const QRegularExpression declaration(
        QStringLiteral("set\\((NORAVEL_(?:WEB_HOST|SHOP_HOST|CHANNEL|UPDATE_HOST|EMAIL))\\s+\"([^\"]*)\"\\s+CACHE"));
    QStringList seen;
    for (const QRegularExpressionMatch &m : declaration.globalMatch(text)) {
        const QString value = m.captured(2);
        const QString host = value.section(u'/', 0, 0).section(u'@', -1);
        QVERIFY2(host.endsWith(QLatin1String(".example")), qPrintable(m.captured(1) + QStringLiteral(": ") + value));
        seen << m.captured(1);
        if (m.captured(1) == QLatin1String("NORAVEL_CHANNEL")) {
            // host/handle: the main window shows "@handle" on its channel line.
            QVERIFY2(!value.section(u'/', 1).isEmpty(), qPrintable(value));
        }
    }
    // Five matches in all, so a variable renamed or dropped from the list makes the count fall
    // short.
    QCOMPARE(seen.size(), 5);
}

void TestFrm1::calculatorStartsMinimized()
{
    // Set before loading so the window takes this program as its calculator.
    qputenv("NORAVEL_CALCULATOR", "/usr/bin/test-calculator");
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command9")->click();
    f.control<QPushButton>("Command5")->click();
    // Starting the calculator closes the settings menu.
    QVERIFY(f.control("Frame8")->isHidden());
    QCOMPARE(f.launches.launches.size(), 1);
    const Desktop::Launch &launch = f.launches.launches.first();
    QCOMPARE(launch.what, Desktop::Launch::What::StartProgram);
    QCOMPARE(launch.program, QStringLiteral("/usr/bin/test-calculator"));
    // The single launch starts that program minimized, and no dialog is asked for.
    QVERIFY(launch.minimized);
    QVERIFY(f.dialogs.requests.isEmpty());
    qunsetenv("NORAVEL_CALCULATOR");
}

void TestFrm1::missingCalculatorIsReported()
{
    qputenv("NORAVEL_CALCULATOR", "/nonexistent/calculator");
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    // A handler that returns false makes every launch fail. The failure must then be reported by a
    // single warning box.
    Desktop::setHandler([](const Desktop::Launch &) { return false; });
    f.control<QPushButton>("Command5")->click();
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 1);
    // The warning is the only dialog request, so the first request is that box.
    QCOMPARE(f.dialogs.requests.first().icon, Dialogs::Icon::Warning);
    qunsetenv("NORAVEL_CALCULATOR");
}

void TestFrm1::leavingShowsTheExitConfirmationOnce_data()
{
    // 0 is the exit button, 1 the Esc key, 2 the window's close box.
    QTest::addColumn<int>("way");
    QTest::newRow("exit button") << 0;
    QTest::newRow("Esc key") << 1;
    QTest::newRow("close box") << 2;
}

void TestFrm1::leavingShowsTheExitConfirmationOnce()
{
    QFETCH(int, way);
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    f.control<QPushButton>("Command9")->click();
    if (way == 0)
        f.control<QPushButton>("Command6")->click();
    else if (way == 1) {
        // The Esc key reaches the window only once it is active, so the test waits for that first.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        QTest::keyClick(f.window, Qt::Key_Escape);
    }
    else
        f.window->close();
    // QTRY_VERIFY keeps the event loop running until the QPointer turns null, so a deletion queued
    // on the event loop is counted too.
    QTRY_VERIFY(f.window.isNull()); // the window was unloaded
    // Whether the program ends is decided in the exit confirmation.
    QVERIFY(f.endCodes.isEmpty());
    QList<exitpro *> prompts;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *prompt = qobject_cast<exitpro *>(w))
            prompts << prompt;
    // Exactly one exitpro among the top-level windows, whichever way was used to leave, placed at
    // 5000 by 1500 twips.
    QCOMPARE(prompts.size(), 1);
    QVERIFY(prompts.first()->isVisible());
    QCOMPARE(prompts.first()->pos(), tw::point(5000, 1500));
}

void TestFrm1::leavingDropsUnsavedEdits()
{
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    const QString stored = storedField(QStringLiteral("Theme"), QStringLiteral("Name"));
    f.control<QPushButton>("Command67")->click();
    // The clinic name is edited but never saved before the exit button is pressed.
    f.control<QLineEdit>("Text2")->setText(QStringLiteral("unsaved"));
    f.control<QPushButton>("Command6")->click();
    // The stored name is the one read before the edit, so leaving saved nothing.
    QCOMPARE(storedField(QStringLiteral("Theme"), QStringLiteral("Name")), stored);
}

void TestFrm1::missingDatabaseIsReportedAndNotCreated()
{
    // The program folder has no DGBH.skn. Loading must report that once, as a critical box whose
    // details name the file.
    ShellFixture f(ProgramFolder::WithoutDatabase);
    QVERIFY(f.loadMainWindow());
    const auto messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().icon, Dialogs::Icon::Critical);
    QCOMPARE(messages.first().text, StoreMessages::fileUnavailableText());
    QVERIFY(messages.first().details.contains(QStringLiteral("DGBH.skn")));
    // Loading did not create the database file.
    QVERIFY(!QFile::exists(f.folder.databasePath()));

    // The window still works, and a save says that it failed.
    f.control<QPushButton>("Command9")->click();
    f.control<QPushButton>("Command67")->click();
    f.control<QLineEdit>("Text2")->setText(QStringLiteral("x"));
    // Command64 saves the clinic details. The save fails, adds a second message box, and still
    // creates no file.
    f.control<QPushButton>("Command64")->click();
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 2);
    QVERIFY(!QFile::exists(f.folder.databasePath()));
}

void TestFrm1::unreadableDatabaseIsReportedAndLeftAlone()
{
    ShellFixture f;
    // 200 copies of a line of text, written over the database before the window loads.
    const QByteArray garbage = QByteArray("this is not a database, it is a letter to the clinic\n").repeated(200);
    {
        QFile file(f.folder.databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(garbage);
    }
    QVERIFY(f.loadMainWindow());
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 1);
    f.control<QPushButton>("Command68")->click();
    // Command68 and then a theme change through Command44, neither of which may write to the file.
    f.control<QPushButton>("Command44")->click(); // a theme change must not write either
    QFile file(f.folder.databasePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file still holds exactly the bytes written before loading.
    QCOMPARE(file.readAll(), garbage);
}

// A setting that names a server the program cannot reach, or a setting that
// cannot be used: the main window says so in Persian, and shows apart from
// that sentence the address (never a password) and the server's words, or
// the setting's problem and its line; nothing is written, and above all no
// DGBH.skn is made in its place.
void TestFrm1::unusableServerSettingIsReportedAndNothingWritten_data()
{
    // The host is an empty temporary folder. A host that starts with "/" names a Unix socket
    // folder, so no server is there.
    QTest::addColumn<QString>("conf");       // Noravel.conf; %1 is an empty folder
    QTest::addColumn<QString>("sentence");   // the box's Persian text
    QTest::addColumn<QStringList>("details"); // parts of the words shown apart, in order
    QTest::newRow("no server at the address")
        << "database = host=%1 port=5432 dbname=noravel user=reception connect_timeout=3\n"
        << StoreMessages::serverUnavailableText()
        << QStringList{QStringLiteral("host=%1 port=5432 dbname=noravel user=reception"),
                       QStringLiteral("No such file or directory")};
    QTest::newRow("a setting with a password")
        << "# server\ndatabase = host=%1 password=Secret1\n" << StoreMessages::settingInvalidText()
        << QStringList{QStringLiteral("Noravel.conf, line 2: a password may not be given")};
    QTest::newRow("an unknown key") << "datbase = host=%1\n" << StoreMessages::settingInvalidText()
                                    << QStringList{QStringLiteral("Noravel.conf, line 1: unknown setting \"datbase\"")};
}

void TestFrm1::unusableServerSettingIsReportedAndNothingWritten()
{
    QFETCH(QString, conf);
    QFETCH(QString, sentence);
    QFETCH(QStringList, details);
    ShellFixture f(ProgramFolder::WithoutDatabase);
    QTemporaryDir nowhere;
    // DatabaseSetting::reload is needed so the window loads with the new Noravel.conf.
    QVERIFY(writeFile(f.folder.file(QStringLiteral("Noravel.conf")), conf.arg(nowhere.path()).toUtf8()));
    DatabaseSetting::reload();
    // The folder's entries before loading, compared with those after the failed save.
    const QStringList before = QDir(f.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    QVERIFY(f.loadMainWindow());
    const auto messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().icon, Dialogs::Icon::Critical);
    QCOMPARE(messages.first().title, Program::applicationTitle());
    QCOMPARE(messages.first().text, sentence);
    const QString text = messages.first().details;
    // at moves to where each part was found, so the parts must appear in the given order, each
    // starting at or after the start of the one before.
    qsizetype at = 0;
    for (const QString &part : details) {
        // Parts holding %1 get the temporary folder's path, as the setting did.
        const qsizetype found = text.indexOf(part.contains(QStringLiteral("%1")) ? part.arg(nowhere.path()) : part, at);
        QVERIFY2(found >= 0, qPrintable(text));
        at = found;
    }
    // The password written into the setting never appears in the details.
    QVERIFY(!text.contains(QStringLiteral("Secret1")));

    // The window still works; a save fails and says so, and writes nothing.
    f.control<QPushButton>("Command9")->click();
    f.control<QPushButton>("Command67")->click();
    f.control<QLineEdit>("Text2")->setText(QStringLiteral("x"));
    f.control<QPushButton>("Command64")->click();
    QCOMPARE(f.dialogs.ofKind(Dialogs::Kind::Message).size(), 2);
    QStringList after = QDir(f.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The lock file belongs to the single-instance guard and is released by the fixture's
    // destructor, so it is left out of the comparison.
    after.removeAll(QStringLiteral(".Noravel.lock")); // the single-instance guard
    QCOMPARE(after, before);
    // Nothing at all was made in the empty folder the setting pointed to.
    QCOMPARE(QDir(nowhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestFrm1::unprotectedNetworkIsWarnedOf_data()
{
    QTest::addColumn<QString>("connection"); // of a server that is not there
    QTest::addColumn<bool>("warned");
    // Over TCP, with sslmode unset or set to prefer, the operator is warned. With verify-full, or
    // over a Unix socket, nothing is said.
    QTest::newRow("over TCP, sslmode unset") << "host=127.0.0.1 port=1 dbname=a" << true;
    QTest::newRow("over TCP, sslmode=prefer") << "host=localhost port=1 dbname=b sslmode=prefer" << true;
    QTest::newRow("over TCP, verified") << "host=127.0.0.1 port=1 dbname=c sslmode=verify-full" << false;
    QTest::newRow("a Unix socket") << "host=/nowhere dbname=d" << false;
}

// A server reached over the network without a verified, encrypted
// connection: at start, beside whatever else is said, the operator is
// warned in Persian, with the setting's address.
void TestFrm1::unprotectedNetworkIsWarnedOf()
{
    QFETCH(QString, connection);
    QFETCH(bool, warned);
    ShellFixture f(ProgramFolder::WithoutDatabase);
    // connect_timeout=2 keeps the failed attempt to reach the missing server short.
    QVERIFY(writeFile(f.folder.file(QStringLiteral("Noravel.conf")),
                      ("database = " + connection + " connect_timeout=2\n").toUtf8()));
    DatabaseSetting::reload();
    QVERIFY(f.loadMainWindow());
    QList<Dialogs::Request> warnings;
    // A report that the server can't be reached may come as well, so only the boxes carrying the
    // warning's sentence are counted.
    for (const auto &box : f.dialogs.ofKind(Dialogs::Kind::Message))
        if (box.text == ShellText::UnprotectedServer())
            warnings << box;
    QCOMPARE(warnings.size(), warned ? 1 : 0);
    if (warned) {
        // The address apart from the Persian sentence, on the details line.
        QCOMPARE(warnings.first().details, DatabaseSetting::configured().address());
        QCOMPARE(warnings.first().icon, Dialogs::Icon::Warning);
    }
}

QTEST_MAIN(TestFrm1)
#include "tst_frm1.moc"
