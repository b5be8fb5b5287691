#pragma once

#include "Platform/MachineInfoSource.h"
#include "Feedback/AttachmentQueue.h"
#include "Feedback/FeedbackFacts.h"
#include "Feedback/FeedbackModel.h"
#include "Feedback/FeedbackSender.h"
#include "Storage/DataLayout.h"
#include "UI/Feedback/FeedbackViewModel.h"

#include <QTimer>
#include <QWidget>

#include <optional>

class AttachmentStrip;
class FeedbackEditor;
class QCheckBox;
class QLabel;
class QPushButton;
class WebServiceSession;

// The feedback window: a top-level window of fixed size (not a dialog, so Return in the editor
// only starts a new line) that is built once and lives for the whole run. Closing it hides it;
// showWindow() resets the model and centres it when it was hidden. It owns the draft's model,
// the attachment queue and the sender; everything it needs of the rest of the program comes
// through its constructor: the installation's facts, the data folder (its log and shots), the
// web service's address and the machine's facts.
class FeedbackWindow : public QWidget {
    Q_OBJECT
public:
    FeedbackWindow(const FeedbackFacts& facts, const DataLayout& layout, WebServiceSession& session,
                   const QUrl& serviceBase, const MachineInfoSource& machine, QWidget* parent = nullptr);

    FeedbackModel& model() { return model_; }
    AttachmentQueue& attachments() { return queue_; }
    FeedbackSender& sender() { return sender_; }

    // The show routine: reset the model, centre the window when it is hidden, bring it to the
    // front with the keyboard focus in the editor.
    void showWindow();
    // Orders the window out; the draft stays as it is.
    void hideWindow();
    // Reads the facts again (the newest shot, the server count); connect it to their changes.
    void refresh();

    const FeedbackViewModel& viewModel() const { return view_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void applyColours();
    void fitHeight();
    void updateSendIcon();
    QColor sendInk() const;
    void pickFiles();
    void addLatestShot();
    FeedbackViewModel::Snapshot snapshot() const;

    const FeedbackFacts& facts_;
    FeedbackModel model_;
    AttachmentQueue queue_;
    FeedbackSender sender_;
    FeedbackViewModel view_;
    std::optional<Shot> latestShot_;
    // The machine facts of the summary line, read once: they do not change while we run.
    QString version_;
    QString system_;
    QString machineModel_;
    qint64 memoryBytes_ = 0;

    QLabel* headerIcon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* form_ = nullptr;
    FeedbackEditor* editor_ = nullptr;
    AttachmentStrip* strip_ = nullptr;
    QLabel* summary_ = nullptr;
    QCheckBox* logCheck_ = nullptr;
    QLabel* logNote_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* errorIcon_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* another_ = nullptr;
    QPushButton* done_ = nullptr;
    QTimer spin_;
    int spinStep_ = 0;
    bool colouring_ = false;
    bool busyStyled_ = false;
};
