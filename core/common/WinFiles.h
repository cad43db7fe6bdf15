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

// What others may do with a file while it is open here. Nobody may rename
// or remove it meanwhile.
enum class Sharing {
    Read,      // read it
    ReadWrite, // read and write it (a library that writes it by its name)
};

// Creates a new file for reading and writing; an existing file or folder of
// that name refuses (EEXIST). A link or junction in the file's place is not
// followed.
int createNew(const QString &path, Sharing sharing = Sharing::Read);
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
// Whether the name leads to the descriptor's own file (the same volume and
// file number), not to another put in its place.
bool sameFile(int fd, const QString &path);
// Trades a descriptor of a file open for writing (made by createNew()) for
// a read-only one of the same file, not of whatever its name now leads to,
// that lets nobody else write, rename or remove it: `fd` is closed and set
// to -1. -1 with errno set when that fails (another program opened the file
// for writing meanwhile: EBUSY).
int keepForReading(int &fd);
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
