#include "Program.h"

#include <QApplication>
#include <QWidget>

#include "common/Settings.h"

namespace Program {

namespace {
EndHandler &endHandler()
{
    static EndHandler handler;
    return handler;
}
} // namespace

QString applicationTitle()
{
    return QStringLiteral("Noravel-Version:");
}

QString versionText(int major, int minor)
{
    return applicationTitle() + u' ' + QString::number(major) + u'.' + QString::number(minor);
}

QString versionText()
{
    return versionText(Settings::versionMajor(), Settings::versionMinor());
}

void setEndHandler(EndHandler handler)
{
    endHandler() = std::move(handler);
}

void end(int exitCode)
{
    if (endHandler()) {
        endHandler()(exitCode);
        return;
    }
    // Hide every window now; the windows themselves, and with them their
    // views of the database, are destroyed when the event loop has returned.
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    QCoreApplication::exit(exitCode);
}

} // namespace Program
