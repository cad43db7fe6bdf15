#pragma once

#include <functional>

#include <QString>

class QDate;
class QTime;
class QWidget;

// Copying the assessment database to a backup file and back. The program
// folder is the working folder: the data file is DGBH.skn in it, and backups
// are proposed in its folder Back.
//
// The copy itself is CopyFileInBlocks. Around it, makeBackup and
// restoreDatabase keep the clinic's data whole: every store is closed and
// what a crash left beside the data file is recovered into it before a copy;
// a backup is read under the engine's shared lock, so it is one committed
// state even while another program writes; a backup is written beside its
// destination, in a staging file made anew (never through a link), and
// renamed over it only when whole and on the disk; a restore is checked
// before it replaces anything, is refused while another program holds the
// old file, replaces the data file in one rename, and keeps the replaced
// file in the Back folder. Where DGBH.skn is a link, the file it leads to is
// read and replaced, and the link stays.
//
// What they write is readable by the owner alone, or also by the program
// folder's group when that group may write in the folder (a folder the
// clinic's accounts share); the Back folder they make likewise. A restored
// database takes the mode, group and (where the account may give it) owner
// of the file it replaces.
//
// When the program's setting names the clinic's server (DatabaseSetting),
// makeBackup and restoreDatabase work on the server instead, and the files
// are the same portable assessment database files (ServerTransfer): a backup
// is one consistent snapshot of every table, written through a staged file
// made anew, checked, synced and renamed; a restore checks a copy of the
// chosen file as above, then in one transaction that holds every table
// against other writers keeps what the server holds in the Back folder and
// replaces it with the file's rows. A failure on the server (a lost
// connection, a lock held too long) is reported in Persian with the
// server's words, and changes nothing: no partial backup under the chosen
// name, no half-restored server.
namespace Backup {

constexpr int BlockSize = 4048;

QString dataFile();
QString backupFolder();

// The date and time texts of the backup window: 1402.5.9 and 9.05.
QString dateText(const QDate &date);
QString timeText(const QTime &time);
// The proposed name of a backup made at that date and time.
QString proposedName(const QString &dateText, const QString &timeText);

// Run before each block with the number of bytes copied so far; returning
// false stops the copy, which then fails without a message.
using BlockHook = std::function<bool(qint64 position)>;

// Copies the source over the destination in blocks of BlockSize bytes,
// written through a buffer of several blocks, and lets the window system
// process pending events before the first block and then every few
// milliseconds. The source is opened first, so a source that cannot be
// opened (or is a folder) leaves the destination untouched; the destination
// is created when missing, written from its first byte, cut to the source's
// length and flushed to the disk.
// Returns 1 after a complete copy; 0 after a failure, which has then been
// reported (the failure message with the system's description).
int CopyFileInBlocks(QWidget *owner, const QString &source, const QString &destination,
                     const BlockHook &beforeBlock = {});

// How a backup or a restore ended.
struct Outcome
{
    enum Kind {
        Done,
        Reported, // failed, and the failure was shown to the operator
        Stopped,  // the block hook stopped the copy; nothing was shown
        Failed,   // failed for the reason in description, not shown yet
    };
    Kind kind = Done;
    QString description;
};

// Copies the data file to the destination. A destination that is the data
// file itself is refused; so is a copy while another program holds the file
// in a way that keeps it from being one committed state (Failed, with the
// text that says the database is in use).
Outcome makeBackup(QWidget *owner, const QString &destination, const BlockHook &beforeBlock = {});

// Replaces the data file with the source, when the source is a whole
// assessment database this release can use; otherwise says why it was
// refused and leaves the data file as it was. While another program holds
// the data file (reading, writing, or this program's store in another
// process) nothing is changed and the outcome is Failed with the text that
// says the database is in use. The replaced file is kept in the Back folder
// first. Killed at any moment, it leaves either the old data file or the
// restored one, whole.
Outcome restoreDatabase(QWidget *owner, const QString &source, const BlockHook &beforeBlock = {});

// The name under which the replaced data file is kept, in the Back folder:
// the proposed backup name after a word that says it was replaced by a
// restore, made unique with " (2)", " (3)" ... before the extension.
QString keptFileName(const QString &dateText, const QString &timeText);

} // namespace Backup
