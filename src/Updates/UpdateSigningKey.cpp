/*
 * Reads an Ed25519 public key from base64 text and checks signatures with it through OpenSSL.
 * fromBase64 returns a key only after OpenSSL has accepted its 32 bytes. The object keeps those
 * plain bytes, and verifies builds a fresh OpenSSL key from them on each call, so copies share no
 * OpenSSL handle.
 */
#include "Updates/UpdateSigningKey.h"

#include <openssl/evp.h>

#include <memory>

namespace {

// These deleters let unique_ptr free the OpenSSL objects on every early return.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey publicKey(const QByteArray& raw)
{
    return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(raw.constData()),
                                            static_cast<size_t>(raw.size())));
}

} // namespace

std::optional<UpdateSigningKey> UpdateSigningKey::fromBase64(const QByteArray& text)
{
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Strict decoding fails on stray characters, so the surrounding whitespace, such as a final
    // newline, had to be trimmed first.
    const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    if (!publicKey(decoded.decoded))
        return std::nullopt;
    return UpdateSigningKey(decoded.decoded);
}

bool UpdateSigningKey::verifies(const QByteArray& message, const QByteArray& signature) const
{
    if (signature.size() != 64)
        return false;
    const Pkey key = publicKey(raw_);
    if (!key)
        return false;
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; OpenSSL accepts it only with a null
    // digest and the one-shot verify call below.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL may return 0 or a negative number on failure, so only an exact 1 counts as verified.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size()))
        == 1;
}
