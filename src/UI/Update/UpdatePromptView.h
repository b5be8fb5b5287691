#pragma once

#include "UI/Update/UpdatePromptModel.h"

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Updater;

// The content of the update prompt window: the new version, what an update does, the release
// notes, the failure text, and the buttons "稍后" and "立即更新" (also Return). It shows
// UpdatePromptModel; bound to an Updater it follows its phase and its buttons call later() and
// installNow(). The window around it belongs to the application.
class UpdatePromptView : public QWidget {
    Q_OBJECT
public:
    explicit UpdatePromptView(QWidget* parent = nullptr);
    explicit UpdatePromptView(Updater* updater, QWidget* parent = nullptr);

    void setModel(const UpdatePromptModel& model);
    const UpdatePromptModel& model() const { return model_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void laterRequested();
    void installRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void fillNotes();

    UpdatePromptModel model_;
    QLabel* title_ = nullptr;
    QLabel* explanation_ = nullptr;
    QFrame* notesBox_ = nullptr;
    QVBoxLayout* notesBoxLayout_ = nullptr;
    QLabel* notesHeading_ = nullptr;
    QScrollArea* notesScroll_ = nullptr;
    QWidget* notesList_ = nullptr;
    QVBoxLayout* notesLayout_ = nullptr;
    QWidget* failureRow_ = nullptr;
    QLabel* failure_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* install_ = nullptr;
};
