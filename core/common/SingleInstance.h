#pragma once

#include <QString>

// Only one instance of a program may work in a program folder at a time,
// whichever account started it. The guard is a kernel lock on a file in the
// folder (".<program>.lock", readable by every account), held for the life of
// the process: a crashed or killed instance leaves no guard behind. Only a
// read-only folder without that file gives each account a guard of its own. Each program has its own guard, so the main program and the updater
// do not keep each other out.
namespace SingleInstance {

// True when this process holds the program's guard of the folder (taken now
// or earlier); false when another running process holds it.
bool acquire(const QString &folder, const QString &program = QStringLiteral("Noravel"));

// Gives the guard of the folder up (tests only; the program keeps it).
void release(const QString &folder, const QString &program = QStringLiteral("Noravel"));

} // namespace SingleInstance
