#pragma once

#include <QString>

// Setting up a clinic's server from the command line (CommandLine chooses
// them), with the program folder as the working folder, whose setting
// (Noravel.conf or NORAVEL_DATABASE) names the server. Progress goes to
// standard output, errors to standard error, in plain English; each returns
// the exit status (0 only when the work is complete, 1 when it failed).
namespace DatabaseCommands {

// Makes the program's tables, question texts and settings row in the empty
// database, or brings a database made already up to this release; sets up
// who may do what in it.
int createDatabase();
// Moves an existing DGBH.skn (an absolute path) into the database.
int importFile(const QString &file);
// Replaces the database's rows with a backup's (an absolute path), keeping
// what it held in the program folder's Back folder; the owner's alone.
int restoreFile(const QString &file);

} // namespace DatabaseCommands
