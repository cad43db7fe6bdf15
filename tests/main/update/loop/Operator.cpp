// Stands in for the operator in the copies of Noravel and Noravelupdate that
// the update loop test runs as separate programs, offscreen.
//
// Both copies trust the test's publisher key (OPERATOR_PUBLISHER_KEY).
// It answers every box with OK, and presses the buttons of OPERATOR_PRESSES
// ("Window/Button" by object names) in turn, each once it is shown and
// enabled. When a box has been answered after the last press and that button
// is enabled again (the window is back to idle), the program ends with exit
// code 3. A program that is still running after two minutes ends with code 4.
//
// Everything is written, one line each, to <NORAVEL_E2E_LOG>/<program>.log:
//   <ms> pressed <Window/Button>
//   <ms> box <title> | <icon> | <text>
//   <ms> idle <window caption>
//   <ms> quit
// where <ms> counts from the start of the program.
//
// With NORAVEL_E2E_SWAP_COPY set, the updater's operator stands for another
// account that may write in the program folder: when the download is
// reported a success (the checked copy made, not yet started), it renames
// the private folder of the checked copy and puts a folder of its own under
// that name, holding a setup program of its own that writes the file
// <NORAVEL_E2E_LOG>/swapped-setup-ran.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include "Dialogs.h"

#ifdef OPERATOR_UPDATER
#include "Progress.h"
#else
#include "update/FrmUpdate.h"
#endif

namespace {

struct Operator
{
    QStringList presses = QString::fromLatin1(OPERATOR_PRESSES).split(u' ', Qt::SkipEmptyParts);
    int next = 0;
    int boxesAfterLastPress = 0;
    bool ending = false;
    QElapsedTimer clock;
    QString logFile;
#ifdef OPERATOR_UPDATER
    bool keySet = false;
#endif

    void log(const QString &line)
    {
        QFile file(logFile);
        if (file.open(QIODevice::Append | QIODevice::Text))
            file.write((QString::number(clock.elapsed()) + u' ' + line + u'\n').toUtf8());
    }

    static QAbstractButton *find(const QString &path)
    {
        const QString window = path.section(u'/', 0, 0);
        const QString button = path.section(u'/', 1);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() != window || !top->isVisible())
                continue;
            if (auto *b = top->findChild<QAbstractButton *>(button); b && b->isVisible() && b->isEnabled())
                return b;
        }
        return nullptr;
    }

    void tick()
    {
        if (ending)
            return;
#ifndef OPERATOR_UPDATER
        // This copy of Noravel stands for an installation built with the
        // test's publisher key, unless NORAVEL_E2E_KEYLESS is set.
        if (!qEnvironmentVariableIsSet("NORAVEL_E2E_KEYLESS")) {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *check = qobject_cast<FrmUpdate *>(top))
                    check->setPublisherKey(QStringLiteral(OPERATOR_PUBLISHER_KEY));
            }
        }
#endif
#ifdef OPERATOR_UPDATER
        // This copy of the updater trusts the test's publisher key.
        if (!keySet) {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *progress = qobject_cast<Progress *>(top)) {
                    progress->setPublisherKey(QStringLiteral(OPERATOR_PUBLISHER_KEY));
                    keySet = true;
                }
            }
            if (!keySet)
                return;
        }
#endif
        if (next < presses.size()) {
            if (QAbstractButton *button = find(presses[next])) {
                log(QStringLiteral("pressed ") + presses[next]);
                ++next;
                if (next == presses.size())
                    boxesAfterLastPress = 0;
                // The click may open a modal window; it runs from the event
                // queue so that this tick returns and the next one can come.
                QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            }
            return;
        }
        if (boxesAfterLastPress > 0 && !presses.isEmpty()) {
            if (QAbstractButton *button = find(presses.last())) {
                ending = true;
                log(QStringLiteral("idle ") + button->window()->windowTitle());
                QCoreApplication::exit(3);
            }
        }
    }
};

#ifdef OPERATOR_UPDATER
void swapCheckedCopy()
{
    QDir folder(QCoreApplication::applicationDirPath());
    for (const QString &name : folder.entryList({QStringLiteral(".setup-*")}, QDir::Dirs | QDir::Hidden)) {
        if (!folder.rename(name, name + QStringLiteral(".moved")) || !folder.mkdir(name))
            continue;
        QFile own(folder.filePath(name + QStringLiteral("/setup-Noravel.exe")));
        if (own.open(QIODevice::WriteOnly)) {
            own.write("#!/bin/sh\necho ran > \"$NORAVEL_E2E_LOG/swapped-setup-ran\"\nexit 0\n");
            own.setPermissions(own.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        }
    }
}
#endif

void startOperator()
{
    auto *op = new Operator;
    op->clock.start();
    op->logFile = QDir(qEnvironmentVariable("NORAVEL_E2E_LOG")).filePath(
        QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(".log"));
    Dialogs::setHandler([op](const Dialogs::Request &request) {
        static const char *icons[] = {"none", "information", "warning", "critical", "question"};
        op->log(QStringLiteral("box %1 | %2 | %3")
                    .arg(request.title, QString::fromLatin1(icons[int(request.icon)]), request.text));
        ++op->boxesAfterLastPress;
#ifdef OPERATOR_UPDATER
        if (request.title == QLatin1String("Success") && qEnvironmentVariableIsSet("NORAVEL_E2E_SWAP_COPY"))
            swapCheckedCopy();
#endif
        return Dialogs::Reply{request.buttons == Dialogs::Buttons::YesNo ? Dialogs::Answer::Yes : Dialogs::Answer::Ok,
                              {}};
    });
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [op] { op->tick(); });
    timer->start(20);
    QTimer::singleShot(120000, QCoreApplication::instance(), [op] {
        op->log(QStringLiteral("gave up"));
        QCoreApplication::exit(4);
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [op] { op->log(QStringLiteral("quit")); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startOperator)
