#pragma once

#include <optional>

// Setting up a clinic's server from the command line, with no window and no
// display (the program folder's setting, Noravel.conf or NORAVEL_DATABASE,
// names the server):
//   Noravel --create-database   makes the program's tables, question texts and
//                               settings row in the empty database
//   Noravel --import FILE       moves an existing DGBH.skn into it
// Progress goes to standard output, errors to standard error, in plain
// English; the exit status is 0 only when the work is complete (1 when it
// failed, 2 when the arguments are wrong).
namespace DatabaseCommands {

// The exit status when the arguments ask for such work; nothing when the
// program is to open its windows as usual. Called before any application
// object exists.
std::optional<int> run(int argc, char *argv[]);

} // namespace DatabaseCommands
