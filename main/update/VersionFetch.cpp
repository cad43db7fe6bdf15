/*
 * Fetches a URL synchronously: a local event loop runs until the reply finishes, the deadline
 * timer aborts it, or MaxBytes have been read. The body is kept only for a 2xx answer that did not
 * time out.
 */
#include "VersionFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace VersionFetch {

Result fetch(const QUrl &url, int timeoutMs)
{
    // The reply belongs to the manager and goes with it.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Cached copies are bypassed, so a fetch always asks the server.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = manager.get(request);

    Result result;
    bool timedOut = false;
    bool enough = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
        // Reading only the room left keeps text at MaxBytes or less. Reaching it aborts the
        // transfer.
        result.text += reply->read(MaxBytes - result.text.size());
        if (result.text.size() >= MaxBytes) {
            enough = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // The wait is skipped when the reply already finished.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!enough && reply->isOpen())
        result.text += reply->read(MaxBytes - result.text.size());
    // Aborting at the size limit sets an error, so enough overrides the NoError check.
    result.ok = !timedOut && status >= 200 && status < 300 && (enough || reply->error() == QNetworkReply::NoError);
    if (!result.ok)
        result.text.clear();
    return result;
}

} // namespace VersionFetch
