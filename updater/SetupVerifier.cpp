#include "SetupVerifier.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include "Minisign.h"
#include "QtHttpTransfer.h"
#include "common/NumberText.h"

namespace {

SetupVerdict refused(const QString &reason)
{
    return SetupVerdict{false, {}, reason};
}

// Closes a descriptor when it goes out of scope.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

void removeCopy(const QString &copy)
{
    QFile::remove(copy);
    QDir().rmdir(QFileInfo(copy).absolutePath());
}

} // namespace

MinisignSetupVerifier::MinisignSetupVerifier(const QString &publisherKey, int versionMajor, int versionMinor)
    : m_publisherKey(publisherKey)
    , m_versionMajor(versionMajor)
    , m_versionMinor(versionMinor)
{
}

QString MinisignSetupVerifier::signatureUrl(const QString &sourceUrl)
{
    return sourceUrl + QStringLiteral(".minisig");
}

double MinisignSetupVerifier::releaseOf(const QByteArray &trustedComment)
{
    static const QRegularExpression form(QStringLiteral("^Noravel (\\d+\\.\\d+)$"));
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(trustedComment));
    return match.hasMatch() ? leadingNumber(match.capturedView(1)) : -1;
}

QByteArray MinisignSetupVerifier::fetchSignature(const QString &url)
{
    QtHttpTransfer transfer;
    m_fetching = &transfer;
    const auto forget = qScopeGuard([this] { m_fetching = nullptr; });
    transfer.setUrl(url);
    transfer.execute(QStringLiteral("GET"), QString());
    while (transfer.stillExecuting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QString status;
    try {
        status = transfer.headerBlock().mid(9, 3);
    } catch (const TransferError &) {
        return {};
    }
    if (status != QLatin1String("200") && status != QLatin1String("206"))
        return {};
    QByteArray text;
    for (;;) {
        const QByteArray piece = transfer.readChunk(4096);
        if (piece.isEmpty())
            break;
        text += piece;
        if (text.size() > SignatureLimit)
            return {};
    }
    return text;
}

void MinisignSetupVerifier::abort()
{
    if (m_fetching)
        m_fetching->stop();
}

SetupVerdict MinisignSetupVerifier::verify(const QString &downloadedFile, const QString &sourceUrl)
{
    const QByteArray signature = fetchSignature(signatureUrl(sourceUrl));
    if (signature.isEmpty())
        return refused(QStringLiteral("no signature beside the setup file"));
    return check(downloadedFile, signature);
}

SetupVerdict MinisignSetupVerifier::check(const QString &downloadedFile, const QByteArray &signatureText) const
{
    const auto key = Minisign::parsePublicKey(m_publisherKey);
    if (!key)
        return refused(QStringLiteral("no trusted publisher key"));
    const auto signature = Minisign::parseSignature(signatureText);
    if (!signature)
        return refused(QStringLiteral("the signature cannot be read"));
    if (signature->keyId != key->keyId)
        return refused(QStringLiteral("signed with another key"));
    if (!Minisign::trustedCommentIsSigned(*key, *signature))
        return refused(QStringLiteral("the trusted comment is not the signed one"));
    const double release = releaseOf(signature->trustedComment);
    if (release < 0)
        return refused(QStringLiteral("the signature names no release"));
    const double own = leadingNumber(QStringLiteral("%1.%2").arg(m_versionMajor).arg(m_versionMinor));
    if (!(release > own))
        return refused(QStringLiteral("the signed release is not newer than this one"));

    // The bytes that are checked must be the bytes that are started. The
    // downloaded file lies in the program folder, where someone else might
    // swap it between the check and the start. So it is read once, through
    // one descriptor, into a copy in a new folder that only this user can
    // enter (mode 0700, made by mkdtemp); the hash is taken of exactly what
    // goes into the copy, and the copy is what gets started. The folder lies
    // beside the download rather than in /tmp, which is often mounted noexec.
    Descriptor in;
    in.fd = ::open(QFile::encodeName(downloadedFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (in.fd < 0 || ::fstat(in.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return refused(QStringLiteral("the downloaded file cannot be read"));

    const QFileInfo downloaded(downloadedFile);
    QByteArray folderTemplate = QFile::encodeName(downloaded.absolutePath() + QStringLiteral("/.setup-XXXXXX"));
    if (!::mkdtemp(folderTemplate.data()))
        return refused(QStringLiteral("no private folder for the checked copy"));
    const QString copy = QFile::decodeName(folderTemplate) + u'/' + downloaded.fileName();

    Minisign::Hash hash;
    {
        Descriptor out;
        out.fd = ::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        if (out.fd < 0) {
            removeCopy(copy);
            return refused(QStringLiteral("the checked copy cannot be made"));
        }
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        for (;;) {
            const ssize_t got = ::read(in.fd, buffer.data(), size_t(buffer.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 || (got > 0 && !writeAll(out.fd, buffer.constData(), got))) {
                removeCopy(copy);
                return refused(QStringLiteral("the checked copy cannot be made"));
            }
            if (got == 0)
                break;
            hash.add(buffer.constData(), got);
        }
        if (::fsync(out.fd) != 0) {
            removeCopy(copy);
            return refused(QStringLiteral("the checked copy cannot be made"));
        }
    }

    bool good = false;
    if (signature->prehashed()) {
        good = Minisign::verifyPrehashed(*key, *signature, hash.result());
    } else {
        // The older form signs the bytes themselves; they are read back from
        // the private copy.
        QFile file(copy);
        if (file.open(QIODevice::ReadOnly)) {
            static const uchar nothing = 0;
            const qint64 size = file.size();
            const uchar *bytes = size == 0 ? &nothing : file.map(0, size);
            good = bytes && Minisign::verifyLegacy(*key, *signature, bytes, size);
        }
    }
    if (!good) {
        removeCopy(copy);
        return refused(QStringLiteral("the file does not match its signature"));
    }
    return SetupVerdict{true, copy, {}};
}
