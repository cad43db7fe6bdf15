#include "SubjectReader.h"

#include <QSqlError>
#include <QSqlQuery>

#include "Engine.h"
#include "RecordView.h"
#include "RowCursor.h"
#include "Schema.h"

SubjectReader::SubjectReader(RecordView *subjects)
    : m_view(subjects)
{
}

bool SubjectReader::scope(const QString &alias, RecordView::ReadScope *scope)
{
    if (!m_view->readScope(alias, scope))
        return false;
    if (scope->table->name == QLatin1String("IDE"))
        return true;
    m_view->readFailed(QStringLiteral("Subjects are read through a view of IDE, not of %1.").arg(scope->table->name));
    return false;
}

SubjectReader::Span SubjectReader::span(bool withLengths)
{
    Span span;
    RecordView::ReadScope scope;
    if (!this->scope(QString(), &scope))
        return span;
    const Schema::Table &table = *scope.table;
    const QString &key = scope.keyColumn;
    QStringList columns{QStringLiteral("count(*)"), QStringLiteral("max(%1)").arg(key)};
    if (withLengths)
        for (const QString &field : table.fields)
            columns << QStringLiteral("max(%1)").arg(scope.engine->byteLength(Schema::quoted(field)));
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), Schema::quoted(table.name));
    const bool filtered = !scope.condition.isEmpty();
    if (filtered)
        sql += QStringLiteral(" WHERE ") + scope.condition;
    else if (!withLengths) // the engine's count of the whole table, and the last key from the key's index
        sql = QStringLiteral("SELECT %1, (SELECT max(%2) FROM %3)").arg(scope.engine->countAll(table), key, Schema::quoted(table.name));
    QSqlQuery query;
    if (!m_view->runRead(query, sql, filtered ? QVariantList{scope.filterValue} : QVariantList()))
        return span;
    if (!query.next()) {
        m_view->readFailed(query.lastError());
        return span;
    }
    span.count = query.value(0).toLongLong();
    span.lastKey = query.value(1).toLongLong(); // NULL (no rows) reads as 0
    if (withLengths)
        for (int i = 0; i < table.fields.size(); ++i)
            span.longest << query.value(2 + i).toLongLong();
    query.finish();
    return span;
}

QList<SubjectAnswers> SubjectReader::read(qint64 after, qint64 last, int count)
{
    QList<SubjectAnswers> rows;
    RecordView::ReadScope scope;
    if (!this->scope(QStringLiteral("i"), &scope))
        return rows;
    if (count <= 0 || after >= last)
        return rows;

    // SQL that both engines read: a left join to the first Answer row of the
    // subject's code (found through the index on Answer's Code), the rows in
    // key order from a key on; the subject's fields up to its stored scores,
    // which an export computes afresh from the answers. Read through a
    // RowCursor: SQLite's own calls on the file, a forward-only query (whose
    // rows the server sends one at a time) on the server.
    const Schema::Table &table = *scope.table;
    const Schema::Table &answer = *Schema::table(u"Answer");
    const QString id = Schema::quoted(QStringLiteral("ID"));
    const QString code = Schema::quoted(QStringLiteral("Code"));
    const QStringList subjectFields = table.fields.mid(0, table.fields.indexOf(QStringLiteral("body")));
    QStringList columns{QStringLiteral("i.") + id};
    for (const QString &field : subjectFields)
        columns << QStringLiteral("i.") + Schema::quoted(field);
    columns << QStringLiteral("a.") + id;
    for (int item = 1; item <= ItemCount; ++item)
        columns << QStringLiteral("a.") + Schema::quoted(QString::number(item));
    Q_ASSERT(answer.fields.size() == ItemCount + 1);
    QString sql = QStringLiteral("SELECT %1 FROM %2 i LEFT JOIN %3 a ON a.%4 = "
                                 "(SELECT min(b.%4) FROM %3 b WHERE b.%5 = i.%5) "
                                 "WHERE i.%4 > ? AND i.%4 <= ?")
                      .arg(columns.join(QStringLiteral(", ")), Schema::quoted(table.name), Schema::quoted(answer.name), id,
                           code);
    const bool filtered = !scope.condition.isEmpty();
    if (filtered)
        sql += QStringLiteral(" AND ") + scope.condition;
    sql += QStringLiteral(" ORDER BY i.%1 LIMIT ?").arg(id);

    QVariantList binds{after, last};
    if (filtered)
        binds << scope.filterValue;
    binds << count;
    RowCursor cursor(scope.db, sql, binds);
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
        if (cursor.sqlError().isValid())
            m_view->readFailed(cursor.sqlError());
        else
            m_view->readFailed(cursor.error());
        return {};
    }
    // The server gone in the middle of the answer ends the rows without an
    // error of the query's own; that is a failure, not the end of the rows.
    if (m_view->readEndedByFailure())
        return {};
    return rows;
}
