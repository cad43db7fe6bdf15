#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPointer>
#include <QStyleFactory>
#include <QWidget>

#include "Dialogs.h"
#include "Fonts.h"
#include "Frm1.h"
#include "Picture.h"
#include "command/CommandLine.h"
#include "common/Folders.h"

namespace {

// Qt aborts when it finds no display; say what is wrong instead.
bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Why the program does not start: its own folder or setting could be changed
// by an account other than the administrator, or its data folder cannot be
// reached by this account.
QString startRefused()
{
    return QStringLiteral("نوراول باز نمي شود: پوشه برنامه، تنظيم آن يا پوشه اطلاعات آن درست نيست. "
                          "حساب شما بايد عضو گروه noravel باشد و اين پوشه ها را فقط مدير سيستم تغيير دهد:");
}

} // namespace

int main(int argc, char *argv[])
{
    // Work asked for on the command line runs without a window or a display.
    if (const std::optional<int> status = CommandLine::run(argc, argv))
        return *status;
    if (!displayAvailable()) {
        std::fputs("Noravel needs a graphical display, and none was found (DISPLAY is not set).\n"
                   "Start it from a desktop session.\n",
                   stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Noravel"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    Dialogs::loadQtTexts(); // Qt's own texts (file dialogs, context menus) in Persian, where installed
    QApplication::setWindowIcon(Picture(QStringLiteral(":/pictures/noravel.svg")).icon(QSize(256, 256)));
    // The desktop's menu entry: a Wayland desktop matches the window to it by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(NORAVEL_APP_ID));
    // The program ends only in its own ways (the exit prompt, a finished
    // backup, the updater's start), never because its last window closed:
    // during a theme change the main window is gone for a while.
    QApplication::setQuitOnLastWindowClosed(false);
    Fonts::installFontSubstitutions();

    // The windows work in the data folder (the database, Back, the guard);
    // the skin files are read from the program folder.
    const QString refused = Folders::begin(QCoreApplication::applicationDirPath());
    if (!refused.isEmpty()) {
        Dialogs::message(nullptr, startRefused() + u'\n' + refused, QStringLiteral("خطا"), Dialogs::Icon::Critical);
        return 1;
    }

    Frm1 *window = Frm1::load();
    if (!window)
        return 0;
    window->show();
    const int code = QApplication::exec();
    // Windows still open are destroyed without their close handlers; their
    // views release the database file.
    // Only the windows without a parent: a window's own popups (a list's
    // drop-down) go with it and must not be touched afterwards.
    QList<QPointer<QWidget>> remaining;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!w->parentWidget())
            remaining << w;
    for (const QPointer<QWidget> &w : remaining)
        delete w.data();
    return code;
}
