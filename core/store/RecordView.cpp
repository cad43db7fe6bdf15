#include "RecordView.h"

#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "AssessmentStore.h"
#include "Schema.h"

namespace {

QString engineText(const QSqlError &error)
{
    const QString text = error.databaseText();
    return text.isEmpty() ? error.text() : text;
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

    enum class Seek { First, Last, After, Before };
    // Makes the first (or last) row of the view current, or the nearest row
    // after (before) the key; false when there is none or the read failed.
    bool seek(Seek how, qint64 from = 0)
    {
        if (!canMatch())
            return false;
        QStringList conditions;
        if (filtered)
            conditions << Schema::quoted(filterField) + QStringLiteral(" = ?");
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
            query.addBindValue(filterValue);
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

    bool begin(QSqlDatabase &db)
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            error = engineText(query.lastError());
            return false;
        }
        return true;
    }
    bool commit(QSqlDatabase &db)
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("COMMIT"))) {
            error = engineText(query.lastError());
            rollback(db);
            return false;
        }
        return true;
    }
    void rollback(QSqlDatabase &db)
    {
        QSqlQuery query(db);
        query.exec(QStringLiteral("ROLLBACK")); // fails harmlessly when the engine already rolled back
    }
};

RecordView::RecordView(AssessmentStore *store, const QString &table)
    : QObject(store)
    , d(new Private)
{
    d->store = store;
    d->tableName = table;
    d->table = Schema::table(table);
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
    d->error.clear();
    if (!d->connected() || !d->table)
        d->error = d->closedText();
    if (!d->seek(Private::Seek::First))
        d->noRow(Private::Position::BeforeFirst);
    emit currentChanged();
}

void RecordView::setFilter(const QString &field, const QString &value)
{
    d->filtered = true;
    d->filterField = d->table ? Schema::canonicalField(*d->table, field) : QString();
    d->filterValue = value;
    d->error.clear();
    if (!d->connected() || !d->table)
        d->error = d->closedText();
    else if (d->filterField.isEmpty())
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
    if (!d->canMatch())
        return pending;
    QString sql = QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(d->table->name));
    if (d->filtered)
        sql += QStringLiteral(" WHERE %1 = ?").arg(Schema::quoted(d->filterField));
    QSqlQuery query(d->database());
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        d->error = engineText(query.lastError());
        return pending;
    }
    if (d->filtered)
        query.addBindValue(d->filterValue);
    if (!query.exec() || !query.next()) {
        d->error = engineText(query.lastError());
        return pending;
    }
    const int count = query.value(0).toInt();
    query.finish();
    return count + pending;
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
    using P = Private::Position;
    if (!d->connected() || !d->table) {
        d->error = d->closedText();
        return false;
    }
    if (!isDirty()) {
        d->error.clear();
        return true; // nothing to write
    }
    const bool inserting = d->position == P::Pending;
    QStringList columns;
    QStringList values;
    for (int i = 0; i < d->table->fields.size(); ++i) {
        if (d->edited.at(i)) {
            columns << Schema::quoted(d->table->fields.at(i));
            values << d->values.at(i);
        }
    }
    const QString table = Schema::quoted(d->table->name);
    QString sql;
    if (inserting) {
        if (columns.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        } else {
            const QStringList marks(columns.size(), QStringLiteral("?"));
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        }
    } else {
        sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                  .arg(table, columns.join(QStringLiteral(" = ?, ")), d->keyColumn);
    }

    QSqlDatabase db = d->database();
    if (!d->begin(db))
        return false;
    qint64 newKey = d->key;
    {
        QSqlQuery query(db);
        bool ok = query.prepare(sql);
        if (ok) {
            for (const QString &value : std::as_const(values))
                query.addBindValue(value);
            if (!inserting)
                query.addBindValue(d->key);
            ok = query.exec();
        }
        if (!ok) {
            d->error = engineText(query.lastError());
        } else if (inserting) {
            newKey = query.lastInsertId().toLongLong();
        } else if (query.numRowsAffected() != 1) {
            ok = false;
            d->error = QStringLiteral("The row is no longer in the table (deleted elsewhere); it was not written.");
        }
        query.finish();
        if (!ok) {
            query = QSqlQuery();
            d->rollback(db);
            return false;
        }
    }
    if (!d->commit(db))
        return false;

    d->error.clear();
    d->edited.fill(false);
    if (inserting) {
        d->position = P::Row;
        d->key = newKey;
        emit currentChanged();
    }
    return true;
}

bool RecordView::deleteCurrent()
{
    using P = Private::Position;
    if (!d->connected() || !d->table) {
        d->error = d->closedText();
        return false;
    }
    if (d->position == P::Pending) { // never written: nothing to delete in the file
        d->noRow(P::AfterLast);
        d->error.clear();
        emit currentChanged();
        return true;
    }
    if (d->position != P::Row) {
        d->error = QStringLiteral("There is no current row to delete.");
        return false;
    }
    QSqlDatabase db = d->database();
    if (!d->begin(db))
        return false;
    {
        QSqlQuery query(db);
        bool ok = query.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                    .arg(Schema::quoted(d->table->name), d->keyColumn));
        if (ok) {
            query.addBindValue(d->key);
            ok = query.exec();
        }
        if (!ok) {
            d->error = engineText(query.lastError());
            query = QSqlQuery();
            d->rollback(db);
            return false;
        }
    }
    if (!d->commit(db))
        return false;
    d->error.clear();
    d->noRow(P::Gap, d->key);
    emit currentChanged();
    return true;
}

QString RecordView::lastError() const
{
    return d->error;
}
