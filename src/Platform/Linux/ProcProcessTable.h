#pragma once

#include "Platform/ProcessTable.h"

#include <QByteArray>

#include <optional>

// The process table read from /proc: name and parent from "stat", effective uid from the
// "Uid:" line of "status", arguments from "cmdline". A process that ends while it is being
// read is left out silently.
class ProcProcessTable final : public ProcessTable {
public:
    explicit ProcProcessTable(QString procRoot = QStringLiteral("/proc"));

    QList<Process> processes(const QString& name) const override;
    std::optional<QStringList> arguments(qint32 pid) const override;
    std::optional<qint32> parent(qint32 pid) const override;

    struct StatFields {
        QString name;
        qint32 ppid = 0;
    };
    // Reads the name and parent from the text of /proc/<pid>/stat. The name sits in
    // parentheses and may itself hold blanks and ")", so the name ends at the last ")".
    static std::optional<StatFields> parseStat(const QByteArray& stat);
    // The effective uid: the second number of the "Uid:" line of /proc/<pid>/status.
    static std::optional<quint32> parseEffectiveUid(const QByteArray& status);
    // Splits /proc/<pid>/cmdline: each string ends with one NUL, so two NULs in a row give an
    // empty string; a last string without its NUL is dropped. None when no string was read.
    // Strings are UTF-8 with invalid bytes replaced by U+FFFD.
    static std::optional<QStringList> splitArguments(const QByteArray& cmdline);

private:
    QString root_;
};
