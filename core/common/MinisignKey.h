#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The publisher's minisign public key, as both programs read it: the main
// program to know whether this installation can take signed updates at all,
// the updater to check a setup program with it.
namespace Minisign {

// A public key is the base64 line "RWQ..." (42 bytes: "Ed", the 8-byte key
// id, the 32-byte key).
struct PublicKey
{
    QByteArray keyId; // 8 bytes
    QByteArray key;   // 32 bytes
};

// The base64 key line, or the whole text of a minisign .pub file; nothing
// when the text holds no key of that form.
std::optional<PublicKey> parsePublicKey(const QString &text);

} // namespace Minisign
