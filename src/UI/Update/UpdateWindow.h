#pragma once

#include <QWidget>

class Updater;
class UpdatePromptView;

// The window around the update prompt: titled, closable, 440 x 360, centred on the primary
// screen whenever it is shown (its place is not remembered). Closing it postpones the prompt
// and only hides the window.
class UpdateWindow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateWindow(Updater& updater, QWidget* parent = nullptr);

    // Shows the window centred, in front and active; shown already: only brings it forward.
    void present();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Updater& updater_;
    UpdatePromptView* view_ = nullptr;
};
