#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The program's own Ed25519 key: "id_ed25519" (OpenSSH private-key format, unencrypted, mode
// 0600) and "id_ed25519.pub" (the public line and a line feed, mode 0644), one pair for all
// servers. OpenSSL makes the key; the files are laid out here.
namespace SSHKey {

struct Generated {
    QByteArray privateKeyText; // holds the seed: callers wipe it when done
    QString publicLine;        // "ssh-ed25519 <base64> <comment>", no line feed
};

struct EnsureResult {
    QString publicLine;
    QString error; // the file error when a file could not be written; empty on success
    bool ok() const { return error.isEmpty(); }
};

// "yendar@" and the machine name reduced to [A-Za-z0-9._-], 1 to 40 characters.
QString comment(const QString& machineName);

// Reuses the pair when the private file parses and its public half is the one in the .pub
// file; otherwise makes a new pair and writes both files. One program-wide lock covers the
// test and the generation, so concurrent callers end up with one key.
EnsureResult ensure(const QString& privateKeyPath, const QString& comment);

// seed and publicKey are 32 bytes each.
Generated serialize(const QByteArray& seed, const QByteArray& publicKey, const QString& comment);

// The trimmed text of the .pub file beside the private key, or nothing when unreadable.
std::optional<QString> publicLine(const QString& privateKeyPath);

// The public-key blob inside a well-formed unencrypted ed25519 private-key text whose seed
// really yields that public key; nothing for anything else.
std::optional<QByteArray> publicBlobOfPrivateKey(const QByteArray& privateKeyText);

// Byte layout helpers: a big-endian uint32, and a string as its uint32 length and bytes.
void appendUInt32(QByteArray& buffer, quint32 value);
void appendString(QByteArray& buffer, const QByteArray& bytes);

} // namespace SSHKey
