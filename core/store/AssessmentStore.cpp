#include "AssessmentStore.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

#include "RecordView.h"
#include "Schema.h"
#include "SqliteFile.h"

namespace {

// One connection per database file per process, shared by every open store
// on that file and closed with the last of them.
struct SharedConnection
{
    QString name;
    int stores = 0;
    // Tells a restore in another process that the file is open here.
    std::shared_ptr<SqliteFile::OpenMark> mark;
};

QHash<QString, SharedConnection> &connections()
{
    static QHash<QString, SharedConnection> all;
    return all;
}

int &busyTimeoutMs()
{
    static int ms = 5000;
    return ms;
}

// Every store of the process, open or closed, so that all can be closed at once.
QList<AssessmentStore *> &liveStores()
{
    static QList<AssessmentStore *> all;
    return all;
}

// The identity of a file: its canonical path when it exists.
QString fileKey(const QString &file)
{
    const QFileInfo info(file);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

QString engineText(const QSqlError &error)
{
    const QString text = error.databaseText();
    return text.isEmpty() ? error.text() : text;
}

// Runs one statement to completion and gives its first value; the statement
// is finished before returning. On failure sets error and returns false.
bool runOnce(QSqlDatabase &db, const QString &sql, QVariant *value, QString *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        if (error)
            *error = engineText(query.lastError());
        return false;
    }
    if (value)
        *value = query.next() ? query.value(0) : QVariant();
    query.finish();
    return true;
}

// Brings a file of an older version up to this release's: the steps of
// Schema::upgradeSteps() (the fields and indexes it lacks), then the version
// is raised, all in one transaction, so the file is either upgraded whole or
// left as it was. Returns the refusal text, or the empty text when the file
// was upgraded.
QString upgradeFile(QSqlDatabase &db, const QString &file, int version)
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
    if (!runOnce(db, QStringLiteral("BEGIN IMMEDIATE"), nullptr, &error))
        return refusal();
    QStringList steps = Schema::upgradeSteps(version);
    steps << QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version);
    for (const QString &step : std::as_const(steps)) {
        if (!runOnce(db, step, nullptr, &error)) {
            runOnce(db, QStringLiteral("ROLLBACK"), nullptr, nullptr);
            return refusal();
        }
    }
    if (!runOnce(db, QStringLiteral("COMMIT"), nullptr, &error)) {
        runOnce(db, QStringLiteral("ROLLBACK"), nullptr, nullptr);
        return refusal();
    }
    return QString();
}

// Checks that the open connection holds an assessment database this release
// can use, sets the journal and sync mode and, when asked to, upgrades a file
// of an older version. Returns the refusal text, or the empty text when the
// file is usable; the verdict, when asked for, says why a file was refused.
QString prepareConnection(QSqlDatabase &db, const QString &file,
                          AssessmentStore::FileCheck::Verdict *verdict = nullptr, bool upgrade = true)
{
    AssessmentStore::FileCheck::Verdict ignored;
    if (!verdict)
        verdict = &ignored;
    *verdict = AssessmentStore::FileCheck::Damaged; // an engine error while reading
    QString error;
    QVariant value;
    // The first read: a file that is not a database fails here, and a journal
    // left behind by a crash is rolled back here.
    if (!runOnce(db, QStringLiteral("SELECT count(*) FROM sqlite_master"), &value, &error))
        return error;
    if (!runOnce(db, QStringLiteral("PRAGMA user_version"), &value, &error))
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
    // Every table and field the views use must be there (but for the fields
    // a later version added, which the upgrade adds). The columns are looked
    // up by name: a missing one must not pass as a quoted literal.
    for (const Schema::Table &table : Schema::tables()) {
        if (!Schema::hasTable(version, table))
            continue; // the upgrade makes it
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"))) {
            return engineText(query.lastError());
        }
        query.addBindValue(table.name);
        if (!query.exec())
            return engineText(query.lastError());
        QStringList columns;
        while (query.next())
            columns << query.value(0).toString().toLower();
        query.finish();
        if (columns.isEmpty()) {
            *verdict = AssessmentStore::FileCheck::Foreign;
            return QStringLiteral("no such table: %1").arg(table.name);
        }
        QStringList wanted = table.fields;
        if (table.hasId)
            wanted.prepend(QStringLiteral("ID"));
        for (const QString &field : std::as_const(wanted)) {
            if (Schema::hasField(version, table, field) && !columns.contains(field.toLower())) {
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
    if (!runOnce(db, QStringLiteral("PRAGMA journal_mode=DELETE"), &value, &error))
        return error;
    if (!runOnce(db, QStringLiteral("PRAGMA synchronous=EXTRA"), nullptr, &error))
        return error;
    if (upgrade && version < Schema::Version) {
        const QString refusal = upgradeFile(db, file, version);
        if (!refusal.isEmpty())
            return refusal; // the file could not be written: left as it was
    }
    *verdict = AssessmentStore::FileCheck::Usable;
    return QString();
}

// The engine's full check of a database's pages, indexes and free list.
// Returns what it found wrong, or the empty text.
QString integrityCheck(QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("PRAGMA integrity_check")))
        return engineText(query.lastError());
    QStringList problems;
    while (query.next())
        problems << query.value(0).toString();
    query.finish();
    if (problems == QStringList{QStringLiteral("ok")})
        return QString();
    return problems.isEmpty() ? QStringLiteral("the integrity check gave no answer") : problems.join(u'\n');
}

} // namespace

AssessmentStore::AssessmentStore(const QString &file, QObject *parent)
    : QObject(parent)
    , m_file(file)
{
    liveStores().append(this);
    const QString key = fileKey(file);
    auto &all = connections();
    auto existing = all.find(key);
    if (existing != all.end()) {
        ++existing->stores;
        m_connection = existing->name;
        return;
    }

    static int serial = 0;
    const QString name = QStringLiteral("noravel-store-%1").arg(++serial);
    // The mark first: from then on no restore elsewhere replaces the file.
    auto mark = std::make_shared<SqliteFile::OpenMark>();
    mark->acquire(file, busyTimeoutMs());
    m_error = SqliteFile::open(name, file, busyTimeoutMs());
    if (m_error.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        m_error = prepareConnection(db, file);
        if (!m_error.isEmpty())
            db.close();
    }
    if (!m_error.isEmpty()) {
        QSqlDatabase::removeDatabase(name);
        return; // the mark goes with the last reference, after the connection
    }
    all.insert(key, SharedConnection{name, 1, mark});
    m_connection = name;
}

AssessmentStore::~AssessmentStore()
{
    close();
    liveStores().removeOne(this);
}

bool AssessmentStore::isOpen() const
{
    return !m_connection.isEmpty();
}

QString AssessmentStore::errorText() const
{
    return m_error;
}

QString AssessmentStore::filePath() const
{
    return QFileInfo(m_file).absoluteFilePath();
}

RecordView *AssessmentStore::open(const QString &table)
{
    auto *view = new RecordView(this, table);
    view->refresh();
    return view;
}

bool AssessmentStore::write(const QList<Change> &changes)
{
    return RecordView::writeTogether(this, changes);
}

void AssessmentStore::close()
{
    if (m_connection.isEmpty())
        return;
    const QString name = m_connection;
    m_connection.clear();
    m_error = QStringLiteral("The database is closed.");
    const auto views = findChildren<RecordView *>(Qt::FindDirectChildrenOnly);
    for (RecordView *view : views)
        view->refresh(); // empty now; bound fields show nothing

    auto &all = connections();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->name != name)
            continue;
        if (--it->stores == 0) {
            const std::shared_ptr<SqliteFile::OpenMark> mark = it->mark;
            all.erase(it);
            {
                QSqlDatabase db = QSqlDatabase::database(name, false);
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
            // Only once the connection is closed: closing the mark's
            // descriptor drops every lock of the process on the file.
            if (mark)
                mark->release();
        }
        break;
    }
}

AssessmentStore::FileCheck AssessmentStore::checkFile(const QString &file)
{
    FileCheck check;
    const QFileInfo info(file);
    if (!info.isFile()) {
        check.detail = QStringLiteral("no such file: %1").arg(info.absoluteFilePath());
        return check;
    }
    if (info.size() == 0) {
        check.verdict = FileCheck::Empty;
        check.detail = QStringLiteral("the file is empty");
        return check;
    }
    {
        // Every database file starts with this header. SQLite itself would
        // take a file too short to hold one for an empty database.
        QFile raw(file);
        if (!raw.open(QIODevice::ReadOnly)) {
            check.verdict = FileCheck::Unreadable;
            check.detail = raw.errorString();
            return check;
        }
        static const QByteArray header("SQLite format 3\0", 16);
        if (raw.read(header.size()) != header) {
            check.verdict = FileCheck::NotDatabase;
            check.detail = QStringLiteral("file is not a database");
            return check;
        }
    }

    static int serial = 0;
    const QString name = QStringLiteral("noravel-check-%1").arg(++serial);
    check.detail = SqliteFile::open(name, info.absoluteFilePath(), busyTimeoutMs());
    if (!check.detail.isEmpty()) {
        check.verdict = FileCheck::Unreadable;
    } else {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        // The first read recovers what a crash left; then the pages are
        // checked before their content is trusted.
        QVariant value;
        check.verdict = FileCheck::Damaged;
        if (runOnce(db, QStringLiteral("SELECT count(*) FROM sqlite_master"), &value, &check.detail))
            check.detail = integrityCheck(db);
        if (check.detail.isEmpty()) // an older file is usable as it is: the store upgrades it
            check.detail = prepareConnection(db, file, &check.verdict, false);
        // A file the program would write into wrongly is no database of its own.
        if (check.detail.isEmpty()) {
            check.detail = SqliteFile::shapeProblem(db);
            if (!check.detail.isEmpty())
                check.verdict = FileCheck::Foreign;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return check;
}

int AssessmentStore::openStores()
{
    int count = 0;
    for (const SharedConnection &c : std::as_const(connections()))
        count += c.stores;
    return count;
}

void AssessmentStore::closeAll()
{
    const QList<AssessmentStore *> all = liveStores();
    for (AssessmentStore *store : all)
        store->close();
}

void AssessmentStore::setBusyTimeout(int milliseconds)
{
    busyTimeoutMs() = milliseconds;
}

int AssessmentStore::busyTimeout()
{
    return busyTimeoutMs();
}
