/*
 * Keeps the feedback draft and announces each accepted edit or upload step through changed(). An
 * upload runs from beginSending() to finishSent() or finishFailed(). The number left by
 * finishSent() later tells reset() whether the draft may be dropped.
 */
#include "Feedback/FeedbackModel.h"

FeedbackModel::FeedbackModel(QObject* parent) : QObject(parent) {}

void FeedbackModel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    Q_EMIT changed();
}

bool FeedbackModel::admit(std::optional<Attachment> attachment)
{
    // An attachment with no JPEG bytes is refused too, and a refusal emits nothing.
    if (!attachment || isFull() || attachment->jpeg.isEmpty())
        return false;
    images_.append(std::move(*attachment));
    Q_EMIT changed();
    return true;
}

void FeedbackModel::remove(const QUuid& id)
{
    if (images_.removeIf([&](const Attachment& a) { return a.id == id; }) > 0)
        Q_EMIT changed();
}

void FeedbackModel::setIncludeLog(bool on)
{
    if (on == includeLog_)
        return;
    includeLog_ = on;
    Q_EMIT changed();
}

void FeedbackModel::reset()
{
    // Tested before sentID_ is cleared below: an unsent or failed draft keeps its text and images.
    if (sentID_) {
        text_.clear();
        images_.clear();
    }
    sentID_.reset();
    error_.reset();
    sending_ = false;
    Q_EMIT changed();
}

void FeedbackModel::writeAnother()
{
    sentID_.reset();
    text_.clear();
    images_.clear();
    Q_EMIT changed();
}

void FeedbackModel::beginSending()
{
    sending_ = true;
    error_.reset();
    Q_EMIT changed();
}

void FeedbackModel::finishSent(qint64 id)
{
    // The text and images stay until reset() or writeAnother() clears them.
    sentID_ = id;
    sending_ = false;
    Q_EMIT changed();
}

void FeedbackModel::finishFailed(const QString& message)
{
    error_ = message;
    sending_ = false;
    Q_EMIT changed();
}

QString FeedbackModel::trimmedText(const QString& text)
{
    // QChar::isSpace: the Unicode separators (U+3000 among them), tab, line feed, vertical
    // tab, form feed, carriage return and U+0085.
    return text.trimmed();
}

bool FeedbackModel::canSend(const QString& text, bool sending)
{
    return !sending && !trimmedText(text).isEmpty();
}
