#include "QtHttpTransfer.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>

QtHttpTransfer::QtHttpTransfer(QObject *parent)
    : QObject(parent)
{
    // The credentials answer one challenge of each request; when the server
    // refuses them, the 401 answer reaches the engine.
    connect(&m_manager, &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply *reply, QAuthenticator *authenticator) {
                if (reply != m_reply || m_credentialsOffered || m_userName.isEmpty())
                    return;
                m_credentialsOffered = true;
                authenticator->setUser(m_userName);
                authenticator->setPassword(m_password);
            });
}

QtHttpTransfer::~QtHttpTransfer()
{
    stop();
}

void QtHttpTransfer::setUrl(const QString &url)
{
    m_url = QUrl(url);
}

void QtHttpTransfer::setCredentials(const QString &userName, const QString &password)
{
    m_userName = userName;
    m_password = password;
}

QString QtHttpTransfer::url() const
{
    return m_url.toString(QUrl::RemoveUserInfo);
}

void QtHttpTransfer::execute(const QString &method, const QString &extraHeaders)
{
    stop();
    m_headersIn = false;
    m_credentialsOffered = false;

    QNetworkRequest request(m_url);
    const QStringList lines = extraHeaders.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            continue;
        request.setRawHeader(line.left(colon).trimmed().toLatin1(), line.mid(colon + 1).trimmed().toLatin1());
    }
    // The body is counted against Content-Length byte for byte, so it must
    // arrive as the server stores it, not compressed on the way.
    if (!request.hasRawHeader("Accept-Encoding"))
        request.setRawHeader("Accept-Encoding", "identity");

    m_reply = m_manager.sendCustomRequest(request, method.toLatin1());
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            m_headersIn = true;
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &QtHttpTransfer::wake);
    connect(m_reply, &QNetworkReply::finished, this, &QtHttpTransfer::wake);
}

bool QtHttpTransfer::stillExecuting() const
{
    return m_reply && !m_headersIn && !m_reply->isFinished();
}

QString QtHttpTransfer::headerBlock() const
{
    if (!m_reply)
        return {};
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (!m_reply->isFinished())
            return {};
        switch (m_reply->error()) {
        case QNetworkReply::NoError:
        case QNetworkReply::RemoteHostClosedError: // reached, but it closed without an answer
        case QNetworkReply::ProtocolFailure:       // reached, but it answered no HTTP
            return {};
        default:
            throw TransferError{int(m_reply->error()), m_reply->errorString()};
        }
    }
    // Qt hands over the parsed response; the block is written as the server's
    // HTTP/1.x answer would read.
    QString block = QStringLiteral("HTTP/1.1 ") + QString::number(status.toInt());
    const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (!reason.isEmpty())
        block += u' ' + reason;
    block += QStringLiteral("\r\n");
    for (const auto &pair : m_reply->rawHeaderPairs())
        block += QString::fromLatin1(pair.first) + QStringLiteral(": ") + QString::fromLatin1(pair.second)
                 + QStringLiteral("\r\n");
    block += QStringLiteral("\r\n");
    return block;
}

QString QtHttpTransfer::header(const QString &name) const
{
    if (!m_reply)
        return {};
    return QString::fromLatin1(m_reply->rawHeader(name.toLatin1()));
}

QByteArray QtHttpTransfer::readChunk(int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    while (m_reply && m_reply->bytesAvailable() < maxBytes && !m_reply->isFinished()) {
        QEventLoop loop;
        m_waiting = &loop;
        m_woken = false;
        loop.exec();
        m_waiting = nullptr;
        // Only wake() continues the wait; anything else that ended it (the
        // application leaving its loops) ends the read with what is there.
        if (!m_woken)
            break;
    }
    if (!m_reply)
        return {};
    return m_reply->read(maxBytes);
}

void QtHttpTransfer::stop()
{
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    wake();
}

void QtHttpTransfer::wake()
{
    if (m_waiting) {
        m_woken = true;
        m_waiting->quit();
    }
}
