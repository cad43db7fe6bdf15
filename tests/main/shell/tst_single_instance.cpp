// Only one instance works in a program folder; a killed instance leaves no
// guard behind.
#include <QProcess>
#include <QtTest>

#include "ShellFixture.h"

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }
    void secondInstanceIsRefusedWithAMessage();
    void sameProcessPassesAgain();
};

void TestSingleInstance::secondInstanceIsRefusedWithAMessage()
{
    ShellFixture f;
    QProcess first;
    first.start(QStringLiteral(GUARD_HOLDER), {f.folder.path()});
    QVERIFY(first.waitForReadyRead(10000));
    QCOMPARE(first.readLine().trimmed(), QByteArray("held"));

    QVERIFY(!f.loadMainWindow());
    const auto messages = f.dialogs.ofKind(Dialogs::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().text, QStringLiteral("برنامه در حال اجراست"));
    QCOMPARE(messages.first().title, QStringLiteral("Warnnig"));
    QCOMPARE(messages.first().icon, Dialogs::Icon::Information);
    QCOMPARE(f.endCodes, QList<int>{0});
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    QCOMPARE(first.state(), QProcess::Running); // the first instance is not disturbed

    // The first instance dies without cleaning up: the next start works.
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    f.dialogs.clear();
    QVERIFY(f.loadMainWindow());
    QVERIFY(f.dialogs.requests.isEmpty());
}

void TestSingleInstance::sameProcessPassesAgain()
{
    // The main window is loaded again after a theme change: the test passes.
    ShellFixture f;
    QVERIFY(f.loadMainWindow());
    delete f.window;
    QVERIFY(f.loadMainWindow());
    QVERIFY(f.dialogs.requests.isEmpty());

    QProcess other;
    other.start(QStringLiteral(GUARD_HOLDER), {f.folder.path()});
    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(other.readAllStandardOutput().trimmed(), QByteArray("refused"));
}

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
