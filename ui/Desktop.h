#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

// Hands addresses to the default web browser and starts other programs.
// A test installs a handler that records the requests instead.
namespace Desktop {

struct Launch
{
    enum class What { OpenUrl, StartProgram } what = What::OpenUrl;
    QUrl url;            // OpenUrl
    QString program;     // StartProgram: full path or a name found on the PATH
    QStringList arguments;
    QString workingFolder;
    bool minimized = false;
};

using Handler = std::function<bool(const Launch &)>;
void setHandler(Handler handler);

// Opens the address in the default browser. Returns false when nothing could be started.
bool openUrl(const QUrl &url);

// Starts a program detached from this one. On platforms that allow it the
// program's window starts minimized. Returns false when it could not be started.
bool startProgram(const QString &program, const QStringList &arguments = {},
                  const QString &workingFolder = QString(), bool minimized = false);

} // namespace Desktop
