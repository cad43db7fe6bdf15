/*
 * Sets up a clinic's server database from the command line: it makes the program's tables or
 * brings an existing database up to this release, imports the subjects of a file into it, and
 * restores a backup file over it. Each entry point works through named Qt SQL connections held by
 * the Connection guard, which rolls back whatever is unfinished when it goes out of scope, so an
 * early return commits nothing. A file is never read in place: stageCopy copies it under SQLite's
 * shared lock into a temporary folder and checks the copy, and all later reading goes to that
 * copy. Setup and import each run as one server transaction that ends in COMMIT only after every
 * step and every count check has passed. Restore hands the work to ServerTransfer, after first
 * writing what the server holds to a kept file. Progress lines go through an optional callback.
 */
#include "ServerSetup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <unistd.h>

#include "AssessmentStore.h"
#include "BulkCopy.h"
#include "DatabaseSetting.h"
#include "Engine.h"
#include "History.h"
#include "Schema.h"
#include "ServerAccess.h"
#include "ServerTransfer.h"
#include "SqliteFile.h"

namespace {

// A table of at least this many rows has its progress told in tenths.
constexpr qint64 ReportedRows = 2500;

// Progress is optional: an empty callback means the caller wants no progress lines, so every line
// passes through here and is dropped in that case.
void say(const ServerSetup::Progress &progress, const QString &line)
{
    if (progress)
        progress(line);
}

// The first member of Result is the success flag and the second the text shown to the user.
ServerSetup::Result failure(const QString &message)
{
    return {false, message};
}

// A connection that is closed and removed when it goes.
class Connection
{
public:
    // Qt keys connections by name. The counter makes each name unique in the process: the first
    // guard made by import is "noravel-import-file-1" and the next "noravel-import-2". So the file
    // and server connections of one command never share a name.
    explicit Connection(const QString &prefix)
    {
        static int serial = 0;
        m_name = QStringLiteral("noravel-%1-%2").arg(prefix).arg(++serial);
    }
    ~Connection()
    {
        // Only a name that was registered, by openFile or connectServer, is closed and removed; a
        // guard whose open never registered the name does nothing.
        if (QSqlDatabase::contains(m_name)) {
            {
                // The handle lives in its own block so that it is destroyed before removeDatabase
                // runs, because Qt expects no handle of a connection to remain when it is removed.
                QSqlDatabase db = QSqlDatabase::database(m_name, false);
                if (db.isOpen()) {
                    // Outside a transaction this ROLLBACK only fails, and its result is not looked
                    // at. Inside one, it is what makes the callers' early returns discard their
                    // writes.
                    QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); // nothing unfinished is kept
                    db.close();
                }
            }
            QSqlDatabase::removeDatabase(m_name);
        }
    }
    QString name() const { return m_name; }
    // The false keeps Qt from trying to open the connection again; the handle is returned as the
    // connection stands.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// Puts error before value, unlike Engine::runOnce, so that value can default to none for
// statements that return nothing.
bool run(QSqlDatabase db, const QString &sql, QString *error, QVariant *value = nullptr)
{
    return Engine::runOnce(db, sql, value, error);
}

// Ends the transaction under way without a trace, and gives the text of why.
QString rolledBack(QSqlDatabase &db, const QString &why)
{
    // The ROLLBACK's own error is dropped: the reason the caller reports is the failure that led
    // here, not this one.
    QString ignored;
    run(db, QStringLiteral("ROLLBACK"), &ignored);
    return why;
}

// The fields of a table that a file of this version has.
QStringList fieldsOf(const Schema::Table &table, int version)
{
    // A file of version 4 lacks IDE.Person, which version 5 brought, so its IDE fields are all but
    // Person. A file of version 2 lacks Theme.Flag.
    QStringList fields;
    for (const QString &field : table.fields)
        if (Schema::fieldSince(table, field) <= version)
            fields << field;
    return fields;
}

// Copies every row of a table of the file into the same table on the server,
// in stored order. Fields the file's version lacks are left to the server's
// default (the empty text); a NULL of an older file is written as the empty
// text. Counts the rows copied.
bool copyRows(QSqlDatabase file, int fileVersion, QSqlDatabase server, const Schema::Table &table, qint64 total,
              const ServerSetup::Progress &progress, qint64 *copied, QString *error)
{
    // A file whose user_version reads 0 is read as version 1, so only the fields that every
    // version has are selected from it.
    const QStringList fields = fieldsOf(table, qMax(1, fileVersion));
    QStringList columns;
    for (const QString &field : fields)
        columns << Schema::quoted(field);
    // Forward-only lets the driver stream rows into BulkCopy in stored order (ID, or rowid for QUS
    // and Theme) instead of keeping the whole result.
    QSqlQuery read(file);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                       .arg(columns.join(QStringLiteral(", ")), Schema::quoted(table.name), Schema::keyColumn(table))))
    {
        *error = Engine::text(read.lastError());
        return false;
    }
    // Holds the last tenth reported. With total 5000, the row count 1500 gives tenth 3 and one
    // line "1500 of 5000"; the next line comes at 2000. Tables under 2500 rows, including every
    // call with total 0, print nothing here.
    int reported = 0;
    const BulkCopy::Result result = BulkCopy::copy(read, server, table.name, fields, [&](qint64 rows) {
        // A total of 0 is taken as finished (tenth 10), so the division is never by zero; the row
        // threshold below still stops the line.
        const int tenth = total > 0 ? int(rows * 10 / total) : 10;
        if (tenth > reported && total >= ReportedRows) {
            reported = tenth;
            say(progress, QStringLiteral("  %1: %2 of %3 rows").arg(table.name).arg(rows).arg(total));
        }
        // The callback always lets the copy go on; it only reports.
        return true;
    });
    *copied = result.rows;
    if (!result.ok()) {
        *error = Engine::text(result.error);
        return false;
    }
    return true;
}

// Copies the file's history into the server's, in its order, under keys after
// the server's own (each undelete still naming its deletion); everything, or
// (into a server that holds subjects already) the entries of the file's
// subjects, without those of the file as a whole. Counts the entries the file
// gave and the entries the server took.
bool copyHistory(QSqlDatabase file, QSqlDatabase server, bool everything, qint64 *given, qint64 *copied,
                 QString *error)
{
    // The server's highest History ID, 0 for an empty table. Every copied ID, and every reference
    // to an undone entry, is shifted by it. With a server maximum of 120, file entry 7 becomes
    // 127, and an undelete that names entry 5 names 125.
    QVariant top;
    if (!run(server, QStringLiteral("SELECT coalesce(max(\"ID\"), 0) FROM \"History\""), error, &top))
        return false;
    const qint64 offset = top.toLongLong();
    const QStringList fields = QStringList{QStringLiteral("ID")} + History::columns();
    QStringList columns;
    for (const QString &field : fields)
        columns << Schema::quoted(field);
    // Into a server that already holds subjects, only entries with a Code are copied. Entries with
    // an empty Code belong to the file as a whole, not to one of its subjects.
    const QString which = everything ? QString() : QStringLiteral(" WHERE \"Code\" <> ''");
    QVariant entries;
    // The count uses the same filter as the read, so given is the number of entries actually sent,
    // and the caller's later history check can rely on it.
    if (!run(file, QStringLiteral("SELECT count(*) FROM \"History\"") + which, error, &entries))
        return false;
    *given = entries.toLongLong();
    QSqlQuery read(file);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1 FROM \"History\"%2 ORDER BY \"ID\"")
                       .arg(columns.join(QStringLiteral(", ")), which))) {
        *error = Engine::text(read.lastError());
        return false;
    }
    // The last of the fields is handled as the ID of the entry an undo undoes. The middle ones,
    // from 1 up to but not including it, are copied as text.
    const int undoes = int(fields.size()) - 1;
    const BulkCopy::Result result =
        BulkCopy::copy(read, server, QStringLiteral("History"), fields, {}, [&](const QSqlQuery &row, QStringList &values) {
            // Each row is sent as text. The ID is shifted past the server's entries, so copied
            // entries never take a key the server already holds.
            values << QString::number(row.value(0).toLongLong() + offset);
            for (int i = 1; i < undoes; ++i)
                values << (row.isNull(i) ? QStringLiteral("") : row.value(i).toString());
            const qint64 undone = row.value(undoes).toLongLong();
            // Only a positive reference is shifted. A value of 0 or the empty text means no entry
            // is undone and is written as the empty text, so no entry appears to undo the server's
            // own entry at the offset.
            values << (undone > 0 ? QString::number(undone + offset) : QStringLiteral(""));
        });
    *copied = result.rows;
    if (!result.ok()) {
        *error = Engine::text(result.error);
        return false;
    }
    // The server's own entries go on after the copied ones.
    return *copied == 0 || run(server, BulkCopy::raiseNumbering(QStringLiteral("History"), QStringLiteral("ID")), error);
}

// Gives -1 on failure, with error set. Callers chain the counts, so the first failure skips the
// rest and its error is the one reported.
qint64 count(QSqlDatabase db, const QString &table, QString *error)
{
    QVariant value;
    if (!run(db, QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(table)), error, &value))
        return -1;
    return value.toLongLong();
}

// Opens a connection to the server of the setting (nothing of the schema is
// looked at yet).
// Why the setting names no server to work on, or the empty text.
QString notAServer(const DatabaseSetting &server)
{
    // An Invalid setting reports its own problem; a valid setting for a file is refused, and the
    // message names the file it uses.
    if (server.kind() == DatabaseSetting::Server)
        return QString();
    return server.kind() == DatabaseSetting::Invalid
               ? server.problem()
               : QStringLiteral("the program's setting names no server (Noravel.conf, or NORAVEL_DATABASE); it uses "
                                "the file %1")
                     .arg(server.address());
}

// holder owns the engine for the caller's scope and engine points into it. connectOnly opens the
// named connection without judging the schema, so each command decides itself what a version of 0,
// older or newer means.
QString connectServer(const DatabaseSetting &server, const Connection &connection, ServerEngine **engine,
                      std::unique_ptr<ServerEngine> &holder)
{
    if (const QString problem = notAServer(server); !problem.isEmpty())
        return problem;
    holder = std::make_unique<ServerEngine>(server);
    *engine = holder.get();
    return holder->connectOnly(connection.name(), AssessmentStore::busyTimeout());
}

// Opens the file read-only in spirit: the file checked and read is a copy.
QString openFile(const QString &path, const Connection &connection)
{
    // Both callers pass either the staged copy or the initial database, so no file the user named
    // is opened here directly.
    return SqliteFile::open(connection.name(), path, AssessmentStore::busyTimeout());
}

// Maps each check verdict to the phrase that follows "cannot be used:". Usable, and any value
// outside the switch, give the empty text.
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

// Copies the file into the staging folder while holding the engine's shared
// lock on it, so that the copy is one committed state and the file itself is
// never opened for writing by what follows, and checks the copy as a restore
// source is checked. Returns why the file cannot be used, or the empty text.
QString stageCopy(const QString &source, QTemporaryDir &staging, QString *copy)
{
    // The cheap checks come first, so that a wrong path or a plain non-database is reported before
    // any folder is made or lock asked for.
    if (!QFileInfo(source).isFile())
        return QStringLiteral("%1: there is no such file.").arg(source);
    // Copying the bytes now would leave the journal behind, so the file is refused; the message
    // tells the user how to let sqlite3 apply the journal first.
    if (SqliteFile::crashLeftovers(source))
        return QStringLiteral("%1: a crash left a journal beside the file that still has to be applied to it. "
                              "Open the file once with the sqlite3 tool (sqlite3 FILE 'PRAGMA integrity_check'), "
                              "then try again.")
            .arg(source);
    // A file that plainly holds no database is said to be so, before its
    // lock is asked for (which it cannot give).
    {
        QFile probe(source);
        if (!probe.open(QIODevice::ReadOnly))
            return QStringLiteral("%1 cannot be read: %2").arg(source, probe.errorString());
        // Every SQLite database starts with the 16 bytes "SQLite format 3" and a zero byte. The
        // 16-byte QByteArray keeps that zero byte, so the comparison covers the whole header; a
        // file shorter than 16 bytes never matches.
        const QByteArray head = probe.read(16);
        if (head.isEmpty())
            return QStringLiteral("%1 cannot be used: the file is empty.").arg(source);
        if (head != QByteArray("SQLite format 3\0", 16))
            return QStringLiteral("%1 cannot be used: the file is not a database.").arg(source);
    }
    // The folder and the copy in it are removed when the caller's QTemporaryDir goes, so the copy
    // lasts exactly as long as the import or restore that uses it.
    if (!staging.isValid())
        return QStringLiteral("No temporary folder could be made: %1").arg(staging.errorString());
    *copy = staging.filePath(QStringLiteral("staged.skn"));
    {
        // Without the lock no copy can be known to be one committed state:
        // another program could be writing the file meanwhile.
        SqliteFile::Lock lock(source, SqliteFile::Lock::Shared, AssessmentStore::busyTimeout());
        // InUse is told apart from other lock failures so that the user is asked to close the
        // other program instead of being told the file cannot be locked.
        if (lock.result() == SqliteFile::Lock::InUse)
            return QStringLiteral("%1 is in use by another program (%2); close it and try again.")
                .arg(source, lock.error());
        if (!lock.held())
            return QStringLiteral("%1 cannot be locked for reading (%2), so a copy of it could not be known to be "
                                  "whole.")
                .arg(source, lock.error());
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("%1 cannot be read: %2").arg(source, in.errorString());
        QFile out(*copy);
        if (!out.open(QIODevice::WriteOnly))
            return QStringLiteral("The copy %1 cannot be written: %2").arg(*copy, out.errorString());
        // Copies in 1 MiB blocks. An empty block with no error is the end of the file, and a short
        // write counts as a failure, so the copy is never silently cut short.
        while (!in.atEnd()) {
            const QByteArray block = in.read(1 << 20);
            if (block.isEmpty() && in.error() != QFileDevice::NoError)
                return QStringLiteral("%1 cannot be read: %2").arg(source, in.errorString());
            if (out.write(block) != block.size())
                return QStringLiteral("The copy %1 cannot be written: %2").arg(*copy, out.errorString());
        }
    }
    // The copy is checked after the lock block has ended and the lock is gone, so the source file
    // is free for others while the check runs.
    const AssessmentStore::FileCheck check = AssessmentStore::checkFile(*copy);
    if (check.verdict != AssessmentStore::FileCheck::Usable)
        return QStringLiteral("%1 cannot be used: %2 (%3).").arg(source, verdictText(check), check.detail);
    return QString();
}

// Makes the schema and the question texts and settings row of the initial
// file in the empty database, in one transaction. Returns why not, or the
// empty text.
QString createTables(ServerEngine &engine, QSqlDatabase &db, const QString &initialFile,
                     const ServerSetup::Progress &progress)
{
    // The initial database is a file that supplies the first QUS and Theme rows; it is opened
    // under its own guard, which closes it when this function returns.
    Connection initial(QStringLiteral("initial"));
    if (const QString problem = openFile(initialFile, initial); !problem.isEmpty())
        return QStringLiteral("The initial database %1 cannot be opened: %2").arg(initialFile, problem);
    QString error;
    QVariant initialVersion;
    // Its version decides which fields copyRows reads from the initial database's QUS and Theme.
    if (!run(initial.db(), QStringLiteral("PRAGMA user_version"), &error, &initialVersion))
        return QStringLiteral("The initial database %1 cannot be read: %2").arg(initialFile, error);
    say(progress, QStringLiteral("Creating the tables of version %1 ...").arg(Schema::Version));
    // Every failure after BEGIN goes through this lambda, so the transaction is rolled back and
    // the message always ends with "Nothing was changed."
    auto undone = [&](const QString &what) { return rolledBack(db, what + QStringLiteral(" Nothing was changed.")); };
    if (!run(db, engine.beginWrite(), &error))
        return QStringLiteral("Cannot begin: %1").arg(error);
    for (const QString &statement : engine.createStatements(Schema::current())) {
        if (!run(db, statement, &error))
            return undone(QStringLiteral("The schema could not be created: %1.").arg(error));
    }
    // Only the question texts and the settings row are copied; a new database starts with no
    // subjects and no history. Both names are tables of Schema, so the dereferences below find a
    // table.
    for (const QString &name : {QStringLiteral("QUS"), QStringLiteral("Theme")}) {
        qint64 copied = 0;
        // A total of 0 keeps copyRows silent; the per-table count is reported on the next line
        // instead.
        if (!copyRows(initial.db(), initialVersion.toInt(), db, *Schema::table(name), 0, progress, &copied, &error))
            return undone(QStringLiteral("The rows of %1 could not be written: %2.").arg(name, error));
        say(progress, QStringLiteral("  %1: %2 rows").arg(name).arg(copied));
    }
    // Tables and rows become visible together or not at all; a failed COMMIT is rolled back like
    // any other step.
    if (!run(db, QStringLiteral("COMMIT"), &error))
        return undone(QStringLiteral("The new tables could not be committed: %1.").arg(error));
    return QString();
}

// A database made already: brought up to this release as the first start of
// a workstation would do it (its schema upgraded, its counts kept), and who
// may do what set up again, in one transaction. Returns why not, or the empty
// text; done says what was done.
QString setUpExisting(ServerEngine &engine, QSqlDatabase &db, QString *done)
{
    {
        // Opening through the engine upgrades an older schema and keeps the counts, as a
        // workstation's first start does. The connection is dropped when the block ends, before
        // the access transaction begins on db.
        Connection opened(QStringLiteral("upgrade"));
        if (const QString refusal = engine.open(opened.name(), AssessmentStore::busyTimeout()); !refusal.isEmpty())
            return QStringLiteral("The database cannot be used: %1").arg(refusal);
    }
    QString error;
    auto undone = [&](const QString &what) {
        return rolledBack(db, what + QStringLiteral(" Its access was left as it was."));
    };
    // The owner's statements can be run again, so this runs on every database, already set up or
    // not.
    if (!run(db, engine.beginWrite(), &error))
        return QStringLiteral("Cannot begin: %1").arg(error);
    for (const QString &statement : ServerAccess::ownerStatements(Schema::current())) {
        // The message names the owner because an error here typically means the connected role may
        // not replace the functions and triggers.
        if (!run(db, statement, &error))
            return undone(QStringLiteral("Only the database's owner sets it up, and the server refused: %1.").arg(error));
    }
    if (!run(db, QStringLiteral("COMMIT"), &error))
        return undone(QStringLiteral("The database's access could not be committed: %1.").arg(error));
    *done = QStringLiteral("The database is ready: its tables are of version %1 and who may do what in it is set up.")
                .arg(Schema::Version);
    return QString();
}

// Whether the workstations can work: their role has its rights, or the
// statements that make it, for the server's administrator.
QString workstationsReport(QSqlDatabase &db)
{
    const QString role = ServerAccess::workstationRole();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // One query checks the role and also gives the schema and database names that the
    // administrator's statements need. The role's name is quoted directly because it is the
    // program's fixed name.
    if (query.exec(QStringLiteral("SELECT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = '%1'), "
                                  "current_schema(), current_database()")
                       .arg(role))
        && query.next() && query.value(0).toBool())
        return QStringLiteral("The workstations' role %1 may read every table, add, change and delete subjects, "
                              "change the settings and the question texts, and add to the history; nothing more.")
            .arg(role);
    // Reached only when the role is missing or the query failed; the names then fill in the
    // statements and the psql command printed for the administrator.
    const QString schema = query.value(1).toString();
    const QString database = query.value(2).toString();
    QString text = QStringLiteral("The workstations' role %1 does not exist on the server yet. The server's "
                                  "administrator makes it and runs this command again:\n"
                                  "    runuser -u postgres -- createuser %1\n"
                                  "or runs these statements as the server's superuser in the database (runuser -u "
                                  "postgres -- psql -d %2):\n")
                       .arg(role, Schema::quoted(database));
    for (const QString &statement : ServerAccess::administratorStatements(Schema::current(), schema))
        text += QStringLiteral("    %1;\n").arg(statement);
    // trimmed drops the newline after the last statement, so the report ends without an empty
    // line.
    return text.trimmed();
}

} // namespace

namespace ServerSetup {

// The version tells the cases apart: below 0 the database cannot be read, 0 means it has no tables
// of the program, a positive value is the schema version, and above Version means a newer release
// wrote it.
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
    if (version > Schema::Version)
        return failure(QStringLiteral("The database was written by a newer release of the program (version %1; this "
                                      "release knows versions up to %2). Nothing was changed.")
                           .arg(version)
                           .arg(Schema::Version));
    QString done;
    // An existing database, of any version up to this release, is upgraded and set up again;
    // nothing is created, and the initial file is not opened.
    if (version > 0) {
        say(progress, QStringLiteral("The database already holds the program's tables (version %1): nothing is created.")
                          .arg(version));
        if (const QString made = setUpExisting(*engine, db, &done); !made.isEmpty())
            return failure(made);
    } else if (const QString made = createTables(*engine, db, initialFile, progress); !made.isEmpty()) {
        return failure(made);
    } else {
        done = QStringLiteral("The database is ready: the program's tables, the question texts and the settings "
                              "row were created (schema version %1).")
                   .arg(Schema::Version);
    }
    // Every success ends with the workstations' report, whether their role exists yet or not.
    return {true, done + u'\n' + workstationsReport(db)};
}

// The order is: stage and check the file, count its rows, connect and require exactly this
// version, then one transaction. In it: lock, refuse clashing codes, copy IDE and Answer, take QUS
// and Theme only into an empty server, copy the history, add the import's entry, recount, and
// commit.
Result importFile(const DatabaseSetting &server, const QString &file, const Progress &progress)
{
    const QString source = QFileInfo(file).absoluteFilePath();
    say(progress, QStringLiteral("Checking %1 ...").arg(source));
    QTemporaryDir staging;
    QString copy;
    if (const QString problem = stageCopy(source, staging, &copy); !problem.isEmpty())
        return failure(problem + QStringLiteral(" Nothing was imported."));

    Connection fileConnection(QStringLiteral("import-file"));
    if (const QString problem = openFile(copy, fileConnection); !problem.isEmpty())
        return failure(QStringLiteral("%1 cannot be opened: %2").arg(source, problem));
    QSqlDatabase fileDb = fileConnection.db();
    QString error;
    QVariant fileVersion;
    if (!run(fileDb, QStringLiteral("PRAGMA user_version"), &error, &fileVersion))
        return failure(QStringLiteral("%1 cannot be read: %2").arg(source, error));
    const qint64 fileSubjects = count(fileDb, QStringLiteral("IDE"), &error);
    // The counts are chained, so a failed first count skips the second and its error is the one
    // reported.
    const qint64 fileAnswers = fileSubjects < 0 ? -1 : count(fileDb, QStringLiteral("Answer"), &error);
    if (fileAnswers < 0)
        return failure(QStringLiteral("%1 cannot be read: %2").arg(source, error));
    say(progress, QStringLiteral("The file holds %1 subjects and %2 answer rows.").arg(fileSubjects).arg(fileAnswers));
    // A file without subjects is refused, since importing it would add only an import entry and,
    // into an empty server, its settings.
    if (fileSubjects == 0)
        return failure(QStringLiteral("%1 holds no subjects: there is nothing to import (a wrong file, or the new "
                                      "database that ships with the program?). Nothing was imported.")
                           .arg(source));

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
    // Import writes the fields of this version exactly, so an older server must first be upgraded
    // by a workstation and a newer one refused.
    if (version != Schema::Version)
        return failure(QStringLiteral("The database is of version %1 and this release writes version %2; start the "
                                      "program once against it (it upgrades an older one), or use the release that "
                                      "matches it. Nothing was changed.")
                           .arg(version)
                           .arg(Schema::Version));

    // One transaction. Every write of the program's tables waits (a
    // registration claims its code under the same lock), so that the codes
    // compared and the counts are the server's own.
    auto undone = [&](const QString &what) {
        return failure(rolledBack(db, what + QStringLiteral(" Nothing was imported.")));
    };
    if (!run(db, engine->beginWrite(), &error))
        return failure(QStringLiteral("Cannot begin: %1").arg(error));
    // serialiseCodes comes before the lock so that registrations, which claim their code under the
    // same lock, wait for the import. EXCLUSIVE mode still lets other sessions read the tables but
    // not write them.
    if (!run(db, engine->serialiseCodes(), &error)
        || !run(db, QStringLiteral("LOCK TABLE \"IDE\", \"Answer\", \"QUS\", \"Theme\", \"History\" IN EXCLUSIVE MODE"),
                &error))
        return undone(QStringLiteral("The program's tables could not be locked (another workstation is writing?): %1.")
                          .arg(error));
    const qint64 serverSubjects = count(db, QStringLiteral("IDE"), &error);
    const qint64 serverAnswers = serverSubjects < 0 ? -1 : count(db, QStringLiteral("Answer"), &error);
    const qint64 serverEntries = serverAnswers < 0 ? -1 : count(db, QStringLiteral("History"), &error);
    if (serverEntries < 0)
        return undone(QStringLiteral("The server's tables cannot be read: %1.").arg(error));
    // Only subjects and answer rows decide emptiness: a new database already holds QUS and Theme
    // rows, and its history may hold entries.
    const bool serverEmpty = serverSubjects == 0 && serverAnswers == 0;
    say(progress, QStringLiteral("The server holds %1 subjects and %2 answer rows.").arg(serverSubjects).arg(serverAnswers));

    if (!serverEmpty) {
        // The codes of the file, compared on the server.
        say(progress, QStringLiteral("Comparing the codes of the file with the server's ..."));
        // ON COMMIT DROP ties the temporary table to this transaction, so no later run finds it.
        // The "C" collation compares codes by their code points.
        if (!run(db, QStringLiteral("CREATE TEMPORARY TABLE noravel_import_codes (code text COLLATE \"C\") ON COMMIT "
                                    "DROP"),
                 &error))
            return undone(error);
        QSqlQuery read(fileDb);
        read.setForwardOnly(true);
        // UNION removes duplicates, so each code is sent once, including an Answer code that no
        // IDE row holds.
        if (!read.exec(QStringLiteral("SELECT Code FROM IDE UNION SELECT Code FROM Answer")))
            return undone(Engine::text(read.lastError()));
        const BulkCopy::Result sent =
            BulkCopy::copy(read, db, QStringLiteral("noravel_import_codes"), {QStringLiteral("code")});
        if (!sent.ok())
            return undone(Engine::text(sent.error));
        QSqlQuery shared(db);
        shared.setForwardOnly(true);
        // LIMIT 11 is one more than the ten shown, enough to know whether ", ..." has to follow
        // the list.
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
    // A copy that reports success but took fewer rows than the file holds is also a failure; with
    // no error text, the message gives the two row counts instead.
    if (!copyRows(fileDb, fileVersion.toInt(), db, *Schema::table(u"IDE"), fileSubjects, progress, &subjects, &error)
        || subjects != fileSubjects)
        return undone(QStringLiteral("The subjects could not be written: %1.")
                          .arg(error.isEmpty() ? QStringLiteral("the server took %1 of %2 rows").arg(subjects).arg(fileSubjects)
                                               : error));
    say(progress, QStringLiteral("Importing the answers ..."));
    qint64 answers = 0;
    if (!copyRows(fileDb, fileVersion.toInt(), db, *Schema::table(u"Answer"), fileAnswers, progress, &answers, &error)
        || answers != fileAnswers)
        return undone(QStringLiteral("The answers could not be written: %1.")
                          .arg(error.isEmpty() ? QStringLiteral("the server took %1 of %2 rows").arg(answers).arg(fileAnswers)
                                               : error));
    // Into an empty server the file's question texts and settings replace the server's: the rows
    // are deleted, then copied, all in the same transaction.
    if (serverEmpty) {
        say(progress, QStringLiteral("Taking the file's question texts and settings ..."));
        for (const QString &name : {QStringLiteral("QUS"), QStringLiteral("Theme")}) {
            qint64 copied = 0;
            if (!run(db, QStringLiteral("DELETE FROM %1").arg(Schema::quoted(name)), &error)
                || !copyRows(fileDb, fileVersion.toInt(), db, *Schema::table(name), 0, progress, &copied, &error))
                return undone(QStringLiteral("The rows of %1 could not be written: %2.").arg(name, error));
        }
    } else {
        say(progress, QStringLiteral("The server keeps its own question texts and settings."));
    }

    // The subjects' history comes with them (a file of an older version has
    // none), and the import is one entry of the server's history.
    qint64 entriesGiven = 0, entries = 0;
    // Version 4 brought the History table, so an older file has none to copy.
    if (fileVersion.toInt() >= 4) {
        say(progress, QStringLiteral("Importing the subjects' history ..."));
        // The entries keep the times they were made at.
        if (!run(db, ServerAccess::keepEntryTimes(true), &error)
            || !copyHistory(fileDb, db, serverEmpty, &entriesGiven, &entries, &error)
            || !run(db, ServerAccess::keepEntryTimes(false), &error))
            return undone(QStringLiteral("The history could not be written: %1.").arg(error));
    }
    {
        // The import's entry names the full path of the source file, not the staged copy.
        const History::Entry entry = History::event(History::Action::Import, History::Source::Import,
                                                    {{QStringLiteral("File"), QString(), source}});
        QSqlError failure;
        // The queries stay alive until the transaction ends, because a failed transaction frees no
        // statement; they go when this block ends.
        QList<QSqlQuery> alive; // until the transaction has ended: a failed transaction frees no statement
        if (!History::writeEntries(db, {entry}, alive, &failure, &error))
            return undone(QStringLiteral("The import's entry could not be written: %1.")
                              .arg(failure.isValid() ? Engine::text(failure) : error));
    }

    // What the server holds now is compared with what it held and what the
    // file gave: a row the server dropped without a word (a trigger of an
    // administrator's, say) undoes the whole import.
    const qint64 subjectsAfter = count(db, QStringLiteral("IDE"), &error);
    // The recount uses the same chain as before, so the first failed count is the one reported.
    const qint64 answersAfter = subjectsAfter < 0 ? -1 : count(db, QStringLiteral("Answer"), &error);
    const qint64 entriesAfter = answersAfter < 0 ? -1 : count(db, QStringLiteral("History"), &error);
    if (entriesAfter < 0)
        return undone(QStringLiteral("The server's tables cannot be counted: %1.").arg(error));
    // Each table must hold exactly its earlier rows plus the file's: with 40 subjects on the
    // server and 25 in the file, anything other than 65 undoes the import.
    if (subjectsAfter != serverSubjects + fileSubjects || answersAfter != serverAnswers + fileAnswers)
        return undone(QStringLiteral("The counts do not add up: the server would hold %1 subjects and %2 answer rows, "
                                     "not %3 and %4.")
                          .arg(subjectsAfter)
                          .arg(answersAfter)
                          .arg(serverSubjects + fileSubjects)
                          .arg(serverAnswers + fileAnswers));
    // The 1 is the import's own entry. With 300 entries on the server and 50 given, the server
    // must hold 351.
    if (entriesAfter != serverEntries + entriesGiven + 1)
        return undone(QStringLiteral("The history does not add up: the file gave %1 entries, and the server would "
                                     "hold %2 entries, not %3.")
                          .arg(entriesGiven)
                          .arg(entriesAfter)
                          .arg(serverEntries + entriesGiven + 1));
    // Until this COMMIT no other session sees any imported row, and a failed COMMIT is rolled back
    // like the other steps.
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

// The order is: stage and check the file, begin the replacement, write what the server holds to a
// new kept file, load the copy, add the restore's entry, and commit. Each step runs only if the
// one before succeeded.
Result restoreFile(const DatabaseSetting &server, const QString &file, const QString &keptFolder,
                   const Progress &progress)
{
    const QString source = QFileInfo(file).absoluteFilePath();
    say(progress, QStringLiteral("Checking %1 ...").arg(source));
    QTemporaryDir staging;
    QString copy;
    if (const QString problem = stageCopy(source, staging, &copy); !problem.isEmpty())
        return failure(problem + QStringLiteral(" Nothing was restored."));
    // The setting is checked here, before connecting, because ServerTransfer is built from the
    // setting directly and not through connectServer.
    if (const QString problem = notAServer(server); !problem.isEmpty())
        return failure(QStringLiteral("Cannot connect to the server: %1").arg(problem));

    say(progress, QStringLiteral("Connecting to %1 ...").arg(server.address()));
    ServerTransfer transfer(server);
    // For NotOwner the result's error text is the owner's role name, which the message puts into
    // the setting it suggests.
    auto serverFailure = [](const ServerTransfer::Result &result) {
        switch (result.status) {
        case ServerTransfer::Result::NotOwner:
            return QStringLiteral("Only the database's owner, the role \"%1\", restores a backup into it; run this "
                                  "command with a setting that names that role (for example NORAVEL_DATABASE='... "
                                  "user=%1').")
                .arg(result.error);
        case ServerTransfer::Result::Busy:
            return QStringLiteral("Another workstation held the tables too long: %1.").arg(result.error);
        case ServerTransfer::Result::ConnectionLost:
            return QStringLiteral("The connection to the server was lost: %1.").arg(result.error);
        default: return result.error + u'.';
        }
    };
    // The replacement begins before anything is kept, so a server that refuses the restore, for a
    // role that is not the owner or for busy tables, leaves no kept file behind.
    if (const ServerTransfer::Result begun = transfer.beginReplace(); !begun.ok())
        return failure(QStringLiteral("Cannot begin the restore: %1 Nothing was restored.").arg(serverFailure(begun)));

    // What the server holds is kept first, so that a wrong restore can be undone.
    if (!QDir().mkpath(keptFolder))
        return failure(QStringLiteral("The folder %1 cannot be made. Nothing was restored.").arg(keptFolder));
    // The stamp is in UTC, to the second. A second restore within the same second gets " (2)"
    // added to the name, then " (3)", until the name is free.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString kept = QDir(keptFolder).filePath(QStringLiteral("before-restore-%1.mdbB").arg(stamp));
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = QDir(keptFolder).filePath(QStringLiteral("before-restore-%1 (%2).mdbB").arg(stamp).arg(n));
    QFile keeping(kept);
    // NewOnly fails if the name was taken in the meantime, so no earlier kept copy is overwritten.
    // The copy holds subjects' data, so only its owner may read or write it.
    if (!keeping.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !keeping.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return failure(QStringLiteral("%1 cannot be written: %2. Nothing was restored.").arg(kept, keeping.errorString()));
    say(progress, QStringLiteral("Keeping what the server holds in %1 ...").arg(kept));
    ServerTransfer::Result step = transfer.writeFile(kept);
    // The kept copy must reach the disk (fsync) and pass the same check as a restore source before
    // the restore may go on; otherwise the step becomes a failure.
    if (step.ok() && (::fsync(keeping.handle()) != 0
                      || AssessmentStore::checkFile(kept).verdict != AssessmentStore::FileCheck::Usable))
        step = {ServerTransfer::Result::Failed, QStringLiteral("the copy could not be written whole")};
    keeping.close();
    if (!step.ok()) {
        // A partial or unchecked copy is removed, so every kept file that remains passed the
        // check.
        QFile::remove(kept);
        return failure(QStringLiteral("What the server holds could not be kept in %1: %2 Nothing was restored.")
                           .arg(kept, serverFailure(step)));
    }

    say(progress, QStringLiteral("Restoring %1 ...").arg(source));
    int reported = 0;
    // Progress uses the same tenths rule as copyRows, here over the rows loaded in total.
    step = transfer.loadFile(copy, [&](qint64 done, qint64 total) {
        const int tenth = total > 0 ? int(done * 10 / total) : 10;
        if (tenth > reported && total >= ReportedRows) {
            reported = tenth;
            say(progress, QStringLiteral("  %1 of %2 rows").arg(done).arg(total));
        }
        return true;
    });
    // The restore's entry is written in the same transaction as the loaded rows and is committed
    // with them.
    if (step.ok())
        step = transfer.addEntries({History::event(History::Action::Restore, History::Source::Restore,
                                                   {{QStringLiteral("File"), QString(), source}})});
    if (step.ok())
        step = transfer.commit();
    // Any failed step after the kept copy returns before the commit, and the kept file stays in
    // place for the user.
    if (!step.ok())
        return failure(QStringLiteral("The restore could not be completed: %1 The server was left as it was; the "
                                      "copy of what it holds stays in %2.")
                           .arg(serverFailure(step), kept));
    return {true, QStringLiteral("Restored %1 into the server. What the server held before is kept in %2.")
                      .arg(source, kept)};
}

} // namespace ServerSetup
