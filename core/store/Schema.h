#pragma once

#include <QString>
#include <QStringList>

// The tables of the assessment database and their fields: the four the
// windows work on, and the subjects' history (History), which only the store
// itself writes. Every value column holds text; IDE, Answer and History have
// an auto-increment key ID that gives the stored order (QUS and Theme are
// ordered by their row id).
namespace Schema {

// The schema version this release writes and reads (PRAGMA user_version).
// Version 2 adds the indexes that list first and last names in Persian
// order; version 3 adds the clinic's flag setting, Theme.Flag; version 4 the
// subjects' history, the table History. A file of an older version is
// upgraded when it is opened (upgradeSteps()).
constexpr int Version = 4;

struct Table
{
    QString name;
    QStringList fields; // value fields, without ID
    bool hasId = false;
    int since = 1;        // the version that brought the table
    bool viewable = true; // false: no record view opens it (the history, which the store alone writes)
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

// Whether a file of that version has the table, and the field (before it is
// upgraded).
bool hasTable(int version, const Table &table);
bool hasField(int version, const Table &table, const QString &field);

// The statements that bring a file of an older version up to this one, in
// order, to run in one transaction: the tables it lacks are made, the fields
// it lacks are added (every value column holds text), then the indexes it
// lacks are made. The version mark itself is the engine's to set.
QStringList upgradeSteps(int fromVersion);

// The statement that makes the table in a file: ID the auto-increment
// integer key where the table has one, every field text.
QString createTable(const Table &table);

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
