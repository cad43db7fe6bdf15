#include "SetupVerifier.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef Q_OS_WIN
#include <sys/file.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>

#include "FileDownloader.h"
#include "Minisign.h"
#include "QtHttpTransfer.h"
#include "common/WinFiles.h"

namespace {

SetupVerdict refused(const QString &reason)
{
    SetupVerdict verdict;
    verdict.outcome = SetupVerdict::Outcome::NotGenuine;
    verdict.reason = reason;
    return verdict;
}

// The checked copy could not be made; error is the system's error number.
SetupVerdict copyFailed(const QString &reason, int error)
{
    SetupVerdict verdict;
#ifdef EDQUOT
    const bool full = error == ENOSPC || error == EDQUOT;
#else
    const bool full = error == ENOSPC;
#endif
    verdict.outcome = full ? SetupVerdict::Outcome::NoRoom : SetupVerdict::Outcome::CopyFailed;
    verdict.reason = reason;
    verdict.detail = qt_error_string(error);
    return verdict;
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

// Writes all bytes; false with errno set when that fails.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

const QString CopyFolderPrefix = QStringLiteral(".setup-");

} // namespace

void CopyMark::release()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

MinisignSetupVerifier::MinisignSetupVerifier(const QString &publisherKey, int versionMajor, int versionMinor)
    : m_publisherKey(publisherKey)
    , m_own{versionMajor, versionMinor}
{
}

QString MinisignSetupVerifier::signatureUrl(const QString &sourceUrl)
{
    return sourceUrl + QStringLiteral(".minisig");
}

std::optional<ReleaseVersion> MinisignSetupVerifier::releaseOf(const QByteArray &trustedComment)
{
    static const QRegularExpression form(QStringLiteral("^Noravel (\\d+\\.\\d+)$"));
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(trustedComment));
    if (!match.hasMatch())
        return std::nullopt;
    return ReleaseVersion::leading(match.capturedView(1));
}

QByteArray MinisignSetupVerifier::fetchSignature(const QString &url, QString *failure)
{
    auto fail = [failure](const QString &text) {
        if (failure)
            *failure = text;
        return QByteArray();
    };
    QtHttpTransfer transfer;
    transfer.setTimeout(m_timeoutMs);
    m_fetching = &transfer;
    const auto forget = qScopeGuard([this] { m_fetching = nullptr; });
    // The transfer's own limit strikes only when nothing comes; this one
    // ends a fetch that goes on too long in all, however it trickles.
    bool outOfTime = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &deadline, [&transfer, &outOfTime] {
        outOfTime = true;
        transfer.stop();
    });
    const auto timedOut = [&fail] {
        return fail(FileDownloader::requestFailureText(
            TransferError{int(QNetworkReply::TimeoutError), QStringLiteral("Operation timed out")}));
    };
    deadline.start(m_timeLimitMs);
    transfer.setUrl(url);
    transfer.execute(QStringLiteral("GET"), QString());
    while (transfer.stillExecuting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (outOfTime)
        return timedOut();
    // The operator is told why with the texts the download itself uses.
    try {
        const QString refusal = FileDownloader::refusalOf(transfer.headerBlock(), transfer.url());
        if (!refusal.isEmpty())
            return fail(refusal);
    } catch (const TransferError &error) {
        return fail(FileDownloader::requestFailureText(error));
    }
    QByteArray text;
    for (;;) {
        const QByteArray piece = transfer.readChunk(4096);
        if (piece.isEmpty())
            break;
        text += piece;
        if (text.size() > SignatureLimit)
            return {};
    }
    if (outOfTime)
        return timedOut();
    if (const std::optional<TransferError> error = transfer.failure())
        return fail(FileDownloader::requestFailureText(*error));
    return text;
}

void MinisignSetupVerifier::abort()
{
    if (m_fetching)
        m_fetching->stop();
}

SetupVerdict MinisignSetupVerifier::verify(const QString &downloadedFile, const QString &sourceUrl)
{
    QString failure;
    const QByteArray signature = fetchSignature(signatureUrl(sourceUrl), &failure);
    if (!failure.isEmpty()) {
        SetupVerdict verdict;
        verdict.outcome = SetupVerdict::Outcome::SignatureUnavailable;
        verdict.reason = QStringLiteral("the signature could not be fetched");
        verdict.detail = failure;
        return verdict;
    }
    if (signature.isEmpty())
        return refused(QStringLiteral("no usable signature beside the setup file"));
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
    const std::optional<ReleaseVersion> release = releaseOf(signature->trustedComment);
    if (!release)
        return refused(QStringLiteral("the signature names no release"));
    // Whether the release is newer is asked only of a file that matches its
    // signature, so that the operator is told "not newer" of the
    // publisher's own file only.

    // The bytes that are checked must be the bytes that are started. The
    // downloaded file lies in the program folder, where someone else might
    // swap it between the check and the start. So it is read once, through
    // one descriptor, into a copy in a new folder that only this user can
    // enter (mode 0700, made by mkdtemp); the hash is taken of exactly what
    // goes into the copy, and the copy is what gets started, through a
    // descriptor of it: even where another account could rename the folder
    // and put one of its own under its name, what is started is the file
    // that was written and checked, never a name. The folder lies beside the
    // download rather than in /tmp, which is often mounted noexec.
    Descriptor in;
#ifdef Q_OS_WIN
    // On Windows the file is held against writes while it is read, and only
    // an ordinary file is read (no link or junction put in its place). The
    // private folder's access list lets only this account in.
    in.fd = WinFiles::openReadOnly(downloadedFile);
    if (in.fd < 0 || !WinFiles::isPlainFile(in.fd))
        return refused(QStringLiteral("the downloaded file cannot be read"));

    const QFileInfo downloaded(downloadedFile);
    QString folder;
    for (int attempt = 0;; ++attempt) {
        folder = downloaded.absolutePath() + u'/' + CopyFolderPrefix
                 + QString::number(QRandomGenerator::global()->generate64(), 36);
        if (WinFiles::makePrivateFolder(folder))
            break;
        if (errno != EEXIST || attempt == 100)
            return copyFailed(QStringLiteral("no private folder for the checked copy"), errno);
    }
    const QString copy = folder + u'/' + downloaded.fileName();
#else
    // Neither a link nor a named pipe put in the file's place is followed or
    // waited on: only a regular file is read.
    in.fd = ::open(QFile::encodeName(downloadedFile).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (in.fd < 0 || ::fstat(in.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return refused(QStringLiteral("the downloaded file cannot be read"));

    const QFileInfo downloaded(downloadedFile);
    QByteArray folderTemplate =
        QFile::encodeName(downloaded.absolutePath() + u'/' + CopyFolderPrefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(folderTemplate.data()))
        return copyFailed(QStringLiteral("no private folder for the checked copy"), errno);
    const QString copy = QFile::decodeName(folderTemplate) + u'/' + downloaded.fileName();
#endif

    Minisign::Hash hash;
    Descriptor out;
    {
#ifdef Q_OS_WIN
        out.fd = WinFiles::createNew(copy);
#else
        out.fd = ::open(QFile::encodeName(copy).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
#endif
        if (out.fd < 0) {
            const int error = errno;
            removeCopy(copy);
            return copyFailed(QStringLiteral("the checked copy cannot be made"), error);
        }
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        for (;;) {
            const ssize_t got = ::read(in.fd, buffer.data(), size_t(buffer.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                removeCopy(copy);
                return refused(QStringLiteral("the downloaded file cannot be read"));
            }
            if (got > 0 && !writeAll(out.fd, buffer.constData(), got)) {
                const int error = errno;
                removeCopy(copy);
                return copyFailed(QStringLiteral("the checked copy cannot be made"), error);
            }
            if (got == 0)
                break;
            hash.add(buffer.constData(), got);
        }
#ifdef Q_OS_WIN
        if (!WinFiles::flush(out.fd)) {
#else
        if (::fsync(out.fd) != 0) {
#endif
            const int error = errno;
            removeCopy(copy);
            return copyFailed(QStringLiteral("the checked copy cannot be made"), error);
        }
    }

    bool good = false;
    if (signature->prehashed()) {
        good = Minisign::verifyPrehashed(*key, *signature, hash.result());
    } else {
        // The older form signs the bytes themselves; they are read back from
        // the private copy, through its descriptor.
        QFile file;
        if (file.open(out.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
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
    if (!(*release > m_own)) {
        removeCopy(copy);
        SetupVerdict verdict = refused(QStringLiteral("the signed release is not newer than this one"));
        verdict.outcome = SetupVerdict::Outcome::NotNewer;
        verdict.detail = release->toString();
        return verdict;
    }

    // The copy is marked as in use through a descriptor that is not closed
    // on exec: the setup program started from it inherits the mark and holds
    // it while it runs, so no later start of the updater removes a copy that
    // is still being installed from. It is opened anew from the descriptor
    // the copy was written through, so it is that file whatever now lies
    // under its name; read-only, as a program cannot be started from a file
    // open for writing.
#ifdef Q_OS_WIN
    // On Windows the mark is a handle of the copy, taken before the handle
    // it was written through is closed, that lets nobody else write, rename
    // or remove it until the setup program is started from it; from then on
    // Windows itself keeps a running program's file from being changed or
    // removed.
    const int markFd = WinFiles::keepForReading(out.fd);
    if (markFd < 0) {
#else
    // Its number is above those a shell script redirects.
    int markFd = ::open(QByteArray("/proc/self/fd/" + QByteArray::number(out.fd)).constData(), O_RDONLY);
    if (markFd >= 0 && markFd < MarkDescriptorFloor) {
        const int moved = ::fcntl(markFd, F_DUPFD, MarkDescriptorFloor);
        ::close(markFd);
        markFd = moved;
    }
    if (markFd < 0 || ::flock(markFd, LOCK_SH) != 0) {
#endif
        const int error = errno;
        if (markFd >= 0)
            ::close(markFd);
        removeCopy(copy);
        return copyFailed(QStringLiteral("the checked copy cannot be marked as in use"), error);
    }
    SetupVerdict verdict;
    verdict.outcome = SetupVerdict::Outcome::Trusted;
    verdict.program = copy;
    verdict.mark = CopyMark(markFd);
    return verdict;
}

void MinisignSetupVerifier::removeCopy(const QString &program)
{
    QFile::remove(program);
    QDir().rmdir(QFileInfo(program).absolutePath());
}

void MinisignSetupVerifier::removeStaleCopies(const QString &folder)
{
    // A mark this process inherited is no use of a copy: a setup program
    // that starts the main program hands its mark down to it, and the main
    // program to the updater it starts. The updater lets such marks go, so it
    // neither keeps those copies itself nor hands them further down.
#ifndef Q_OS_WIN
    const QString copies = QFileInfo(folder).canonicalFilePath() + u'/' + CopyFolderPrefix;
    const QFileInfoList descriptors = QDir(QStringLiteral("/proc/self/fd"))
                                          .entryInfoList(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo &descriptor : descriptors) {
        if (descriptor.symLinkTarget().startsWith(copies))
            ::close(descriptor.fileName().toInt());
    }
#endif

    const QFileInfoList found = QDir(folder).entryInfoList({CopyFolderPrefix + u'*'},
                                                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &place : found) {
        if (place.isSymLink() || place.isJunction() || !place.isDir())
            continue;
        // A copy that some program still marks stays.
        bool inUse = false;
#ifdef Q_OS_WIN
        // A copy that a running setup program was started from cannot be
        // removed (Windows keeps a running program's file): it stays, and
        // so does its folder; every other file goes.
        const QFileInfoList files = QDir(place.absoluteFilePath()).entryInfoList(QDir::Files | QDir::Hidden);
        for (const QFileInfo &file : files) {
            if (!WinFiles::remove(file.absoluteFilePath()))
                inUse = true;
        }
#else
        const QFileInfoList files = QDir(place.absoluteFilePath()).entryInfoList(QDir::Files | QDir::Hidden);
        for (const QFileInfo &file : files) {
            Descriptor probe;
            probe.fd = ::open(QFile::encodeName(file.absoluteFilePath()).constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (probe.fd >= 0 && ::flock(probe.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                inUse = true;
        }
#endif
        if (!inUse)
            QDir(place.absoluteFilePath()).removeRecursively();
    }
}
