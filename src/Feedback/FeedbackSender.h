#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class FeedbackFacts;
class FeedbackModel;

// The send button's action: takes a snapshot of the draft (trimmed text, environment summary,
// the attachments' JPEGs, the log tail when the log checkbox is on), marks the model sending
// and uploads it to the web service at `serviceBase`; the log tail comes from `logFile`. The outcome lands in the model on the main thread: the report's number, or
// the failure's message. A sent report is logged. The draft itself is never changed.
class FeedbackSender : public QObject {
    Q_OBJECT
public:
    FeedbackSender(FeedbackModel& model, const FeedbackFacts& facts, QUrl serviceBase, QString logFile,
                   QObject* parent = nullptr);

    // Starts an upload and returns at once. Nothing when the model cannot send now.
    void send();

Q_SIGNALS:
    // One upload has recorded its outcome in the model.
    void finished();

private:
    FeedbackModel& model_;
    const FeedbackFacts& facts_;
    QUrl serviceBase_;
    QString logFile_;
};
