#pragma once

#include <QString>
#include <QStringList>

// The four tables of the assessment database and their fields. Every value
// column holds text; IDE and Answer have an auto-increment key ID that gives
// the stored order (QUS and Theme are ordered by their row id).
namespace Schema {

// The schema version this release writes and reads (PRAGMA user_version).
// Version 2 adds the indexes that list first and last names in Persian
// order; a file of an older version is upgraded when it is opened.
constexpr int Version = 2;

struct Table
{
    QString name;
    QStringList fields; // value fields, without ID
    bool hasId = false;
};

const QList<Table> &tables();

// The table of that name (case-insensitive), or nullptr.
const Table *table(QStringView name);

// The field as the table spells it ("code" -> "Code" in IDE), or the empty
// text when the table has no such field. "ID" is a field of IDE and Answer.
QString canonicalField(const Table &table, QStringView field);

// A name quoted for SQL: "Group", "1", "Date".
QString quoted(const QString &name);

// An index of the current version: its name and the statement that makes it
// when it is missing ("CREATE INDEX IF NOT EXISTS ...").
struct Index
{
    QString name;
    QString sql;
};
const QList<Index> &indexes();

// Persian alphabetical order, as an SQL expression over a text expression:
// sorting by it puts پ after ب, چ after ج, ژ after ز, گ after ک, و before ه,
// and reads the Arabic and Persian forms of yeh (ي ى ی ئ) and of kaf (ك ک) as
// one letter, alef with hamza (أ إ) as alef and waw with hamza as waw; the
// zero-width non-joiner and the tatweel play no part. Text outside the
// Persian letters keeps its own order, before them.
//
// It is made only of SQLite's built-in replace(), char() and ||, so an index
// on it needs nothing of this program: the standard sqlite3 tool reads and
// writes the file, indexes included. A query uses such an index when it
// orders or compares by exactly this expression of the indexed field.
QString persianOrderKey(const QString &expression);

// The fields listed in Persian order through an index on persianOrderKey():
// FName and LName of IDE.
bool hasPersianOrderIndex(const Table &table, const QString &field);


} // namespace Schema
