// A person's tests: a retest registered from a subject, two subjects linked
// and a link undone, what deletion, bringing back and a change of code do to
// the links, the refusals (a test linked to itself, to a deleted subject,
// links changed by another workstation meanwhile), and the read of a
// person's tests oldest first. Run on both engines: store_person_test on the
// file, store_person_test_server on the suite's server.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include "TestDatabase.h"
#include "calendar/PersianDate.h"
#include "common/Clock.h"
#include "store/AssessmentStore.h"
#include "store/History.h"
#include "store/PersonTest.h"
#include "store/RecordView.h"
#include "store/Schema.h"

namespace {

using Linking = AssessmentStore::Linking;

#define REQUIRE_DATABASE(db) QVERIFY2((db).isValid(), qPrintable((db).error()))

const QDateTime Moment(QDate(2025, 3, 10), QTime(8, 30, 0), Qt::UTC);

// A subject as registration writes it: both rows, the answers given.
bool seed(const TestDatabase &db, const QString &code, const QString &fName, const QString &date,
          const QStringList &answers = {}, const QString &person = QString())
{
    const QStringList fields = Schema::table(u"IDE")->fields;
    QVariantList values;
    for (const QString &field : fields) {
        QString value;
        if (field == QLatin1String("Code"))
            value = code;
        else if (field == QLatin1String("FName"))
            value = fName;
        else if (field == QLatin1String("LName"))
            value = QStringLiteral("کريمي");
        else if (field == QLatin1String("Sen"))
            value = QStringLiteral("34");
        else if (field == QLatin1String("Tahsil"))
            value = QStringLiteral("کارشناسي");
        else if (field == QLatin1String("Date"))
            value = date;
        else if (field == QLatin1String("Time"))
            value = QStringLiteral("10:00:00");
        else if (field == QLatin1String("Jens"))
            value = QStringLiteral("زن");
        else if (field == QLatin1String("Taahol"))
            value = QStringLiteral("متأهل");
        else if (field == QLatin1String("Group"))
            value = QStringLiteral("C");
        else if (field == QLatin1String("Person"))
            value = person;
        values << (value.isNull() ? QStringLiteral("") : value); // the empty text, never NULL
    }
    QStringList quoted, marks;
    for (const QString &field : fields) {
        quoted << Schema::quoted(field);
        marks << QStringLiteral("?");
    }
    QVariantList answerValues{code};
    QStringList answerColumns{QStringLiteral("\"Code\"")}, answerMarks{QStringLiteral("?")};
    for (int n = 1; n <= 28; ++n) {
        answerColumns << Schema::quoted(QString::number(n));
        answerMarks << QStringLiteral("?");
        const QString answer = answers.value(n - 1);
        answerValues << (answer.isNull() ? QStringLiteral("") : answer);
    }
    QString error;
    const bool ok = db.raw().exec(QStringLiteral("INSERT INTO \"IDE\" (%1) VALUES (%2)").arg(quoted.join(u','), marks.join(u',')),
                                  values, &error)
                    && db.raw().exec(QStringLiteral("INSERT INTO \"Answer\" (%1) VALUES (%2)")
                                         .arg(answerColumns.join(u','), answerMarks.join(u',')),
                                     answerValues, &error);
    if (!ok)
        qWarning("seeding %s: %s", qPrintable(code), qPrintable(error));
    return ok;
}

QString idOf(const TestDatabase &db, const QString &code)
{
    return db.value(QStringLiteral("SELECT \"ID\" FROM \"IDE\" WHERE \"Code\" = '%1'").arg(code));
}

// Code=Person of every subject, by code.
QStringList links(const TestDatabase &db)
{
    return db.run(QStringLiteral("SELECT \"Code\" || '=' || \"Person\" FROM \"IDE\" ORDER BY \"Code\""));
}

QStringList codesOf(const QList<PersonTest> &tests)
{
    QStringList codes;
    for (const PersonTest &test : tests)
        codes << test.code;
    return codes;
}

QStringList personOf(AssessmentStore &store, const QString &code)
{
    QList<PersonTest> tests;
    QString error;
    if (!store.personTests(code, FlagRule::standard(), &tests, &error))
        return {QStringLiteral("ERROR: ") + error};
    return codesOf(tests);
}

bool deleteSubject(AssessmentStore &store, const QString &code)
{
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    ide->setFilter(QStringLiteral("Code"), code);
    answer->setFilter(QStringLiteral("Code"), code);
    return store.write({AssessmentStore::Change::remove(ide), AssessmentStore::Change::remove(answer)});
}

// The link the other workstation makes while the store waits (--other-link).
int runOtherLink(const QString &first, const QString &second)
{
    AssessmentStore store;
    if (!store.isOpen())
        return 10;
    QString error;
    std::printf("linking\n");
    std::fflush(stdout);
    return int(store.linkTests(first, second, &error));
}

} // namespace

class PersonStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { Clock::setFixed(Moment); }
    void cleanup() { Clock::reset(); }

    void retestCarriesThePersonOver();
    void retestRefusals();
    void linksJoinAndSplitPersons();
    void linkRefusals();
    void deletionUndeleteAndCodeChangeKeepLinks();
    void personTestsOldestFirstWithScoresAndFlag();
    void linkChangedMeanwhileIsRefused();
    void upgradedSubjectsArePersonsOfTheirOwn();
};

// A retest: a new subject under the new code with the person's details, the
// age given, today's date and the time given, empty answers; the two linked
// under the first test's ID; the history records the link and the
// registration.
void PersonStoreTest::retestCarriesThePersonOver()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seed(db, QStringLiteral("7"), QStringLiteral("نسرين"), QStringLiteral("1403/11/02"), {QStringLiteral("2")}));
    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    store.setSource(History::Source::Directory);
    QString error;
    QCOMPARE(store.registerRetest(QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("35"),
                                  QStringLiteral("12:00:05"), &error),
             Linking::Done);
    QCOMPARE(error, QString());
    const QString key = idOf(db, QStringLiteral("7"));
    QCOMPARE(links(db), (QStringList{QStringLiteral("7=") + key, QStringLiteral("8=") + key}));
    QCOMPARE(db.value(QStringLiteral("SELECT \"FName\" || '|' || \"LName\" || '|' || \"Sen\" || '|' || \"Tahsil\" || '|' || "
                                     "\"Date\" || '|' || \"Time\" || '|' || \"Jens\" || '|' || \"Taahol\" || '|' || "
                                     "\"Group\" || '|' || \"kol\" FROM \"IDE\" WHERE \"Code\" = '8'")),
             QStringLiteral("نسرين|کريمي|35|کارشناسي|%1|12:00:05|زن|متأهل|C|").arg(PersianDate(Moment.date(), 0)));
    QStringList answerColumns;
    for (int n = 1; n <= 28; ++n)
        answerColumns << QStringLiteral("\"%1\"").arg(n);
    QCOMPARE(db.run(QStringLiteral("SELECT %1 FROM \"Answer\" WHERE \"Code\" = '8'").arg(answerColumns.join(QStringLiteral(" || ")))),
             QStringList{QString()});
    QCOMPARE(personOf(store, QStringLiteral("8")), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
    QCOMPARE(personOf(store, QStringLiteral("7")), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
    const QStringList entries = db.run(QStringLiteral("SELECT \"Action\" || '|' || \"Code\" || '|' || \"Changes\" FROM "
                                                      "\"History\" ORDER BY \"ID\""));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0], QStringLiteral("edit|7|[[\"Person\",\"\",\"%1\"]]").arg(key));
    QVERIFY2(entries[1].startsWith(QStringLiteral("register|8|")) && entries[1].contains(QStringLiteral("[\"Person\",\"\",\"%1\"]").arg(key)),
             qPrintable(entries[1]));

    // A retest of the retest is the same person's third test.
    QCOMPARE(store.registerRetest(QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("35"), QStringLiteral("x"), &error),
             Linking::Done);
    QCOMPARE(personOf(store, QStringLiteral("7")), (QStringList{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}));
}

// A taken code, a vanished subject and a refused write leave everything as it was.
void PersonStoreTest::retestRefusals()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seed(db, QStringLiteral("7"), QStringLiteral("نسرين"), QStringLiteral("1403/11/02")));
    QVERIFY(seed(db, QStringLiteral("8"), QStringLiteral("کاوه"), QStringLiteral("1403/11/03")));
    AssessmentStore store;
    QVERIFY(store.isOpen());
    const QStringList before = links(db);
    QString error;
    QCOMPARE(store.registerRetest(QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("35"), QString(), &error),
             Linking::CodeTaken);
    QCOMPARE(store.registerRetest(QStringLiteral("70"), QStringLiteral("9"), QStringLiteral("35"), QString(), &error),
             Linking::NotFound);
    QVERIFY(db.refuse(QStringLiteral("no_answers"), QStringLiteral("Answer"), QStringLiteral("INSERT"), QString(),
                      QStringLiteral("no new answers")));
    QCOMPARE(store.registerRetest(QStringLiteral("7"), QStringLiteral("9"), QStringLiteral("35"), QString(), &error),
             Linking::Failed);
    QVERIFY2(error.contains(QStringLiteral("no new answers")), qPrintable(error));
    QCOMPARE(links(db), before);
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"History\"")), QStringLiteral("0"));
}

// Two persons linked become one under the older key; a link undone takes one
// test out, and the others stay one person.
void PersonStoreTest::linksJoinAndSplitPersons()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    for (const char *code : {"1", "2", "3", "4"})
        QVERIFY(seed(db, QString::fromLatin1(code), QStringLiteral("نسرين"), QStringLiteral("1403/11/0") + QLatin1String(code)));
    const QString id1 = idOf(db, QStringLiteral("1")), id2 = idOf(db, QStringLiteral("2")),
                  id3 = idOf(db, QStringLiteral("3"));
    AssessmentStore store;
    QVERIFY(store.isOpen());
    QString error;
    QCOMPARE(store.linkTests(QStringLiteral("2"), QStringLiteral("1"), &error), Linking::Done);
    QCOMPARE(store.linkTests(QStringLiteral("4"), QStringLiteral("3"), &error), Linking::Done);
    QCOMPARE(links(db), (QStringList{QStringLiteral("1=") + id1, QStringLiteral("2=") + id1, QStringLiteral("3=") + id3,
                                     QStringLiteral("4=") + id3}));
    // Joining the two persons: all four under the oldest key.
    QCOMPARE(store.linkTests(QStringLiteral("3"), QStringLiteral("2"), &error), Linking::Done);
    QCOMPARE(links(db), (QStringList{QStringLiteral("1=") + id1, QStringLiteral("2=") + id1, QStringLiteral("3=") + id1,
                                     QStringLiteral("4=") + id1}));
    QCOMPARE(personOf(store, QStringLiteral("4")),
             (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));

    // The test whose ID is the key taken out: the others take the oldest of theirs.
    QCOMPARE(store.unlinkTest(QStringLiteral("1"), &error), Linking::Done);
    QCOMPARE(links(db), (QStringList{QStringLiteral("1="), QStringLiteral("2=") + id2, QStringLiteral("3=") + id2,
                                     QStringLiteral("4=") + id2}));
    QCOMPARE(personOf(store, QStringLiteral("1")), QStringList{QStringLiteral("1")});
    QCOMPARE(personOf(store, QStringLiteral("3")), (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    // Another taken out: the two left stay linked; then one more, and the
    // last is its person's only test again.
    QCOMPARE(store.unlinkTest(QStringLiteral("4"), &error), Linking::Done);
    QCOMPARE(personOf(store, QStringLiteral("2")), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
    QCOMPARE(store.unlinkTest(QStringLiteral("3"), &error), Linking::Done);
    QCOMPARE(links(db), (QStringList{QStringLiteral("1="), QStringLiteral("2="), QStringLiteral("3="), QStringLiteral("4=")}));
    QCOMPARE(store.unlinkTest(QStringLiteral("3"), &error), Linking::NotLinked);
    // Every change of a link is in the history, as an edit of Person.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"History\" WHERE \"Action\" = 'edit' AND \"Changes\" LIKE "
                                     "'[[\"Person\",%'")),
             db.value(QStringLiteral("SELECT count(*) FROM \"History\"")));
}

void PersonStoreTest::linkRefusals()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seed(db, QStringLiteral("1"), QStringLiteral("نسرين"), QStringLiteral("1403/11/01")));
    QVERIFY(seed(db, QStringLiteral("2"), QStringLiteral("نسرين"), QStringLiteral("1403/11/02")));
    AssessmentStore store;
    QVERIFY(store.isOpen());
    QString error;
    QCOMPARE(store.linkTests(QStringLiteral("1"), QStringLiteral("1"), &error), Linking::SameTest);
    QCOMPARE(store.linkTests(QStringLiteral("1"), QStringLiteral("5"), &error), Linking::NotFound);
    QCOMPARE(links(db), (QStringList{QStringLiteral("1="), QStringLiteral("2=")}));
    QCOMPARE(store.linkTests(QStringLiteral("1"), QStringLiteral("2"), &error), Linking::Done);
    QCOMPARE(store.linkTests(QStringLiteral("2"), QStringLiteral("1"), &error), Linking::AlreadyLinked);
    // A subject deleted (by another workstation) is linked to nothing.
    QVERIFY(deleteSubject(store, QStringLiteral("2")));
    QVERIFY(seed(db, QStringLiteral("3"), QStringLiteral("نسرين"), QStringLiteral("1403/11/03")));
    QCOMPARE(store.linkTests(QStringLiteral("3"), QStringLiteral("2"), &error), Linking::NotFound);
    QCOMPARE(db.value(QStringLiteral("SELECT \"Person\" FROM \"IDE\" WHERE \"Code\" = '3'")), QString());
    // A write the database refuses writes nothing.
    QVERIFY(db.refuse(QStringLiteral("no_edits"), QStringLiteral("IDE"), QStringLiteral("UPDATE"), QString(),
                      QStringLiteral("no edits now")));
    QCOMPARE(store.linkTests(QStringLiteral("3"), QStringLiteral("1"), &error), Linking::Failed);
    QVERIFY2(error.contains(QStringLiteral("no edits now")), qPrintable(error));
    QCOMPARE(db.value(QStringLiteral("SELECT \"Person\" FROM \"IDE\" WHERE \"Code\" = '3'")), QString());
}

// Deleting a test removes that test only; bringing it back brings its link
// back; a change of code keeps the link.
void PersonStoreTest::deletionUndeleteAndCodeChangeKeepLinks()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seed(db, QStringLiteral("1"), QStringLiteral("نسرين"), QStringLiteral("1403/11/01")));
    AssessmentStore store;
    QVERIFY(store.isOpen());
    QString error;
    QCOMPARE(store.registerRetest(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("34"), QString(), &error), Linking::Done);
    QCOMPARE(store.registerRetest(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("34"), QString(), &error), Linking::Done);
    QVERIFY(deleteSubject(store, QStringLiteral("1"))); // the test whose ID is the key
    QCOMPARE(personOf(store, QStringLiteral("2")), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
    QCOMPARE(personOf(store, QStringLiteral("1")), QStringList());
    const QList<History::Entry> deleted = store.deletedSubjects(5, &error);
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(store.bringBack(deleted.first().id, &error), AssessmentStore::BringBack::Done);
    QCOMPARE(personOf(store, QStringLiteral("3")), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));

    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    ide->setFilter(QStringLiteral("Code"), QStringLiteral("2"));
    answer->setFilter(QStringLiteral("Code"), QStringLiteral("2"));
    ide->setField(QStringLiteral("Code"), QStringLiteral("20"));
    answer->setField(QStringLiteral("Code"), QStringLiteral("20"));
    QVERIFY(store.write({AssessmentStore::Change::claimCode(ide), AssessmentStore::Change::claimCode(answer)}));
    QCOMPARE(personOf(store, QStringLiteral("1")), (QStringList{QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("3")}));
}

// The read the scoring window, chart, report and export build on: the
// person's tests oldest first by date (stored order within a day), each
// with its scores from its answers and the items that raise the flag.
void PersonStoreTest::personTestsOldestFirstWithScoresAndFlag()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QStringList first(28, QStringLiteral("3")), middle(28, QStringLiteral("1")), last(28, QStringLiteral("0"));
    middle[27] = QStringLiteral("2");
    last[0] = QString(); // unanswered
    // Registered by hand in another order than their dates: the end first.
    QVERIFY(seed(db, QStringLiteral("30"), QStringLiteral("نسرين"), QStringLiteral("1404/02/10"), last));
    QVERIFY(seed(db, QStringLiteral("10"), QStringLiteral("نسرين"), QStringLiteral("1403/11/01"), first));
    QVERIFY(seed(db, QStringLiteral("20"), QStringLiteral("نسرين"), QStringLiteral("1403/12/15"), middle));
    QVERIFY(seed(db, QStringLiteral("99"), QStringLiteral("کاوه"), QStringLiteral("1403/12/15"), middle));
    AssessmentStore store;
    QVERIFY(store.isOpen());
    QString error;
    QCOMPARE(store.linkTests(QStringLiteral("30"), QStringLiteral("10"), &error), Linking::Done);
    QCOMPARE(store.linkTests(QStringLiteral("20"), QStringLiteral("30"), &error), Linking::Done);
    QList<PersonTest> tests;
    QVERIFY(store.personTests(QStringLiteral("20"), FlagRule::standard(), &tests, &error));
    QCOMPARE(codesOf(tests), (QStringList{QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30")}));
    QCOMPARE(tests[0].date, QStringLiteral("1403/11/01"));
    QCOMPARE(tests[0].scores, (ScaleScores{21, 21, 21, 21, 84}));
    QCOMPARE(tests[1].scores, (ScaleScores{7, 7, 7, 8, 29}));
    QCOMPARE(tests[2].scores, (ScaleScores{0, 0, 0, 0, 0}));
    QCOMPARE(tests[2].unanswered, 1);
    QCOMPARE(tests[0].flagItems, QList<int>{28});
    QCOMPARE(tests[1].flagItems, QList<int>{28});
    QCOMPARE(tests[2].flagItems, QList<int>());
    QCOMPARE(tests[1].key, idOf(db, QStringLiteral("20")).toLongLong());
    // A subject of its own is its person's only test; an unknown code has none.
    QVERIFY(store.personTests(QStringLiteral("99"), FlagRule::off(), &tests, &error));
    QCOMPARE(codesOf(tests), QStringList{QStringLiteral("99")});
    QVERIFY(tests[0].flagItems.isEmpty());
    QVERIFY(store.personTests(QStringLiteral("5"), FlagRule::standard(), &tests, &error));
    QVERIFY(tests.isEmpty());
    QCOMPARE(error, QString());
}

// Two workstations link at once: the other one's link is made while this
// one's waits for it (on the server, behind the lock every change of links
// takes). Its check then finds what it read changed and writes nothing;
// the other's link stands. On the file a lock held past the wait refuses
// the link, with nothing written.
void PersonStoreTest::linkChangedMeanwhileIsRefused()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    for (const char *code : {"1", "2", "3"})
        QVERIFY(seed(db, QString::fromLatin1(code), QStringLiteral("نسرين"), QStringLiteral("1403/11/0") + QLatin1String(code)));
    {
        AssessmentStore store; // the database current before the other workstation starts
        QVERIFY(store.isOpen());
    }
    const QString id2 = idOf(db, QStringLiteral("2"));
    RawDatabase other(db);
    QVERIFY(other.isOpen());
    if (!db.isServer()) {
        QVERIFY(other.hold(RawDatabase::Writes));
        QVERIFY(other.exec(QStringLiteral("UPDATE \"IDE\" SET \"Person\" = ? WHERE \"Code\" IN ('2', '3')"), {id2}));
        AssessmentStore::setBusyTimeout(200);
        AssessmentStore store;
        QString error;
        QCOMPARE(store.linkTests(QStringLiteral("1"), QStringLiteral("2"), &error), Linking::Failed);
        AssessmentStore::setBusyTimeout(5000);
        other.rollback();
        QCOMPARE(links(db), (QStringList{QStringLiteral("1="), QStringLiteral("2="), QStringLiteral("3=")}));
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"History\"")), QStringLiteral("0"));
        return;
    }
    // The other workstation, in the middle of its change of links: it holds
    // the lock and has linked 2 and 3, not yet committed.
    QCOMPARE(other.run(QStringLiteral("BEGIN")), QStringList());
    // (The lock every change of links, and every claim of a code, takes first.)
    const QStringList locked = other.run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(0x4E6F726176656CLL));
    QVERIFY2(locked.size() == 1 && !locked.first().startsWith(QStringLiteral("ERROR")), qPrintable(locked.join(u' ')));
    QVERIFY(other.exec(QStringLiteral("UPDATE \"IDE\" SET \"Person\" = ? WHERE \"Code\" IN ('2', '3')"), {id2}));
    QProcess linker;
    linker.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--other-link"), QStringLiteral("1"), QStringLiteral("2")});
    QVERIFY(linker.waitForStarted());
    QVERIFY(linker.waitForReadyRead(30000));
    QCOMPARE(linker.readLine().trimmed(), QByteArray("linking"));
    auto waiting = [&] {
        return db.value(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"))
               == QLatin1String("1");
    };
    QDeadlineTimer deadline(30000);
    while (!waiting() && linker.state() == QProcess::Running && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY2(waiting(), "the link never waited for the other workstation's");
    QCOMPARE(other.run(QStringLiteral("COMMIT")), QStringList());
    QVERIFY(linker.waitForFinished(30000));
    QCOMPARE(linker.exitCode(), int(Linking::Changed));
    QCOMPARE(links(db), (QStringList{QStringLiteral("1="), QStringLiteral("2=") + id2, QStringLiteral("3=") + id2}));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"History\"")), QStringLiteral("0"));
    // Asked again, the link joins all three.
    AssessmentStore store;
    QString error;
    QCOMPARE(store.linkTests(QStringLiteral("1"), QStringLiteral("2"), &error), Linking::Done);
    QCOMPARE(personOf(store, QStringLiteral("1")), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

// The subjects of a database made before links are each a person with one
// test, and can be linked once it is upgraded.
void PersonStoreTest::upgradedSubjectsArePersonsOfTheirOwn()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seed(db, QStringLiteral("1"), QStringLiteral("نسرين"), QStringLiteral("1403/11/01")));
    QVERIFY(seed(db, QStringLiteral("2"), QStringLiteral("نسرين"), QStringLiteral("1403/11/02")));
    if (db.isServer()) {
        db.actAs(TestDatabase::Role::Owner);
        QCOMPARE(db.run(QStringLiteral("DROP INDEX \"IDE_Person\"")), QStringList());
        QCOMPARE(db.run(QStringLiteral("ALTER TABLE \"IDE\" DROP COLUMN \"Person\"")), QStringList());
        QCOMPARE(db.run(QStringLiteral("UPDATE noravel_schema SET version = 4")), QStringList());
    } else {
        QCOMPARE(db.run(QStringLiteral("DROP INDEX \"IDE_Person\"")), QStringList());
        QCOMPARE(db.run(QStringLiteral("ALTER TABLE \"IDE\" DROP COLUMN \"Person\"")), QStringList());
        QCOMPARE(db.run(QStringLiteral("PRAGMA user_version = 4")), QStringList());
    }
    {
        AssessmentStore store;
        QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    }
    db.actAs(TestDatabase::Role::Workstation);
    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    QCOMPARE(personOf(store, QStringLiteral("1")), QStringList{QStringLiteral("1")});
    QCOMPARE(personOf(store, QStringLiteral("2")), QStringList{QStringLiteral("2")});
    QString error;
    QCOMPARE(store.linkTests(QStringLiteral("1"), QStringLiteral("2"), &error), Linking::Done);
    QCOMPARE(personOf(store, QStringLiteral("2")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(db.value(db.isServer() ? QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname = 'IDE_Person'")
                                    : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'IDE_Person'")),
             QStringLiteral("1"));
}

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--other-link") == 0) {
        QCoreApplication app(argc, argv);
        return runOtherLink(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    PersonStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PersonTest.moc"
