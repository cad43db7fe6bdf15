#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QSqlDatabase;

// The verdict on a clinic's server after workstations worked on it while it
// failed (FaultCheckTest): what each workstation's log says the store
// reported (fault_workstation), held against what the database holds.
//
//  - Each workstation's operations are found in the history, in the order it
//    made them, by the entries of its host name: an operation reported done
//    has its entries, one reported not done has none, one whose outcome was
//    unknown has them or not; and no entry of the workstation is left that
//    none of its operations made.
//  - The history, replayed from the first entry in the order of its IDs
//    (registration, each edit and answers, deletion, bringing back), gives
//    exactly the rows the tables hold: every field of every subject, no
//    subject more or less. Each entry's "before" values are the values the
//    replay reached there, so no write replaced what it had not read.
//  - No two rows of a table share a code.
//  - The database is sound: the server's own check of every table and index
//    (amcheck), the kept row counts equal to the rows, every entry's changes
//    readable.
namespace FaultCheck {

struct Operation
{
    int sequence = 0;
    QString kind; // register, edit, answers, recode, delete, undelete
    QString code; // the new one of a recode
    QString token;
    qint64 deletion = 0;
    QString outcome; // done, not-done, unknown
    QString failure;
};

// The operations of a log written by fault_workstation; a line that is not of
// its form is a problem (added to problems).
QList<Operation> readLog(const QString &path, QStringList *problems);

struct Report
{
    QStringList problems; // empty when the store kept every promise
    // "register done" -> how many operations of that kind had that outcome.
    QMap<QString, int> outcomes;
    // "not-done connection-lost" -> how many operations not done (or of
    // unknown outcome) failed so.
    QMap<QString, int> failures;
    int entries = 0;  // history entries
    int subjects = 0; // subjects in the tables at the end
};

// Checks the logs (workstation host name -> its operations) against the
// database on the connection (a superuser's: the server's checks need it).
Report check(QSqlDatabase &db, const QMap<QString, QList<Operation>> &logs);

} // namespace FaultCheck
