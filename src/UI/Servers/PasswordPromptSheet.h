#pragma once

#include "Transfer/PasswordLoginSecret.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

// Asks once for a server's login password, as a window-modal sheet over its caller. It hands
// the typed text on in the one-copy buffer and keeps nothing: "继续" empties the field before the
// answer runs; "取消", Escape or closing answers with nothing. Create one for each question and
// open() it; it deletes itself when closed.
class PasswordPromptSheet : public QDialog {
    Q_OBJECT
public:
    using Answer = std::function<void(std::optional<PasswordLogin::Secret>)>;

    PasswordPromptSheet(const QString& title, Answer answer, QWidget* parent);

    // Closes without answering (the question was withdrawn).
    void dismiss();
    bool hasAnswered() const { return answered_; }

    void reject() override;

private:
    void submit();

    Answer answer_;
    bool answered_ = false;
    QLineEdit* field_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
