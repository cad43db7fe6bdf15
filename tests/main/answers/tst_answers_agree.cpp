// The on-screen test and the answer sheet store answers alike: the same
// answers given both ways give byte-identical answer rows, and each window
// shows what the other stored.
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "AnswerFixture.h"

namespace {

using F = AnswerFixture;

// One sheet: every option once, items left unanswered, the last item answered.
QStringList sheet()
{
    QStringList items;
    for (int n = 1; n <= 28; ++n)
        items << QString::number((n * 7) % 4);
    items[6] = QString();
    items[14] = QString();
    items[15] = QString();
    return items;
}

// The subject answers on screen: each item in turn, Next after each.
void answerOnScreen(F &f, const QString &code, const QStringList &items)
{
    QWidget *w = f.openTest(code);
    QVERIFY(w);
    F::click(w, "Command1");
    for (int n = 1; n <= 28; ++n) {
        QCOMPARE(F::in<QLineEdit>(w, "Text6")->text(), QString::number(n));
        if (!items.at(n - 1).isEmpty())
            F::click(w, qPrintable(optionName(items.at(n - 1))));
        F::click(w, "Cmdnext");
    }
    F::click(w, "Command5");
    QVERIFY(!w->isVisible());
}

// The operator types the sheet: a digit per answered item (the focus moves on
// by itself), a click into the next box past an unanswered one, then save.
void typeSheet(F &f, const QString &code, const QStringList &items)
{
    QWidget *w = f.openSheet();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClicks(F::in(w, "Text4"), code);
    QTest::keyClick(F::in(w, "Text4"), Qt::Key_Return);
    QTest::mouseClick(F::in(w, "Txt1_1"), Qt::LeftButton);
    for (int n = 1; n <= 28; ++n) {
        auto *box = F::in<QLineEdit>(w, qPrintable(QStringLiteral("Txt1_%1").arg(n)));
        QCOMPARE(QApplication::focusWidget(), box);
        if (items.at(n - 1).isEmpty()) {
            if (n < 28)
                QTest::mouseClick(F::in(w, qPrintable(QStringLiteral("Txt1_%1").arg(n + 1))), Qt::LeftButton);
        } else {
            QTest::keyClick(box, items.at(n - 1).at(0).toLatin1());
        }
    }
    F::click(w, "Command1");
    F::click(w, "Command2");
    QVERIFY(!w->isVisible());
}

} // namespace

class TestAnswersAgree : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }
    void bothWaysStoreTheSameRow();
};

void TestAnswersAgree::bothWaysStoreTheSameRow()
{
    F f;
    QVERIFY(registerSubject(QStringLiteral("1"), QStringLiteral("on"), QStringLiteral("screen")));
    QVERIFY(registerSubject(QStringLiteral("2"), QStringLiteral("from"), QStringLiteral("sheet")));
    QVERIFY(f.loadMainWindow());
    const QStringList items = sheet();
    answerOnScreen(f, QStringLiteral("1"), items);
    if (QTest::currentTestFailed())
        return;
    typeSheet(f, QStringLiteral("2"), items);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(storedAnswers(QStringLiteral("1")), items);
    RawFile raw(f.folder.databasePath());
    const QStringList onScreen = itemBytes(raw, QStringLiteral("1"));
    QCOMPARE(onScreen.size(), 28);
    QCOMPARE(onScreen.at(6), QStringLiteral("text:")); // unanswered: the empty text, not NULL
    QCOMPARE(onScreen.at(0), QStringLiteral("text:33")); // "3"
    QCOMPARE(itemBytes(raw, QStringLiteral("2")), onScreen);

    // Each window shows what the other stored.
    QWidget *sheetWindow = f.openSheet();
    QVERIFY(sheetWindow);
    QTest::keyClicks(F::in(sheetWindow, "Text4"), QStringLiteral("1"));
    F::click(sheetWindow, "Command3");
    for (int n = 1; n <= 28; ++n)
        QCOMPARE(F::in<QLineEdit>(sheetWindow, qPrintable(QStringLiteral("Txt1_%1").arg(n)))->text(), items.at(n - 1));
    F::click(sheetWindow, "Command2");

    QWidget *test = f.openTest(QStringLiteral("2"));
    QVERIFY(test);
    F::click(test, "Command1");
    for (int n = 1; n <= 28; ++n) {
        QCOMPARE(F::in<QGroupBox>(test, "Frame2")->title(), QString::number(n));
        for (int option = 1; option <= 4; ++option) {
            const bool chosen = !items.at(n - 1).isEmpty() && items.at(n - 1).toInt() == option - 1;
            QCOMPARE(F::in<QPushButton>(test, qPrintable(QStringLiteral("Option%1").arg(option)))->isChecked(), chosen);
        }
        if (n < 28)
            F::click(test, "Cmdnext");
    }
    F::click(test, "Command5");
    // Looking wrote nothing new.
    QCOMPARE(itemBytes(raw, QStringLiteral("2")), onScreen);
    QCOMPARE(itemBytes(raw, QStringLiteral("1")), onScreen);
    QVERIFY(f.dialogs.ofKind(Dialogs::Kind::Message).isEmpty());
}

QTEST_MAIN(TestAnswersAgree)
#include "tst_answers_agree.moc"
