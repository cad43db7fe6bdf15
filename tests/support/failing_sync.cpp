// Loaded into a test's helper process with LD_PRELOAD: fsync and fdatasync
// fail with an I/O error, as a failing disk makes them, for the file whose
// path contains NORAVEL_FAIL_SYNC_FILE or the folder whose path is
// NORAVEL_FAIL_SYNC_FOLDER; every other descriptor is synced as usual.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool failing(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    struct stat info {};
    if (n < 0 || ::fstat(fd, &info) != 0)
        return false;
    path[n] = '\0';
    if (S_ISDIR(info.st_mode)) {
        const char *folder = std::getenv("NORAVEL_FAIL_SYNC_FOLDER");
        return folder && std::strcmp(folder, path) == 0;
    }
    const char *file = std::getenv("NORAVEL_FAIL_SYNC_FILE");
    return file && *file && std::strstr(path, file);
}

} // namespace

extern "C" int fsync(int fd)
{
    if (failing(fd)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    if (failing(fd)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
