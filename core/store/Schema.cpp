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

const Definition &current()
{
    static const Definition definition = [] {
        Definition d;
        d.version = Version;
        d.tables = {
            {QStringLiteral("IDE"),
             {QStringLiteral("Code"), QStringLiteral("FName"), QStringLiteral("LName"), QStringLiteral("Sen"),
              QStringLiteral("Tahsil"), QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Jens"),
              QStringLiteral("Taahol"), QStringLiteral("Group"), QStringLiteral("body"), QStringLiteral("social"),
              QStringLiteral("anxiety"), QStringLiteral("depression"), QStringLiteral("kol"),
              QStringLiteral("Person")},
             true, 1, {{QStringLiteral("Person"), 5}}},
            {QStringLiteral("Answer"), QStringList{QStringLiteral("Code")} + itemFields(), true, 1, {}},
            {QStringLiteral("QUS"),
             {QStringLiteral("code"), QStringLiteral("QU"), QStringLiteral("P1"), QStringLiteral("P2"),
              QStringLiteral("P3"), QStringLiteral("P4")},
             false, 1, {}},
            // Theme.Flag: which answers raise the flag (FlagRule's text; empty for
            // the standard rule).
            {QStringLiteral("Theme"),
             {QStringLiteral("TH"), QStringLiteral("Name"), QStringLiteral("Adress"), QStringLiteral("Flag")},
             false, 1, {{QStringLiteral("Flag"), 3}}},
            // One entry per change of a subject (History): when (UTC, ISO
            // 8601), on which computer, under which account, by which window
            // or command, the subject's code, what was done, the fields with
            // their old and new values (JSON), and for an undelete the
            // deletion it undid. Written by the store alone.
            {QStringLiteral("History"),
             {QStringLiteral("Time"), QStringLiteral("Workstation"), QStringLiteral("Account"),
              QStringLiteral("Source"), QStringLiteral("Code"), QStringLiteral("Action"), QStringLiteral("Changes"),
              QStringLiteral("Undoes")},
             true, 4, {}, false},
        };
        const QString ide = QStringLiteral("IDE");
        const QString history = QStringLiteral("History");
        d.indexes = {
            {QStringLiteral("IDE_Code"), ide, QStringLiteral("Code")},
            {QStringLiteral("IDE_FName"), ide, QStringLiteral("FName")},
            {QStringLiteral("IDE_LName"), ide, QStringLiteral("LName")},
            {QStringLiteral("IDE_Group"), ide, QStringLiteral("Group")},
            {QStringLiteral("Answer_Code"), QStringLiteral("Answer"), QStringLiteral("Code")},
            {QStringLiteral("QUS_code"), QStringLiteral("QUS"), QStringLiteral("code")},
            {QStringLiteral("IDE_FName_Order"), ide, QStringLiteral("FName"), true, 2},
            {QStringLiteral("IDE_LName_Order"), ide, QStringLiteral("LName"), true, 2},
            // A subject's entries, newest first; the deletions in the order
            // they were made (the deleted subjects' list reads the newest
            // without a pass over the whole history), and the undeletes by
            // the deletion they undid (only those entries are in these two).
            {QStringLiteral("History_Code"), history, QStringLiteral("Code"), false, 4},
            {QStringLiteral("History_Deleted"), history, QStringLiteral("ID"), false, 4,
             {QStringLiteral("Action"), QStringLiteral("delete")}},
            {QStringLiteral("History_Undone"), history, QStringLiteral("Undoes"), false, 4,
             {QStringLiteral("Action"), QStringLiteral("undelete")}},
            // A person's tests, found by the person's key.
            {QStringLiteral("IDE_Person"), ide, QStringLiteral("Person"), false, 5},
        };
        return d;
    }();
    return definition;
}

const QList<Table> &tables()
{
    return current().tables;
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

int fieldSince(const Table &table, const QString &field)
{
    return qMax(table.since, table.fieldsSince.value(field, table.since));
}

QString keyColumn(const Table &table)
{
    return table.hasId ? QStringLiteral("\"ID\"") : QStringLiteral("rowid");
}

namespace {

// The steps of the Persian order key, applied in this order. Binary order of
// the Arabic letters is already Persian order but for the letters below: the
// variant forms become their base letter, and the four Persian letters and
// heh take the place just after a letter (its base followed by U+FFFD, which
// sorts after every letter that could follow the base; unlike U+FFFF it is a
// character that every text interface passes unchanged). No target holds a
// letter that a later step replaces.
struct KeyStep
{
    char16_t from;
    char16_t to;    // 0: removed
    bool after;     // the target is followed by U+FFFD
};
constexpr KeyStep KeySteps[] = {
    {u'\u200C', 0, false},       // zero-width non-joiner
    {u'\u0640', 0, false},       // tatweel
    {u'\u0623', u'\u0627', false}, // alef with hamza above -> alef
    {u'\u0625', u'\u0627', false}, // alef with hamza below -> alef
    {u'\u0624', u'\u0648', false}, // waw with hamza -> waw
    {u'\u0626', u'\u064A', false}, // yeh with hamza -> yeh
    {u'\u0649', u'\u064A', false}, // alef maksura -> yeh
    {u'\u06CC', u'\u064A', false}, // Persian yeh -> yeh
    {u'\u06A9', u'\u0643', false}, // keheh -> kaf
    {u'\u067E', u'\u0628', true},  // peh after beh
    {u'\u0686', u'\u062C', true},  // tcheh after jeem
    {u'\u0698', u'\u0632', true},  // jeh after zain
    {u'\u06AF', u'\u0643', true},  // gaf after kaf
    {u'\u0647', u'\u0648', true},  // heh after waw
    {u'\u0629', u'\u0648', true},  // teh marbuta as heh
    {u'\u06C0', u'\u0648', true},  // heh with yeh above as heh
};

// A character as an SQL text literal; the invisible ones as char(n).
QString charLiteral(char16_t c, const QString &charFunction)
{
    if (c == u'\u200C' || c == u'\u0640')
        return QStringLiteral("%1(%2)").arg(charFunction).arg(int(c));
    return QLatin1Char('\'') + QChar(c) + QLatin1Char('\'');
}

} // namespace

QString persianOrderKey(const QString &expression, const QString &charFunction)
{
    QString key = expression;
    for (const KeyStep &step : KeySteps) {
        QString target = step.to ? QLatin1Char('\'') + QChar(step.to) + QLatin1Char('\'') : QStringLiteral("''");
        if (step.after)
            target += QStringLiteral("||%1(65533)").arg(charFunction);
        key = QStringLiteral("replace(%1,%2,%3)").arg(key, charLiteral(step.from, charFunction), target);
    }
    return key;
}

bool hasPersianOrderIndex(const Table &table, const QString &field)
{
    for (const Index &index : current().indexes) {
        if (index.persianOrder && index.table == table.name && index.field == field)
            return true;
    }
    return false;
}

QString indexCondition(const Index &index)
{
    if (index.onlyWhere.first.isEmpty())
        return QString();
    QString value = index.onlyWhere.second;
    value.replace(u'\'', QStringLiteral("''"));
    return quoted(index.onlyWhere.first) + QStringLiteral(" = '") + value + u'\'';
}

const QList<Index> &indexes()
{
    return current().indexes;
}

} // namespace Schema
