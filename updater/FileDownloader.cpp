#include "FileDownloader.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QScopeGuard>

#include "HttpTransfer.h"
#include "QtHttpTransfer.h"
#include "Twips.h"
#include "common/NumberText.h"

#include <cerrno>
#ifdef Q_OS_WIN
#include <cstring>
#include <io.h>
#include <windows.h>

#include "common/WinFiles.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

QString engineText(const char *text)
{
    return QString::fromLatin1(text);
}

// A destination on a local file system: an absolute path that is not a
// network path ("//server/share/...").
bool isLocalAbsolute(const QString &path)
{
#ifdef Q_OS_WIN
    // A path that starts with a drive letter, a colon and a slash.
    return path.size() >= 3 && path.at(0).isLetter() && path.at(1) == u':'
           && (path.at(2) == u'/' || path.at(2) == u'\\');
#else
    return path.startsWith(u'/') && !path.startsWith(QStringLiteral("//"));
#endif
}

#ifdef Q_OS_WIN
// Makes the destination anew on Windows, as below for other systems: what
// lies at its place is removed first (a folder refuses), and only a file
// this call creates is opened, never through a link or junction. Returns a
// C library descriptor of the new file, or -1 with errno set.
int createDestination(const QString &destination)
{
    const QFileInfo existing(destination);
    if (existing.exists() || existing.isSymLink() || existing.isJunction()) {
        if (existing.isDir() && !existing.isSymLink() && !existing.isJunction()) {
            errno = EISDIR;
            return -1;
        }
        if (!WinFiles::remove(destination) && errno != ENOENT)
            return -1;
    }
    return WinFiles::createNew(destination);
}
#endif

} // namespace

// What one DownloadFile call keeps.
struct FileDownloader::Call
{
    QString destination;
    qint64 bytesReceived = 0;
    qint64 expectedLength = 0;
};

FileDownloader::FileDownloader(QWidget *parent, std::unique_ptr<HttpTransfer> transfer)
    : QWidget(parent)
    , m_transfer(std::move(transfer))
    , m_freeSpace(&FileDownloader::FreeDiskBytes)
{
    setObjectName(QStringLiteral("FileDownloader"));
    if (!m_transfer)
        m_transfer = std::make_unique<QtHttpTransfer>();
    // The engine keeps its own size whatever size it is given.
    setFixedSize(tw::size(1020, 945));
    m_picture = std::make_unique<Picture>(QStringLiteral(":/updater/updater-engine.svg"));
}

FileDownloader::~FileDownloader() = default;

void FileDownloader::setFreeSpaceProbe(FreeSpaceProbe probe)
{
    m_freeSpace = probe ? std::move(probe) : FreeSpaceProbe(&FileDownloader::FreeDiskBytes);
}

void FileDownloader::Cancel()
{
    m_cancelRequested = true;
    // A read that waits for the server returns at once; the engine then sees
    // the request at its next check point.
    if (m_running)
        m_transfer->stop();
}

void FileDownloader::setRoomFactor(int copies)
{
    m_roomFactor = qMax(1, copies);
}

QString FileDownloader::refusalOf(const QString &headerBlock, const QString &url)
{
    const QString status = headerBlock.mid(9, 3);
    if (status == QLatin1String("200") || status == QLatin1String("206"))
        return {};
    if (status == QLatin1String("204"))
        return engineText("Nothing to download!");
    if (status == QLatin1String("401"))
        return engineText("Authorization failed!");
    if (status == QLatin1String("404"))
        return engineText("The file, \"") + url + engineText("\" was not found!");
    if (status == QLatin1String("\r\n"))
        return engineText("Cannot establish connection.");
    const qsizetype cr = headerBlock.indexOf(u'\r');
    const QString firstLine = cr < 0 ? engineText("<nothing>") : headerBlock.left(cr + 1);
    return engineText("The server returned the following response:\r\r") + firstLine;
}

QString FileDownloader::requestFailureText(const TransferError &failure)
{
    return engineText("Error: ") + failure.description + engineText(" occurred.");
}

void FileDownloader::raiseError(const QString &text)
{
    QString message = text;
    emit DownloadErrors(message);
}

void FileDownloader::DownloadFile(const QString &strURL, const QString &strDestination, const QString &UserName,
                                  const QString &Password)
{
    const bool wasRunning = m_running;
    m_running = true;
    const auto restore = qScopeGuard([this, wasRunning] { m_running = wasRunning; });

    Call call;
    call.destination = strDestination;
    m_cancelRequested = false;

    QString note = engineText("Getting file information");
    emit DownloadEvents(note);
    QCoreApplication::processEvents();

    try {
        m_transfer->setUrl(strURL);
        m_transfer->setCredentials(UserName, Password);
        // Every download starts from the first byte.
        m_transfer->execute(engineText("GET"),
                            engineText("Range: bytes=") + QString::number(call.bytesReceived) + engineText("-\r\n"));

        while (m_transfer->stillExecuting()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (m_cancelRequested) {
                FinishDownload(call);
                return;
            }
        }

        const QString refusal = refusalOf(m_transfer->headerBlock(), m_transfer->url());
        if (!refusal.isEmpty()) {
            raiseError(refusal);
            m_cancelRequested = true;
            FinishDownload(call);
            return;
        }

        const double announced = std::nearbyint(leadingNumber(m_transfer->header(engineText("Content-Length"))));
        if (announced > double(std::numeric_limits<qint32>::max())
            || announced < double(std::numeric_limits<qint32>::min()))
            throw TransferError{6, engineText("Overflow")};
        call.expectedLength = qint64(announced);
        if (call.expectedLength == 0) {
            // A response that names no length cannot be told from one cut off
            // at once, so it is a refusal, not a completed download.
            raiseError(engineText("Nothing to download!"));
            m_cancelRequested = true;
            FinishDownload(call);
            return;
        }

        if (isLocalAbsolute(strDestination)) {
            const QString folder = strDestination.left(strDestination.lastIndexOf(u'/') + 1);
            const double space = m_freeSpace(folder);
            if (space >= 0 && space < double(call.expectedLength) * m_roomFactor) {
                raiseError(engineText("There is not enough free space on disk for this file."));
                m_cancelRequested = true;
                FinishDownload(call);
                return;
            }
        }

        QCoreApplication::processEvents();
        call.bytesReceived = 0;
    } catch (const TransferError &failure) {
        raiseError(requestFailureText(failure));
        // After a reported failure the engine never reports completion.
        m_cancelRequested = true;
        FinishDownload(call);
        return;
    }

    receiveBody(call);
    FinishDownload(call);
}

void FileDownloader::receiveBody(Call &call)
{
    QFile file(call.destination);
    auto fileFailure = [&](int code, const QString &description) {
        raiseError(engineText("Cannot write file to disk.\r\rError ") + QString::number(code) + engineText(": ")
                   + description);
        m_cancelRequested = true;
        // What was written cannot be trusted; nothing of it stays.
        if (file.isOpen()) {
            file.close();
            file.remove();
        }
    };

    // The folder is created when it is missing (one level only).
    const qsizetype slash = call.destination.lastIndexOf(u'/');
    if (slash >= 0) {
        const QString folder = call.destination.left(slash + 1);
        if (!QFileInfo::exists(folder)) {
            std::error_code error;
#ifdef Q_OS_WIN
            const std::filesystem::path path(folder.toStdWString());
#else
            const std::filesystem::path path(QFile::encodeName(folder).toStdString());
#endif
            if (!std::filesystem::create_directory(path, error)) {
                fileFailure(error.value(), QString::fromStdString(error.message()));
                return;
            }
        }
    }

    // The file is made anew. Whatever lies at its place is removed first,
    // never opened: a symbolic link planted there is removed, not followed
    // (its target stays as it is), and a named pipe is not waited on. A file
    // left from an earlier run is thus replaced, never extended. Only a file
    // this call has just created is opened; should anything take the place
    // again in between, the open fails rather than follow it.
#ifdef Q_OS_WIN
    const int fd = createDestination(call.destination);
    if (fd < 0) {
        const int error = errno;
        fileFailure(error, QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
#else
    const QByteArray path = QFile::encodeName(call.destination);
    struct stat existing {};
    if (::lstat(path.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            fileFailure(EISDIR, qt_error_string(EISDIR));
            return;
        }
        if (::unlink(path.constData()) != 0) {
            const int error = errno;
            fileFailure(error, qt_error_string(error));
            return;
        }
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        fileFailure(error, qt_error_string(error));
        return;
    }
#endif
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fileFailure(int(file.error()), file.errorString());
        return;
    }

    try {
        for (;;) {
            const QByteArray piece = m_transfer->readChunk(PieceBytes);
            if (!piece.isEmpty() && file.write(piece) != piece.size()) {
                fileFailure(int(file.error()), file.errorString());
                return;
            }
            if (m_cancelRequested)
                break;
            call.bytesReceived += piece.size();
            QString percent = QString::number(roundedPercent(call.bytesReceived, call.expectedLength));
            emit DownloadProgress(percent);
            QCoreApplication::processEvents();
            if (piece.size() < 2)
                break;
        }
    } catch (const TransferError &failure) {
        fileFailure(failure.code, failure.description);
        return;
    }

    if (!file.flush()) {
        fileFailure(int(file.error()), file.errorString());
        return;
    }
    file.close();
}

void FileDownloader::FinishDownload(Call &call)
{
    if (call.bytesReceived == call.expectedLength) {
        if (!m_cancelRequested)
            emit DowloadComplete();
    } else {
        if (!QFileInfo(call.destination).isFile())
            m_cancelRequested = true;
        else if (!m_cancelRequested)
            raiseError(engineText("The connection with the server was reset."));
        // The body is written and closed before the engine gets here.
        if (QFileInfo(call.destination).isFile())
            QFile::remove(call.destination);
    }
    m_transfer->stop();
}

double FileDownloader::FreeDiskBytes(const QString &path)
{
    QFileInfo place(WithTrailingBackslash(path));
    // A folder that is still to be made lies on the file system of the
    // nearest folder above it that exists.
    QString existing = place.absoluteFilePath();
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return -1;
        existing = parent;
    }
#ifdef Q_OS_WIN
    // The space this account may still use (a disk quota counts).
    ULARGE_INTEGER available {};
    if (!GetDiskFreeSpaceExW(QDir::toNativeSeparators(existing).toStdWString().c_str(), &available, nullptr,
                             nullptr))
        return -1;
    return double(available.QuadPart);
#else
    // statvfs works wherever the folder can be reached, also inside a chroot
    // or container where the mount table does not show the file system.
    struct statvfs info;
    if (::statvfs(QFile::encodeName(existing).constData(), &info) != 0)
        return -1;
    return double(info.f_bavail) * double(info.f_frsize);
#endif
}

QString FileDownloader::WithTrailingBackslash(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

int FileDownloader::roundedPercent(qint64 part, qint64 whole)
{
    if (whole <= 0)
        return 0;
    // Whole numbers only: part x 100 / whole, the remainder decides.
    const qint64 scaled = part * 100;
    qint64 quotient = scaled / whole;
    const qint64 twiceRemainder = 2 * (scaled % whole);
    if (twiceRemainder > whole || (twiceRemainder == whole && quotient % 2 != 0))
        ++quotient;
    return int(quotient);
}

void FileDownloader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_picture->render(painter, QRectF(rect()));
}
