#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

// A file written under a temporary name beside its target and given the
// target's name only when it is complete: until commit() the chosen name
// shows either nothing or the file that was there before, never a part of
// the new one. A failed, cancelled or abandoned file is removed.
//
// Writes are buffered; every failure is kept with the system's reason, so
// that a full disk and a refused folder can be told apart.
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

    explicit StagedFile(const QString &target);
    ~StagedFile(); // discards what was not committed
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Makes the empty temporary file in the target's folder, open for
    // writing. False when the folder refuses it (problem() says why).
    bool create();
    QString target() const { return m_target; }
    QString tempPath() const { return m_temp; }

    // Appends bytes (buffered). False once anything failed.
    bool write(const char *data, qsizetype size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }

    // Closes the file for a library that writes it by its name (tempPath());
    // commit() then syncs what that library wrote.
    bool closeForOthers();

    // Flushes, syncs the data to the disk, closes and renames the temporary
    // file to the target (replacing a file of that name), then syncs the
    // folder. False, with the temporary file removed, when any step fails.
    bool commit();
    // Closes and removes the temporary file; the target is left as it was.
    void discard();

    Problem problem() const { return m_problem; }
    // The system's text for the failure ("No space left on device").
    QString reason() const { return m_reason; }

    // The problem of a system error number.
    static Problem problemOf(int error);
    // Keeps a failure of the system met while writing this file (the first
    // one counts); returns false.
    bool noteFailure(int error);

private:
    bool fail(int error) { return noteFailure(error); }
    bool flushBuffer();

    QString m_target;
    QString m_temp;
    int m_fd = -1;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_used = 0;
    bool m_committed = false;
    Problem m_problem = Problem::None;
    QString m_reason;
};
