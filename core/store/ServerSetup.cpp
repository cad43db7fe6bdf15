#include "ServerSetup.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "AssessmentStore.h"
#include "DatabaseSetting.h"
#include "Engine.h"
#include "History.h"
#include "Schema.h"
#include "SqliteFile.h"

namespace {

// Rows sent to the server in one statement.
constexpr int BatchRows = 250;

void say(const ServerSetup::Progress &progress, const QString &line)
{
    if (progress)
        progress(line);
}

ServerSetup::Result failure(const QString &message)
{
    return {false, message};
}

// A connection that is closed and removed when it goes.
class Connection
{
public:
    explicit Connection(const QString &prefix)
    {
        static int serial = 0;
        m_name = QStringLiteral("noravel-%1-%2").arg(prefix).arg(++serial);
    }
    ~Connection()
    {
        if (QSqlDatabase::contains(m_name)) {
            {
                QSqlDatabase db = QSqlDatabase::database(m_name, false);
                if (db.isOpen()) {
                    QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); // nothing unfinished is kept
                    db.close();
                }
            }
            QSqlDatabase::removeDatabase(m_name);
        }
    }
    QString name() const { return m_name; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

bool run(QSqlDatabase db, const QString &sql, QString *error, QVariant *value = nullptr)
{
    return Engine::runOnce(db, sql, value, error);
}

// The fields of a table that a file of this version has.
QStringList fieldsOf(const Schema::Table &table, int version)
{
    QStringList fields;
    for (const QString &field : table.fields)
        if (Schema::fieldSince(table, field) <= version)
            fields << field;
    return fields;
}

// Copies every row of a table of the file into the same table on the server,
// in stored order, a batch of rows per statement. Fields the file's version
// lacks are left to the server's default (the empty text); a NULL of an older
// file is written as the empty text. Counts the rows copied.
bool copyRows(QSqlDatabase file, int fileVersion, QSqlDatabase server, const Schema::Table &table, qint64 total,
              const ServerSetup::Progress &progress, qint64 *copied, QString *error, QList<QSqlQuery> &alive)
{
    const QStringList fields = fieldsOf(table, qMax(1, fileVersion));
    QStringList columns;
    for (const QString &field : fields)
        columns << Schema::quoted(field);
    QSqlQuery read(file);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                       .arg(columns.join(QStringLiteral(", ")), Schema::quoted(table.name), Schema::keyColumn(table))))
    {
        *error = Engine::text(read.lastError());
        return false;
    }
    const QString row = u'(' + QStringList(fields.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + u')';
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(Schema::quoted(table.name),
                                                                            columns.join(QStringLiteral(", ")));
    QSqlQuery full(server);
    if (!full.prepare(insert + QStringList(BatchRows, row).join(QStringLiteral(", ")))) {
        *error = Engine::text(full.lastError());
        return false;
    }
    // Kept (the prepared statement, which a copy shares from here on) until
    // the transaction has ended: a failed transaction frees no statement.
    alive << full;
    QVariantList values;
    int rows = 0;
    int reported = 0;
    auto flush = [&]() {
        if (rows == 0)
            return true;
        QSqlQuery partial(server);
        QSqlQuery &query = rows == BatchRows ? full : partial;
        if (rows != BatchRows && !partial.prepare(insert + QStringList(rows, row).join(QStringLiteral(", ")))) {
            *error = Engine::text(partial.lastError());
            return false;
        }
        alive << partial;
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec()) {
            *error = Engine::text(query.lastError());
            return false;
        }
        *copied += rows;
        values.clear();
        rows = 0;
        const int tenth = total > 0 ? int(*copied * 10 / total) : 10;
        if (tenth > reported && total >= 10 * BatchRows) {
            reported = tenth;
            say(progress, QStringLiteral("  %1: %2 of %3 rows").arg(table.name).arg(*copied).arg(total));
        }
        return true;
    };
    while (read.next()) {
        for (int i = 0; i < fields.size(); ++i)
            values << QVariant(read.isNull(i) ? QStringLiteral("") : read.value(i).toString());
        if (++rows == BatchRows && !flush())
            return false;
    }
    if (read.lastError().isValid()) {
        *error = Engine::text(read.lastError());
        return false;
    }
    return flush();
}

// Copies the file's history into the server's, in its order, under keys after
// the server's own (each undelete still naming its deletion), a batch of
// entries per statement; everything, or (into a server that holds subjects
// already) the entries of the file's subjects, without those of the file as
// a whole. Counts the entries copied.
bool copyHistory(QSqlDatabase file, QSqlDatabase server, bool everything, qint64 *copied, QString *error,
                 QList<QSqlQuery> &alive)
{
    QVariant top;
    if (!run(server, QStringLiteral("SELECT coalesce(max(\"ID\"), 0) FROM \"History\""), error, &top))
        return false;
    const qint64 offset = top.toLongLong();
    QStringList columns{QStringLiteral("\"ID\"")};
    for (const QString &field : History::columns())
        columns << Schema::quoted(field);
    QSqlQuery read(file);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1 FROM \"History\"%2 ORDER BY \"ID\"")
                       .arg(columns.join(QStringLiteral(", ")),
                            everything ? QString() : QStringLiteral(" WHERE \"Code\" <> ''")))) {
        *error = Engine::text(read.lastError());
        return false;
    }
    const int undoes = int(columns.size()) - 1;
    const QString row = u'(' + QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + u')';
    const QString insert =
        QStringLiteral("INSERT INTO \"History\" (%1) VALUES ").arg(columns.join(QStringLiteral(", ")));
    QVariantList values;
    int rows = 0;
    auto flush = [&]() {
        if (rows == 0)
            return true;
        QSqlQuery query(server);
        if (!query.prepare(insert + QStringList(rows, row).join(QStringLiteral(", ")))) {
            *error = Engine::text(query.lastError());
            return false;
        }
        alive << query;
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec()) {
            *error = Engine::text(query.lastError());
            return false;
        }
        *copied += rows;
        values.clear();
        rows = 0;
        return true;
    };
    while (read.next()) {
        values << read.value(0).toLongLong() + offset;
        for (int i = 1; i < undoes; ++i)
            values << QVariant(read.isNull(i) ? QStringLiteral("") : read.value(i).toString());
        const qint64 undone = read.value(undoes).toLongLong();
        values << QVariant(undone > 0 ? QString::number(undone + offset) : QStringLiteral(""));
        if (++rows == BatchRows && !flush())
            return false;
    }
    if (read.lastError().isValid()) {
        *error = Engine::text(read.lastError());
        return false;
    }
    if (!flush())
        return false;
    // The server's own entries go on after the copied ones.
    return *copied == 0
           || run(server, QStringLiteral("SELECT setval(pg_get_serial_sequence('\"History\"', 'ID'), (SELECT "
                                         "max(\"ID\") FROM \"History\"))"),
                  error);
}

qint64 count(QSqlDatabase db, const QString &table, QString *error)
{
    QVariant value;
    if (!run(db, QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(table)), error, &value))
        return -1;
    return value.toLongLong();
}

// Opens a connection to the server of the setting (nothing of the schema is
// looked at yet).
QString connectServer(const DatabaseSetting &server, const Connection &connection, ServerEngine **engine,
                      std::unique_ptr<ServerEngine> &holder)
{
    if (server.kind() != DatabaseSetting::Server)
        return server.kind() == DatabaseSetting::Invalid
                   ? server.problem()
                   : QStringLiteral("the program's setting names no server (Noravel.conf, or NORAVEL_DATABASE); "
                                    "it uses the file %1")
                         .arg(server.address());
    holder = std::make_unique<ServerEngine>(server);
    *engine = holder.get();
    return holder->connectOnly(connection.name(), AssessmentStore::busyTimeout());
}

// Opens the file read-only in spirit: the file checked and read is a copy.
QString openFile(const QString &path, const Connection &connection)
{
    return SqliteFile::open(connection.name(), path, AssessmentStore::busyTimeout());
}

QString verdictText(const AssessmentStore::FileCheck &check)
{
    switch (check.verdict) {
    case AssessmentStore::FileCheck::Usable: return QString();
    case AssessmentStore::FileCheck::Missing: return QStringLiteral("there is no such file");
    case AssessmentStore::FileCheck::Empty: return QStringLiteral("the file is empty");
    case AssessmentStore::FileCheck::NotDatabase: return QStringLiteral("the file is not a database");
    case AssessmentStore::FileCheck::Damaged: return QStringLiteral("the database in the file is damaged");
    case AssessmentStore::FileCheck::Foreign: return QStringLiteral("the file is not a database of this program");
    case AssessmentStore::FileCheck::Newer:
        return QStringLiteral("the file was written by a newer release of the program");
    case AssessmentStore::FileCheck::Unreadable: return QStringLiteral("the file cannot be read");
    }
    return QString();
}

} // namespace

namespace ServerSetup {

Result createDatabase(const DatabaseSetting &server, const QString &initialFile, const Progress &progress)
{
    Connection connection(QStringLiteral("create"));
    ServerEngine *engine = nullptr;
    std::unique_ptr<ServerEngine> holder;
    say(progress, QStringLiteral("Connecting to %1 ...").arg(server.address()));
    if (const QString error = connectServer(server, connection, &engine, holder); !error.isEmpty())
        return failure(QStringLiteral("Cannot connect to the server: %1").arg(error));
    QSqlDatabase db = connection.db();
    QString error;
    const int version = ServerEngine::schemaVersion(db, &error);
    if (version < 0)
        return failure(QStringLiteral("The database cannot be used: %1. Nothing was changed.").arg(error));
    if (version > 0)
        return failure(QStringLiteral("The database already holds the program's tables (version %1). Nothing was "
                                      "changed.")
                           .arg(version));

    Connection initial(QStringLiteral("initial"));
    if (const QString problem = openFile(initialFile, initial); !problem.isEmpty())
        return failure(QStringLiteral("The initial database %1 cannot be opened: %2").arg(initialFile, problem));

    QVariant initialVersion;
    if (!run(initial.db(), QStringLiteral("PRAGMA user_version"), &error, &initialVersion))
        return failure(QStringLiteral("The initial database %1 cannot be read: %2").arg(initialFile, error));
    say(progress, QStringLiteral("Creating the tables of version %1 ...").arg(Schema::Version));
    QList<QSqlQuery> alive; // the statements outlive the transaction
    auto undone = [&](const QString &what) {
        QString ignored;
        run(db, QStringLiteral("ROLLBACK"), &ignored);
        return failure(what + QStringLiteral(" Nothing was changed."));
    };
    if (!run(db, engine->beginWrite(), &error))
        return failure(QStringLiteral("Cannot begin: %1").arg(error));
    for (const QString &statement : engine->createStatements(Schema::current())) {
        if (!run(db, statement, &error))
            return undone(QStringLiteral("The schema could not be created: %1.").arg(error));
    }
    for (const QString &name : {QStringLiteral("QUS"), QStringLiteral("Theme")}) {
        qint64 copied = 0;
        if (!copyRows(initial.db(), initialVersion.toInt(), db, *Schema::table(name), 0, progress, &copied, &error,
                      alive))
            return undone(QStringLiteral("The rows of %1 could not be written: %2.").arg(name, error));
        say(progress, QStringLiteral("  %1: %2 rows").arg(name).arg(copied));
    }
    if (!run(db, QStringLiteral("COMMIT"), &error))
        return undone(QStringLiteral("The new tables could not be committed: %1.").arg(error));
    return {true, QStringLiteral("The database is ready: the program's tables, the question texts and the settings "
                                 "row were created (schema version %1).")
                      .arg(Schema::Version)};
}

Result importFile(const DatabaseSetting &server, const QString &file, const Progress &progress)
{
    const QString source = QFileInfo(file).absoluteFilePath();
    say(progress, QStringLiteral("Checking %1 ...").arg(source));
    if (!QFileInfo(source).isFile())
        return failure(QStringLiteral("%1: there is no such file.").arg(source));
    if (SqliteFile::crashLeftovers(source))
        return failure(QStringLiteral("%1: a crash left a journal beside the file that still has to be applied to it. "
                                      "Open the file once with the sqlite3 tool (sqlite3 FILE 'PRAGMA "
                                      "integrity_check'), then import it again.")
                           .arg(source));

    // A copy, made under the engine's shared lock: one committed state, and
    // the file itself is never opened for writing by what follows.
    QTemporaryDir staging;
    if (!staging.isValid())
        return failure(QStringLiteral("No temporary folder could be made: %1").arg(staging.errorString()));
    const QString copy = staging.filePath(QStringLiteral("import.skn"));
    {
        SqliteFile::Lock lock(source, SqliteFile::Lock::Shared, AssessmentStore::busyTimeout());
        if (lock.result() == SqliteFile::Lock::InUse)
            return failure(QStringLiteral("%1 is in use by another program (%2); close it and import again.")
                               .arg(source, lock.error()));
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return failure(QStringLiteral("%1 cannot be read: %2").arg(source, in.errorString()));
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly))
            return failure(QStringLiteral("The copy %1 cannot be written: %2").arg(copy, out.errorString()));
        while (!in.atEnd()) {
            const QByteArray block = in.read(1 << 20);
            if (block.isEmpty() && in.error() != QFileDevice::NoError)
                return failure(QStringLiteral("%1 cannot be read: %2").arg(source, in.errorString()));
            if (out.write(block) != block.size())
                return failure(QStringLiteral("The copy %1 cannot be written: %2").arg(copy, out.errorString()));
        }
    }
    const AssessmentStore::FileCheck check = AssessmentStore::checkFile(copy);
    if (check.verdict != AssessmentStore::FileCheck::Usable)
        return failure(QStringLiteral("%1 cannot be imported: %2 (%3). Nothing was changed.")
                           .arg(source, verdictText(check), check.detail));

    Connection fileConnection(QStringLiteral("import-file"));
    if (const QString problem = openFile(copy, fileConnection); !problem.isEmpty())
        return failure(QStringLiteral("%1 cannot be opened: %2").arg(source, problem));
    QSqlDatabase fileDb = fileConnection.db();
    QString error;
    QVariant fileVersion;
    if (!run(fileDb, QStringLiteral("PRAGMA user_version"), &error, &fileVersion))
        return failure(QStringLiteral("%1 cannot be read: %2").arg(source, error));
    const qint64 fileSubjects = count(fileDb, QStringLiteral("IDE"), &error);
    const qint64 fileAnswers = fileSubjects < 0 ? -1 : count(fileDb, QStringLiteral("Answer"), &error);
    if (fileAnswers < 0)
        return failure(QStringLiteral("%1 cannot be read: %2").arg(source, error));
    say(progress, QStringLiteral("The file holds %1 subjects and %2 answer rows.").arg(fileSubjects).arg(fileAnswers));

    Connection connection(QStringLiteral("import"));
    ServerEngine *engine = nullptr;
    std::unique_ptr<ServerEngine> holder;
    say(progress, QStringLiteral("Connecting to %1 ...").arg(server.address()));
    if (const QString problem = connectServer(server, connection, &engine, holder); !problem.isEmpty())
        return failure(QStringLiteral("Cannot connect to the server: %1").arg(problem));
    QSqlDatabase db = connection.db();
    const int version = ServerEngine::schemaVersion(db, &error);
    if (version < 0)
        return failure(QStringLiteral("The database cannot be used: %1. Nothing was changed.").arg(error));
    if (version == 0)
        return failure(QStringLiteral("The database holds no tables of the program yet; make them first with: "
                                      "Noravel --create-database"));
    if (version != Schema::Version)
        return failure(QStringLiteral("The database is of version %1 and this release writes version %2; start the "
                                      "program once against it (it upgrades an older one), or use the release that "
                                      "matches it. Nothing was changed.")
                           .arg(version)
                           .arg(Schema::Version));

    // One transaction. Registrations wait (they claim codes under the same
    // lock), and so does every other write of the two subject tables, so
    // that the codes compared and the counts are the server's own.
    QList<QSqlQuery> alive; // the statements outlive the transaction
    auto undone = [&](const QString &what) {
        QString ignored;
        run(db, QStringLiteral("ROLLBACK"), &ignored);
        return failure(what + QStringLiteral(" Nothing was imported."));
    };
    if (!run(db, engine->beginWrite(), &error))
        return failure(QStringLiteral("Cannot begin: %1").arg(error));
    if (!run(db, engine->serialiseCodes(), &error)
        || !run(db, QStringLiteral("LOCK TABLE \"IDE\", \"Answer\", \"QUS\", \"Theme\" IN EXCLUSIVE MODE"), &error))
        return undone(QStringLiteral("The subject tables could not be locked (another workstation is writing?): %1.")
                          .arg(error));
    const qint64 serverSubjects = count(db, QStringLiteral("IDE"), &error);
    const qint64 serverAnswers = serverSubjects < 0 ? -1 : count(db, QStringLiteral("Answer"), &error);
    if (serverAnswers < 0)
        return undone(QStringLiteral("The server's tables cannot be read: %1.").arg(error));
    const bool serverEmpty = serverSubjects == 0 && serverAnswers == 0;
    say(progress, QStringLiteral("The server holds %1 subjects and %2 answer rows.").arg(serverSubjects).arg(serverAnswers));

    if (!serverEmpty) {
        // The codes of the file, compared on the server.
        say(progress, QStringLiteral("Comparing the codes of the file with the server's ..."));
        if (!run(db, QStringLiteral("CREATE TEMPORARY TABLE noravel_import_codes (code text COLLATE \"C\") ON COMMIT "
                                    "DROP"),
                 &error))
            return undone(error);
        QSqlQuery read(fileDb);
        read.setForwardOnly(true);
        // QSQLITE reads a union in one go; the file's both tables' codes.
        if (!read.exec(QStringLiteral("SELECT Code FROM IDE UNION SELECT Code FROM Answer"))) {
            return undone(Engine::text(read.lastError()));
        }
        QStringList batch;
        auto sendCodes = [&]() {
            if (batch.isEmpty())
                return true;
            QSqlQuery insert(db);
            const QString marks = QStringList(batch.size(), QStringLiteral("(?)")).join(QStringLiteral(", "));
            if (!insert.prepare(QStringLiteral("INSERT INTO noravel_import_codes (code) VALUES ") + marks)) {
                error = Engine::text(insert.lastError());
                return false;
            }
            alive << insert;
            for (int i = 0; i < batch.size(); ++i)
                insert.bindValue(i, batch.at(i));
            if (!insert.exec()) {
                error = Engine::text(insert.lastError());
                return false;
            }
            batch.clear();
            return true;
        };
        while (read.next()) {
            batch << (read.isNull(0) ? QStringLiteral("") : read.value(0).toString());
            if (batch.size() == BatchRows * 4 && !sendCodes())
                return undone(error);
        }
        if (!sendCodes())
            return undone(error);
        QSqlQuery shared(db);
        shared.setForwardOnly(true);
        if (!shared.exec(QStringLiteral("SELECT DISTINCT c.code FROM noravel_import_codes c WHERE EXISTS (SELECT 1 "
                                        "FROM \"IDE\" i WHERE i.\"Code\" = c.code) OR EXISTS (SELECT 1 FROM "
                                        "\"Answer\" a WHERE a.\"Code\" = c.code) ORDER BY 1 LIMIT 11")))
            return undone(Engine::text(shared.lastError()));
        QStringList clashes;
        while (shared.next())
            clashes << shared.value(0).toString();
        if (!clashes.isEmpty()) {
            const QString shown = clashes.mid(0, 10).join(QStringLiteral(", "))
                                  + (clashes.size() > 10 ? QStringLiteral(", ...") : QString());
            return undone(QStringLiteral("The server already holds subjects, and some codes of the file are among "
                                         "theirs: %1.")
                              .arg(shown));
        }
    }

    say(progress, QStringLiteral("Importing the subjects ..."));
    qint64 subjects = 0;
    if (!copyRows(fileDb, fileVersion.toInt(), db, *Schema::table(u"IDE"), fileSubjects, progress, &subjects, &error,
                  alive)
        || subjects != fileSubjects)
        return undone(QStringLiteral("The subjects could not be written: %1.")
                          .arg(error.isEmpty() ? QStringLiteral("the file gave %1 of %2 rows").arg(subjects).arg(fileSubjects)
                                               : error));
    say(progress, QStringLiteral("Importing the answers ..."));
    qint64 answers = 0;
    if (!copyRows(fileDb, fileVersion.toInt(), db, *Schema::table(u"Answer"), fileAnswers, progress, &answers, &error,
                  alive)
        || answers != fileAnswers)
        return undone(QStringLiteral("The answers could not be written: %1.")
                          .arg(error.isEmpty() ? QStringLiteral("the file gave %1 of %2 rows").arg(answers).arg(fileAnswers)
                                               : error));
    if (serverEmpty) {
        say(progress, QStringLiteral("Taking the file's question texts and settings ..."));
        for (const QString &name : {QStringLiteral("QUS"), QStringLiteral("Theme")}) {
            qint64 copied = 0;
            if (!run(db, QStringLiteral("DELETE FROM %1").arg(Schema::quoted(name)), &error)
                || !copyRows(fileDb, fileVersion.toInt(), db, *Schema::table(name), 0, progress, &copied, &error, alive))
                return undone(QStringLiteral("The rows of %1 could not be written: %2.").arg(name, error));
        }
    } else {
        say(progress, QStringLiteral("The server keeps its own question texts and settings."));
    }

    // The subjects' history comes with them (a file of an older version has
    // none), and the import is one entry of the server's history.
    qint64 entries = 0;
    if (fileVersion.toInt() >= 4) {
        say(progress, QStringLiteral("Importing the subjects' history ..."));
        if (!copyHistory(fileDb, db, serverEmpty, &entries, &error, alive))
            return undone(QStringLiteral("The history could not be written: %1.").arg(error));
    }
    {
        const History::Entry entry = History::event(History::Action::Import, History::Source::Import,
                                                    {{QStringLiteral("File"), QString(), source}});
        QSqlError failure;
        if (!History::writeEntries(db, {entry}, alive, &failure, &error))
            return undone(QStringLiteral("The import's entry could not be written: %1.")
                              .arg(failure.isValid() ? Engine::text(failure) : error));
    }

    const qint64 subjectsAfter = count(db, QStringLiteral("IDE"), &error);
    const qint64 answersAfter = subjectsAfter < 0 ? -1 : count(db, QStringLiteral("Answer"), &error);
    if (answersAfter < 0)
        return undone(QStringLiteral("The server's tables cannot be counted: %1.").arg(error));
    if (subjectsAfter != serverSubjects + fileSubjects || answersAfter != serverAnswers + fileAnswers)
        return undone(QStringLiteral("The counts do not add up: the server would hold %1 subjects and %2 answer rows, "
                                     "not %3 and %4.")
                          .arg(subjectsAfter)
                          .arg(answersAfter)
                          .arg(serverSubjects + fileSubjects)
                          .arg(serverAnswers + fileAnswers));
    if (!run(db, QStringLiteral("COMMIT"), &error))
        return undone(QStringLiteral("The import could not be committed: %1.").arg(error));
    return {true, QStringLiteral("Imported %1 subjects and %2 answer rows; the server now holds %3 subjects and %4 "
                                 "answer rows. %5 was left as it was.")
                      .arg(fileSubjects)
                      .arg(fileAnswers)
                      .arg(subjectsAfter)
                      .arg(answersAfter)
                      .arg(source)
                      + (entries > 0 ? QStringLiteral(" The subjects' history came with them: %1 entries.").arg(entries)
                                     : QString())};
}

} // namespace ServerSetup
