#pragma once

#include <QPlainTextEdit>

class AttachmentQueue;

// The feedback text editor. A pasted or dropped image, or an image file, goes to the
// attachments instead of into the text (an image is taken before file addresses); pasted text
// is ordinary editing. Return starts a new line.
class FeedbackEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit FeedbackEditor(AttachmentQueue& queue, QWidget* parent = nullptr);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    AttachmentQueue& queue_;
};
