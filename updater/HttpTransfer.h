#pragma once

#include <QByteArray>
#include <QString>

// A failure of the transfer itself (the server cannot be reached, the name is
// not resolved, ...). Thrown by the operations that find it.
struct TransferError
{
    int code = 0;
    QString description;
};

// The HTTP transfer that the download engine drives. The engine starts a
// request, polls it while it runs, judges the response headers and then
// pulls the body piece by piece.
class HttpTransfer
{
public:
    virtual ~HttpTransfer() = default;

    // The address and the credentials of the next request. Credentials are
    // used only to answer the server's challenge; they are never part of url().
    virtual void setUrl(const QString &url) = 0;
    virtual void setCredentials(const QString &userName, const QString &password) = 0;
    // The address as set, without any user name or password written into it.
    virtual QString url() const = 0;

    // Starts a request and returns at once. extraHeaders holds whole header
    // lines, each ended by CR LF ("Range: bytes=0-\r\n").
    virtual void execute(const QString &method, const QString &extraHeaders) = 0;

    // True until the response headers are in or the request has failed.
    virtual bool stillExecuting() const = 0;

    // The response headers as one text: the status line first, every line
    // ended by CR LF, closed by an empty line. The empty text when the server
    // answered nothing usable. Throws TransferError when the request failed
    // before any answer could come (refused, name not found, time-out).
    virtual QString headerBlock() const = 0;

    // The value of one response header; empty when the response has none.
    virtual QString header(const QString &name) const = 0;

    // The next piece of the body, at most maxBytes long. Waits (letting the
    // event loop run) until the piece is complete or the body has ended; an
    // empty piece means the body has ended or the request was stopped.
    virtual QByteArray readChunk(int maxBytes) = 0;

    // Stops the running request; a read that is waiting returns at once.
    virtual void stop() = 0;
};
