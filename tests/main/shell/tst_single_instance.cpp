// Only one instance works in a program folder; a killed instance leaves no
// guard behind.
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "EveryAccount.h"
#include "ShellFixture.h"

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { prepareShellTests(); }
    void secondInstanceIsRefusedWithAMessage();
    void sameProcessPassesAgain();
    void anotherAccountTakesTheSameGuard_data();
    void anotherAccountTakesTheSameGuard();
};

namespace {

// Starts the guard holder on the folder, as the account when one is named.
void startHolder(QProcess &holder, const QString &folder, const QString &account = QString())
{
    if (account.isEmpty()) {
        holder.start(QStringLiteral(GUARD_HOLDER), {folder});
        return;
    }
    holder.start(QStringLiteral("runuser"), {QStringLiteral("-u"), account, QStringLiteral("--"),
                                             runnableByEveryAccount(QStringLiteral(GUARD_HOLDER)), folder});
}

QByteArray firstLine(QProcess &holder)
{
    if (!holder.waitForReadyRead(10000))
        return QByteArray("(nothing said) ") + holder.readAllStandardError();
    return holder.readLine().trimmed();
}

} // namespace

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

void TestSingleInstance::anotherAccountTakesTheSameGuard_data()
{
    QTest::addColumn<bool>("firstIsOther"); // the first instance runs as the other account
    QTest::addColumn<int>("umask");         // of the first instance, which makes the guard file
    QTest::newRow("this account first") << false << 022;
    QTest::newRow("this account first, private umask") << false << 077;
    QTest::newRow("the other account first") << true << 077;
}

// Two accounts that share a program folder (the clinic's machine has one
// account per operator) take the same guard: the second is refused.
void TestSingleInstance::anotherAccountTakesTheSameGuard()
{
    QFETCH(bool, firstIsOther);
    QFETCH(int, umask);
    if (::geteuid() != 0)
        QSKIP("needs a second account (runuser), which only root can switch to");
    QTemporaryDir folder;
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 01777) == 0); // every account may use it
    const QString other = QStringLiteral("nobody");
    QProcess first;
    const mode_t previous = ::umask(mode_t(umask));
    startHolder(first, folder.path(), firstIsOther ? other : QString());
    const QByteArray said = firstLine(first);
    ::umask(previous);
    const auto stop = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    QCOMPARE(said, QByteArray("held"));

    QProcess second;
    startHolder(second, folder.path(), firstIsOther ? QString() : other);
    const QByteArray secondSaid = firstLine(second);
    second.kill();
    second.waitForFinished();
    QCOMPARE(secondSaid, QByteArray("refused"));
    QCOMPARE(first.state(), QProcess::Running);

    // A guard needs no more than reading: the file gives no account more.
    struct stat guard {};
    QVERIFY(::stat(QFile::encodeName(folder.filePath(QStringLiteral(".Noravel.lock"))).constData(), &guard) == 0);
    QCOMPARE(guard.st_mode & 0777, mode_t(0644));
}

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
