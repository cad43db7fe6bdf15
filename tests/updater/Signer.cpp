/*
 * Makes a throwaway minisign key pair in a temporary folder when constructed, and signs files with
 * it by running the minisign program. Both the constructor and sign go through run, which starts
 * minisign with no standard input and treats a timeout, a crash or a nonzero exit code as failure,
 * keeping minisign's standard error in the message. sign reads the secret key file that the
 * constructor wrote, so it only works after construction succeeded. The public key is the last
 * line of the public key file.
 */
#include "Signer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

bool run(const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProgram(Signer::program());
    process.setArguments(arguments);
    // With the null device as input, any prompt from minisign reads end of file at once instead of
    // waiting for a test that never types.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // Up to 30 seconds; a run that is still going by then is reported like any other failure.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("minisign %1 failed: %2")
                     .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace

QString Signer::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("minisign"));
}

Signer::Signer()
{
    if (program().isEmpty()) {
        m_error = QStringLiteral("minisign is not installed");
        return;
    }
    const QString publicFile = m_dir.filePath(QStringLiteral("publisher.pub"));
    if (!run({"-G", "-W", "-f", "-p", publicFile, "-s", m_dir.filePath(QStringLiteral("publisher.key"))}, &m_error))
        return;
    QFile file(publicFile);
    if (file.open(QIODevice::ReadOnly)) {
        // Trimming first drops the trailing newline, so last() is the key line and not an empty
        // one.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        m_publicKey = QString::fromLatin1(lines.last().trimmed());
    }
}

QByteArray Signer::sign(const QString &file, const QString &trustedComment, bool legacy)
{
    const QString signatureFile = file + QStringLiteral(".minisig");
    // Removing any earlier signature means the text read back below can only come from this run.
    QFile::remove(signatureFile);
    QStringList arguments{"-S", "-s", m_dir.filePath(QStringLiteral("publisher.key")), "-m", file, "-x", signatureFile};
    if (legacy)
        arguments << QStringLiteral("-l");
    if (!trustedComment.isEmpty())
        arguments << QStringLiteral("-t") << trustedComment;
    if (!run(arguments, &m_error))
        return {};
    QFile signature(signatureFile);
    return signature.open(QIODevice::ReadOnly) ? signature.readAll() : QByteArray();
}
