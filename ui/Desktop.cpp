#include "Desktop.h"

#include <QDesktopServices>
#include <QProcess>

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
    // X11 has no portable way to ask another program for a minimized first
    // window; the program starts normally and takes the focus itself.
    return QProcess::startDetached(program, arguments, workingFolder);
}

} // namespace Desktop
