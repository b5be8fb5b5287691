#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// One service's candidates, best first, and the one in use: the first that opens. When the one
// in use fails later it moves to the next that opens; when a new offer holds a better one that
// opens, it moves up to it. A candidate that failed is not tried again unless a later offer
// brings it anew (a global the compositor offers only now). Every move is told to `switched`,
// which logs it and hands the backend to the service's users. Main thread only.
template <class Service, class Kind>
class CandidateLoop {
public:
    // Called by an opened backend (main thread, any number of times) when it stops working.
    using Failed = std::function<void(const QString& why)>;
    // Opens the backend of a kind; nothing when it does not work now. A backend that lives
    // elsewhere is handed out with an owner that does not delete it.
    using Open = std::function<std::shared_ptr<Service>(Kind kind, Failed failed)>;
    // A move: the kind left, the kind now in use, and why the one left failed (empty for a
    // first opening or a move up).
    struct Move {
        std::optional<Kind> from; // nothing on the first opening
        Kind to;
        QString why;
    };
    using Switched = std::function<void(std::shared_ptr<Service> now, const Move& move)>;
    // A candidate that did not open, for the log.
    using Refused = std::function<void(Kind kind)>;

    // context: where failures are acted on, after the failing backend's own call has returned.
    CandidateLoop(QObject& context, Open open, Switched switched, Refused refused)
        : context_(&context), open_(std::move(open)), switched_(std::move(switched)), refused_(std::move(refused))
    {
    }

    // The candidates the session offers now, best first. Opens the best one that works above
    // the one in use (all of them when that one is no longer offered).
    void offer(const QList<Kind>& candidates)
    {
        for (const Kind kind : candidates)
            if (!offered_.contains(kind))
                failed_.removeAll(kind);
        offered_ = candidates;
        const qsizetype inUse = current_ ? offered_.indexOf(*kind_) : -1;
        openFrom(0, inUse < 0 ? offered_.size() : inUse, QString());
    }

    // The kind in use; nothing before the first offer opened one.
    std::optional<Kind> kind() const { return kind_; }

private:
    // Tries the candidates at [from, to) in order and takes the first that opens.
    bool openFrom(qsizetype from, qsizetype to, const QString& why)
    {
        for (qsizetype i = from; i < to && i < offered_.size(); ++i) {
            const Kind kind = offered_.at(i);
            if (failed_.contains(kind))
                continue;
            const quint64 generation = ++generation_;
            std::shared_ptr<Service> backend = open_(kind, [this, generation, kind](const QString& reason) {
                fail(generation, kind, reason);
            });
            if (!backend) {
                failed_.append(kind);
                refused_(kind);
                continue;
            }
            const std::optional<Kind> from = kind_;
            std::shared_ptr<Service> left = std::move(current_);
            current_ = backend;
            kind_ = kind;
            liveGeneration_ = generation;
            switched_(backend, Move{from, kind, why});
            // The one left goes after its users moved on.
            left.reset();
            return true;
        }
        return false;
    }

    void fail(quint64 generation, Kind kind, const QString& why)
    {
        // Acted on once the failing backend's own call is over, since the move deletes it.
        if (!context_)
            return;
        QTimer::singleShot(0, context_.data(), [this, generation, kind, why] {
            if (generation != liveGeneration_ || kind_ != kind)
                return;
            failed_.append(kind);
            const qsizetype at = offered_.indexOf(kind);
            openFrom(at + 1, offered_.size(), why);
        });
    }

    QPointer<QObject> context_;
    Open open_;
    Switched switched_;
    Refused refused_;
    QList<Kind> offered_;
    QList<Kind> failed_;
    std::shared_ptr<Service> current_;
    std::optional<Kind> kind_;
    quint64 generation_ = 0;
    quint64 liveGeneration_ = 0;
};
