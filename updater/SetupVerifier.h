#pragma once

#include <optional>
#include <utility>

#include <QByteArray>
#include <QString>

#include "common/ReleaseVersion.h"

class HttpTransfer;

// Marks a checked copy as in use while it lives: a shared lock on the copy,
// held through a descriptor that a program started meanwhile inherits, so the
// mark lasts as long as the setup program started from the copy runs.
// MinisignSetupVerifier::removeStaleCopies() leaves marked copies alone.
class CopyMark
{
public:
    CopyMark() = default;
    explicit CopyMark(int descriptor)
        : m_fd(descriptor)
    {
    }
    ~CopyMark() { release(); }
    CopyMark(CopyMark &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    CopyMark &operator=(CopyMark &&other) noexcept
    {
        if (this != &other) {
            release();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    CopyMark(const CopyMark &) = delete;
    CopyMark &operator=(const CopyMark &) = delete;

    bool isHeld() const { return m_fd >= 0; }
    // The descriptor of the checked copy (-1 when not held): a program
    // started meanwhile inherits it under the same number.
    int descriptor() const { return m_fd; }
    // This process lets go of its mark; a program it started keeps its own.
    void release();

private:
    int m_fd = -1;
};

// The check that the downloaded setup program comes from the publisher.
struct SetupVerdict
{
    enum class Outcome {
        Trusted,
        SignatureUnavailable, // the signature could not be fetched; detail: the engine's text
        NotGenuine,           // the file failed the publisher check
        NotNewer,             // the publisher's file, of a release not newer than this one; detail: that release
        NoRoom,               // the disk is full: no room for the checked copy
        CopyFailed,           // the checked copy could not be made otherwise; detail: why
    };

    Outcome outcome = Outcome::NotGenuine;
    // When trusted: the file to start. It holds exactly the bytes that were
    // checked, and nobody else can change it before it is started.
    QString program;
    // Why the file was refused (for the developer).
    QString reason;
    // What the operator is told besides the outcome (the engine's or the
    // system's text); may be empty.
    QString detail;
    // When trusted: the copy is marked as in use while this lives.
    CopyMark mark;

    bool trusted() const { return outcome == Outcome::Trusted; }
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
// "Noravel 2.1" or "Noravel 2.10". The release must be newer than this
// updater, so an old, genuinely signed setup program cannot be replayed; such
// a file is told apart (NotNewer) from one that fails the check. With an
// empty or broken key every file is refused.
//
// What passes is copied into a private folder ".setup-XXXXXX" beside the
// download, and the copy is what gets started, through the descriptor that
// marks it (the setup program is a shell script: "sh /dev/fd/N"). The copy stays while the setup
// program started from it runs (it may read its own file to unpack itself);
// removeStaleCopies() removes it at the updater's next start.
//
// A Windows build puts its own SetupVerifier here: WinVerifyTrust on the file
// and the publisher's certificate, with the file held open against writes
// until it has been started.
class MinisignSetupVerifier : public SetupVerifier
{
public:
    static constexpr qint64 SignatureLimit = 16 * 1024;
    // The lowest number the mark's descriptor gets: a shell script's own
    // redirections use 0 to 9.
    static constexpr int MarkDescriptorFloor = 10;
    // The signature is small: a server that makes no progress with it for
    // this long is taken as unreachable.
    static constexpr int SignatureTimeoutMs = 8000;
    // Nor may the whole fetch take longer than this, however steadily a
    // server trickles it.
    static constexpr int SignatureTimeLimitMs = 20000;

    MinisignSetupVerifier(const QString &publisherKey, int versionMajor, int versionMinor);

    SetupVerdict verify(const QString &downloadedFile, const QString &sourceUrl) override;
    void abort() override;
    // The check itself, with the text of the signature file.
    SetupVerdict check(const QString &downloadedFile, const QByteArray &signatureText) const;

    static QString signatureUrl(const QString &sourceUrl);
    // The release a trusted comment names ("Noravel 2.10" gives major 2,
    // minor 10); nothing when the comment names none.
    static std::optional<ReleaseVersion> releaseOf(const QByteArray &trustedComment);
    // The signature file, fetched over HTTP; empty when there is none. When
    // it could not be fetched, failure (if given) gets the download engine's
    // text for why.
    QByteArray fetchSignature(const QString &url, QString *failure = nullptr);
    void setSignatureTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    void setSignatureTimeLimit(int milliseconds) { m_timeLimitMs = milliseconds; }

    // Removes a checked copy and its private folder.
    static void removeCopy(const QString &program);
    // Removes the private folders in folder that earlier runs left behind,
    // except those whose copy a running program still marks as in use. Marks
    // this process inherited are let go first. For the updater's start, before
    // any check: it closes this process's own descriptors on copies.
    static void removeStaleCopies(const QString &folder);

private:
    HttpTransfer *m_fetching = nullptr;
    QString m_publisherKey;
    ReleaseVersion m_own;
    int m_timeoutMs = SignatureTimeoutMs;
    int m_timeLimitMs = SignatureTimeLimitMs;
};
