#pragma once

#include <QString>

// A program folder that the system's package manager installed. Its
// programs are the package's files: the administrator updates them by
// installing a newer package, so the version check starts no updater there,
// and the updater and the setup program replace nothing in it. The package
// marks such a folder with a file of its own.
namespace PackageInstall {

// The name of the marker file in the program folder.
QString markerName();

// True when the folder holds the package's marker.
bool owns(const QString &programFolder);

} // namespace PackageInstall
