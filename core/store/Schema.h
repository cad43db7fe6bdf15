#pragma once

#include <QString>
#include <QStringList>

// The four tables of the assessment database and their fields. Every value
// column holds text; IDE and Answer have an auto-increment key ID that gives
// the stored order (QUS and Theme are ordered by their row id).
namespace Schema {

// The schema version this release writes and reads (PRAGMA user_version).
constexpr int Version = 1;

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

} // namespace Schema
