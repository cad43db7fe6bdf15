// The subjects' history: which writes leave which entries, that a refused or
// killed write leaves none, bringing a deleted subject back, and a subject's
// history followed across a change of code and a reused code.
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

#include "ProgramFolder.h"
#include "RawFile.h"
#include "common/Clock.h"
#include "store/AssessmentStore.h"
#include "store/History.h"
#include "store/RecordView.h"
#include "store/Schema.h"

namespace {

using Change = AssessmentStore::Change;
using History::Action;

const QDateTime Moment(QDate(2024, 6, 1), QTime(10, 20, 30), Qt::UTC);

// The history as the file holds it, oldest first: "action|code|source|changes"
// with the changes as stored.
QStringList storedEntries(const QString &path)
{
    RawFile raw(path);
    return raw.run(QStringLiteral("SELECT \"Action\" || '|' || Code || '|' || Source || '|' || Changes FROM History "
                                  "ORDER BY ID"));
}

QString entryText(const QString &action, const QString &code, const QString &source, const QList<History::Change> &changes)
{
    return action + u'|' + code + u'|' + source + u'|' + History::encodeChanges(changes);
}

// Changes written "field|before|after".
QList<History::Change> changesOf(const QStringList &triples)
{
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

bool seedSubject(const QString &path, const QString &code, const QStringList &answers = {})
{
    RawFile raw(path);
    QStringList values = SubjectFields;
    values[0] = code;
    QStringList quotedValues;
    for (const QString &value : values)
        quotedValues << u'\'' + value + u'\'';
    QStringList ideFields;
    for (const QString &field : Schema::table(u"IDE")->fields)
        ideFields << Schema::quoted(field);
    QStringList items{u'\'' + code + u'\''};
    for (int n = 0; n < 28; ++n)
        items << u'\'' + answers.value(n) + u'\'';
    QStringList answerFields;
    for (const QString &field : Schema::table(u"Answer")->fields)
        answerFields << Schema::quoted(field);
    return raw.run(QStringLiteral("INSERT INTO IDE (%1) VALUES (%2)")
                       .arg(ideFields.join(u','), quotedValues.join(u',')))
               .isEmpty()
           && raw.run(QStringLiteral("INSERT INTO Answer (%1) VALUES (%2)")
                          .arg(answerFields.join(u','), items.join(u',')))
                  .isEmpty();
}

// A subject's views, filtered to its code.
struct Subject
{
    RecordView *ide;
    RecordView *answer;
    Subject(AssessmentStore &store, const QString &code)
        : ide(store.open(QStringLiteral("IDE")))
        , answer(store.open(QStringLiteral("Answer")))
    {
        ide->setFilter(QStringLiteral("Code"), code);
        answer->setFilter(QStringLiteral("Code"), code);
    }
};

// Registers a subject as the registration panel does: both rows in one write.
bool registerSubject(AssessmentStore &store, const QString &code, const QString &fName)
{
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

bool deleteSubject(AssessmentStore &store, const QString &code)
{
    Subject s(store, code);
    const bool ok = store.write({Change::remove(s.ide), Change::remove(s.answer)});
    delete s.ide;
    delete s.answer;
    return ok;
}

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
int runHeldWriter(const QString &path)
{
    AssessmentStore::setBusyTimeout(120000);
    AssessmentStore store(path);
    store.setSource(History::Source::Scoring);
    if (!store.isOpen())
        return 2;
    Subject s(store, QStringLiteral("5"));
    s.ide->setField(QStringLiteral("FName"), QStringLiteral("Killed"));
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
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000000; // the engine's pending byte
    probe.l_len = 1;
    return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// A write a case of the table makes through the store.
using Write = std::function<bool(AssessmentStore &)>;

// The output of a command, one line.
QString commandOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

Q_DECLARE_METATYPE(Write)

class HistoryTest : public QObject
{
    Q_OBJECT

private slots:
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

    const QString scoring = History::sourceKey(History::Source::Scoring);
    auto entry = [&](Action action, const QString &code, const QStringList &changes) {
        return entryText(History::actionKey(action), code, scoring, changesOf(changes));
    };

    QTest::newRow("registration: both rows, the fields given")
        << Write([](AssessmentStore &store) {
               return registerSubject(store, QStringLiteral("7"), QStringLiteral("Sara"));
           })
        << QStringList{entry(Action::Register, QStringLiteral("7"), {QStringLiteral("Code||7"), QStringLiteral("FName||Sara")})};

    QTest::newRow("an edit of the subject's row")
        << Write([](AssessmentStore &store) {
               Subject s(store, QStringLiteral("5"));
               s.ide->setField(QStringLiteral("FName"), QStringLiteral("Reza"));
               s.ide->setField(QStringLiteral("Sen"), QStringLiteral("31"));
               return s.ide->update();
           })
        << QStringList{entry(Action::Edit, QStringLiteral("5"), {QStringLiteral("FName|Ali|Reza"), QStringLiteral("Sen|30|31")})};

    QTest::newRow("scores stored, then the same scores again")
        << Write([](AssessmentStore &store) {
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

    QTest::newRow("answers written, one changed and one cleared")
        << Write([](AssessmentStore &store) {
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

    QTest::newRow("answers and details in one write: two entries")
        << Write([](AssessmentStore &store) {
               Subject s(store, QStringLiteral("5"));
               s.answer->setField(QStringLiteral("1"), QStringLiteral("3"));
               s.ide->setField(QStringLiteral("Tahsil"), QStringLiteral("MA"));
               return store.write({Change::update(s.answer), Change::update(s.ide)});
           })
        << QStringList{entry(Action::Edit, QStringLiteral("5"), {QStringLiteral("Tahsil|BA|MA")}),
                       entry(Action::Answers, QStringLiteral("5"), {QStringLiteral("Answer.1||3")})};

    QTest::newRow("a new code in both rows: one change of code")
        << Write([](AssessmentStore &store) {
               Subject s(store, QStringLiteral("5"));
               s.ide->setField(QStringLiteral("Code"), QStringLiteral("50"));
               s.answer->setField(QStringLiteral("Code"), QStringLiteral("50"));
               return store.write({Change::update(s.ide), Change::update(s.answer)});
           })
        << QStringList{entry(Action::Edit, QStringLiteral("50"), {QStringLiteral("Code|5|50")})};

    QStringList whole;
    for (int i = 0; i < Schema::table(u"IDE")->fields.size(); ++i)
        whole << Schema::table(u"IDE")->fields.at(i) + u'|' + SubjectFields.at(i) + u'|';
    QStringList wholeWithAnswers = whole;
    wholeWithAnswers << QStringLiteral("Answer.Code|5|");
    for (int n = 1; n <= 28; ++n)
        wholeWithAnswers << QStringLiteral("Answer.%1||").arg(n);
    QTest::newRow("a deletion: both rows whole")
        << Write([](AssessmentStore &store) { return deleteSubject(store, QStringLiteral("5")); })
        << QStringList{entry(Action::Delete, QStringLiteral("5"), wholeWithAnswers)};
    QTest::newRow("a subject without its answer row deleted: its row")
        << Write([](AssessmentStore &store) {
               RawFile(QStringLiteral("DGBH.skn")).run(QStringLiteral("DELETE FROM Answer"));
               Subject s(store, QStringLiteral("5"));
               return s.ide->deleteCurrent();
           })
        << QStringList{entry(Action::Delete, QStringLiteral("5"), whole)};

    QTest::newRow("a write that changes nothing stored")
        << Write([](AssessmentStore &store) {
               Subject stale(store, QStringLiteral("5"));
               if (!setSubjectField(store, QStringLiteral("5"), QStringLiteral("FName"), QStringLiteral("Reza")))
                   return false;
               // This view still shows "Ali": it writes what the file holds already.
               stale.ide->setField(QStringLiteral("FName"), QStringLiteral("Reza"));
               return stale.ide->update();
           })
        << QStringList{entry(Action::Edit, QStringLiteral("5"), {QStringLiteral("FName|Ali|Reza")})};
    QTest::newRow("nothing edited")
        << Write([](AssessmentStore &store) {
               Subject s(store, QStringLiteral("5"));
               return store.write({Change::update(s.ide), Change::update(s.answer)});
           })
        << QStringList();
    QTest::newRow("the settings and questions: no subject")
        << Write([](AssessmentStore &store) {
               RecordView *theme = store.open(QStringLiteral("Theme"));
               theme->setField(QStringLiteral("Name"), QStringLiteral("Clinic"));
               RecordView *qus = store.open(QStringLiteral("QUS"));
               qus->setField(QStringLiteral("QU"), QStringLiteral("Question"));
               return store.write({Change::update(theme), Change::update(qus)});
           })
        << QStringList();
    QTest::newRow("a pending row dropped")
        << Write([](AssessmentStore &store) {
               RecordView *ide = store.open(QStringLiteral("IDE"));
               ide->addNew();
               ide->setField(QStringLiteral("Code"), QStringLiteral("9"));
               return ide->deleteCurrent();
           })
        << QStringList();
}

void HistoryTest::writesLeaveTheirEntries()
{
    QFETCH(Write, write);
    QFETCH(QStringList, entries);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(seedSubject(folder.databasePath(), QStringLiteral("5")));
    QCOMPARE(storedEntries(folder.databasePath()), QStringList());

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    store.setSource(History::Source::Scoring);
    QVERIFY(write(store));
    QCOMPARE(storedEntries(folder.databasePath()), entries);
}

void HistoryTest::entryCarriesWhenWhereAndWho()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(seedSubject(folder.databasePath(), QStringLiteral("5")));
    {
        AssessmentStore store;
        store.setSource(History::Source::Test);
        QVERIFY(setSubjectField(store, QStringLiteral("5"), QStringLiteral("FName"), QStringLiteral("Reza")));
        // A store that named no source still records.
        AssessmentStore unnamed;
        QVERIFY(setSubjectField(unnamed, QStringLiteral("5"), QStringLiteral("LName"), QStringLiteral("Karimi")));
    }
    RawFile raw(folder.databasePath());
    // The system's own words for this computer and this account.
    const QString host = commandOutput(QStringLiteral("uname"), {QStringLiteral("-n")});
    const QString account = commandOutput(QStringLiteral("id"), {QStringLiteral("-un")});
    QVERIFY(!host.isEmpty() && !account.isEmpty());
    QCOMPARE(raw.run(QStringLiteral("SELECT \"Time\" || '|' || Workstation || '|' || Account || '|' || Source || '|' || "
                                    "Undoes FROM History ORDER BY ID")),
             (QStringList{QStringLiteral("2024-06-01T10:20:30Z|%1|%2|test|").arg(host, account),
                          QStringLiteral("2024-06-01T10:20:30Z|%1|%2||").arg(host, account)}));
    // Every value is text, never NULL.
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM History WHERE typeof(\"Time\") || typeof(Workstation) || "
                                      "typeof(Account) || typeof(Source) || typeof(Code) || typeof(\"Action\") || "
                                      "typeof(Changes) || typeof(Undoes) <> 'texttexttexttexttexttexttexttext'")),
             QStringLiteral("0"));
}

void HistoryTest::noViewReachesTheHistory()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(seedSubject(folder.databasePath(), QStringLiteral("5")));
    AssessmentStore store;
    QVERIFY(deleteSubject(store, QStringLiteral("5")));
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
    QCOMPARE(storedEntries(folder.databasePath()).size(), 1);
}

void HistoryTest::refusedWriteLeavesNoEntry_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("error"); // a part of the refusal's text
    QTest::newRow("the subject's row refused by a trigger") << "ide trigger" << "row refused";
    QTest::newRow("the entry refused by a trigger") << "history trigger" << "entry refused";
    QTest::newRow("the entry dropped without an error") << "history ignored" << "did not take the history entry";
    QTest::newRow("the file held by another connection") << "lock" << "locked";
}

void HistoryTest::refusedWriteLeavesNoEntry()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, error);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    QVERIFY(seedSubject(path, QStringLiteral("5")));
    {
        AssessmentStore store;
        QVERIFY(setSubjectField(store, QStringLiteral("5"), QStringLiteral("Sen"), QStringLiteral("40")));
    }
    const QStringList before = storedEntries(path);
    QCOMPARE(before.size(), 1);

    // A store that waits only briefly for a lock, its subject at hand.
    const int busy = AssessmentStore::busyTimeout();
    AssessmentStore::setBusyTimeout(50);
    AssessmentStore store;
    AssessmentStore::setBusyTimeout(busy);
    QVERIFY(store.isOpen());
    Subject s(store, QStringLiteral("5"));
    QVERIFY(s.ide->hasCurrent() && s.answer->hasCurrent());

    RawFile other(path, 0);
    const QString statement =
        obstacle == QLatin1String("ide trigger")
            ? QStringLiteral("CREATE TRIGGER no BEFORE UPDATE ON IDE BEGIN SELECT RAISE(ABORT, 'row refused'); END")
        : obstacle == QLatin1String("history trigger")
            ? QStringLiteral("CREATE TRIGGER no BEFORE INSERT ON History BEGIN SELECT RAISE(ABORT, 'entry refused'); END")
        : obstacle == QLatin1String("history ignored")
            ? QStringLiteral("CREATE TRIGGER no BEFORE INSERT ON History BEGIN SELECT RAISE(IGNORE); END")
            : QStringLiteral("BEGIN EXCLUSIVE");
    QCOMPARE(other.run(statement), QStringList());

    s.ide->setField(QStringLiteral("FName"), QStringLiteral("Reza"));
    s.answer->setField(QStringLiteral("1"), QStringLiteral("2"));
    QVERIFY(!store.write({Change::update(s.ide), Change::update(s.answer)}));
    QVERIFY2(s.ide->lastError().contains(error), qPrintable(s.ide->lastError()));
    QVERIFY(s.ide->isDirty() && s.answer->isDirty());
    if (obstacle == QLatin1String("lock"))
        other.run(QStringLiteral("ROLLBACK"));

    // Nothing of the write, and no entry.
    QCOMPARE(storedEntries(path), before);
    RawFile raw(path);
    QCOMPARE(raw.run(QStringLiteral("SELECT FName || '|' || \"1\" FROM IDE JOIN Answer USING (Code)")),
             QStringList{QStringLiteral("Ali|")});
}

void HistoryTest::killedWriterLeavesNoEntry()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    QVERIFY(seedSubject(path, QStringLiteral("5")));
    {
        AssessmentStore store; // the file at the current version, so that the writer has nothing to upgrade
        QVERIFY(store.isOpen());
    }
    const int probe = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(probe >= 0);
    // A reader's transaction holds the writer's commit back: it does every
    // statement of its write (the row and the entry) and then waits.
    std::optional<RawFile> reader(std::in_place, path);
    QCOMPARE(reader->run(QStringLiteral("BEGIN")), QStringList());
    QCOMPARE(reader->value(QStringLiteral("SELECT count(*) FROM History")), QStringLiteral("0"));

    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--held-writer"), path});
    QVERIFY(writer.waitForStarted());
    QVERIFY(writer.waitForReadyRead(30000));
    QCOMPARE(writer.readLine().trimmed(), QByteArray("writing"));
    QDeadlineTimer deadline(30000);
    while (!pendingLockHeld(probe) && writer.state() == QProcess::Running && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY2(pendingLockHeld(probe), "the writer never reached its commit");
    QVERIFY(QFileInfo(path + QStringLiteral("-journal")).size() > 0); // the write is under way
    writer.kill();
    QVERIFY(writer.waitForFinished());
    reader->run(QStringLiteral("ROLLBACK"));
    reader.reset();
    ::close(probe);

    AssessmentStore store; // rolls back what the writer left
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    store.close();
    QCOMPARE(storedEntries(path), QStringList());
    QCOMPARE(RawFile(path).value(QStringLiteral("SELECT FName FROM IDE")), QStringLiteral("Ali"));
}

void HistoryTest::deletedSubjectIsBroughtBack()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    QVERIFY(seedSubject(path, QStringLiteral("5"), {QStringLiteral("1"), QStringLiteral("2")}));
    QVERIFY(seedSubject(path, QStringLiteral("6")));
    AssessmentStore store;
    store.setSource(History::Source::Directory);
    QVERIFY(setSubjectField(store, QStringLiteral("5"), QStringLiteral("kol"), QStringLiteral("3")));
    const QString dump = QStringLiteral("SELECT group_concat(v, '|') FROM (SELECT quote(i.Code) || quote(i.FName) || "
                                        "quote(i.kol) || quote(i.\"Group\") || quote(a.\"1\") || quote(a.\"2\") || "
                                        "quote(a.\"28\") AS v FROM IDE i JOIN Answer a USING (Code) ORDER BY i.Code)");
    const QString rows = RawFile(path).value(dump);

    QString error;
    QVERIFY(store.deletedSubjects(10, &error).isEmpty());
    QVERIFY(deleteSubject(store, QStringLiteral("5")));
    QVERIFY(deleteSubject(store, QStringLiteral("6")));
    const QList<History::Entry> deleted = store.deletedSubjects(10, &error);
    QCOMPARE(error, QString());
    QCOMPARE(deleted.size(), 2);
    QCOMPARE(deleted[0].code, QStringLiteral("6")); // the newest first
    QCOMPARE(deleted[1].code, QStringLiteral("5"));
    QCOMPARE(deleted[1].time, Moment);
    QCOMPARE(deleted[1].workstation, History::workstation());
    QCOMPARE(deleted[1].source, QStringLiteral("directory"));
    QCOMPARE(store.deletedSubjects(1, &error).size(), 1);

    QCOMPARE(store.bringBack(deleted[1].id, &error), AssessmentStore::BringBack::Done);
    QCOMPARE(store.bringBack(deleted[0].id, &error), AssessmentStore::BringBack::Done);
    // Both rows as they were (with new IDs), and an entry that says so.
    QCOMPARE(RawFile(path).value(dump), rows);
    QCOMPARE(RawFile(path).value(QStringLiteral("SELECT count(*) FROM IDE")), QStringLiteral("2"));
    QCOMPARE(RawFile(path).value(QStringLiteral("SELECT count(*) FROM Answer")), QStringLiteral("2"));
    QVERIFY(store.deletedSubjects(10, &error).isEmpty());
    const QStringList entries = storedEntries(path);
    QCOMPARE(entries.size(), 5);
    QVERIFY2(entries[3].startsWith(QStringLiteral("undelete|5|directory|[[\"Code\",\"\",\"5\"],[\"FName\",\"\",\"Ali\"]")),
             qPrintable(entries[3]));
    QVERIFY2(entries[3].contains(QStringLiteral("[\"Answer.1\",\"\",\"1\"],[\"Answer.2\",\"\",\"2\"]")),
             qPrintable(entries[3]));
    RawFile raw(path);
    QCOMPARE(raw.run(QStringLiteral("SELECT Undoes FROM History WHERE \"Action\" = 'undelete' ORDER BY ID")),
             (QStringList{QString::number(deleted[1].id), QString::number(deleted[0].id)}));

    // Once back, not twice; and only a deletion brings anything back.
    QCOMPARE(store.bringBack(deleted[1].id, &error), AssessmentStore::BringBack::AlreadyBack);
    QCOMPARE(store.bringBack(1, &error), AssessmentStore::BringBack::NotADeletion);
    QCOMPARE(store.bringBack(999, &error), AssessmentStore::BringBack::NotADeletion);
    QCOMPARE(storedEntries(path).size(), 5);
    QCOMPARE(RawFile(path).value(QStringLiteral("SELECT count(*) FROM IDE")), QStringLiteral("2"));

    // The subject's history goes back through its deletion.
    QStringList actions;
    for (const History::Entry &entry : store.subjectHistory(QStringLiteral("5"), &error))
        actions << entry.action;
    QCOMPARE(actions, (QStringList{QStringLiteral("undelete"), QStringLiteral("delete"), QStringLiteral("edit")}));
}

void HistoryTest::bringingBackIsRefusedForATakenCode_data()
{
    QTest::addColumn<QString>("holder"); // which row holds the code now
    QTest::newRow("a subject registered since") << "subject";
    QTest::newRow("an answer row left alone") << "answer";
}

void HistoryTest::bringingBackIsRefusedForATakenCode()
{
    QFETCH(QString, holder);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.databasePath();
    QVERIFY(seedSubject(path, QStringLiteral("7")));
    AssessmentStore store;
    QVERIFY(deleteSubject(store, QStringLiteral("7")));
    if (holder == QLatin1String("subject"))
        QVERIFY(registerSubject(store, QStringLiteral("7"), QStringLiteral("Newcomer")));
    else
        QCOMPARE(RawFile(path).run(QStringLiteral("INSERT INTO Answer (Code) VALUES ('7')")), QStringList());
    QString error;
    const QList<History::Entry> deleted = store.deletedSubjects(10, &error);
    QCOMPARE(deleted.size(), 1);
    const QStringList entries = storedEntries(path);

    QCOMPARE(store.bringBack(deleted[0].id, &error), AssessmentStore::BringBack::CodeTaken);
    QVERIFY2(error.contains(QStringLiteral("7")), qPrintable(error));
    QCOMPARE(storedEntries(path), entries);
    QCOMPARE(RawFile(path).value(QStringLiteral("SELECT count(*) FROM IDE WHERE FName = 'Ali'")), QStringLiteral("0"));
    QCOMPARE(store.deletedSubjects(10, &error).size(), 1);

    // Once the code is free again, the subject comes back.
    RawFile(path).run(QStringLiteral("UPDATE IDE SET Code = '8'"));
    RawFile(path).run(QStringLiteral("UPDATE Answer SET Code = '8'"));
    QCOMPARE(store.bringBack(deleted[0].id, &error), AssessmentStore::BringBack::Done);
    QCOMPARE(RawFile(path).value(QStringLiteral("SELECT FName FROM IDE WHERE Code = '7'")), QStringLiteral("Ali"));
}

void HistoryTest::subjectHistoryFollowsTheSubject()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    store.setSource(History::Source::Registration);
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
    QCOMPARE(store.bringBack(store.deletedSubjects(1, &error).value(0).id, &error), AssessmentStore::BringBack::Done);
    // C registers as 9 before the history began, and changes to 10.
    QVERIFY(seedSubject(folder.databasePath(), QStringLiteral("9")));
    QVERIFY(setSubjectField(store, QStringLiteral("9"), QStringLiteral("Code"), QStringLiteral("10")));

    QCOMPARE(actionsOf(QStringLiteral("5")), (QStringList{QStringLiteral("undelete:5"), QStringLiteral("delete:"),
                                                           QStringLiteral("edit:20"), QStringLiteral("register:5")}));
    QCOMPARE(actionsOf(QStringLiteral("6")), (QStringList{QStringLiteral("edit:41"), QStringLiteral("edit:6"),
                                                           QStringLiteral("edit:40"), QStringLiteral("register:5")}));
    QCOMPARE(actionsOf(QStringLiteral("10")), QStringList{QStringLiteral("edit:10")});
    QCOMPARE(actionsOf(QStringLiteral("11")), QStringList());
    const QList<History::Entry> b = store.subjectHistory(QStringLiteral("6"), &error);
    QCOMPARE(error, QString());
    QCOMPARE(b.first().source, QStringLiteral("registration"));
    QCOMPARE(b.last().changes, changesOf({QStringLiteral("Code||5"), QStringLiteral("FName||B")}));
}

void HistoryTest::restoreEntryIsInEverySubjectsHistory()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    AssessmentStore store;
    QVERIFY(registerSubject(store, QStringLiteral("1"), QStringLiteral("A")));
    store.setSource(History::Source::Backup);
    QString error;
    QVERIFY(store.recordEvent(Action::Restore, {{QStringLiteral("File"), QString(), QStringLiteral("/b/x.mdbB")}}, &error));
    QVERIFY(registerSubject(store, QStringLiteral("2"), QStringLiteral("B")));
    QCOMPARE(storedEntries(folder.databasePath()).value(1),
             QStringLiteral("restore||backup|[[\"File\",\"\",\"/b/x.mdbB\"]]"));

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
    const QList<History::Change> changes{
        {QStringLiteral("FName"), QStringLiteral("a\"b\\c"), QStringLiteral("[\"x\",1]")},
        {QStringLiteral("Tahsil"), QString(), QStringLiteral("کارشناسي ارشد\nدوم\t")},
        {QStringLiteral("Answer.5"), QStringLiteral("'"), QString()},
    };
    const std::optional<QList<History::Change>> decoded = History::decodeChanges(History::encodeChanges(changes));
    QVERIFY(decoded);
    QCOMPARE(*decoded, changes);
    for (const char *malformed : {"[[\"a\",\"b\"]]", "{}", "[[\"a\",\"b\",3]]", "[\"a\"]", "not json"})
        QVERIFY2(!History::decodeChanges(QString::fromLatin1(malformed)), malformed);

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(seedSubject(folder.databasePath(), QStringLiteral("5")));
    AssessmentStore store;
    Subject s(store, QStringLiteral("5"));
    s.ide->setField(QStringLiteral("FName"), changes[0].after);
    s.ide->setField(QStringLiteral("Tahsil"), changes[1].after);
    QVERIFY(s.ide->update());
    QString error;
    const QList<History::Entry> entries = store.subjectHistory(QStringLiteral("5"), &error);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].changes,
             (QList<History::Change>{{QStringLiteral("FName"), QStringLiteral("Ali"), changes[0].after},
                                     {QStringLiteral("Tahsil"), QStringLiteral("BA"), changes[1].after}}));
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--held-writer") == 0) {
        QCoreApplication app(argc, argv);
        return runHeldWriter(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    HistoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HistoryTest.moc"
