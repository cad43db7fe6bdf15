#pragma once

#include <optional>

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "HttpTransfer.h"

class QEventLoop;
class QNetworkReply;

// The transfer over Qt Network. Qt keeps at most ReadBufferBytes of the body
// in memory and stops reading from the connection until the engine has taken
// pieces out, so memory stays flat whatever the size of the file.
//
// Redirects are followed, at most MaxRedirects hops and never from https to
// http; the engine sees only the final answer.
class QtHttpTransfer : public QObject, public HttpTransfer
{
    Q_OBJECT
public:
    static constexpr qint64 ReadBufferBytes = 64 * 1024;
    static constexpr int MaxRedirects = 5;

    explicit QtHttpTransfer(QObject *parent = nullptr);
    ~QtHttpTransfer() override;

    void setUrl(const QString &url) override;
    void setCredentials(const QString &userName, const QString &password) override;
    QString url() const override;
    void execute(const QString &method, const QString &extraHeaders) override;
    bool stillExecuting() const override;
    QString headerBlock() const override;
    QString header(const QString &name) const override;
    QByteArray readChunk(int maxBytes) override;
    void stop() override;

    // A request that makes no progress for this long (connecting, waiting for
    // the answer or for more of the body) fails as timed out. 0, the default,
    // sets no limit.
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // The failure that ended the request, once it has ended; nothing while it
    // runs, when it ended well, or after stop().
    std::optional<TransferError> failure() const;

private:
    void wake();
    void takeBuffered();
    TransferError describe(const QNetworkReply &reply) const;

    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    QUrl m_url;
    QString m_userName;
    QString m_password;
    bool m_headersIn = false;
    bool m_credentialsOffered = false;
    QEventLoop *m_waiting = nullptr;
    bool m_woken = false;
    int m_timeoutMs = 0;
    // Body bytes taken out of Qt's buffer and not yet handed on: those from
    // m_pendingAt on.
    QByteArray m_pending;
    qsizetype m_pendingAt = 0;
};
