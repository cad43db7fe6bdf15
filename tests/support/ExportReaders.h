#pragma once

#include <optional>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <sched.h>
#include <sys/mount.h>

// The export's files read back by readers of their own, never by the code
// that wrote them: Python's csv module and openpyxl (Debian's python3 and
// python3-openpyxl) and PSPP; and the private disks on which the tests make
// a folder refuse writes or run full.
namespace ExportReaders {

inline QString python()
{
    return QStringLiteral(NORAVEL_TEST_PYTHON);
}

// A reader script of tests/core/export.
inline QString script(const char *name)
{
    return QStringLiteral(NORAVEL_EXPORT_READERS_DIR "/") + QString::fromLatin1(name);
}

// Runs a program to its end; its standard output, or nothing when it failed
// (the reason goes to the test log).
inline std::optional<QByteArray> run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(u' ') << "failed:" << process.readAllStandardError();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

inline QJsonObject readJson(const QString &program, const QStringList &arguments)
{
    return QJsonDocument::fromJson(run(program, arguments).value_or(QByteArray())).object();
}

// Rows of text from a JSON array of arrays of strings.
inline QList<QStringList> csvRows(const QJsonArray &rows)
{
    QList<QStringList> result;
    for (const QJsonValue &row : rows) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        result << cells;
    }
    return result;
}

// A CSV file as Python's csv module reads it: {"bom": ..., "rows": [...]}.
inline QJsonObject readCsv(const QString &path)
{
    return readJson(python(), {script("read_csv.py"), path});
}

// An Excel file as openpyxl reads it (see read_xlsx.py).
inline QJsonObject readXlsx(const QString &path)
{
    return readJson(python(), {script("read_xlsx.py"), path});
}

// The data of an SPSS file as PSPP converts it to CSV (into `work`, a file
// of the test's own), read by Python's csv module: a missing number is one
// blank, a date month/day/year.
inline QList<QStringList> readSav(const QString &path, const QString &work)
{
    if (!run(QStringLiteral(NORAVEL_PSPP_CONVERT), {path, work}))
        return {};
    return csvRows(readCsv(work).value(QStringLiteral("rows")).toArray());
}

// Every file of a folder, hidden ones too: a temporary file left behind
// shows here.
inline QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Mounts a tmpfs of the given size on a folder, in a mount namespace of this
// thread's own, so that nothing outside the test sees it. False when that is
// not allowed (it needs root or CAP_SYS_ADMIN).
inline bool mountSmallDisk(const QString &folder, const char *size)
{
    const QByteArray options = QByteArray("size=") + size;
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
           && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

// Makes a disk mounted by mountSmallDisk() read-only: it refuses root too.
inline bool makeReadOnly(const QString &folder)
{
    return ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

inline void unmount(const QString &folder)
{
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

} // namespace ExportReaders
