// Setting up a clinic's server from the command line: the built program,
// copied into a program folder of the test's own whose Noravel.conf names a
// database on the suite's server, run with --create-database and --import,
// without a display.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "RawFile.h"
#include "TestDatabase.h"
#include "TestFiles.h"
#include "store/AssessmentStore.h"
#include "store/History.h"
#include "store/RecordView.h"
#include "store/Schema.h"

namespace {

// When the test server could not be set up, this fails the test with the database's own error
// text.
#define REQUIRE_DATABASE(db) QVERIFY2((db).isValid(), qPrintable((db).error()))

// The status stays -1 when the program ran past two minutes or did not exit normally.
struct Run
{
    int status = -1;
    QString out, err;
};

// The program in the folder, run with the arguments and no display, with the
// setting the folder's Noravel.conf gives (the variable is cleared), and
// the variables given besides.
Run runProgram(const QString &folder, const QStringList &arguments, const QStringList &variables = {})
{
    // The program is copied into the folder only the first time. Later runs in the same folder
    // reuse the copy, as when the restore test imports and then restores.
    const QString program = QDir(folder).filePath(QStringLiteral("Noravel"));
    if (!QFile::exists(program)) {
        QFile::copy(QStringLiteral(NORAVEL_PROGRAM), program);
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing NORAVEL_DATABASE leaves the folder's Noravel.conf as the only setting. The given
    // variables are inserted afterwards, so a row can add its own.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NORAVEL_DATABASE"})
        environment.remove(QString::fromLatin1(name));
    for (const QString &variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::tempPath()); // not the program folder: FILE is taken from here
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(120000))
        return run;
    // A crash gives -1, the same as a timeout.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The commands are the owner's: the folder's setting names the owner's role,
// or (asked for) the workstations' role.
enum class As { Owner, Workstation };
bool writeConf(const TestDatabase &db, const QByteArray &extra = QByteArray(), As role = As::Owner)
{
    // As::Owner writes the owner's address; As::Workstation writes setting(), the address of the
    // workstations' role.
    const DatabaseSetting &setting = role == As::Owner ? db.ownerSetting() : db.setting();
    // const_cast lets folder() be called on the TestDatabase taken by const reference.
    return writeFile(QDir(const_cast<TestDatabase &>(db).folder().path()).filePath(QStringLiteral("Noravel.conf")),
                     "# the test's server\ndatabase = " + setting.address().toUtf8() + "\n" + extra);
}

// A file of this program with subjects: codes, first names, one answer each.
QString makeFile(const QString &path, const QStringList &codes, const QString &clinic)
{
    // The file starts as a copy of the shipped DGBH.skn, so it holds the program's tables. The
    // function returns an empty string on success and an error text otherwise, and callers compare
    // the result to empty.
    if (!QFile::copy(ProgramFolder::builtProgramFolder() + QStringLiteral("/DGBH.skn"), path))
        return QStringLiteral("copy failed");
    // Owner read and write are set so the store can write into the copy.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    AssessmentStore store(path);
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    // Each code gets an IDE row and an Answer row, written together in one store.write. Item 7 is
    // set to "3" in each answer, and importMovesAFileIn counts those rows afterwards.
    for (const QString &code : codes) {
        ide->addNew();
        ide->setField(QStringLiteral("Code"), code);
        ide->setField(QStringLiteral("FName"), QStringLiteral("نام ") + code);
        answer->addNew();
        answer->setField(QStringLiteral("Code"), code);
        answer->setField(QStringLiteral("7"), QStringLiteral("3"));
        // The first failed write stops the loop and returns the IDE view's error.
        if (!store.write({AssessmentStore::Change::update(ide), AssessmentStore::Change::update(answer)}))
            return ide->lastError();
    }
    // The Theme row takes the clinic name given, so the tests can tell whose settings ended up on
    // the server.
    RecordView *theme = store.open(QStringLiteral("Theme"));
    theme->setField(QStringLiteral("Name"), clinic);
    return theme->update() ? QString() : theme->lastError();
}

} // namespace

class TestDatabaseCommands : public QObject
{
    Q_OBJECT
private slots:
    void createMakesTheInitialDatabase();
    void createRefusesWhatItCannotUse_data();
    void createRefusesWhatItCannotUse();
    void createSetsUpADatabaseMadeBefore();
    void createPrintsTheRoleForTheAdministrator();
    void importMovesAFileIn_data();
    void importMovesAFileIn();
    void importRefuses_data();
    void importRefuses();
    void restoreReplacesTheServerAndKeepsIt();
    void restoreIsTheOwners();
    void exportReadsTheServer();
};

void TestDatabaseCommands::createMakesTheInitialDatabase()
{
    // Made WithoutDatabase, the server starts with none of the program's tables.
    TestDatabase db(TestDatabase::Server, ProgramFolder::WithoutDatabase);
    REQUIRE_DATABASE(db);
    QVERIFY(writeConf(db));
    // Hidden entries are listed too, so any file laid in the folder by the command shows up when
    // the two listings are compared.
    const QStringList before = QDir(db.folder().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const Run run = runProgram(db.folder().path(), {QStringLiteral("--create-database")});
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("The database is ready")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("Connecting to host=")), qPrintable(run.out));
    // A successful setup says nothing on standard error.
    QCOMPARE(run.err, QString());

    // The same question texts and settings row as a new DGBH.skn, in order.
    RawFile shipped(ProgramFolder::builtProgramFolder() + QStringLiteral("/DGBH.skn"));
    // The rows are joined into single strings, so whole rows are compared in order against the
    // shipped file. The server query quotes its names because PostgreSQL folds unquoted names to
    // lower case.
    QCOMPARE(db.run(QStringLiteral("SELECT \"code\" || '|' || \"QU\" || '|' || \"P1\" || '|' || \"P4\" FROM \"QUS\" ORDER BY rowid")),
             shipped.run(QStringLiteral("SELECT code || '|' || QU || '|' || P1 || '|' || P4 FROM QUS ORDER BY rowid")));
    QCOMPARE(db.run(QStringLiteral("SELECT \"TH\" || '|' || \"Name\" || '|' || \"Adress\" FROM \"Theme\"")),
             shipped.run(QStringLiteral("SELECT TH || '|' || Name || '|' || Adress FROM Theme")));
    // The schema table must record the program's current Schema::Version.
    QCOMPARE(db.value(QStringLiteral("SELECT version FROM noravel_schema")), QString::number(Schema::Version));
    // The program opens it as every window does.
    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    // The shipped questions number 28.
    QCOMPARE(store.open(QStringLiteral("QUS"))->recordCount(), 28);
    // Nothing was laid in the program folder but the program (no DGBH.skn above all).
    QStringList after = QDir(db.folder().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The program copied in by runProgram is the only entry allowed to be new.
    after.removeOne(QStringLiteral("Noravel"));
    QCOMPARE(after, before);
}

void TestDatabaseCommands::createRefusesWhatItCannotUse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    // The refusal must name the newer version, Schema::Version + 1.
    QTest::newRow("a database of a newer release") << "newer" << QStringLiteral("newer release of the program (version %1").arg(Schema::Version + 1);
    QTest::newRow("the workstations' role") << "workstation" << "Only the database's owner sets it up";
    QTest::newRow("no setting: the embedded file") << "no setting" << "no server is set up";
    QTest::newRow("a broken setting") << "broken" << "Noravel.conf, line 3: unknown setting \"colour\"";
    QTest::newRow("a password in the setting") << "password" << "line 2: a password may not be given";
    QTest::newRow("no server at the address") << "no server" << "Cannot connect to the server";
}

void TestDatabaseCommands::createRefusesWhatItCannotUse()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    // Only the "newer" and "workstation" rows need a database that has the program's tables; the
    // others start without one.
    const bool made = kind == QLatin1String("newer") || kind == QLatin1String("workstation");
    TestDatabase db(TestDatabase::Server, made ? ProgramFolder::WithDatabase : ProgramFolder::WithoutDatabase);
    REQUIRE_DATABASE(db);
    const QString conf = QDir(db.folder().path()).filePath(QStringLiteral("Noravel.conf"));
    // Used as a host, a path starting with '/' is taken by libpq as a socket directory; no server
    // listens in an empty temporary folder. connect_timeout=3 bounds the wait for that connection.
    QTemporaryDir nowhere;
    // The "no setting" row writes no Noravel.conf at all.
    if (kind == QLatin1String("newer")) {
        QVERIFY(writeConf(db));
        QCOMPARE(db.run(QStringLiteral("UPDATE noravel_schema SET version = %1").arg(Schema::Version + 1)), QStringList());
    } else if (kind == QLatin1String("workstation")) {
        QVERIFY(writeConf(db, {}, As::Workstation));
    }
    else if (kind == QLatin1String("broken"))
        QVERIFY(writeConf(db, "colour = blue\n"));
    else if (kind == QLatin1String("password"))
        QVERIFY(writeFile(conf, "\ndatabase = " + db.setting().address().toUtf8() + " password=Secret1\n"));
    else if (kind == QLatin1String("no server"))
        QVERIFY(writeFile(conf, "database = host=" + nowhere.path().toUtf8() + " dbname=x connect_timeout=3\n"));
    // The query gives the numbers of public tables, triggers and table grants, joined with '/'. A
    // refused run must leave all three numbers unchanged.
    const QString tables = QStringLiteral("SELECT count(*) || '/' || (SELECT count(*) FROM pg_trigger) || '/' || "
                                          "(SELECT count(*) FROM information_schema.role_table_grants) FROM "
                                          "information_schema.tables WHERE table_schema = 'public'");
    const QString before = db.value(tables);

    const Run run = runProgram(db.folder().path(), {QStringLiteral("--create-database")});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("Error: ")) && run.err.contains(error), qPrintable(run.err));
    // Neither stream may repeat the password given in the setting.
    QVERIFY(!run.err.contains(QStringLiteral("Secret1")) && !run.out.contains(QStringLiteral("Secret1")));
    QCOMPARE(db.value(tables), before);
    // No refusal may lay the embedded database file in the program folder.
    QVERIFY(!QFile::exists(db.folder().databasePath()));
}

// A database a release made before the workstations had a role of their
// own (the workstations connect as its owner; no rights for anyone else, the
// entries' times the workstations'): --create-database creates nothing,
// keeps every row, and sets up the workstations' role, which can then work
// on it and cannot rewrite its history.
void TestDatabaseCommands::createSetsUpADatabaseMadeBefore()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    QVERIFY(writeConf(db));
    const QString role = TestDatabase::serverInfo().workstation;
    // These statements drop the History time trigger and its function, take every right away from
    // the workstations' role, and add subject 1 with a History entry dated 2001 as the client gave
    // it.
    for (const QString &sql :
         {QStringLiteral("DROP TRIGGER \"History_time\" ON \"History\""), QStringLiteral("DROP FUNCTION noravel_entry_time()"),
          QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM %1").arg(role),
          QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES ('1')"),
          QStringLiteral("INSERT INTO \"History\" (\"Time\", \"Code\", \"Action\") VALUES ('2001-01-01T00:00:00Z', '1', 'register')")})
        QCOMPARE(db.run(sql), QStringList());
    {
        // The braces end this store before the command runs.
        AssessmentStore before; // as the workstations' role: no rights yet
        QVERIFY(!before.isOpen());
        QVERIFY2(before.errorText().contains(QStringLiteral("permission denied")), qPrintable(before.errorText()));
    }
    // The codes and times are joined into one string, so a single comparison shows that every row
    // and time was kept.
    const QString rows = QStringLiteral("SELECT string_agg(\"Code\", ',') || '|' || (SELECT string_agg(\"Time\", ',') FROM "
                                        "\"History\") FROM \"IDE\"");
    const QString kept = db.value(rows);

    const Run run = runProgram(db.folder().path(), {QStringLiteral("--create-database")});
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("already holds the program's tables (version %1): nothing is created")
                                  .arg(Schema::Version)),
             qPrintable(run.out));
    // The output must name the role that got its rights.
    QVERIFY2(run.out.contains(QStringLiteral("The workstations' role %1 may read every table").arg(role)), qPrintable(run.out));
    QCOMPARE(db.value(rows), kept);

    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    ide->setField(QStringLiteral("FName"), QStringLiteral("علي"));
    QVERIFY2(ide->update(), qPrintable(ide->lastError()));
    // db.setting() connects as the workstations' role (see writeConf), which must be refused a
    // delete on History.
    QVERIFY(RawDatabase(db.setting()).run(QStringLiteral("DELETE FROM \"History\"")).value(0).contains(
        QStringLiteral("permission denied")));
    // The edit's entry has the server's time.
    QCOMPARE(db.value(QStringLiteral("SELECT \"Time\" > '2020' FROM \"History\" WHERE \"Action\" = 'edit'")),
             QStringLiteral("true"));
}

// On a server without the workstations' role, --create-database makes the
// tables and prints the statements that make the role and give it its
// rights; run by the server's administrator, they let the workstations work.
void TestDatabaseCommands::createPrintsTheRoleForTheAdministrator()
{
    // The server is started by this test, so the workstations' role can be dropped from it.
    PrivateServer server;
    QString output;
    QVERIFY2(server.start(&output), qPrintable(output));
    RawDatabase admin(DatabaseSetting::server(server.info.connection(QStringLiteral("postgres"), server.info.admin)));
    // The admin connects to the postgres database, since a role belongs to the whole server and
    // not to one database.
    QCOMPARE(admin.run(QStringLiteral("DROP ROLE %1").arg(server.info.workstation)), QStringList());
    TestDatabase db(server.info, ProgramFolder::WithoutDatabase);
    REQUIRE_DATABASE(db);
    QVERIFY(writeConf(db));

    const Run run = runProgram(db.folder().path(), {QStringLiteral("--create-database")});
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("The database is ready")), qPrintable(run.out));
    // The statements follow this lead, which ends in ":\n".
    const QString lead = QStringLiteral("or runs these statements as the server's superuser in the database (runuser -u "
                                        "postgres -- psql -d \"%1\"):\n")
                             .arg(db.databaseName());
    QVERIFY2(run.out.contains(QStringLiteral("The workstations' role noravel_workstation does not exist on the server yet"))
                 && run.out.contains(lead),
             qPrintable(run.out));
    QStringList statements;
    // Lines after the lead that are indented by four spaces and end in ';' are taken as
    // statements, trimmed, with the ';' cut off. For example, "    CREATE ROLE noravel_workstation
    // LOGIN;" becomes "CREATE ROLE noravel_workstation LOGIN".
    for (const QString &line : run.out.mid(run.out.indexOf(lead) + lead.size()).split(u'\n'))
        if (line.startsWith(QStringLiteral("    ")) && line.endsWith(u';'))
            statements << line.trimmed().chopped(1);
    QCOMPARE(statements.value(0), QStringLiteral("CREATE ROLE noravel_workstation LOGIN"));
    // The statements run as the admin in the test's own database, because the grants there need
    // it.
    RawDatabase superuser(DatabaseSetting::server(server.info.connection(db.databaseName(), server.info.admin)));
    for (const QString &statement : std::as_const(statements))
        QCOMPARE(superuser.run(statement), QStringList());

    AssessmentStore store; // as the workstations' role
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), QStringLiteral("1"));
    answer->addNew();
    answer->setField(QStringLiteral("Code"), QStringLiteral("1"));
    // Writing a new subject through claimCode shows the new role can add rows.
    QVERIFY2(store.write({AssessmentStore::Change::claimCode(ide), AssessmentStore::Change::claimCode(answer)}),
             qPrintable(ide->lastError()));
    QCOMPARE(store.open(QStringLiteral("IDE"))->recordCount(), 1);
    // The role must also be refused an update of History.
    QVERIFY(RawDatabase(db.setting()).run(QStringLiteral("UPDATE \"History\" SET \"Code\" = '2'")).value(0).contains(
        QStringLiteral("permission denied")));
}

void TestDatabaseCommands::importMovesAFileIn_data()
{
    QTest::addColumn<QStringList>("serverCodes"); // subjects already on the server
    QTest::addColumn<bool>("olderFile");          // the file is of the previous schema version
    // Each row states which subjects the server holds before the import and whether the file comes
    // from an older schema.
    QTest::newRow("into an empty server") << QStringList() << false;
    QTest::newRow("beside other subjects, codes apart") << QStringList{"1", "2"} << false;
    QTest::newRow("a file of the previous version") << QStringList() << true;
}

void TestDatabaseCommands::importMovesAFileIn()
{
    QFETCH(QStringList, serverCodes);
    QFETCH(bool, olderFile);
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    QVERIFY(writeConf(db));
    // These rows go in directly. Their History entries get no Time from the test.
    for (const QString &code : serverCodes) {
        QVERIFY(db.raw().exec(QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES (?)"), {code}));
        QVERIFY(db.raw().exec(QStringLiteral("INSERT INTO \"Answer\" (\"Code\") VALUES (?)"), {code}));
        QVERIFY(db.raw().exec(QStringLiteral("INSERT INTO \"History\" (\"Code\", \"Action\") VALUES (?, 'register')"),
                              {code}));
    }
    // The server's clinic name is read before the import, because a server that already has
    // subjects must keep it.
    const QString serverClinic = db.value(QStringLiteral("SELECT \"Name\" FROM \"Theme\""));

    QTemporaryDir elsewhere;
    // The file's name holds a space.
    const QString file = elsewhere.filePath(QStringLiteral("old DGBH.skn"));
    QStringList fileCodes;
    if (olderFile) {
        // The codes are read in ID order, which is the order the import must keep.
        QVERIFY(QFile::copy(QStringLiteral(NORAVEL_STORE_FIXTURES "/dgbh-v1.skn"), file));
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        fileCodes = RawFile(file).run(QStringLiteral("SELECT Code FROM IDE ORDER BY ID"));
    } else {
        // The codes are out of numeric order and one holds an apostrophe, so the order checked is
        // the file's and quoting must hold.
        fileCodes = {QStringLiteral("30"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("O'Neil")};
        const QString made = makeFile(file, fileCodes, QStringLiteral("کلينيک آرامش"));
        QVERIFY2(made.isEmpty(), qPrintable(made));
        // Subject 9 was deleted and brought back: its history says so.
        AssessmentStore store(file);
        RecordView *ide = store.open(QStringLiteral("IDE"));
        RecordView *answer = store.open(QStringLiteral("Answer"));
        ide->setFilter(QStringLiteral("Code"), QStringLiteral("9"));
        answer->setFilter(QStringLiteral("Code"), QStringLiteral("9"));
        // Subject 9 is deleted and then brought back. It is expected after the others afterwards,
        // which gives the order set just below.
        QVERIFY(store.write({AssessmentStore::Change::remove(ide), AssessmentStore::Change::remove(answer)}));
        QString error;
        QCOMPARE(store.bringBack(store.deletedSubjects(1, &error).value(0).id, &error),
                 AssessmentStore::BringBack::Done);
        fileCodes = {QStringLiteral("30"), QStringLiteral("10"), QStringLiteral("O'Neil"), QStringLiteral("9")};
    }
    // The bytes are read before the run, so the comparison afterwards shows the file was only
    // read.
    const QByteArray fileBefore = fileBytes(file);

    // FILE is named from where the command is given.
    const Run run = runProgram(db.folder().path(), {QStringLiteral("--import"), QDir::temp().relativeFilePath(file)});
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    // %1 stands in twice: the subjects and the answer rows must both number the same as the file's
    // codes, for example 4 and 4.
    QVERIFY2(run.out.contains(QStringLiteral("Imported %1 subjects and %1 answer rows").arg(fileCodes.size())),
             qPrintable(run.out));
    QCOMPARE(fileBytes(file), fileBefore); // the file is only read
    // No journal file may be left beside the source.
    QVERIFY(!QFile::exists(file + QStringLiteral("-journal")));

    // After the server's own subjects, in the file's stored order, whole.
    QCOMPARE(db.run(QStringLiteral("SELECT \"Code\" FROM \"IDE\" ORDER BY \"ID\"")), serverCodes + fileCodes);
    QCOMPARE(db.run(QStringLiteral("SELECT \"Code\" FROM \"Answer\" ORDER BY \"ID\"")), serverCodes + fileCodes);
    RawFile source(file);
    // Only the rows after the server's own are compared. SQLite's || gives NULL when any part is
    // NULL, so ifnull turns each missing field into an empty part.
    const QStringList serverRows = db.run(QStringLiteral("SELECT \"Code\" || '|' || \"FName\" || '|' || \"Group\" || '|' || "
                                                         "\"kol\" FROM \"IDE\" ORDER BY \"ID\""));
    QCOMPARE(serverRows.mid(serverCodes.size()),
             source.run(QStringLiteral("SELECT Code || '|' || ifnull(FName, '') || '|' || ifnull(\"Group\", '') || '|' || "
                                       "ifnull(kol, '') FROM IDE ORDER BY ID")));
    // Every file made here has item 7 set to "3" for each subject; the older fixture is counted
    // from its own rows.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"Answer\" WHERE \"7\" = '3'")),
             olderFile ? source.value(QStringLiteral("SELECT count(*) FROM Answer WHERE \"7\" = '3'"))
                       : QString::number(fileCodes.size()));
    // The settings come with the file only into an empty server.
    const QString clinic = db.value(QStringLiteral("SELECT \"Name\" FROM \"Theme\""));
    if (serverCodes.isEmpty())
        QCOMPARE(clinic, source.value(QStringLiteral("SELECT Name FROM Theme")));
    else
        QCOMPARE(clinic, serverClinic);
    // The import must not add questions.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"QUS\"")), QStringLiteral("28"));

    // The subjects' history came with them, after the server's own, each
    // undelete naming its deletion still; the import is one entry more.
    QStringList history;
    // The expected history is the server's registrations, then the made file's six entries, then
    // one import entry.
    for (const QString &code : serverCodes)
        history << QStringLiteral("register|") + code;
    if (!olderFile) // a file of an older version has none
        history << QStringLiteral("register|30") << QStringLiteral("register|9") << QStringLiteral("register|10")
                << QStringLiteral("register|O'Neil") << QStringLiteral("delete|9") << QStringLiteral("undelete|9");
    history << QStringLiteral("import|");
    QCOMPARE(db.run(QStringLiteral("SELECT \"Action\" || '|' || \"Code\" FROM \"History\" ORDER BY \"ID\"")), history);
    // This counts undelete entries whose Undoes holds, as text, the ID of subject 9's delete on
    // the server: 1 for a made file and 0 for the older one.
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM \"History\" u JOIN \"History\" d ON u.\"Undoes\" = "
                                     "CAST(d.\"ID\" AS text) WHERE u.\"Action\" = 'undelete' AND d.\"Action\" = "
                                     "'delete' AND d.\"Code\" = '9'")),
             olderFile ? QStringLiteral("0") : QStringLiteral("1"));
    // The import entry names the file by its absolute path, although a relative path was given.
    QCOMPARE(db.value(QStringLiteral("SELECT \"Source\" || '|' || \"Account\" || '|' || \"Changes\" FROM \"History\" "
                                     "WHERE \"Action\" = 'import'")),
             QStringLiteral("import|%1|[[\"File\",\"\",\"%2\"]]").arg(History::account(), QFileInfo(file).absoluteFilePath()));
    // New entries go on after the copied ones.
    AssessmentStore store;
    QVERIFY2(store.isOpen(), qPrintable(store.errorText()));
    RecordView *subject = store.open(QStringLiteral("IDE"));
    // The last code is 9 for a made file, or the fixture's last code for the older one.
    subject->setFilter(QStringLiteral("Code"), fileCodes.last());
    subject->setField(QStringLiteral("Sen"), QStringLiteral("55"));
    QVERIFY2(subject->update(), qPrintable(subject->lastError()));
    QString error;
    // The test takes the first entry of subjectHistory as the newest one, and checks its first
    // change.
    const History::Change newest = store.subjectHistory(fileCodes.last(), &error).value(0).changes.value(0);
    QCOMPARE(newest.field + u'|' + newest.after, QStringLiteral("Sen|55"));
    // Entry IDs go on after the copied ones. For example, server codes 1 and 2 with a made file
    // give 2 + 6 + 1 = 9 entries, so the edit's ID must be 10.
    QCOMPARE(db.value(QStringLiteral("SELECT max(\"ID\") FROM \"History\" WHERE \"Action\" = 'edit'")).toInt(),
             history.size() + 1);
}

void TestDatabaseCommands::importRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    // The server gets 10, 9 and 11 and the file holds 8, 9 and 10, so only 10 and 9 are named, in
    // that order.
    QTest::newRow("codes the server already has") << "clash" << "some codes of the file are among theirs: 10, 9.";
    QTest::newRow("no such file") << "missing" << "there is no such file";
    QTest::newRow("not a database") << "text" << "the file is not a database";
    QTest::newRow("a database of another program") << "foreign" << "not a database of this program";
    QTest::newRow("a server without the tables") << "uncreated" << "make them first with: Noravel --create-database";
    QTest::newRow("a refused row") << "refused" << "row refused by the server";
    QTest::newRow("a file without subjects") << "no subjects" << "holds no subjects: there is nothing to import";
    // The three entries are the made file's registrations of 8, 9 and 10.
    QTest::newRow("entries the server drops") << "dropped entries" << "The history does not add up: the file gave 3 entries";
    QTest::newRow("a file that cannot be locked") << "unlockable" << "cannot be locked for reading";
}

void TestDatabaseCommands::importRefuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    // Only the "uncreated" row starts the server without the program's tables.
    TestDatabase db(TestDatabase::Server,
                    kind == QLatin1String("uncreated") ? ProgramFolder::WithoutDatabase : ProgramFolder::WithDatabase);
    REQUIRE_DATABASE(db);
    QVERIFY(writeConf(db));
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(QStringLiteral("DGBH.skn"));
    if (kind == QLatin1String("text")) {
        // 5000 bytes of 'x' are not a database.
        QVERIFY(writeFile(file, QByteArray(5000, 'x')));
    } else if (kind != QLatin1String("missing")) {
        // The "no subjects" file still gets its Theme row, but no IDE rows.
        const QStringList codes = kind == QLatin1String("no subjects")
                                      ? QStringList()
                                      : QStringList{QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10")};
        const QString made = makeFile(file, codes, QStringLiteral("x"));
        QVERIFY2(made.isEmpty(), qPrintable(made));
        if (kind == QLatin1String("foreign"))
            QCOMPARE(RawFile(file).run(QStringLiteral("CREATE TABLE Extra (x)")), QStringList());
    }
    if (kind == QLatin1String("clash")) {
        for (const char *code : {"10", "9", "11"})
            QVERIFY(db.raw().exec(QStringLiteral("INSERT INTO \"IDE\" (\"Code\") VALUES (?)"), {QString::fromLatin1(code)}));
    }
    if (kind == QLatin1String("refused")) // the last answer row is refused: the subjects before it go too
        QVERIFY(db.refuse(QStringLiteral("refuse"), QStringLiteral("Answer"), QStringLiteral("INSERT"),
                          QStringLiteral("NEW.\"Code\" = '10'"), QStringLiteral("row refused by the server")));
    if (kind == QLatin1String("dropped entries")) { // the copied entries vanish without a word; the import's own stays
        QCOMPARE(db.run(QStringLiteral("CREATE FUNCTION drop_copied() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
                                       "NEW.\"Action\" = 'import' THEN RETURN NEW; END IF; RETURN NULL; END $$")),
                 QStringList());
        QCOMPARE(db.run(QStringLiteral("CREATE TRIGGER drop_copied BEFORE INSERT ON \"History\" FOR EACH ROW EXECUTE "
                                       "FUNCTION drop_copied()")),
                 QStringList());
    }
    // The file's locks fail in the command's process, as on a file system that keeps none.
    const QStringList variables =
        kind == QLatin1String("unlockable")
            ? QStringList{QStringLiteral("LD_PRELOAD=" FAILING_LOCK), QStringLiteral("NORAVEL_FAIL_LOCK_FILE=") + file}
            : QStringList();
    // The state is the three row counts and the clinic name, joined with '/'. A refused import
    // must leave it unchanged.
    const QString state = QStringLiteral("SELECT (SELECT count(*) FROM \"IDE\") || '/' || (SELECT count(*) FROM \"Answer\") "
                                         "|| '/' || (SELECT count(*) FROM \"History\") || '/' || (SELECT \"Name\" FROM "
                                         "\"Theme\")");
    // A server without tables has nothing to count, so its state is not compared.
    const QString before = kind == QLatin1String("uncreated") ? QString() : db.value(state);
    // The file's bytes are read before the run, so the check after it shows the import wrote
    // nothing into the file.
    const QByteArray fileBefore = fileBytes(file);

    // The --import=FILE form is used here, with an absolute path.
    const Run run = runProgram(db.folder().path(), {QStringLiteral("--import=") + file}, variables);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("Error: ")) && run.err.contains(error), qPrintable(run.err));
    if (kind != QLatin1String("uncreated"))
        QCOMPARE(db.value(state), before);
    QCOMPARE(fileBytes(file), fileBefore);
}

// The owner's restore: every table of the server replaced by the backup's
// rows, what it held kept in the program folder's Back folder (a sound
// database of its rows), and the restore an entry of the history.
void TestDatabaseCommands::restoreReplacesTheServerAndKeepsIt()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    QVERIFY(writeConf(db));
    QTemporaryDir elsewhere;
    const QString first = elsewhere.filePath(QStringLiteral("first.skn"));
    QCOMPARE(makeFile(first, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, QStringLiteral("A")), QString());
    // The import first puts codes 1, 2 and 3 on the server, so the restore has something to
    // replace.
    QCOMPARE(runProgram(db.folder().path(), {QStringLiteral("--import"), first}).status, 0);
    const QString codes = QStringLiteral("SELECT string_agg(\"Code\", ',' ORDER BY \"ID\") FROM \"IDE\"");
    QCOMPARE(db.value(codes), QStringLiteral("1,2,3"));
    // The backup holds one subject, 7, and clinic B; both must replace what the server held.
    const QString backup = elsewhere.filePath(QStringLiteral("backup.mdbB"));
    QCOMPARE(makeFile(backup, {QStringLiteral("7")}, QStringLiteral("B")), QString());
    const QByteArray backupBefore = fileBytes(backup);

    const Run run = runProgram(db.folder().path(), {QStringLiteral("--restore"), backup});
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("Restored %1 into the server").arg(backup)), qPrintable(run.out));
    // The backup itself is only read.
    QCOMPARE(fileBytes(backup), backupBefore);
    QCOMPARE(db.value(codes), QStringLiteral("7"));
    QCOMPARE(db.value(QStringLiteral("SELECT \"Name\" FROM \"Theme\"")), QStringLiteral("B"));
    QCOMPARE(db.value(QStringLiteral("SELECT \"Source\" || '|' || \"Changes\" FROM \"History\" WHERE \"Action\" = 'restore'")),
             QStringLiteral("restore|[[\"File\",\"\",\"%1\"]]").arg(backup));
    // The Back folder must hold exactly one file, the one the output names.
    const QStringList kept = QDir(db.folder().file(QStringLiteral("Back"))).entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(kept.first().startsWith(QStringLiteral("before-restore-")) && run.out.contains(kept.first()), qPrintable(run.out));
    RawFile keptFile(db.folder().file(QStringLiteral("Back/") + kept.first()));
    // The kept file is a database holding the rows from before the restore, codes 1, 2 and 3.
    QCOMPARE(keptFile.run(QStringLiteral("SELECT Code FROM IDE ORDER BY ID")),
             (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // New subjects go on after every key the server has had.
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), QStringLiteral("8"));
    QVERIFY2(ide->update(), qPrintable(ide->lastError()));
    // Subject 8 must get ID 4, after the keys of the three subjects imported before the restore,
    // not a key counted from the one row now left.
    QCOMPARE(db.value(QStringLiteral("SELECT \"ID\" FROM \"IDE\" WHERE \"Code\" = '8'")), QStringLiteral("4"));
}

// Under the workstations' role the restore is refused before anything is
// written, naming the owner; the server and the Back folder stay as they were.
void TestDatabaseCommands::restoreIsTheOwners()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    // The setting names the workstations' role, so the command does not run as the owner.
    QVERIFY(writeConf(db, {}, As::Workstation));
    QTemporaryDir elsewhere;
    const QString backup = elsewhere.filePath(QStringLiteral("backup.mdbB"));
    QCOMPARE(makeFile(backup, {QStringLiteral("7")}, QStringLiteral("B")), QString());
    const QString state = QStringLiteral("SELECT (SELECT count(*) FROM \"IDE\") || '/' || (SELECT count(*) FROM "
                                         "\"History\") || '/' || (SELECT \"Name\" FROM \"Theme\")");
    const QString before = db.value(state);

    const Run run = runProgram(db.folder().path(), {QStringLiteral("--restore"), backup});
    QCOMPARE(run.status, 1);
    // The refusal names the owner role, taken from serverInfo().role.
    QVERIFY2(run.err.contains(QStringLiteral("Only the database's owner, the role \"%1\", restores a backup into it")
                                  .arg(TestDatabase::serverInfo().role)),
             qPrintable(run.err));
    QCOMPARE(db.value(state), before);
    // No Back folder entry may appear; a folder that was never made also lists as empty.
    QCOMPARE(QDir(db.folder().file(QStringLiteral("Back"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

// The export on the command line reads the database the program folder's
// setting names, the server here, as the windows do: not a DGBH.skn that
// lies in the folder.
void TestDatabaseCommands::exportReadsTheServer()
{
    TestDatabase db(TestDatabase::Server);
    REQUIRE_DATABASE(db);
    QVERIFY(writeConf(db));
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString file = scratch.filePath(QStringLiteral("moved.skn"));
    // The import puts subjects 4 and 9 on the server.
    QCOMPARE(makeFile(file, {QStringLiteral("4"), QStringLiteral("9")}, QStringLiteral("A")), QString());
    QCOMPARE(runProgram(db.folder().path(), {QStringLiteral("--import"), file}).status, 0);
    // A DGBH.skn with subject 77 lies in the folder. It must not be the one exported.
    const QString leftover = db.folder().databasePath(); // a file the folder kept: one subject of its own
    QCOMPARE(makeFile(leftover, {QStringLiteral("77")}, QStringLiteral("B")), QString());

    const QString csv = scratch.filePath(QStringLiteral("subjects.csv"));
    const Run run = runProgram(db.folder().path(), {QStringLiteral("--export"), csv});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    // The count on standard error shows the server's two subjects were read.
    QVERIFY2(run.err.contains(QStringLiteral("Exported 2 subjects")), qPrintable(run.err));
    QFile written(csv);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QStringList codes;
    // mid(1) skips the header line and blank lines are skipped. Each code is the text before the
    // first comma, so the codes must be 4 and 9, with no 77.
    for (const QByteArray &line : written.readAll().split('\n').mid(1))
        if (!line.trimmed().isEmpty())
            codes << QString::fromUtf8(line.left(line.indexOf(',')));
    QCOMPARE(codes, (QStringList{QStringLiteral("4"), QStringLiteral("9")}));
}

// The test's own main creates no GUI application, like the display-less runs it starts.
QTEST_GUILESS_MAIN(TestDatabaseCommands)
#include "tst_database_commands.moc"
