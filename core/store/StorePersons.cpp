// A person's tests: the reads and the changes of IDE.Person (AssessmentStore).

#include "AssessmentStore.h"

#include <algorithm>
#include <functional>
#include <memory>

#include <QSqlError>
#include <QSqlQuery>

#include "Engine.h"
#include "PersonTest.h"
#include "RecordView.h"
#include "Schema.h"
#include "calendar/PersianDate.h"
#include "common/Clock.h"

namespace {

using Rows = QList<QVariantList>;
// Runs a read (values bound in order) and gives its rows of `columns`
// values; false when the database refused it.
using Run = std::function<bool(const QString &sql, const QVariantList &binds, int columns, Rows *rows)>;

const QString PersonField = QStringLiteral("Person");

// The fields of IDE a new test of a person takes over from the person's test.
const QStringList &carriedFields()
{
    static const QStringList fields{QStringLiteral("FName"),  QStringLiteral("LName"), QStringLiteral("Jens"),
                                    QStringLiteral("Taahol"), QStringLiteral("Tahsil"), QStringLiteral("Group")};
    return fields;
}

// The subject that holds a code: the first row in stored order, as a view's
// filter finds it.
struct Subject
{
    bool found = false;
    qint64 id = 0;
    QString person;          // as stored
    QStringList carried;     // carriedFields(), in that order
    QString key() const { return person.isEmpty() ? QString::number(id) : person; }
};

bool readSubject(const Run &run, const QString &code, Subject *subject)
{
    QStringList columns{QStringLiteral("\"ID\""), Schema::quoted(PersonField)};
    for (const QString &field : carriedFields())
        columns << Schema::quoted(field);
    Rows rows;
    if (!run(QStringLiteral("SELECT %1 FROM \"IDE\" WHERE \"Code\" = ? ORDER BY \"ID\" LIMIT 1")
                 .arg(columns.join(QStringLiteral(", "))),
             {code}, int(columns.size()), &rows))
        return false;
    *subject = Subject();
    if (rows.isEmpty())
        return true;
    const QVariantList &row = rows.first();
    subject->found = true;
    subject->id = row.at(0).toLongLong();
    subject->person = row.at(1).toString();
    for (int i = 2; i < row.size(); ++i)
        subject->carried << row.at(i).toString();
    return true;
}

// The tests that hold the key in Person, in stored order.
bool readMembers(const Run &run, const QString &key, QList<qint64> *members)
{
    Rows rows;
    if (!run(QStringLiteral("SELECT \"ID\" FROM \"IDE\" WHERE \"Person\" = ? ORDER BY \"ID\""), {key}, 1, &rows))
        return false;
    members->clear();
    for (const QVariantList &row : std::as_const(rows))
        members->append(row.at(0).toLongLong());
    return true;
}

// What a change of links read: the subjects of its codes and the tests of
// their persons. A change is written only when its transaction, which no
// other change of links can interleave with, reads the same.
struct LinkState
{
    QList<Subject> subjects;             // one per code, in the order given
    QList<QList<qint64>> members;        // the tests of each subject's person (Person = its key)

    QStringList text() const
    {
        QStringList lines;
        for (qsizetype i = 0; i < subjects.size(); ++i) {
            const Subject &s = subjects.at(i);
            QStringList ids;
            for (qint64 id : members.at(i))
                ids << QString::number(id);
            lines << QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(s.found)
                         .arg(s.id)
                         .arg(s.person, s.carried.join(u'\x1f'), ids.join(u','));
        }
        return lines;
    }
};

bool readState(const Run &run, const QStringList &codes, LinkState *state)
{
    *state = LinkState();
    for (const QString &code : codes) {
        Subject subject;
        QList<qint64> members;
        if (!readSubject(run, code, &subject))
            return false;
        if (subject.found && !subject.person.isEmpty() && !readMembers(run, subject.person, &members))
            return false;
        state->subjects << subject;
        state->members << members;
    }
    return true;
}

// The reads of the check, inside the write's transaction.
Run transactionRun(WriteStatements &statements, QSqlError *failure)
{
    return [&statements, failure](const QString &sql, const QVariantList &binds, int columns, Rows *rows) {
        QSqlQuery *query = statements.execute(sql, binds, failure);
        if (!query)
            return false;
        rows->clear();
        while (query->next()) {
            QVariantList row;
            for (int c = 0; c < columns; ++c)
                row << query->value(c);
            rows->append(row);
        }
        if (query->lastError().isValid()) {
            *failure = query->lastError();
            return false;
        }
        query->finish();
        return true;
    };
}

QString changedText()
{
    return QStringLiteral("Another workstation changed these tests or their links meanwhile; nothing was written.");
}

} // namespace

struct AssessmentStore::PersonsWork
{
    static Run viewRun(RecordView *view);
    static RecordView *subjects(AssessmentStore *store) { return new RecordView(store, QStringLiteral("IDE")); }
    struct Edit
    {
        qint64 id;
        QString person;
    };
    // What a change of links reads first: the subjects of the codes and
    // their persons. Done when every code has a subject; otherwise why not.
    static Linking readFor(AssessmentStore *store, const QStringList &codes, LinkState *state, QString *error);
    static Linking writeLinks(AssessmentStore *store, const QStringList &codes, const LinkState &read,
                              const QList<Edit> &edits, RecordView *newSubject, RecordView *newAnswer, QString *error);
};

// The reads of the store outside a write, through a view of IDE (which
// connects again after a lost connection, as the views' own reads do).
Run AssessmentStore::PersonsWork::viewRun(RecordView *view)
{
    return [view](const QString &sql, const QVariantList &binds, int columns, Rows *rows) {
        QSqlQuery query;
        if (!view->runRead(query, sql, binds))
            return false;
        rows->clear();
        while (query.next()) {
            QVariantList row;
            for (int c = 0; c < columns; ++c)
                row << query.value(c);
            rows->append(row);
        }
        if (view->readEndedByFailure())
            return false;
        query.finish();
        return true;
    };
}

bool AssessmentStore::personTests(const QString &code, const FlagRule &rule, QList<PersonTest> *tests, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    tests->clear();
    if (!isOpen()) {
        *error = m_error;
        return false;
    }
    std::unique_ptr<RecordView> view(PersonsWork::subjects(this));
    const Run run = PersonsWork::viewRun(view.get());
    auto failed = [&] {
        *error = view->lastError();
        tests->clear();
        return false;
    };
    Subject subject;
    if (!readSubject(run, code, &subject))
        return failed();
    if (!subject.found)
        return true;

    // The person's tests with the first Answer row of each code, found
    // through the indexes on Person, ID and Answer's Code.
    QStringList columns{QStringLiteral("i.\"ID\""), QStringLiteral("i.\"Code\""), QStringLiteral("i.\"Date\""),
                        QStringLiteral("i.\"Time\""), QStringLiteral("i.\"Sen\""), QStringLiteral("a.\"ID\"")};
    for (int item = 1; item <= ItemCount; ++item)
        columns << QStringLiteral("a.") + Schema::quoted(QString::number(item));
    const QString where = subject.person.isEmpty() ? QStringLiteral("i.\"ID\" = ?") : QStringLiteral("i.\"Person\" = ?");
    const QString sql = QStringLiteral("SELECT %1 FROM \"IDE\" i LEFT JOIN \"Answer\" a ON a.\"ID\" = "
                                       "(SELECT min(b.\"ID\") FROM \"Answer\" b WHERE b.\"Code\" = i.\"Code\") "
                                       "WHERE %2 ORDER BY i.\"ID\"")
                            .arg(columns.join(QStringLiteral(", ")), where);
    Rows rows;
    const QVariant key = subject.person.isEmpty() ? QVariant(subject.id) : QVariant(subject.person);
    if (!run(sql, {key}, int(columns.size()), &rows))
        return failed();
    for (const QVariantList &row : std::as_const(rows)) {
        PersonTest test;
        test.key = row.at(0).toLongLong();
        test.code = row.at(1).toString();
        test.date = row.at(2).toString();
        test.time = row.at(3).toString();
        test.age = row.at(4).toString();
        test.hasAnswerRow = !row.at(5).isNull();
        for (int item = 0; item < ItemCount; ++item)
            test.answers[item] = row.at(6 + item).toString();
        test.scores = computeScores(test.answers);
        test.unanswered = unansweredCount(test.answers);
        test.flagItems = rule.raisingItems(test.answers);
        tests->append(test);
    }
    // Oldest first: by the registration date (Persian dates of format 0 sort
    // as text), tests of one day in the order they were stored.
    std::stable_sort(tests->begin(), tests->end(),
                     [](const PersonTest &a, const PersonTest &b) { return a.date < b.date; });
    return true;
}

AssessmentStore::Linking AssessmentStore::PersonsWork::readFor(AssessmentStore *store, const QStringList &codes,
                                                               LinkState *state, QString *error)
{
    error->clear();
    if (!store->isOpen()) {
        *error = store->m_error;
        return Linking::Failed;
    }
    std::unique_ptr<RecordView> view(subjects(store));
    if (!readState(viewRun(view.get()), codes, state)) {
        *error = view->lastError();
        return Linking::Failed;
    }
    for (qsizetype i = 0; i < codes.size(); ++i) {
        if (!state->subjects.at(i).found) {
            *error = QStringLiteral("No subject holds the code %1.").arg(codes.at(i));
            return Linking::NotFound;
        }
    }
    return Linking::Done;
}

// The common part of the changes of links: the edits of Person (each row,
// by its ID, through a view of its own, so that the one write path writes
// it and its history entry), and a new subject's rows for a retest, written
// in one transaction that first checks that what was read still holds.
AssessmentStore::Linking AssessmentStore::PersonsWork::writeLinks(AssessmentStore *store, const QStringList &codes,
                                                                  const LinkState &read, const QList<Edit> &edits,
                                                                  RecordView *newSubject, RecordView *newAnswer,
                                                                  QString *error)
{
    std::vector<std::unique_ptr<RecordView>> views;
    QList<AssessmentStore::Change> changes;
    for (const Edit &edit : edits) {
        std::unique_ptr<RecordView> view(subjects(store));
        view->setFilter(QStringLiteral("ID"), QString::number(edit.id));
        if (view->failed()) {
            *error = view->lastError();
            return Linking::Failed;
        }
        if (!view->hasCurrent()) {
            *error = changedText();
            return Linking::Changed;
        }
        view->setField(PersonField, edit.person);
        changes << AssessmentStore::Change::update(view.get());
        views.push_back(std::move(view));
    }
    if (newSubject)
        changes << AssessmentStore::Change::claimCode(newSubject) << AssessmentStore::Change::claimCode(newAnswer);

    bool changed = false;
    RecordView::WriteContext context;
    context.check = [&](WriteStatements &statements, QSqlError *failure, QString *text) {
        LinkState now;
        if (!readState(transactionRun(statements, failure), codes, &now))
            return false;
        if (now.text() != read.text()) {
            changed = true;
            *text = changedText();
            return false;
        }
        return true;
    };
    context.error = error;
    RecordView::Failure failure = RecordView::Failure::None;
    context.failure = &failure;
    if (RecordView::writeTogether(store, changes, context))
        return Linking::Done;
    if (changed)
        return Linking::Changed;
    switch (failure) {
    case RecordView::Failure::CodeTaken:
        return Linking::CodeTaken;
    case RecordView::Failure::RowGone:
        return Linking::Changed;
    case RecordView::Failure::OutcomeUnknown:
        return Linking::OutcomeUnknown;
    default:
        return Linking::Failed;
    }
}

AssessmentStore::Linking AssessmentStore::linkTests(const QString &code, const QString &other, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    const QStringList codes{code, other};
    LinkState state;
    if (const Linking refused = PersonsWork::readFor(this, codes, &state, error); refused != Linking::Done)
        return refused;
    const Subject &a = state.subjects.at(0);
    const Subject &b = state.subjects.at(1);
    if (a.id == b.id)
        return Linking::SameTest;
    if (a.key() == b.key())
        return Linking::AlreadyLinked;
    // The persons become one under the older key (the smaller ID).
    const bool aOlder = a.key().toLongLong() < b.key().toLongLong();
    const QString key = aOlder ? a.key() : b.key();
    QList<PersonsWork::Edit> edits;
    for (qsizetype i = 0; i < 2; ++i) {
        const Subject &s = state.subjects.at(i);
        if (s.person.isEmpty())
            edits << PersonsWork::Edit{s.id, key};
        else if (s.person != key)
            for (qint64 id : state.members.at(i))
                edits << PersonsWork::Edit{id, key};
    }
    return PersonsWork::writeLinks(this, codes, state, edits, nullptr, nullptr, error);
}

AssessmentStore::Linking AssessmentStore::unlinkTest(const QString &code, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    const QStringList codes{code};
    LinkState state;
    if (const Linking refused = PersonsWork::readFor(this, codes, &state, error); refused != Linking::Done)
        return refused;
    const Subject &s = state.subjects.first();
    if (s.person.isEmpty())
        return Linking::NotLinked;
    QList<qint64> others = state.members.first();
    others.removeAll(s.id);
    QList<PersonsWork::Edit> edits{{s.id, QString()}};
    if (others.size() == 1) {
        // The one left is its person's only test again.
        edits << PersonsWork::Edit{others.first(), QString()};
    } else if (!others.isEmpty() && s.person == QString::number(s.id)) {
        // The key was this test's own ID, which is now its key alone: the
        // others take the oldest of theirs.
        const QString key = QString::number(others.first());
        for (qint64 id : std::as_const(others))
            edits << PersonsWork::Edit{id, key};
    }
    return PersonsWork::writeLinks(this, codes, state, edits, nullptr, nullptr, error);
}

AssessmentStore::Linking AssessmentStore::registerRetest(const QString &code, const QString &newCode,
                                                         const QString &age, const QString &time, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    const QStringList codes{code};
    LinkState state;
    if (const Linking refused = PersonsWork::readFor(this, codes, &state, error); refused != Linking::Done)
        return refused;
    const Subject &s = state.subjects.first();
    if (newCode.isEmpty()) {
        *error = QStringLiteral("A new test needs a code.");
        return Linking::Failed;
    }
    const QString key = s.key();
    QList<PersonsWork::Edit> edits;
    if (s.person.isEmpty())
        edits << PersonsWork::Edit{s.id, key};

    std::unique_ptr<RecordView> subject(new RecordView(this, QStringLiteral("IDE")));
    std::unique_ptr<RecordView> answer(new RecordView(this, QStringLiteral("Answer")));
    subject->addNew();
    subject->setField(QStringLiteral("Code"), newCode);
    for (qsizetype i = 0; i < carriedFields().size(); ++i)
        subject->setField(carriedFields().at(i), s.carried.value(i));
    subject->setField(QStringLiteral("Sen"), age);
    subject->setField(QStringLiteral("Date"), PersianDate(Clock::today(), 0));
    subject->setField(QStringLiteral("Time"), time);
    subject->setField(PersonField, key);
    answer->addNew();
    answer->setField(QStringLiteral("Code"), newCode);
    return PersonsWork::writeLinks(this, codes, state, edits, subject.get(), answer.get(), error);
}
