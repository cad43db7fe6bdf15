#pragma once

#include <functional>

#include <QString>

class DatabaseSetting;

// Setting up a clinic's PostgreSQL database: making the program's schema in
// an empty database, and moving an existing DGBH.skn into it. Both run in one
// transaction: a failure leaves the server as it was. Their texts are plain
// English for the terminal of the person setting up the server.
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
// holds any of the program's tables is refused, and nothing is changed.
Result createDatabase(const DatabaseSetting &server, const QString &initialFile, const Progress &progress = {});

// Imports the subjects of an assessment database file, with their answers,
// into the database of the setting, after the rows already there and in the
// file's stored order. The file is only read: it is copied first (under the
// engine's shared lock, so the copy is one committed state) and the copy is
// checked as a restore source is. The server must hold the program's schema
// (createDatabase). A server that holds subjects already takes the file only
// when no code of the file is among its codes; into a server without
// subjects, the file's question texts and settings row come too (a server
// with subjects keeps its own). The counts of subjects and answer rows are
// compared afterwards; any difference undoes the whole import.
Result importFile(const DatabaseSetting &server, const QString &file, const Progress &progress = {});

} // namespace ServerSetup
