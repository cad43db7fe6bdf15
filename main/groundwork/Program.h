#pragma once

#include <functional>

#include <QString>

// The program's title and version, and its one way of ending.
namespace Program {

// "Noravel-Version:", the title of message boxes that name no title of their own.
QString applicationTitle();
// The title, a blank, the major version, ".", the minor version: "Noravel-Version: 2.0".
QString versionText();
QString versionText(int major, int minor);

// Ends the program at once: every window disappears without its close
// handler, the database is released and the process exits with the code.
void end(int exitCode = 0);

// Tests replace the ending with a handler that records it.
using EndHandler = std::function<void(int exitCode)>;
void setEndHandler(EndHandler handler);

} // namespace Program
