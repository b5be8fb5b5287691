#include "Transfer/SSHKey.h"

#include "Storage/AtomicFile.h"
#include "Storage/DataFile.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"

#include <QFileInfo>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>

namespace SSHKey {
namespace {

// Both halves of an ed25519 key are a few hundred bytes.
constexpr qint64 keyFileCap = 64 * 1024;
const QByteArray keyType = QByteArrayLiteral("ssh-ed25519");
const QByteArray beginMarker = QByteArrayLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
const QByteArray endMarker = QByteArrayLiteral("-----END OPENSSH PRIVATE KEY-----");
const QByteArray magic("openssh-key-v1\0", 15);

std::mutex& keyMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Wipes a byte array's buffer (detaching first would only wipe a copy).
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty() && !bytes.isDetached())
        bytes.detach();
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

struct Reader {
    const QByteArray& data;
    qsizetype pos = 0;
    bool ok = true;

    quint32 uint32()
    {
        if (!ok || data.size() - pos < 4) {
            ok = false;
            return 0;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + pos);
        pos += 4;
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }
    QByteArray string()
    {
        const quint32 length = uint32();
        if (!ok || quint64(data.size() - pos) < length) {
            ok = false;
            return {};
        }
        const QByteArray bytes = data.mid(pos, length);
        pos += length;
        return bytes;
    }
    bool atEnd() const { return ok && pos == data.size(); }
};

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::optional<QByteArray> publicKeyOfSeed(const QByteArray& seed)
{
    PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(seed.constData()),
                                          static_cast<size_t>(seed.size())),
             &EVP_PKEY_free);
    if (!key)
        return std::nullopt;
    QByteArray pub(32, '\0');
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(pub.data()), &length) != 1 || length != 32)
        return std::nullopt;
    return pub;
}

QByteArray publicBlob(const QByteArray& publicKey)
{
    QByteArray blob;
    appendString(blob, keyType);
    appendString(blob, publicKey);
    return blob;
}

// The base64 blob of a trimmed public line, when it is an ssh-ed25519 line.
std::optional<QByteArray> publicBlobOfLine(const QString& line)
{
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts[0] != QLatin1String("ssh-ed25519"))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QString pubPath(const QString& privateKeyPath)
{
    return privateKeyPath + QLatin1String(".pub");
}

} // namespace

void appendUInt32(QByteArray& buffer, quint32 value)
{
    buffer.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

void appendString(QByteArray& buffer, const QByteArray& bytes)
{
    appendUInt32(buffer, static_cast<quint32>(bytes.size()));
    buffer.append(bytes);
}

QString comment(const QString& machineName)
{
    QString name;
    for (const char32_t c : machineName.toUcs4()) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        name += keep ? QChar(char16_t(c)) : QLatin1Char('-');
    }
    while (name.contains(QLatin1String("--")))
        name.replace(QLatin1String("--"), QLatin1String("-"));
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('-')))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("linux");
    return QStringLiteral("yendar@") + name.left(40);
}

Generated serialize(const QByteArray& seed, const QByteArray& publicKey, const QString& comment)
{
    const QByteArray pubBlob = publicBlob(publicKey);

    quint32 check = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check) != 1)
        qFatal("no secure random bytes"); // never write a key without a random check value

    QByteArray section;
    appendUInt32(section, check);
    appendUInt32(section, check);
    appendString(section, keyType);
    appendString(section, publicKey);
    QByteArray both = seed + publicKey;
    appendString(section, both);
    wipe(both);
    appendString(section, comment.toUtf8());
    for (char pad = 1; section.size() % 8 != 0; ++pad)
        section.append(pad);

    QByteArray blob = magic;
    appendString(blob, "none");
    appendString(blob, "none");
    appendString(blob, QByteArray());
    appendUInt32(blob, 1);
    appendString(blob, pubBlob);
    appendString(blob, section);
    wipe(section);

    QByteArray base64 = blob.toBase64();
    wipe(blob);
    Generated result;
    result.privateKeyText = beginMarker + '\n';
    for (qsizetype at = 0; at < base64.size(); at += 70)
        result.privateKeyText += base64.mid(at, 70) + '\n';
    result.privateKeyText += endMarker + '\n';
    wipe(base64);
    result.publicLine = QStringLiteral("ssh-ed25519 ") + QString::fromLatin1(pubBlob.toBase64()) + QLatin1Char(' ') + comment;
    return result;
}

std::optional<QByteArray> publicBlobOfPrivateKey(const QByteArray& privateKeyText)
{
    QList<QByteArray> lines = privateKeyText.trimmed().split('\n');
    for (QByteArray& line : lines)
        line = line.trimmed();
    if (lines.size() < 3 || lines.first() != beginMarker || lines.last() != endMarker)
        return std::nullopt;
    QByteArray base64;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        base64 += lines[i];
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    wipe(base64);
    if (!decoded)
        return std::nullopt;
    QByteArray blob = std::move(*decoded);

    std::optional<QByteArray> answer;
    Reader outer{blob};
    if (blob.startsWith(magic)) {
        outer.pos = magic.size();
        const bool plain = outer.string() == "none" && outer.string() == "none" && outer.string().isEmpty()
            && outer.uint32() == 1;
        const QByteArray pubBlob = outer.string();
        QByteArray section = outer.string();
        if (plain && outer.atEnd() && section.size() % 8 == 0) {
            Reader inner{section};
            const quint32 check1 = inner.uint32();
            const quint32 check2 = inner.uint32();
            const QByteArray type = inner.string();
            const QByteArray pub = inner.string();
            QByteArray both = inner.string();
            inner.string(); // comment
            QByteArray seed = both.left(32);
            if (inner.ok && check1 == check2 && type == keyType && pub.size() == 32 && both.size() == 64
                && both.mid(32) == pub && pubBlob == publicBlob(pub) && publicKeyOfSeed(seed) == pub)
                answer = pubBlob;
            wipe(seed);
            wipe(both);
        }
        wipe(section);
    }
    wipe(blob);
    return answer;
}

std::optional<QString> publicLine(const QString& privateKeyPath)
{
    const DataFile::Content content = DataFile::read(pubPath(privateKeyPath), keyFileCap);
    if (content.status != DataFile::Status::ok)
        return std::nullopt;
    return QString::fromUtf8(content.bytes).trimmed();
}

EnsureResult ensure(const QString& privateKeyPath, const QString& comment)
{
    std::lock_guard lock(keyMutex());

    const std::optional<QString> line = publicLine(privateKeyPath);
    const std::optional<QByteArray> lineBlob = line ? publicBlobOfLine(*line) : std::nullopt;
    DataFile::Content privateFile = DataFile::read(privateKeyPath, keyFileCap);
    const bool privateExists = privateFile.status != DataFile::Status::missing;
    if (lineBlob && privateFile.status == DataFile::Status::ok) {
        const std::optional<QByteArray> keyBlob = publicBlobOfPrivateKey(privateFile.bytes);
        wipe(privateFile.bytes);
        if (keyBlob && *keyBlob == *lineBlob)
            return {*line, {}};
    }
    wipe(privateFile.bytes);
    // An existing private key that we replace is kept aside, since a server may still trust it.
    if (privateExists) {
        if (const auto copy = AtomicFile::setAside(privateKeyPath))
            Log::write(QStringLiteral("app 小钥匙两半对不上，旧私钥另存为 ") + QFileInfo(*copy).fileName());
    }

    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    QByteArray seed(32, '\0');
    QByteArray pub(32, '\0');
    size_t seedLength = 32;
    size_t pubLength = 32;
    if (!key || EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(seed.data()), &seedLength) != 1
        || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(pub.data()), &pubLength) != 1
        || seedLength != 32 || pubLength != 32) {
        wipe(seed);
        return {{}, QStringLiteral("OpenSSL 没能生成 ed25519 钥匙")};
    }
    key.reset();
    Generated generated = serialize(seed, pub, comment);
    wipe(seed);

    Paths::ensure(QFileInfo(privateKeyPath).absolutePath());
    const std::optional<QString> privateError = AtomicFile::write(privateKeyPath, generated.privateKeyText, 0600);
    wipe(generated.privateKeyText);
    if (privateError)
        return {{}, *privateError};
    if (const auto error = AtomicFile::write(pubPath(privateKeyPath), generated.publicLine.toUtf8() + '\n', 0644))
        return {{}, *error};
    Log::write(QStringLiteral("已生成 app 小钥匙 ") + QFileInfo(privateKeyPath).fileName() + QStringLiteral("（") + comment
               + QStringLiteral("）"));
    return {generated.publicLine, {}};
}

} // namespace SSHKey
