#pragma once

#include <QProcess>
#include <QString>

// A separate web server program serving a folder on 127.0.0.1 (python3's
// http.server) on a port it picks itself; stopped when this goes away.
class StaticServer
{
public:
    explicit StaticServer(const QString &root);
    ~StaticServer();
    StaticServer(const StaticServer &) = delete;
    StaticServer &operator=(const StaticServer &) = delete;

    // Starts the server and waits until it answers; false with error set when it does not.
    bool start(QString *error);
    // "127.0.0.1:<port>"
    QString hostAndPort() const;

private:
    QString m_root;
    QProcess m_process;
    int m_port = 0;
};
