// What the operator reads when the database refuses: a store made to fail in
// each way it can (on the engine the run names), and the box it leads to. The
// Persian sentence stands alone; the engine's own words come apart from it.
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include "Program.h"
#include "ScriptedDialogs.h"
#include "StoreMessages.h"
#include "TestDatabase.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"

namespace {

// A Latin letter: the engines' and servers' words are English.
bool hasLatin(const QString &text)
{
    // Static, so the pattern is built once and reused on every call.
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    return text.contains(latin);
}

// The one subject of the database, as a view of IDE shows it.
constexpr auto StoredCode = "5";

} // namespace

class TestStoreMessages : public QObject
{
    Q_OBJECT
private slots:
    void eachFailureIsSaidInPersianWithTheWordsApart_data();
    void eachFailureIsSaidInPersianWithTheWordsApart();
    void aTakenCodeIsTheRegistrationsNotice();
    void anUnreadableFileIsSaidWithItsPathAndTheEnginesWords();
    void aRefusalGivenAsTextIsSaidTheSameWay();
};

void TestStoreMessages::eachFailureIsSaidInPersianWithTheWordsApart_data()
{
    // The failure and the icon travel as ints and are turned back into enums; withWords says
    // whether the box's details must carry the engine's own error text.
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("withWords");
    QTest::addColumn<int>("icon");
    const int critical = int(Dialogs::Icon::Critical);
    QTest::newRow("refused") << int(RecordView::Failure::Refused) << StoreMessages::refusedText() << true << critical;
    QTest::newRow("busy") << int(RecordView::Failure::Busy) << StoreMessages::busyText() << true << critical;
    // A vanished row is the only case with a warning icon and empty details.
    QTest::newRow("row gone") << int(RecordView::Failure::RowGone) << StoreMessages::subjectGoneText() << false
                              << int(Dialogs::Icon::Warning);
    QTest::newRow("closed") << int(RecordView::Failure::Closed) << StoreMessages::closedText() << true << critical;
    QTest::newRow("connection lost") << int(RecordView::Failure::ConnectionLost)
                                     << StoreMessages::connectionLostText() << true << critical;
}

void TestStoreMessages::eachFailureIsSaidInPersianWithTheWordsApart()
{
    QFETCH(int, failure);
    QFETCH(QString, sentence);
    QFETCH(bool, withWords);
    QFETCH(int, icon);
    const auto kind = RecordView::Failure(failure);

    TestDatabase database;
    QVERIFY2(database.isValid(), qPrintable(database.error()));
    // A lost connection can only be provoked on a server; a database file has no session to end.
    if (kind == RecordView::Failure::ConnectionLost && !database.isServer())
        QSKIP("a connection to a server; the file has none to lose");
    // run returns the errors it met, so an empty result means the one IDE row was inserted.
    QVERIFY(database.run(QStringLiteral("INSERT INTO \"IDE\" (\"Code\", \"FName\") VALUES ('%1', 'سارا')")
                             .arg(QLatin1String(StoredCode)))
                .isEmpty());

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *view = store.open(QStringLiteral("IDE"));
    // The view is narrowed to the stored code and an edit is left pending, so each update below
    // has a change to write.
    view->setFilter(QStringLiteral("Code"), QLatin1String(StoredCode));
    QVERIFY(view->hasCurrent());
    view->setField(QStringLiteral("FName"), QStringLiteral("مريم"));

    // The busy timeout belongs to AssessmentStore as a whole, so it is saved here and restored
    // after the busy case.
    const int busyBefore = AssessmentStore::busyTimeout();
    RawDatabase holder(database, 0);
    switch (kind) {
    case RecordView::Failure::Refused:
        // The engine's refusal carries this custom text, which is looked for in the details at the
        // end.
        QVERIFY(database.refuse(QStringLiteral("no_edits"), QStringLiteral("IDE"), QStringLiteral("UPDATE"), QString(),
                                QStringLiteral("edits are refused here")));
        QVERIFY(!view->update());
        break;
    case RecordView::Failure::Busy:
        // A 50 ms timeout makes the update give up quickly while the holder keeps everything
        // locked; the rollback then frees the lock.
        AssessmentStore::setBusyTimeout(50);
        QVERIFY(holder.hold(RawDatabase::Everything));
        QVERIFY(!view->update());
        holder.rollback();
        AssessmentStore::setBusyTimeout(busyBefore);
        break;
    case RecordView::Failure::RowGone:
        // The row is deleted behind the view, so its pending update finds nothing to write to.
        QVERIFY(database.run(QStringLiteral("DELETE FROM \"IDE\"")).isEmpty());
        QVERIFY(!view->update());
        break;
    case RecordView::Failure::Closed:
        // Closing the store and then refreshing is enough to put the view into the Closed failure;
        // no update is needed.
        store.close();
        view->refresh();
        break;
    case RecordView::Failure::ConnectionLost: {
        // The session ended, and the store's role no longer let in: its try
        // on a new connection fails too.
        const QString grantees = QStringLiteral("PUBLIC, ") + TestDatabase::serverInfo().workstation;
        // Revoking connect from PUBLIC and the workstation role means the store's attempt to
        // reconnect fails as well; an empty joined error list means the statement ran.
        QCOMPARE(database.run(QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM %2").arg(database.databaseName(), grantees))
                     .join(u'\n'),
                 QString());
        // Exactly one backend, the store's own session, is expected to be ended.
        QCOMPARE(database.value(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                                               "datname = current_database() AND application_name = 'Noravel'")),
                 QStringLiteral("1"));
        QVERIFY(!view->update());
        // Connect is granted back, so later work on this database can connect again.
        QCOMPARE(database.run(QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(database.databaseName(), grantees))
                     .join(u'\n'),
                 QString());
        break;
    }
    default:
        QFAIL("no such case");
    }
    QCOMPARE(view->failure(), kind);
    // The engine's words must be there for the box's details to be compared against.
    const QString words = view->lastError();
    QVERIFY(!words.isEmpty());

    // The requests made while this object exists are collected in requests, so the box can be
    // inspected here.
    ScriptedDialogs dialogs;
    QVERIFY(StoreMessages::reportFailure(nullptr, view));
    QCOMPARE(dialogs.requests.size(), 1);
    const Dialogs::Request box = dialogs.requests.first();
    QCOMPARE(box.kind, Dialogs::Kind::Message);
    QCOMPARE(box.title, Program::applicationTitle());
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.text, sentence);
    QVERIFY2(!hasLatin(box.text), qPrintable(box.text)); // no English within the Persian line
    // The details are exactly the engine's words when the case carries them, and empty otherwise.
    QCOMPARE(box.details, withWords ? words : QString());
    if (kind == RecordView::Failure::Refused)
        QVERIFY2(box.details.contains(QStringLiteral("edits are refused here")), qPrintable(box.details));
}

void TestStoreMessages::aTakenCodeIsTheRegistrationsNotice()
{
    TestDatabase database;
    QVERIFY2(database.isValid(), qPrintable(database.error()));
    // Code 7 is taken in advance, so claiming it for the new row has to collide.
    QVERIFY(database.run(QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES ('7')")).isEmpty());
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("IDE"));
    view->addNew();
    view->setField(QStringLiteral("Code"), QStringLiteral("7"));
    QVERIFY(!store.write({AssessmentStore::Change::claimCode(view)}));
    QCOMPARE(view->failure(), RecordView::Failure::CodeTaken);

    ScriptedDialogs dialogs;
    QVERIFY(StoreMessages::reportFailure(nullptr, view));
    // A taken code is reported as a notice with this text, not as a message box.
    QCOMPARE(dialogs.ofKind(Dialogs::Kind::Message).size(), 0);
    QCOMPARE(dialogs.noticeTexts(), QStringList{QStringLiteral("فردديگري با اين کد ثبت شده")});
}

void TestStoreMessages::anUnreadableFileIsSaidWithItsPathAndTheEnginesWords()
{
    ProgramFolder folder(ProgramFolder::WithoutDatabase);
    // 300 copies of a 15-byte line give a 4500-byte file that is not empty and is not a database.
    const QString path = folder.file(QStringLiteral("DGBH.skn"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("not a database\n").repeated(300));
    }
    AssessmentStore store(path);
    QVERIFY(!store.isOpen());

    ScriptedDialogs dialogs;
    QVERIFY(StoreMessages::reportOpenFailure(nullptr, store));
    QCOMPARE(dialogs.requests.size(), 1);
    const Dialogs::Request box = dialogs.requests.first();
    QCOMPARE(box.text, StoreMessages::fileUnavailableText());
    QVERIFY(!hasLatin(box.text));
    // The details hold the path, a newline, then the engine's error.
    QCOMPARE(box.details, store.filePath() + u'\n' + store.errorText());
    QCOMPARE(box.icon, Dialogs::Icon::Critical);
    QCOMPARE(box.title, Program::applicationTitle());
}

void TestStoreMessages::aRefusalGivenAsTextIsSaidTheSameWay()
{
    ScriptedDialogs dialogs;
    // The engine's text is given directly, with no view; it still yields the refusal sentence,
    // with that text as details and a critical icon.
    StoreMessages::reportRefusal(nullptr, QStringLiteral("relation \"History\" does not exist"));
    QCOMPARE(dialogs.requests.size(), 1);
    QCOMPARE(dialogs.requests.first().text, StoreMessages::refusedText());
    QCOMPARE(dialogs.requests.first().details, QStringLiteral("relation \"History\" does not exist"));
    QCOMPARE(dialogs.requests.first().icon, Dialogs::Icon::Critical);
}

QTEST_MAIN(TestStoreMessages)
#include "tst_store_messages.moc"
