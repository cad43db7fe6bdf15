#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QQueue>
#include <QTcpServer>

class QTcpSocket;

// An HTTP server on 127.0.0.1 that answers every request with the next
// scripted raw reply, written as it stands. The last reply answers all
// further requests. It runs on the test's own thread: the client's waiting
// loops serve it.
class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        QByteArray bytes;       // written as they stand: status line, headers, body
        bool closeAfter = true; // false: the connection is held open afterwards
        // > 0: the head is written at once, the body one byte every
        // trickleMs milliseconds (a server that keeps a download barely alive).
        int trickleMs = 0;
    };

    // A complete answer. With length < 0 the Content-Length header is the
    // body's size; with length == NoLength there is none.
    static constexpr qint64 NoLength = -2;
    static Reply http(int status, const QByteArray &reason, const QByteArray &body, qint64 length = -1,
                      const QByteArray &extraHeaders = QByteArray());
    // A 200 answer whose body is sent in chunks of chunkBytes (the last one
    // shorter), with a Content-Length header naming the body's size as well.
    static Reply chunkedWithLength(const QByteArray &body, qsizetype chunkBytes);
    // A 302 answer sending the request on to location.
    static Reply redirect(const QByteArray &location);

    ScriptedServer();
    bool isListening() const { return m_server.isListening(); }
    QString url(const QString &path) const;

    void setReplies(const QList<Reply> &replies);

    // The raw head of every request received, in order.
    QList<QByteArray> requests;

signals:
    void requestReceived(const QByteArray &head);

private:
    void serve(QTcpSocket *socket);
    void trickle(QTcpSocket *socket, const QByteArray &body, const Reply &reply);

    QTcpServer m_server;
    QQueue<Reply> m_replies;
};

Q_DECLARE_METATYPE(ScriptedServer::Reply)

// Test data: size bytes that differ from position to position.
QByteArray patternBytes(qsizetype size, char seed = 0);
