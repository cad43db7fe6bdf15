#include "AssessmentStore.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

#include "DatabaseSetting.h"
#include "Engine.h"
#include "RecordView.h"
#include "Schema.h"
#include "SqliteFile.h"

namespace {

// One connection per database per process, shared by every open store on
// that database and closed with the last of them.
struct SharedConnection
{
    QString name;
    int stores = 0;
    std::shared_ptr<Engine> engine;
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

// The engine's full check of a database's pages, indexes and free list.
// Returns what it found wrong, or the empty text.
QString integrityCheck(QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("PRAGMA integrity_check")))
        return Engine::text(query.lastError());
    QStringList problems;
    while (query.next())
        problems << query.value(0).toString();
    query.finish();
    if (problems == QStringList{QStringLiteral("ok")})
        return QString();
    return problems.isEmpty() ? QStringLiteral("the integrity check gave no answer") : problems.join(u'\n');
}

} // namespace

AssessmentStore::AssessmentStore(QObject *parent)
    : QObject(parent)
{
    openWith(DatabaseSetting::configured());
}

AssessmentStore::AssessmentStore(const QString &file, QObject *parent)
    : QObject(parent)
{
    openWith(DatabaseSetting::file(file));
}

AssessmentStore::AssessmentStore(const DatabaseSetting &setting, QObject *parent)
    : QObject(parent)
{
    openWith(setting);
}

void AssessmentStore::openWith(const DatabaseSetting &setting)
{
    liveStores().append(this);
    m_engine = Engine::forSetting(setting);
    if (!m_engine) {
        m_location = setting.address();
        m_error = setting.problem();
        return;
    }
    m_location = m_engine->location();
    const QString key = m_engine->identity();
    auto &all = connections();
    auto existing = all.find(key);
    if (existing != all.end()) {
        ++existing->stores;
        m_connection = existing->name;
        m_engine = existing->engine;
        return;
    }

    static int serial = 0;
    const QString name = QStringLiteral("noravel-store-%1").arg(++serial);
    m_error = m_engine->open(name, busyTimeoutMs());
    if (!m_error.isEmpty())
        return;
    all.insert(key, SharedConnection{name, 1, m_engine});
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
    return m_engine && !m_engine->isServer() ? m_location : QString();
}

QString AssessmentStore::location() const
{
    return m_location;
}

bool AssessmentStore::isServer() const
{
    return m_engine && m_engine->isServer();
}

bool AssessmentStore::connection(QSqlDatabase *db, QString *error) const
{
    if (!m_engine || m_connection.isEmpty()) {
        if (error)
            *error = m_error;
        return false;
    }
    if (!m_engine->reconnect(m_connection, error))
        return false;
    *db = QSqlDatabase::database(m_connection, false);
    return true;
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
            const std::shared_ptr<Engine> engine = it->engine;
            all.erase(it);
            engine->close(name);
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
        if (Engine::runOnce(db, QStringLiteral("SELECT count(*) FROM sqlite_master"), &value, &check.detail))
            check.detail = integrityCheck(db);
        if (check.detail.isEmpty()) // an older file is usable as it is: the store upgrades it
            check.detail = SqliteEngine::prepare(db, file, &check.verdict, false);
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
