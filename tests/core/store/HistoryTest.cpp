// The subjects' history: which writes leave which entries, that a refused or
// killed write leaves none, bringing a deleted subject back, and a subject's
// history followed across a change of code and a reused code. Run on both
// engines: store_history_test on the file, store_history_test_server on the
// suite's server.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTimeZone>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include "TestDatabase.h"
#include "common/Clock.h"
#include "store/AssessmentStore.h"
#include "store/History.h"
#include "store/RecordView.h"
#include "store/Schema.h"

namespace {

using Change = AssessmentStore::Change;
using History::Action;

// The fixed instant every test's clock is set to; on the file engine an entry written now stores
// it as "2024-06-01T10:20:30Z", and a deletion read back reports exactly this value.
const QDateTime Moment(QDate(2024, 6, 1), QTime(10, 20, 30), Qt::UTC);

// Runs the rest of a test only on a database made for it.
#define REQUIRE_DATABASE(db) QVERIFY2((db).isValid(), qPrintable((db).error()))

// The history as the database holds it, oldest first:
// "action|code|source|changes" with the changes as stored.
QStringList storedEntries(const TestDatabase &db)
{
    // In SQL a || with any NULL operand yields NULL, so these strings assume every column holds
    // text. entryCarriesWhenWhereAndWho checks that directly.
    return db.run(QStringLiteral("SELECT \"Action\" || '|' || \"Code\" || '|' || \"Source\" || '|' || \"Changes\" "
                                 "FROM \"History\" ORDER BY \"ID\""));
}

// Builds one expected row in the shape storedEntries() returns. The changes go through
// History::encodeChanges, so an expectation matches the stored text without spelling out the
// encoding.
QString entryText(const QString &action, const QString &code, const QString &source, const QList<History::Change> &changes)
{
    return action + u'|' + code + u'|' + source + u'|' + History::encodeChanges(changes);
}

// Changes written "field|before|after".
QList<History::Change> changesOf(const QStringList &triples)
{
    // For example "Code||7" gives field "Code", an empty before and "7" after, and "Answer.28|1|"
    // gives an empty after. value() turns a missing part into an empty string. Values here must
    // hold no '|', since split() cuts at every one.
    QList<History::Change> changes;
    for (const QString &triple : triples) {
        const QStringList parts = triple.split(u'|');
        changes.append({parts.value(0), parts.value(1), parts.value(2)});
    }
    return changes;
}

// The fixture's subject 5, as the raw rows it starts with (no history: it
// was written before the history began).
const QStringList SubjectFields = {QStringLiteral("5"),  QStringLiteral("Ali"), QStringLiteral("Rezaei"),
                                   QStringLiteral("30"), QStringLiteral("BA"),  QStringLiteral("1403/03/12"),
                                   QStringLiteral("10:00"), QStringLiteral("M"), QStringLiteral("S"),
                                   QStringLiteral("C"),  QString(), QString(), QString(), QString(), QString()};

// Writes both rows straight through the raw connection, so seeding leaves no history entry. Of
// SubjectFields only the first value is replaced, by the code.
bool seedSubject(const TestDatabase &db, const QString &code, const QStringList &answers = {})
{
    QStringList values = SubjectFields;
    values[0] = code;
    QStringList ideFields, marks;
    for (const QString &field : Schema::table(u"IDE")->fields) {
        ideFields << Schema::quoted(field);
        marks << QStringLiteral("?");
    }
    QVariantList ideValues;
    // Null strings become empty text, so seeded rows hold text rather than NULL. The concatenating
    // dumps in deletedSubjectIsBroughtBack rely on that, as do expected rows such as
    // "6|Ali||C|||".
    for (const QString &value : values)
        ideValues << QVariant(value.isNull() ? QStringLiteral("") : value);
    QStringList answerFields, answerMarks;
    // The values start with the code and then take exactly 28 answers: given {"1","2"}, the row
    // gets "1", "2" and 26 empty strings. They are bound in the table's field order, one per mark.
    QVariantList answerValues{code};
    for (const QString &field : Schema::table(u"Answer")->fields) {
        answerFields << Schema::quoted(field);
        answerMarks << QStringLiteral("?");
    }
    for (int n = 0; n < 28; ++n)
        answerValues << QVariant(answers.value(n).isNull() ? QStringLiteral("") : answers.value(n));
    QString error;
    // Both inserts report into one error string. Because of &&, a failed IDE insert skips the
    // Answer insert, so a failure leaves at most the IDE row.
    const bool ok = db.raw().exec(QStringLiteral("INSERT INTO \"IDE\" (%1) VALUES (%2)")
                                      .arg(ideFields.join(u','), marks.join(u',')),
                                  ideValues, &error)
                    && db.raw().exec(QStringLiteral("INSERT INTO \"Answer\" (%1) VALUES (%2)")
                                         .arg(answerFields.join(u','), answerMarks.join(u',')),
                                     answerValues, &error);
    if (!ok)
        qWarning("seeding subject %s: %s", qPrintable(code), qPrintable(error));
    return ok;
}

// A subject's views, filtered to its code.
struct Subject
{
    // Views returned by store.open. Subject has no destructor, so whoever builds one deletes both.
    RecordView *ide;
    RecordView *answer;
    Subject(AssessmentStore &store, const QString &code)
        : ide(store.open(QStringLiteral("IDE")))
        , answer(store.open(QStringLiteral("Answer")))
    {
        // Filtering on Code makes each view select the subject's row, so setField and update act
        // on it. A Subject built later selects whatever is stored at that moment.
        ide->setFilter(QStringLiteral("Code"), code);
        answer->setFilter(QStringLiteral("Code"), code);
    }
};

// Registers a subject as the registration panel does: both rows in one write.
bool registerSubject(AssessmentStore &store, const QString &code, const QString &fName)
{
    // Both views open unfiltered, and addNew starts a pending row in each. Handing both to one
    // store.write is expected to leave a single Register entry carrying just the fields set (Code
    // and FName), not one entry per row.
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), code);
    ide->setField(QStringLiteral("FName"), fName);
    answer->addNew();
    answer->setField(QStringLiteral("Code"), code);
    const bool ok = store.write({Change::update(ide), Change::update(answer)});
    delete ide;
    delete answer;
    return ok;
}

// Removes both rows in one write. writesLeaveTheirEntries expects that to leave one Delete entry
// holding the fields of both rows.
bool deleteSubject(AssessmentStore &store, const QString &code)
{
    Subject s(store, code);
    const bool ok = store.write({Change::remove(s.ide), Change::remove(s.answer)});
    delete s.ide;
    delete s.answer;
    return ok;
}

// Only the IDE view is written, through update(), so the entry is an Edit of that row alone. The
// answer view is opened by Subject and deleted unused.
bool setSubjectField(AssessmentStore &store, const QString &code, const QString &field, const QString &value)
{
    Subject s(store, code);
    s.ide->setField(field, value);
    const bool ok = s.ide->update();
    delete s.ide;
    delete s.answer;
    return ok;
}

// The child of killedWriterLeavesNoEntry: changes subject 5's first name,
// and waits (its commit held back by the test) until it is killed.
int runHeldWriter()
{
    // The busy timeout is set before the store is built, the same order refusedWriteLeavesNoEntry
    // uses, so this store waits long for the parent's locks instead of failing at once.
    AssessmentStore::setBusyTimeout(120000);
    AssessmentStore store; // the test's database, whose setting this process inherits
    store.setSource(History::Source::Scoring);
    // Exit codes 2 (no store) and 3 (write refused) set a failure apart from a normal 0. In the
    // test, the child is killed while held and never reaches any of them.
    if (!store.isOpen())
        return 2;
    Subject s(store, QStringLiteral("5"));
    s.ide->setField(QStringLiteral("FName"), QStringLiteral("Killed"));
    // "writing" is flushed before update() starts, so the parent's waitForReadyRead returns only
    // once the child is about to write. Without the flush, stdout on a pipe stays buffered until
    // exit.
    std::printf("writing\n");
    std::fflush(stdout);
    return s.ide->update() ? 0 : 3;
}

// Whether another process holds the engine's pending lock on the file (fd
// a descriptor of it): a connection that has done every statement of its
// write and waits to commit. The descriptor stays open while this process
// holds locks on the file: closing one would drop them all.
bool pendingLockHeld(int fd)
{
    // F_GETLK asks whether a write lock on the one probed byte could be taken. It leaves l_type as
    // F_UNLCK when nothing conflicts and otherwise reports the conflicting lock. A process's own
    // locks never conflict with its probe, so only another process's lock shows. A failed fcntl
    // also gives false.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000000; // the engine's pending byte
    probe.l_len = 1;
    return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// A write a case of the table makes through the store.
using Write = std::function<bool(AssessmentStore &, const TestDatabase &)>;

// The output of a command, one line.
QString commandOutput(const QString &program, const QStringList &arguments)
{
    // Uses waitForFinished's default wait and reads only stdout. trimmed() drops the trailing
    // newline, so "uname -n" yields the bare name. A command that cannot start gives an empty
    // string, which the caller rejects.
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

// Lets QTest data columns carry std::function writes through addColumn<Write> and QFETCH.
Q_DECLARE_METATYPE(Write)

class HistoryTest : public QObject
{
    Q_OBJECT

private slots:
    // Moment is converted to local time, so the fixed clock shows the same instant whatever the
    // machine's zone. cleanup() restores the real clock, so no later test runs on the fixed one.
    void init() { Clock::setFixed(Moment.toLocalTime()); }
    void cleanup() { Clock::reset(); }

    void writesLeaveTheirEntries_data();
    void writesLeaveTheirEntries();
    void entryCarriesWhenWhereAndWho();
    void noViewReachesTheHistory();
    void refusedWriteLeavesNoEntry_data();
    void refusedWriteLeavesNoEntry();
    void killedWriterLeavesNoEntry();
    void deletedSubjectIsBroughtBack();
    void bringingBackIsRefusedForATakenCode_data();
    void bringingBackIsRefusedForATakenCode();
    void subjectHistoryFollowsTheSubject();
    void restoreEntryIsInEverySubjectsHistory();
    void changesSurviveEveryCharacter();
};

void HistoryTest::writesLeaveTheirEntries_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<QStringList>("entries"); // entryText() of each new entry, oldest first

    // Every expected entry names the Scoring source, because writesLeaveTheirEntries sets it on
    // its store before running the write.
    const QString scoring = History::sourceKey(History::Source::Scoring);
    auto entry = [&](Action action, const QString &code, const QStringList &changes) {
        return entryText(History::actionKey(action), code, scoring, changesOf(changes));
    };

    // The before values are empty, since nothing was stored for code 7. Fields never set are
    // absent from the entry.
    QTest::newRow("registration: both rows, the fields given")
        << Write([](AssessmentStore &store, const TestDatabase &) {
               return registerSubject(store, QStringLiteral("7"), QStringLiteral("Sara"));
           })
        << QStringList{entry(Action::Register, QStringLiteral("7"), {QStringLiteral("Code||7"), QStringLiteral("FName||Sara")})};

    // Only the two changed fields are expected, with old values from SubjectFields: FName Ali→Reza
    // and Sen 30→31.
    QTest::newRow("an edit of the subject's row")
        << Write([](AssessmentStore &store, const TestDatabase &) {
               Subject s(store, QStringLiteral("5"));
               s.ide->setField(QStringLiteral("FName"), QStringLiteral("Reza"));
               s.ide->setField(QStringLiteral("Sen"), QStringLiteral("31"));
               return s.ide->update();
           })
        << QStringList{entry(Action::Edit, QStringLiteral("5"), {QStringLiteral("FName|Ali|Reza"), QStringLiteral("Sen|30|31")})};

    // The second write stores values equal to those the first stored. Only one entry is expected,
    // so a write that changes no stored value records nothing.
    QTest::newRow("scores stored, then the same scores again")
        << Write([](AssessmentStore &store, const TestDatabase &) {
               Subject s(store, QStringLiteral("5"));
               const char *fields[] = {"body", "social", "anxiety", "depression", "kol"};
               for (const char *field : fields)
                   s.ide->setField(QString::fromLatin1(field), QStringLiteral("3"));
               if (!s.ide->update())
                   return false;
               Subject again(store, QStringLiteral("5")); // a new selection computes them again
               for (const char *field : fields)
                   again.ide->setField(QString::fromLatin1(field), QStringLiteral("3"));
               return again.ide->update();
           })
        << QStringList{entry(Action::Edit, QStringLiteral("5"),
                             {QStringLiteral("body||3"), QStringLiteral("social||3"), QStringLiteral("anxiety||3"),
                              QStringLiteral("depression||3"), QStringLiteral("kol||3")})};

    // Answer fields appear as "Answer.<n>". Each update() is its own write and leaves its own
    // entry. Clearing 28 with a null string shows as "Answer.28|1|", an empty after.
    QTest::newRow("answers written, one changed and one cleared")
        << Write([](AssessmentStore &store, const TestDatabase &) {
               Subject s(store, QStringLiteral("5"));
               s.answer->setField(QStringLiteral("3"), QStringLiteral("2"));
               s.answer->setField(QStringLiteral("28"), QStringLiteral("1"));
               if (!s.answer->update())
                   return false;
               s.answer->setField(QStringLiteral("3"), QStringLiteral("0"));
               s.answer->setField(QStringLiteral("28"), QString());
               return s.answer->update();
           })
        << QStringList{entry(Action::Answers, QStringLiteral("5"), {QStringLiteral("Answer.3||2"), QStringLiteral("Answer.28||1")}),
                       entry(Action::Answers, QStringLiteral("5"), {QStringLiteral("Answer.3|2|0"), QStringLiteral("Answer.28|1|")})};

    // The answer change comes first in the write, yet the expected order is the Edit entry and
    // then the Answers entry.
    QTest::newRow("answers and details in one write: two entries")
        << Write([](AssessmentStore &store, const TestDatabase &) {
               Subject s(store, QStringLiteral("5"));
               s.answer->setField(QStringLiteral("1"), QStringLiteral("3"));
               s.ide->setField(QStringLiteral("Tahsil"), QStringLiteral("MA"));
               return store.write({Change::update(s.answer), Change::update(s.ide)});
           })
        << QStringList{entry(Action::Edit, QStringLiteral("5"), {QStringLiteral("Tahsil|BA|MA")}),
                       entry(Action::Answers, QStringLiteral("5"), {QStringLiteral("Answer.1||3")})};

    // The code changes in both rows but counts once, and the entry is filed under the new code,
    // 50.
    QTest::newRow("a new code in both rows: one change of code")
        << Write([](AssessmentStore &store, const TestDatabase &) {
               Subject s(store, QStringLiteral("5"));
               s.ide->setField(QStringLiteral("Code"), QStringLiteral("50"));
               s.answer->setField(QStringLiteral("Code"), QStringLiteral("50"));
               return store.write({Change::update(s.ide), Change::update(s.answer)});
           })
        << QStringList{entry(Action::Edit, QStringLiteral("50"), {QStringLiteral("Code|5|50")})};

    // Each IDE field with its seeded value as before and an empty after, e.g. "<first field>|5|".
    // A deletion lists every field, the empty ones too.
    QStringList whole;
    for (int i = 0; i < Schema::table(u"IDE")->fields.size(); ++i)
        whole << Schema::table(u"IDE")->fields.at(i) + u'|' + SubjectFields.at(i) + u'|';
    // The answer row adds its Code (5) and all 28 answers, each empty before and after, because
    // seedSubject stored them empty.
    QStringList wholeWithAnswers = whole;
    wholeWithAnswers << QStringLiteral("Answer.Code|5|");
    for (int n = 1; n <= 28; ++n)
        wholeWithAnswers << QStringLiteral("Answer.%1||").arg(n);
    QTest::newRow("a deletion: both rows whole")
        << Write([](AssessmentStore &store, const TestDatabase &) { return deleteSubject(store, QStringLiteral("5")); })
        << QStringList{entry(Action::Delete, QStringLiteral("5"), wholeWithAnswers)};
    // The raw DELETE removes the answer row without an entry. Deleting through the IDE view alone
    // is then expected to record only the IDE fields.
    QTest::newRow("a subject without its answer row deleted: its row")
        << Write([](AssessmentStore &store, const TestDatabase &db) {
               db.run(QStringLiteral("DELETE FROM \"Answer\""));
               Subject s(store, QStringLiteral("5"));
               return s.ide->deleteCurrent();
           })
        << QStringList{entry(Action::Delete, QStringLiteral("5"), whole)};

    QTest::newRow("a write that changes nothing stored")
        << Write([](AssessmentStore &store, const TestDatabase &) {
               // Selected before setSubjectField stores Reza. Only that first write's entry is
               // expected, so writing a value already stored adds none, even though this view's
               // own old value differs.
               Subject stale(store, QStringLiteral("5"));
               if (!setSubjectField(store, QStringLiteral("5"), QStringLiteral("FName"), QStringLiteral("Reza")))
                   return false;
               // This view still shows "Ali": it writes what the file holds already.
               stale.ide->setField(QStringLiteral("FName"), QStringLiteral("Reza"));
               return stale.ide->update();
           })
        << QStringList{entry(Action::Edit, QStringLiteral("5"), {QStringLiteral("FName|Ali|Reza")})};
    // Views with nothing set still go to write(). The write must succeed, since the test verifies
    // it, and leave no entry.
    QTest::newRow("nothing edited")
        << Write([](AssessmentStore &store, const TestDatabase &) {
               Subject s(store, QStringLiteral("5"));
               return store.write({Change::update(s.ide), Change::update(s.answer)});
           })
        << QStringList();
    // Theme and QUS rows belong to no subject; writing them is expected to leave no entry.
    QTest::newRow("the settings and questions: no subject")
        << Write([](AssessmentStore &store, const TestDatabase &) {
               RecordView *theme = store.open(QStringLiteral("Theme"));
               theme->setField(QStringLiteral("Name"), QStringLiteral("Clinic"));
               RecordView *qus = store.open(QStringLiteral("QUS"));
               qus->setField(QStringLiteral("QU"), QStringLiteral("Question"));
               return store.write({Change::update(theme), Change::update(qus)});
           })
        << QStringList();
    // A row added and dropped before it was ever stored: deleteCurrent succeeds and no Delete
    // entry is written.
    QTest::newRow("a pending row dropped")
        << Write([](AssessmentStore &store, const TestDatabase &) {
               RecordView *ide = store.open(QStringLiteral("IDE"));
               ide->addNew();
               ide->setField(QStringLiteral("Code"), QStringLiteral("9"));
               return ide->deleteCurrent();
           })
        << QStringList();
}

// Each data row gets a fresh database with subject 5 seeded.
void HistoryTest::writesLeaveTheirEntries()
{
    QFETCH(Write, write);
    QFETCH(QStringList, entries);
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seedSubject(db, QStringLiteral("5")));
    // The history is empty after seeding, so every entry compared below comes from the write
    // alone.
    QCOMPARE(storedEntries(db), QStringList());

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    store.setSource(History::Source::Scoring);
    QVERIFY(write(store, db));
    QCOMPARE(storedEntries(db), entries);
}

void HistoryTest::entryCarriesWhenWhereAndWho()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seedSubject(db, QStringLiteral("5")));
    {
        // Both stores live in a block, so they are gone before the checks read the database.
        AssessmentStore store;
        store.setSource(History::Source::Test);
        QVERIFY(setSubjectField(store, QStringLiteral("5"), QStringLiteral("FName"), QStringLiteral("Reza")));
        // A store that named no source still records.
        AssessmentStore unnamed;
        QVERIFY(setSubjectField(unnamed, QStringLiteral("5"), QStringLiteral("LName"), QStringLiteral("Karimi")));
    }
    // The system's own words for this computer and this account.
    const QString host = commandOutput(QStringLiteral("uname"), {QStringLiteral("-n")});
    // The expected workstation and account come from the system's own commands, not from History,
    // so the stored values are checked against an independent source.
    const QString account = commandOutput(QStringLiteral("id"), {QStringLiteral("-un")});
    QVERIFY(!host.isEmpty() && !account.isEmpty());
    // Undoes is empty for plain edits. The source is "test" for the named store and empty for the
    // unnamed one.
    QCOMPARE(db.run(QStringLiteral("SELECT \"Workstation\" || '|' || \"Account\" || '|' || \"Source\" || '|' || "
                                   "\"Undoes\" FROM \"History\" ORDER BY \"ID\"")),
             (QStringList{QStringLiteral("%1|%2|test|").arg(host, account), QStringLiteral("%1|%2||").arg(host, account)}));
    // The moment: this computer's clock in the file; on the server the
    // server's (never the workstation's, fixed here to 2024).
    const QStringList times = db.run(QStringLiteral("SELECT \"Time\" FROM \"History\" ORDER BY \"ID\""));
    // One time per write: the two edits above.
    QCOMPARE(times.size(), 2);
    for (const QString &time : times) {
        // Only the file engine stores the fixed clock, so only there is the exact string compared.
        if (db.isServer())
            QVERIFY2(qAbs(History::timeOf(time).secsTo(QDateTime::currentDateTimeUtc())) < 600, qPrintable(time));
        else
            QCOMPARE(time, QStringLiteral("2024-06-01T10:20:30Z"));
    }
    // Every value is text, never NULL.
    QStringList nulls;
    // Builds "<col> IS NULL OR ..." over every History column, so one count covers them all.
    for (const QString &column : History::columns())
        nulls << Schema::quoted(column) + QStringLiteral(" IS NULL");
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"History\" WHERE ") + nulls.join(QStringLiteral(" OR "))),
             QStringLiteral("0"));
    if (!db.isServer()) { // whose columns take any type
        // The concatenated typeof() of the eight columns must equal eight "text"s. A column stored
        // as any other type changes the string and the row is counted.
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM History WHERE typeof(\"Time\") || typeof(Workstation) || "
                                         "typeof(Account) || typeof(Source) || typeof(Code) || typeof(\"Action\") || "
                                         "typeof(Changes) || typeof(Undoes) <> 'texttexttexttexttexttexttexttext'")),
                 QStringLiteral("0"));
    }
}

// The deletion first gives History one entry, so a view reporting zero records shows it cannot see
// the table, not that the table is empty.
void HistoryTest::noViewReachesTheHistory()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seedSubject(db, QStringLiteral("5")));
    AssessmentStore store;
    QVERIFY(deleteSubject(store, QStringLiteral("5")));
    // The name is tried in both casings. Reading, adding, updating and deleting must each fail,
    // ending in "no such table".
    for (const QString &name : {QStringLiteral("History"), QStringLiteral("history")}) {
        RecordView *view = store.open(name);
        QCOMPARE(view->recordCount(), 0);
        QVERIFY(!view->hasCurrent());
        view->addNew();
        view->setField(QStringLiteral("Action"), QStringLiteral("register"));
        QVERIFY(!view->update());
        QVERIFY(!view->deleteCurrent());
        QVERIFY2(view->lastError().contains(QStringLiteral("no such table")), qPrintable(view->lastError()));
    }
    // Still one entry: neither view's attempts added anything.
    QCOMPARE(storedEntries(db).size(), 1);
}

void HistoryTest::refusedWriteLeavesNoEntry_data()
{
    // obstacle picks what is set up before the write.
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("error"); // a part of the refusal's text
    QTest::newRow("the subject's row refused by a trigger") << "ide trigger" << "row refused";
    QTest::newRow("the entry refused by a trigger") << "history trigger" << "entry refused";
    QTest::newRow("the entry dropped without an error") << "history ignored" << "did not take the history entry";
    // A lock gives no text to match; the test checks the Busy failure instead.
    QTest::newRow("the database held by another connection") << "lock" << QString();
}

void HistoryTest::refusedWriteLeavesNoEntry()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, error);
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seedSubject(db, QStringLiteral("5")));
    {
        // One Sen edit is recorded first, so "before" holds an entry. Comparing against it shows
        // the failed write neither added nor removed one.
        AssessmentStore store;
        QVERIFY(setSubjectField(store, QStringLiteral("5"), QStringLiteral("Sen"), QStringLiteral("40")));
    }
    const QStringList before = storedEntries(db);
    QCOMPARE(before.size(), 1);

    // A store that waits only briefly for a lock, its subject at hand.
    const int busy = AssessmentStore::busyTimeout();
    // The short timeout is in place only while this store is built. It is restored at once, so
    // stores made later wait normally.
    AssessmentStore::setBusyTimeout(50);
    AssessmentStore store;
    AssessmentStore::setBusyTimeout(busy);
    QVERIFY(store.isOpen());
    // The subject is selected before any obstacle exists, so selecting it never meets the lock or
    // triggers.
    Subject s(store, QStringLiteral("5"));
    QVERIFY(s.ide->hasCurrent() && s.answer->hasCurrent());

    // A second raw connection, used only in the lock case, where it holds the whole database.
    RawDatabase other(db, 0);
    if (obstacle == QLatin1String("ide trigger"))
        QVERIFY(db.refuse(QStringLiteral("no_row"), QStringLiteral("IDE"), QStringLiteral("UPDATE"), QString(),
                          QStringLiteral("row refused")));
    else if (obstacle == QLatin1String("history trigger"))
        QVERIFY(db.refuse(QStringLiteral("no_entry"), QStringLiteral("History"), QStringLiteral("INSERT"), QString(),
                          QStringLiteral("entry refused")));
    else if (obstacle == QLatin1String("history ignored"))
        QVERIFY(db.dropInserts(QStringLiteral("no_entry"), QStringLiteral("History")));
    else
        QVERIFY(other.hold(RawDatabase::Everything));

    s.ide->setField(QStringLiteral("FName"), QStringLiteral("Reza"));
    s.answer->setField(QStringLiteral("1"), QStringLiteral("2"));
    // The write touches both rows and must fail as a whole.
    QVERIFY(!store.write({Change::update(s.ide), Change::update(s.answer)}));
    if (obstacle == QLatin1String("lock")) // each engine says it in words of its own
        QCOMPARE(s.ide->failure(), RecordView::Failure::Busy);
    else
        QVERIFY2(s.ide->lastError().contains(error), qPrintable(s.ide->lastError()));
    // Both views stay dirty after the refusal, so their edits remain for another attempt.
    QVERIFY(s.ide->isDirty() && s.answer->isDirty());
    // The rollback releases the lock, so the checks below can read.
    if (obstacle == QLatin1String("lock"))
        other.rollback();

    // Nothing of the write, and no entry.
    QCOMPARE(storedEntries(db), before);
    // "Ali|" means FName is unchanged and answer 1 is still empty: neither row was written.
    QCOMPARE(db.run(QStringLiteral("SELECT i.\"FName\" || '|' || a.\"1\" FROM \"IDE\" i JOIN \"Answer\" a ON "
                                   "a.\"Code\" = i.\"Code\"")),
             QStringList{QStringLiteral("Ali|")});
}

// A writer killed in the middle of its write, after its row and its entry
// were written and before its commit: neither is in the database.
void HistoryTest::killedWriterLeavesNoEntry()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seedSubject(db, QStringLiteral("5")));
    {
        AssessmentStore store; // the database current, so that the writer has nothing to upgrade
        QVERIFY(store.isOpen());
    }
    // Another connection holds the writer back: on the file a reader, whose
    // lock the writer's commit waits for after every statement of its write;
    // on the server a lock on the history, which the writer's entry waits
    // for after its row.
    const QString path = db.folder().databasePath();
    // A descriptor for the pending-lock probe, opened only on the file engine. -1 on the server
    // marks that there is none to close.
    const int probe = db.isServer() ? -1 : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(db.isServer() || probe >= 0);
    // Held in an optional so this connection can be destroyed at a chosen point, before the probe
    // descriptor closes.
    std::optional<RawDatabase> holder(std::in_place, db);
    // On the file engine, the read inside BEGIN keeps a shared lock until rollback. It also
    // confirms that no entry exists yet.
    QCOMPARE(holder->run(QStringLiteral("BEGIN")), QStringList());
    QCOMPARE(holder->value(QStringLiteral("SELECT count(*) FROM \"History\"")), QStringLiteral("0"));
    if (db.isServer())
        QCOMPARE(holder->run(QStringLiteral("LOCK TABLE \"History\" IN SHARE MODE")), QStringList());
    // Whether the writer waits where it is held back.
    auto waiting = [&] {
        // On the server, the writer counts as held when exactly one ungranted lock on History
        // exists: its entry's insert.
        if (!db.isServer())
            return pendingLockHeld(probe);
        return db.value(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = "
                                       "'\"History\"'::regclass"))
               == QLatin1String("1");
    };

    QProcess writer;
    // Relaunches this test binary in child mode (see main), so the writer is a separate process
    // that can be killed.
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--held-writer")});
    QVERIFY(writer.waitForStarted());
    // Waits up to 30 seconds for the child's "writing" line before polling for the hold.
    QVERIFY(writer.waitForReadyRead(30000));
    QCOMPARE(writer.readLine().trimmed(), QByteArray("writing"));
    // Polls every 5 ms until the writer is held, exits or 30 seconds pass. The check after the
    // loop fails the test for a writer that exited or never blocked.
    QDeadlineTimer deadline(30000);
    while (!waiting() && writer.state() == QProcess::Running && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY2(waiting(), "the writer never reached the place it is held at");
    // On the file engine, a non-empty journal beside the database shows the writer has begun
    // changing it.
    if (!db.isServer())
        QVERIFY(QFileInfo(path + QStringLiteral("-journal")).size() > 0); // the write is under way
    else // its row is written, in its transaction
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                                         "WHERE c.relname = 'IDE' AND l.mode = 'RowExclusiveLock' AND l.granted")),
                 QStringLiteral("1"));
    // Killed while held, so its commit never happens.
    writer.kill();
    QVERIFY(writer.waitForFinished());
    // The holder is rolled back and destroyed before close(probe). Closing any descriptor of the
    // file would drop every lock this process holds on it (see pendingLockHeld).
    holder->rollback();
    holder.reset();
    if (probe >= 0)
        ::close(probe);

    AssessmentStore store; // on the file, rolls back what the writer left
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    // Closed before the checks, which then read only what the database kept.
    store.close();
    // No entry, and FName is still Ali: neither the row nor the entry outlived the kill.
    QCOMPARE(storedEntries(db), QStringList());
    QCOMPARE(db.value(QStringLiteral("SELECT \"FName\" FROM \"IDE\"")), QStringLiteral("Ali"));
}

void HistoryTest::deletedSubjectIsBroughtBack()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    // Subject 5 gets answers 1 and 2, and subject 6 gets none, so the restored answer values can
    // be told apart.
    QVERIFY(seedSubject(db, QStringLiteral("5"), {QStringLiteral("1"), QStringLiteral("2")}));
    QVERIFY(seedSubject(db, QStringLiteral("6")));
    AssessmentStore store;
    store.setSource(History::Source::Directory);
    // This edit gives an entry before the deletions. The later count of 5 is this edit, two
    // deletes and two undeletes.
    QVERIFY(setSubjectField(store, QStringLiteral("5"), QStringLiteral("kol"), QStringLiteral("3")));
    const QString dump = QStringLiteral("SELECT i.\"Code\" || '|' || i.\"FName\" || '|' || i.\"kol\" || '|' || "
                                        "i.\"Group\" || '|' || a.\"1\" || '|' || a.\"2\" || '|' || a.\"28\" FROM "
                                        "\"IDE\" i JOIN \"Answer\" a ON a.\"Code\" = i.\"Code\" ORDER BY i.\"Code\"");
    const QStringList rows = db.run(dump);
    QCOMPARE(rows, (QStringList{QStringLiteral("5|Ali|3|C|1|2|"), QStringLiteral("6|Ali||C|||")}));

    QString error;
    // Nothing is listed before any deletion.
    QVERIFY(store.deletedSubjects(10, &error).isEmpty());
    QVERIFY(deleteSubject(store, QStringLiteral("5")));
    QVERIFY(deleteSubject(store, QStringLiteral("6")));
    // Both deletions are listed; the check after it shows the newest comes first.
    const QList<History::Entry> deleted = store.deletedSubjects(10, &error);
    QCOMPARE(error, QString());
    QCOMPARE(deleted.size(), 2);
    QCOMPARE(deleted[0].code, QStringLiteral("6")); // the newest first
    QCOMPARE(deleted[1].code, QStringLiteral("5"));
    if (db.isServer()) // the server's clock, not this computer's fixed one
        QVERIFY(qAbs(deleted[1].time.secsTo(QDateTime::currentDateTimeUtc())) < 600);
    else
        QCOMPARE(deleted[1].time, Moment);
    // Compared with History's own values, as the entry's workstation and source name.
    QCOMPARE(deleted[1].workstation, History::workstation());
    QCOMPARE(deleted[1].source, QStringLiteral("directory"));
    // The first argument caps the list: 1 gives one deletion.
    QCOMPARE(store.deletedSubjects(1, &error).size(), 1);

    // The older deletion is brought back first, so the undelete entries follow that order.
    QCOMPARE(store.bringBack(deleted[1].id, &error), AssessmentStore::BringBack::Done);
    QCOMPARE(store.bringBack(deleted[0].id, &error), AssessmentStore::BringBack::Done);
    // Both rows as they were (with new IDs), and an entry that says so.
    QCOMPARE(db.run(dump), rows);
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("2"));
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"Answer\"")), QStringLiteral("2"));
    // Brought-back deletions are no longer listed.
    QVERIFY(store.deletedSubjects(10, &error).isEmpty());
    const QStringList entries = storedEntries(db);
    QCOMPARE(entries.size(), 5);
    // Entry 3 is the undelete of 5. Its changes have empty before values and the restored values
    // after, answers included.
    QVERIFY2(entries[3].startsWith(QStringLiteral("undelete|5|directory|[[\"Code\",\"\",\"5\"],[\"FName\",\"\",\"Ali\"]")),
             qPrintable(entries[3]));
    QVERIFY2(entries[3].contains(QStringLiteral("[\"Answer.1\",\"\",\"1\"],[\"Answer.2\",\"\",\"2\"]")),
             qPrintable(entries[3]));
    // Each undelete's Undoes holds the id of the deletion entry it reverses, in the order they
    // were brought back.
    QCOMPARE(db.run(QStringLiteral("SELECT \"Undoes\" FROM \"History\" WHERE \"Action\" = 'undelete' ORDER BY \"ID\"")),
             (QStringList{QString::number(deleted[1].id), QString::number(deleted[0].id)}));

    // Once back, not twice; and only a deletion brings anything back.
    QCOMPARE(store.bringBack(deleted[1].id, &error), AssessmentStore::BringBack::AlreadyBack);
    // id 1 is the first entry, the edit, and 999 matches no entry. Neither call adds an entry or a
    // row.
    QCOMPARE(store.bringBack(1, &error), AssessmentStore::BringBack::NotADeletion);
    QCOMPARE(store.bringBack(999, &error), AssessmentStore::BringBack::NotADeletion);
    QCOMPARE(storedEntries(db).size(), 5);
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\"")), QStringLiteral("2"));

    // The subject's history goes back through its deletion.
    QStringList actions;
    // Newest first, and the deletion and the edit before it are included.
    for (const History::Entry &entry : store.subjectHistory(QStringLiteral("5"), &error))
        actions << entry.action;
    QCOMPARE(actions, (QStringList{QStringLiteral("undelete"), QStringLiteral("delete"), QStringLiteral("edit")}));
}

void HistoryTest::bringingBackIsRefusedForATakenCode_data()
{
    // Either a newly registered subject or a lone Answer row inserted raw holds code 7.
    QTest::addColumn<QString>("holder"); // which row holds the code now
    QTest::newRow("a subject registered since") << "subject";
    QTest::newRow("an answer row left alone") << "answer";
}

void HistoryTest::bringingBackIsRefusedForATakenCode()
{
    QFETCH(QString, holder);
    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seedSubject(db, QStringLiteral("7")));
    AssessmentStore store;
    QVERIFY(deleteSubject(store, QStringLiteral("7")));
    if (holder == QLatin1String("subject"))
        QVERIFY(registerSubject(store, QStringLiteral("7"), QStringLiteral("Newcomer")));
    else
        QCOMPARE(db.run(QStringLiteral("INSERT INTO \"Answer\" (\"Code\") VALUES ('7')")), QStringList());
    QString error;
    const QList<History::Entry> deleted = store.deletedSubjects(10, &error);
    QCOMPARE(deleted.size(), 1);
    // A snapshot to show the refused attempt adds no entry.
    const QStringList entries = storedEntries(db);

    // The refusal is CodeTaken, and the error text names the code.
    QCOMPARE(store.bringBack(deleted[0].id, &error), AssessmentStore::BringBack::CodeTaken);
    QVERIFY2(error.contains(QStringLiteral("7")), qPrintable(error));
    QCOMPARE(storedEntries(db), entries);
    // No row named Ali exists: nothing was restored.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"IDE\" WHERE \"FName\" = 'Ali'")), QStringLiteral("0"));
    // The deletion stays listed, so it can be brought back later.
    QCOMPARE(store.deletedSubjects(10, &error).size(), 1);

    // Once the code is free again, the subject comes back.
    QCOMPARE(db.run(QStringLiteral("UPDATE \"IDE\" SET \"Code\" = '8'")), QStringList());
    QCOMPARE(db.run(QStringLiteral("UPDATE \"Answer\" SET \"Code\" = '8'")), QStringList());
    QCOMPARE(store.bringBack(deleted[0].id, &error), AssessmentStore::BringBack::Done);
    QCOMPARE(db.value(QStringLiteral("SELECT \"FName\" FROM \"IDE\" WHERE \"Code\" = '7'")), QStringLiteral("Ali"));
}

void HistoryTest::subjectHistoryFollowsTheSubject()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    store.setSource(History::Source::Registration);
    // Lists each entry as its action plus its first change's after value, newest first. A deletion
    // shows as "delete:", since deleted fields have empty after values.
    auto actionsOf = [&](const QString &code) {
        QString error;
        QStringList actions;
        for (const History::Entry &entry : store.subjectHistory(code, &error))
            actions << entry.action + u':' + entry.changes.value(0).after;
        return actions;
    };
    // A registers as 5 and is deleted; B registers as 5 and changes to 6; A is brought back.
    QVERIFY(registerSubject(store, QStringLiteral("5"), QStringLiteral("A")));
    QVERIFY(setSubjectField(store, QStringLiteral("5"), QStringLiteral("Sen"), QStringLiteral("20")));
    QVERIFY(deleteSubject(store, QStringLiteral("5")));
    QVERIFY(registerSubject(store, QStringLiteral("5"), QStringLiteral("B")));
    QVERIFY(setSubjectField(store, QStringLiteral("5"), QStringLiteral("Sen"), QStringLiteral("40")));
    {
        Subject b(store, QStringLiteral("5"));
        b.ide->setField(QStringLiteral("Code"), QStringLiteral("6"));
        b.answer->setField(QStringLiteral("Code"), QStringLiteral("6"));
        QVERIFY(store.write({Change::update(b.ide), Change::update(b.answer)}));
    }
    QVERIFY(setSubjectField(store, QStringLiteral("6"), QStringLiteral("Sen"), QStringLiteral("41")));
    QString error;
    // deletedSubjects(1) returns the newest deletion, A's, the only one made.
    QCOMPARE(store.bringBack(store.deletedSubjects(1, &error).value(0).id, &error), AssessmentStore::BringBack::Done);
    // C registers as 9 before the history began, and changes to 10.
    QVERIFY(seedSubject(db, QStringLiteral("9")));
    QVERIFY(setSubjectField(store, QStringLiteral("9"), QStringLiteral("Code"), QStringLiteral("10")));

    // For code 5, only A's entries are expected. B's registration and edit under code 5 appear
    // only in B's history under its current code, 6.
    QCOMPARE(actionsOf(QStringLiteral("5")), (QStringList{QStringLiteral("undelete:5"), QStringLiteral("delete:"),
                                                           QStringLiteral("edit:20"), QStringLiteral("register:5")}));
    QCOMPARE(actionsOf(QStringLiteral("6")), (QStringList{QStringLiteral("edit:41"), QStringLiteral("edit:6"),
                                                           QStringLiteral("edit:40"), QStringLiteral("register:5")}));
    // C, seeded raw, has no registration entry, only its change of code.
    QCOMPARE(actionsOf(QStringLiteral("10")), QStringList{QStringLiteral("edit:10")});
    QCOMPARE(actionsOf(QStringLiteral("11")), QStringList());
    // The list is read again to check the error text, then its newest and oldest entries.
    const QList<History::Entry> b = store.subjectHistory(QStringLiteral("6"), &error);
    QCOMPARE(error, QString());
    QCOMPARE(b.first().source, QStringLiteral("registration"));
    QCOMPARE(b.last().changes, changesOf({QStringLiteral("Code||5"), QStringLiteral("FName||B")}));
}

void HistoryTest::restoreEntryIsInEverySubjectsHistory()
{
    TestDatabase db;
    REQUIRE_DATABASE(db);
    AssessmentStore store;
    QVERIFY(registerSubject(store, QStringLiteral("1"), QStringLiteral("A")));
    QString error;
    // A Restore event from Backup with no code. Its one change records the backup file as the
    // after value.
    QVERIFY(store.recordEvent(History::event(Action::Restore, History::Source::Backup,
                                             {{QStringLiteral("File"), QString(), QStringLiteral("/b/x.mdbB")}}),
                              &error));
    QVERIFY(registerSubject(store, QStringLiteral("2"), QStringLiteral("B")));
    // The stored code is empty, as in "restore||backup|...".
    QCOMPARE(storedEntries(db).value(1),
             QStringLiteral("restore||backup|[[\"File\",\"\",\"/b/x.mdbB\"]]"));

    // Newest first: the restore, then subject 1's registration.
    const QList<History::Entry> first = store.subjectHistory(QStringLiteral("1"), &error);
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0].action, QStringLiteral("restore"));
    QCOMPARE(first[0].account, History::account());
    QCOMPARE(first[1].action, QStringLiteral("register"));
    // A subject registered after it does not show it.
    QCOMPARE(store.subjectHistory(QStringLiteral("2"), &error).size(), 1);
    // A deletion is no subject's history but the deleted one's.
    QVERIFY(store.deletedSubjects(10, &error).isEmpty());
}

// Values of any text go in and come out as they were (quotes, backslashes,
// Persian, line breaks, JSON's own characters).
void HistoryTest::changesSurviveEveryCharacter()
{
    // Values with quotes, a backslash, JSON syntax, Persian text with a newline and a tab, and
    // null befores and afters.
    const QList<History::Change> changes{
        {QStringLiteral("FName"), QStringLiteral("a\"b\\c"), QStringLiteral("[\"x\",1]")},
        {QStringLiteral("Tahsil"), QString(), QStringLiteral("کارشناسي ارشد\nدوم\t")},
        {QStringLiteral("Answer.5"), QStringLiteral("'"), QString()},
    };
    // Encoding and decoding must give the same list back. decodeChanges gives nullopt for text it
    // rejects.
    const std::optional<QList<History::Change>> decoded = History::decodeChanges(History::encodeChanges(changes));
    QVERIFY(decoded);
    QCOMPARE(*decoded, changes);
    // Rejected inputs: a change of two elements, an object, a number in place of text, a flat
    // array, and text that is not JSON.
    for (const char *malformed : {"[[\"a\",\"b\"]]", "{}", "[[\"a\",\"b\",3]]", "[\"a\"]", "not json"})
        QVERIFY2(!History::decodeChanges(QString::fromLatin1(malformed)), malformed);

    TestDatabase db;
    REQUIRE_DATABASE(db);
    QVERIFY(seedSubject(db, QStringLiteral("5")));
    AssessmentStore store;
    // The same values through the store. Their before values come from the seeded row.
    Subject s(store, QStringLiteral("5"));
    s.ide->setField(QStringLiteral("FName"), changes[0].after);
    s.ide->setField(QStringLiteral("Tahsil"), changes[1].after);
    QVERIFY(s.ide->update());
    QString error;
    const QList<History::Entry> entries = store.subjectHistory(QStringLiteral("5"), &error);
    QCOMPARE(entries.size(), 1);
    // Before values are the seeded Ali and BA, and after values come back exactly as written.
    QCOMPARE(entries[0].changes,
             (QList<History::Change>{{QStringLiteral("FName"), QStringLiteral("Ali"), changes[0].after},
                                     {QStringLiteral("Tahsil"), QStringLiteral("BA"), changes[1].after}}));
}

int main(int argc, char **argv)
{
    // A sole "--held-writer" argument runs the child for killedWriterLeavesNoEntry instead of the
    // tests. Its return code becomes the process's exit code.
    if (argc == 2 && qstrcmp(argv[1], "--held-writer") == 0) {
        QCoreApplication app(argc, argv);
        return runHeldWriter();
    }
    // Otherwise, every test slot runs on the full argument list.
    QCoreApplication app(argc, argv);
    HistoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HistoryTest.moc"
