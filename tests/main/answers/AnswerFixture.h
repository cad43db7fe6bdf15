#pragma once

#include <QApplication>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include "RawFile.h"
#include "ShellFixture.h"
#include "store/AssessmentStore.h"
#include "store/RecordView.h"

// Puts a subject into the file as registration does: its IDE row and its
// answer row (items 1 ... 28 from answers, empty beyond), in one write.
inline bool registerSubject(const QString &code, const QString &fName = QStringLiteral("سارا"),
                            const QString &lName = QStringLiteral("کريمي"), const QStringList &answers = {},
                            bool withAnswerRow = true)
{
    AssessmentStore store;
    RecordView *ide = store.open(QStringLiteral("IDE"));
    RecordView *answer = store.open(QStringLiteral("Answer"));
    ide->addNew();
    ide->setField(QStringLiteral("Code"), code);
    ide->setField(QStringLiteral("FName"), fName);
    ide->setField(QStringLiteral("LName"), lName);
    ide->setField(QStringLiteral("Sen"), QStringLiteral("34"));
    ide->setField(QStringLiteral("Jens"), QStringLiteral("زن"));
    answer->addNew();
    answer->setField(QStringLiteral("Code"), code);
    for (int i = 0; i < answers.size(); ++i)
        answer->setField(QString::number(i + 1), answers.at(i));
    QList<AssessmentStore::Change> changes{AssessmentStore::Change::update(ide)};
    if (withAnswerRow)
        changes << AssessmentStore::Change::update(answer);
    return store.write(changes);
}

// One field of the row with that code, as the file holds it now.
inline QString storedField(const QString &table, const QString &code, const QString &field)
{
    AssessmentStore store;
    RecordView *view = store.open(table);
    view->setFilter(QStringLiteral("code"), code);
    return view->getField(field);
}

// Items 1 ... 28 of the subject's answer row as the file holds them now.
inline QStringList storedAnswers(const QString &code)
{
    AssessmentStore store;
    RecordView *view = store.open(QStringLiteral("Answer"));
    view->setFilter(QStringLiteral("code"), code);
    QStringList items;
    for (int n = 1; n <= 28; ++n)
        items << view->getField(QString::number(n));
    return items;
}

// The history as the file holds it, oldest first: "action|source|changes".
inline QStringList storedHistory()
{
    RawFile raw(QStringLiteral("DGBH.skn"));
    return raw.run(QStringLiteral("SELECT \"Action\" || '|' || Source || '|' || Changes FROM History ORDER BY ID"));
}

// The 28 item fields of a subject's answer row as the file stores them:
// type and bytes ("text:33" for "3", "text:" for the empty text).
inline QStringList itemBytes(const RawFile &raw, const QString &code)
{
    QStringList columns;
    for (int n = 1; n <= 28; ++n)
        columns << QStringLiteral("typeof(\"%1\") || ':' || hex(\"%1\")").arg(n);
    QSqlQuery query(QSqlDatabase::database(raw.connection(), false));
    query.prepare(QStringLiteral("SELECT %1 FROM Answer WHERE Code = ?").arg(columns.join(QStringLiteral(", "))));
    query.addBindValue(code);
    QStringList values;
    if (query.exec() && query.next()) {
        for (int i = 0; i < 28; ++i)
            values << query.value(i).toString();
    }
    return values;
}

// The main window with the two answer windows opened from it as the operator
// opens them.
struct AnswerFixture : ShellFixture
{
    // The visible top-level window of that name (the answer windows are
    // windows of their own).
    static QWidget *topLevel(const char *name)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                return w;
        return nullptr;
    }

    template <typename T = QWidget>
    static T *in(QWidget *window, const char *name)
    {
        return window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

    // The test button, the code typed into the input box: the test window,
    // or nullptr when it did not open.
    QWidget *openTest(const QString &code)
    {
        dialogs.type(code);
        QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
        return topLevel("FrmTest");
    }

    QWidget *openSheet()
    {
        QTest::mouseClick(control<QPushButton>("Cmdpasokh"), Qt::LeftButton);
        return topLevel("Frmpas2");
    }

    static void click(QWidget *window, const char *name)
    {
        QWidget *w = in(window, name);
        QVERIFY2(w, name);
        QVERIFY2(w->isVisible(), name);
        QTest::mouseClick(w, Qt::LeftButton);
    }
};

// The subject's answers as the options of the on-screen test name them.
inline QString optionName(const QString &answer)
{
    return QStringLiteral("Option%1").arg(answer.toInt() + 1);
}
