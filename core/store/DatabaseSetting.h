#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Which database the program works on, read once per run: the embedded file
// DGBH.skn in the program folder, or a PostgreSQL server that several
// workstations of a clinic share.
//
// The setting is the file Noravel.conf where the program's layout keeps it
// (Folders::configuration(): beside the programs, or for a package install in
// its configuration folder), never in the data folder that the clinic's
// accounts write in. It is a text of lines:
//
//     # the clinic's server
//     database = host=db.clinic.lan dbname=noravel user=reception sslmode=verify-full
//
// Blank lines and lines beginning with # are ignored; the only key is
// `database`, whose value is a libpq connection string (key=value pairs, or a
// postgresql:// address). The environment variable NORAVEL_DATABASE, when set
// and not empty, takes the place of the file for a run. Without either, the
// program uses DGBH.skn exactly as it always has.
//
// A password is never accepted here (nor the passphrase of a client key): the
// program folder is no place for one, and whatever shows the address would
// show it. The server is reached with libpq's own means instead: the password
// file ~/.pgpass, a service file, peer or certificate authentication.
class DatabaseSetting
{
public:
    enum Kind {
        File,    // an SQLite file (by default DGBH.skn, relative to the working folder)
        Server,  // a PostgreSQL database
        Invalid, // the setting could not be used: problem() says why
    };

    static constexpr const char *FileName = "Noravel.conf";
    static constexpr const char *Variable = "NORAVEL_DATABASE";

    DatabaseSetting() = default;
    static DatabaseSetting file(const QString &path);
    // A server named by a libpq connection string; Invalid when libpq cannot
    // read it or it holds a password. source names where it came from, for
    // the problem's text.
    static DatabaseSetting server(const QString &connection, const QString &source = QString());
    // The setting as a folder and an environment give it: the variable when
    // set, else the folder's Noravel.conf, else the folder's DGBH.skn (a
    // relative name when folder is empty, as the windows use it).
    static DatabaseSetting read(const QString &folder, const QString &variable);
    // The same with the setting's file named apart from the database's folder.
    static DatabaseSetting read(const QString &configurationFile, const QString &databaseFolder,
                                const QString &variable);

    // The setting of this run: read from the program's configuration file
    // and the environment when first asked for, then kept; the file, when
    // it is the setting, relative to the working folder (the data folder).
    // reload() reads it again (tests, which change both).
    static const DatabaseSetting &configured();
    static void reload();

    Kind kind() const { return m_kind; }
    bool isServer() const { return m_kind == Server; }
    // The file of a File setting.
    QString path() const { return m_path; }
    // The connection parameters of a Server setting, as libpq reads them
    // (only those given), in the order libpq lists its keys.
    const QList<QPair<QString, QString>> &parameters() const { return m_parameters; }
    // Where the database is, for a person to read: the file's path, or the
    // server's parameters as key=value (never a password).
    QString address() const;
    // Whether a Server setting reaches its server over the network without
    // asking libpq for encryption (sslmode unset, disable, allow or prefer,
    // here or in PGSSLMODE): anyone on the network could then read the
    // clinic's data or pose as the server. A server reached through a Unix
    // socket (a host that is a folder, or none) is not on the network. A
    // host named only in a service file is not known here and not judged.
    bool unprotectedNetwork() const;
    // Why an Invalid setting cannot be used: every problem, one a line, each
    // with the line of Noravel.conf it is on.
    QString problem() const { return m_problem; }

private:
    Kind m_kind = File;
    QString m_path;
    QList<QPair<QString, QString>> m_parameters;
    QString m_problem;
};
