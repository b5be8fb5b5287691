// The release script: what it signs the program accepts, and one byte changed is refused.
#include "Updates/ArchiveExtractor.h"
#include "Updates/BundleVerifier.h"
#include "Updates/FileSha256.h"
#include "fixtures/ServiceTestKit.h"
#include "fixtures/SshdServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace ServiceTestKit;

namespace {

// Builds a small bundle, has the release script sign and zip it, and checks the result with the
// same extractor and verifier classes the program uses. Each test gets its own temporary folder
// and key kit, and SetUp writes a build 58 bundle to src/Yendar. From there a test either unpacks
// the zip and verifies it against the kit's public key, or spoils the bundle and expects the
// script to refuse it.
class ReleaseScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(kit.isValid());
        bundle = tmp.filePath(QStringLiteral("src/Yendar"));
        ASSERT_TRUE(UpdateBundleKit::makeBundle(bundle, 58, QStringLiteral("1.5.0"), "#!/bin/bash\necho 1.5.0\n"));
    }

    // Unpacks `zip` into a fresh folder and returns the bundle in it.
    QString unpack(const QString& zip)
    {
        // The counter rises first, giving unpacked1, then unpacked2. A later archive therefore
        // never lands on an earlier tree, which the signed release test needs because it returns
        // to its first tree at the end.
        const QString into = tmp.filePath(QStringLiteral("unpacked%1").arg(++unpacked));
        EXPECT_TRUE(QDir().mkpath(into));
        QString error;
        EXPECT_EQ(ArchiveExtractor::extract(zip, into, &error), std::nullopt) << error.toStdString();
        return into + QStringLiteral("/Yendar");
    }

    SshdServer::Result script(const QStringList& arguments)
    {
        return SshdServer::run(TestEnv::sourceDir() + QStringLiteral("/scripts/make-release"), arguments, {}, 60000);
    }

    QTemporaryDir tmp;
    UpdateBundleKit kit;
    QString bundle;
    int unpacked = 0;
};

TEST_F(ReleaseScript, ASignedReleaseIsAcceptedAndOneChangedByteIsNot)
{
    const UpdateBundleKit::Release release = kit.release(bundle, tmp.filePath(QStringLiteral("out/Yendar.zip")));
    ASSERT_TRUE(release.ok) << release.output.toStdString();
    EXPECT_EQ(release.zip, tmp.filePath(QStringLiteral("out/Yendar.zip")));
    EXPECT_EQ(release.sha256, FileSha256::ofFile(release.zip));
    EXPECT_EQ(release.publicKey, kit.publicKey());

    const QString good = unpack(release.zip);
    EXPECT_EQ(BundleVerifier::verify(good, 58, kit.publicKey()), std::nullopt);
    // symLinkTarget gives an absolute path, so this shows that the link leads to the program
    // inside the unpacked tree and not back to the source folder.
    EXPECT_EQ(QFileInfo(good + QStringLiteral("/resources/program")).symLinkTarget(), good + QStringLiteral("/yendar"));

    // One byte of the program changed, zipped again without signing.
    QByteArray program = readAll(bundle + QStringLiteral("/yendar"));
    // The program text ends in "1.5.0" and a line feed, so the second byte from the end is the
    // last 0 and the version becomes 1.5.1. The length stays the same, so a check of sizes alone
    // would miss it.
    program[program.size() - 2] = '1';
    QFile file(bundle + QStringLiteral("/yendar"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(program);
    file.close();
    const QString rezipped = tmp.filePath(QStringLiteral("rezipped.zip"));
    // The word after the command fills $0, so the source folder is $1 and the new archive $2.
    // Changing into the folder makes the entries start with Yendar/, and -y stores links as links
    // instead of copying their targets.
    const SshdServer::Result zip = SshdServer::run(QStringLiteral("/bin/bash"),
                                                   {QStringLiteral("-c"), QStringLiteral("cd \"$1\" && zip -q -r -y -X \"$2\" Yendar"),
                                                    QStringLiteral("zip"), tmp.filePath(QStringLiteral("src")), rezipped});
    ASSERT_EQ(zip.exitCode, 0) << zip.err.toStdString();
    const QString changed = unpack(rezipped);
    EXPECT_EQ(BundleVerifier::verify(changed, 58, kit.publicKey()),
              UpdateError::badSignature(SignatureStatus::changedEntry));

    // One byte of the signature changed.
    QByteArray signature = readAll(good + QStringLiteral("/bundle.manifest.sig"));
    // Flipping the lowest bit changes the byte whatever it held. A fixed value could by chance
    // equal the old one and leave the signature intact.
    signature[10] = static_cast<char>(signature[10] ^ 1);
    QFile sig(good + QStringLiteral("/bundle.manifest.sig"));
    ASSERT_TRUE(sig.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sig.write(signature);
    sig.close();
    EXPECT_EQ(BundleVerifier::verify(good, 58, kit.publicKey()), UpdateError::badSignature(SignatureStatus::badSignature));
}

TEST_F(ReleaseScript, ItPrintsThePublicKeyForTheBuild)
{
    const SshdServer::Result r = script({QStringLiteral("--key"), kit.privateKeyFile(), QStringLiteral("--public-key")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), kit.publicKey());
}

TEST_F(ReleaseScript, ItRefusesWhatNoBundleMayHold)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        QString folder;
    };
    // The changes are only stored here and run later, one per round, on a new bundle. The last
    // case changes nothing and passes the parent folder src instead.
    const QList<Case> cases = {
        {"a setuid program", [this] { ::chmod(QFile::encodeName(bundle + QStringLiteral("/yendar")), 04755); }, bundle},
        {"an absolute link",
         [this] { ::symlink("/etc", QFile::encodeName(bundle + QStringLiteral("/resources/etc")).constData()); }, bundle},
        {"a fifo", [this] { ::mkfifo(QFile::encodeName(bundle + QStringLiteral("/resources/pipe")).constData(), 0644); },
         bundle},
        {"a name with a line feed",
         [this] { QFile(bundle + QStringLiteral("/resources/two\nlines")).open(QIODevice::WriteOnly); }, bundle},
        {"a folder not named Yendar", [] {}, tmp.filePath(QStringLiteral("src"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a new bundle, the setuid program of the first case would still be there and
        // could cause the refusals that follow.
        QDir(bundle).removeRecursively();
        ASSERT_TRUE(UpdateBundleKit::makeBundle(bundle, 58, QStringLiteral("1.5.0"), "#!/bin/bash\n"));
        c.change();
        const QString zip = tmp.filePath(QStringLiteral("refused.zip"));
        const SshdServer::Result r = script({QStringLiteral("--key"), kit.privateKeyFile(), QStringLiteral("--bundle"),
                                             c.folder, QStringLiteral("--output"), zip});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(r.err.isEmpty());
        // All cases share this output path, so a zip left by one refusal would also fail the
        // rounds after it.
        EXPECT_FALSE(QFileInfo::exists(zip));
    }
}

} // namespace
