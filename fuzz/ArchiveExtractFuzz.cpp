// Unpacking an update archive: whatever the bytes, nothing may appear outside the folder it
// is unpacked into.
#include "Updates/ArchiveExtractor.h"
#include "Updates/FileTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir scratch;
    const QString root = scratch.path();
    const QString inside = root + QStringLiteral("/a/b/build");
    QDir().mkpath(inside);
    QFile archive(root + QStringLiteral("/input.zip"));
    if (!archive.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    archive.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    archive.close();

    ArchiveExtractor::extract(archive.fileName(), inside);

    // Only input.zip and the path down to the build folder may exist beside it.
    const auto only = [](const QString& folder, const QStringList& names) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) == names;
    };
    if (!only(root, {QStringLiteral("a"), QStringLiteral("input.zip")}) || !only(root + QStringLiteral("/a"), {QStringLiteral("b")})
        || !only(root + QStringLiteral("/a/b"), {QStringLiteral("build")}))
        std::abort();
    FileTree::remove(inside);
    return 0;
}
