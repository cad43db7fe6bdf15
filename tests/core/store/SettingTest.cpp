// The program's database setting: Noravel.conf in the program folder, the
// environment variable over it, and what is refused (with its line).
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "TestFiles.h"
#include "store/DatabaseSetting.h"

// Each test reads a DatabaseSetting from a fresh temporary folder and an explicit variable text,
// so no case depends on the real program folder. The exceptions are settingIsReadOncePerRun, which
// moves the working folder and clears the variable, and unprotectedNetwork, which sets one libpq
// variable per row and unsets it again.
class SettingTest : public QObject
{
    Q_OBJECT

private slots:
    void settingFile_data();
    void settingFile();
    void variableTakesThePlaceOfTheFile();
    void addressNeverShowsASecret();
    void settingIsReadOncePerRun();
    void unprotectedNetwork_data();
    void unprotectedNetwork();
};

void SettingTest::settingFile_data()
{
    // A null array, not an empty one, marks the case with no file. settingFile writes a file only
    // when conf.isNull() is false, so an empty but non-null array would still create an empty
    // setting file.
    QTest::addColumn<QByteArray>("conf"); // null: no Noravel.conf
    QTest::addColumn<int>("kind");
    // Server rows are checked with contains, so the address may hold more than the text given
    // here. Invalid rows leave this column empty and use the problems column instead.
    QTest::addColumn<QString>("result"); // the address, or a part of every problem line wanted
    // Each entry must occur in the problem line of the same index, and the number of lines must
    // equal the number of entries. A row that expects one problem therefore fails when a second
    // line appears.
    QTest::addColumn<QStringList>("problems"); // the lines of the problem, each a part of it

    // The kinds are copied into ints because the data column is an int; settingFile compares
    // int(setting.kind()) with them.
    const int File = DatabaseSetting::File, Server = DatabaseSetting::Server, Invalid = DatabaseSetting::Invalid;
    // Without a setting file the database is the file DGBH.skn in the given folder; settingFile
    // checks its full path, folder/DGBH.skn.
    QTest::newRow("no setting file: the embedded file") << QByteArray() << File << "DGBH.skn" << QStringList();
    QTest::newRow("comments and blank lines only") << QByteArray("# nothing set\n\n   # still nothing\n") << File
                                                   << "DGBH.skn" << QStringList();
    QTest::newRow("a server") << QByteArray("# the clinic's server\ndatabase = host=db.clinic.lan port=5433 dbname=noravel "
                                            "user=reception sslmode=verify-full\n")
                              << Server << "host=db.clinic.lan port=5433 dbname=noravel user=reception sslmode=verify-full"
                              << QStringList();
    QTest::newRow("blanks around, CRLF line ends") << QByteArray("  database=host=a dbname='my db'  \r\n") << Server
                                                   << "host=a dbname='my db'" << QStringList();
    QTest::newRow("a postgresql address") << QByteArray("database = postgresql://reception@db.clinic.lan/noravel\n")
                                          << Server << "host=db.clinic.lan dbname=noravel user=reception" << QStringList();
    QTest::newRow("an unknown key") << QByteArray("# first\ndatabse = host=a\n") << Invalid << QString()
                                    << QStringList{"Noravel.conf, line 2: unknown setting \"databse\""};
    QTest::newRow("a line without =") << QByteArray("database = host=a\nhost a\n") << Invalid << QString()
                                      << QStringList{"line 2: not a setting"};
    QTest::newRow("a key libpq does not know")
        << QByteArray("\n\ndatabase = hots=a\n") << Invalid << QString()
        << QStringList{"Noravel.conf, line 3: invalid connection option \"hots\""};
    QTest::newRow("an unterminated quote") << QByteArray("database = host='a\n") << Invalid << QString()
                                           << QStringList{"line 1: unterminated quoted string"};
    // A password is refused whatever else the line holds. settingFile also checks that the text
    // Secret1 never appears in the problem.
    QTest::newRow("a password") << QByteArray("database = host=a password=Secret1\n") << Invalid << QString()
                                << QStringList{"line 1: a password may not be given"};
    // The same rule holds for a password written inside a URL after the user name.
    QTest::newRow("a password in an address")
        << QByteArray("database = postgresql://reception:Secret1@db/noravel\n") << Invalid << QString()
        << QStringList{"line 1: a password may not be given"};
    // The passphrase of a client key is refused like a password, and the message names the option
    // that was given.
    QTest::newRow("a client key's passphrase") << QByteArray("database = host=a sslpassword=Secret1\n") << Invalid
                                               << QString() << QStringList{"line 1: a sslpassword may not be given"};
    // A repeated key is an error on the second line, and the message names the first line as well.
    QTest::newRow("given twice") << QByteArray("database = host=a\ndatabase = host=b\n") << Invalid << QString()
                                 << QStringList{"line 2: \"database\" is given again (first on line 1)"};
    QTest::newRow("an empty value") << QByteArray("database =\n") << Invalid << QString()
                                    << QStringList{"line 1: no connection string is given"};
    // Every problem is reported, one line each in the order of the file, not only the first one
    // found.
    QTest::newRow("every problem, each with its line")
        << QByteArray("colour = blue\ndatabase = host=a password=x\nnonsense\n") << Invalid << QString()
        << QStringList{"line 1: unknown setting", "line 2: a password", "line 3: not a setting"};
}

void SettingTest::settingFile()
{
    QFETCH(QByteArray, conf);
    QFETCH(int, kind);
    QFETCH(QString, result);
    QFETCH(QStringList, problems);

    // Each row gets its own empty folder, so no file written by an earlier row is seen.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!conf.isNull())
        QVERIFY(writeFile(folder.filePath(QStringLiteral("Noravel.conf")), conf));
    // A null variable text means the variable is unset here, so the file (or its absence) decides.
    const DatabaseSetting setting = DatabaseSetting::read(folder.path(), QString());
    QCOMPARE(int(setting.kind()), kind);
    if (kind == DatabaseSetting::File) {
        QCOMPARE(setting.path(), folder.filePath(QStringLiteral("DGBH.skn")));
        QVERIFY(setting.problem().isEmpty());
        return;
    }
    if (kind == DatabaseSetting::Server) {
        QVERIFY2(setting.address().contains(result), qPrintable(setting.address()));
        QVERIFY(setting.problem().isEmpty());
        return;
    }
    // An invalid setting holds all its problems in one text, one line per problem, which is split
    // here to compare them in order.
    const QStringList lines = setting.problem().split(u'\n');
    QCOMPARE(lines.size(), problems.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines.at(i).contains(problems.at(i)), qPrintable(lines.at(i)));
    QVERIFY(!setting.problem().contains(QStringLiteral("Secret1")));
    // A refused setting carries no connection parameters at all, not even those from its valid
    // parts.
    QVERIFY(setting.parameters().isEmpty());
}

void SettingTest::variableTakesThePlaceOfTheFile()
{
    QTemporaryDir folder;
    // The file's second line is broken, so the file alone would be Invalid. The read with a
    // variable text must ignore the file entirely.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("Noravel.conf")), "database = host=from-file\nbroken line\n"));
    const DatabaseSetting byVariable = DatabaseSetting::read(folder.path(), QStringLiteral("host=from-variable"));
    QCOMPARE(byVariable.kind(), DatabaseSetting::Server);
    QCOMPARE(byVariable.address(), QStringLiteral("host=from-variable"));
    const DatabaseSetting refused = DatabaseSetting::read(folder.path(), QStringLiteral("host=x password=Secret1"));
    QCOMPARE(refused.kind(), DatabaseSetting::Invalid);
    // Problems in the variable are prefixed with its name instead of a file name and line number,
    // and they still hold no secret.
    QVERIFY2(refused.problem().startsWith(QStringLiteral("NORAVEL_DATABASE: a password")), qPrintable(refused.problem()));
    QVERIFY(!refused.problem().contains(QStringLiteral("Secret1")));
    // Without the variable the file counts, broken line and all.
    QCOMPARE(DatabaseSetting::read(folder.path(), QString()).kind(), DatabaseSetting::Invalid);
}

void SettingTest::addressNeverShowsASecret()
{
    // The input mixes a socket folder as host, a quoted value with a blank, and a quote escaped
    // with a backslash outside quotes, to show how the address quotes values.
    const DatabaseSetting setting = DatabaseSetting::server(QStringLiteral("host=/run/pg port=5432 dbname='a b' "
                                                                           "user=o\\'neil sslmode=require"));
    QCOMPARE(setting.kind(), DatabaseSetting::Server);
    // The address quotes only the values that need it: user=o\'neil comes back as 'o\'neil', 'a b'
    // keeps its quotes, and the plain values stay bare.
    QCOMPARE(setting.address(), QStringLiteral("host=/run/pg port=5432 dbname='a b' user='o\\'neil' sslmode=require"));
    // What the address shows reads back as the same parameters.
    QCOMPARE(DatabaseSetting::server(setting.address()).parameters(), setting.parameters());
    // A text libpq cannot read that may hold part of a password is not echoed.
    const DatabaseSetting broken = DatabaseSetting::server(QStringLiteral("host=a password=Secret1 more"));
    // The trailing word with no = makes the text unreadable to libpq. The problem then quotes
    // neither the secret nor the trailing word.
    QCOMPARE(broken.kind(), DatabaseSetting::Invalid);
    QVERIFY2(!broken.problem().contains(QStringLiteral("Secret1")) && !broken.problem().contains(QStringLiteral("more")),
             qPrintable(broken.problem()));
}

void SettingTest::settingIsReadOncePerRun()
{
    QTemporaryDir folder;
    // configured() finds the setting file relative to the working folder, so the test moves into
    // an empty folder and returns to the previous one at the end.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    // With the variable cleared, only the file, or its absence, decides the setting.
    qunsetenv(DatabaseSetting::Variable);
    // reload() reads the setting again. configured() returns the setting last read and does not
    // look at the disk, as the check after the file is written shows.
    DatabaseSetting::reload();
    QCOMPARE(DatabaseSetting::configured().kind(), DatabaseSetting::File);
    QCOMPARE(DatabaseSetting::configured().path(), QStringLiteral("DGBH.skn")); // relative, as the windows open it
    // A change of the file during the run is not seen until the setting is read again.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("Noravel.conf")), "database = host=later\n"));
    QCOMPARE(DatabaseSetting::configured().kind(), DatabaseSetting::File);
    DatabaseSetting::reload();
    QCOMPARE(DatabaseSetting::configured().kind(), DatabaseSetting::Server);
    QVERIFY(QDir::setCurrent(previous));
    // The setting is read once more after returning to the previous folder. Otherwise later tests
    // in this run would keep the setting taken from this temporary folder.
    DatabaseSetting::reload();
}

void SettingTest::unprotectedNetwork_data()
{
    QTest::addColumn<QString>("connection");
    // The text is split at its first '=' into a variable name and value; an empty text sets
    // nothing.
    QTest::addColumn<QString>("environment"); // NAME=value, or nothing
    QTest::addColumn<bool>("unprotected");
    // With sslmode unset, libpq's default prefer allows a plain connection, so a TCP host counts
    // as unprotected.
    QTest::newRow("a TCP host, sslmode unset") << "host=db.clinic.lan dbname=noravel" << "" << true;
    QTest::newRow("sslmode=disable") << "host=db.clinic.lan sslmode=disable" << "" << true;
    QTest::newRow("sslmode=allow") << "host=10.0.0.5 sslmode=allow" << "" << true;
    QTest::newRow("sslmode=prefer") << "host=db.clinic.lan sslmode=prefer" << "" << true;
    // Any sslmode that demands encryption counts as protected, require included, even though
    // require does not verify the server.
    QTest::newRow("sslmode=require") << "host=db.clinic.lan sslmode=require channel_binding=require" << "" << false;
    QTest::newRow("sslmode=verify-full") << "host=db.clinic.lan sslmode=verify-full" << "" << false;
    // hostaddr alone is still a TCP connection, so it counts as network.
    QTest::newRow("an address, no host") << "hostaddr=10.0.0.5 dbname=noravel" << "" << true;
    // A host that starts with '/' is a socket folder, and no host at all means the default socket;
    // neither goes over the network.
    QTest::newRow("a socket folder") << "host=/var/run/postgresql dbname=noravel" << "" << false;
    QTest::newRow("no host: the default socket") << "dbname=noravel" << "" << false;
    // In a list of hosts, a single TCP host is enough to make the connection count as network.
    QTest::newRow("a socket, then a TCP host") << "host=/tmp,db.clinic.lan dbname=noravel" << "" << true;
    QTest::newRow("a URL") << "postgresql://db.clinic.lan/noravel" << "" << true;
    QTest::newRow("a URL asking for verification") << "postgresql://db.clinic.lan/noravel?sslmode=verify-full" << "" << false;
    // Host and sslmode taken from libpq's environment variables count as if they were written in
    // the text itself.
    QTest::newRow("the host from PGHOST") << "dbname=noravel" << "PGHOST=db.clinic.lan" << true;
    QTest::newRow("sslmode from PGSSLMODE") << "host=db.clinic.lan" << "PGSSLMODE=verify-ca" << false;
    QTest::newRow("prefer from PGSSLMODE") << "host=db.clinic.lan" << "PGSSLMODE=prefer" << true;
}

// A connection to a server over the network that asks libpq for no
// encryption is told apart, wherever its host and sslmode come from.
void SettingTest::unprotectedNetwork()
{
    QFETCH(QString, connection);
    QFETCH(QString, environment);
    QFETCH(bool, unprotected);
    // section(u'=', 0, 0) takes the name before the first '='. section(u'=', 1) takes everything
    // after it, so a value that itself holds '=' is kept whole.
    const QByteArray name = environment.section(u'=', 0, 0).toLatin1();
    if (!name.isEmpty())
        qputenv(name.constData(), environment.section(u'=', 1).toUtf8());
    // The guard unsets the variable even when a QCOMPARE below returns early, so one row's PGHOST
    // or PGSSLMODE never reaches the next row.
    const auto restore = qScopeGuard([&] {
        if (!name.isEmpty())
            qunsetenv(name.constData());
    });
    const DatabaseSetting setting = DatabaseSetting::server(connection);
    QCOMPARE(setting.kind(), DatabaseSetting::Server);
    QCOMPARE(setting.unprotectedNetwork(), unprotected);
    // A setting for the embedded file is never a network connection.
    QVERIFY(!DatabaseSetting::file(QStringLiteral("DGBH.skn")).unprotectedNetwork());
}

QTEST_GUILESS_MAIN(SettingTest)
#include "SettingTest.moc"
