#pragma once

#include <QString>
#include <QStringList>

// The four tables of the assessment database and their fields. Every value
// column holds text; IDE and Answer have an auto-increment key ID that gives
// the stored order (QUS and Theme are ordered by their row id).
namespace Schema {

// The schema version this release writes and reads (PRAGMA user_version).
// Version 2 adds the indexes that list first and last names in Persian
// order; version 3 adds the clinic's flag setting, Theme.Flag. A file of an
// older version is upgraded when it is opened (upgradeSteps()).
constexpr int Version = 3;

struct Table
{
    QString name;
    QStringList fields; // value fields, without ID
    bool hasId = false;
};

const QList<Table> &tables();

// A field that a version after the first added to its table. A file of an
// older version lacks it until it is upgraded.
struct AddedField
{
    QString table;
    QString field;
    int version; // the version that added it
};
const QList<AddedField> &addedFields();

// Whether a file of that version has the field (before it is upgraded).
bool hasField(int version, const Table &table, const QString &field);

// The statements that bring a file of an older version up to this one, in
// order, to run in one transaction: the fields it lacks are added (every
// value column holds text), then the indexes it lacks are made. The version
// mark itself is the engine's to set.
QStringList upgradeSteps(int fromVersion);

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
