#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The tables of the assessment database, their fields and indexes, and the
// version of this description: the four the windows work on, and the
// subjects' history (History), which only the store itself writes. Every
// value column holds text; IDE, Answer and History have an auto-increment key
// ID that gives the stored order (QUS and Theme are ordered by their row id).
//
// This is the one description both engines make their schema from (see
// Engine): a later version adds its tables, fields and indexes here, marked
// with the version that brings them, and each engine creates a new database
// and upgrades an older one from it.
namespace Schema {

// The schema version this release writes and reads (PRAGMA user_version of
// a file; the version table of a server database). Version 2 adds the
// indexes that list first and last names in Persian order; version 3 adds the
// clinic's flag setting, Theme.Flag; version 4 the subjects' history, the
// table History; version 5 the person a subject's test belongs to, IDE.Person
// (see below). A database of an older version is upgraded when it is
// opened, from this description (Engine). The server engine came with
// version 3: no server database of an older version than that exists.
constexpr int Version = 5;

// IDE.Person ties the tests of one person together. Empty: the test is its
// person's only one (every subject of a database older than version 5 is).
// Otherwise the person's key, the ID of one of the person's tests (the
// oldest when they were linked) as decimal text: every test of the person
// holds the same key, and IDs are never given twice, so no test of another
// person ever holds it. Code and the Answer row keep their meaning; deleting
// a test leaves the key on the others, and a test brought back has its key
// again.

struct Table
{
    QString name;
    QStringList fields; // value fields, without ID, in the order of the table
    bool hasId = false;
    int since = 1;                   // the version that brought the table
    QHash<QString, int> fieldsSince; // fields brought after the table itself, by version
    bool viewable = true;            // false: no record view opens it (the history, which the store alone writes)
};

// An index: on one field, or on the Persian order key of a field followed by
// the field itself (the field breaks ties between equal keys). A partial
// index holds only the rows whose field onlyWhere.first has the text
// onlyWhere.second; a query uses it when it asks for exactly that.
struct Index
{
    QString name;
    QString table;
    QString field;
    bool persianOrder = false;
    int since = 1;
    std::pair<QString, QString> onlyWhere = {};
};

// The condition of a partial index, as SQL both engines read ("" for an index
// of every row): "Action" = 'delete'.
QString indexCondition(const Index &index);

// A whole schema at one version.
struct Definition
{
    int version = Version;
    QList<Table> tables;
    QList<Index> indexes;
};

// The schema of this release.
const Definition &current();

const QList<Table> &tables();

// The table of that name (case-insensitive), or nullptr.
const Table *table(QStringView name);

// The field as the table spells it ("code" -> "Code" in IDE), or the empty
// text when the table has no such field. "ID" is a field of IDE and Answer.
QString canonicalField(const Table &table, QStringView field);

// The version that brought a field of the table.
int fieldSince(const Table &table, const QString &field);

// A name quoted for SQL: "Group", "1", "Date".
QString quoted(const QString &name);

// The column that gives a table's stored order, as SQL: "ID", or rowid where
// the table has no ID (SQLite's row id; the server's tables without ID have
// a key column of that name made for it).
QString keyColumn(const Table &table);

const QList<Index> &indexes();

// Persian alphabetical order, as an SQL expression over a text expression:
// sorting by it puts پ after ب, چ after ج, ژ after ز, گ after ک, و before ه,
// and reads the Arabic and Persian forms of yeh (ي ى ی ئ) and of kaf (ك ک) as
// one letter, alef with hamza (أ إ) as alef and waw with hamza as waw; the
// zero-width non-joiner and the tatweel play no part. Text outside the
// Persian letters keeps its own order, before them, when texts are compared
// by code point (SQLite's binary order; the server's "C" collation).
//
// It is made only of replace(), || and the engine's function that makes a
// character from its code (charFunction: SQLite's char(), the server's
// chr()), so an index on it needs nothing of this program: the standard
// sqlite3 tool reads and writes the file, indexes included. A query uses
// such an index when it orders or compares by exactly this expression of the
// indexed field.
QString persianOrderKey(const QString &expression, const QString &charFunction = QStringLiteral("char"));

// The fields listed in Persian order through an index on persianOrderKey():
// FName and LName of IDE.
bool hasPersianOrderIndex(const Table &table, const QString &field);

} // namespace Schema
