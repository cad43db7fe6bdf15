#pragma once

// The file calls of the careful writers (the staged export file, the backup
// copy, the database's locks, the updater's checked copy) on Windows, where
// the C library's calls take file names in the ANSI code page and cannot
// replace a file by renaming. Every name goes to Windows' wide-character
// calls, so that folders with Persian letters and blanks work; files are
// handed back as C library descriptors (over a handle of their own), so
// that the code around them reads and writes them as on Linux. A failure
// sets errno to the nearest C library error (ENOSPC, EACCES, ENOENT, EEXIST,
// EROFS, EBUSY, EIO), which the callers already tell apart.
#include <QtGlobal>

#ifdef Q_OS_WIN

#include <string>

#include <QString>

namespace WinFiles {

// The name as Windows' wide-character calls take it (backslashes).
std::wstring native(const QString &path);

// errno's value for a Windows error code.
int errnoOf(unsigned long error);

// Creates a new file for writing; an existing file or folder of that name
// refuses (EEXIST). A link or junction in the file's place is not followed.
// Others may read the file meanwhile, not write or remove it.
int createNew(const QString &path);
// Opens an existing file, sharing it for reading, writing and removing with
// everyone (the database engine opens its files so).
int openExisting(const QString &path, bool write);

// Opens a file to read it, while nobody else may write, rename or remove it
// (others may still read it, and start it as a program). A link or junction
// in its place is opened as itself; isPlainFile() tells it apart.
int openReadOnly(const QString &path);
// Whether the descriptor's file is an ordinary file: no folder, link or
// junction.
bool isPlainFile(int fd);
// Makes a new folder that only this account (and the system) may enter.
bool makePrivateFolder(const QString &path);

// Writes the file's data and size to the disk (fsync).
bool flush(int fd);
// Gives `from` the name `to`, replacing a file of that name, also one that
// another program has open with sharing for removal, and returns only once
// the new name is on the disk (MOVEFILE_WRITE_THROUGH).
bool replace(const QString &from, const QString &to);
// Removes a file (also a read-only one).
bool remove(const QString &path);

} // namespace WinFiles

#endif
