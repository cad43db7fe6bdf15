#include "common/MinisignKey.h"

#include <QList>

namespace Minisign {

std::optional<PublicKey> parsePublicKey(const QString &text)
{
    // A key file carries a comment line first; the key is its last line.
    QList<QByteArray> lines = text.toLatin1().split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty() || lines.size() > 2)
        return std::nullopt;
    if (lines.size() == 2 && !lines.first().startsWith("untrusted comment: "))
        return std::nullopt;
    const auto raw = QByteArray::fromBase64Encoding(lines.last().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!raw || raw.decoded.size() != 2 + 8 + 32 || !raw.decoded.startsWith("Ed"))
        return std::nullopt;
    return PublicKey{raw.decoded.mid(2, 8), raw.decoded.mid(10, 32)};
}

} // namespace Minisign
