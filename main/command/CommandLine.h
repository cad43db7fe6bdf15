#pragma once

#include <optional>

// The work the program does without a window, chosen by its first argument,
// for a clinic that schedules it:
//   Noravel --export PATH    every subject to PATH (.csv, .xlsx or .sav)
// It needs no display. Progress and errors go to standard error in plain
// English; the exit status is 0 only when the work is complete (1 when it
// failed, 2 when the arguments are wrong).
namespace CommandLine {

// The exit status when the arguments ask for such work; nothing when the
// program is to open its windows as usual. Called before any application
// object exists.
std::optional<int> run(int argc, char *argv[]);

} // namespace CommandLine
