/*
 * Logs what a FileDownloader reports. Each signal is connected directly, so every report is
 * appended to log while the signal is being emitted, in the order the signals were emitted. The
 * lambdas capture this while the engine is their context object, so the recorder must outlive any
 * emission.
 */
#pragma once

#include <functional>

#include <QStringList>

#include "FileDownloader.h"

// Records what a FileDownloader reports, in order: "event:<note>",
// "error:<text>", "progress:<percent>", "complete". A test may act from
// inside the first progress report or the errors, as a window would.
class DownloadRecorder
{
public:
    explicit DownloadRecorder(FileDownloader *engine)
    {
        QObject::connect(engine, &FileDownloader::DownloadEvents, engine,
                         [this](QString &note) { log << QStringLiteral("event:") + note; }, Qt::DirectConnection);
        QObject::connect(engine, &FileDownloader::DownloadErrors, engine,
                         [this](QString &text) { log << QStringLiteral("error:") + text; }, Qt::DirectConnection);
        QObject::connect(engine, &FileDownloader::DowloadComplete, engine,
                         [this] { log << QStringLiteral("complete"); }, Qt::DirectConnection);
        QObject::connect(engine, &FileDownloader::DownloadProgress, engine,
                         [this](QString &percent) {
                             log << QStringLiteral("progress:") + percent;
                             // Called after the entry is logged, so the callback already sees its
                             // own progress line.
                             if (onProgress)
                                 onProgress();
                         },
                         Qt::DirectConnection);
    }

    // Returns the part after "kind:" for each matching entry. For example, with log
    // {"progress:50", "complete"}, of("progress") gives {"50"} and of("complete") gives one empty
    // string.
    QStringList of(const QString &kind) const
    {
        QStringList found;
        for (const QString &entry : log) {
            if (entry == kind || entry.startsWith(kind + u':'))
                found << entry.mid(kind.size() + 1);
        }
        return found;
    }

    QStringList log;
    std::function<void()> onProgress;
};
