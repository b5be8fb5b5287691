#pragma once

#include "Feedback/Attachment.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// The feedback draft and the state of its sending: the text as typed, up to six attachments,
// the log choice, whether an upload runs, the last upload's error and the number of the last
// sent report. Main thread only; every change emits changed().
class FeedbackModel : public QObject {
    Q_OBJECT
public:
    using Attachment = ::Attachment;

    // The most attachments a draft holds; every admission tests it.
    static constexpr int maxImages = 6;

    explicit FeedbackModel(QObject* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);

    const QList<Attachment>& images() const { return images_; }
    bool isFull() const { return images_.size() >= maxImages; }
    // Appends the attachment unless the draft is full or there is none. True when appended.
    bool admit(std::optional<Attachment> attachment);
    // Removes every attachment with this id.
    void remove(const QUuid& id);

    // Whether the log tail goes with the report. Kept for the whole run.
    bool includeLog() const { return includeLog_; }
    void setIncludeLog(bool on);

    bool sending() const { return sending_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<qint64>& sentID() const { return sentID_; }

    // Before the window is shown: a sent draft is cleared; the error, the sending flag and the
    // sent number go in every case; the log choice stays.
    void reset();
    // "再写一条": back to an empty draft after a sent one; the log choice stays.
    void writeAnother();

    // An upload starts, ends with the report's number, or fails with a message for the user.
    void beginSending();
    void finishSent(qint64 id);
    void finishFailed(const QString& message);

    // The text as it is sent: without leading and trailing blanks and line breaks (U+3000,
    // the ideographic space, is one).
    static QString trimmedText(const QString& text);
    // Whether the send button can be pressed: no upload runs and the trimmed text is not
    // empty. Attachments alone never do.
    static bool canSend(const QString& text, bool sending);
    bool canSend() const { return canSend(text_, sending_); }

Q_SIGNALS:
    void changed();

private:
    QString text_;
    QList<Attachment> images_;
    bool includeLog_ = true;
    bool sending_ = false;
    std::optional<QString> error_;
    std::optional<qint64> sentID_;
};
