#pragma once

#include "Storage/DataLayout.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The data directory as a place for JSON records. Every file goes out through write(): the
// directory ensured 0700, the file replaced atomically with mode 0600, a failure logged once
// ("写 <name> 失败：<description>") and never thrown, so the caller's record stays in memory
// and the next write carries it.
//
// Reading is each file owner's business with one convention, which readObject() and
// reportUndecodable() carry out: a missing or unreadable file gives the defaults silently; a
// file that cannot be decoded is first copied aside as "<name>.bad-<yyyyMMdd-HHmmss>" and
// logged ("读 <name> 失败，按空处理：<description>"), then the defaults are used. Paths come
// from the layout. Files are read
// through DataFile: a link, FIFO or device at the name, or a file over its cap, counts as one
// that cannot be decoded and is moved aside unread.
class Store {
public:
    explicit Store(DataLayout layout);

    const DataLayout& layout() const { return layout_; }
    const QString& directory() const { return layout_.directory(); }

    void write(const QJsonObject& object, const QString& path) const;
    // Any record with `QJsonObject toJson() const`.
    template <typename Record>
    void write(const Record& record, const QString& path) const
    {
        write(record.toJson(), path);
    }

    // The file's JSON object; nothing when it is missing, unreadable or undecodable (the last
    // already set aside and logged).
    std::optional<QJsonObject> readObject(const QString& path) const;
    // Sets the file aside (before anything overwrites it) and logs why it was not used.
    void reportUndecodable(const QString& path, const QString& description) const;
    // Sets the file aside and logs what part of it was dropped while reading.
    void reportLoss(const QString& path, const QString& description) const;

private:
    DataLayout layout_;
};
