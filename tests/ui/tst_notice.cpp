// The self-closing notice, with real timers.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "Dialogs.h"

namespace {

// Null when nothing modal is open or the modal widget is not a message box; the tests use it both
// to reach the notice and to prove it has gone.
QMessageBox *openNotice()
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

// The notice's timer is found as a child of the owner, not of the box, so it outlives a box closed
// early.
QTimer *noticeTimerOf(QWidget *owner)
{
    return owner->findChild<QTimer *>(QStringLiteral("NoticeTimer20480"));
}

} // namespace

class TestNotice : public QObject
{
    Q_OBJECT
private slots:
    void closesItselfAfterOneSecond();
    void okClosesAtOnceAndTheLateTimerTouchesNoOtherBox();
    void armingAgainReplacesThePendingTimer();
};

void TestNotice::closesItselfAfterOneSecond()
{
    QWidget owner;
    owner.show();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QList<QAbstractButton *> buttons;
    // Reads the notice 50 ms after it opens and leaves it open, so the notice has to close itself.
    // The 990 to 2500 ms window below confirms a default of about one second.
    QTimer::singleShot(50, [&] {
        if (QMessageBox *box = openNotice()) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->buttons();
        }
    });
    QElapsedTimer clock;
    clock.start();
    Dialogs::ShowNotice(&owner, QStringLiteral("ذخيره شد"));
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(title, QStringLiteral("پيام"));
    QCOMPARE(text, QStringLiteral("ذخيره شد"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons.size(), 1);
    QVERIFY2(elapsed >= 990 && elapsed < 2500, qPrintable(QString::number(elapsed)));
    QVERIFY(!openNotice());
}

void TestNotice::okClosesAtOnceAndTheLateTimerTouchesNoOtherBox()
{
    QWidget owner;
    owner.show();
    // Clicks Ok as soon as the notice opens, so ShowNotice must return well before its 150 ms.
    QTimer::singleShot(0, [] {
        if (QMessageBox *box = openNotice())
            box->button(QMessageBox::Ok)->click();
    });
    QElapsedTimer clock;
    clock.start();
    Dialogs::ShowNotice(&owner, QStringLiteral("first"), 150);
    QVERIFY(clock.elapsed() < 150);

    // Another box with the same title is open when the notice's timer fires:
    // it is not the notice, so it stays.
    QMessageBox other(QMessageBox::Question, QStringLiteral("پيام"), QStringLiteral("not a notice"),
                      QMessageBox::Ok);
    other.show();
    // The timer is still running after its box has closed. QTRY_VERIFY waits until it has fired,
    // and processEvents lets any close it caused take effect before the other box is checked.
    QTimer *timer = noticeTimerOf(&owner);
    QVERIFY(timer && timer->isActive());
    QTRY_VERIFY(!timer->isActive());
    QApplication::processEvents();
    QVERIFY(other.isVisible());
}

void TestNotice::armingAgainReplacesThePendingTimer()
{
    QWidget owner;
    owner.show();
    QTimer::singleShot(0, [] {
        if (QMessageBox *box = openNotice())
            box->button(QMessageBox::Ok)->click();
    });
    Dialogs::ShowNotice(&owner, QStringLiteral("first"), 5000);

    int timers = 0;
    int interval = 0;
    QTimer::singleShot(0, [&] {
        // Read while the second notice is open: exactly one timer by that name, carrying the
        // second interval.
        timers = owner.findChildren<QTimer *>(QStringLiteral("NoticeTimer20480")).size();
        interval = noticeTimerOf(&owner)->interval();
    });
    QElapsedTimer clock;
    clock.start();
    Dialogs::ShowNotice(&owner, QStringLiteral("second"), 120);
    // The second notice is not clicked, so it lasts its own 120 ms, with 5 ms of slack.
    QVERIFY(clock.elapsed() >= 115);
    QCOMPARE(timers, 1);
    QCOMPARE(interval, 120);
    QVERIFY(!noticeTimerOf(&owner)->isActive()); // the first timer does not fire later
}

QTEST_MAIN(TestNotice)
#include "tst_notice.moc"
