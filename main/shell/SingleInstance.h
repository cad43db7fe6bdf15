#pragma once

#include <QString>

// Only one Noravel at a time may work in a program folder. The guard is a
// kernel lock on a file in the folder, held for the life of the process: a
// crashed or killed instance leaves no guard behind.
namespace SingleInstance {

// True when this process holds the guard of the folder (taken now or
// earlier); false when another running process holds it.
bool acquire(const QString &folder);

// Gives the guard of the folder up (tests only; the program keeps it).
void release(const QString &folder);

} // namespace SingleInstance
