/*
 * Reads minisign signature text and checks Ed25519 detached signatures with libsodium, and hashes
 * data piece by piece with BLAKE2b-512. parseSignature splits the four lines and decodes each
 * base64 line to an exact size. Each check first compares the key id, then goes through verify.
 * trustedCommentIsSigned checks the global signature, verifyPrehashed checks a hash that Hash
 * produced, and verifyLegacy checks the raw bytes. Hash wraps one generichash state: add feeds it
 * and result finalises it.
 */
#include "Minisign.h"

#include <sodium.h>

#include <QList>

namespace Minisign {

namespace {

bool sodiumReady()
{
    // The function-local static runs sodium_init once; a failure stays cached, so every later
    // verify returns false.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> decodeBase64(const QByteArray &text, qsizetype expectedSize)
{
    // Bad characters abort the decode; the exact size check then rejects short or long lines, e.g.
    // a signature line must give 2 + 8 + 64 = 74 bytes.
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedSize)
        return std::nullopt;
    return decoded.decoded;
}

bool verify(const QByteArray &signature, const uchar *message, qint64 size, const QByteArray &key)
{
    // A negative size is refused before it is cast to quint64.
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES
        || size < 0)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const uchar *>(signature.constData()), message,
                                       quint64(size), reinterpret_cast<const uchar *>(key.constData()))
           == 0;
}

} // namespace

std::optional<Signature> parseSignature(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Trailing empty lines are dropped, so text ending in "\n" still counts as four lines:
    // "a\nb\nc\nd\n" splits into five with the last empty.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    static const QByteArray untrusted = "untrusted comment: ";
    static const QByteArray trusted = "trusted comment: ";
    if (lines.size() != 4 || !lines[0].startsWith(untrusted) || !lines[2].startsWith(trusted))
        return std::nullopt;
    const auto raw = decodeBase64(lines[1], 2 + 8 + 64);
    const auto global = decodeBase64(lines[3], 64);
    if (!raw || !global)
        return std::nullopt;
    Signature signature;
    signature.algorithm = raw->left(2);
    if (signature.algorithm != "ED" && signature.algorithm != "Ed")
        return std::nullopt;
    signature.keyId = raw->mid(2, 8);
    signature.signature = raw->mid(10, 64);
    // The comment is kept byte for byte after its prefix, because the global signature covers
    // exactly these bytes.
    signature.trustedComment = lines[2].mid(trusted.size());
    signature.globalSignature = *global;
    return signature;
}

bool trustedCommentIsSigned(const PublicKey &key, const Signature &signature)
{
    const QByteArray signedPart = signature.signature + signature.trustedComment;
    return signature.keyId == key.keyId
           && verify(signature.globalSignature, reinterpret_cast<const uchar *>(signedPart.constData()),
                     signedPart.size(), key.key);
}

bool verifyPrehashed(const PublicKey &key, const Signature &signature, const QByteArray &hash)
{
    // Only "ED" signatures are checked here, and only against a hash of exactly 64 bytes.
    return signature.prehashed() && signature.keyId == key.keyId && hash.size() == HashBytes
           && verify(signature.signature, reinterpret_cast<const uchar *>(hash.constData()), hash.size(), key.key);
}

bool verifyLegacy(const PublicKey &key, const Signature &signature, const uchar *data, qint64 size)
{
    // Null data passes only with size 0.
    return !signature.prehashed() && signature.keyId == key.keyId && (data || size == 0)
           && verify(signature.signature, data, size, key.key);
}

struct Hash::State
{
    crypto_generichash_state state;
};

Hash::Hash()
    : m_state(new State)
{
    sodiumReady();
    // No key and an output length of 64 give an unkeyed BLAKE2b-512 hash.
    crypto_generichash_init(&m_state->state, nullptr, 0, HashBytes);
}

Hash::~Hash()
{
    // The state is zeroed before it is freed.
    sodium_memzero(m_state, sizeof *m_state);
    delete m_state;
}

void Hash::add(const char *data, qint64 size)
{
    crypto_generichash_update(&m_state->state, reinterpret_cast<const uchar *>(data), quint64(size));
}

QByteArray Hash::result()
{
    QByteArray hash(HashBytes, Qt::Uninitialized);
    crypto_generichash_final(&m_state->state, reinterpret_cast<uchar *>(hash.data()), HashBytes);
    return hash;
}

} // namespace Minisign
