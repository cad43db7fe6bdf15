/*
 * Carries out the declared file calls through Windows' wide-character API. Each opener builds a
 * CreateFileW or ReOpenFile handle with the sharing and reparse-point flags its use asks for, and
 * descriptorOf() wraps that handle in a C library descriptor, so callers close it with _close().
 * Every failure passes through fail(), which stores errnoOf()'s value in errno and yields -1. The
 * calls that return bool turn that -1 into false with `== 0`.
 */
#include "common/WinFiles.h"

#include <cerrno>

#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <sddl.h>

namespace WinFiles {

namespace {

// Returns -1 on every path, so `fail(...) == 0` in the bool calls is always false while errno
// still gets set.
int fail(DWORD error)
{
    errno = errnoOf(error);
    return -1;
}

// On success the descriptor owns the handle, and closing the descriptor closes the handle. When
// the C library cannot take the handle, it is closed here so that it does not leak, and errno
// becomes EMFILE.
int descriptorOf(HANDLE handle, int flags)
{
    if (handle == INVALID_HANDLE_VALUE)
        return fail(GetLastError());
    const int fd = _open_osfhandle(intptr_t(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

} // namespace

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

int errnoOf(unsigned long error)
{
    // Any code not listed becomes EIO.
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_RESOLVE_FILENAME:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295: // ERROR_DISK_QUOTA_EXCEEDED, which MinGW-w64 does not name
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DIRECTORY:
        return EISDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}

// CREATE_NEW refuses a name that is taken (ERROR_FILE_EXISTS, so EEXIST), and
// FILE_FLAG_OPEN_REPARSE_POINT keeps a link in its place from being followed. FILE_SHARE_DELETE is
// never granted, so nobody can rename or remove the file while this handle is open.
int createNew(const QString &path, Sharing sharing)
{
    const DWORD share = sharing == Sharing::ReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    HANDLE handle = CreateFileW(native(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return descriptorOf(handle, _O_BINARY);
}

int openExisting(const QString &path, bool write)
{
    // Unlike the other openers, this one shares deletion and follows links. A read-only open also
    // passes _O_RDONLY, so the descriptor refuses writes.
    HANDLE handle = CreateFileW(native(path).c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0),
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    return descriptorOf(handle, _O_BINARY | (write ? 0 : _O_RDONLY));
}

int openReadOnly(const QString &path)
{
    HANDLE handle = CreateFileW(native(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return descriptorOf(handle, _O_BINARY | _O_RDONLY);
}

bool isPlainFile(int fd)
{
    BY_HANDLE_FILE_INFORMATION info {};
    const HANDLE handle = HANDLE(_get_osfhandle(fd));
    // A pipe or console fails the FILE_TYPE_DISK test. A link that openReadOnly() opened as itself
    // carries FILE_ATTRIBUTE_REPARSE_POINT and is refused too.
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK
           && GetFileInformationByHandle(handle, &info)
           && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool sameFile(int fd, const QString &path)
{
    const HANDLE handle = HANDLE(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // Opened for no access at all, which every sharing allows; as itself
    // when it is a link or junction.
    const HANDLE named = CreateFileW(native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A name that no longer leads anywhere counts as another file.
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION made {}, found {};
    // The volume serial number and the 64-bit file index, kept in two halves, identify a file. So
    // a different file put under the name compares unequal even when its contents are the same.
    const bool same = GetFileInformationByHandle(handle, &made) && GetFileInformationByHandle(named, &found)
                      && made.dwVolumeSerialNumber == found.dwVolumeSerialNumber
                      && made.nFileIndexHigh == found.nFileIndexHigh && made.nFileIndexLow == found.nFileIndexLow;
    CloseHandle(named);
    return same;
}

int keepForReading(int &fd)
{
    const HANDLE handle = HANDLE(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // A read handle that must share writing with the open write handle; once
    // that is closed, one that shares reading only, taken through it.
    const HANDLE bridge = ReOpenFile(handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    // Read before _close(), which can change the last error.
    const DWORD bridgeError = GetLastError();
    ::_close(fd);
    fd = -1;
    if (bridge == INVALID_HANDLE_VALUE)
        return fail(bridgeError);
    // Sharing reading only cannot coexist with another writer, so a program still holding the file
    // open for writing makes this fail with a sharing violation (EBUSY). The file is reached
    // through handles, never by name.
    const HANDLE reading = ReOpenFile(bridge, GENERIC_READ, FILE_SHARE_READ, 0);
    const DWORD error = GetLastError();
    CloseHandle(bridge);
    if (reading == INVALID_HANDLE_VALUE)
        return fail(error);
    return descriptorOf(reading, _O_BINARY | _O_RDONLY);
}

bool makePrivateFolder(const QString &path)
{
    // Full access for the folder's owner and the system, inherited by what
    // is made inside; no access inherited from the folder above.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
        return fail(GetLastError()) == 0;
    SECURITY_ATTRIBUTES attributes {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    // Fails with ERROR_ALREADY_EXISTS (EEXIST) when the name is taken, so an existing folder keeps
    // its own access list and the call reports false.
    const bool made = CreateDirectoryW(native(path).c_str(), &attributes);
    // The error is saved before LocalFree, which may change it.
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    return made || fail(error) == 0;
}

bool flush(int fd)
{
    const HANDLE handle = HANDLE(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    // FlushFileBuffers writes the data and the file's metadata, such as its size, to the disk.
    if (!FlushFileBuffers(handle))
        return fail(GetLastError()) == 0;
    return true;
}

bool replace(const QString &from, const QString &to)
{
    // MOVEFILE_REPLACE_EXISTING lets the rename overwrite the target in one call; without it, an
    // existing target would make the call fail.
    if (MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    return fail(GetLastError()) == 0;
}

bool remove(const QString &path)
{
    const std::wstring name = native(path);
    if (DeleteFileW(name.c_str()))
        return true;
    DWORD error = GetLastError();
    // DeleteFileW refuses a file with the read-only attribute (ERROR_ACCESS_DENIED). Only then is
    // that attribute cleared and the delete tried once more. When the attribute was not set, or
    // clearing it fails, the first error is reported.
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
            && SetFileAttributesW(name.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
            if (DeleteFileW(name.c_str()))
                return true;
            // A second refusal replaces the first error.
            error = GetLastError();
        }
    }
    return fail(error) == 0;
}

} // namespace WinFiles
