#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QtTest>

#include "Fonts.h"
#include "Frm1.h"
#include "ProgramFolder.h"
#include "Program.h"
#include "ScriptedDialogs.h"
#include "TestDatabase.h"
#include "common/SingleInstance.h"

// One main window in a fresh program folder, with dialogs answered in
// advance, launches recorded and the program's ending recorded. Its database
// is on the engine of the test run (TestDatabase): the folder's DGBH.skn, or
// a new database on the suite's server.
struct ShellFixture
{
    explicit ShellFixture(ProgramFolder::Contents contents = ProgramFolder::WithDatabase)
        : ShellFixture(TestDatabase::runEngine(), contents)
    {
    }
    // On that engine, whatever the test run names.
    ShellFixture(TestDatabase::Engine engine, ProgramFolder::Contents contents)
        : database(engine, contents)
        , folder(database.folder())
    {
        Program::setEndHandler([this](int code) { endCodes.append(code); });
    }
    ~ShellFixture()
    {
        // Only the windows without a parent; a window's own popups (a list's
        // drop-down) go with it and must not be touched afterwards.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!w->parentWidget())
                windows << w;
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        Program::setEndHandler({});
        SingleInstance::release(folder.path());
    }

    Frm1 *loadMainWindow()
    {
        window = Frm1::load();
        if (window)
            window->show();
        return window;
    }

    template <typename T = QWidget>
    T *control(const char *name) const
    {
        return window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

    TestDatabase database;
    ProgramFolder &folder;
    ScriptedDialogs dialogs;
    RecordedLaunches launches;
    QList<int> endCodes;
    QPointer<Frm1> window;
};

// The tests run right-to-left with the program's fonts, like the program.
inline void prepareShellTests()
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QApplication::setQuitOnLastWindowClosed(false);
    Fonts::installFontSubstitutions();
}
