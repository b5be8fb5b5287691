// The signature check of an unpacked update bundle, on bundles the release script signed.
#include "Updates/BundleManifest.h"
#include "Updates/BundleVerifier.h"
#include "fixtures/ServiceTestKit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace ServiceTestKit;

namespace {

// Truncating an existing file keeps its mode, so a case that rewrites a file changes its content
// only. The folder must exist already, because opening a file does not create it.
bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The target is stored as given and need not exist, which lets the cases point links anywhere. The
// call fails if something already stands at `path`, so a file must be removed or renamed before a
// link takes its place.
bool symlinkAt(const QByteArray& target, const QString& path)
{
    return ::symlink(target.constData(), QFile::encodeName(path).constData()) == 0;
}

class BundleVerify : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(kit.isValid());
    }

    // A fresh bundle of build 58; `beforeSigning` may change it before the release script
    // signs it, `afterSigning` after.
    QString signedBundle(const std::function<void(const QString&)>& beforeSigning = {},
                         const QByteArray& identifier = "com.yendar.app")
    {
        // The number keeps the bundles of one test apart while the folder itself is still called
        // Yendar. The first one is b1/Yendar and its archive b1/Yendar.zip, outside the signed
        // tree, so the archive is no extra entry.
        const QString bundle = tmp.filePath(QStringLiteral("b%1/Yendar").arg(++count));
        // EXPECT is used here because ASSERT returns without a value and so does not compile in a
        // function that returns a QString.
        EXPECT_TRUE(UpdateBundleKit::makeBundle(bundle, 58, QStringLiteral("1.5.0"), "#!/bin/bash\necho new\n", identifier));
        // Calling an empty std::function throws, hence the test before the call.
        if (beforeSigning)
            beforeSigning(bundle);
        // The script signs the tree as it is at this moment. What `beforeSigning` did is covered
        // by a valid signature; what `afterSigning` does later is not.
        const UpdateBundleKit::Release release = kit.release(bundle, bundle + QStringLiteral("/../Yendar.zip"));
        EXPECT_TRUE(release.ok) << release.output.toStdString();
        return bundle;
    }

    QTemporaryDir tmp;
    UpdateBundleKit kit;
    int count = 0;
};

TEST_F(BundleVerify, EveryWayABundleCanBeWrong)
{
    // Its key signs nothing. The row "signed by another key" checks a bundle signed by `kit`
    // against this key, which gives the same mismatch as a foreign signature.
    UpdateBundleKit stranger;
    struct Case {
        const char* name;
        std::function<void(const QString&)> beforeSigning;
        std::function<void(const QString&)> afterSigning;
        qint64 expectedBuild;
        QByteArray identifier;
        bool strangersKey;
        // No value means that the bundle must be accepted.
        std::optional<UpdateError> error;
    };
    const auto none = std::function<void(const QString&)>();
    // The expected error pins which check answers, not merely that one does. A wrong identifier or
    // build is refused although the signature is valid. "echo nex" has the length of "echo new",
    // so the size cannot give the change away. The setuid and setgid rows also differ from the
    // signed modes, yet must be reported as forbidden entries rather than changed ones.
    const QList<Case> cases = {
        {"good", none, none, 58, "com.yendar.app", false, std::nullopt},
        {"wrong identifier", none, none, 58, "com.other.app", false, UpdateError::badBundleInfo()},
        {"wrong build", none, none, 59, "com.yendar.app", false, UpdateError::badBundleInfo()},
        {"unsigned", none,
         [](const QString& b) {
             QFile::remove(b + "/bundle.manifest");
             QFile::remove(b + "/bundle.manifest.sig");
         },
         58, "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::unsigned_)},
        {"no signature beside the manifest", none, [](const QString& b) { QFile::remove(b + "/bundle.manifest.sig"); }, 58,
         "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::unsigned_)},
        {"signed by another key", none, none, 58, "com.yendar.app", true,
         UpdateError::badSignature(SignatureStatus::badSignature)},
        {"a changed file", none, [](const QString& b) { write(b + "/resources/readme.txt", "Yendar 6.6.6\n"); }, 58,
         "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::changedEntry)},
        {"one byte of the program changed", none, [](const QString& b) { write(b + "/yendar", "#!/bin/bash\necho nex\n"); },
         58, "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::changedEntry)},
        {"an extra file", none, [](const QString& b) { write(b + "/resources/extra.sh", "rm -rf ~\n"); }, 58,
         "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::extraEntry)},
        {"an extra hidden file", none, [](const QString& b) { write(b + "/.hidden", ""); }, 58, "com.yendar.app", false,
         UpdateError::badSignature(SignatureStatus::extraEntry)},
        {"a missing file", none, [](const QString& b) { QFile::remove(b + "/resources/readme.txt"); }, 58,
         "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::missingEntry)},
        {"bundle.json edited", none,
         [](const QString& b) {
             // Build and identifier stay as expected, so only the signed content of the file can
             // reveal the edit to the version.
             write(b + "/bundle.json", R"({"build":"58","identifier":"com.yendar.app","version":"9.9.9"})");
         },
         58, "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::changedEntry)},
        {"a mode changed", none, [](const QString& b) { ::chmod(QFile::encodeName(b + "/resources/readme.txt"), 0666); },
         58, "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::changedEntry)},
        {"a link to /etc", none, [](const QString& b) { symlinkAt("/etc", b + "/resources/etc"); }, 58, "com.yendar.app",
         false, UpdateError::badSignature(SignatureStatus::linkOutside)},
        {"a signed link climbing out", [](const QString& b) { symlinkAt("../../../etc/passwd", b + "/resources/up"); },
         none, 58, "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::linkOutside)},
        {"a signed link leading out through another link",
         [](const QString& b) {
             // Read as plain text, resources/sub/up/../.. ends at resources, inside the bundle. On
             // disk sub/up leads to resources, the first ".." then to the bundle and the second
             // out of it. Collapsing ".." in the text would therefore miss this link, even though
             // it is signed.
             QDir().mkpath(b + "/resources/sub");
             symlinkAt("..", b + "/resources/sub/up");
             symlinkAt("sub/up/../..", b + "/resources/out");
         },
         none, 58, "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::linkOutside)},
        {"a setuid file", none, [](const QString& b) { ::chmod(QFile::encodeName(b + "/yendar"), 04755); }, 58,
         "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::forbiddenEntry)},
        {"a setgid folder", none, [](const QString& b) { ::chmod(QFile::encodeName(b + "/resources"), 02755); }, 58,
         "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::forbiddenEntry)},
        {"a fifo", none, [](const QString& b) { ::mkfifo(QFile::encodeName(b + "/resources/pipe"), 0644); }, 58,
         "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::forbiddenEntry)},
        {"the manifest is a link", none,
         [](const QString& b) {
             // The link leads to the very same bytes, and the signature beside it is untouched, so
             // following it would find a matching pair. A manifest that is a link has to count as
             // none at all.
             QFile::rename(b + "/bundle.manifest", b + "/../manifest-elsewhere");
             symlinkAt("../manifest-elsewhere", b + "/bundle.manifest");
         },
         58, "com.yendar.app", false, UpdateError::badSignature(SignatureStatus::unsigned_)},
        {"no program", none, [](const QString& b) { QFile::remove(b + "/yendar"); }, 58, "com.yendar.app", false,
         UpdateError::unreadableSignature()},
        {"the program is a link", none,
         [](const QString& b) {
             // The target is an existing file of the bundle, so the link does not lead outside; it
             // is refused because the program itself must be a regular file.
             QFile::remove(b + "/yendar");
             symlinkAt("resources/readme.txt", b + "/yendar");
         },
         58, "com.yendar.app", false, UpdateError::unreadableSignature()},
        {"no bundle.json", none, [](const QString& b) { QFile::remove(b + "/bundle.json"); }, 58, "com.yendar.app", false,
         UpdateError::badBundleInfo()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bundle for each row, since the changes are made in place and would otherwise add
        // up.
        const QString bundle = signedBundle(c.beforeSigning, c.identifier);
        if (c.afterSigning)
            c.afterSigning(bundle);
        const QByteArray key = c.strangersKey ? stranger.publicKey() : kit.publicKey();
        const std::optional<UpdateError> error = BundleVerifier::verify(bundle, c.expectedBuild, key);
        EXPECT_EQ(error.has_value(), c.error.has_value()) << (error ? error->message().toStdString() : "accepted");
        // Reading an empty optional is undefined, so the details are compared only if both sides
        // hold an error; the line before has already reported a mismatch.
        if (error && c.error) {
            EXPECT_EQ(error->kind(), c.error->kind());
            EXPECT_EQ(error->message(), c.error->message());
        }
    }
}

TEST_F(BundleVerify, WithoutAValidKeyOfTheRunningBuildNothingIsAccepted)
{
    const QString bundle = signedBundle();
    // The bundle passes with the right key first, so the refusals below can come only from the
    // key.
    ASSERT_EQ(BundleVerifier::verify(bundle, 58, kit.publicKey()), std::nullopt);
    // The last three come near a real key: 44 letters without padding are 33 bytes in base64
    // instead of 32, then a key cut short and one with a group too many.
    for (const QByteArray& key : {QByteArray(), QByteArray("   "), QByteArray("abc"), QByteArray(44, 'A'),
                                  kit.publicKey().left(40), kit.publicKey() + "AAAA"}) {
        SCOPED_TRACE(key.toStdString());
        // An unusable key has its own error, distinct from the bad signature that a well-formed
        // but different key gives.
        EXPECT_EQ(BundleVerifier::verify(bundle, 58, key), UpdateError::noTrustedKey());
    }
    EXPECT_EQ(UpdateError::noTrustedKey().message(), QStringLiteral("读不到当前 Yendar 的签名要求"));
}

TEST_F(BundleVerify, TheReleaseScriptAndTheProgramReadTheTreeAlike)
{
    // Names that sort differently by locale, blanks, non-ASCII and a nested relative link.
    const QString bundle = signedBundle([](const QString& b) {
        // The folders come first because write() does not create them. By bytes, "B" sorts before
        // "a" and a blank before "-", while many locales order these names differently; the script
        // and the program must agree on one order.
        QDir().mkpath(b + "/resources/a b");
        QDir().mkpath(b + "/resources/a-b/ü");
        write(b + "/resources/B", "upper");
        write(b + "/resources/a", "lower");
        write(b + "/resources/a b/é.txt", "accent");
        write(b + "/resources/a-b/ü/x", "deep");
        // From resources/a-b/ü two steps up lead to resources, so the link ends at the file
        // resources/a.
        symlinkAt("../../a", b + "/resources/a-b/ü/to-a");
        ::chmod(QFile::encodeName(b + "/resources/a"), 0600);
    });
    const auto manifest = BundleManifest::parse(readAll(bundle + "/bundle.manifest"));
    ASSERT_TRUE(manifest.has_value()) << readAll(bundle + "/bundle.manifest").toStdString();
    // By now the tree also holds the manifest and its signature. The texts can only be equal if
    // the scan leaves the manifest out, as a manifest that lists itself does not parse.
    const auto scanned = BundleManifest::scan(bundle);
    // std::get throws if the variant holds the other type, so this has to be an ASSERT.
    ASSERT_TRUE(std::holds_alternative<BundleManifest>(scanned));
    EXPECT_EQ(std::get<BundleManifest>(scanned).serialize(), manifest->serialize());
    EXPECT_EQ(BundleVerifier::verify(bundle, 58, kit.publicKey()), std::nullopt);
}

TEST(BundleManifest, TheTextMustFollowItsFormExactly)
{
    const QByteArray hash(64, 'a');
    const QByteArray head = "yendar-manifest 1\n";
    struct Case {
        const char* name;
        QByteArray text;
        bool parses;
    };
    // An entry is path, type, mode and value, separated by tabs. The value is "-" for a folder, 64
    // lower-case hex digits for a file and the target for a link. Paths must rise strictly, which
    // rules out both unsorted and repeated ones, and modes have four octal digits, so 755 and 0855
    // both fail.
    const QList<Case> cases = {
        {"no entries", head, true},
        {"one of each", head + "a\td\t0755\t-\na/f\tf\t0644\t" + hash + "\na/l\tl\t0777\tf\n", true},
        {"no header", "a\td\t0755\t-\n", false},
        {"another version", "yendar-manifest 2\n", false},
        {"no final line feed", head + "a\td\t0755\t-", false},
        {"unsorted", head + "b\td\t0755\t-\na\td\t0755\t-\n", false},
        {"repeated", head + "a\td\t0755\t-\na\td\t0755\t-\n", false},
        {"absolute", head + "/a\td\t0755\t-\n", false},
        {"dot dot", head + "a/../b\td\t0755\t-\n", false},
        {"dot", head + "./a\td\t0755\t-\n", false},
        {"empty part", head + "a//b\td\t0755\t-\n", false},
        {"trailing slash", head + "a/\td\t0755\t-\n", false},
        {"control character", head + "a\x01\td\t0755\t-\n", false},
        {"the manifest itself", head + "bundle.manifest\tf\t0644\t" + hash + "\n", false},
        {"short mode", head + "a\td\t755\t-\n", false},
        {"not octal", head + "a\td\t0855\t-\n", false},
        {"upper-case hash", head + "a\tf\t0644\t" + hash.toUpper() + "\n", false},
        {"short hash", head + "a\tf\t0644\tabc\n", false},
        {"folder with a value", head + "a\td\t0755\tx\n", false},
        {"empty link", head + "a\tl\t0777\t\n", false},
        {"unknown type", head + "a\tp\t0644\t-\n", false},
        {"five fields", head + "a\td\t0755\t-\textra\n", false},
        {"empty line", head + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manifest = BundleManifest::parse(c.text);
        EXPECT_EQ(manifest.has_value(), c.parses);
        if (manifest) {
            // Accepted text must come back byte for byte, so the parser cannot quietly tolerate a
            // second spelling of the same entries.
            EXPECT_EQ(manifest->serialize(), c.text);
        }
    }
}

TEST(BundleManifest, LinksMayOnlyPassThroughRealFoldersOfTheBundle)
{
    using Type = BundleManifestEntry::Type;
    // The links under test are not listed themselves; their path only gives the folder where the
    // walk starts. The bundle's root has no entry either, yet "../yendar" from r must pass through
    // it.
    const QHash<QByteArray, Type> types = {{"r", Type::directory}, {"r/s", Type::directory}, {"r/up", Type::link},
                                           {"r/f", Type::file}, {"yendar", Type::file}};
    // The target is walked part by part. From r, "s/../f" enters the real folder r/s, returns and
    // ends at r/f. A link may be the last part ("up") but not one to pass through ("up/.."), and
    // neither may a file or a name that is not listed. "../.." from r steps above the root, and so
    // does ".." from a link at the root.
    const QList<std::tuple<const char*, const char*, bool>> cases = {
        {"r/l", "../yendar", true},
        {"r/l", "f", true},
        {"r/l", "s/../f", true},
        {"r/s/l", "../../yendar", true},
        {"r/l", "up", true},
        {"r/l", "./s/", true},
        {"r/l", "../..", false},
        {"r/l", "/etc", false},
        {"l", "..", false},
        {"r/l", "up/..", false},
        {"r/l", "up/x", false},
        {"r/l", "f/..", false},
        {"r/l", "missing/../f", false},
        {"r/l", "", false},
    };
    for (const auto& [link, target, inside] : cases) {
        // The first operand must be a std::string, as two C string pointers cannot be joined with
        // +.
        SCOPED_TRACE(std::string(link) + " -> " + target);
        EXPECT_EQ(BundleManifest::linkStaysInside(link, target, types), inside);
    }
}

} // namespace
