#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// What `ssh -G` prints for one destination: the configuration ssh would connect with, after
// its own reading of every file, Include, Match and token, one "keyword value" line each.
// Outside input: keywords are lower-cased, values kept as printed (blanks cut from both ends);
// each value goes through its own validator before it is used.
class SSHConfigDump {
public:
    static SSHConfigDump read(const QString& text);

    // The first value printed for the keyword (lower case), if any.
    std::optional<QString> value(QStringView keyword) const;
    // Every keyword and its value, in the order printed.
    const QList<std::pair<QString, QString>>& entries() const { return entries_; }

    bool operator==(const SSHConfigDump&) const = default;

private:
    QList<std::pair<QString, QString>> entries_;
};
