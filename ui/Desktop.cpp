#include "Desktop.h"

#include <QDesktopServices>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Desktop {

namespace {
Handler &handler()
{
    static Handler h;
    return h;
}
} // namespace

void setHandler(Handler h)
{
    handler() = std::move(h);
}

bool openUrl(const QUrl &url)
{
    Launch launch;
    launch.what = Launch::What::OpenUrl;
    launch.url = url;
    if (handler())
        return handler()(launch);
    return QDesktopServices::openUrl(url);
}

bool startProgram(const QString &program, const QStringList &arguments, const QString &workingFolder,
                  bool minimized)
{
    Launch launch;
    launch.what = Launch::What::StartProgram;
    launch.program = program;
    launch.arguments = arguments;
    launch.workingFolder = workingFolder;
    launch.minimized = minimized;
    if (handler())
        return handler()(launch);
#ifdef Q_OS_WIN
    // Windows starts the program's first window as asked: minimized (and
    // given the focus) when the caller wants it so. CreateProcessW takes the
    // program, its arguments and its folder as wide-character texts.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    if (minimized) {
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
            args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
            args->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
        });
    }
    return process.startDetached();
#else
    // X11 has no portable way to ask another program for a minimized first
    // window; the program starts normally and takes the focus itself.
    return QProcess::startDetached(program, arguments, workingFolder);
#endif
}

} // namespace Desktop
