#pragma once

#include <optional>

// The work the program does without a window, chosen by its first argument:
//   Noravel --export PATH        every subject to PATH (.csv, .xlsx or .sav),
//                                for a clinic that schedules it
//   Noravel --create-database    the program's tables in the empty database of
//                                a clinic's server (DatabaseCommands)
//   Noravel --import FILE        an existing DGBH.skn moved into that server
// Each also takes its argument joined by "=". They need no display, and work
// in the program folder, on the database its setting names, as the windows
// do. Progress and errors go to the terminal in plain English; the exit
// status is 0 only when the work is complete (1 when it failed, 2 when the
// arguments are wrong).
namespace CommandLine {

// The exit status when the arguments ask for such work; nothing when the
// program is to open its windows as usual. Called before any application
// object exists.
std::optional<int> run(int argc, char *argv[]);

} // namespace CommandLine
