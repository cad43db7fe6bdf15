#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A minisign key pair made for one test run (no key is ever kept in the
// source tree), and signing with it through the minisign program.
class Signer
{
public:
    Signer();
    bool isValid() const { return !m_publicKey.isEmpty(); }
    QString error() const { return m_error; }

    // The base64 public key line.
    QString publicKey() const { return m_publicKey; }

    // Signs file into file + ".minisig" and returns that signature's text.
    // An empty trusted comment keeps minisign's own.
    QByteArray sign(const QString &file, const QString &trustedComment, bool legacy = false);

    static QString program();

private:
    QTemporaryDir m_dir;
    QString m_publicKey;
    QString m_error;
};
