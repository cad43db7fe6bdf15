#include "StaticServer.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>

StaticServer::StaticServer(const QString &root)
    : m_root(root)
{
}

StaticServer::~StaticServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Waiting after kill reaps the process before the QProcess is destroyed.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool StaticServer::start(QString *error)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        *error = QStringLiteral("python3 is not installed");
        return false;
    }
    // Port 0: the server takes a free port and names it in its first line.
    m_process.setProgram(python);
    // "-u" turns off Python's output buffering, so the line naming the port reaches the pipe at
    // once instead of when a buffer fills.
    m_process.setArguments({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", m_root});
    m_process.setStandardErrorFile(QProcess::nullDevice()); // one log line per request
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return false;
    }
    static const QRegularExpression serving(QStringLiteral("Serving HTTP on \\S+ port (\\d+)"));
    QString output;
    // Output is collected across reads because the port line may arrive in several pieces; each
    // wait of up to 10 seconds starts over after any output.
    while (m_port == 0) {
        if (!m_process.waitForReadyRead(10000)) {
            *error = QStringLiteral("the server did not report its port: ") + output;
            return false;
        }
        output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        const QRegularExpressionMatch match = serving.match(output);
        if (match.hasMatch())
            m_port = match.captured(1).toInt();
    }
    // It has bound the port before naming it; make sure it accepts.
    QTcpSocket probe;
    // The probe connection is dropped when probe goes out of scope; it only proves that
    // connections are accepted.
    probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
    if (!probe.waitForConnected(10000)) {
        *error = QStringLiteral("the server does not accept connections");
        return false;
    }
    return true;
}

QString StaticServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}
