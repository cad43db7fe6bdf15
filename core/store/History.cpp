/*
 * Turns the rows a write changed into history entries and stores them. Recorder collects each
 * changed row of IDE, Answer, Theme and QUS with its before and after values. entries() then
 * groups these per subject code into a Delete, a Register or Undelete, or Edit and Answers
 * entries, and turns the Theme and QUS rows into Settings and Question entries, each stamped with
 * this process's workstation and account. writeEntries inserts them either through the engine's
 * entry insert, which also yields the first key and transaction id, or through a plain insert on a
 * database. Changes are stored as a compact JSON array of field, before and after triples, and
 * decodeChanges reads them back.
 */
#include "History.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

#include <algorithm>
#include <functional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "Engine.h"
#include "Schema.h"
#include "common/Clock.h"

namespace History {

namespace {

// actionKey indexes this array by the action's value and actionOf returns an index as an Action,
// so its order must follow the enum's.
constexpr const char *ActionKeys[] = {"register", "edit",   "answers",  "delete",  "undelete",
                                      "restore",  "import", "settings", "question"};
// Indexed by Source in the same way, so its order must follow that enum's.
constexpr const char *SourceKeys[] = {"",          "registration", "test",   "sheet",   "scoring",
                                      "directory", "backup",       "import", "restore", "settings"};
// These actions concern the whole database rather than one subject; databaseWideCondition lists
// exactly these in SQL.
constexpr Action DatabaseWide[] = {Action::Restore, Action::Import, Action::Settings, Action::Question};

const QString AnswerPrefix = QStringLiteral("Answer.");
const QString SettingsPrefix = QStringLiteral("Theme.");
const QString QuestionPrefix = QStringLiteral("Question.");


} // namespace

QString actionKey(Action action)
{
    return QString::fromLatin1(ActionKeys[int(action)]);
}

std::optional<Action> actionOf(const QString &key)
{
    // A linear search; an unknown key gives nullopt rather than a default action.
    for (int i = 0; i < int(std::size(ActionKeys)); ++i)
        if (key == QLatin1String(ActionKeys[i]))
            return Action(i);
    return std::nullopt;
}

bool isDatabaseWide(Action action)
{
    return std::find(std::begin(DatabaseWide), std::end(DatabaseWide), action) != std::end(DatabaseWide);
}

bool isDatabaseWide(const QString &key)
{
    const std::optional<Action> action = actionOf(key);
    return action && isDatabaseWide(*action);
}

QString databaseWideCondition(const QString &table)
{
    QStringList keys;
    for (Action action : DatabaseWide)
        keys << u'\'' + actionKey(action) + u'\'';
    // A table "h" gives h."Action" IN ('restore', 'import', 'settings', 'question'); an empty
    // table gives the bare quoted column.
    const QString column = (table.isEmpty() ? QString() : table + u'.') + QStringLiteral("\"Action\"");
    return QStringLiteral("%1 IN (%2)").arg(column, keys.join(QStringLiteral(", ")));
}

QString sourceKey(Source source)
{
    return QString::fromLatin1(SourceKeys[int(source)]);
}

std::optional<Source> sourceOf(const QString &key)
{
    for (int i = 0; i < int(std::size(SourceKeys)); ++i)
        if (key == QLatin1String(SourceKeys[i]))
            return Source(i);
    return std::nullopt;
}

QString answerField(const QString &field)
{
    return AnswerPrefix + field;
}

QString answerFieldOf(const QString &changeField)
{
    // "Answer.5" gives "5"; a field without the prefix gives the empty text.
    return changeField.startsWith(AnswerPrefix) ? changeField.mid(AnswerPrefix.size()) : QString();
}

QString settingsField(const QString &field)
{
    return SettingsPrefix + field;
}

QString questionField(const QString &number, const QString &field)
{
    return QuestionPrefix + number + u'.' + field;
}

QString settingsFieldOf(const QString &changeField)
{
    return changeField.startsWith(SettingsPrefix) ? changeField.mid(SettingsPrefix.size()) : QString();
}

std::optional<std::pair<QString, QString>> questionFieldOf(const QString &changeField)
{
    if (!changeField.startsWith(QuestionPrefix))
        return std::nullopt;
    // The number is the question's code as stored, which may hold a full
    // stop itself: the field is what follows the last one.
    const QString rest = changeField.mid(QuestionPrefix.size());
    // "Question.1.2.text" leaves "1.2.text", which the last dot splits into the number "1.2" and
    // the field "text"; with no dot after the prefix the result is nullopt.
    const qsizetype dot = rest.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    return std::pair{rest.left(dot), rest.mid(dot + 1)};
}

Entry event(Action action, Source source, const QList<Change> &changes)
{
    Entry entry;
    // Times are held in UTC, as timeText writes them.
    entry.time = Clock::now().toUTC();
    entry.workstation = workstation();
    entry.account = account();
    entry.source = sourceKey(source);
    // An entry made here names no subject.
    entry.code = QStringLiteral("");
    entry.action = actionKey(action);
    entry.changes = changes;
    return entry;
}

QString encodeChanges(const QList<Change> &changes)
{
    QJsonArray all;
    for (const Change &change : changes)
        all.append(QJsonArray{change.field, change.before, change.after});
    // Each change becomes a three-text array, so one change of Name from a to b is stored as
    // [["Name","a","b"]].
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

std::optional<QList<Change>> decodeChanges(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Change> changes;
    for (const QJsonValue &value : document.array()) {
        const QJsonArray triple = value.toArray();
        // Any element that is not an array of exactly three texts makes the whole decode fail
        // rather than being skipped; an empty array decodes to an empty list.
        if (!value.isArray() || triple.size() != 3 || !triple.at(0).isString() || !triple.at(1).isString()
            || !triple.at(2).isString())
            return std::nullopt;
        changes.append({triple.at(0).toString(), triple.at(1).toString(), triple.at(2).toString()});
    }
    return changes;
}

QString timeText(const QDateTime &moment)
{
    // The format keeps whole seconds only, so a time read back with timeOf can differ from the one
    // written by under a second.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QDateTime timeOf(const QString &text)
{
    // An unreadable text gives an invalid QDateTime rather than a guess.
    QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    return moment.isValid() ? moment.toUTC() : QDateTime();
}

QString workstation()
{
    // Worked out once per process, on the first call, and reused afterwards.
    static const QString name = [] {
        QString host = QSysInfo::machineHostName();
        if (host.isEmpty()) {
#ifdef Q_OS_WIN
            wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
            DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
            if (GetComputerNameW(name, &size))
                host = QString::fromWCharArray(name, int(size));
#else
            char name[256] = {};
            // One byte less than the buffer is offered, so the zero-filled last byte keeps the
            // name terminated even when it is cut short.
            if (::gethostname(name, sizeof name - 1) == 0)
                host = QString::fromLocal8Bit(name);
#endif
        }
        return host;
    }();
    return name;
}

QString account()
{
    static const QString name = [] {
        // The login name of the account that runs the program; the
        // environment's word only where the system has no name for it.
#ifdef Q_OS_WIN
        wchar_t name[257] = {};
        DWORD size = 257;
        // On success GetUserNameW counts the terminating null in size, hence size - 1; size > 1
        // rejects an empty name.
        if (GetUserNameW(name, &size) && size > 1)
            return QString::fromWCharArray(name, int(size - 1));
        return qEnvironmentVariable("USERNAME");
#else
        if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_name && *entry->pw_name)
            return QString::fromLocal8Bit(entry->pw_name);
        const QString user = qEnvironmentVariable("USER");
        // With no passwd entry and no USER variable, the numeric user id stands for the account.
        return user.isEmpty() ? QString::number(::getuid()) : user;
#endif
    }();
    return name;
}

QStringList columns()
{
    // The order of these fields must match the eight values that insertEntries binds by position.
    return Schema::table(u"History")->fields;
}

bool Recorder::records(const Schema::Table &table)
{
    // Only these four tables produce history; rowWritten ignores rows of any other table.
    return table.name == QLatin1String("IDE") || table.name == QLatin1String("Answer")
           || table.name == QLatin1String("Theme") || table.name == QLatin1String("QUS");
}

void Recorder::rowWritten(const Schema::Table &table, const std::optional<QStringList> &before,
                          const std::optional<QStringList> &after)
{
    if (!records(table) || (!before && !after))
        return;
    Row row;
    row.kind = table.name == QLatin1String("Answer") ? Kind::Answer
               : table.name == QLatin1String("Theme") ? Kind::Settings
               : table.name == QLatin1String("QUS")   ? Kind::Question
                                                      : Kind::Subject;
    // QUS names its code column in lowercase and the others name it "Code"; when a table lacks the
    // column, the row takes no code from its values.
    const int code = table.fields.indexOf(row.kind == Kind::Question ? QStringLiteral("code") : QStringLiteral("Code"));
    row.before = before;
    row.after = after;
    if (code >= 0)
        row.code = after ? after->value(code) : before->value(code);
    m_rows.append(row);
}

namespace {

// The fields of one table within one subject's part of a write: the value
// each had first and has last, in the table's order.
class FieldChanges
{
public:
    // How a field is named in a change ("5" -> "Answer.5").
    using Naming = std::function<QString(const QString &)>;
    FieldChanges(const QStringList &fields, Naming naming)
        : m_fields(fields)
        , m_naming(std::move(naming))
    {
    }
    void add(const std::optional<QStringList> &before, const std::optional<QStringList> &after)
    {
        for (int i = 0; i < m_fields.size(); ++i) {
            // A missing side of a row (an insert's before, a deletion's after) counts as every
            // field empty.
            const QString old = before ? before->value(i) : QString();
            const QString now = after ? after->value(i) : QString();
            // The first add of a field records its old and new values; later adds replace only the
            // new one, so a field changed A to B and then B to C shows A to C.
            auto found = m_values.find(i);
            if (found == m_values.end())
                m_values.insert(i, {old, now});
            else
                found->second = now;
        }
    }
    // Every field that changed; with whole, every field.
    QList<Change> changes(bool whole) const
    {
        QList<Change> all;
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
            // A field that ends where it began, such as A to B and back to A, is left out unless
            // whole is asked for.
            if (!whole && it->first == it->second)
                continue;
            const QString &field = m_fields.at(it.key());
            // Changes come in the table's field order, because the map is keyed by field index.
            all.append({m_naming ? m_naming(field) : field, it->first, it->second});
        }
        return all;
    }
    bool isEmpty() const { return m_values.isEmpty(); }

private:
    QStringList m_fields;
    Naming m_naming;
    QMap<int, std::pair<QString, QString>> m_values;
};

} // namespace

QList<Entry> Recorder::entries(const QDateTime &time, const QString &source, qint64 undoes) const
{
    const Schema::Table &ide = *Schema::table(u"IDE");
    const Schema::Table &answer = *Schema::table(u"Answer");
    auto isSubjects = [](const Row &row) { return row.kind == Kind::Subject || row.kind == Kind::Answer; };
    // The subjects in the order the write first touched them.
    QStringList codes;
    for (const Row &row : m_rows)
        if (isSubjects(row) && !codes.contains(row.code))
            codes << row.code;

    QList<Entry> entries;
    for (const QString &code : std::as_const(codes)) {
        // Subject fields keep their bare names; answer fields get the "Answer." prefix.
        FieldChanges subject(ide.fields, {}), answers(answer.fields, answerField);
        bool inserted = false, subjectDeleted = false, answerDeleted = false, subjectRows = false;
        for (const Row &row : m_rows) {
            if (!isSubjects(row) || row.code != code)
                continue;
            const bool isAnswer = row.kind == Kind::Answer;
            (isAnswer ? answers : subject).add(row.before, row.after);
            subjectRows = subjectRows || !isAnswer;
            // A subject row with no before was inserted in this write.
            inserted = inserted || (!isAnswer && !row.before);
            (isAnswer ? answerDeleted : subjectDeleted) |= !row.after;
        }
        // An answer row deleted without its subject's row is a deletion too
        // (a subject row missing from a file changed outside the program).
        const bool deleted = subjectDeleted || (!subjectRows && answerDeleted);
        auto entry = [&](Action action, const QList<Change> &changes) {
            Entry e;
            e.time = time.toUTC();
            e.workstation = workstation();
            e.account = account();
            e.source = source;
            e.code = code;
            e.action = actionKey(action);
            e.changes = changes;
            // Only an Undelete keeps the number of the deletion it undoes; every other action
            // stores 0, which insertEntries writes as an empty text.
            e.undoes = action == Action::Undelete ? undoes : 0;
            entries.append(e);
        };
        // The answer row's code follows the subject's: the same change, told once.
        auto withoutCodeTwice = [](const QList<Change> &subjectChanges, QList<Change> answerChanges) {
            answerChanges.removeIf([&](const Change &change) {
                if (change.field != answerField(QStringLiteral("Code")))
                    return false;
                return std::any_of(subjectChanges.cbegin(), subjectChanges.cend(), [&](const Change &s) {
                    return s.field == QLatin1String("Code") && s.before == change.before && s.after == change.after;
                });
            });
            return answerChanges;
        };

        // Deletion comes before insertion, so a subject inserted and deleted in the same write
        // gets one Delete entry.
        if (deleted) {
            // Both rows whole, so that the subject can be brought back.
            entry(Action::Delete, subject.changes(true) + answers.changes(true));
        } else if (inserted) {
            const QList<Change> rows = subject.changes(false);
            // Every field starts empty on an insert, so only fields that end non-empty appear;
            // with a deletion to undo, the entry is an Undelete rather than a Register.
            entry(undoes ? Action::Undelete : Action::Register, rows + withoutCodeTwice(rows, answers.changes(false)));
        } else {
            const QList<Change> edits = subject.changes(false);
            const QList<Change> answered = withoutCodeTwice(edits, answers.changes(false));
            // An edit can give two entries, one per table, or none when every field ends as it
            // began.
            if (!edits.isEmpty())
                entry(Action::Edit, edits);
            if (!answered.isEmpty())
                entry(Action::Answers, answered);
        }
    }

    // The clinic's: the settings row's changes in one entry, and each
    // question's in one of its own, in the order the write touched them.
    auto clinicEntry = [&](Action action, const QList<Change> &changes) {
        // A settings or question row that ends unchanged leaves no entry.
        if (changes.isEmpty())
            return;
        Entry e;
        e.time = time.toUTC();
        e.workstation = workstation();
        e.account = account();
        // These entries carry the Settings source whatever source the write passed in.
        e.source = sourceKey(Source::Settings);
        e.code = QStringLiteral("");
        e.action = actionKey(action);
        e.changes = changes;
        entries.append(e);
    };
    // Every settings row goes into this one FieldChanges, so several writes to it within one write
    // make a single entry.
    FieldChanges settings(Schema::table(u"Theme")->fields, settingsField);
    bool settingsTouched = false;
    QStringList questions;
    for (const Row &row : m_rows) {
        if (row.kind == Kind::Settings) {
            settings.add(row.before, row.after);
            settingsTouched = true;
        } else if (row.kind == Kind::Question && !questions.contains(row.code)) {
            questions << row.code;
        }
    }
    if (settingsTouched)
        clinicEntry(Action::Settings, settings.changes(false));
    for (const QString &number : std::as_const(questions)) {
        // Each question code gets its own FieldChanges with fields named
        // "Question.<code>.<field>", giving one entry per question.
        FieldChanges question(Schema::table(u"QUS")->fields,
                              [&number](const QString &field) { return questionField(number, field); });
        for (const Row &row : m_rows)
            if (row.kind == Kind::Question && row.code == number)
                question.add(row.before, row.after);
        clinicEntry(Action::Question, question.changes(false));
    }
    return entries;
}

QString undoesNumber(const QString &column)
{
    // Digits alone (blanks around them aside), at most 18 of them once the
    // leading zeros are gone, so that the cast neither fails nor overflows on
    // the server; SQLite's cast would read "9x" as 9, the server refuse it.
    const QString text = QStringLiteral("trim(%1)").arg(column);
    // " 0042 " passes and casts to 42; "9x" and the empty text give NULL, as do nineteen
    // significant digits, which could exceed BIGINT.
    return QStringLiteral("CASE WHEN %1 <> '' AND ltrim(%1, '0123456789') = '' AND length(ltrim(%1, '0')) <= 18 "
                          "THEN CAST(%1 AS BIGINT) END")
        .arg(text);
}

qint64 undoesOf(const QString &text)
{
    // Mirrors undoesNumber: any character other than a digit gives 0, and a number too large for
    // toLongLong fails and gives 0 as well.
    const QString digits = text.trimmed();
    if (digits.isEmpty() || std::any_of(digits.cbegin(), digits.cend(), [](QChar c) { return c < u'0' || c > u'9'; }))
        return 0;
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    return ok ? number : 0;
}

bool mayBringBack(WriteStatements &statements, Undeletion &undeletion, QSqlError *failure, QString *text)
{
    // Through the partial index of the undeletes: the action written as it is there.
    QSqlQuery *query = statements.execute(QStringLiteral("SELECT count(*) FROM \"History\" WHERE \"Action\" = "
                                                         "'undelete' AND %1 = ?")
                                              .arg(undoesNumber(QStringLiteral("\"Undoes\""))),
                                          {undeletion.deletion}, failure);
    if (!query)
        return false;
    // A count gives one row; getting none means the read failed, and a failure that carries no
    // error of its own still gets a text.
    if (!query->next()) {
        *failure = query->lastError().isValid() ? query->lastError()
                                                : QSqlError(QString(), QStringLiteral("no answer to a read"));
        return false;
    }
    // Any earlier undelete entry that names this deletion refuses bringing the subject back again.
    const bool undone = query->value(0).toLongLong() > 0;
    // finish() frees the result so the kept statement can be run again later.
    query->finish();
    if (undone) {
        undeletion.refusal = Undeletion::Refusal::AlreadyBack;
        *text = QStringLiteral("The subject of that deletion has been brought back already.");
        return false;
    }
    return true;
}

namespace {

// Inserts each entry with the prepared insert; inserted() reads what an
// insert gave and says whether it took the entry.
bool insertEntries(QSqlQuery &query, const QList<Entry> &entries, const std::function<bool(QSqlQuery &)> &inserted,
                   QSqlError *failure, QString *text)
{
    for (const Entry &entry : entries) {
        // Every value text, never NULL.
        const QVariantList values{Engine::boundText(timeText(entry.time)),
                                  Engine::boundText(entry.workstation),
                                  Engine::boundText(entry.account),
                                  Engine::boundText(entry.source),
                                  Engine::boundText(entry.code),
                                  Engine::boundText(entry.action),
                                  Engine::boundText(encodeChanges(entry.changes)),
                                  Engine::boundText(entry.undoes ? QString::number(entry.undoes) : QString())};
        // Bound by position, in the order of columns().
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec()) {
            *failure = query.lastError();
            return false;
        }
        // A database can drop an insert without an error (a trigger that
        // ignores it): the change would go unrecorded, so the write is refused.
        const bool took = inserted(query);
        // The driver's error is kept only when it reported one; otherwise the text alone explains
        // the refusal.
        if (!took && query.lastError().isValid())
            *failure = query.lastError();
        // Finished before the next entry so the same prepared query can run again.
        query.finish();
        if (!took) {
            *text = QStringLiteral("The database did not take the history entry; nothing was written.");
            return false;
        }
    }
    return true;
}

} // namespace

bool writeEntries(const Engine &engine, WriteStatements &statements, const QList<Entry> &entries, qint64 *firstKey,
                  QString *transaction, QSqlError *failure, QString *text)
{
    *firstKey = 0;
    transaction->clear();
    // With no entries the result is success, with firstKey 0 and an empty transaction.
    if (entries.isEmpty())
        return true;
    // The insert comes from the engine, so the server's version also reports the transaction id
    // and can insert nothing.
    QSqlQuery *query = statements.prepare(engine.entryInsertStatement(*Schema::table(u"History"), columns()), failure);
    if (!query)
        return false;
    return insertEntries(
        *query, entries,
        [&](QSqlQuery &q) {
            qint64 key = 0;
            QString id;
            if (!engine.insertedEntry(q, &key, &id))
                return false;
            // Only the first entry's key and id are kept; later entries of the same write are only
            // checked to have been inserted.
            if (*firstKey == 0) {
                *firstKey = key;
                *transaction = id;
            }
            return true;
        },
        failure, text);
}

bool writeEntries(QSqlDatabase &db, const QList<Entry> &entries, QList<QSqlQuery> &alive, QSqlError *failure,
                  QString *text)
{
    if (entries.isEmpty())
        return true;
    // This variant uses the plain insert on the database directly, without an engine.
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("INSERT INTO \"History\" (%1) VALUES (%2)")
                           .arg(Engine::columnList(columns()), Engine::valueMarks(columns().size())))) {
        *failure = query.lastError();
        return false;
    }
    // A copy goes to alive so the caller holds the prepared query beyond this function.
    alive << query;
    // An entry counts as taken only when exactly one row was affected.
    return insertEntries(query, entries, [](QSqlQuery &q) { return q.numRowsAffected() == 1; }, failure, text);
}

} // namespace History
