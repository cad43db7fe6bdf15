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
        {QStringLiteral("Theme"),
         {QStringLiteral("TH"), QStringLiteral("Name"), QStringLiteral("Adress"), QStringLiteral("Flag")},
         false},
        // One entry per change of a subject (History): when (UTC, ISO 8601),
        // on which computer, under which account, by which window or command,
        // the subject's code, what was done, the fields with their old and
        // new values (JSON), and for an undelete the deletion it undid.
        {QStringLiteral("History"),
         {QStringLiteral("Time"), QStringLiteral("Workstation"), QStringLiteral("Account"), QStringLiteral("Source"),
          QStringLiteral("Code"), QStringLiteral("Action"), QStringLiteral("Changes"), QStringLiteral("Undoes")},
         true, 4, false},
    };
    return all;
}

const QList<AddedField> &addedFields()
{
    // Theme.Flag: which answers raise the flag (FlagRule's text; empty for
    // the standard rule).
    static const QList<AddedField> all = {
        {QStringLiteral("Theme"), QStringLiteral("Flag"), 3},
    };
    return all;
}

bool hasTable(int version, const Table &table)
{
    return qMax(version, 1) >= table.since; // a file without a version mark is of the first
}

bool hasField(int version, const Table &table, const QString &field)
{
    if (!hasTable(version, table))
        return false;
    for (const AddedField &added : addedFields()) {
        if (added.table == table.name && added.field.compare(field, Qt::CaseInsensitive) == 0)
            return version >= added.version;
    }
    return true;
}

QStringList upgradeSteps(int fromVersion)
{
    QStringList steps;
    for (const Table &table : tables()) {
        if (!hasTable(fromVersion, table))
            steps << createTable(table);
    }
    for (const AddedField &added : addedFields()) {
        if (fromVersion < added.version)
            steps << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(quoted(added.table), quoted(added.field));
    }
    for (const Index &index : indexes())
        steps << index.sql;
    return steps;
}

QString createTable(const Table &table)
{
    QStringList columns;
    if (table.hasId)
        columns << QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT");
    for (const QString &field : table.fields)
        columns << quoted(field) + QStringLiteral(" TEXT");
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(table.name), columns.join(QStringLiteral(", ")));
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
QString charLiteral(char16_t c)
{
    if (c == u'\u200C' || c == u'\u0640')
        return QStringLiteral("char(%1)").arg(int(c));
    return QLatin1Char('\'') + QChar(c) + QLatin1Char('\'');
}

// An index that lists a field of IDE in Persian order (the field itself
// breaks ties, so equal keys of different spellings stay apart).
QString orderIndex(const QString &name, const QString &column)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON IDE (%2, %3)").arg(name, persianOrderKey(column), column);
}

} // namespace

QString persianOrderKey(const QString &expression)
{
    QString key = expression;
    for (const KeyStep &step : KeySteps) {
        QString target = step.to ? QLatin1Char('\'') + QChar(step.to) + QLatin1Char('\'') : QStringLiteral("''");
        if (step.after)
            target += QStringLiteral("||char(65533)");
        key = QStringLiteral("replace(%1,%2,%3)").arg(key, charLiteral(step.from), target);
    }
    return key;
}

bool hasPersianOrderIndex(const Table &table, const QString &field)
{
    return table.name == QLatin1String("IDE")
           && (field == QLatin1String("FName") || field == QLatin1String("LName"));
}

const QList<Index> &indexes()
{
    static const QList<Index> all = {
        {QStringLiteral("IDE_Code"), QStringLiteral("CREATE INDEX IF NOT EXISTS IDE_Code ON IDE (Code)")},
        {QStringLiteral("IDE_FName"), QStringLiteral("CREATE INDEX IF NOT EXISTS IDE_FName ON IDE (FName)")},
        {QStringLiteral("IDE_LName"), QStringLiteral("CREATE INDEX IF NOT EXISTS IDE_LName ON IDE (LName)")},
        {QStringLiteral("IDE_Group"), QStringLiteral("CREATE INDEX IF NOT EXISTS IDE_Group ON IDE (\"Group\")")},
        {QStringLiteral("Answer_Code"), QStringLiteral("CREATE INDEX IF NOT EXISTS Answer_Code ON Answer (Code)")},
        {QStringLiteral("QUS_code"), QStringLiteral("CREATE INDEX IF NOT EXISTS QUS_code ON QUS (code)")},
        {QStringLiteral("IDE_FName_Order"), orderIndex(QStringLiteral("IDE_FName_Order"), QStringLiteral("FName"))},
        {QStringLiteral("IDE_LName_Order"), orderIndex(QStringLiteral("IDE_LName_Order"), QStringLiteral("LName"))},
        // A subject's entries, newest first; the deletions, and the undeletes
        // by the deletion they undid (only those entries are in these two).
        {QStringLiteral("History_Code"), QStringLiteral("CREATE INDEX IF NOT EXISTS History_Code ON History (Code)")},
        {QStringLiteral("History_Deleted"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS History_Deleted ON History (Code) WHERE \"Action\" = 'delete'")},
        {QStringLiteral("History_Undone"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS History_Undone ON History (Undoes) WHERE \"Action\" = 'undelete'")},
    };
    return all;
}

} // namespace Schema
