// The guard on Windows: a named mutex in the computer's Global namespace,
// so that one instance is seen from every account and every session (fast
// user switching, remote desktop). Its name is made from the program and
// its folder; its security descriptor lets every account open it, so that
// the second account sees the first account's guard rather than being
// refused without an answer. The handle is held for the life of the
// process: Windows closes it when the process ends in any way, and the
// object disappears with its last handle.
#include "common/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <windows.h>
#include <sddl.h>

namespace SingleInstance {

namespace {

QHash<QString, HANDLE> &heldGuards()
{
    static QHash<QString, HANDLE> guards;
    return guards;
}

// Windows compares file names without regard to letter case: both spellings
// of a folder name the same guard.
QString folderKey(const QString &folder)
{
    QString place = QFileInfo(folder).canonicalFilePath();
    if (place.isEmpty())
        place = QFileInfo(folder).absoluteFilePath();
    return QDir::toNativeSeparators(place).toLower();
}

QString guardKey(const QString &folder, const QString &program)
{
    return folderKey(folder) + u'\n' + program;
}

// Global\Noravel-<hash of the folder>: a kernel object's name may not hold
// a backslash after the namespace, and a folder's name may be long.
std::wstring guardName(const QString &folder, const QString &program)
{
    const QByteArray hash =
        QCryptographicHash::hash(folderKey(folder).toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return (QStringLiteral("Global\\") + program + u'-' + QString::fromLatin1(hash)).toStdWString();
}

} // namespace

bool acquire(const QString &folder, const QString &program)
{
    const QString key = guardKey(folder, program);
    if (heldGuards().contains(key))
        return true;

    // Every account may wait on the mutex and ask for its state; only its
    // maker (and the system and administrators) may do more with it.
    SECURITY_ATTRIBUTES attributes {};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = FALSE;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;OW)(A;;0x00100001;;;WD)", SDDL_REVISION_1, &descriptor, nullptr))
        attributes.lpSecurityDescriptor = descriptor;

    const std::wstring name = guardName(folder, program);
    HANDLE mutex = CreateMutexExW(&attributes, name.c_str(), 0, SYNCHRONIZE);
    const DWORD error = GetLastError();
    if (descriptor)
        LocalFree(descriptor);

    if (mutex && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    if (!mutex) {
        // A guard made by another account under a descriptor that lets this
        // one not even look at it is still a running instance.
        if (error == ERROR_ACCESS_DENIED)
            return false;
        return true; // no place for a guard at all: do not keep the clinic from working
    }
    heldGuards().insert(key, mutex);
    return true;
}

void release(const QString &folder, const QString &program)
{
    if (HANDLE mutex = heldGuards().take(guardKey(folder, program)))
        CloseHandle(mutex);
}

} // namespace SingleInstance
