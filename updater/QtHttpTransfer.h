#pragma once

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
class QtHttpTransfer : public QObject, public HttpTransfer
{
    Q_OBJECT
public:
    static constexpr qint64 ReadBufferBytes = 64 * 1024;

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

private:
    void wake();

    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    QUrl m_url;
    QString m_userName;
    QString m_password;
    bool m_headersIn = false;
    bool m_credentialsOffered = false;
    QEventLoop *m_waiting = nullptr;
    bool m_woken = false;
};
