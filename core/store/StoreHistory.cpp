// The store's reads of the subjects' history, and its writes that are not a
// view's: bringing a deleted subject back, and the entry of a restore or an
// import. Every write goes through RecordView::writeTogether, the one write
// path, which also writes the entries.

#include <algorithm>
#include <limits>
#include <memory>

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "AssessmentStore.h"
#include "Engine.h"
#include "RecordView.h"
#include "Schema.h"

namespace {

QString engineText(const QSqlError &error)
{
    const QString text = Engine::text(error);
    return text.isEmpty() ? QStringLiteral("The database gave no answer.") : text;
}

// The columns of an entry, the key first, each named with the table's name
// (a query may hold another reference to the table).
QString entryColumns()
{
    QStringList columns{QStringLiteral("\"History\".\"ID\"")};
    for (const QString &column : History::columns())
        columns << QStringLiteral("\"History\".") + Schema::quoted(column);
    return columns.join(QStringLiteral(", "));
}

// Reads the entries a query selects (entryColumns() first); false, with the
// engine's text, when the file refused the read. An entry whose changes are
// not of the stored form keeps none, and says so in a change of its own
// rather than being left out.
// The store's connection, for its reads: a read on a connection found lost
// at once (a server restarted since the last operation) is made once more
// on a new one.
struct Reader
{
    Engine *engine;
    QString connection;
    QSqlDatabase db;
};

bool readEntries(Reader &reader, const QString &where, const QVariantList &binds, QList<History::Entry> *entries,
                 QString *error)
{
    QElapsedTimer clock;
    clock.start();
    QSqlQuery query;
    for (int attempt = 0;; ++attempt) {
        query = QSqlQuery(reader.db);
        query.setForwardOnly(true);
        bool ok = query.prepare(QStringLiteral("SELECT %1 FROM \"History\" %2").arg(entryColumns(), where));
        if (ok) {
            for (const QVariant &bind : binds)
                query.addBindValue(bind);
            ok = query.exec();
        }
        if (ok)
            break;
        if (attempt == 0 && clock.elapsed() <= Engine::RetryWithinMs
            && reader.engine->classify(reader.connection, query.lastError()) == Engine::Trouble::ConnectionLost) {
            reader.engine->drop(reader.connection);
            QString reconnectError;
            if (reader.engine->reconnect(reader.connection, &reconnectError)) {
                reader.db = QSqlDatabase::database(reader.connection, false);
                continue;
            }
            *error = reconnectError;
            return false;
        }
        *error = engineText(query.lastError());
        return false;
    }
    while (query.next()) {
        History::Entry entry;
        entry.id = query.value(0).toLongLong();
        entry.time = History::timeOf(query.value(1).toString());
        entry.workstation = query.value(2).toString();
        entry.account = query.value(3).toString();
        entry.source = query.value(4).toString();
        entry.code = query.value(5).toString();
        entry.action = query.value(6).toString();
        const QString changes = query.value(7).toString();
        if (const auto decoded = History::decodeChanges(changes))
            entry.changes = *decoded;
        else
            entry.changes = {{QString(), QString(), changes}};
        entry.undoes = query.value(8).toLongLong();
        entries->append(entry);
    }
    if (query.lastError().isValid()) {
        *error = engineText(query.lastError());
        return false;
    }
    query.finish();
    return true;
}

} // namespace

QList<History::Entry> AssessmentStore::subjectHistory(const QString &code, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    QSqlDatabase db;
    if (!isOpen() || !connection(&db, error)) {
        if (error->isEmpty())
            *error = m_error;
        return {};
    }
    Reader reader{engine(), m_connection, db};
    using History::Action;

    // Walks back from the newest entry under the code. The entries below a
    // registration, or below a deletion not reached from its undelete,
    // belong to an earlier subject of the same code; a change of code goes
    // on under the old code, an undelete at its deletion. Each step reads
    // below the last, so the walk ends.
    QList<History::Entry> found;
    QString current = code;
    qint64 below = std::numeric_limits<qint64>::max();
    qint64 deletionReached = 0; // the deletion an undelete leads to
    bool beginning = false;     // the walk reached the subject's registration
    for (;;) {
        QList<History::Entry> rows;
        if (!readEntries(reader, QStringLiteral("WHERE \"Code\" = ? AND \"ID\" < ? ORDER BY \"ID\" DESC"),
                         {current, below}, &rows, error))
            return {};
        bool onward = false;
        for (const History::Entry &entry : std::as_const(rows)) {
            const std::optional<Action> action = entry.kind();
            if (action == Action::Delete && entry.id != deletionReached)
                break;
            found << entry;
            if (action == Action::Register) {
                beginning = true;
                break;
            }
            if (action == Action::Undelete && entry.undoes > 0 && entry.undoes < entry.id) {
                deletionReached = entry.undoes;
                below = entry.undoes + 1;
                onward = true;
                break;
            }
            if (action == Action::Edit) {
                const auto renamed = std::find_if(entry.changes.cbegin(), entry.changes.cend(), [&](const auto &c) {
                    return c.field == QLatin1String("Code") && c.after == current && c.before != current;
                });
                if (renamed != entry.changes.cend()) {
                    current = renamed->before;
                    below = entry.id;
                    onward = true;
                    break;
                }
            }
        }
        if (!onward)
            break;
    }

    // What happened to the whole database meanwhile.
    QList<History::Entry> whole;
    const qint64 since = beginning && !found.isEmpty() ? found.last().id : 0;
    if (!readEntries(reader, QStringLiteral("WHERE \"Code\" = '' AND \"ID\" > ? ORDER BY \"ID\" DESC"), {since}, &whole,
                     error))
        return {};
    found += whole;
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.id > b.id; });
    return found;
}

QList<History::Entry> AssessmentStore::deletedSubjects(int count, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    QSqlDatabase db;
    if (!isOpen() || !connection(&db, error)) {
        if (error->isEmpty())
            *error = m_error;
        return {};
    }
    Reader reader{engine(), m_connection, db};
    QList<History::Entry> entries;
    // Both through the history's partial indexes: the deletions, read newest
    // first in the index's order, and the undelete of each.
    if (!readEntries(reader,
                     QStringLiteral("WHERE \"History\".\"Action\" = 'delete' AND NOT EXISTS (SELECT 1 FROM \"History\" "
                                    "u WHERE u.\"Action\" = 'undelete' AND u.\"Undoes\" = CAST(\"History\".\"ID\" AS "
                                    "TEXT)) ORDER BY \"History\".\"ID\" DESC LIMIT ?"),
                     {qMax(0, count)}, &entries, error))
        return {};
    return entries;
}

AssessmentStore::BringBack AssessmentStore::bringBack(qint64 deletion, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    QSqlDatabase db;
    if (!isOpen() || !connection(&db, error)) {
        if (error->isEmpty())
            *error = m_error;
        return BringBack::Failed;
    }
    Reader reader{engine(), m_connection, db};
    QList<History::Entry> entries;
    if (!readEntries(reader, QStringLiteral("WHERE \"History\".\"ID\" = ?"), {deletion}, &entries, error))
        return BringBack::Failed;
    if (entries.isEmpty() || entries.first().kind() != History::Action::Delete) {
        *error = QStringLiteral("The history holds no deletion %1.").arg(deletion);
        return BringBack::NotADeletion;
    }

    // The rows as the deletion's entry holds them, written new through the
    // one write path.
    const History::Entry &entry = entries.first();
    std::unique_ptr<RecordView> subject(open(QStringLiteral("IDE")));
    std::unique_ptr<RecordView> answer(open(QStringLiteral("Answer")));
    subject->addNew();
    bool answerRow = false;
    for (const History::Change &change : entry.changes) {
        const QString answerField = History::answerFieldOf(change.field);
        if (answerField.isEmpty()) {
            subject->setField(change.field, change.before);
            continue;
        }
        if (!answerRow) {
            answer->addNew();
            answerRow = true;
        }
        answer->setField(answerField, change.before);
    }
    // Each row claims its code: refused when another row holds it now, and
    // on the server no other claim of a code runs meanwhile.
    QList<Change> changes{Change::claimCode(subject.get())};
    if (answerRow)
        changes << Change::claimCode(answer.get());

    History::Undeletion undeletion;
    undeletion.deletion = deletion;
    RecordView::WriteContext context;
    context.undeletion = &undeletion;
    context.error = error;
    RecordView::Failure failure = RecordView::Failure::None;
    context.failure = &failure;
    if (RecordView::writeTogether(this, changes, context))
        return BringBack::Done;
    if (undeletion.refusal == History::Undeletion::Refusal::AlreadyBack)
        return BringBack::AlreadyBack;
    if (failure == RecordView::Failure::CodeTaken)
        return BringBack::CodeTaken;
    if (failure == RecordView::Failure::OutcomeUnknown)
        return BringBack::OutcomeUnknown;
    return BringBack::Failed;
}

bool AssessmentStore::recordEvent(const History::Entry &entry, QString *error)
{
    RecordView::WriteContext context;
    context.events = {entry};
    QString ignored;
    context.error = error ? error : &ignored;
    return RecordView::writeTogether(this, {}, context);
}
