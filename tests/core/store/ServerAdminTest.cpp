// The owner's work on a clinic's server and the limits of the workstations'
// role: a restore that stops half-way leaves the numbering where new rows
// can still go; the workstations' role reads and writes what the windows do
// and cannot rewrite the history, the program's triggers, functions, counts
// or numbering; the history's times are the server's; a restore and an
// upgrade are the owner's.
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestDatabase.h"
#include "common/Clock.h"
#include "store/AssessmentStore.h"
#include "store/DatabaseSetting.h"
#include "store/History.h"
#include "store/RecordView.h"
#include "store/Schema.h"
#include "store/ServerAccess.h"
#include "store/ServerTransfer.h"

namespace {

#define REQUIRE_DATABASE(db) QVERIFY2((db).isValid(), qPrintable((db).error()))

using Change = AssessmentStore::Change;

// Registers the subjects through the store, as the registration panel does.
QString registerSubjects(AssessmentStore &store, const QStringList &codes)
{
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    for (const QString &code : codes) {
        ide->addNew();
        ide->setField(QStringLiteral("Code"), code);
        ide->setField(QStringLiteral("FName"), QStringLiteral("نام ") + code);
        answer->addNew();
        answer->setField(QStringLiteral("Code"), code);
        if (!store.write({Change::claimCode(ide), Change::claimCode(answer)}))
            return QStringLiteral("registering %1: %2").arg(code, ide->lastError());
    }
    return QString();
}

QString editSubject(AssessmentStore &store, const QString &code, const QString &field, const QString &value)
{
    RecordView *view = store.open(field.startsWith(u'A') ? QStringLiteral("Answer") : QStringLiteral("IDE"));
    view->setFilter(QStringLiteral("Code"), code);
    view->setField(field.startsWith(u'A') ? field.mid(1) : field, value);
    return view->update() ? QString() : view->lastError();
}

QString deleteSubject(AssessmentStore &store, const QString &code)
{
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    ide->setFilter(QStringLiteral("Code"), code);
    answer->setFilter(QStringLiteral("Code"), code);
    return store.write({Change::remove(ide), Change::remove(answer)}) ? QString() : ide->lastError();
}

// A backup file of this release with the subjects given.
QString makeFile(const QString &path, const QStringList &codes)
{
    if (!QFile::copy(ProgramFolder::builtProgramFolder() + QStringLiteral("/DGBH.skn"), path))
        return QStringLiteral("copy failed");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    AssessmentStore store(path);
    return registerSubjects(store, codes);
}

// Rows of the program's tables a workstation could have changed, to compare.
QStringList everything(const TestDatabase &db)
{
    QStringList rows;
    for (const QString &sql :
         {QStringLiteral("SELECT string_agg(\"ID\" || ':' || \"Code\" || ':' || \"FName\", ',' ORDER BY \"ID\") FROM \"IDE\""),
          QStringLiteral("SELECT string_agg(\"ID\" || ':' || \"Code\", ',' ORDER BY \"ID\") FROM \"Answer\""),
          QStringLiteral("SELECT string_agg(\"ID\" || ':' || \"Time\" || ':' || \"Action\" || ':' || \"Code\", ',' "
                         "ORDER BY \"ID\") FROM \"History\""),
          QStringLiteral("SELECT string_agg(table_name || '=' || n, ',' ORDER BY table_name) FROM noravel_rows"),
          QStringLiteral("SELECT count(*) FROM \"QUS\""), QStringLiteral("SELECT count(*) FROM \"Theme\""),
          QStringLiteral("SELECT version FROM noravel_schema"),
          QStringLiteral("SELECT string_agg(tgname, ',' ORDER BY tgname) FROM pg_trigger WHERE NOT tgisinternal"),
          QStringLiteral("SELECT string_agg(proname || ':' || prosecdef || ':' || md5(prosrc), ',' ORDER BY proname) "
                         "FROM pg_proc WHERE proname LIKE 'noravel%'")})
        rows << db.value(sql);
    return rows;
}

} // namespace

class ServerAdminTest : public QObject
{
    Q_OBJECT
private slots:
    void stoppedRestoreLeavesTheNumberingAhead();
    void workstationRoleCannotRewrite_data();
    void workstationRoleCannotRewrite();
    void workstationRoleWorksEveryWindowsWrite();
    void entryTimesAreTheServers();
    void restoreIsTheOwners();
    void upgradeIsTheOwners();
};

// A restore stopped at its last table (the history) after the subjects'
// tables were loaded from a file of fewer rows than the server held: once
// rolled back, the server's rows are back, and a registration, an edit and a
// deletion all succeed (the numbering was never set below the keys that
// came back).
void ServerAdminTest::stoppedRestoreLeavesTheNumberingAhead()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    {
        AssessmentStore store;
        QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
        QCOMPARE(registerSubjects(store, {"1", "2", "3", "4", "5", "6"}), QString());
        QCOMPARE(deleteSubject(store, QStringLiteral("2")), QString());
    }
    const QStringList before = everything(db);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("small.mdbB"));
    QCOMPARE(makeFile(file, {"a", "b"}), QString());
    // The rows of every table before the history, as the file holds them.
    qint64 beforeHistory = 0;
    {
        AssessmentStore small(file);
        for (const char *table : {"IDE", "Answer", "QUS", "Theme"})
            beforeHistory += small.open(QString::fromLatin1(table))->recordCount();
    }

    {
        ServerTransfer transfer(db.ownerSetting());
        const ServerTransfer::Result begun = transfer.beginReplace();
        QVERIFY2(begun.ok(), qPrintable(begun.error));
        bool historyBegun = false;
        const ServerTransfer::Result loaded = transfer.loadFile(file, [&](qint64 done, qint64) {
            historyBegun = done > beforeHistory;
            return !historyBegun;
        });
        QVERIFY(historyBegun);
        QCOMPARE(loaded.status, ServerTransfer::Result::Stopped);
    } // rolled back
    QCOMPARE(everything(db), before);

    AssessmentStore store;
    QCOMPARE(registerSubjects(store, {"7", "8"}), QString());
    QCOMPARE(editSubject(store, QStringLiteral("3"), QStringLiteral("FName"), QStringLiteral("ويرايش")), QString());
    QCOMPARE(editSubject(store, QStringLiteral("3"), QStringLiteral("A5"), QStringLiteral("2")), QString());
    QCOMPARE(deleteSubject(store, QStringLiteral("4")), QString());
    QCOMPARE(db.value(QStringLiteral("SELECT string_agg(\"Code\", ',' ORDER BY \"ID\") FROM \"IDE\"")),
             QStringLiteral("1,3,5,6,7,8"));
    QCOMPARE(db.value(QStringLiteral("SELECT string_agg(\"Action\", ',' ORDER BY \"ID\") FROM \"History\" WHERE "
                                     "\"ID\" > 7")),
             QStringLiteral("register,register,edit,answers,delete"));
}

void ServerAdminTest::workstationRoleCannotRewrite_data()
{
    QTest::addColumn<QString>("sql");
    // The history: never changed, emptied, nor written under a key of one's own.
    QTest::newRow("update an entry") << "UPDATE \"History\" SET \"Action\" = 'edit'";
    QTest::newRow("delete an entry") << "DELETE FROM \"History\" WHERE \"Action\" = 'delete'";
    QTest::newRow("empty the history") << "TRUNCATE \"History\"";
    QTest::newRow("an entry under a key chosen") << "INSERT INTO \"History\" (\"ID\", \"Action\") VALUES (1000, 'edit')";
    QTest::newRow("the history's trigger dropped") << "DROP TRIGGER \"History_time\" ON \"History\"";
    QTest::newRow("the history's trigger disabled") << "ALTER TABLE \"History\" DISABLE TRIGGER USER";
    QTest::newRow("the history dropped") << "DROP TABLE \"History\"";
    // The counts, their triggers and function.
    QTest::newRow("the counts written") << "UPDATE noravel_rows SET n = 0";
    QTest::newRow("a count's trigger dropped") << "DROP TRIGGER \"IDE_rows_added\" ON \"IDE\"";
    QTest::newRow("the counting function replaced")
        << "CREATE OR REPLACE FUNCTION noravel_count_rows() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$";
    QTest::newRow("the counting function run as oneself") << "ALTER FUNCTION noravel_count_rows() SECURITY INVOKER";
    QTest::newRow("the entry clock replaced")
        << "CREATE OR REPLACE FUNCTION noravel_entry_time() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$";
    // The subjects' keys and numbering, the version, rows only the owner makes.
    QTest::newRow("a subject's key changed") << "UPDATE \"IDE\" SET \"ID\" = \"ID\" + 100";
    QTest::newRow("the numbering set back") << "SELECT setval(pg_get_serial_sequence('\"IDE\"', 'ID'), 1)";
    QTest::newRow("the subjects emptied") << "TRUNCATE \"IDE\"";
    QTest::newRow("the version written") << "UPDATE noravel_schema SET version = 1";
    QTest::newRow("a question added") << "INSERT INTO \"QUS\" (\"code\") VALUES ('29')";
    QTest::newRow("the settings row deleted") << "DELETE FROM \"Theme\"";
    QTest::newRow("a table altered") << "ALTER TABLE \"IDE\" ADD COLUMN x text";
    QTest::newRow("a function of one's own") << "CREATE FUNCTION noravel_mine() RETURNS int LANGUAGE sql AS 'SELECT 1'";
}

// Each statement, sent by the workstations' role itself (a program of the
// operator's, psql with the workstation's password), is refused by the
// server, and nothing changed.
void ServerAdminTest::workstationRoleCannotRewrite()
{
    QFETCH(QString, sql);
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    {
        AssessmentStore store;
        QCOMPARE(registerSubjects(store, {"1", "2"}), QString());
        QCOMPARE(deleteSubject(store, QStringLiteral("2")), QString());
    }
    const QStringList before = everything(db);
    RawDatabase workstation(db.setting());
    QVERIFY2(workstation.isOpen(), qPrintable(workstation.error()));
    QCOMPARE(workstation.value(QStringLiteral("SELECT current_user")), ServerAccess::workstationRole());
    const QStringList said = workstation.run(sql);
    QVERIFY2(said.value(0).startsWith(QStringLiteral("ERROR: ")), qPrintable(said.join(u'\n')));
    QVERIFY2(said.value(0).contains(QStringLiteral("permission denied")) || said.value(0).contains(QStringLiteral("must be owner")),
             qPrintable(said.value(0)));
    QCOMPARE(everything(db), before);
}

// As the workstations' role, the windows' writes all go through: a
// registration, edits, answers, a deletion and a subject brought back, the
// settings and a question text; the counts follow, though a table of the
// session's own named like the counts stands in the search path; each write
// has its entry.
void ServerAdminTest::workstationRoleWorksEveryWindowsWrite()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    QCOMPARE(RawDatabase(db.setting()).value(QStringLiteral("SELECT current_user")), ServerAccess::workstationRole());
    // A temporary table comes first in the session's search path for
    // tables; the owner's counting function does not look there.
    RawDatabase session(db.setting());
    QCOMPARE(session.run(QStringLiteral("CREATE TEMPORARY TABLE noravel_rows (table_name text, n bigint)")), QStringList());
    QCOMPARE(session.run(QStringLiteral("INSERT INTO noravel_rows VALUES ('IDE', 100), ('Answer', 100)")), QStringList());
    QCOMPARE(session.run(QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES ('s')")), QStringList());

    QCOMPARE(registerSubjects(store, {"1", "2", "3"}), QString());
    QCOMPARE(editSubject(store, QStringLiteral("1"), QStringLiteral("Code"), QStringLiteral("10")), QString());
    QCOMPARE(editSubject(store, QStringLiteral("2"), QStringLiteral("A28"), QStringLiteral("3")), QString());
    QCOMPARE(deleteSubject(store, QStringLiteral("3")), QString());
    QString error;
    const QList<History::Entry> deleted = store.deletedSubjects(5, &error);
    QCOMPARE(error, QString());
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(store.bringBack(deleted.first().id, &error), AssessmentStore::BringBack::Done);
    RecordView *theme = store.open(QStringLiteral("Theme"));
    theme->setField(QStringLiteral("Name"), QStringLiteral("درمانگاه"));
    QVERIFY2(theme->update(), qPrintable(theme->lastError()));
    RecordView *questions = store.open(QStringLiteral("QUS"));
    questions->setField(QStringLiteral("QU"), QStringLiteral("پرسش"));
    QVERIFY2(questions->update(), qPrintable(questions->lastError()));

    QCOMPARE(db.value(QStringLiteral("SELECT string_agg(\"Code\", ',' ORDER BY \"ID\") FROM \"IDE\"")),
             QStringLiteral("s,10,2,3"));
    QCOMPARE(db.value(QStringLiteral("SELECT string_agg(table_name || '=' || n, ',' ORDER BY table_name) FROM noravel_rows")),
             QStringLiteral("Answer=3,IDE=4"));
    QCOMPARE(store.open(QStringLiteral("IDE"))->recordCount(), 4);
    QCOMPARE(db.value(QStringLiteral("SELECT string_agg(\"Action\", ',' ORDER BY \"ID\") FROM \"History\"")),
             QStringLiteral("register,register,register,edit,answers,delete,undelete"));
    QCOMPARE(db.value(QStringLiteral("SELECT \"Name\" FROM \"Theme\"")), QStringLiteral("درمانگاه"));
}

// The time of an entry is the server's, whatever the workstation's clock
// says; entries the owner copies in keep theirs.
void ServerAdminTest::entryTimesAreTheServers()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    Clock::setFixed(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC));
    const auto reset = qScopeGuard([] { Clock::reset(); });
    const QDateTime serverBefore = History::timeOf(db.value(QStringLiteral(
        "SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')")));
    AssessmentStore store;
    QCOMPARE(registerSubjects(store, {"1"}), QString());
    QString error;
    const QList<History::Entry> entries = store.subjectHistory(QStringLiteral("1"), &error);
    QCOMPARE(error, QString());
    QCOMPARE(entries.size(), 1);
    QVERIFY2(entries.first().time >= serverBefore.addSecs(-1) && entries.first().time <= serverBefore.addSecs(120),
             qPrintable(History::timeText(entries.first().time) + u' ' + History::timeText(serverBefore)));

    // The workstations' role cannot keep a time of its own, even when it asks to.
    RawDatabase workstation(db.setting());
    QCOMPARE(workstation.run(QStringLiteral("BEGIN")), QStringList());
    QCOMPARE(workstation.value(ServerAccess::keepEntryTimes(true)), QStringLiteral("on"));
    QCOMPARE(workstation.run(QStringLiteral("INSERT INTO \"History\" (\"Time\", \"Action\") VALUES "
                                            "('2001-02-03T04:05:06Z', 'edit')")),
             QStringList());
    QCOMPARE(workstation.run(QStringLiteral("COMMIT")), QStringList());
    QVERIFY(db.value(QStringLiteral("SELECT \"Time\" FROM \"History\" WHERE \"Action\" = 'edit'")) != QLatin1String("2001-02-03T04:05:06Z"));
    // The owner copying entries in keeps theirs.
    QCOMPARE(db.run(QStringLiteral("BEGIN")), QStringList());
    QCOMPARE(db.value(ServerAccess::keepEntryTimes(true)), QStringLiteral("on"));
    QCOMPARE(db.run(QStringLiteral("INSERT INTO \"History\" (\"Time\", \"Action\") VALUES ('2001-02-03T04:05:06Z', 'import')")),
             QStringList());
    QCOMPARE(db.run(QStringLiteral("COMMIT")), QStringList());
    QCOMPARE(db.value(QStringLiteral("SELECT \"Time\" FROM \"History\" WHERE \"Action\" = 'import'")),
             QStringLiteral("2001-02-03T04:05:06Z"));
}

// A restore begun as the workstations' role is refused before anything is
// locked or written, naming the owner; the owner's goes through.
void ServerAdminTest::restoreIsTheOwners()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    {
        ServerTransfer transfer(db.setting());
        const ServerTransfer::Result begun = transfer.beginReplace();
        QCOMPARE(begun.status, ServerTransfer::Result::NotOwner);
        QCOMPARE(begun.error, TestDatabase::serverInfo().role);
        QCOMPARE(RawDatabase(db).tryTakeWhole(), QString()); // nothing held
    }
    ServerTransfer transfer(db.ownerSetting());
    QVERIFY(transfer.beginReplace().ok());
}

// A database of an older version opened by the workstations' role is left as
// it was, with a message that names its owner and the command that upgrades
// it; the owner's first opening upgrades it, and the workstations' role then
// works on it (the new table's rights come with the upgrade).
void ServerAdminTest::upgradeIsTheOwners()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    for (const QString &sql : {QStringLiteral("DROP TABLE \"History\""), QStringLiteral("UPDATE noravel_schema SET version = 3")})
        QCOMPARE(db.run(sql), QStringList());
    {
        AssessmentStore store;
        QVERIFY(!store.isOpen());
        QVERIFY2(store.errorText().contains(QStringLiteral("by its owner, the role \"%1\"").arg(TestDatabase::serverInfo().role))
                     && store.errorText().contains(QStringLiteral("Noravel --create-database")),
                 qPrintable(store.errorText()));
        QCOMPARE(db.value(QStringLiteral("SELECT version FROM noravel_schema")), QStringLiteral("3"));
    }
    {
        AssessmentStore owner(db.ownerSetting());
        QVERIFY2(owner.isOpen(), qPrintable(owner.errorText()));
    }
    QCOMPARE(db.value(QStringLiteral("SELECT version FROM noravel_schema")), QString::number(Schema::Version));
    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    QCOMPARE(registerSubjects(store, {"1"}), QString());
    QCOMPARE(db.value(QStringLiteral("SELECT \"Action\" FROM \"History\"")), QStringLiteral("register"));
}

QTEST_GUILESS_MAIN(ServerAdminTest)
#include "ServerAdminTest.moc"
