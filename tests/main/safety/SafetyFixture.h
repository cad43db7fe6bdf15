#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include "ShellFixture.h"
#include "common/Clock.h"
#include "store/AssessmentStore.h"
#include "store/Schema.h"
#include "store/RecordView.h"

// The moment the safety tests run at: Persian date 1402.5.9, 9:05.
inline QDateTime fixedMoment()
{
    return QDateTime(QDate(2023, 7, 31), QTime(9, 5, 0));
}

// A shell fixture at a fixed moment.
struct SafetyFixture : ShellFixture
{
    explicit SafetyFixture(ProgramFolder::Contents contents = ProgramFolder::WithDatabase)
        : ShellFixture(contents)
    {
        Clock::setFixed(fixedMoment());
    }
    SafetyFixture(TestDatabase::Engine engine, ProgramFolder::Contents contents)
        : ShellFixture(engine, contents)
    {
        Clock::setFixed(fixedMoment());
    }
    ~SafetyFixture() { Clock::reset(); }
};

// The visible top-level window of a class, or nullptr.
template <typename T>
T *shownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

template <typename T>
int windowsOf()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<T *>(w))
            ++n;
    return n;
}

// Runs SQL statements on a database file over a plain connection of its
// own; returns the first column of the last statement's rows, or
// {"ERROR: <text>"}.
inline QStringList runSql(const QString &path, const QStringList &statements)
{
    static int serial = 0;
    const QString name = QStringLiteral("safety-sql-%1").arg(++serial);
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            rows = {QStringLiteral("ERROR: ") + db.lastError().text()};
        for (const QString &sql : statements) {
            if (!rows.isEmpty() && rows.first().startsWith(QLatin1String("ERROR")))
                break;
            QSqlQuery query(db);
            if (!query.exec(sql)) {
                rows = {QStringLiteral("ERROR: ") + query.lastError().text()};
                break;
            }
            rows.clear();
            while (query.next())
                rows << query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The clinic name stored in a database file, read as the program reads it.
inline QString clinicName(const QString &path)
{
    AssessmentStore store(path);
    return store.isOpen() ? store.open(QStringLiteral("Theme"))->getField(QStringLiteral("Name"))
                          : QStringLiteral("(not open: %1)").arg(store.errorText());
}

inline int subjectCount(const QString &path)
{
    AssessmentStore store(path);
    return store.isOpen() ? store.open(QStringLiteral("IDE"))->recordCount() : -1;
}

// Every row of the program's four tables, for comparing two databases.
inline QStringList dataOf(const QString &path)
{
    QStringList statements;
    for (const char *table : {"IDE", "Answer", "QUS", "Theme"}) {
        QStringList columns;
        for (const QString &field : Schema::table(QString::fromLatin1(table))->fields)
            columns << Schema::quoted(field);
        statements << QStringLiteral("SELECT '%1: ' || group_concat(row, ';') FROM (SELECT rowid || ':' || "
                                     "json_array(%2) AS row FROM %1 ORDER BY rowid)")
                          .arg(QLatin1String(table), columns.join(u','));
    }
    QStringList rows;
    for (const QString &sql : statements)
        rows << runSql(path, {sql});
    return rows;
}

// The history of a database, oldest first: "action|source|code|changes|account".
inline QStringList historyOf(const QString &path)
{
    return runSql(path, {QStringLiteral("SELECT \"Action\" || '|' || Source || '|' || Code || '|' || Changes || '|' || "
                                        "Account FROM History ORDER BY ID")});
}

// Writes a clinic name and adds subjects to a database file.
inline bool fillDatabase(const QString &path, const QString &name, int subjects)
{
    AssessmentStore store(path);
    RecordView *theme = store.open(QStringLiteral("Theme"));
    theme->setField(QStringLiteral("Name"), name);
    if (!theme->update())
        return false;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    for (int n = 1; n <= subjects; ++n) {
        ide->addNew();
        ide->setField(QStringLiteral("Code"), QString::number(n));
        ide->setField(QStringLiteral("FName"), name + QString::number(n));
        answer->addNew();
        answer->setField(QStringLiteral("Code"), QString::number(n));
        if (!ide->update() || !answer->update())
            return false;
    }
    return true;
}
