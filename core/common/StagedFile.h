#pragma once

#include <memory>
#include <optional>

#include <sys/types.h>

#ifdef _WIN32
// Windows gives files no group: who shares a file is said by the access list
// its folder hands down (StagedFile::grant() leaves it to that).
using gid_t = unsigned int;
#endif

#include <QByteArray>
#include <QString>

// A file written under a new name beside its target and given the target's
// name only when it is complete: until commit() the chosen name shows either
// nothing or the file that was there before, never a part of the new one. A
// failed, cancelled or abandoned file is removed.
//
// The staged file is made anew under a random hidden name in the target's
// folder, exclusively: whatever lies under that name (a file, or a link that
// another account planted) is never opened or written through. It has the
// permissions its caller gives, whatever the process's umask; commit() syncs
// the file, renames it over the target and syncs the folder, so that a file
// reported written is on the disk under its name.
//
// Writes are buffered (write()), or made by the caller through descriptor();
// every failure is kept with the system's reason, so that a full disk and a
// refused folder can be told apart.
class StagedFile
{
public:
    // Why a step failed.
    enum class Problem {
        None,
        Refused,  // the folder (or an existing file of that name) may not be written
        NoFolder, // the folder does not exist
        DiskFull, // no space left (or over a quota)
        Other,    // any other failure of the system
    };

    // Who may read and write a new file: its permission bits, and the group
    // that is to share it (none: the group the system gives it).
    struct Access
    {
        mode_t mode = 0600;
        std::optional<gid_t> group;

        // The permissions and the group of the regular file at `path`, when
        // one is there (a link is not followed: it is no file of the
        // folder's own); otherwise `otherwise`. Only permission bits are
        // kept, never set-id or sticky bits.
        static Access of(const QString &path, const Access &otherwise);
    };

    explicit StagedFile(const QString &target);
    ~StagedFile(); // discards what was not committed
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Makes the empty staged file in the target's folder, open for writing,
    // with the access given (grant()). False when the folder refuses it
    // (problem() says why).
    bool create(const Access &access);
    QString target() const { return m_target; }
    QString tempPath() const { return m_temp; }
    // The open file, for a caller that writes or changes it itself (not
    // mixed with write()); -1 before create() and after commit().
    int descriptor() const { return m_fd; }
    // A name by which another library may open the staged file to write it:
    // the descriptor's own entry in /proc, which leads to this file whatever
    // becomes of its name in the folder meanwhile. The staged name where the
    // system has no /proc.
    QString pathForOthers() const;
    // Whether the staged name still names the file made by create(): a
    // library that wrote by the name wrote into it.
    bool stillNamed() const;

    // Appends bytes (buffered). False once anything failed.
    bool write(const char *data, qsizetype size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Writes what is buffered to the file.
    bool flush();

    // Flushes, syncs the file to the disk, closes it and renames it over the
    // target (replacing a file of that name in one step), then syncs the
    // folder. False when any step fails: the staged file is removed, and
    // the target is as it was, unless only the folder's sync failed
    // (renamed() then says that the new file has its name).
    bool commit();
    bool renamed() const { return m_renamed; }
    // Closes and removes the staged file; the target is left as it was.
    void discard();

    Problem problem() const { return m_problem; }
    // The system's text for the failure ("No space left on device").
    QString reason() const { return m_reason; }

    // The problem of a system error number.
    static Problem problemOf(int error);
    // Keeps a failure of the system met while writing this file (the first
    // one counts); returns false.
    bool noteFailure(int error);

    // Gives an open file or folder the group, then the permission bits.
    // Where the account may not give it that group, the group's bits are
    // left out, so that the group the system gave it gets nothing that was
    // meant for another; a permission the system refuses to add is left
    // out. The result is never more open than asked, except on a file
    // system that keeps no owners or permissions (FAT), which keeps its own.
    // Returns 0, or the error number of the step refused (the group's
    // first).
    static int grant(int fd, const Access &access);

private:
    bool fail(int error) { return noteFailure(error); }

    QString m_target;
    QString m_temp;
    int m_fd = -1;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_used = 0;
    bool m_committed = false;
    bool m_renamed = false;
    Problem m_problem = Problem::None;
    QString m_reason;
};
