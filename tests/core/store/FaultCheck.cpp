/*
 * Holds each workstation's log of operations against what the database holds, and collects every
 * mismatch into one Report. check reads the whole History table in ID order. For each workstation
 * it walks the logged operations over that workstation's own entries (checkWorkstation,
 * entriesOf), keeping every position an operation of unknown outcome could leave. Replay then
 * applies all entries from empty rows, checking each change's before value, and its living
 * subjects are compared with the IDE and Answer rows read by rowsByCode. Last, checkSoundness runs
 * the server's amcheck functions and compares the kept counts. One Problems instance is shared by
 * every step.
 */
#include "FaultCheck.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

#include "store/History.h"
#include "store/Schema.h"

namespace FaultCheck {

namespace {

// One History row as check reads it; changes is decoded from the Changes column, and undoes is 0
// when that column is empty or not a number.
struct Entry
{
    qint64 id = 0;
    QString workstation, code, action;
    QList<History::Change> changes;
    qint64 undoes = 0;

    // Returns the after value of the first change to the field, or an empty string when the entry
    // does not change it.
    QString afterOf(const QString &field) const
    {
        for (const History::Change &change : changes)
            if (change.field == field)
                return change.after;
        return QString();
    }
    QString describe() const { return QStringLiteral("entry %1 (%2 of code \"%3\")").arg(id).arg(action, code); }
};

// Collects problems, the first few hundred of them in words.
class Problems
{
public:
    // Only points at the list and does not own it; in check it is report.problems, which outlives
    // it.
    explicit Problems(QStringList *list)
        : m_list(list)
    {
    }
    void add(const QString &text)
    {
        // Texts are added while fewer than 200 are held; the one arriving at 200 is replaced by
        // the marker, making 201, and every later text is dropped.
        if (m_list->size() < 200)
            m_list->append(text);
        else if (m_list->size() == 200)
            m_list->append(QStringLiteral("... and more"));
    }

private:
    QStringList *m_list;
};

// On failure the query's error and the SQL itself are recorded, and callers skip reading results
// when this returns false.
bool run(QSqlQuery &query, const QString &sql, Problems &problems)
{
    if (query.exec(sql))
        return true;
    problems.add(QStringLiteral("the check's read failed: %1 (%2)").arg(query.lastError().text(), sql));
    return false;
}

// ---- Each workstation's operations against its entries ----

// How many of the workstation's entries from `at` on the operation made, if
// they are there: 0 when the entry at `at` is not the operation's.
int entriesOf(const Operation &op, const QList<const Entry *> &entries, int at)
{
    // No entries are left at this position, so the operation cannot have made any there.
    if (at >= entries.size())
        return 0;
    // By the operation's token alone, not by the code it found: another
    // workstation may have given the subject a new code between the
    // operation's read and its write, which then goes to the same rows, and
    // its entries are under the new code.
    const Entry &first = *entries.at(at);
    // A registration's entry is matched by the FName value it wrote; edits and recodes are matched
    // by their LName value, answers by Tahsil.
    if (op.kind == QLatin1String("register"))
        return first.action == QLatin1String("register") && first.afterOf(QStringLiteral("FName")) == op.token ? 1 : 0;
    if (op.kind == QLatin1String("edit") || op.kind == QLatin1String("recode"))
        return first.action == QLatin1String("edit") && first.afterOf(QStringLiteral("LName")) == op.token ? 1 : 0;
    if (op.kind == QLatin1String("answers")) {
        // The subject's edit (its token), then the answers' entry when any
        // answer changed.
        if (first.action != QLatin1String("edit") || first.afterOf(QStringLiteral("Tahsil")) != op.token)
            return 0;
        // Example: at 4, with entry 4 an edit carrying the token and entry 5 an answers entry of
        // the same code, this returns 2, so the next position is 6; a lone matching edit returns
        // 1.
        const bool answered = at + 1 < entries.size() && entries.at(at + 1)->action == QLatin1String("answers")
            && entries.at(at + 1)->code == first.code;
        return answered ? 2 : 1;
    }
    if (op.kind == QLatin1String("delete")) {
        // The token of the subject's registration, which the deletion's
        // entry holds with the rest of its rows.
        if (first.action != QLatin1String("delete"))
            return 0;
        // Only the first FName change is looked at, by its before value, since the deletion
        // empties the field.
        for (const History::Change &change : first.changes)
            if (change.field == QLatin1String("FName"))
                return change.before == op.token ? 1 : 0;
        return 0;
    }
    // A bringing back is matched by the ID of the deletion it undoes, which the log records in
    // deletion.
    if (op.kind == QLatin1String("undelete"))
        return first.action == QLatin1String("undelete") && first.undoes == op.deletion ? 1 : 0;
    return 0;
}

QString describe(const QString &workstation, const Operation &op)
{
    return QStringLiteral("%1's operation %2 (%3 of code \"%4\", reported %5, %6)")
        .arg(workstation)
        .arg(op.sequence)
        .arg(op.kind, op.code, op.outcome, op.failure);
}

// Whether the workstation's entries are exactly those of its operations
// reported done, with or without each of those of unknown outcome, in order.
// Every position in its entries that the operations so far may have reached
// is followed, so an unknown outcome is settled by what comes after it.
void checkWorkstation(const QString &workstation, const QList<Operation> &ops, const QList<const Entry *> &entries,
                      Problems &problems)
{
    // The positions in the workstation's entries that the operations so far may have reached; all
    // start at 0.
    QSet<int> reached{0};
    for (const Operation &op : ops) {
        QSet<int> next;
        for (const int at : std::as_const(reached)) {
            const int made = entriesOf(op, entries, at);
            // An operation not reported done may have left nothing, so its position survives; one
            // done or unknown also advances by what it made. Example: {2} and an unknown operation
            // that made one entry at 2 gives {2, 3}.
            if (op.outcome != QLatin1String("done"))
                next.insert(at);
            if (op.outcome != QLatin1String("not-done") && made > 0)
                next.insert(at + made);
        }
        // A not-done or unknown operation always keeps its position, so the set empties only when
        // an operation reported done matches at no reachable position.
        if (next.isEmpty()) {
            // The entry found instead, and the operation that made it.
            const int at = *std::min_element(reached.cbegin(), reached.cend());
            QString instead = QStringLiteral("none");
            if (at < entries.size()) {
                instead = entries.at(at)->describe();
                // (An entry without a token of its own, a deletion, may be
                // any of several operations': the first few are named.)
                QStringList makers;
                // Every operation, not only later ones, is tried at that position, and at most
                // three are named.
                for (const Operation &maker : ops)
                    if (makers.size() < 3 && entriesOf(maker, entries, at) > 0)
                        makers << describe(workstation, maker);
                if (!makers.isEmpty())
                    instead += QStringLiteral(", made by ") + makers.join(QStringLiteral(" or "));
            }
            problems.add(QStringLiteral("%1 is not in the history where it belongs; the workstation's next entry "
                                        "there is %2 (the rest of its operations were not checked)")
                             .arg(describe(workstation, op), instead));
            // Later operations are not checked, since no position is left to check them from.
            return;
        }
        reached = next;
    }
    // Every entry must be used up: some path has to end exactly at the number of entries.
    if (!reached.contains(int(entries.size()))) {
        // Positions never pass the number of entries and that number is not reached, so the
        // largest one indexes the first entry no path used up.
        const int at = *std::max_element(reached.cbegin(), reached.cend());
        problems.add(QStringLiteral("%1 of %2 was made by none of its operations reported done or of unknown outcome "
                                    "(an operation reported not done left it, or one that was never made)")
                         .arg(entries.at(at)->describe(), workstation));
    }
}

// ---- The history replayed ----

struct Rows
{
    // A subject's field values in the schema's order; apply takes index 0 of each list as its
    // code.
    QStringList subject, answer;
    friend bool operator==(const Rows &, const Rows &) = default;
};

// Applies entries one by one, in ID order, to the living subjects keyed by code, and keeps each
// deletion's rows under the deletion's ID for a later bringing back.
class Replay
{
public:
    Replay(Problems &problems)
        : m_problems(problems)
        , m_subjectFields(Schema::table(u"IDE")->fields)
        , m_answerFields(Schema::table(u"Answer")->fields)
    {
    }

    void apply(const Entry &entry)
    {
        const QString &action = entry.action;
        if (action == QLatin1String("register") || action == QLatin1String("undelete")) {
            if (m_living.contains(entry.code)) {
                problem(entry, QStringLiteral("its code was held by a living subject"));
                return;
            }
            // A registration or bringing back starts from empty rows, so every before value it
            // carries must match an empty field.
            Rows rows = empty();
            change(entry, rows);
            // The answer row's code comes from the subject's when the entry did not set it.
            if (rows.answer.at(0).isEmpty())
                rows.answer[0] = rows.subject.at(0); // the answer row's code is told once, with the subject's
            if (rows.subject.at(0) != entry.code)
                problem(entry, QStringLiteral("its rows hold the code \"%1\"").arg(rows.subject.at(0)));
            if (action == QLatin1String("undelete")) {
                // A bringing back must name a recorded deletion that was not brought back before,
                // and must restore exactly the rows that deletion took.
                if (!m_deleted.contains(entry.undoes))
                    problem(entry, QStringLiteral("it undoes %1, which is no deletion").arg(entry.undoes));
                else if (m_broughtBack.contains(entry.undoes))
                    problem(entry, QStringLiteral("deletion %1 was brought back twice").arg(entry.undoes));
                else if (m_deleted.value(entry.undoes) != rows)
                    problem(entry, QStringLiteral("the rows brought back are not those deletion %1 took")
                                       .arg(entry.undoes));
                // The ID is marked even when a problem was reported, so a second bringing back of
                // it is also reported.
                m_broughtBack.insert(entry.undoes);
            }
            m_living.insert(entry.code, rows);
        } else if (action == QLatin1String("edit") || action == QLatin1String("answers")) {
            // The entry is under the code after it: a new code's subject
            // is found under its old one.
            QString code = entry.code;
            for (const History::Change &change : entry.changes)
                if (change.field == QLatin1String("Code"))
                    code = change.before;
            auto found = m_living.find(code);
            if (found == m_living.end()) {
                problem(entry, QStringLiteral("no living subject has its code"));
                return;
            }
            Rows rows = *found;
            change(entry, rows);
            if (rows.subject.at(0) != entry.code)
                problem(entry, QStringLiteral("its subject's code is \"%1\"").arg(rows.subject.at(0)));
            // The subject's code changed, so the answer row's code follows and the map entry moves
            // to the new key.
            if (rows.subject.at(0) != code) {
                // A new code: the answer row follows the subject's.
                rows.answer[0] = rows.subject.at(0);
                m_living.erase(found);
                if (m_living.contains(rows.subject.at(0)))
                    problem(entry, QStringLiteral("its new code was held by a living subject"));
                m_living.insert(rows.subject.at(0), rows);
            } else {
                *found = rows;
            }
        } else if (action == QLatin1String("delete")) {
            auto found = m_living.find(entry.code);
            if (found == m_living.end()) {
                problem(entry, QStringLiteral("no living subject has its code"));
                return;
            }
            // A deletion's entry must carry every field of both rows as its before values, which
            // is how the replay checks that it took them whole.
            if (entry.changes.size() != m_subjectFields.size() + m_answerFields.size())
                problem(entry, QStringLiteral("it holds %1 fields, not both rows whole").arg(entry.changes.size()));
            Rows rows = *found;
            change(entry, rows);
            // The rows as they were before the deletion are kept, because a later bringing back is
            // compared against them.
            m_deleted.insert(entry.id, *found);
            m_living.erase(found);
        } else {
            problem(entry, QStringLiteral("no workstation of the check does that"));
        }
    }

    const QMap<QString, Rows> &living() const { return m_living; }
    Rows empty() const
    {
        return {QStringList(m_subjectFields.size(), QString()), QStringList(m_answerFields.size(), QString())};
    }

private:
    void problem(const Entry &entry, const QString &text)
    {
        m_problems.add(QStringLiteral("the history does not replay: %1: %2").arg(entry.describe(), text));
    }

    // Each change's "before" must be what the replay holds.
    void change(const Entry &entry, Rows &rows)
    {
        for (const History::Change &change : entry.changes) {
            // An empty result is taken to mean a subject field; otherwise the change names a field
            // of the answer row.
            const QString answerField = History::answerFieldOf(change.field);
            QStringList &values = answerField.isEmpty() ? rows.subject : rows.answer;
            const qsizetype index = answerField.isEmpty() ? m_subjectFields.indexOf(change.field)
                                                          : m_answerFields.indexOf(answerField);
            // An unknown field is reported and skipped, and the entry's other changes are still
            // applied.
            if (index < 0) {
                problem(entry, QStringLiteral("it names no field of the tables: \"%1\"").arg(change.field));
                continue;
            }
            // A mismatch is reported, and the after value is still written so the replay goes on
            // from the entry's view.
            if (values.at(index) != change.before)
                problem(entry, QStringLiteral("%1 was \"%2\" before it, the entry says \"%3\"")
                                   .arg(change.field, values.at(index), change.before));
            values[index] = change.after;
        }
    }

    Problems &m_problems;
    QStringList m_subjectFields, m_answerFields;
    QMap<QString, Rows> m_living;
    QHash<qint64, Rows> m_deleted;
    QSet<qint64> m_broughtBack;
};

// The rows of a table by code: every row of each code, its fields in the
// table's order.
QMap<QString, QList<QStringList>> rowsByCode(QSqlDatabase &db, const QString &table, Problems &problems)
{
    // Fields come in the schema's order, and the first is used as the key, so that field must be
    // the code.
    const QStringList fields = Schema::table(table)->fields;
    QStringList quoted;
    for (const QString &field : fields)
        quoted << u'"' + field + u'"';
    QSqlQuery query(db);
    QMap<QString, QList<QStringList>> rows;
    if (!run(query, QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY \"ID\"").arg(quoted.join(u','), table), problems))
        return rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < fields.size(); ++i)
            values << query.value(i).toString();
        // Rows are listed under their code instead of overwriting each other, so a code shared by
        // two rows shows as a list of two.
        rows[values.first()].append(values);
    }
    return rows;
}

// The server's check of the database's tables and indexes, and the
// program's own counts.
void checkSoundness(QSqlDatabase &db, Problems &problems)
{
    QSqlQuery query(db);
    // Without the amcheck extension none of the server's checks below can run, so the function
    // stops here.
    if (!run(query, QStringLiteral("CREATE EXTENSION IF NOT EXISTS amcheck"), problems))
        return;
    QStringList indexes, tables;
    if (run(query, QStringLiteral("SELECT c.oid::regclass::text FROM pg_class c JOIN pg_am a ON a.oid = c.relam "
                                  "WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'i' AND "
                                  "a.amname = 'btree'"),
            problems))
        while (query.next())
            indexes << query.value(0).toString();
    if (run(query, QStringLiteral("SELECT oid::regclass::text FROM pg_class WHERE relnamespace = "
                                  "'public'::regnamespace AND relkind = 'r'"),
            problems))
        while (query.next())
            tables << query.value(0).toString();
    // An empty list means the checks below would pass without checking anything, so it is
    // reported.
    if (indexes.isEmpty() || tables.isEmpty())
        problems.add(QStringLiteral("the database holds no tables or indexes to check"));
    for (const QString &index : std::as_const(indexes)) {
        QSqlQuery check(db);
        // The second argument makes bt_index_check also confirm that every heap row is present in
        // the index.
        check.prepare(QStringLiteral("SELECT bt_index_check(?::regclass, true)"));
        check.addBindValue(index);
        if (!check.exec())
            problems.add(QStringLiteral("index %1 is damaged: %2").arg(index, check.lastError().text()));
    }
    for (const QString &table : std::as_const(tables)) {
        QSqlQuery check(db);
        check.prepare(QStringLiteral("SELECT count(*) FROM verify_heapam(?::regclass)"));
        check.addBindValue(table);
        // verify_heapam returns one row per corruption it finds, so any count other than zero, or
        // a failed query, is reported.
        if (!check.exec() || !check.next() || check.value(0).toInt() != 0)
            problems.add(QStringLiteral("table %1 is damaged: %2").arg(table, check.lastError().text()));
    }
    // The counts the windows read instead of counting.
    if (run(query, QStringLiteral("SELECT to_regclass('noravel_rows') IS NOT NULL"), problems) && query.next()
        && query.value(0).toBool()) {
        QHash<QString, qint64> kept;
        if (run(query, QStringLiteral("SELECT table_name, n FROM noravel_rows"), problems))
            while (query.next())
                kept.insert(query.value(0).toString(), query.value(1).toLongLong());
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            QSqlQuery count(db);
            // Double quotes inside a table name are doubled so that the name stays one quoted
            // identifier.
            if (run(count, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QString(it.key()).replace(u'"', "\"\"")),
                    problems)
                && count.next() && count.value(0).toLongLong() != it.value())
                problems.add(QStringLiteral("the kept count of %1 is %2, the table holds %3")
                                 .arg(it.key())
                                 .arg(it.value())
                                 .arg(count.value(0).toLongLong()));
        }
    }
}

} // namespace

// Each line holds eight tab-separated fields; the last character is chopped off as the newline
// before splitting.
QList<Operation> readLog(const QString &path, QStringList *problems)
{
    QList<Operation> ops;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problems->append(QStringLiteral("cannot read the log %1").arg(path));
        return ops;
    }
    int line = 0;
    while (!file.atEnd()) {
        ++line;
        const QStringList fields = QString::fromUtf8(file.readLine()).chopped(1).split(u'\t');
        // A malformed line is reported and skipped, while a line with an unknown outcome is still
        // kept as an operation.
        if (fields.size() != 8) {
            problems->append(QStringLiteral("%1:%2 is not a line of the log").arg(path).arg(line));
            continue;
        }
        Operation op;
        op.sequence = fields.at(0).toInt();
        op.kind = fields.at(1);
        op.code = fields.at(2);
        op.token = fields.at(3);
        op.deletion = fields.at(4).toLongLong();
        op.outcome = fields.at(5);
        op.failure = fields.at(6);
        if (!QStringList{"done", "not-done", "unknown"}.contains(op.outcome))
            problems->append(QStringLiteral("%1:%2 has no outcome").arg(path).arg(line));
        ops.append(op);
    }
    return ops;
}

Report check(QSqlDatabase &db, const QMap<QString, QList<Operation>> &logs)
{
    Report report;
    Problems problems(&report.problems);
    for (const QList<Operation> &ops : logs)
        for (const Operation &op : ops)
        {
            // Keys combine kind and outcome, for example "edit unknown"; failures are counted only
            // for operations not reported done.
            ++report.outcomes[op.kind + u' ' + op.outcome];
            if (op.outcome != QLatin1String("done"))
                ++report.failures[op.outcome + u' ' + op.failure];
        }

    // The whole history, in the order of its IDs.
    QList<Entry> entries;
    QSqlQuery query(db);
    if (run(query, QStringLiteral("SELECT \"ID\", \"Workstation\", \"Code\", \"Action\", \"Changes\", \"Undoes\" FROM "
                                  "\"History\" ORDER BY \"ID\""),
            problems)) {
        while (query.next()) {
            Entry entry;
            entry.id = query.value(0).toLongLong();
            entry.workstation = query.value(1).toString();
            entry.code = query.value(2).toString();
            entry.action = query.value(3).toString();
            const std::optional<QList<History::Change>> changes = History::decodeChanges(query.value(4).toString());
            // An entry with unreadable changes is still kept, with no changes, so the workstation
            // and replay checks still see it.
            if (!changes)
                problems.add(QStringLiteral("%1 holds changes that cannot be read").arg(entry.describe()));
            entry.changes = changes.value_or(QList<History::Change>());
            // Undoes is read as text first, so an empty column becomes 0.
            entry.undoes = query.value(5).toString().toLongLong();
            entries.append(entry);
        }
    }
    report.entries = int(entries.size());

    for (auto log = logs.cbegin(); log != logs.cend(); ++log) {
        // The pointers go into entries, which is not changed after this point, so they stay valid
        // through checkWorkstation.
        QList<const Entry *> own;
        for (const Entry &entry : std::as_const(entries))
            if (entry.workstation == log.key())
                own.append(&entry);
        checkWorkstation(log.key(), log.value(), own, problems);
    }
    // An entry from a workstation with no log could not be checked against any operation.
    for (const Entry &entry : std::as_const(entries))
        if (!logs.contains(entry.workstation))
            problems.add(QStringLiteral("%1 was made by %2, no workstation of the check")
                             .arg(entry.describe(), entry.workstation));

    Replay replay(problems);
    for (const Entry &entry : std::as_const(entries))
        replay.apply(entry);

    // The tables against the replay: one row of each table per code, and
    // exactly the fields the history gives.
    const QMap<QString, QList<QStringList>> subjects = rowsByCode(db, QStringLiteral("IDE"), problems);
    const QMap<QString, QList<QStringList>> answers = rowsByCode(db, QStringLiteral("Answer"), problems);
    QSet<QString> codes;
    // The union covers codes present only in the tables and codes present only in the replay.
    for (const QString &code : subjects.keys() + answers.keys() + replay.living().keys())
        codes.insert(code);
    for (const QString &code : std::as_const(codes)) {
        const QList<QStringList> subject = subjects.value(code), answer = answers.value(code);
        // A shared code is reported once, and its rows are not compared, since which row is the
        // subject's cannot be told.
        if (subject.size() > 1 || answer.size() > 1) {
            problems.add(QStringLiteral("code \"%1\" is shared: %2 subject rows, %3 answer rows")
                             .arg(code)
                             .arg(subject.size())
                             .arg(answer.size()));
            continue;
        }
        const auto replayed = replay.living().find(code);
        // A code with no living subject in the replay must have no rows in either table.
        if (replayed == replay.living().end()) {
            if (!subject.isEmpty() || !answer.isEmpty())
                problems.add(QStringLiteral("code \"%1\" has rows that the history does not give").arg(code));
            continue;
        }
        // Both the subject row and the answer row must exist for a living subject.
        if (subject.isEmpty() || answer.isEmpty()) {
            problems.add(QStringLiteral("code \"%1\" lacks a row that the history gives it").arg(code));
            continue;
        }
        if (subject.first() != replayed->subject)
            problems.add(QStringLiteral("code \"%1\": the subject row is [%2], the history gives [%3]")
                             .arg(code, subject.first().join(u'|'), replayed->subject.join(u'|')));
        if (answer.first() != replayed->answer)
            problems.add(QStringLiteral("code \"%1\": the answer row is [%2], the history gives [%3]")
                             .arg(code, answer.first().join(u'|'), replayed->answer.join(u'|')));
    }
    // Counts distinct codes in IDE, not rows, so shared rows are counted once.
    report.subjects = int(subjects.size());

    // Run last, after every read the comparisons need, so amcheck's findings follow the history
    // and row problems in the report.
    checkSoundness(db, problems);
    return report;
}

} // namespace FaultCheck
