// Loaded into a test's helper process with LD_PRELOAD: a file lock asked of
// fcntl fails with an I/O error, as a file system that cannot take it
// answers (not the "busy" of a lock another program holds), for the file
// whose path contains NORAVEL_FAIL_LOCK_FILE; every other descriptor, and
// every other fcntl request, goes to the system as usual.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool failing(int fd, int command, void *argument)
{
    if (command != F_SETLK && command != F_SETLKW && command != F_OFD_SETLK && command != F_OFD_SETLKW)
        return false;
    if (!argument || static_cast<const struct flock *>(argument)->l_type == F_UNLCK)
        return false;
    const char *file = std::getenv("NORAVEL_FAIL_LOCK_FILE");
    if (!file || !*file)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n < 0)
        return false;
    path[n] = '\0';
    return std::strstr(path, file) != nullptr;
}

int forward(int fd, int command, void *argument)
{
    if (failing(fd, command, argument)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fcntl, fd, command, argument));
}

} // namespace

extern "C" int fcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    return forward(fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    return forward(fd, command, argument);
}
