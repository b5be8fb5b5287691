#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

class Updater;

// The answer of a check the user asked for: an alert titled "检查更新" with the updater's text
// and one button "好", opened without a nested event loop (a later answer while it is open
// replaces its text). Closing it clears the answer.
class UpdateCheckAlert : public QObject {
    Q_OBJECT
public:
    explicit UpdateCheckAlert(Updater& updater, QObject* parent = nullptr);
    ~UpdateCheckAlert() override;

private:
    void show();

    Updater& updater_;
    QPointer<QMessageBox> box_;
};
