#pragma once

#include <QString>
#include <QStringList>

#include "Schema.h"

// Who may do what in a clinic's server database. Two roles:
//
// - the owner, which owns the database and every object of the program in
//   it: it makes the tables (--create-database), moves files in (--import),
//   upgrades the schema to a new release and restores a backup;
// - the workstations' login role (workstationRole()), as which the
//   workstations and the accounts on the server's own machine work: it reads
//   every table and writes what the windows write, and no more. The subjects'
//   rows it may add, change and delete (never their keys); the question texts
//   and the settings row it may change; the history it may read and add to,
//   never change or delete (nor choose an entry's key); the version and the
//   kept counts it may only read. It owns nothing, so it can neither drop,
//   alter nor empty (TRUNCATE) a table, nor drop or replace a trigger or a
//   function of the program, nor reset a numbering.
//
// Beside the grants, the owner's objects guard themselves:
// - the function that keeps the counts (noravel_rows) runs as its owner
//   (SECURITY DEFINER) with a search path fixed to the program's schema and
//   the session's temporary tables last, so no table of a session's own can
//   take the place of the counts;
// - every history entry takes its time from the server's clock, not from the
//   workstation's (a trigger), except the entries the owner copies in with
//   their own times (an import, a restore: keepEntryTimes()).
namespace ServerAccess {

// The workstations' login role: noravel_workstation.
QString workstationRole();

// The statements that set up the above, safe to run again; run by the owner
// in the transaction that makes or upgrades the database, and by
// --create-database on a database already made. The workstations' grants are
// given only where that role exists; a role made later gets them from the
// next run.
QStringList ownerStatements(const Schema::Definition &definition);

// The workstations' grants as plain statements, for an administrator to run
// in the database (as the server's superuser) where the owner could not: the
// role made first, then its rights in the schema named.
QStringList administratorStatements(const Schema::Definition &definition, const QString &schema);

// Run in a transaction of the owner's before it copies history entries in
// with their own times (on), and after (off).
QString keepEntryTimes(bool keep);

} // namespace ServerAccess
