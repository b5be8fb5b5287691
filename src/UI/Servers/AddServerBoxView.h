#pragma once

#include "Presence/SSHSession.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class FlowLayout;
class ServerViewsHost;

// The small form that adds a server: an address field with "连接", a hint or error line, and
// one-click suggestions from the ssh sessions open on this machine. While it is on screen it
// asks for those sessions off the main thread, at once and then a few seconds after each
// answer, and redraws only when they changed. Return in the field connects and goes no
// further, so a dialog around the box does not also take it.
class AddServerBoxView : public QWidget {
    Q_OBJECT
public:
    using SessionSource = std::function<QList<SSHSession>()>;
    static constexpr int pollIntervalMs = 3000;

    AddServerBoxView(ServerViewsHost& host, bool autoFocus, QWidget* parent = nullptr);
    ~AddServerBoxView() override;

    // Tests and the gallery: where the sessions come from (run off the main thread) and how long
    // the box waits after each answer.
    void setSessionSource(SessionSource source);
    void setPollInterval(int ms) { pollIntervalMs_ = ms; }

    const QList<SSHSession>& sessions() const { return sessions_; }
    QList<QToolButton*> suggestionButtons() const;
    bool isPolling() const { return polling_; }

    void connectInput();
    // Whether showing the box puts the keyboard focus into its address field.
    void setAutoFocus(bool autoFocus) { autoFocus_ = autoFocus; }
    bool autoFocus() const { return autoFocus_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void poll();
    void answered(quint64 round, const QList<SSHSession>& sessions);
    void refreshLine();
    void refreshSuggestions();
    void applyColours();

    ServerViewsHost& host_;
    bool autoFocus_ = false;
    SessionSource source_;
    int pollIntervalMs_ = pollIntervalMs;
    bool polling_ = false;
    // Raised at each start and stop; an answer or timer of an older round ends that round.
    quint64 round_ = 0;
    QList<SSHSession> sessions_;
    QList<SSHSession> shown_;
    QList<QToolButton*> buttons_;

    QLineEdit* input_ = nullptr;
    QPushButton* connect_ = nullptr;
    QLabel* lineIcon_ = nullptr;
    QLabel* line_ = nullptr;
    QWidget* suggestionRow_ = nullptr;
    FlowLayout* suggestionLayout_ = nullptr;
    QLabel* sessionsIcon_ = nullptr;
    QLabel* sessionsLabel_ = nullptr;
};
