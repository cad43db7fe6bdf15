/*
 * A local HTTP server that answers each request with the next scripted reply. Each request head is
 * collected from a socket's reads, recorded, announced through requestReceived, and answered with
 * the next reply in the queue; the last reply is repeated for every later request. A reply's body
 * can be sent one byte per timer tick, and the connection is closed when the reply asks for it.
 */
#include "ScriptedServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

// A length of -1 sends the body's real size and NoLength leaves the header out. For example, a
// body "abc" gives Content-Length: 3. Each extra header must end with CRLF.
ScriptedServer::Reply ScriptedServer::http(int status, const QByteArray &reason, const QByteArray &body,
                                           qint64 length, const QByteArray &extraHeaders)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (length != NoLength)
        bytes += "Content-Length: " + QByteArray::number(length < 0 ? body.size() : length) + "\r\n";
    bytes += extraHeaders;
    bytes += "Connection: close\r\n\r\n";
    bytes += body;
    return Reply{bytes, true};
}

ScriptedServer::Reply ScriptedServer::chunkedWithLength(const QByteArray &body, qsizetype chunkBytes)
{
    // Sends both chunked transfer encoding and a Content-Length. Chunk sizes are written in hex: a
    // 10-byte body in 4-byte chunks gives 4, 4 and 2, then the closing 0. chunkBytes must be above
    // zero for the loop to advance.
    QByteArray bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: "
                       + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += chunkBytes) {
        const QByteArray chunk = body.mid(at, chunkBytes);
        bytes += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    bytes += "0\r\n\r\n";
    return Reply{bytes, true};
}

ScriptedServer::Reply ScriptedServer::redirect(const QByteArray &location)
{
    return http(302, "Found", "moved", -1, "Location: " + location + "\r\n");
}

ScriptedServer::ScriptedServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Each accepted socket is parented to the server object and is deleted with it.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
    // Listens on a port the system picks; url() reads that port back.
    m_server.listen(QHostAddress::LocalHost);
}

QString ScriptedServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void ScriptedServer::setReplies(const QList<Reply> &replies)
{
    // Replaces the whole script; replies left over from an earlier script are dropped.
    m_replies.clear();
    for (const Reply &reply : replies)
        m_replies.enqueue(reply);
}

void ScriptedServer::serve(QTcpSocket *socket)
{
    // Bytes that did not complete a head are kept on the socket between readyRead calls and joined
    // with the new ones here.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QByteArray head = buffer.left(end + 4);
        buffer.remove(0, end + 4);
        requests.append(head);
        // A reply is dequeued only while more than one is left. With replies A and B, the requests
        // get A, B, B, B and so on; with none, they get an empty default Reply.
        const Reply reply = m_replies.size() > 1 ? m_replies.dequeue()
                                                 : (m_replies.isEmpty() ? Reply{} : m_replies.head());
        emit requestReceived(head);
        // A requestReceived listener may have closed the socket, in which case nothing is written.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (reply.trickleMs > 0) {
            // Only the status line and headers are written at once; the body after the blank line
            // is trickled.
            const qsizetype bodyAt = reply.bytes.indexOf("\r\n\r\n") + 4;
            socket->write(reply.bytes.left(bodyAt));
            trickle(socket, reply.bytes.mid(bodyAt), reply);
            return;
        }
        socket->write(reply.bytes);
        if (reply.closeAfter) {
            socket->disconnectFromHost();
            return;
        }
    }
    socket->setProperty("buffer", buffer);
}

void ScriptedServer::trickle(QTcpSocket *socket, const QByteArray &body, const Reply &reply)
{
    auto *timer = new QTimer(socket);
    timer->setInterval(reply.trickleMs);
    QPointer<QTcpSocket> alive(socket);
    // sent lives in the mutable lambda and grows by one byte per tick. The QPointer notices when
    // the socket is deleted, and the timer, parented to the socket, goes with it.
    connect(timer, &QTimer::timeout, socket, [alive, timer, body, reply, sent = qsizetype(0)]() mutable {
        if (!alive || alive->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        if (sent < body.size()) {
            alive->write(body.mid(sent++, 1));
            return;
        }
        timer->stop();
        if (reply.closeAfter)
            alive->disconnectFromHost();
    });
    timer->start();
}

QByteArray patternBytes(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251 + seed) & 0xFF);
    return bytes;
}
