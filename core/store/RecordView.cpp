#include "RecordView.h"

#include <algorithm>
#include <numeric>

#include <QElapsedTimer>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "AssessmentStore.h"
#include "Engine.h"
#include "History.h"
#include "Records.h"
#include "RowCursor.h"
#include "Schema.h"
#include "common/Clock.h"

namespace {

QString engineText(const QSqlError &error)
{
    return Engine::text(error);
}

// A value as it is bound: always text, the empty text rather than NULL.
QVariant asText(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

} // namespace

// Only the current row is held: rows are reached by their key (ID, or the
// row id where a table has no ID) with one short query per move, so a view
// costs the same on ten rows as on a million and holds no statement open.
struct RecordView::Private
{
    enum class Position {
        Row,         // a stored row is current
        Pending,     // the pending new row is current
        BeforeFirst, // no current row; moveNext goes to the first
        AfterLast,   // no current row; movePrevious goes to the last
        Gap,         // no current row; the rows around anchor are next/previous
    };

    QPointer<AssessmentStore> store;
    QString tableName;
    const Schema::Table *table = nullptr;
    QString keyColumn;  // "ID" or rowid (Schema::keyColumn)
    QString selectList; // key, then every value field, quoted

    bool filtered = false;
    QString filterField; // as the table spells it; empty for an unknown field
    QString filterValue;

    Position position = Position::BeforeFirst;
    qint64 key = 0;    // of the current row, or the anchor of a gap
    QStringList values; // the current row, one per value field
    QList<bool> edited;
    QString error;
    // What the last failure was, for the error text it was set with (a text
    // set without a kind is a refusal of the database).
    Failure failureKind = Failure::None;
    QString failureText;
    QString reconnectError; // why the last database() could not connect again

    bool connected() const { return store && store->isOpen(); }
    Engine *engine() const { return store ? store->engine() : nullptr; }
    // The store's connection; one the server dropped is connected again
    // first. When that fails, the connection returned is closed: statements
    // on it fail, and fail() reports why.
    QSqlDatabase database()
    {
        QSqlDatabase db;
        reconnectError.clear();
        if (!store || !store->connection(&db, &reconnectError))
            return QSqlDatabase::database(store ? store->connectionName() : QString(), false);
        return db;
    }
    void setFailure(Failure kind, const QString &text)
    {
        error = text;
        failureKind = kind;
        failureText = text;
    }
    // A statement failed: the engine's text, and what the failure means.
    void fail(const QSqlError &sqlError)
    {
        Failure kind = Failure::Refused;
        QString text = engineText(sqlError);
        if (Engine *e = engine()) {
            switch (e->classify(store->connectionName(), sqlError)) {
            case Engine::Trouble::Busy:
                kind = Failure::Busy;
                break;
            case Engine::Trouble::ConnectionLost:
                kind = Failure::ConnectionLost;
                if (!reconnectError.isEmpty())
                    text = reconnectError;
                // Given up whatever libpq still thinks of it: the next
                // operation opens a new connection.
                e->drop(store->connectionName());
                break;
            case Engine::Trouble::Other:
                break;
            }
        }
        if (text.isEmpty()) // a statement that failed without a word: the connection went
            text = QStringLiteral("The database gave no answer.");
        setFailure(kind, text);
    }
    // A query that ran out of rows without an error: whether the rows ended,
    // or the connection did (the server gone in the middle of the answer). In
    // the second case the view fails; no read is ever "no rows" by mistake.
    bool endedByFailure(const QSqlQuery &query)
    {
        if (query.lastError().isValid()) {
            fail(query.lastError());
            return true;
        }
        Engine *e = engine();
        if (e && e->classify(store->connectionName(), QSqlError()) == Engine::Trouble::ConnectionLost) {
            fail(QSqlError());
            return true;
        }
        return false;
    }
    // Runs the statement with its values. One without values is sent as it
    // is: Qt's PostgreSQL driver prepares, executes and deallocates a
    // prepared statement, three round trips to the server, which the reads
    // of the first or last row and the counts would pay on every call.
    static bool execute(QSqlQuery &query, const QString &sql, const QVariantList &values)
    {
        if (values.isEmpty())
            return query.exec(sql);
        if (!query.prepare(sql))
            return false;
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec();
    }
    // Whether a statement that failed is tried once more: the connection
    // was found lost at once (a server restarted, a session ended since the
    // last operation), and it is given up so that the next statement opens
    // a new one. A failure that took longer found the network gone.
    bool retryable(const QSqlError &sqlError, const QElapsedTimer &clock)
    {
        Engine *e = engine();
        if (!e || clock.elapsed() > Engine::RetryWithinMs
            || e->classify(store->connectionName(), sqlError) != Engine::Trouble::ConnectionLost)
            return false;
        e->drop(store->connectionName());
        return true;
    }
    // Runs a read on the store's connection (see execute()), once more on a
    // new connection when the connection was found lost at once.
    bool read(QSqlQuery &query, const QString &sql, const QVariantList &values)
    {
        QElapsedTimer clock;
        clock.start();
        for (int attempt = 0;; ++attempt) {
            query = QSqlQuery(database());
            query.setForwardOnly(true);
            if (execute(query, sql, values))
                return true;
            if (attempt > 0 || !retryable(query.lastError(), clock))
                return false;
        }
    }
    QString closedText() const
    {
        if (!table)
            return QStringLiteral("no such table: %1").arg(tableName);
        return store ? store->errorText() : QStringLiteral("The database is closed.");
    }
    // The filter can match rows (no filter, or one on a known field).
    bool canMatch() const { return connected() && table && (!filtered || !filterField.isEmpty()); }

    int fieldIndex(const QString &field) const
    {
        if (!table)
            return -1;
        for (int i = 0; i < table->fields.size(); ++i) {
            if (field.compare(table->fields.at(i), Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    bool isIdField(const QString &field) const
    {
        return table && table->hasId && field.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0;
    }

    void clearRow()
    {
        values = QStringList();
        edited = QList<bool>();
    }
    void noRow(Position where, qint64 anchor = 0)
    {
        position = where;
        key = anchor;
        clearRow();
    }

    // The filter as an SQL condition. Every value is text and a field left
    // empty reads as the empty text, so a NULL (from an older or foreign
    // file) matches an empty filter value too. The value is always bound.
    QString filterCondition(const QString &tableAlias = QString()) const
    {
        const QString field =
            tableAlias.isEmpty() ? Schema::quoted(filterField) : tableAlias + u'.' + Schema::quoted(filterField);
        if (filterValue.isEmpty())
            return QStringLiteral("(%1 = ? OR %1 IS NULL)").arg(field);
        return field + QStringLiteral(" = ?");
    }

    enum class Seek { First, Last, After, Before };
    // Makes the first (or last) row of the view current, or the nearest row
    // after (before) the key; false when there is none or the read failed
    // (then error holds the engine's text, and is cleared otherwise).
    bool seek(Seek how, qint64 from = 0)
    {
        if (!canMatch()) {
            if (!connected() || !table)
                setFailure(Failure::Closed, closedText());
            return false;
        }
        error.clear();
        QStringList conditions;
        if (filtered)
            conditions << filterCondition();
        if (how == Seek::After)
            conditions << keyColumn + QStringLiteral(" > ?");
        else if (how == Seek::Before)
            conditions << keyColumn + QStringLiteral(" < ?");
        const bool descending = how == Seek::Last || how == Seek::Before;
        QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selectList, Schema::quoted(table->name));
        if (!conditions.isEmpty())
            sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
        sql += QStringLiteral(" ORDER BY %1 %2 LIMIT 1").arg(keyColumn, descending ? QStringLiteral("DESC") : QStringLiteral("ASC"));

        QVariantList bound;
        if (filtered)
            bound << asText(filterValue);
        if (how == Seek::After || how == Seek::Before)
            bound << from;
        QSqlQuery query;
        if (!read(query, sql, bound)) {
            fail(query.lastError());
            return false;
        }
        if (!query.next()) {
            endedByFailure(query);
            return false;
        }
        key = query.value(0).toLongLong();
        values = QStringList();
        values.reserve(table->fields.size());
        for (int i = 0; i < table->fields.size(); ++i)
            values << query.value(i + 1).toString();
        edited = QList<bool>(table->fields.size(), false);
        position = Position::Row;
        query.finish();
        return true;
    }

    // One view's part of a write, planned before the transaction begins.
    struct Step
    {
        enum Kind { Nothing, DropPending, Insert, Update, Delete } kind = Nothing;
        QString sql;
        QVariantList binds;
        // A claimed code: the query that finds another row holding it.
        QString claimSql;
        QVariantList claimBinds;
        QString claimedCode;
        // What the history is told: the row's key, and its values with the
        // fields edited (a new row: every field).
        qint64 key = 0;
        QStringList values;
        QList<bool> edited;
    };

    // Plans the write of the pending row or the edits (or the deletion of
    // the current row), and the check of a claimed code. False, with error
    // set, when it cannot be written.
    bool plan(bool deleting, bool claimsCode, Step &step)
    {
        if (!connected() || !table) {
            setFailure(Failure::Closed, closedText());
            return false;
        }
        const QString quotedTable = Schema::quoted(table->name);
        step.key = key;
        step.values = values;
        step.edited = edited;
        if (deleting) {
            if (position == Position::Pending) {
                step.kind = Step::DropPending; // never written: nothing to delete in the file
            } else if (position == Position::Row) {
                step.kind = Step::Delete;
                step.sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quotedTable, keyColumn);
                step.binds = {key};
            } else {
                setFailure(Failure::Refused, QStringLiteral("There is no current row to delete."));
                return false;
            }
            return true;
        }
        if (position == Position::Pending) {
            // A new row is written whole: every field as text, the empty
            // text where nothing was set, never NULL.
            for (int i = 0; i < table->fields.size(); ++i)
                step.binds << asText(values.at(i));
            step.kind = Step::Insert;
            step.sql = engine()->insertStatement(*table, table->fields);
            if (claimsCode)
                planClaim(step);
            return true;
        }
        QStringList columns;
        for (int i = 0; i < table->fields.size(); ++i) {
            if (edited.value(i)) {
                columns << Schema::quoted(table->fields.at(i));
                step.binds << asText(values.at(i));
            }
        }
        if (columns.isEmpty()) {
            step.kind = Step::Nothing;
            return true;
        }
        step.kind = Step::Update;
        step.sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                       .arg(quotedTable, columns.join(QStringLiteral(" = ?, ")), keyColumn);
        step.binds << key;
        const int code = fieldIndex(QStringLiteral("Code"));
        if (claimsCode && code >= 0 && edited.value(code))
            planClaim(step);
        return true;
    }

    // The check of the code the step writes: another row of the table that
    // holds it (the row itself aside).
    void planClaim(Step &step)
    {
        const int code = fieldIndex(QStringLiteral("Code"));
        if (code < 0)
            return;
        step.claimedCode = values.at(code);
        step.claimSql = QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?")
                            .arg(Schema::quoted(table->name), Schema::quoted(table->fields.at(code)));
        step.claimBinds << asText(step.claimedCode);
        if (step.kind == Step::Update) {
            step.claimSql += QStringLiteral(" AND %1 <> ?").arg(keyColumn);
            step.claimBinds << key;
        }
    }

    // The row of the key as the database holds it now, inside the open
    // transaction: the values before a step changes them. nullopt when the
    // row is gone (the step then fails); false, with the failure set, when
    // the read was refused.
    bool readStored(WriteStatements &statements, qint64 rowKey, std::optional<QStringList> *stored)
    {
        // Locked as it is read: another workstation's change of the row
        // committed before this write changes it is what this write reads
        // (and records as "before"), never overwritten unseen.
        QSqlError failure;
        QSqlQuery *query = statements.execute(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?%4")
                                                  .arg(selectList, Schema::quoted(table->name), keyColumn,
                                                       engine()->lockedRead()),
                                              {rowKey}, &failure);
        if (!query) {
            fail(failure);
            return false;
        }
        stored->reset();
        if (query->next()) {
            QStringList row;
            for (int i = 0; i < table->fields.size(); ++i)
                row << query->value(i + 1).toString();
            *stored = row;
        } else if (endedByFailure(*query)) {
            return false;
        }
        query->finish();
        return true;
    }

    // Runs a planned step inside the open transaction; the key of an
    // inserted row goes to newKey. False, with error set, when refused.
    bool run(WriteStatements &statements, const Step &step, qint64 &newKey)
    {
        if (step.sql.isEmpty())
            return true;
        QSqlError failure;
        if (!step.claimSql.isEmpty()) {
            QSqlQuery *claim = statements.execute(step.claimSql, step.claimBinds, &failure);
            if (!claim || !claim->next()) {
                fail(claim ? claim->lastError() : failure);
                return false;
            }
            const bool taken = claim->value(0).toLongLong() > 0;
            claim->finish();
            if (taken) {
                setFailure(Failure::CodeTaken, QStringLiteral("The code %1 is already another subject's; nothing was "
                                                              "written.")
                                                   .arg(step.claimedCode));
                return false;
            }
        }
        QSqlQuery *query = statements.execute(step.sql, step.binds, &failure);
        if (!query) {
            fail(failure);
            return false;
        }
        bool ok = true;
        if (step.kind == Step::Insert) {
            // A database can drop an insert without an error (a trigger that
            // ignores it, a conflict clause): that is a refused write too.
            if (!engine()->insertedKey(*query, &newKey)) {
                ok = false;
                setFailure(Failure::Refused,
                           QStringLiteral("The database did not take the new row; it was not written."));
            }
        } else if (query->numRowsAffected() != 1) {
            ok = false;
            setFailure(Failure::RowGone,
                       step.kind == Step::Delete
                           ? QStringLiteral("The row is no longer in the table (deleted elsewhere); nothing was "
                                            "deleted.")
                           : QStringLiteral("The row is no longer in the table (deleted elsewhere); it was not "
                                            "written."));
        }
        query->finish();
        return ok;
    }
};

RecordView::RecordView(AssessmentStore *store, const QString &table)
    : QObject(store)
    , d(new Private)
{
    d->store = store;
    d->tableName = table;
    d->table = Schema::table(table);
    // The history is written by the store alone, and read through its own
    // calls: no view opens it, so no window can change an entry.
    if (d->table && !d->table->viewable)
        d->table = nullptr;
    if (d->table) {
        d->keyColumn = Schema::keyColumn(*d->table);
        QStringList columns{d->keyColumn};
        for (const QString &field : d->table->fields)
            columns << Schema::quoted(field);
        d->selectList = columns.join(QStringLiteral(", "));
    }
}

RecordView::~RecordView()
{
    delete d;
}

QString RecordView::table() const
{
    return d->table ? d->table->name : d->tableName;
}

QStringList RecordView::fieldNames() const
{
    if (!d->table)
        return {};
    QStringList names;
    if (d->table->hasId)
        names << QStringLiteral("ID");
    return names + d->table->fields;
}

void RecordView::refresh()
{
    d->filtered = false;
    d->filterField.clear();
    d->filterValue.clear();
    if (!d->seek(Private::Seek::First))
        d->noRow(Private::Position::BeforeFirst);
    emit currentChanged();
}

void RecordView::setFilter(const QString &field, const QString &value)
{
    d->filtered = true;
    d->filterField = d->table ? Schema::canonicalField(*d->table, field) : QString();
    d->filterValue = value;
    if (d->connected() && d->table && d->filterField.isEmpty())
        d->error = QStringLiteral("no such field: %1.%2").arg(d->table->name, field);
    if (!d->seek(Private::Seek::First))
        d->noRow(Private::Position::BeforeFirst);
    emit currentChanged();
}

bool RecordView::isFiltered() const
{
    return d->filtered;
}

int RecordView::recordCount()
{
    const int pending = d->position == Private::Position::Pending ? 1 : 0;
    if (!d->canMatch()) {
        if (!d->connected() || !d->table)
            d->setFailure(Failure::Closed, d->closedText());
        return pending;
    }
    QString sql = QStringLiteral("SELECT ") + d->engine()->countAll(*d->table);
    if (d->filtered)
        sql = QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(Schema::quoted(d->table->name), d->filterCondition());
    QSqlQuery query;
    if (!d->read(query, sql, d->filtered ? QVariantList{asText(d->filterValue)} : QVariantList()) || !query.next()) {
        d->fail(query.lastError());
        return pending;
    }
    const int count = query.value(0).toInt();
    query.finish();
    d->error.clear();
    return count + pending;
}

bool RecordView::hasRows()
{
    if (d->position == Private::Position::Pending) {
        d->error.clear();
        return true;
    }
    if (!d->canMatch()) {
        if (!d->connected() || !d->table)
            d->setFailure(Failure::Closed, d->closedText());
        return false;
    }
    QString sql = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1").arg(Schema::quoted(d->table->name));
    if (d->filtered)
        sql += QStringLiteral(" WHERE ") + d->filterCondition();
    sql += u')';
    QSqlQuery query;
    if (!d->read(query, sql, d->filtered ? QVariantList{asText(d->filterValue)} : QVariantList()) || !query.next()) {
        d->fail(query.lastError());
        return false;
    }
    const bool any = query.value(0).toInt() != 0;
    query.finish();
    d->error.clear();
    return any;
}

bool RecordView::hasCurrent() const
{
    return d->position == Private::Position::Row || d->position == Private::Position::Pending;
}

void RecordView::moveFirst()
{
    if (!d->seek(Private::Seek::First))
        d->noRow(Private::Position::BeforeFirst);
    emit currentChanged();
}

void RecordView::moveLast()
{
    if (!d->seek(Private::Seek::Last))
        d->noRow(Private::Position::AfterLast);
    emit currentChanged();
}

void RecordView::moveNext()
{
    using P = Private::Position;
    using S = Private::Seek;
    bool found = false;
    switch (d->position) {
    case P::Row:
    case P::Gap:
        found = d->seek(S::After, d->key);
        break;
    case P::BeforeFirst:
        found = d->seek(S::First);
        break;
    case P::Pending: // the pending row comes after the last row
    case P::AfterLast:
        break;
    }
    if (!found)
        d->noRow(P::AfterLast);
    emit currentChanged();
}

void RecordView::movePrevious()
{
    using P = Private::Position;
    using S = Private::Seek;
    bool found = false;
    switch (d->position) {
    case P::Row:
    case P::Gap:
        found = d->seek(S::Before, d->key);
        break;
    case P::Pending:
    case P::AfterLast:
        found = d->seek(S::Last);
        break;
    case P::BeforeFirst:
        break;
    }
    if (!found)
        d->noRow(P::BeforeFirst);
    emit currentChanged();
}

void RecordView::addNew()
{
    if (!d->connected() || !d->table) {
        d->setFailure(Failure::Closed, d->closedText());
        return;
    }
    d->error.clear();
    d->position = Private::Position::Pending;
    d->key = 0;
    d->values = QStringList();
    for (int i = 0; i < d->table->fields.size(); ++i)
        d->values << QString();
    d->edited = QList<bool>(d->table->fields.size(), false);
    emit currentChanged();
}

bool RecordView::isNewPending() const
{
    return d->position == Private::Position::Pending;
}

bool RecordView::isDirty() const
{
    return d->position == Private::Position::Pending || d->edited.contains(true);
}

QString RecordView::getField(const QString &field) const
{
    if (!hasCurrent())
        return QString();
    if (d->isIdField(field))
        return d->position == Private::Position::Row ? QString::number(d->key) : QString();
    const int index = d->fieldIndex(field);
    return index < 0 ? QString() : d->values.at(index);
}

void RecordView::setField(const QString &field, const QString &value)
{
    if (!hasCurrent())
        return;
    const int index = d->fieldIndex(field); // ID is not a value field: never written
    if (index < 0 || d->values.at(index) == value)
        return;
    d->values[index] = value;
    d->edited[index] = true;
    emit fieldChanged(d->table->fields.at(index));
}

bool RecordView::update()
{
    return writeTogether(d->store, {AssessmentStore::Change::update(this)});
}

bool RecordView::deleteCurrent()
{
    return writeTogether(d->store, {AssessmentStore::Change::remove(this)});
}

bool RecordView::writeTogether(AssessmentStore *store, const QList<AssessmentStore::Change> &changes,
                              const WriteContext &context)
{
    using Step = Private::Step;
    // Every view hears the same refusal, and so does the caller's text.
    auto refuse = [&changes, &context](Failure kind, const QString &text) {
        for (const AssessmentStore::Change &change : changes)
            if (change.view)
                change.view->d->setFailure(kind, text);
        if (context.error)
            *context.error = text;
        if (context.failure)
            *context.failure = kind;
        return false;
    };

    QList<Step> steps;
    steps.reserve(changes.size());
    bool claims = false;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        RecordView *view = changes.at(i).view;
        if (!view)
            return refuse(Failure::Refused, QStringLiteral("A write names no view."));
        if (view->d->store != store)
            return refuse(Failure::Refused, QStringLiteral("A write names a view of another store."));
        for (qsizetype j = 0; j < i; ++j)
            if (changes.at(j).view == view)
                return refuse(Failure::Refused, QStringLiteral("A write names the same view twice."));
        Step step;
        const AssessmentStore::Change &change = changes.at(i);
        if (!view->d->plan(change.kind == AssessmentStore::Change::Delete, change.claimsCode, step))
            return refuse(view->failure(), view->d->error);
        claims = claims || !step.claimSql.isEmpty();
        steps << step;
    }
    const bool touchesFile =
        !context.events.isEmpty()
        || std::any_of(steps.cbegin(), steps.cend(), [](const Step &step) { return !step.sql.isEmpty(); });

    QList<qint64> newKeys(steps.size(), 0);
    if (touchesFile) {
        // A write of entries alone (a restore, an import) speaks through a
        // view of its own, as every write speaks through its first view.
        std::unique_ptr<RecordView> speaker;
        if (changes.isEmpty())
            speaker.reset(new RecordView(store, QStringLiteral("Theme")));
        Private *first = changes.isEmpty() ? speaker->d : changes.first().view->d;
        if (!first->connected())
            return refuse(Failure::Closed, store ? store->errorText() : QStringLiteral("The database is closed."));
        Engine *engine = first->engine();
        const QString connection = store->connectionName();
        QElapsedTimer clock;
        clock.start();
        QSqlDatabase db = first->database();
        // A statement of the transaction itself: a failure is classified as
        // the first view's and given to all.
        auto exec = [&db, first](const QString &sql) {
            QSqlQuery query(db);
            if (query.exec(sql))
                return true;
            if (first)
                first->fail(query.lastError());
            return false;
        };
        auto rollback = [&db] {
            QSqlQuery query(db);
            query.exec(QStringLiteral("ROLLBACK")); // fails harmlessly when the engine already rolled back
        };
        // Nothing is written before BEGIN: a connection found lost at once
        // (a server restarted since the last operation) is given up, and the
        // write begun once more on a new one.
        if (!exec(engine->beginWrite())) {
            if (first->failureKind != Failure::ConnectionLost || clock.elapsed() > Engine::RetryWithinMs)
                return refuse(first->failureKind, first->error);
            db = first->database();
            if (!exec(engine->beginWrite()))
                return refuse(first->failureKind, first->error);
        }
        if (claims && !engine->serialiseCodes().isEmpty() && !exec(engine->serialiseCodes())) {
            rollback();
            return refuse(first->failureKind, first->error);
        }
        // Declared after BEGIN, so that statements of the write's own are
        // released after its transaction has ended (see WriteStatements).
        WriteStatements statements(*engine, connection);
        auto undo = [&](Failure kind, const QString &text) {
            rollback();
            return refuse(kind, text);
        };
        // A deletion is brought back once: checked after the claims of its
        // codes have made every other such write wait.
        if (context.undeletion) {
            QSqlError failure;
            QString text;
            if (!History::mayBringBack(statements, *context.undeletion, &failure, &text)) {
                if (failure.isValid()) {
                    first->fail(failure);
                    return undo(first->failureKind, first->error);
                }
                return undo(Failure::Refused, text);
            }
        }
        // The rows are written in one order whatever the order of the
        // changes (by table, as Schema lists them; a table's rows as given),
        // so that two workstations writing the same subject's rows never
        // wait for each other crosswise, which the server ends as a deadlock.
        QList<qsizetype> order(steps.size());
        std::iota(order.begin(), order.end(), 0);
        const auto tableRank = [&changes](qsizetype i) {
            const Schema::Table *table = changes.at(i).view->d->table;
            const QList<Schema::Table> &all = Schema::tables();
            for (qsizetype t = 0; t < all.size(); ++t)
                if (&all.at(t) == table)
                    return t;
            return all.size();
        };
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return tableRank(a) < tableRank(b); });
        // Each row of a subject is read as the database holds it before the
        // step changes it (and locked), so that its entry holds what was
        // really there.
        History::Recorder recorder;
        for (qsizetype i : std::as_const(order)) {
            Private *p = changes.at(i).view->d;
            const Step &step = steps.at(i);
            const bool recorded = History::Recorder::records(*p->table)
                                  && (step.kind == Step::Insert || step.kind == Step::Update
                                      || step.kind == Step::Delete);
            std::optional<QStringList> before;
            if ((recorded && step.kind != Step::Insert && !p->readStored(statements, step.key, &before))
                || !p->run(statements, step, newKeys[i]))
                return undo(changes.at(i).view->failure(), p->error);
            if (!recorded || (!before && step.kind != Step::Insert))
                continue;
            std::optional<QStringList> after;
            if (step.kind == Step::Insert) {
                after = step.values;
            } else if (step.kind == Step::Update) {
                after = *before;
                for (int f = 0; f < step.values.size(); ++f)
                    if (step.edited.value(f))
                        (*after)[f] = step.values.at(f);
            }
            recorder.rowWritten(*p->table, before, after);
        }
        // The entries, in the same transaction: all of the write, or none.
        // The last statement before COMMIT gives the first entry's key and
        // the transaction's id, by which a COMMIT whose answer was lost is
        // found out later; it writes nothing once another release has
        // upgraded the database.
        QList<History::Entry> entries =
            recorder.entries(Clock::now(), History::sourceKey(store->source()),
                             context.undeletion ? context.undeletion->deletion : 0);
        entries += context.events;
        qint64 firstEntry = 0;
        QString transaction;
        {
            QSqlError failure;
            QString text;
            bool written = History::writeEntries(*engine, statements, entries, &firstEntry, &transaction, &failure, &text);
            if (written && entries.isEmpty() && !engine->writeMarkStatement().isEmpty()) {
                QSqlQuery *mark = statements.prepare(engine->writeMarkStatement(), &failure);
                written = false;
                if (mark && !mark->exec()) {
                    failure = mark->lastError();
                } else if (mark && mark->next()) {
                    transaction = mark->value(0).toString();
                    written = true;
                } else if (mark) {
                    failure = mark->lastError(); // the answer cut short; otherwise no row: see below
                    text = QStringLiteral("The database refused the write; nothing was written.");
                }
                if (mark)
                    mark->finish();
            }
            if (!written) {
                if (failure.isValid()) {
                    first->fail(failure);
                    return undo(first->failureKind, first->error);
                }
                const QString newer = engine->newerSchemaRefusal(connection);
                return undo(Failure::Refused, newer.isEmpty() ? text : newer);
            }
        }
        if (!exec(QStringLiteral("COMMIT"))) {
            const Failure kind = first->failureKind;
            const QString text = first->error;
            if (kind != Failure::ConnectionLost || transaction.isEmpty()) {
                rollback();
                return refuse(kind, text);
            }
            // The COMMIT may have reached the server before the connection
            // went: the server is asked, on a new connection, what became of
            // the transaction. A write is never reported as not done when it
            // may have been kept.
            QString why;
            switch (engine->commitOutcome(connection, transaction, firstEntry,
                                          Engine::OperationLimitMs - int(clock.elapsed()), &why)) {
            case Engine::Outcome::Done:
                break;
            case Engine::Outcome::NotDone:
                return refuse(kind, text);
            case Engine::Outcome::Unknown:
                return refuse(Failure::OutcomeUnknown,
                              QStringLiteral("The connection to the server was lost as the write was being committed, "
                                             "and the server could not be asked whether it kept it (%1). %2")
                                  .arg(why, text));
            }
        }
    }

    // Everything is in the file: the views take their new state.
    using P = Private::Position;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        RecordView *view = changes.at(i).view;
        Private *p = view->d;
        p->error.clear();
        switch (steps.at(i).kind) {
        case Step::Nothing:
            break;
        case Step::Update:
            p->edited.fill(false);
            break;
        case Step::Insert:
            p->edited.fill(false);
            p->position = P::Row;
            p->key = newKeys.at(i);
            emit view->currentChanged();
            break;
        case Step::DropPending:
            p->noRow(P::AfterLast);
            emit view->currentChanged();
            break;
        case Step::Delete:
            p->noRow(P::Gap, p->key);
            emit view->currentChanged();
            break;
        }
    }
    return true;
}

QList<RecordView::Row> RecordView::readRows(const QStringList &fields, Direction direction, qint64 from, qint64 skip,
                                            int count)
{
    QList<Row> rows;
    if (!d->canMatch()) {
        if (!d->connected() || !d->table)
            d->setFailure(Failure::Closed, d->closedText());
        return rows;
    }
    QStringList columns{d->keyColumn};
    for (const QString &field : fields) {
        const QString name = Schema::canonicalField(*d->table, field);
        if (name.isEmpty() || name == QLatin1String("ID")) {
            d->error = QStringLiteral("no such field: %1.%2").arg(d->table->name, field);
            return rows;
        }
        columns << Schema::quoted(name);
    }
    d->error.clear();
    if (count <= 0)
        return rows;
    const bool forward = direction == Direction::Forward;
    const QString table = Schema::quoted(d->table->name);
    const QString order = forward ? QStringLiteral("ASC") : QStringLiteral("DESC");
    const QString filter = d->filtered ? d->filterCondition() + QStringLiteral(" AND ") : QString();
    QVariantList bound;
    QString start = d->keyColumn + (forward ? QStringLiteral(" > ?") : QStringLiteral(" < ?"));
    if (skip > 0) {
        // The rows passed over are counted by their keys alone, which an
        // index gives without reading the rows themselves: the page then
        // starts at the key found.
        start = QStringLiteral("%1 %2 (SELECT %1 FROM %3 WHERE %4%5 ORDER BY %1 %6 LIMIT 1 OFFSET ?)")
                    .arg(d->keyColumn, forward ? QStringLiteral(">=") : QStringLiteral("<="), table, filter, start,
                         order);
        if (d->filtered)
            bound << asText(d->filterValue);
        bound << from << skip;
    } else {
        bound << from;
    }
    if (d->filtered)
        bound.prepend(asText(d->filterValue));
    bound << count;
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3%4 ORDER BY %5 %6 LIMIT ?")
                            .arg(columns.join(QStringLiteral(", ")), table, filter, start, d->keyColumn, order);
    QSqlQuery query;
    if (!d->read(query, sql, bound)) {
        d->fail(query.lastError());
        return rows;
    }
    while (query.next()) {
        Row row;
        row.key = query.value(0).toLongLong();
        row.values.reserve(fields.size());
        for (int i = 1; i <= fields.size(); ++i)
            row.values << query.value(i).toString();
        rows << row;
    }
    if (d->endedByFailure(query))
        return {};
    query.finish();
    if (!forward)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

QStringList RecordView::distinctValues(const QString &field, const QString &prefix, const QString &after, int count)
{
    QStringList values;
    if (!d->connected() || !d->table) {
        d->setFailure(Failure::Closed, d->closedText());
        return values;
    }
    const QString name = Schema::canonicalField(*d->table, field);
    if (name.isEmpty() || !Schema::hasPersianOrderIndex(*d->table, name)) {
        d->error = QStringLiteral("%1.%2 cannot be listed in Persian order").arg(d->table->name, field);
        return values;
    }
    d->error.clear();
    if (count <= 0)
        return values;

    // Written exactly as the index is, so that every query below seeks in it.
    const QString column = Schema::quoted(name);
    const QString key = d->engine()->persianOrderKey(column);
    const QString table = Schema::quoted(d->table->name);
    QList<QSqlQuery> queries;
    // 0: the keys of the prefix and of `after` (the same expression over a
    //    bound text);
    // 1: the first value of the prefix's keys (never the empty key, which
    //    only an empty value has);
    // 2: the next value of the same key;
    // 3: the first value of the next key within the prefix's keys.
    const QString sql[] = {
        QStringLiteral("SELECT %1, %2").arg(d->engine()->persianOrderKey(QStringLiteral("?")),
                                            d->engine()->persianOrderKey(QStringLiteral("?"))),
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 >= ? AND %2 < ? AND %2 <> '' ORDER BY %2, %1 LIMIT 1")
            .arg(column, key, table),
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 = ? AND %1 > ? ORDER BY %1 LIMIT 1").arg(column, key, table),
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 > ? AND %2 < ? ORDER BY %2, %1 LIMIT 1").arg(column, key, table),
    };
    // Prepared together; once more on a new connection when the
    // connection was found lost at once.
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 0; queries.size() < qsizetype(std::size(sql)); ++attempt) {
        queries.clear();
        QSqlDatabase db = d->database();
        for (const QString &text : sql) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.prepare(text)) {
                if (attempt > 0 || !d->retryable(query.lastError(), clock)) {
                    d->fail(query.lastError());
                    return values;
                }
                break;
            }
            queries << query;
        }
    }
    // Runs a query; true with its one row at hand, false when it found
    // nothing or failed (then the error is set).
    auto found = [this](QSqlQuery &query, const QString &a, const QString &b) {
        query.finish();
        query.bindValue(0, asText(a));
        query.bindValue(1, asText(b));
        if (!query.exec()) {
            d->fail(query.lastError());
            return false;
        }
        if (query.next())
            return true;
        d->endedByFailure(query);
        return false;
    };

    if (!found(queries[0], prefix, after))
        return values;
    const QString low = queries[0].value(0).toString();
    const QString afterKey = queries[0].value(1).toString();
    // The keys that begin with the prefix's key sort below this one. A
    // letter that sorts just after its base letter has the base and U+FFFD
    // for its key: after a typed base letter (ک) those keys (گ) are left out;
    // after a typed letter of that kind the rest of its words are in.
    const char32_t highest = low.endsWith(QChar(0xFFFD)) ? 0x10FFFF : 0xFFFD;
    const QString high = low + QString::fromUcs4(&highest, 1);

    // The file compares texts by code point (as UTF-8 bytes); so do we.
    const QByteArray afterBytes = afterKey.toUtf8();
    QString currentKey, currentValue;
    bool started = false;
    if (!after.isEmpty() && afterBytes >= low.toUtf8()) {
        if (afterBytes >= high.toUtf8())
            return values; // after the prefix's values
        currentKey = afterKey;
        currentValue = after;
        started = true;
    }
    while (values.size() < count) {
        QSqlQuery *next = nullptr;
        if (!started) {
            if (found(queries[1], low, high))
                next = &queries[1];
        } else if (found(queries[2], currentKey, currentValue)) {
            next = &queries[2];
        } else if (d->error.isEmpty() && found(queries[3], currentKey, high)) {
            next = &queries[3];
        }
        if (!next)
            break;
        const QString value = next->value(0).toString();
        if (started && value == currentValue)
            break; // a text that does not read back as stored: stop rather than repeat it
        currentValue = value;
        currentKey = next->value(1).toString();
        started = true;
        values << currentValue;
    }
    for (QSqlQuery &query : queries)
        query.finish();
    if (!d->error.isEmpty())
        values.clear();
    return values;
}

bool RecordView::readScope(const QString &alias, ReadScope *scope)
{
    if (!d->canMatch()) {
        if (!d->connected() || !d->table)
            d->setFailure(Failure::Closed, d->closedText());
        return false;
    }
    scope->db = d->database();
    scope->table = d->table;
    scope->keyColumn = d->keyColumn;
    scope->engine = d->engine();
    scope->condition = d->filtered ? d->filterCondition(alias) : QString();
    scope->filterValue = asText(d->filterValue);
    d->error.clear();
    return true;
}

bool RecordView::runRead(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (d->read(query, sql, values))
        return true;
    d->fail(query.lastError());
    return false;
}

void RecordView::readFailed(const QSqlError &error)
{
    d->fail(error);
}

void RecordView::readFailed(const QString &text)
{
    d->error = text;
}

bool RecordView::readEndedByFailure()
{
    Engine *e = d->engine();
    if (e && e->classify(d->store->connectionName(), QSqlError()) == Engine::Trouble::ConnectionLost) {
        d->fail(QSqlError());
        return true;
    }
    return false;
}

bool RecordView::failed() const
{
    return !d->error.isEmpty();
}

RecordView::Failure RecordView::failure() const
{
    if (d->error.isEmpty())
        return Failure::None;
    return d->error == d->failureText ? d->failureKind : Failure::Refused;
}

QString RecordView::lastError() const
{
    return d->error;
}
