#include "Engine.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "SqliteFile.h"

namespace {

// The engine's primary result codes for a lock that another connection holds.
constexpr int Busy = 5;
constexpr int Locked = 6;

// A name as the initial database's script writes it: bare where SQLite reads
// it as a name, quoted otherwise (digits, words of SQL).
QString sqlName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    static const QStringList words{QStringLiteral("Group"), QStringLiteral("Date"), QStringLiteral("Time")};
    if (plain.match(name).hasMatch() && !words.contains(name, Qt::CaseInsensitive))
        return name;
    return Schema::quoted(name);
}

QString createTable(const Schema::Table &table)
{
    QStringList columns;
    if (table.hasId)
        columns << QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT");
    for (const QString &field : table.fields)
        columns << sqlName(field) + QStringLiteral(" TEXT");
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(sqlName(table.name), columns.join(QStringLiteral(", ")));
}

QString createIndex(const Schema::Index &index)
{
    QString parts = sqlName(index.field);
    if (index.persianOrder)
        parts = Schema::persianOrderKey(index.field) + QStringLiteral(", ") + parts;
    QString sql = QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(index.name, sqlName(index.table), parts);
    if (const QString condition = Schema::indexCondition(index); !condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    return sql;
}

QString versionMark(int version)
{
    return QStringLiteral("PRAGMA user_version = %1").arg(version);
}

// Brings a file of an older version up to this release's, all in one
// transaction, so the file is either upgraded whole or left as it was.
// Returns the refusal text, or the empty text when the file was upgraded.
QString upgradeFile(QSqlDatabase &db, const QString &file, int version, const QStringList &steps)
{
    QString error;
    auto refusal = [&] {
        return QStringLiteral("%1 is a database of version %2 and could not be upgraded to version %3, which "
                              "this release needs: %4 The file was left unchanged.")
            .arg(QFileInfo(file).fileName())
            .arg(version)
            .arg(Schema::Version)
            .arg(error);
    };
    if (!Engine::runOnce(db, QStringLiteral("BEGIN IMMEDIATE"), nullptr, &error))
        return refusal();
    for (const QString &step : steps) {
        if (!Engine::runOnce(db, step, nullptr, &error)) {
            Engine::runOnce(db, QStringLiteral("ROLLBACK"), nullptr, nullptr);
            return refusal();
        }
    }
    if (!Engine::runOnce(db, QStringLiteral("COMMIT"), nullptr, &error)) {
        Engine::runOnce(db, QStringLiteral("ROLLBACK"), nullptr, nullptr);
        return refusal();
    }
    return QString();
}

} // namespace

struct SqliteEngine::Mark
{
    SqliteFile::OpenMark mark;
};

SqliteEngine::SqliteEngine(const QString &path)
    : m_path(path)
    , m_mark(std::make_unique<Mark>())
{
}

SqliteEngine::~SqliteEngine() = default;

QString SqliteEngine::identity() const
{
    const QFileInfo info(m_path);
    const QString canonical = info.canonicalFilePath();
    return QStringLiteral("file:") + (canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

QString SqliteEngine::location() const
{
    return QFileInfo(m_path).absoluteFilePath();
}

QString SqliteEngine::open(const QString &connection, int busyTimeoutMs)
{
    // The mark first: from then on no restore elsewhere replaces the file.
    m_mark->mark.acquire(m_path, busyTimeoutMs);
    QString error = SqliteFile::open(connection, m_path, busyTimeoutMs);
    if (error.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        error = prepare(db, m_path, nullptr, true);
    }
    if (!error.isEmpty()) {
        Engine::close(connection);
        m_mark->mark.release();
    }
    return error;
}

void SqliteEngine::close(const QString &connection)
{
    Engine::close(connection);
    // Only once the connection is closed: closing the mark's descriptor drops
    // every lock of the process on the file.
    m_mark->mark.release();
}

Engine::Trouble SqliteEngine::classify(const QString &, const QSqlError &error) const
{
    const int code = error.nativeErrorCode().toInt() & 0xff; // the primary code of an extended one
    return code == Busy || code == Locked ? Trouble::Busy : Trouble::Other;
}

QString SqliteEngine::beginWrite() const
{
    return QStringLiteral("BEGIN IMMEDIATE");
}

QString SqliteEngine::serialiseCodes() const
{
    return QString(); // BEGIN IMMEDIATE holds the file's one write lock
}

QString SqliteEngine::insertStatement(const Schema::Table &table, const QStringList &columns) const
{
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(Schema::quoted(table.name), columnList(columns), valueMarks(columns.size()));
}

bool SqliteEngine::insertedKey(QSqlQuery &query, qint64 *key) const
{
    if (query.numRowsAffected() != 1)
        return false;
    const QVariant id = query.lastInsertId();
    if (!id.isValid())
        return false;
    *key = id.toLongLong();
    return true;
}

QString SqliteEngine::indexStatement(const Schema::Index &index)
{
    return createIndex(index);
}

QString SqliteEngine::persianOrderKey(const QString &expression) const
{
    return Schema::persianOrderKey(expression, QStringLiteral("char"));
}

QString SqliteEngine::byteLength(const QString &expression) const
{
    // A text as a blob is its bytes in the file's encoding, UTF-8.
    return QStringLiteral("length(CAST(%1 AS BLOB))").arg(expression);
}

QStringList SqliteEngine::createStatements(const Schema::Definition &definition) const
{
    QStringList statements;
    for (const Schema::Table &table : definition.tables)
        statements << createTable(table);
    for (const Schema::Index &index : definition.indexes)
        statements << createIndex(index);
    statements << versionMark(definition.version);
    return statements;
}

QStringList SqliteEngine::upgradeStatements(const Schema::Definition &definition, int from) const
{
    QStringList statements;
    for (const Schema::Table &table : definition.tables) {
        if (table.since > from) {
            statements << createTable(table);
            continue;
        }
        for (const QString &field : table.fields) {
            if (Schema::fieldSince(table, field) > from)
                statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(sqlName(table.name), sqlName(field));
        }
    }
    // Every index, not only the newer ones: a file of an older release may
    // lack some that its own version had.
    for (const Schema::Index &index : definition.indexes)
        statements << createIndex(index);
    statements << versionMark(definition.version);
    return statements;
}

QString SqliteEngine::prepare(QSqlDatabase &db, const QString &file, AssessmentStore::FileCheck::Verdict *verdict,
                              bool upgrade)
{
    AssessmentStore::FileCheck::Verdict ignored;
    if (!verdict)
        verdict = &ignored;
    *verdict = AssessmentStore::FileCheck::Damaged; // an engine error while reading
    QString error;
    QVariant value;
    // The first read: a file that is not a database fails here, and a journal
    // left behind by a crash is rolled back here.
    if (!Engine::runOnce(db, QStringLiteral("SELECT count(*) FROM sqlite_master"), &value, &error))
        return error;
    if (!Engine::runOnce(db, QStringLiteral("PRAGMA user_version"), &value, &error))
        return error;
    const int version = value.toInt();
    if (version > Schema::Version) {
        *verdict = AssessmentStore::FileCheck::Newer;
        return QStringLiteral("%1 was written by a newer release of the program (database version %2; this "
                              "release reads versions up to %3). It was left unchanged.")
            .arg(QFileInfo(file).fileName())
            .arg(version)
            .arg(Schema::Version);
    }
    // Every table and field of the file's version must be there (the upgrade
    // adds those of later versions). The columns are looked up by name: a
    // missing one must not pass as a quoted literal.
    for (const Schema::Table &table : Schema::tables()) {
        if (table.since > qMax(version, 1))
            continue;
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)")))
            return Engine::text(query.lastError());
        query.addBindValue(table.name);
        if (!query.exec())
            return Engine::text(query.lastError());
        QStringList columns;
        while (query.next())
            columns << query.value(0).toString().toLower();
        query.finish();
        if (columns.isEmpty()) {
            *verdict = AssessmentStore::FileCheck::Foreign;
            return QStringLiteral("no such table: %1").arg(table.name);
        }
        QStringList wanted;
        if (table.hasId)
            wanted << QStringLiteral("ID");
        for (const QString &field : table.fields)
            if (Schema::fieldSince(table, field) <= qMax(version, 1))
                wanted << field;
        for (const QString &field : std::as_const(wanted)) {
            if (!columns.contains(field.toLower())) {
                *verdict = AssessmentStore::FileCheck::Foreign;
                return QStringLiteral("no such column: %1.%2").arg(table.name, field);
            }
        }
    }
    // A rollback journal, deleted at each commit. EXTRA syncs the folder once
    // the journal is deleted: only then is the commit safe from a power cut
    // (the journal could otherwise come back and roll it back at the next
    // open). A closed file alone is the database.
    *verdict = AssessmentStore::FileCheck::Unreadable; // the file cannot be written
    if (!Engine::runOnce(db, QStringLiteral("PRAGMA journal_mode=DELETE"), &value, &error))
        return error;
    if (!Engine::runOnce(db, QStringLiteral("PRAGMA synchronous=EXTRA"), nullptr, &error))
        return error;
    if (upgrade && version < Schema::Version) {
        SqliteEngine engine(file);
        const QString refusal = upgradeFile(db, file, version, engine.upgradeStatements(Schema::current(), version));
        if (!refusal.isEmpty())
            return refusal; // the file could not be written: left as it was
    }
    *verdict = AssessmentStore::FileCheck::Usable;
    return QString();
}
