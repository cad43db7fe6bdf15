#pragma once

#include <functional>

#include <QString>

class DatabaseSetting;

// The owner's work on a clinic's PostgreSQL database: making the program's
// schema in an empty database (or bringing one up to this release, with who
// may do what in it), moving an existing DGBH.skn into it, and restoring a
// backup into it. Each runs in one transaction: a failure leaves the server
// as it was. Their texts are plain English for the terminal of the person
// setting up the server.
namespace ServerSetup {

// Told each step, one line at a time.
using Progress = std::function<void(const QString &line)>;

struct Result
{
    bool ok = false;
    QString message; // what was done, or why nothing was
};

// Makes the schema of this release in the empty database of the setting, and
// the question texts and the settings row from initialFile (an assessment
// database file: the DGBH.skn that ships with the program). A database that
// holds the program's tables already is brought up to this release instead
// (as the first start of a workstation would) and nothing is created in it.
// Either way who may do what is set up (ServerAccess), and the message says
// whether the workstations' role has its rights, or gives the statements
// that make it for the server's administrator. A database of a newer release,
// or with some of the program's tables but no version, is refused.
Result createDatabase(const DatabaseSetting &server, const QString &initialFile, const Progress &progress = {});

// Imports the subjects of an assessment database file, with their answers
// and their history, into the database of the setting, after the rows
// already there and in the file's stored order. The file is only read: it is
// copied first, under the engine's shared lock (a file whose lock cannot be
// taken is refused: its copy could not be known to be one committed state),
// and the copy is checked as a restore source is; a file without subjects is
// refused. The server must hold the program's schema (createDatabase). A
// server that holds subjects already takes the file only when no code of the
// file is among its codes; into a server without subjects, the file's
// question texts and settings row come too (a server with subjects keeps its
// own). The counts of subjects, answer rows and history entries are compared
// afterwards with what the server held and the file gave; any difference
// undoes the whole import.
Result importFile(const DatabaseSetting &server, const QString &file, const Progress &progress = {});

// Replaces every table of the server with the rows of a backup file (an
// assessment database of this release or an older one, as the backup window
// writes it), keys kept, as the backup window's restore does on the server:
// the file is only read (copied under its shared lock and the copy checked),
// and in one transaction that holds every table against other writers what
// the server holds is first written into a file in keptFolder, then replaced;
// the history gains an entry that names the file. Only the database's owner
// may restore: the workstations' role is refused before anything is written.
Result restoreFile(const DatabaseSetting &server, const QString &file, const QString &keptFolder,
                   const Progress &progress = {});

} // namespace ServerSetup
