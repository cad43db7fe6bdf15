#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "common/MinisignKey.h"

// Ed25519 signatures in minisign's format, checked with libsodium.
//
// A public key is the base64 line "RWQ..." (42 bytes: "Ed", the 8-byte key id,
// the 32-byte key). A signature file has four lines: an untrusted comment, the
// base64 signature (74 bytes: "ED" or "Ed", the key id, 64 signature bytes),
// "trusted comment: <text>", and the base64 global signature, which signs the
// 64 signature bytes followed by the trusted comment text. "ED" signs the
// BLAKE2b-512 hash of the file, "Ed" (the older form) the file itself.
namespace Minisign {

struct Signature
{
    QByteArray algorithm;       // "ED" or "Ed"
    QByteArray keyId;           // 8 bytes
    QByteArray signature;       // 64 bytes
    QByteArray trustedComment;  // the text after "trusted comment: "
    QByteArray globalSignature; // 64 bytes

    bool prehashed() const { return algorithm == "ED"; }
};

constexpr int HashBytes = 64; // BLAKE2b-512

// The public key and its parsing (parsePublicKey) are in common/MinisignKey.h.
std::optional<Signature> parseSignature(const QByteArray &text);

// True when the global signature covers the signature and the trusted comment.
bool trustedCommentIsSigned(const PublicKey &key, const Signature &signature);
// The file's signature, given its BLAKE2b-512 hash ("ED").
bool verifyPrehashed(const PublicKey &key, const Signature &signature, const QByteArray &hash);
// The file's signature, given the file's bytes ("Ed").
bool verifyLegacy(const PublicKey &key, const Signature &signature, const uchar *data, qint64 size);

// BLAKE2b-512, fed piece by piece.
class Hash
{
public:
    Hash();
    ~Hash();
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;
    void add(const char *data, qint64 size);
    QByteArray result();

private:
    struct State;
    State *m_state;
};

} // namespace Minisign
