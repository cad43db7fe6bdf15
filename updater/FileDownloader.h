#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QWidget>

#include "HttpTransfer.h"
#include "Picture.h"


// Fetches one URL over HTTP into one file. The body goes to disk in pieces of
// at most 1024 bytes; after each piece the engine reports the progress and
// lets the event loop run, so the window stays live and Cancel can be called
// from any handler. Every outcome is reported through the four signals, which
// are raised synchronously (connect them directly).
//
// The engine shows its picture at a fixed size of 1020 x 945 twips.
class FileDownloader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PieceBytes = 1024;

    // Without a transfer the engine uses Qt Network.
    explicit FileDownloader(QWidget *parent = nullptr, std::unique_ptr<HttpTransfer> transfer = {});
    ~FileDownloader() override;

    // Returns when the download has ended in any way.
    void DownloadFile(const QString &strURL, const QString &strDestination, const QString &UserName = QString(),
                      const QString &Password = QString());
    // Takes effect at the next check point: while the headers are awaited,
    // and after each body piece has been written.
    void Cancel();

    bool isDownloading() const { return m_running; }

    // Free bytes of the file system that holds path (its nearest existing
    // folder when path does not exist yet); 0 when it cannot be told.
    static double FreeDiskBytes(const QString &path);
    // path with a "/" at its end.
    static QString WithTrailingBackslash(const QString &path);
    // part / whole x 100 rounded to a whole number, halves to the even
    // neighbour (12.5 gives 12, 13.5 gives 14). whole must be above 0.
    static int roundedPercent(qint64 part, qint64 whole);

    // How the engine learns the free space of a folder; FreeDiskBytes unless replaced.
    using FreeSpaceProbe = std::function<double(const QString &folder)>;
    void setFreeSpaceProbe(FreeSpaceProbe probe);
    // How many times the announced length must fit into the free space of a
    // local destination: 1 unless set. A caller that copies the file beside
    // itself afterwards asks for room for both.
    void setRoomFactor(int copies);

    // The engine's message for a response that is not to be read: the
    // status line's code judged (204, 401, 404, no answer, anything else
    // but 200 and 206) with url named in the 404 text. Empty for 200 and 206.
    static QString refusalOf(const QString &headerBlock, const QString &url);
    // The engine's message for a request that failed before any answer came.
    static QString requestFailureText(const TransferError &failure);

signals:
    void DownloadErrors(QString &strError);
    void DownloadEvents(QString &strEvent);
    void DowloadComplete();
    void DownloadProgress(QString &intPercent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Call;
    void receiveBody(Call &call);
    void FinishDownload(Call &call);
    void raiseError(const QString &text);

    std::unique_ptr<HttpTransfer> m_transfer;
    FreeSpaceProbe m_freeSpace;
    int m_roomFactor = 1;
    std::unique_ptr<Picture> m_picture;
    bool m_cancelRequested = false;
    bool m_running = false;
};
