// Download speed of the updater's engine against curl, on loopback.
//
// A server thread streams a 200 MB file; the engine (1024-byte pieces, a
// progress report and an event-loop turn after each) and `curl -s -o` fetch
// it in turn in the same run, once with a plain body and once with the body
// sent in chunks of 100000 bytes that names its length as well. The ratio of
// their times and the peak memory of this process are printed at the end.
//
//   cmake -S . -B build -DNORAVEL_BENCH=ON && cmake --build build --target download_bench
//   build/bench/download_bench

#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "TestFiles.h"
#include "FileDownloader.h"

namespace {

constexpr qint64 FileBytes = 200LL * 1024 * 1024;
constexpr qint64 ChunkBytes = 100000;

// Serves one file to every request, in its own thread, keeping at most a
// few blocks of it in memory per connection. A path under /chunked/ gets the
// body in chunks of ChunkBytes, with a Content-Length header as well.
class LoopbackFileServer : public QThread
{
public:
    explicit LoopbackFileServer(const QString &file)
        : m_file(file)
    {
    }

    quint16 port()
    {
        m_ready.acquire();
        return m_port;
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket);
        });
        m_ready.release();
        exec();
    }

private:
    void serve(QTcpSocket *socket)
    {
        auto *source = new QFile(m_file, socket);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto pump = [socket, source] {
            const bool chunked = socket->property("chunked").toBool();
            const qint64 block = chunked ? ChunkBytes : 256 * 1024;
            while (socket->bytesToWrite() < 4 * block && !source->atEnd()) {
                const QByteArray piece = source->read(block);
                if (chunked)
                    socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
                else
                    socket->write(piece);
                if (chunked && source->atEnd())
                    socket->write("0\r\n\r\n");
            }
            if (source->atEnd() && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, source, pump] {
            QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            socket->setProperty("head", head);
            if (!head.contains("\r\n\r\n") || source->isOpen())
                return;
            if (!source->open(QIODevice::ReadOnly)) {
                socket->abort();
                return;
            }
            const bool chunked = head.startsWith("GET /chunked/");
            socket->setProperty("chunked", chunked);
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(source->size())
                          + (chunked ? "\r\nTransfer-Encoding: chunked" : "")
                          + "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
            pump();
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    }

    QString m_file;
    quint16 m_port = 0;
    QSemaphore m_ready;
};

struct Setup
{
    QString url;        // a plain body
    QString chunkedUrl; // the same body in chunks, with its length named
    QString target;
};
Setup g_setup;
std::map<std::string, double> g_seconds; // best time of each benchmark

void recordBest(const std::string &name, double seconds)
{
    auto found = g_seconds.find(name);
    if (found == g_seconds.end() || seconds < found->second)
        g_seconds[name] = seconds;
}

// The body plain (argument 0) or in chunks (1).
QString urlOf(const benchmark::State &state)
{
    return state.range(0) ? g_setup.chunkedUrl : g_setup.url;
}

std::string nameOf(const char *who, const benchmark::State &state)
{
    return std::string(who) + (state.range(0) ? " chunked" : "");
}

void BM_FileDownloader(benchmark::State &state)
{
    FileDownloader engine;
    bool complete = false;
    QString error;
    QObject::connect(&engine, &FileDownloader::DowloadComplete, &engine, [&complete] { complete = true; });
    QObject::connect(&engine, &FileDownloader::DownloadErrors, &engine, [&error](QString &text) { error = text; });
    for (auto _ : state) {
        complete = false;
        QElapsedTimer clock;
        clock.start();
        engine.DownloadFile(urlOf(state), g_setup.target);
        recordBest(nameOf("engine", state), clock.nsecsElapsed() / 1e9);
        if (!complete || QFileInfo(g_setup.target).size() != FileBytes) {
            state.SkipWithError(qPrintable(QStringLiteral("download failed: ") + error));
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileBytes);
}

void BM_Curl(benchmark::State &state)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int code = QProcess::execute(curl, {"-s", "-o", g_setup.target, urlOf(state)});
        recordBest(nameOf("curl", state), clock.nsecsElapsed() / 1e9);
        if (code != 0 || QFileInfo(g_setup.target).size() != FileBytes) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileBytes);
}

} // namespace

BENCHMARK(BM_FileDownloader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Curl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("setup-Noravel.exe"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 131 + i / 977) & 0xFF);
        for (qint64 written = 0; written < FileBytes; written += block.size())
            file.write(block);
    }
    LoopbackFileServer server(source);
    server.start();
    const quint16 port = server.port();
    g_setup.url = QStringLiteral("http://127.0.0.1:%1/Soft/Noravel/setup-Noravel.exe").arg(port);
    g_setup.chunkedUrl = QStringLiteral("http://127.0.0.1:%1/chunked/setup-Noravel.exe").arg(port);
    g_setup.target = dir.filePath(QStringLiteral("downloaded.bin"));

    const qint64 memoryBefore = peakMemoryKiB();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const char *body : {"", " chunked"}) {
        const std::string engineName = std::string("engine") + body;
        const std::string curlName = std::string("curl") + body;
        if (!g_seconds.count(engineName) || !g_seconds.count(curlName))
            continue;
        const double engine = g_seconds[engineName];
        const double curl = g_seconds[curlName];
        std::printf("\n200 MB over loopback%s, best of 3: engine %.3f s, curl %.3f s, ratio %.2fx (goal: within 2x)\n",
                    body, engine, curl, engine / curl);
    }
    std::printf("peak memory of this process: %lld KiB before the downloads, %lld KiB after\n",
                qlonglong(memoryBefore), qlonglong(peakMemoryKiB()));

    server.quit();
    server.wait();
    return 0;
}
