// The store's reads of the subjects' history, and its writes that are not a
// view's: bringing a deleted subject back, and the entry of a restore or an
// import. Every write goes through RecordView::writeTogether, the one write
// path, which also writes the entries.

#include <algorithm>
#include <functional>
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
        *error = Engine::text(query.lastError());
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
        entry.undoes = History::undoesOf(query.value(8).toString());
        entries->append(entry);
    }
    if (query.lastError().isValid()) {
        *error = Engine::text(query.lastError());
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
    HistoryCursor cursor(code);
    QList<History::Entry> all;
    while (!cursor.atEnd()) {
        all += subjectHistoryPage(cursor, 4 * HistoryPageSize, error);
        if (!error->isEmpty())
            return {};
    }
    return all;
}

QList<History::Entry> AssessmentStore::subjectHistoryPage(HistoryCursor &cursor, int count, QString *error)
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
    count = qMax(1, count);

    // Two lists merged newest first: the subject's own entries, and those of
    // the whole database. The subject's are read walking back from the
    // newest under its code: the entries below a registration, or below a
    // deletion not reached from its undelete, belong to an earlier subject
    // of the same code; a change of code goes on under the old code, an
    // undelete at its deletion. Each read is below the last entry taken, so
    // the walk ends. The whole database's are read back to the subject's
    // registration (to the first entry there is when none is reached); the
    // merge takes the registration before any of them older than it.
    HistoryCursor at = cursor;
    QList<History::Entry> page;
    bool failed = false;
    const QString wholeCondition = History::databaseWideCondition();
    // One of the two lists: the entries read so far and not yet taken, and
    // how to read the next ones (the statement and its values before the
    // limit). The next entry; nullptr at the list's end (done is then set)
    // or when the read failed.
    struct Stream
    {
        QList<History::Entry> rows;
        qsizetype next = 0;
        bool read = false, exhausted = false;
        void restart() { *this = Stream(); }
    };
    Stream own, whole;
    auto peek = [&](Stream &stream, bool &done, const QString &where, const QVariantList &values,
                    const std::function<bool(const History::Entry &)> &ends) -> const History::Entry * {
        for (;;) {
            if (done || failed)
                return nullptr;
            if (stream.next < stream.rows.size()) {
                const History::Entry &entry = stream.rows.at(stream.next);
                if (ends(entry)) {
                    done = true;
                    return nullptr;
                }
                return &entry;
            }
            if (stream.read && stream.exhausted) {
                done = true;
                return nullptr;
            }
            // One more than the page needs: whether more follow is known without another read.
            const int limit = count - int(page.size()) + 1;
            stream.restart();
            if (!readEntries(reader, where, values + QVariantList{limit}, &stream.rows, error)) {
                failed = true;
                return nullptr;
            }
            stream.read = true;
            stream.exhausted = stream.rows.size() < limit;
        }
    };
    auto peekOwn = [&] {
        return peek(own, at.m_subjectDone,
                    QStringLiteral("WHERE \"Code\" = ? AND \"ID\" < ? AND NOT (%1) ORDER BY \"ID\" DESC LIMIT ?")
                        .arg(wholeCondition),
                    {at.m_code, at.m_below},
                    [&](const History::Entry &entry) {
                        return entry.kind() == Action::Delete && entry.id != at.m_deletionReached;
                    });
    };
    auto peekWhole = [&] {
        return peek(whole, at.m_wholeDone,
                    QStringLiteral("WHERE \"Code\" = '' AND %1 AND \"ID\" < ? AND \"ID\" > ? ORDER BY \"ID\" DESC "
                                   "LIMIT ?")
                        .arg(wholeCondition),
                    {at.m_wholeBelow, at.m_wholeSince},
                    [&](const History::Entry &entry) { return entry.id <= at.m_wholeSince; });
    };
    // Takes the subject's next entry, and follows it where it leads.
    auto takeOwn = [&](const History::Entry &entry) {
        page << entry;
        ++own.next;
        at.m_below = entry.id;
        const std::optional<Action> action = entry.kind();
        auto readAnew = [&] { own.restart(); };
        if (action == Action::Register) {
            at.m_subjectDone = true;
            at.m_wholeSince = entry.id;
        } else if (action == Action::Undelete && entry.undoes > 0 && entry.undoes < entry.id) {
            at.m_deletionReached = entry.undoes;
            at.m_below = entry.undoes + 1;
            readAnew();
        } else if (action == Action::Edit) {
            const auto renamed = std::find_if(entry.changes.cbegin(), entry.changes.cend(), [&](const auto &c) {
                return c.field == QLatin1String("Code") && c.after == at.m_code && c.before != at.m_code;
            });
            if (renamed != entry.changes.cend()) {
                at.m_code = renamed->before;
                readAnew();
            }
        }
    };
    while (page.size() < count) {
        const History::Entry *mine = peekOwn();
        const History::Entry *everyone = peekWhole();
        if (failed)
            return {};
        if (!mine && !everyone)
            break;
        if (mine && (!everyone || mine->id > everyone->id)) {
            takeOwn(*mine);
        } else {
            page << *everyone;
            ++whole.next;
            at.m_wholeBelow = everyone->id;
        }
    }
    const bool more = peekOwn() || peekWhole();
    if (failed)
        return {};
    at.m_ended = !more;
    cursor = at;
    return page;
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
    // first in the index's order, and the deletions undone, read once from
    // the undeletes' index by number (History::undoesNumber; NULL left out,
    // which would make NOT IN hold for no row).
    const QString undone = History::undoesNumber(QStringLiteral("u.\"Undoes\""));
    if (!readEntries(reader,
                     QStringLiteral("WHERE \"History\".\"Action\" = 'delete' AND \"History\".\"ID\" NOT IN (SELECT %1 "
                                    "FROM \"History\" u WHERE u.\"Action\" = 'undelete' AND %1 IS NOT NULL) ORDER BY "
                                    "\"History\".\"ID\" DESC LIMIT ?")
                         .arg(undone),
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
