/*
 * Writes JSON records to the data directory and reads them back, turning failures into log lines
 * instead of errors for the caller. A read ends in one of three ways: an object, nothing without a
 * word, or nothing after the file was set aside and logged. Callers that decode an object further
 * report partial losses through the same set-aside step.
 */
#include "Storage/Store.h"

#include "Storage/AtomicFile.h"
#include "Storage/DataFile.h"
#include "Storage/Json.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Copies the file aside first, so the next write cannot destroy what the user had; then logs
// why it was not used and where the copy went.
void setAsideAndLog(const QString& path, const QString& why)
{
    // A failed copy is only logged; the caller goes on either way, and its next write may then
    // replace the sole original.
    const QString name = QFileInfo(path).fileName();
    const std::optional<QString> copy = AtomicFile::setAside(path);
    Log::write(why);
    if (copy)
        Log::write(QStringLiteral("已将 %1 原文件另存为 %2").arg(name, QFileInfo(*copy).fileName()));
    else
        Log::write(QStringLiteral("另存 %1 原文件失败").arg(name));
}

} // namespace

Store::Store(DataLayout layout) : layout_(std::move(layout)) {}

void Store::write(const QJsonObject& object, const QString& path) const
{
    // Done before each write rather than once at start, since the file's replacement needs the
    // directory to exist.
    Paths::ensure(layout_.directory());
    if (const auto error = AtomicFile::write(path, Json::encode(object), 0600))
        Log::write(QStringLiteral("写 %1 失败：%2").arg(QFileInfo(path).fileName(), *error));
}

std::optional<QJsonObject> Store::readObject(const QString& path) const
{
    const DataFile::Content content = DataFile::read(path);
    switch (content.status) {
    // A first run has no file yet, so this is an ordinary start and nothing is logged.
    case DataFile::Status::missing:
    case DataFile::Status::unreadable:
        return std::nullopt;
    case DataFile::Status::notRegular:
        reportUndecodable(path, QStringLiteral("不是普通文件"));
        return std::nullopt;
    case DataFile::Status::tooLarge:
        // Integer division, so the message shows the cap in whole megabytes, rounded down.
        reportUndecodable(path, QStringLiteral("文件超过 %1 MB").arg(DataFile::maxBytes / (1024 * 1024)));
        return std::nullopt;
    case DataFile::Status::ok:
        break;
    }
    QString error;
    std::optional<QJsonObject> object = Json::decodeObject(content.bytes, &error);
    if (!object)
        reportUndecodable(path, error);
    return object;
}

void Store::reportUndecodable(const QString& path, const QString& description) const
{
    const QString name = QFileInfo(path).fileName();
    setAsideAndLog(path, QStringLiteral("读 %1 失败，按空处理：%2").arg(name, description));
}

// Unlike reportUndecodable(), this is for a file whose remaining content stays in use: StateStore
// calls it after taking over the parts that could be read.
void Store::reportLoss(const QString& path, const QString& description) const
{
    const QString name = QFileInfo(path).fileName();
    setAsideAndLog(path, QStringLiteral("读 %1 时丢弃了部分内容：%2").arg(name, description));
}
