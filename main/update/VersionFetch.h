#pragma once

#include <QByteArray>
#include <QUrl>

// Fetches the published version file over HTTP and waits for it, as one
// step of the version check. While it waits, the program's windows repaint
// but take no input; the wait ends at the latest after the time-out, so a
// server that accepts the connection and never answers cannot hold the
// program.
namespace VersionFetch {

// How long the whole fetch may take, connection included.
constexpr int DefaultTimeoutMs = 5000;
// Only the number at the start of the file matters; more is not read.
constexpr qint64 MaxBytes = 64 * 1024;

struct Result
{
    bool ok = false;  // false: no connection, time-out, or an answer other than 2xx
    QByteArray text;  // the body (at most MaxBytes) when ok
};

Result fetch(const QUrl &url, int timeoutMs = DefaultTimeoutMs);

} // namespace VersionFetch
