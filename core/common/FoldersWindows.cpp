// The Windows side of Folders: the setup program's places (the programs in
// the Program Files folder it chose, the clinic's data in the computer's
// ProgramData, the configuration beside the programs), the uninstall entry
// that only an administrator can write as the mark of its install, and who
// may change what such an install loads.
#include <QtGlobal>

#if defined(Q_OS_WIN)

#include "common/Folders.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include "common/WinFiles.h"

namespace Folders {

namespace {

// The setup program's entry in the list of installed programs (written by
// setup/windows/noravel.nsi under the computer's own registry, which only
// administrators may change).
constexpr wchar_t UninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Noravel";
constexpr char ProductFolder[] = "Noravel";

QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return folder;
}

// The folder the setup program installed into, from its uninstall entry in
// the 64-bit view of the computer's registry; empty when there is none.
QString installedFolder()
{
    wchar_t value[MAX_PATH * 2] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, UninstallKey, L"InstallLocation", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     nullptr, value, &size)
        != ERROR_SUCCESS)
        return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(value));
}

// The accounts that may change an install: the system, the administrators,
// Windows' installer service, and the owner of a file made by one of them
// (CREATOR OWNER stands for it in inherited entries).
bool trusted(PSID sid)
{
    static const wchar_t *const names[] = {
        L"S-1-5-18",     // SYSTEM
        L"S-1-5-32-544", // Administrators
        L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", // TrustedInstaller
        L"S-1-3-0",      // CREATOR OWNER
    };
    for (const wchar_t *name : names) {
        PSID known = nullptr;
        if (!ConvertStringSidToSidW(name, &known))
            continue;
        const bool same = EqualSid(sid, known);
        LocalFree(known);
        if (same)
            return true;
    }
    return false;
}

QString sidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return QStringLiteral("an account");
    const QString name = QString::fromWCharArray(text);
    LocalFree(text);
    return name;
}

// Why an account other than the administrators could change the entry at
// path with the rights given (or the entry's owner, who may give itself any
// right); empty when none can.
QString changeableWith(const QString &path, ACCESS_MASK rights)
{
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring name = WinFiles::native(path);
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &acl, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return QStringLiteral("%1 cannot be examined").arg(path);
    QString problem;
    if (!owner || !trusted(owner)) {
        problem = QStringLiteral("%1 belongs to %2, not to the administrators").arg(path, sidText(owner));
    } else if (!acl) {
        problem = QStringLiteral("%1 may be changed by every account (it has no access list)").arg(path);
    } else {
        for (DWORD i = 0; i < acl->AceCount && problem.isEmpty(); ++i) {
            void *entry = nullptr;
            if (!GetAce(acl, i, &entry))
                continue;
            const auto *header = static_cast<ACE_HEADER *>(entry);
            // Entries only handed down to what is made inside do not apply.
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
                continue;
            const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
            const PSID sid = PSID(const_cast<DWORD *>(&allowed->SidStart));
            if ((allowed->Mask & rights) != 0 && !trusted(sid))
                problem = QStringLiteral("%1 may be changed by %2").arg(path, sidText(sid));
        }
    }
    LocalFree(descriptor);
    return problem;
}

// Rights that change a file or what a folder holds.
constexpr ACCESS_MASK ChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES
                                     | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE
                                     | GENERIC_ALL;
// Rights over a folder above, that let its entries be renamed or replaced
// (making new entries beside them does not).
constexpr ACCESS_MASK ReplaceRights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// As changeableWith() for the entry, then for each folder above it up to
// the drive's root, whose entries another account must not be able to
// replace.
QString changeableBy(const QString &path)
{
    QString current = QDir::cleanPath(path);
    QString problem = changeableWith(current, ChangeRights);
    while (problem.isEmpty()) {
        const QString parent = QFileInfo(current).path();
        if (parent == current || parent.isEmpty() || QDir(parent).isRoot())
            break;
        problem = changeableWith(parent, ReplaceRights);
        current = parent;
    }
    return problem;
}

} // namespace

SystemPlaces systemPlaces()
{
    QString program = installedFolder();
    if (program.isEmpty())
        program = QDir(knownFolder(FOLDERID_ProgramFiles)).filePath(QString::fromLatin1(ProductFolder));
    // The configuration stays beside the programs, where only administrators
    // write; the data folder is the clinic's accounts' to write.
    return {program, QDir(knownFolder(FOLDERID_ProgramData)).filePath(QString::fromLatin1(ProductFolder)), program};
}

bool installedBySystem(const QString &programFolder, const SystemPlaces &places)
{
    const QString installed = installedFolder();
    if (installed.isEmpty())
        return false;
    const QString canonical = QFileInfo(installed).canonicalFilePath();
    return !canonical.isEmpty() && QDir::cleanPath(places.program).compare(installed, Qt::CaseInsensitive) == 0
           && QDir::cleanPath(programFolder).compare(canonical, Qt::CaseInsensitive) == 0;
}

QString systemInstallProblem(const Layout &layout)
{
    // The programs, their libraries and plugins, the skins, and the
    // configuration beside them.
    QString problem = changeableBy(layout.program);
    if (!problem.isEmpty())
        return problem;
    const QFileInfo configuration(layout.configuration);
    if (configuration.exists() || configuration.isSymLink()) {
        if (!configuration.isFile() || configuration.isSymLink() || configuration.isJunction())
            return QStringLiteral("%1 is not a plain file").arg(layout.configuration);
        return changeableWith(layout.configuration, ChangeRights);
    }
    return QString();
}

} // namespace Folders

#endif
