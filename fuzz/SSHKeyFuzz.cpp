// The program key's private file (OpenSSH format): a file whose public half is reported must
// really hold an ed25519 key, and every key the program writes reads back.
#include "FuzzCheck.h"

#include "Transfer/SSHKey.h"

#include <openssl/evp.h>

#include <QRegularExpression>

#include <memory>

namespace {

QByteArray wrap(const QByteArray& blob)
{
    QByteArray text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    const QByteArray base64 = blob.toBase64();
    for (qsizetype i = 0; i < base64.size(); i += 70)
        text += base64.mid(i, 70) + '\n';
    return text + "-----END OPENSSH PRIVATE KEY-----\n";
}

void checkBlob(const std::optional<QByteArray>& blob, const QByteArray& input)
{
    if (!blob)
        return;
    QByteArray expected;
    SSHKey::appendString(expected, "ssh-ed25519");
    FUZZ_CHECK(blob->size() == expected.size() + 4 + 32 && blob->startsWith(expected), input.toBase64());
}

// A key made from 32 input bytes, written by the program, then one byte of its text changed.
void generated(const QByteArray& input)
{
    const QByteArray seed = input.mid(1, 32).leftJustified(32, '\0', true);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.constData()), 32),
        &EVP_PKEY_free);
    FUZZ_CHECK(key != nullptr);
    QByteArray pub(32, '\0');
    size_t length = 32;
    FUZZ_CHECK(EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(pub.data()), &length) == 1);

    const QString comment = SSHKey::comment(QString::fromUtf8(input.mid(33, 60)));
    static const QRegularExpression form(QStringLiteral("^yendar@[A-Za-z0-9._-]{1,40}$"));
    FUZZ_CHECK(form.match(comment).hasMatch(), comment);

    const SSHKey::Generated made = SSHKey::serialize(seed, pub, comment);
    const QStringList words = made.publicLine.split(QLatin1Char(' '));
    FUZZ_CHECK(words.size() == 3 && words.at(0) == QLatin1String("ssh-ed25519") && words.at(2) == comment, made.publicLine);
    const QByteArray lineBlob = QByteArray::fromBase64(words.at(1).toLatin1());
    FUZZ_CHECK(SSHKey::publicBlobOfPrivateKey(made.privateKeyText) == lineBlob, made.privateKeyText);

    QByteArray changed = made.privateKeyText;
    if (input.size() > 94) {
        const auto at = static_cast<qsizetype>(static_cast<unsigned char>(input.at(93)) * 4) % changed.size();
        changed[at] = input.at(94);
        const auto blob = SSHKey::publicBlobOfPrivateKey(changed);
        checkBlob(blob, input);
        // A changed file may still be a valid key (a changed comment or check word), of this key.
        FUZZ_CHECK(!blob || *blob == lineBlob, changed);
    }
}

} // namespace

// The first byte picks the form: the file's text, the decoded key blob, or a generated key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    switch (bytes[0] % 3) {
    case 0:
        checkBlob(SSHKey::publicBlobOfPrivateKey(input.mid(1)), input);
        break;
    case 1:
        checkBlob(SSHKey::publicBlobOfPrivateKey(wrap(input.mid(1))), input);
        break;
    default:
        generated(input);
        break;
    }
    return 0;
}
