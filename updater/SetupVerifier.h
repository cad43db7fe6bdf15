#pragma once

#include <QByteArray>
#include <QString>

class HttpTransfer;

// The check that the downloaded setup program comes from the publisher.
struct SetupVerdict
{
    bool trusted = false;
    // When trusted: the file to start. It holds exactly the bytes that were
    // checked, and nobody else can change it before it is started.
    QString program;
    // Why the file was refused (for the developer; the operator sees one message).
    QString reason;
};

class SetupVerifier
{
public:
    virtual ~SetupVerifier() = default;
    // Checks downloadedFile, fetched from sourceUrl. Leaves downloadedFile in
    // place; the caller deletes it.
    virtual SetupVerdict verify(const QString &downloadedFile, const QString &sourceUrl) = 0;
    // Called while verify() runs (from a handler it lets run): stop waiting
    // for the network; the file is then refused.
    virtual void abort() = 0;
};

// The check on Linux: a minisign signature beside the setup file on the
// server (sourceUrl + ".minisig"), made with the publisher's key, whose
// trusted comment names the release: "Noravel <major>.<minor>", for example
// "Noravel 2.1". The release must be newer than this updater, so an old,
// genuinely signed setup program cannot be replayed. With an empty or broken
// key every file is refused.
//
// A Windows build puts its own SetupVerifier here: WinVerifyTrust on the file
// and the publisher's certificate, with the file held open against writes
// until it has been started.
class MinisignSetupVerifier : public SetupVerifier
{
public:
    static constexpr qint64 SignatureLimit = 16 * 1024;

    MinisignSetupVerifier(const QString &publisherKey, int versionMajor, int versionMinor);

    SetupVerdict verify(const QString &downloadedFile, const QString &sourceUrl) override;
    void abort() override;
    // The check itself, with the text of the signature file.
    SetupVerdict check(const QString &downloadedFile, const QByteArray &signatureText) const;

    static QString signatureUrl(const QString &sourceUrl);
    // The release a trusted comment names, as a number ("Noravel 2.1" gives
    // 2.1); -1 when the comment names none.
    static double releaseOf(const QByteArray &trustedComment);
    // The signature file, fetched over HTTP; empty when there is none.
    QByteArray fetchSignature(const QString &url);

private:
    HttpTransfer *m_fetching = nullptr;
    QString m_publisherKey;
    int m_versionMajor;
    int m_versionMinor;
};
