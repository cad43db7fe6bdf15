#include "Schema.h"

namespace Schema {

namespace {

QStringList itemFields()
{
    QStringList fields;
    for (int n = 1; n <= 28; ++n)
        fields << QString::number(n);
    return fields;
}

} // namespace

const QList<Table> &tables()
{
    static const QList<Table> all = {
        {QStringLiteral("IDE"),
         {QStringLiteral("Code"), QStringLiteral("FName"), QStringLiteral("LName"), QStringLiteral("Sen"),
          QStringLiteral("Tahsil"), QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Jens"),
          QStringLiteral("Taahol"), QStringLiteral("Group"), QStringLiteral("body"), QStringLiteral("social"),
          QStringLiteral("anxiety"), QStringLiteral("depression"), QStringLiteral("kol")},
         true},
        {QStringLiteral("Answer"), QStringList{QStringLiteral("Code")} + itemFields(), true},
        {QStringLiteral("QUS"),
         {QStringLiteral("code"), QStringLiteral("QU"), QStringLiteral("P1"), QStringLiteral("P2"),
          QStringLiteral("P3"), QStringLiteral("P4")},
         false},
        {QStringLiteral("Theme"), {QStringLiteral("TH"), QStringLiteral("Name"), QStringLiteral("Adress")}, false},
    };
    return all;
}

const Table *table(QStringView name)
{
    for (const Table &t : tables()) {
        if (name.compare(t.name, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

QString canonicalField(const Table &table, QStringView field)
{
    if (table.hasId && field.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("ID");
    for (const QString &f : table.fields) {
        if (field.compare(f, Qt::CaseInsensitive) == 0)
            return f;
    }
    return QString();
}

QString quoted(const QString &name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace Schema
