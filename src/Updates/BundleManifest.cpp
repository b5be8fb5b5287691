/*
 * Builds a list of bundle entries from manifest text (parse) or from the tree on disk (scan) and
 * compares two such lists. Both sources put paths through validPath and deliver them in ascending
 * byte order, which lets compare walk the lists side by side in one pass. During a scan, walk and
 * visit call each other down the tree and share one failure value; the first failure ends the
 * walk. Links are judged only after the walk, because linkStaysInside needs the types of all
 * entries.
 */
#include "Updates/BundleManifest.h"

#include "Updates/FileSha256.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Type = BundleManifestEntry::Type;

// In bytes, for paths and link targets alike, in parsed text as well as on disk.
constexpr qsizetype maxPath = 4096;

bool hasControl(const QByteArray& bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
        // signed and count as below 0x20.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

bool isLowerHex(const QByteArray& text, qsizetype length)
{
    // Upper-case digits are refused because compare matches digests byte by byte with the
    // lower-case text FileSha256 writes.
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<int> parseMode(const QByteArray& text)
{
    if (text.size() != 4)
        return std::nullopt;
    int mode = 0;
    // Base 8, digit by digit: "0755" runs through 0, 7, 61 and 493. Four digits reach 4095 at
    // most, so nothing overflows.
    for (char c : text) {
        if (c < '0' || c > '7')
            return std::nullopt;
        mode = mode * 8 + (c - '0');
    }
    return mode;
}

QByteArray modeText(int mode)
{
    // The padding restores the leading zero that parseMode insists on: 493 becomes "755", then
    // "0755".
    return QByteArray::number(mode & 07777, 8).rightJustified(4, '0');
}

// Gathers entries in whatever order the folders are read; scan sorts them. A failure of `valid`
// means none so far, and the entries count only while it stays so.
struct Walker {
    QList<BundleManifestEntry> entries;
    SignatureStatus failure = SignatureStatus::valid;

    // Reads the folder open at `dirFd` (closed here) whose bundle path is `prefix`.
    void walk(int dirFd, const QByteArray& prefix, int depth)
    {
        // Each level keeps its folder open while its children are visited, so the limit bounds
        // descriptors as well as recursion. The top is depth 0; a folder at depth 65 is refused.
        if (depth > 64) {
            ::close(dirFd);
            failure = SignatureStatus::unreadableTree;
            return;
        }
        // On success the stream owns the descriptor and closedir closes it; on failure it is still
        // ours to close.
        DIR* dir = ::fdopendir(dirFd);
        if (dir == nullptr) {
            ::close(dirFd);
            failure = SignatureStatus::unreadableTree;
            return;
        }
        // The names are all read before the first visit, since the calls in visit may set errno
        // and spoil the check after the loop.
        QList<QByteArray> names;
        // readdir returns null at the end and on an error alike; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.append(QByteArray(entry->d_name));
        }
        if (errno != 0)
            failure = SignatureStatus::unreadableTree;
        for (const QByteArray& name : names) {
            if (failure != SignatureStatus::valid)
                break;
            // Names are looked up relative to the open folder, so renaming a folder above it does
            // not lead the walk elsewhere.
            visit(::dirfd(dir), prefix, name, depth);
        }
        ::closedir(dir);
    }

    void visit(int parentFd, const QByteArray& prefix, const QByteArray& name, int depth)
    {
        // A manifest cannot list its own digest or signature. Only the top is exempt: a file of
        // the same name deeper down is an ordinary entry.
        if (prefix.isEmpty() && (name == BundleManifest::fileName || name == BundleManifest::signatureName))
            return;
        const QByteArray path = prefix.isEmpty() ? name : prefix + '/' + name;
        struct stat st {};
        if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            failure = SignatureStatus::unreadableTree;
            return;
        }
        const bool plainKind = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
        // The set-id test covers folders too, so one of mode 2755 fails. The sticky bit passes and
        // is kept in the entry's mode.
        if (!plainKind || (st.st_mode & (S_ISUID | S_ISGID)) != 0) {
            failure = SignatureStatus::forbiddenEntry;
            return;
        }
        // A name that no manifest can hold cannot have been signed.
        if (!BundleManifest::validPath(path) || path.size() > maxPath) {
            failure = SignatureStatus::extraEntry;
            return;
        }
        BundleManifestEntry entry;
        entry.path = path;
        entry.mode = static_cast<int>(st.st_mode & 07777);
        if (S_ISDIR(st.st_mode)) {
            entry.type = Type::directory;
            entry.value = "-";
            entries.append(entry);
            // If a link has taken the folder's place since fstatat, O_NOFOLLOW makes this open
            // fail instead of leaving the tree.
            const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                failure = SignatureStatus::unreadableTree;
                return;
            }
            // walk closes `fd` on every way out, so it must not be closed here.
            walk(fd, path, depth + 1);
        } else if (S_ISLNK(st.st_mode)) {
            entry.type = Type::link;
            // readlinkat cuts a long target without an error. The one spare byte reveals it: 4096
            // bytes is a full but legal target, 4097 means too long.
            QByteArray target(maxPath + 1, Qt::Uninitialized);
            const ssize_t n = ::readlinkat(parentFd, name.constData(), target.data(), static_cast<size_t>(target.size()));
            if (n < 0) {
                failure = SignatureStatus::unreadableTree;
                return;
            }
            if (n == 0 || n > maxPath) {
                failure = SignatureStatus::linkOutside;
                return;
            }
            // readlinkat adds no terminating null; its count alone marks the end.
            target.truncate(n);
            entry.value = target;
            entries.append(entry);
        } else {
            entry.type = Type::file;
            // O_NONBLOCK keeps the open from hanging should a fifo have replaced the file since
            // fstatat.
            const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                failure = SignatureStatus::unreadableTree;
                return;
            }
            struct stat opened {};
            std::optional<QString> digest;
            // The file must still be the one examined above.
            if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == st.st_ino
                && opened.st_dev == st.st_dev && opened.st_mode == st.st_mode)
                digest = FileSha256::ofDescriptor(fd);
            ::close(fd);
            // Empty when the file was exchanged or changed its mode since fstatat, or when reading
            // it failed; all count as an unreadable tree.
            if (!digest) {
                failure = SignatureStatus::unreadableTree;
                return;
            }
            entry.value = digest->toLatin1();
            entries.append(entry);
        }
    }
};

} // namespace

bool BundleManifest::validPath(const QByteArray& path)
{
    if (path.isEmpty() || path.size() > maxPath || hasControl(path))
        return false;
    // The whole path is compared, so "docs/bundle.manifest" stays valid.
    if (path == fileName || path == signatureName)
        return false;
    // An empty part stands for a leading, trailing or doubled slash: "/a" splits into "" and "a",
    // "a//b" into "a", "" and "b".
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    return true;
}

std::optional<BundleManifest> BundleManifest::parse(const QByteArray& text)
{
    if (text.size() > maxBytes)
        return std::nullopt;
    const QByteArray head = QByteArray(header) + '\n';
    if (!text.startsWith(head))
        return std::nullopt;
    QByteArrayView rest = QByteArrayView(text).sliced(head.size());
    // The final line feed is required so that indexOf below finds one in every round; `end` is
    // then never -1. A header with no entries after it is accepted.
    if (!rest.isEmpty() && !rest.endsWith('\n'))
        return std::nullopt;

    QList<BundleManifestEntry> entries;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArray line = rest.first(end).toByteArray();
        rest = rest.sliced(end + 1);
        const QList<QByteArray> fields = line.split('\t');
        // The size test on the type field also makes fields[1][0] below a valid access.
        if (fields.size() != 4 || fields[1].size() != 1)
            return std::nullopt;
        BundleManifestEntry entry;
        entry.path = fields[0];
        if (!validPath(entry.path))
            return std::nullopt;
        const std::optional<int> mode = parseMode(fields[2]);
        if (!mode)
            return std::nullopt;
        entry.mode = *mode;
        entry.value = fields[3];
        // The type decides what the last field may hold, so a folder with a digest or a file with
        // "-" is refused.
        switch (fields[1][0]) {
        case 'd':
            entry.type = Type::directory;
            if (entry.value != "-")
                return std::nullopt;
            break;
        case 'f':
            entry.type = Type::file;
            if (!isLowerHex(entry.value, 64))
                return std::nullopt;
            break;
        case 'l':
            entry.type = Type::link;
            if (entry.value.isEmpty() || entry.value.size() > maxPath || hasControl(entry.value))
                return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
        // Strictly ascending: sorted and without repeats.
        if (!entries.isEmpty() && !(entries.last().path < entry.path))
            return std::nullopt;
        entries.append(std::move(entry));
    }
    return BundleManifest(std::move(entries));
}

QByteArray BundleManifest::serialize() const
{
    // Entries are written in the order they have, unsorted and unchecked; parse takes the text
    // back only if they are valid and ascending. The type's enum value is itself the letter
    // written.
    QByteArray out = QByteArray(header) + '\n';
    for (const BundleManifestEntry& entry : entries_) {
        out += entry.path + '\t' + static_cast<char>(entry.type) + '\t' + modeText(entry.mode) + '\t' + entry.value
            + '\n';
    }
    return out;
}

bool BundleManifest::linkStaysInside(const QByteArray& linkPath, const QByteArray& target,
                                     const QHash<QByteArray, Type>& types)
{
    // Works on names alone, without touching the disk. For a link "lib/x" with target "../bin/y",
    // `at` goes from [lib] to [] to [bin], which must be a folder, and ends as [bin, y]. With
    // "../../y" the second ".." finds `at` empty and the link is refused. The last part may be of
    // any type or not exist.
    if (target.isEmpty() || target.startsWith('/'))
        return false;
    QList<QByteArray> at = linkPath.split('/');
    at.removeLast(); // the folder that holds the link
    QList<QByteArray> parts;
    // Doubled and trailing slashes carry no meaning in a target, so "bin/" has one part and "bin"
    // counts as its last.
    for (const QByteArray& part : target.split('/')) {
        if (!part.isEmpty())
            parts.append(part);
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        if (part == ".")
            continue;
        if (part == "..") {
            if (at.isEmpty())
                return false;
            // Dropping the last name equals going up only because each name passed through was
            // found to be a real folder, not a link.
            at.removeLast();
            continue;
        }
        // The lookup falls back to `file`, so an intermediate path missing from `types` is refused
        // just like a link.
        at.append(part);
        // Passing on through anything but a real folder could lead anywhere.
        if (i + 1 < parts.size() && types.value(at.join('/'), Type::file) != Type::directory)
            return false;
    }
    return true;
}

std::variant<BundleManifest, SignatureStatus> BundleManifest::scan(const QString& root)
{
    // O_NOFOLLOW applies to the last part of `root`: a link in the bundle folder's place is not
    // scanned.
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return SignatureStatus::unreadableTree;
    Walker walker;
    walker.walk(fd, QByteArray(), 0);
    if (walker.failure != SignatureStatus::valid)
        return walker.failure;
    // compare depends on the order parse enforces, which a walk by folders does not give: "a-b"
    // sorts between "a" and "a/b", as "-" is below "/".
    std::sort(walker.entries.begin(), walker.entries.end(),
              [](const BundleManifestEntry& a, const BundleManifestEntry& b) { return a.path < b.path; });
    QHash<QByteArray, Type> types;
    for (const BundleManifestEntry& entry : walker.entries)
        types.insert(entry.path, entry.type);
    for (const BundleManifestEntry& entry : walker.entries) {
        if (entry.type == Type::link && !linkStaysInside(entry.path, entry.value, types))
            return SignatureStatus::linkOutside;
    }
    return BundleManifest(std::move(walker.entries));
}

SignatureStatus BundleManifest::compare(const BundleManifest& signedManifest, const BundleManifest& onDisk)
{
    // A merge of two sorted lists. With a, c signed and a, b, c on disk, the a's match, then b is
    // below c and is reported as extra.
    const auto& want = signedManifest.entries();
    const auto& have = onDisk.entries();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < want.size() || j < have.size()) {
        // The end of `have` is tested first, so have[j] is read only while it exists; the loop
        // condition then guarantees that want[i] does.
        if (j == have.size() || (i < want.size() && want[i].path < have[j].path))
            return SignatureStatus::missingEntry;
        if (i == want.size() || have[j].path < want[i].path)
            return SignatureStatus::extraEntry;
        // The paths are equal here, so a difference lies in type, mode or value.
        if (!(want[i] == have[j]))
            return SignatureStatus::changedEntry;
        ++i;
        ++j;
    }
    return SignatureStatus::valid;
}
