#pragma once

#include <QByteArray>

#include <optional>

// The maker's Ed25519 public key that signs update bundles, as the build carries it: the
// base64 text of the raw 32-byte key.
class UpdateSigningKey {
public:
    // Nothing when the text is empty, not strict base64, not 32 bytes, or not a key OpenSSL takes.
    static std::optional<UpdateSigningKey> fromBase64(const QByteArray& text);

    // True when `signature` (64 bytes) is this key's Ed25519 signature of `message`.
    bool verifies(const QByteArray& message, const QByteArray& signature) const;

    QByteArray raw() const { return raw_; }

private:
    explicit UpdateSigningKey(QByteArray raw) : raw_(std::move(raw)) {}

    QByteArray raw_;
};
