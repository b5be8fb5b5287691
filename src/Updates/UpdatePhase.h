#pragma once

#include <QString>
#include <QStringList>

// What the updater is doing. Two phases are equal when their kind and their data are equal.
class UpdatePhase {
public:
    enum class Kind { idle, checking, downloading, ready, failed, installing };

    static UpdatePhase idle() { return UpdatePhase(Kind::idle); }
    static UpdatePhase checking() { return UpdatePhase(Kind::checking); }
    // An archive is on its way; `fraction` runs from 0 to 1.
    static UpdatePhase downloading(const QString& version, double fraction);
    // A verified build is staged.
    static UpdatePhase ready(const QString& version, const QStringList& notes);
    // The last check, download or hand-off failed; `message` is the error's description.
    static UpdatePhase failed(const QString& message);
    static UpdatePhase installing() { return UpdatePhase(Kind::installing); }

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }
    // downloading and ready.
    QString version() const { return version_; }
    // downloading.
    double fraction() const { return fraction_; }
    // ready.
    QStringList notes() const { return notes_; }
    // failed.
    QString message() const { return message_; }

    bool operator==(const UpdatePhase&) const = default;

private:
    explicit UpdatePhase(Kind kind) : kind_(kind) {}

    Kind kind_ = Kind::idle;
    QString version_;
    double fraction_ = 0;
    QStringList notes_;
    QString message_;
};
