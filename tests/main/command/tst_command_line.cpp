// The program's work without a window: `Noravel --export PATH`, run as a
// clinic would schedule it, with no display. Its exit status is 0 only when
// the file is complete; what it did or why it failed is on standard error.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "ExportReaders.h"
#include "ProgramFolder.h"
#include "RawFile.h"
#include "TestFiles.h"

namespace {

// A program folder with the built program in it, the initial database and
// three subjects (one of them with no answers).
class Installed
{
public:
    // The constructor copies the built program into the folder and makes it owner-executable.
    // Because the && chain stops at its first false step, a failed copy skips the permission
    // change and leaves m_ok false. Only a folder made WithDatabase gets the three subjects that
    // the export rows expect to be counted as "3 subjects".
    explicit Installed(ProgramFolder::Contents contents = ProgramFolder::WithDatabase)
        : m_folder(contents)
    {
        // Owner read and execute are the only permission bits set, so the copied program can be
        // run but not written by the test.
        m_ok = m_folder.isValid() && QFile::copy(QStringLiteral(NORAVEL_PROGRAM), program())
               && QFile::setPermissions(program(), QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        // A folder made WithoutDatabase gets no subjects, since there is no database for RawFile
        // to write them into.
        if (m_ok && contents == ProgramFolder::WithDatabase)
            m_ok = addSubjects(3);
    }
    bool isValid() const { return m_ok; }
    QString program() const { return m_folder.file(QStringLiteral("Noravel")); }
    QString database() const { return m_folder.databasePath(); }

    // The recursive CTE yields the numbers 1 to count, and each one becomes an IDE row with that
    // code. Only numbers above 1 get an Answer row. For count 3 that gives IDE codes 1, 2 and 3,
    // and Answer rows 2 and 3 with item 28 set to '1', so subject 1 stays without answers. The
    // call returns true only when both statements report an empty error list.
    bool addSubjects(int count) const
    {
        RawFile raw(database());
        // The WITH prefix is built once and put in front of both inserts, because a WITH clause
        // belongs to a single statement and is not shared between the two.
        const QString numbers =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(count);
        return raw.run(numbers + QStringLiteral("INSERT INTO IDE (Code, FName) SELECT i, 'نام ' || i FROM n")).isEmpty()
               && raw.run(numbers + QStringLiteral("INSERT INTO Answer (Code, \"28\") SELECT i, '1' FROM n WHERE i > 1"))
                      .isEmpty();
    }

private:
    ProgramFolder m_folder;
    bool m_ok = false;
};

// The status stays -1 when the program did not finish in time or did not exit normally, so any
// comparison with 0, 1 or 2 fails.
struct Outcome
{
    int status = -1;
    QString errors;
    QByteArray output;
};

// The environment of a scheduled job: no display of any kind.
QProcessEnvironment withoutDisplay()
{
    // Starting from the system environment keeps every other variable; only the display variables
    // are taken out.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM is removed along with the display variables, so a platform chosen for the
    // test run cannot give the program a way to open windows.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// Relative paths in the arguments resolve against workingFolder, so "subjects.csv" lands in the
// output folder. Standard input is the null device, so a program that reads from it gets
// end-of-file at once instead of waiting. The run waits at most 120 seconds.
Outcome runProgram(const Installed &installed, const QStringList &arguments, const QString &workingFolder)
{
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(installed.program(), arguments);
    Outcome outcome;
    // A timeout or crash returns the default Outcome, with status -1 and nothing read from either
    // stream.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    // Standard error is decoded as UTF-8 for the text checks. Standard output stays as bytes,
    // because it is only checked for being empty.
    outcome.status = process.exitCode();
    outcome.errors = QString::fromUtf8(process.readAllStandardError());
    outcome.output = process.readAllStandardOutput();
    return outcome;
}

using ExportReaders::filesIn;

// The records of a CSV file, as Python's csv module reads them.
QList<QStringList> csvRecords(const QString &path)
{
    // readCsv returns a JSON object whose "rows" array csvRows turns into string lists. A header
    // row comes first, then one record per subject, so three subjects give four records.
    return ExportReaders::csvRows(ExportReaders::readCsv(path).value(QStringLiteral("rows")).toArray());
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void exportRuns_data();
    void exportRuns();
    void refusedFolder();
    void noDatabase();
    void terminatedExportLeavesNoFile();
    void exportTakesTheClinicsFlagSetting_data();
    void exportTakesTheClinicsFlagSetting();
    void agesNotWholeAreSaid_data();
    void agesNotWholeAreSaid();
};

// The rows show three outcomes: status 0 for a finished export, 2 for a usage error (a bad
// argument or an unknown type, or no display), and 1 for a failure at run time (a missing folder).
void TestCommandLine::exportRuns_data()
{
    QTest::addColumn<QStringList>("arguments"); // {out}: the output folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("file");          // in the output folder; empty: none is written
    // Each entry of "said" is found as a substring of standard error, not as a whole line, and
    // entries are found in the order given.
    QTest::addColumn<QStringList>("said");      // lines on standard error, in order

    // The path is given relative to the working folder, yet every message names it as
    // {out}/subjects.csv. The progress line must come between the starting line and the closing
    // one.
    QTest::newRow("CSV, a relative path")
        << QStringList{QStringLiteral("--export"), QStringLiteral("subjects.csv")} << 0 << QStringLiteral("subjects.csv")
        << QStringList{QStringLiteral("Exporting 3 subjects to {out}/subjects.csv ..."), QStringLiteral("  100% (3 of 3)"),
                       QStringLiteral("Exported 3 subjects to {out}/subjects.csv.")};
    // The `--export=PATH` form is accepted as well as two separate arguments.
    QTest::newRow("Excel, with =") << QStringList{QStringLiteral("--export={out}/subjects.xlsx")} << 0
                                   << QStringLiteral("subjects.xlsx")
                                   << QStringList{QStringLiteral("Exported 3 subjects to {out}/subjects.xlsx.")};
    // The extension is matched without regard to case, so .SAV is taken as SPSS.
    QTest::newRow("SPSS, upper-case extension")
        << QStringList{QStringLiteral("--export"), QStringLiteral("{out}/SUBJECTS.SAV")} << 0
        << QStringLiteral("SUBJECTS.SAV") << QStringList{QStringLiteral("Exported 3 subjects to {out}/SUBJECTS.SAV.")};
    // Even a refused type is reported under its full path, although the argument was relative.
    QTest::newRow("unknown type") << QStringList{QStringLiteral("--export"), QStringLiteral("subjects.txt")} << 2
                                  << QString()
                                  << QStringList{QStringLiteral(
                                         "{out}/subjects.txt: unknown file type; the name must end in .csv, .xlsx or .sav.")};
    // A missing value gives the same "takes one PATH" message as two values, followed by the usage
    // line.
    QTest::newRow("no path") << QStringList{QStringLiteral("--export")} << 2 << QString()
                             << QStringList{QStringLiteral("--export takes one PATH."),
                                            QStringLiteral("Usage: Noravel --export PATH")};
    // An empty value after '=' is told apart from a missing one and gets its own message.
    QTest::newRow("empty path") << QStringList{QStringLiteral("--export=")} << 2 << QString()
                                << QStringList{QStringLiteral("--export needs a PATH.")};
    QTest::newRow("two paths") << QStringList{QStringLiteral("--export"), QStringLiteral("a.csv"), QStringLiteral("b.csv")}
                               << 2 << QString() << QStringList{QStringLiteral("--export takes one PATH.")};
    // The server's commands share the parser.
    QTest::newRow("--import without a file") << QStringList{QStringLiteral("--import")} << 2 << QString()
                                             << QStringList{QStringLiteral("--import takes one FILE."),
                                                            QStringLiteral("Noravel --import FILE")};
    QTest::newRow("--import with two files")
        << QStringList{QStringLiteral("--import"), QStringLiteral("a"), QStringLiteral("b")} << 2 << QString()
        << QStringList{QStringLiteral("--import takes one FILE.")};
    QTest::newRow("--import= with nothing") << QStringList{QStringLiteral("--import=")} << 2 << QString()
                                            << QStringList{QStringLiteral("--import needs a FILE.")};
    QTest::newRow("--create-database with a file")
        << QStringList{QStringLiteral("--create-database"), QStringLiteral("x")} << 2 << QString()
        << QStringList{QStringLiteral("--create-database takes no argument."),
                       QStringLiteral("Noravel --create-database")};
    QTest::newRow("--create-database= with a file")
        << QStringList{QStringLiteral("--create-database=x")} << 2 << QString()
        << QStringList{QStringLiteral("--create-database takes no argument.")};
    // A folder that does not exist is a run-time failure, with status 1, not a usage error.
    QTest::newRow("no such folder")
        << QStringList{QStringLiteral("--export"), QStringLiteral("missing/subjects.csv")} << 1 << QString()
        << QStringList{QStringLiteral("The folder {out}/missing does not exist. No file was written; a file already "
                                      "under that name was left as it was.")};
    // Without the command the program wants its windows, as before.
    QTest::newRow("no arguments: the windows") << QStringList{} << 2 << QString()
                                                << QStringList{QStringLiteral("Noravel needs a graphical display")};
}

void TestCommandLine::exportRuns()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, file);
    QFETCH(QStringList, said);
    // Each row gets a fresh installation and a fresh output folder, so a file written by one row
    // never counts in another.
    Installed installed;
    QVERIFY(installed.isValid());
    QTemporaryDir out;
    QVERIFY(out.isValid());
    // {out} is replaced in the arguments before the run, and in each expected line as it is
    // checked.
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("{out}"), out.path());

    const Outcome outcome = runProgram(installed, arguments, out.path());
    QCOMPARE(outcome.status, status);
    QVERIFY(outcome.output.isEmpty()); // standard output is left to the data of a later command
    // Each line said, in order.
    qsizetype from = 0;
    for (QString line : said) {
        line.replace(QStringLiteral("{out}"), out.path());
        // The search starts where the previous line ended, so the lines must appear in the order
        // given. For example, "100% (3 of 3)" must come after "Exporting 3 subjects".
        const qsizetype at = outcome.errors.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("\"%1\" not in:\n%2").arg(line, outcome.errors)));
        from = at + line.size();
    }
    // The output folder must hold exactly the expected file. A temporary file left beside it, or
    // any file at all on a failed row, fails the comparison.
    QCOMPARE(filesIn(out.path()), file.isEmpty() ? QStringList{} : QStringList{file});
    // Only a CSV file is read back: its header plus the three subjects gives four records.
    if (file.endsWith(QLatin1String(".csv")))
        QCOMPARE(csvRecords(out.filePath(file)).size(), 4);
}

// The export into a folder that cannot be written must end with status 1 and must leave that
// folder empty.
void TestCommandLine::refusedFolder()
{
    Installed installed;
    QVERIFY(installed.isValid());
    // A read-only disk, in a mount namespace of this process that the
    // program started from it shares; root is refused there too.
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    // "1m" is the size passed for the small disk. Without the capability to mount, the test is
    // skipped rather than failed.
    if (!ExportReaders::mountSmallDisk(disk.path(), "1m"))
        QSKIP("mounting a tmpfs needs CAP_SYS_ADMIN");
    // The guard unmounts the disk on every way out of the test, including a failed QVERIFY that
    // returns early.
    const auto unmount = qScopeGuard([&] { ExportReaders::unmount(disk.path()); });
    QVERIFY(ExportReaders::makeReadOnly(disk.path()));

    // The target path is absolute, so the working folder only needs to exist.
    const Outcome outcome = runProgram(installed, {QStringLiteral("--export"), disk.filePath(QStringLiteral("s.sav"))},
                                       QDir::tempPath());
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.errors.contains(QStringLiteral("Writing into the folder %1 was refused (Read-only file system). "
                                                    "No file was written")
                                         .arg(disk.path())),
             qPrintable(outcome.errors));
    // The read-only disk must be left with no file, and no partial file either.
    QCOMPARE(filesIn(disk.path()), QStringList{});
}

void TestCommandLine::noDatabase()
{
    // A folder made WithoutDatabase also gets no subjects, so the export has nothing it can read.
    Installed installed(ProgramFolder::WithoutDatabase);
    QVERIFY(installed.isValid());
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const Outcome outcome = runProgram(installed, {QStringLiteral("--export"), QStringLiteral("s.csv")}, out.path());
    QCOMPARE(outcome.status, 1);
    // startsWith makes the database error the first thing said on standard error, with nothing
    // before it.
    QVERIFY2(outcome.errors.startsWith(QStringLiteral("The subjects could not be read from the database (")),
             qPrintable(outcome.errors));
    QCOMPARE(filesIn(out.path()), QStringList{});
    QVERIFY(!QFile::exists(installed.database())); // never made
}

// A scheduled job stopped while it runs (SIGTERM, or Ctrl+C) ends as a cancel:
// no file under the name, no temporary file left.
void TestCommandLine::terminatedExportLeavesNoFile()
{
    Installed installed;
    QVERIFY(installed.isValid());
    // 300000 more subjects make the export last long enough to be stopped after its first tenth.
    // With only three subjects it would finish before terminate() is reached.
    QVERIFY(installed.addSubjects(300000));
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    process.setWorkingDirectory(out.path());
    // Reading standard error as the current channel makes waitForReadyRead wake on the progress
    // lines.
    process.setReadChannel(QProcess::StandardError);
    process.start(installed.program(), {QStringLiteral("--export"), QStringLiteral("s.csv")});
    QVERIFY(process.waitForStarted(60000));
    // The first tenth reported: the export is under way.
    QByteArray errors;
    // The loop ends when "10% (" appears or the program stops. Output is gathered across reads,
    // because the marker may be split between two of them.
    while (!errors.contains("10% (") && process.state() == QProcess::Running) {
        QVERIFY(process.waitForReadyRead(60000));
        errors += process.readAllStandardError();
    }
    // On Unix terminate() sends SIGTERM.
    process.terminate();
    QVERIFY(process.waitForFinished(60000));
    errors += process.readAllStandardError();
    // A normal exit means the program caught the signal and exited on its own; being killed by the
    // signal would give a crash exit instead.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, errors.constData());
    // A cancelled export exits with the same status 1 as any other run-time failure.
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(errors.contains("The export was cancelled. No file was written"), errors.constData());
    // The folder must be empty, with neither s.csv nor a temporary file left in it.
    QCOMPARE(filesIn(out.path()), QStringList{});
}

void TestCommandLine::exportTakesTheClinicsFlagSetting_data()
{
    // The setting is written as it stands into Theme.Flag; "flags" lists the flag column for
    // subjects 1, 2 and 3.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("flags");
    // Subject 1 has no answers (never tested: neither raised nor not);
    // 2 and 3 answered item 28 with 1.
    QTest::newRow("never made: item 28 from 1") << QString() << QStringList{"", "1", "1"};
    // Subjects 2 and 3 answered 1, so under "28:2" both get "0"; under the first row's setting
    // they get "1".
    QTest::newRow("item 28 from 2") << "28:2" << QStringList{"", "0", "0"};
    // "off" leaves the flag column empty for every subject.
    QTest::newRow("turned off") << "off" << QStringList{"", "", ""};
}

// The scheduled export flags the subjects as the clinic's setting says.
void TestCommandLine::exportTakesTheClinicsFlagSetting()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, flags);
    Installed installed;
    QVERIFY(installed.isValid());
    {
        RawFile raw(installed.database());
        // run() returns the list of errors, so an empty list means the update succeeded. The
        // braces end the RawFile before the program opens the database.
        QCOMPARE(raw.run(QStringLiteral("UPDATE Theme SET Flag = '%1'").arg(setting)), QStringList());
    }
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const Outcome outcome = runProgram(installed, {QStringLiteral("--export"), QStringLiteral("s.csv")}, out.path());
    QCOMPARE(outcome.status, 0);
    // A header row plus the three subjects gives four records.
    const QList<QStringList> rows = csvRecords(out.filePath(QStringLiteral("s.csv")));
    QCOMPARE(rows.size(), 4);
    // The flag is the last column of the header.
    QCOMPARE(rows.first().last(), QStringLiteral("flag"));
    QStringList read;
    // mid(1) skips the header; each remaining record gives its last field, in subject order.
    for (const QStringList &row : rows.mid(1))
        read << row.last();
    QCOMPARE(read, flags);
}

void TestCommandLine::agesNotWholeAreSaid_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("said");
    // CSV keeps the stored text for such ages, while SPSS writes them as missing. The message tail
    // differs to say which of the two the file holds.
    QTest::newRow("CSV") << "s.csv" << "the file has those ages as the text stored.";
    QTest::newRow("SPSS") << "s.sav" << "those ages are missing in the file.";
}

// Ages that are no whole number are counted and said on standard error
// after the outcome, with what the file holds for them.
void TestCommandLine::agesNotWholeAreSaid()
{
    QFETCH(QString, file);
    QFETCH(QString, said);
    Installed installed;
    QVERIFY(installed.isValid());
    {
        RawFile raw(installed.database());
        // Subject 1 gets '34' and subject 2 gets '12.5'; every other subject gets the third text.
        // That makes two of the three ages not whole, hence "2 of them".
        QCOMPARE(raw.run(QStringLiteral("UPDATE IDE SET Sen = CASE Code WHEN '1' THEN '34' WHEN '2' THEN '12.5' "
                                        "ELSE 'ده' END")),
                 QStringList());
    }
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const Outcome outcome = runProgram(installed, {QStringLiteral("--export"), file}, out.path());
    QCOMPARE(outcome.status, 0);
    // The age note must follow the closing line directly, after one newline, and end with a
    // newline of its own.
    QVERIFY2(outcome.errors.contains(QStringLiteral("Exported 3 subjects to %1.\n2 of them have an age that is not a "
                                                    "whole number; %2\n")
                                         .arg(out.filePath(file), said)),
             qPrintable(outcome.errors));
}

// The test's own main creates no GUI application, which matches the display-less program it runs.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
