#include "QtHttpTransfer.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// The answers that send the request on to the address in their Location
// header, as Qt follows them.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

} // namespace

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
    m_pending.clear();
    m_pendingAt = 0;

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
    // A publisher may send the request on to a mirror. Qt follows with the
    // same header lines; an https address is never left for an http one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    if (m_timeoutMs > 0)
        request.setTransferTimeout(m_timeoutMs);

    m_reply = m_manager.sendCustomRequest(request, method.toLatin1());
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (!m_reply)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        // Qt shows the headers of an answer it is about to follow and then
        // asks the new address; the answer that counts is the last one. When
        // Qt does not follow (too many hops, https to http), the request ends
        // and the redirect is what the engine judges.
        if (isRedirect(status.toInt()) && m_reply->hasRawHeader("Location"))
            return;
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
            throw describe(*m_reply);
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
    const auto pending = [this] { return m_pending.size() - m_pendingAt; };
    if (pending() < maxBytes)
        takeBuffered();
    while (m_reply && pending() < maxBytes && !m_reply->isFinished()) {
        QEventLoop loop;
        m_waiting = &loop;
        m_woken = false;
        loop.exec();
        m_waiting = nullptr;
        // Only wake() continues the wait; anything else that ended it (the
        // application leaving its loops) ends the read with what is there.
        if (!m_woken)
            break;
        takeBuffered();
    }
    if (!m_reply)
        return {};
    const QByteArray piece = m_pending.mid(m_pendingAt, maxBytes);
    m_pendingAt += piece.size();
    return piece;
}

void QtHttpTransfer::takeBuffered()
{
    // Everything Qt holds is taken at once, and only when the pieces taken
    // before are (nearly) handed on. Qt 6.4 reads more of a chunked body from
    // the connection only once the reply's buffer has been emptied; taking
    // part of it would stall such a download for good. So at most Qt's own
    // buffer and one piece are held here, and memory stays flat.
    if (!m_reply || m_reply->bytesAvailable() <= 0)
        return;
    if (m_pendingAt > 0) {
        m_pending.remove(0, m_pendingAt);
        m_pendingAt = 0;
    }
    m_pending += m_reply->readAll();
}

std::optional<TransferError> QtHttpTransfer::failure() const
{
    if (!m_reply || !m_reply->isFinished() || m_reply->error() == QNetworkReply::NoError)
        return std::nullopt;
    return describe(*m_reply);
}

TransferError QtHttpTransfer::describe(const QNetworkReply &reply) const
{
    // Qt ends a request that ran out of time as if it had been stopped; the
    // transfer never stops a request it still reports on, so here it is the
    // time-out.
    if (reply.error() == QNetworkReply::OperationCanceledError && m_timeoutMs > 0)
        return TransferError{int(QNetworkReply::TimeoutError), QStringLiteral("Operation timed out")};
    return TransferError{int(reply.error()), reply.errorString()};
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
    m_pending.clear();
    m_pendingAt = 0;
    wake();
}

void QtHttpTransfer::wake()
{
    if (m_waiting) {
        m_woken = true;
        m_waiting->quit();
    }
}
