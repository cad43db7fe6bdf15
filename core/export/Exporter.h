#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "export/TableWriter.h"
#include "scoring/Scoring.h"

// The research export: every subject (or those of one search) with the
// answers, the scale scores, the unanswered count and the flag, one row per
// subject in stored order, written as CSV, Excel or SPSS. Rows are read a
// page at a time and written as they come, so memory does not grow with the
// number of subjects.
//
// The file is written under a temporary name in the target's folder and
// given the chosen name only when it is complete: a full disk, a refused
// folder, a failed read or a cancel leaves no file under the chosen name (an
// older file of that name stays as it was). The file is its owner's alone
// (0600), or has the permissions and group of the file it replaces.
//
// It runs in the calling thread; the progress callback is where a window
// lets events through and where a cancel is asked for.
namespace Export {

// How far an export is: the rows written, the rows in all, and how many of
// the rows written have a stored age that is no whole number.
struct Progress
{
    qint64 done = 0;
    qint64 total = 0;
    qint64 agesNotWhole = 0;
};

// The format a file name asks for, by its extension (.csv, .xlsx, .sav;
// letter case does not matter); empty for any other.
std::optional<Format> formatOf(const QString &path);

struct Request
{
    // The database file; empty: the database the program's setting names
    // (the file DGBH.skn in the working folder, or the clinic's server).
    QString database;
    QString target;    // the file to write
    std::optional<Format> format; // default: formatOf(target)
    // The directory's search, when one applies: the subjects whose field
    // equals the value (compared literally).
    std::optional<std::pair<QString, QString>> search;
    // Which answers raise the flag; by default the clinic's setting stored
    // in the database (Theme.Flag, FlagRule::fromSetting()).
    std::optional<FlagRule> flag;
    // Called before the first row and after each page. Returning false
    // cancels.
    std::function<bool(const Progress &)> progress;
    int pageRows = 2000;
};

struct Result
{
    enum Outcome {
        Done,
        Cancelled,
        UnknownType,     // the name has no extension of a format
        DatabaseFailed,  // the database could not be opened or read
        FolderRefused,   // the folder (or the file there) may not be written
        NoFolder,        // the folder does not exist
        DiskFull,
        WriteFailed,     // any other failure of writing
        TooManyForExcel, // more subjects than an Excel sheet holds
        ChangedMeanwhile // the subjects changed while an SPSS file was written
    };
    Outcome outcome = Done;
    std::optional<Format> format;
    qint64 rows = 0;   // the rows written (of a finished file)
    // Rows whose stored age is no whole number: in CSV and Excel the stored
    // text, in SPSS missing.
    qint64 agesNotWhole = 0;
    QString target;    // the file, as written or as asked for
    QString detail;    // the system's, engine's or library's own text

    bool ok() const { return outcome == Done; }
    // The outcome for the windows (Persian) and for the command line.
    QString message() const;
    QString englishMessage() const;
};

Result exportSubjects(const Request &request);

} // namespace Export
