#include "RecordView.h"

#include <algorithm>

#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "AssessmentStore.h"
#include "History.h"
#include "Records.h"
#include "RowCursor.h"
#include "Schema.h"
#include "common/Clock.h"

namespace {

QString engineText(const QSqlError &error)
{
    const QString text = error.databaseText();
    return text.isEmpty() ? error.text() : text;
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
    QString keyColumn;  // ID or rowid
    QString selectList; // key, then every value field, quoted

    bool filtered = false;
    QString filterField; // as the table spells it; empty for an unknown field
    QString filterValue;

    Position position = Position::BeforeFirst;
    qint64 key = 0;    // of the current row, or the anchor of a gap
    QStringList values; // the current row, one per value field
    QList<bool> edited;
    QString error;

    bool connected() const { return store && store->isOpen(); }
    QSqlDatabase database() const
    {
        return QSqlDatabase::database(store->connectionName(), false);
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
                error = closedText();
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

        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            error = engineText(query.lastError());
            return false;
        }
        if (filtered)
            query.addBindValue(asText(filterValue));
        if (how == Seek::After || how == Seek::Before)
            query.addBindValue(from);
        if (!query.exec()) {
            error = engineText(query.lastError());
            return false;
        }
        if (!query.next()) {
            if (query.lastError().isValid())
                error = engineText(query.lastError());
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
        // What the history is told: the row's key, and its values with the
        // fields edited (a new row: every field).
        qint64 key = 0;
        QStringList values;
        QList<bool> edited;
    };

    // Plans the write of the pending row or the edits (or the deletion of
    // the current row). False, with error set, when it cannot be written.
    bool plan(bool deleting, Step &step)
    {
        if (!connected() || !table) {
            error = closedText();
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
                error = QStringLiteral("There is no current row to delete.");
                return false;
            }
            return true;
        }
        if (position == Position::Pending) {
            // A new row is written whole: every field as text, the empty
            // text where nothing was set, never NULL.
            QStringList columns;
            for (int i = 0; i < table->fields.size(); ++i) {
                columns << Schema::quoted(table->fields.at(i));
                step.binds << asText(values.at(i));
            }
            const QStringList marks(columns.size(), QStringLiteral("?"));
            step.kind = Step::Insert;
            step.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(quotedTable, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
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
        return true;
    }

    // The row of the key as the file holds it now, inside the open
    // transaction: the values before a step changes them. nullopt when the
    // row is gone (the step then fails); false, with error set, when the read
    // was refused.
    bool readStored(QSqlDatabase &db, qint64 rowKey, std::optional<QStringList> *stored)
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        bool ok = query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                    .arg(selectList, Schema::quoted(table->name), keyColumn));
        if (ok) {
            query.addBindValue(rowKey);
            ok = query.exec();
        }
        if (!ok) {
            error = engineText(query.lastError());
            return false;
        }
        stored->reset();
        if (query.next()) {
            QStringList row;
            for (int i = 0; i < table->fields.size(); ++i)
                row << query.value(i + 1).toString();
            *stored = row;
        } else if (query.lastError().isValid()) {
            error = engineText(query.lastError());
            return false;
        }
        query.finish();
        return true;
    }

    // Runs a planned step inside the open transaction; the key of an
    // inserted row goes to newKey. False, with error set, when refused.
    bool run(QSqlDatabase &db, const Step &step, qint64 &newKey)
    {
        if (step.sql.isEmpty())
            return true;
        QSqlQuery query(db);
        bool ok = query.prepare(step.sql);
        if (ok) {
            for (const QVariant &value : step.binds)
                query.addBindValue(value);
            ok = query.exec();
        }
        if (!ok) {
            error = engineText(query.lastError());
        } else if (step.kind == Step::Insert) {
            // A file can drop an insert without an error (a trigger that
            // ignores it, a conflict clause): that is a refused write too.
            if (query.numRowsAffected() != 1) {
                ok = false;
                error = QStringLiteral("The file did not take the new row; it was not written.");
            } else {
                newKey = query.lastInsertId().toLongLong();
            }
        } else if (query.numRowsAffected() != 1) {
            ok = false;
            error = step.kind == Step::Delete
                        ? QStringLiteral("The row is no longer in the table (deleted elsewhere); nothing was deleted.")
                        : QStringLiteral("The row is no longer in the table (deleted elsewhere); it was not written.");
        }
        query.finish();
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
        d->keyColumn = d->table->hasId ? QStringLiteral("ID") : QStringLiteral("rowid");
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
            d->error = d->closedText();
        return pending;
    }
    QString sql = QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(d->table->name));
    if (d->filtered)
        sql += QStringLiteral(" WHERE ") + d->filterCondition();
    QSqlQuery query(d->database());
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        d->error = engineText(query.lastError());
        return pending;
    }
    if (d->filtered)
        query.addBindValue(asText(d->filterValue));
    if (!query.exec() || !query.next()) {
        d->error = engineText(query.lastError());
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
            d->error = d->closedText();
        return false;
    }
    QString sql = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1").arg(Schema::quoted(d->table->name));
    if (d->filtered)
        sql += QStringLiteral(" WHERE ") + d->filterCondition();
    sql += u')';
    QSqlQuery query(d->database());
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        d->error = engineText(query.lastError());
        return false;
    }
    if (d->filtered)
        query.addBindValue(asText(d->filterValue));
    if (!query.exec() || !query.next()) {
        d->error = engineText(query.lastError());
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
        d->error = d->closedText();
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
    // Every view hears the same refusal.
    auto refuse = [&changes, &context](const QString &text) {
        for (const AssessmentStore::Change &change : changes)
            if (change.view)
                change.view->d->error = text;
        if (context.error)
            *context.error = text;
        return false;
    };

    QList<Step> steps;
    steps.reserve(changes.size());
    for (qsizetype i = 0; i < changes.size(); ++i) {
        RecordView *view = changes.at(i).view;
        if (!view)
            return refuse(QStringLiteral("A write names no view."));
        if (view->d->store != store)
            return refuse(QStringLiteral("A write names a view of another store."));
        for (qsizetype j = 0; j < i; ++j)
            if (changes.at(j).view == view)
                return refuse(QStringLiteral("A write names the same view twice."));
        Step step;
        if (!view->d->plan(changes.at(i).kind == AssessmentStore::Change::Delete, step))
            return refuse(view->d->error);
        steps << step;
    }
    const bool touchesFile =
        !context.events.isEmpty()
        || std::any_of(steps.cbegin(), steps.cend(), [](const Step &step) { return !step.sql.isEmpty(); });

    QList<qint64> newKeys(steps.size(), 0);
    if (touchesFile) {
        if (!store || !store->isOpen())
            return refuse(store ? store->errorText() : QStringLiteral("The database is closed."));
        QSqlDatabase db = QSqlDatabase::database(store->connectionName(), false);
        auto exec = [&db](const QString &sql, QString *error) {
            QSqlQuery query(db);
            if (query.exec(sql))
                return true;
            if (error)
                *error = engineText(query.lastError());
            return false;
        };
        QString error;
        if (!exec(QStringLiteral("BEGIN IMMEDIATE"), &error))
            return refuse(error);
        auto rollback = [&](const QString &text) {
            exec(QStringLiteral("ROLLBACK"), nullptr); // fails harmlessly when the engine already rolled back
            return refuse(text);
        };
        if (context.undeletion && !History::mayBringBack(db, *context.undeletion, &error))
            return rollback(error);
        // Each row of a subject is read as the file holds it before the step
        // changes it, so that its entry holds what was really there.
        History::Recorder recorder;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            Private *p = changes.at(i).view->d;
            const Step &step = steps.at(i);
            const bool recorded = History::Recorder::records(*p->table)
                                  && (step.kind == Step::Insert || step.kind == Step::Update
                                      || step.kind == Step::Delete);
            std::optional<QStringList> before;
            if (recorded && step.kind != Step::Insert && !p->readStored(db, step.key, &before))
                return rollback(p->error);
            if (!p->run(db, step, newKeys[i]))
                return rollback(p->error);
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
        QList<History::Entry> entries =
            recorder.entries(Clock::now(), History::sourceKey(store->source()),
                             context.undeletion ? context.undeletion->deletion : 0);
        for (History::Entry event : context.events) {
            event.time = Clock::now().toUTC();
            event.workstation = History::workstation();
            event.account = History::account();
            event.source = History::sourceKey(store->source());
            entries << event;
        }
        if (!History::writeEntries(db, entries, &error))
            return rollback(error);
        if (!exec(QStringLiteral("COMMIT"), &error)) {
            exec(QStringLiteral("ROLLBACK"), nullptr);
            return refuse(error);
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
            d->error = d->closedText();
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
    QStringList conditions;
    if (d->filtered)
        conditions << d->filterCondition();
    conditions << d->keyColumn + (forward ? QStringLiteral(" > ?") : QStringLiteral(" < ?"));
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4 %5 LIMIT ? OFFSET ?")
                            .arg(columns.join(QStringLiteral(", ")), Schema::quoted(d->table->name),
                                 conditions.join(QStringLiteral(" AND ")), d->keyColumn,
                                 forward ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    QSqlQuery query(d->database());
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        d->error = engineText(query.lastError());
        return rows;
    }
    if (d->filtered)
        query.addBindValue(asText(d->filterValue));
    query.addBindValue(from);
    query.addBindValue(count);
    query.addBindValue(qMax<qint64>(0, skip));
    if (!query.exec()) {
        d->error = engineText(query.lastError());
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
    if (query.lastError().isValid()) {
        d->error = engineText(query.lastError());
        return {};
    }
    query.finish();
    if (!forward)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

QStringList RecordView::distinctValues(const QString &field, const QString &prefix, const QString &after, int count)
{
    QStringList values;
    if (!d->connected() || !d->table) {
        d->error = d->closedText();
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
    const QString key = Schema::persianOrderKey(name);
    const QString table = Schema::quoted(d->table->name);
    QSqlDatabase db = d->database();
    QList<QSqlQuery> queries;
    // 0: the keys of the prefix and of `after` (the same expression over a
    //    bound text);
    // 1: the first value of the prefix's keys (never the empty key, which
    //    only an empty value has);
    // 2: the next value of the same key;
    // 3: the first value of the next key within the prefix's keys.
    const QString sql[] = {
        QStringLiteral("SELECT %1, %2").arg(Schema::persianOrderKey(QStringLiteral("?")),
                                            Schema::persianOrderKey(QStringLiteral("?"))),
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 >= ? AND %2 < ? AND %2 <> '' ORDER BY %2, %1 LIMIT 1")
            .arg(name, key, table),
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 = ? AND %1 > ? ORDER BY %1 LIMIT 1").arg(name, key, table),
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 > ? AND %2 < ? ORDER BY %2, %1 LIMIT 1").arg(name, key, table),
    };
    for (const QString &text : sql) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(text)) {
            d->error = engineText(query.lastError());
            return values;
        }
        queries << query;
    }
    // Runs a query; true with its one row at hand, false when it found
    // nothing or failed (then the error is set).
    auto found = [this](QSqlQuery &query, const QString &a, const QString &b) {
        query.finish();
        query.bindValue(0, asText(a));
        query.bindValue(1, asText(b));
        if (query.exec() && query.next())
            return true;
        if (query.lastError().isValid())
            d->error = engineText(query.lastError());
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

namespace {

// Reads through a view of IDE only; otherwise the reason it cannot.
QString subjectsRefusal(const Schema::Table *table)
{
    if (table && table->name == QLatin1String("IDE"))
        return QString();
    return QStringLiteral("Subjects are read through a view of IDE, not of %1.").arg(table ? table->name : QString());
}

} // namespace

RecordView::SubjectSpan RecordView::subjectSpan(bool withLengths)
{
    SubjectSpan span;
    if (!d->canMatch()) {
        if (!d->connected() || !d->table)
            d->error = d->closedText();
        return span;
    }
    if (const QString refusal = subjectsRefusal(d->table); !refusal.isEmpty()) {
        d->error = refusal;
        return span;
    }
    QStringList columns{QStringLiteral("count(*)"), QStringLiteral("max(ID)")};
    if (withLengths)
        for (const QString &field : d->table->fields)
            columns << QStringLiteral("max(length(%1))").arg(Schema::quoted(field));
    QString sql = QStringLiteral("SELECT %1 FROM IDE").arg(columns.join(QStringLiteral(", ")));
    if (d->filtered)
        sql += QStringLiteral(" WHERE ") + d->filterCondition();
    QSqlQuery query(d->database());
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        d->error = engineText(query.lastError());
        return span;
    }
    if (d->filtered)
        query.addBindValue(asText(d->filterValue));
    if (!query.exec() || !query.next()) {
        d->error = engineText(query.lastError());
        return span;
    }
    span.count = query.value(0).toLongLong();
    span.lastKey = query.value(1).toLongLong(); // NULL (no rows) reads as 0
    if (withLengths)
        for (int i = 0; i < d->table->fields.size(); ++i)
            span.longest << query.value(2 + i).toLongLong();
    query.finish();
    d->error.clear();
    return span;
}

QList<SubjectAnswers> RecordView::readSubjectAnswers(qint64 after, qint64 last, int count)
{
    QList<SubjectAnswers> rows;
    if (!d->canMatch()) {
        if (!d->connected() || !d->table)
            d->error = d->closedText();
        return rows;
    }
    if (const QString refusal = subjectsRefusal(d->table); !refusal.isEmpty()) {
        d->error = refusal;
        return rows;
    }
    d->error.clear();
    if (count <= 0 || after >= last)
        return rows;

    // Plain SQL that any engine reads: a left join to the first Answer row
    // of the subject's code (found through the index on Answer's Code), the
    // rows in key order from a key on; the subject's fields up to its stored
    // scores, which an export computes afresh from the answers. Read through
    // a RowCursor, the engine's own calls where it has them.
    const Schema::Table &answer = *Schema::table(u"Answer");
    const QStringList subjectFields = d->table->fields.mid(0, d->table->fields.indexOf(QStringLiteral("body")));
    QStringList columns{QStringLiteral("i.ID")};
    for (const QString &field : subjectFields)
        columns << QStringLiteral("i.") + Schema::quoted(field);
    columns << QStringLiteral("a.ID");
    for (int item = 1; item <= ItemCount; ++item)
        columns << QStringLiteral("a.") + Schema::quoted(QString::number(item));
    Q_ASSERT(answer.fields.size() == ItemCount + 1);
    QString sql = QStringLiteral("SELECT %1 FROM IDE i LEFT JOIN Answer a ON a.ID = "
                                 "(SELECT min(b.ID) FROM Answer b WHERE b.Code = i.Code) "
                                 "WHERE i.ID > ? AND i.ID <= ?")
                      .arg(columns.join(QStringLiteral(", ")));
    if (d->filtered)
        sql += QStringLiteral(" AND ") + d->filterCondition(QStringLiteral("i"));
    sql += QStringLiteral(" ORDER BY i.ID LIMIT ?");

    QVariantList binds{after, last};
    if (d->filtered)
        binds << asText(d->filterValue);
    binds << count;
    RowCursor cursor(d->database(), sql, binds);
    const int answerKey = 1 + int(subjectFields.size());
    rows.reserve(qMin(count, 4096));
    QStringList values;
    while (cursor.next()) {
        SubjectAnswers row;
        row.key = cursor.integer(0);
        values.clear();
        for (int i = 0; i < subjectFields.size(); ++i)
            values << cursor.text(1 + i);
        row.subject = SubjectRecord::fromValues(values);
        row.hasAnswerRow = !cursor.isNull(answerKey);
        if (row.hasAnswerRow)
            for (int item = 0; item < ItemCount; ++item)
                row.answers[item] = cursor.text(answerKey + 1 + item);
        rows.append(std::move(row));
    }
    if (cursor.failed()) {
        d->error = cursor.error();
        return {};
    }
    return rows;
}

bool RecordView::failed() const
{
    return !d->error.isEmpty();
}

QString RecordView::lastError() const
{
    return d->error;
}
