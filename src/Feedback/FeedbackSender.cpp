/*
 * Carries the model's draft into an upload and the upload's outcome back into the model. send()
 * copies what it needs first, so edits made while the upload runs do not reach it.
 */
#include "Feedback/FeedbackSender.h"

#include "Feedback/FeedbackFacts.h"
#include "Feedback/FeedbackModel.h"
#include "Feedback/FeedbackUpload.h"
#include "Feedback/LogTail.h"
#include "WebService/WebServiceClient.h"
#include "Storage/Log.h"

#include <QPointer>

FeedbackSender::FeedbackSender(FeedbackModel& model, const FeedbackFacts& facts, QUrl serviceBase, QString logFile,
                               QObject* parent)
    : QObject(parent), model_(model), facts_(facts), serviceBase_(std::move(serviceBase)), logFile_(std::move(logFile))
{
}

void FeedbackSender::send()
{
    if (!model_.canSend())
        return;
    // Marked before the draft is gathered, so that a further send() stops at canSend() until an
    // outcome is recorded.
    model_.beginSending();
    FeedbackUpload::Draft draft;
    draft.text = FeedbackModel::trimmedText(model_.text());
    draft.env = facts_.environmentSummary();
    for (const Attachment& attachment : model_.images())
        draft.jpegs.append(attachment.jpeg);
    if (model_.includeLog())
        draft.log = LogTail::read(logFile_);
    // Kept for the log line, which is written only once the reply is in.
    const int images = static_cast<int>(draft.jpegs.size());
    const bool withLog = !draft.log.isEmpty();
    const QUrl base = serviceBase_;

    // The upload's context is this sender; the model is a separate object that may be destroyed
    // first. In that case nothing is recorded and finished() is not emitted.
    QPointer<FeedbackModel> model(&model_);
    FeedbackUpload::send(draft, base, this, [this, model, images, withLog](std::variant<qint64, WebServiceClient::Failure> result) {
        if (!model)
            return;
        if (const auto* id = std::get_if<qint64>(&result)) {
            model->finishSent(*id);
            Log::write(FeedbackUpload::logLine(*id, images, withLog));
        } else {
            model->finishFailed(std::get<WebServiceClient::Failure>(result).errorDescription());
        }
        Q_EMIT finished();
    });
}
