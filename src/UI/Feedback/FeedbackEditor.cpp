/*
 * Routes pasted or dropped content: what the queue accepts goes to addMime and leaves the text
 * untouched, and everything else takes QPlainTextEdit's usual path.
 */
#include "UI/Feedback/FeedbackEditor.h"

#include "Feedback/AttachmentQueue.h"

#include <QMimeData>

FeedbackEditor::FeedbackEditor(AttachmentQueue& queue, QWidget* parent) : QPlainTextEdit(parent), queue_(queue) {}

bool FeedbackEditor::canInsertFromMimeData(const QMimeData* source) const
{
    return AttachmentQueue::accepts(*source) || QPlainTextEdit::canInsertFromMimeData(source);
}

void FeedbackEditor::insertFromMimeData(const QMimeData* source)
{
    if (AttachmentQueue::accepts(*source)) {
        queue_.addMime(*source);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}
