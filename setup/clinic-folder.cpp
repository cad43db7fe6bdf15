// noravel-clinic-folder: lays out Noravel's folders for the accounts of a
// clinic. ./setup.sh and the Debian package's maintainer scripts run it, as
// root or as the account that installs for itself:
//
//   noravel-clinic-folder programs FOLDER FILE...
//       The program folder, made when missing: it becomes writable by the
//       running account alone (root's, mode 0755, when root runs it), and
//       each FILE is laid into it, made anew under a name of its own and
//       renamed into its place (executable where FILE is, else 0644).
//   noravel-clinic-folder secure FOLDER
//       The same without files: for the package's program folder, whose
//       files dpkg lays.
//   noravel-clinic-folder data FOLDER INITIAL [--group GROUP] [--adopt] [--from OLD]
//       The data folder, made when missing: the group's (root:GROUP 2770)
//       or, without a group, the running account's alone. With --from, what
//       the folder OLD holds of the clinic's data (the database, its journal,
//       Back) is moved across where the data folder has none yet. Back is made
//       when missing, and INITIAL laid as the database where there is none.
//       With --adopt the database, its journal and Back are given to the
//       group for it to read and write (other accounts lose any access); the
//       guard is always made readable by every account of the group.
//   noravel-clinic-folder configuration OLD-FILE FOLDER
//       Moves a setting root wrote (OLD-FILE, root's own and writable by root
//       alone) to FOLDER/Noravel.conf where there is none.
//
// Whatever lies in a folder that others may write can be swapped for a link
// between a look and an action. So nothing here acts on a name there after
// a check: every file and folder is reached through a descriptor opened
// without following a link (openat, O_NOFOLLOW) from a descriptor of its
// folder, checked with fstat, and changed through that descriptor (fchown,
// fchmod); a file is made anew, exclusively, under a random name, and takes
// its name by link or rename, which never follow a link. The folders above
// the ones laid out may be written by root (or the running account) alone,
// or be sticky like /tmp.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const Database = "DGBH.skn";
const char *const Journal = "DGBH.skn-journal";
const char *const Back = "Back";
const char *const Guard = ".Noravel.lock";
const char *const UpdaterGuard = ".Noravelupdate.lock";
const char *const DataFolder = "Data";
const char *const Quarantine = "Quarantine";

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "Noravel: %s\n", what.c_str());
    std::exit(1);
}

void say(const std::string &what)
{
    std::fprintf(stderr, "Noravel: %s\n", what.c_str());
}

std::string error()
{
    return std::strerror(errno);
}

class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept
        : m_fd(other.release())
    {
    }
    Fd &operator=(Fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

const uid_t Me = ::geteuid();

bool ours(uid_t uid)
{
    return uid == 0 || uid == Me;
}

bool writableByOthers(const struct stat &status)
{
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

struct stat statOf(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        fail("cannot examine an open file: " + error());
    return status;
}

// The entry name in the folder, not followed; false when there is none.
bool entryOf(int folder, const char *name, struct stat &status)
{
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        fail(std::string("cannot examine ") + name + ": " + error());
    return false;
}

// Opens a folder's entry that is a folder, never through a link.
Fd openFolderAt(int folder, const char *name)
{
    return Fd(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Opens a folder's entry that is a regular file, never through a link, and
// never waiting on a pipe: an invalid Fd for anything else.
Fd openFileAt(int folder, const char *name, int flags = O_RDONLY)
{
    struct stat before {};
    if (!entryOf(folder, name, before) || !S_ISREG(before.st_mode))
        return Fd();
    Fd fd(::openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return Fd();
    const struct stat now = statOf(fd.get());
    if (!S_ISREG(now.st_mode) || now.st_ino != before.st_ino || now.st_dev != before.st_dev)
        return Fd();
    return fd;
}

std::string randomName(const char *base)
{
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        fail("no random numbers: " + error());
    std::string name = std::string(".") + base + ".";
    static const char digits[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        name += digits[b >> 4];
        name += digits[b & 15];
    }
    return name;
}

// Opens an absolute folder path from the root, one folder at a time, never
// through a link (the path is resolved by the caller), checking that no
// account but root or this one could replace a folder on the way: each is
// root's or this account's, and writable by no other unless it is sticky
// and the next folder is root's or this account's. A missing last folder is
// made with the mode when `mode` is not 0.
Fd openTrustedFolder(const std::string &path, mode_t mode)
{
    if (path.empty() || path[0] != '/')
        fail(path + " is not an absolute path");
    std::vector<std::string> parts;
    for (size_t start = 1; start <= path.size();) {
        const size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            fail(path + " holds ..");
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    Fd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        fail("cannot open /: " + error());
    std::string reached = "";
    for (size_t i = 0; i < parts.size(); ++i) {
        const struct stat above = statOf(folder.get());
        const std::string aboveName = reached.empty() ? "/" : reached;
        reached += "/" + parts[i];
        if (!ours(above.st_uid))
            fail(aboveName + " belongs to another account, which could replace " + reached);
        Fd next = openFolderAt(folder.get(), parts[i].c_str());
        if (!next.valid() && errno == ENOENT && i + 1 == parts.size() && mode != 0) {
            if (writableByOthers(above) && !(above.st_mode & S_ISVTX))
                fail(aboveName + " may be written by other accounts, which could replace " + reached);
            if (::mkdirat(folder.get(), parts[i].c_str(), mode) != 0 && errno != EEXIST)
                fail("cannot make " + reached + ": " + error());
            next = openFolderAt(folder.get(), parts[i].c_str());
        }
        if (!next.valid())
            fail("cannot open the folder " + reached + (errno == ELOOP ? ": it is a link" : ": " + error()));
        const struct stat here = statOf(next.get());
        if (writableByOthers(above) && !((above.st_mode & S_ISVTX) && ours(here.st_uid)))
            fail(aboveName + " may be written by other accounts, which could replace " + reached);
        folder = std::move(next);
    }
    return folder;
}

void syncFolder(int folder, const std::string &name)
{
    if (::fsync(folder) != 0)
        fail("cannot write " + name + " to the disk: " + error());
}

bool copyBytes(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

// A new file in the folder under a random name, made exclusively; its name
// in `name`.
Fd makeStaged(int folder, const char *base, std::string &name)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        name = randomName(base);
        Fd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid() || errno != EEXIST)
            return fd;
    }
    return Fd();
}

// The file `from` copied as `name` into the folder, with the owner and mode
// given, written to the disk: made anew under a random name, then given the
// name only where it is free (a link that never replaces; where the file
// system has none, a rename that never replaces). False when the name was
// taken meanwhile.
bool layNew(int folder, const std::string &where, const char *name, int from, uid_t uid, gid_t gid, mode_t mode)
{
    std::string staged;
    Fd out = makeStaged(folder, name, staged);
    if (!out.valid())
        fail("cannot make a file in " + where + ": " + error());
    const auto drop = [&] { ::unlinkat(folder, staged.c_str(), 0); };
    if ((uid != uid_t(-1) || gid != gid_t(-1)) && ::fchown(out.get(), uid, gid) != 0) {
        drop();
        fail("cannot give " + where + "/" + name + " to its owner: " + error());
    }
    if (::fchmod(out.get(), mode) != 0 || !copyBytes(from, out.get()) || ::fsync(out.get()) != 0) {
        const std::string why = error();
        drop();
        fail("cannot write " + where + "/" + name + ": " + why);
    }
    out.reset();
    bool laid = ::linkat(folder, staged.c_str(), folder, name, 0) == 0;
    if (!laid && errno != EEXIST) {
        laid = ::renameat2(folder, staged.c_str(), folder, name, RENAME_NOREPLACE) == 0;
        if (laid)
            staged.clear();
    }
    const int why = errno;
    if (!staged.empty())
        drop();
    if (!laid && why != EEXIST)
        fail("cannot lay " + where + "/" + name + ": " + std::strerror(why));
    return laid;
}

// ---- programs / secure --------------------------------------------------------

bool isDataName(const std::string &name)
{
    for (const char *data : {Database, Journal, Back, Guard, UpdaterGuard, DataFolder, Quarantine})
        if (name == data)
            return true;
    return false;
}

// The program folder: writable by this account alone (root's when root
// runs this), and nothing in it that another account made or may change,
// except the data of a layout from before (moved out by `data --from`):
// such entries are moved into its Quarantine folder, root's alone.
Fd secureProgramFolder(const std::string &path)
{
    Fd folder = openTrustedFolder(path, 0755);
    if (Me == 0 && ::fchown(folder.get(), 0, 0) != 0)
        fail("cannot give " + path + " to root: " + error());
    const struct stat status = statOf(folder.get());
    if (!ours(status.st_uid))
        fail(path + " belongs to another account");
    const mode_t mode = Me == 0 ? 0755 : (status.st_mode & 07777 & ~mode_t(S_ISGID | S_IWGRP | S_IWOTH));
    if (::fchmod(folder.get(), mode) != 0)
        fail("cannot make " + path + " writable by its owner alone: " + error());

    // From here on no other account can change what the folder holds; what
    // it already holds is looked at once.
    Fd listing(::dup(folder.get()));
    DIR *dir = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (!dir)
        fail("cannot read " + path + ": " + error());
    listing.release();
    std::vector<std::string> untrusted;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat item {};
        if (!entryOf(folder.get(), name.c_str(), item))
            continue;
        // The data of a layout from before stays for `data --from`, but for
        // a link another account put under its name.
        if (isDataName(name) && !(S_ISLNK(item.st_mode) && !ours(item.st_uid)))
            continue;
        if (!ours(item.st_uid) || (!S_ISLNK(item.st_mode) && writableByOthers(item)))
            untrusted.push_back(name);
    }
    ::closedir(dir);
    if (!untrusted.empty()) {
        if (::mkdirat(folder.get(), Quarantine, 0700) != 0 && errno != EEXIST)
            fail("cannot make " + path + "/" + Quarantine + ": " + error());
        Fd aside = openFolderAt(folder.get(), Quarantine);
        if (!aside.valid())
            fail("cannot open " + path + "/" + Quarantine + ": " + error());
        if ((Me == 0 && ::fchown(aside.get(), 0, 0) != 0) || ::fchmod(aside.get(), 0700) != 0)
            fail("cannot make " + path + "/" + Quarantine + " private: " + error());
        for (const std::string &name : untrusted) {
            std::string target = name;
            while (::renameat2(folder.get(), name.c_str(), aside.get(), target.c_str(), RENAME_NOREPLACE) != 0) {
                if (errno != EEXIST)
                    fail("cannot move " + path + "/" + name + " aside: " + error());
                target = name + "." + randomName("").substr(2);
            }
            say(path + "/" + name + " was another account's or writable by others: moved to " + path + "/" +
                Quarantine + "/" + target + " (look at it, then delete it)");
        }
    }
    syncFolder(folder.get(), path);
    return folder;
}

int programs(const std::string &path, const std::vector<std::string> &files)
{
    Fd folder = secureProgramFolder(path);
    for (const std::string &file : files) {
        const size_t slash = file.rfind('/');
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        if (name.empty() || isDataName(name))
            fail(file + " is no program file");
        Fd from(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!from.valid() || !S_ISREG(statOf(from.get()).st_mode))
            fail("cannot read " + file);
        const mode_t mode = (statOf(from.get()).st_mode & 0111) ? 0755 : 0644;
        std::string staged;
        Fd out = makeStaged(folder.get(), name.c_str(), staged);
        if (!out.valid())
            fail("cannot make a file in " + path + ": " + error());
        if (::fchmod(out.get(), mode) != 0 || !copyBytes(from.get(), out.get()) || ::fsync(out.get()) != 0) {
            const std::string why = error();
            ::unlinkat(folder.get(), staged.c_str(), 0);
            fail("cannot write " + path + "/" + name + ": " + why);
        }
        // A link under the name is replaced itself; a folder stays.
        if (::renameat(folder.get(), staged.c_str(), folder.get(), name.c_str()) != 0) {
            const std::string why = error();
            ::unlinkat(folder.get(), staged.c_str(), 0);
            fail("cannot replace " + path + "/" + name + ": " + why);
        }
    }
    syncFolder(folder.get(), path);
    return 0;
}

// ---- data -------------------------------------------------------------------

struct Owner
{
    bool group = false;
    gid_t gid = gid_t(-1);
};

// Gives an open file or folder to the group for it to read and write (a
// folder also to enter, setgid), and nothing to other accounts; without a
// group, only takes other accounts' access away.
void give(int fd, const Owner &owner, const std::string &name)
{
    const struct stat status = statOf(fd);
    mode_t mode = status.st_mode & 07777;
    if (owner.group) {
        if (::fchown(fd, uid_t(-1), owner.gid) != 0)
            fail("cannot give " + name + " to the group: " + error());
        mode |= S_ISDIR(status.st_mode) ? mode_t(S_ISGID | S_IRWXG) : mode_t(S_IRGRP | S_IWGRP);
    }
    mode &= ~mode_t(S_IRWXO);
    if (::fchmod(fd, mode) != 0)
        fail("cannot set who may use " + name + ": " + error());
}

// Takes the program's guard in a folder (the one the program itself takes),
// so that no Noravel works there meanwhile. An invalid Fd when there is no
// guard; fails when a running Noravel holds it.
Fd takeGuard(int folder, const std::string &where, bool make)
{
    Fd guard = openFileAt(folder, Guard);
    if (!guard.valid() && make) {
        guard = Fd(::openat(folder, Guard, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (guard.valid())
            ::fchmod(guard.get(), 0644);
    }
    if (guard.valid() && ::flock(guard.get(), LOCK_EX | LOCK_NB) != 0)
        fail("Noravel is running on the data in " + where + ": end it, then try again");
    return guard;
}

// Copies an entry (a file, a folder with what it holds, a link as a link)
// from one folder into another where its name is free, keeping owners and
// modes; other kinds of entry are left out. For a move across file systems.
void copyEntry(int from, int to, const char *name, const std::string &where)
{
    struct stat status {};
    if (!entryOf(from, name, status))
        return;
    if (S_ISLNK(status.st_mode)) {
        char target[PATH_MAX + 1];
        const ssize_t got = ::readlinkat(from, name, target, PATH_MAX);
        if (got < 0 || got >= PATH_MAX)
            fail(where + "/" + name + " cannot be read as a link");
        target[got] = '\0';
        if (::symlinkat(target, to, name) != 0)
            fail("cannot make the link " + std::string(name) + ": " + error());
        ::fchownat(to, name, status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW);
    } else if (S_ISREG(status.st_mode)) {
        Fd file = openFileAt(from, name);
        if (!file.valid())
            fail("cannot read " + where + "/" + name);
        const struct stat now = statOf(file.get());
        if (!layNew(to, where, name, file.get(), Me == 0 ? now.st_uid : uid_t(-1), now.st_gid, now.st_mode & 07777))
            fail(std::string(name) + " appeared meanwhile");
    } else if (S_ISDIR(status.st_mode)) {
        Fd source = openFolderAt(from, name);
        if (!source.valid())
            fail("cannot open " + where + "/" + name + ": " + error());
        if (::mkdirat(to, name, 0700) != 0)
            fail("cannot make the folder " + std::string(name) + ": " + error());
        Fd copy = openFolderAt(to, name);
        if (!copy.valid())
            fail("cannot open the new folder " + std::string(name) + ": " + error());
        Fd listing(::dup(source.get()));
        DIR *dir = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
        if (!dir)
            fail("cannot read " + where + "/" + name);
        listing.release();
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                copyEntry(source.get(), copy.get(), entry->d_name, where + "/" + name);
        }
        ::closedir(dir);
        const struct stat now = statOf(source.get());
        if ((Me == 0 && ::fchown(copy.get(), now.st_uid, now.st_gid) != 0)
            || ::fchmod(copy.get(), now.st_mode & 07777) != 0)
            fail("cannot give the copy of " + where + "/" + name + " its owner and mode: " + error());
        syncFolder(copy.get(), name);
    } else {
        say(where + "/" + name + " is neither a file, a folder nor a link: it is left where it was");
    }
}

// Removes an entry and, for a folder, what it holds (after its copy).
void removeEntry(int folder, const char *name)
{
    struct stat status {};
    if (!entryOf(folder, name, status))
        return;
    if (S_ISDIR(status.st_mode)) {
        Fd inner = openFolderAt(folder, name);
        Fd listing(inner.valid() ? ::dup(inner.get()) : -1);
        DIR *dir = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
        if (dir) {
            listing.release();
            std::vector<std::string> names;
            while (const dirent *entry = ::readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            ::closedir(dir);
            for (const std::string &inside : names)
                removeEntry(inner.get(), inside.c_str());
        }
        ::unlinkat(folder, name, AT_REMOVEDIR);
    } else {
        ::unlinkat(folder, name, 0);
    }
}

// Moves the entry from the old folder into the data folder where the name
// is free there: one rename that never replaces and never follows a link;
// across file systems a copy, then the old one removed.
bool moveEntry(int from, int to, const char *name, const std::string &old, const std::string &data)
{
    struct stat status {};
    if (!entryOf(from, name, status))
        return false;
    // A link of the administrator's (the database kept on another disk)
    // moves as the link it is; one that another account put into a folder
    // it could write in is nobody's data.
    if (S_ISLNK(status.st_mode) && !ours(status.st_uid)) {
        say(old + "/" + name + " is a link another account made: it is not moved");
        return false;
    }
    if (entryOf(to, name, status))
        return false; // said before
    if (::renameat2(from, name, to, name, RENAME_NOREPLACE) != 0) {
        if (errno != EXDEV && errno != EINVAL)
            fail("cannot move " + old + "/" + name + " to " + data + ": " + error());
        copyEntry(from, to, name, old);
        syncFolder(to, data);
        removeEntry(from, name);
    }
    say(old + "/" + name + " moved to " + data + "/" + name);
    return true;
}

int data(const std::string &path, const std::string &initial, const Owner &owner, bool adopt, const std::string &old)
{
    Fd folder = openTrustedFolder(path, owner.group ? 02770 : 0700);
    {
        const struct stat status = statOf(folder.get());
        if (!ours(status.st_uid) && Me != 0)
            fail(path + " belongs to another account");
        if (owner.group) {
            if ((Me == 0 && ::fchown(folder.get(), 0, owner.gid) != 0)
                || (Me != 0 && ::fchown(folder.get(), uid_t(-1), owner.gid) != 0)
                || ::fchmod(folder.get(), 02770) != 0)
                fail("cannot give " + path + " to the group: " + error());
        } else if (::fchmod(folder.get(), status.st_mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH)) != 0) {
            fail("cannot make " + path + " writable by its owner alone: " + error());
        }
    }

    // The data of an earlier layout, once: the journal before the database,
    // so that a database never arrives without the journal it must roll back.
    if (!old.empty()) {
        Fd from = openTrustedFolder(old, 0);
        const struct stat a = statOf(from.get()), b = statOf(folder.get());
        if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
            bool anything = false;
            for (const char *name : {Journal, Database, Back}) {
                struct stat there {};
                if (!entryOf(from.get(), name, there))
                    continue;
                if (entryOf(folder.get(), name, there))
                    say(old + "/" + name + " stays where it is: " + path + " already holds " + name);
                else
                    anything = true;
            }
            if (anything) {
                Fd oldGuard = takeGuard(from.get(), old, false);
                Fd newGuard = takeGuard(folder.get(), path, true);
                for (const char *name : {Journal, Database, Back})
                    moveEntry(from.get(), folder.get(), name, old, path);
                syncFolder(folder.get(), path);
                syncFolder(from.get(), old);
            }
        }
    }

    struct stat status {};
    if (!entryOf(folder.get(), Back, status)) {
        if (::mkdirat(folder.get(), Back, owner.group ? 02770 : 0700) != 0 && errno != EEXIST)
            fail("cannot make " + path + "/Back: " + error());
        Fd back = openFolderAt(folder.get(), Back);
        if (back.valid() && statOf(back.get()).st_uid == Me)
            give(back.get(), owner, path + "/Back");
        else
            say(path + "/Back was put there by another account meanwhile: it is left as it is");
    } else if (adopt) {
        Fd back = openFolderAt(folder.get(), Back);
        if (back.valid())
            give(back.get(), owner, path + "/Back");
        else
            say(path + "/Back is not a folder: it is left as it is");
    }

    if (!entryOf(folder.get(), Database, status)) {
        Fd from(::open(initial.c_str(), O_RDONLY | O_CLOEXEC));
        if (!from.valid() || !S_ISREG(statOf(from.get()).st_mode))
            fail("cannot read the initial database " + initial);
        layNew(folder.get(), path, Database, from.get(), uid_t(-1), owner.group ? owner.gid : gid_t(-1),
               owner.group ? 0660 : 0600);
    } else if (S_ISLNK(status.st_mode)) {
        say(path + "/DGBH.skn is a link; the accounts that use Noravel need read and write access to what it "
                   "points to" +
            std::string(owner.group ? " (the group)" : ""));
    } else if (adopt) {
        for (const char *name : {Database, Journal}) {
            Fd file = openFileAt(folder.get(), name);
            if (file.valid())
                give(file.get(), owner, path + "/" + name);
        }
    }

    // The guard: taking it needs no more than reading it, and an account
    // that cannot read it would work beside another one.
    if (owner.group) {
        Fd guard = openFileAt(folder.get(), Guard);
        if (guard.valid() && (::fchown(guard.get(), uid_t(-1), owner.gid) != 0 || ::fchmod(guard.get(), 0644) != 0))
            fail("cannot make the guard " + path + "/" + Guard + " readable by the group: " + error());
    }
    syncFolder(folder.get(), path);
    return 0;
}

// ---- configuration ----------------------------------------------------------

int configuration(const std::string &oldFile, const std::string &path)
{
    const size_t slash = oldFile.rfind('/');
    if (slash == std::string::npos || slash + 1 == oldFile.size())
        fail(oldFile + " is not a file's absolute path");
    const std::string oldFolder = oldFile.substr(0, slash == 0 ? 1 : slash);
    const std::string name = oldFile.substr(slash + 1);
    Fd from = openTrustedFolder(oldFolder, 0);
    struct stat status {};
    if (!entryOf(from.get(), name.c_str(), status))
        return 0;
    Fd folder = openTrustedFolder(path, 0755);
    const char *const target = "Noravel.conf";
    if (entryOf(folder.get(), target, status)) {
        say(oldFile + " stays where it is, and is no longer read: " + path + "/" + target + " is the setting");
        return 0;
    }
    Fd file = openFileAt(from.get(), name.c_str());
    if (!file.valid() || statOf(file.get()).st_uid != 0 || writableByOthers(statOf(file.get()))) {
        say(oldFile + " is not root's own file, writable by root alone: it is not moved and no longer read. "
                      "Look at it, and write the setting into " + path + "/" + target);
        return 0;
    }
    layNew(folder.get(), path, target, file.get(), 0, 0, 0644);
    syncFolder(folder.get(), path);
    ::unlinkat(from.get(), name.c_str(), 0);
    syncFolder(from.get(), oldFolder);
    say(oldFile + " moved to " + path + "/" + target);
    return 0;
}

[[noreturn]] void usage()
{
    std::fputs("usage: noravel-clinic-folder programs FOLDER FILE...\n"
               "       noravel-clinic-folder secure FOLDER\n"
               "       noravel-clinic-folder data FOLDER INITIAL [--group GROUP] [--adopt] [--from OLD]\n"
               "       noravel-clinic-folder configuration OLD-FILE FOLDER\n",
               stderr);
    std::exit(2);
}

} // namespace

int main(int argc, char *argv[])
{
    ::umask(022);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2)
        usage();
    const std::string command = args[0];
    if (command == "programs")
        return programs(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (command == "secure" && args.size() == 2) {
        secureProgramFolder(args[1]);
        return 0;
    }
    if (command == "configuration" && args.size() == 3)
        return configuration(args[1], args[2]);
    if (command != "data" || args.size() < 3)
        usage();
    Owner owner;
    bool adopt = false;
    std::string old;
    for (size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--adopt") {
            adopt = true;
        } else if (args[i] == "--group" && i + 1 < args.size() && !args[i + 1].empty()) {
            const group *found = ::getgrnam(args[++i].c_str());
            if (!found)
                fail("there is no group " + args[i]);
            owner.group = true;
            owner.gid = found->gr_gid;
        } else if (args[i] == "--from" && i + 1 < args.size()) {
            old = args[++i];
        } else {
            usage();
        }
    }
    return data(args[1], args[2], owner, adopt, old);
}
