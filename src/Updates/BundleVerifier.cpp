/*
 * Judges an unpacked bundle, with the cheap checks first: verify reads bundle.json, looks for the
 * program and tests the key before checkSignature hashes the whole tree. checkSignature verifies
 * the manifest's raw bytes, then parses them and compares the result with a new scan of the
 * folder. The first check to fail decides the result.
 */
#include "Updates/BundleVerifier.h"

#include "Platform/AppInfo.h"
#include "Updates/BundleManifest.h"
#include "Updates/UpdateRules.h"
#include "Updates/UpdateSigningKey.h"
#include "Storage/Json.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BundleVerifier {
namespace {

// The content of a plain file (never through a link), at most `limit` bytes; nothing when it
// is missing, not a plain file, unreadable or larger.
std::optional<QByteArray> readPlainFile(const QString& path, qint64 limit)
{
    // O_NONBLOCK lets the open of a fifo return at once instead of waiting for a writer; the fstat
    // below then refuses it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The limit is checked again while reading because the file may grow after fstat. The test
        // of `n` comes first, so a failed read never enters the sum.
        if (n < 0 || bytes.size() + n > limit) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

bool isPlainFile(const QString& path)
{
    struct stat st {};
    // lstat, so that a link named like the program does not pass, even if it points to a plain
    // file.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

SignatureStatus checkSignature(const QString& bundle, const QByteArray& publicKeyBase64)
{
    // verify tests the key beforehand; for a direct caller an unusable key ends as badSignature.
    const std::optional<UpdateSigningKey> key = UpdateSigningKey::fromBase64(publicKeyBase64);
    if (!key)
        return SignatureStatus::badSignature;
    const std::optional<QByteArray> manifestBytes =
        readPlainFile(bundle + QLatin1Char('/') + QLatin1String(BundleManifest::fileName), BundleManifest::maxBytes);
    // The limit only bounds what is read into memory; the signature's length is not checked here.
    const std::optional<QByteArray> signature =
        readPlainFile(bundle + QLatin1Char('/') + QLatin1String(BundleManifest::signatureName), 1024);
    // A missing, oversized or unreadable file of the two counts as unsigned, not as a bad
    // signature.
    if (!manifestBytes || !signature)
        return SignatureStatus::unsigned_;
    // Only signed bytes are read as a manifest.
    if (!key->verifies(*manifestBytes, *signature))
        return SignatureStatus::badSignature;
    const std::optional<BundleManifest> manifest = BundleManifest::parse(*manifestBytes);
    if (!manifest)
        return SignatureStatus::malformedManifest;
    const auto onDisk = BundleManifest::scan(bundle);
    // get_if gives null when the scan produced a manifest, so the std::get below cannot throw.
    if (const auto* status = std::get_if<SignatureStatus>(&onDisk))
        return *status;
    return BundleManifest::compare(*manifest, std::get<BundleManifest>(onDisk));
}

std::optional<UpdateError> verify(const QString& bundle, qint64 expectedBuild, const QByteArray& publicKeyBase64)
{
    const std::optional<QByteArray> info = readPlainFile(bundle + QLatin1String("/bundle.json"), 1024 * 1024);
    if (!info)
        return UpdateError::badBundleInfo();
    const std::optional<QJsonObject> object = Json::decodeObject(*info);
    if (!object || !AppInfo::runsAsBundleFrom(*object))
        return UpdateError::badBundleInfo();
    const std::optional<QString> buildText = Json::toString(object->value(QLatin1String("build")));
    // A missing build and one that does not read as a decimal number both leave `build` empty and
    // are refused like a wrong number.
    const std::optional<qint64> build = buildText ? UpdateRules::decimal(*buildText) : std::nullopt;
    if (!build || *build != expectedBuild)
        return UpdateError::badBundleInfo();

    if (!isPlainFile(bundle + QLatin1String("/yendar")))
        return UpdateError::unreadableSignature();

    // Tested apart from the signature so that a program without a usable key reports noTrustedKey
    // instead of blaming the bundle.
    if (!UpdateSigningKey::fromBase64(publicKeyBase64))
        return UpdateError::noTrustedKey();

    const SignatureStatus status = checkSignature(bundle, publicKeyBase64);
    if (status != SignatureStatus::valid)
        return UpdateError::badSignature(status);
    return std::nullopt;
}

} // namespace BundleVerifier
