#pragma once

#include <QString>

// Where the program's files are: the one place that says so.
//
//  - the program folder: the programs and the skin files (and Qt's own
//    configuration place beside the program). Where several accounts share
//    an installation, no account of the clinic may write in it;
//  - the data folder: the clinic's database DGBH.skn, the backup folder Back,
//    the programs' guards and the database's journal. The clinic's accounts
//    read and write here, and nothing here is run or configures the program;
//  - the configuration file Noravel.conf (which database the program uses),
//    in a folder no account of the clinic may write where they share it.
//
// Two layouts:
//  - a program folder of its own, as the setup program and ./setup.sh lay it
//    out: the configuration file in the program folder; the data in its
//    subfolder Data where there is one (the group's, in a folder the
//    group cannot change), else in the program folder itself (an account's
//    own installation, or one from before the Data folder);
//  - a system install, made by the system's installer (on Linux the Debian
//    package, on Windows the setup program, whose entry in the computer's
//    list of installed programs names the program folder): the data and the
//    configuration in the system's places for them (systemPlaces()). Whether the installer made a program folder is
//    told by what only the system's administrator can change; a system
//    install that others could change is refused (problem()).
//
// The program chooses its layout once at start (use()), from the folder its
// executable lies in, and works in the data folder. A program that has
// chosen none (the tests) finds everything in its working folder.
namespace Folders {

// The name of a program folder's data folder, and of the configuration file.
inline constexpr char DataFolderName[] = "Data";
inline constexpr char ConfigurationName[] = "Noravel.conf";

struct Layout
{
    QString program;       // absolute
    QString data;          // absolute
    QString configuration; // the file's absolute path; it need not exist
    // Made by the system's installer, which alone updates the programs.
    bool systemInstall = false;
    // Why this layout cannot be trusted (another account could change what
    // the program loads or reads); empty when it can.
    QString problem;
};

// Where a system install keeps its programs, its data and its configuration
// folder on this platform.
struct SystemPlaces
{
    QString program;
    QString data;
    QString configurationFolder;
};

// ---- The platform's part (FoldersUnix.cpp, FoldersWindows.cpp) ----

// This platform's places for a system install.
SystemPlaces systemPlaces();
// True when the system's installer made the program folder (an absolute,
// canonical path) at the system's places.
bool installedBySystem(const QString &programFolder, const SystemPlaces &places);
// Why another account than the system's administrator could change what a
// system install's program loads or reads; empty when none can.
QString systemInstallProblem(const Layout &layout);

// ---- The same everywhere (Folders.cpp) ----

// The layout of the programs in programFolder.
Layout layoutOf(const QString &programFolder, const SystemPlaces &places = systemPlaces());

// This run's layout, chosen once at start.
void use(const Layout &layout);
// The program's start: uses the layout of the programs in programFolder and
// makes its data folder the working folder. Empty when done; else why not
// (in English, for the details of a message or for standard error), with
// problem() or the data folder's error.
QString begin(const QString &programFolder);
// Forgets the choice (tests).
void forget();

// The folders of this run's layout; without a choice, the working folder.
QString program();
QString data();
QString configuration();
bool systemInstall();

} // namespace Folders
