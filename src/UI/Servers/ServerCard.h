#pragma once

#include "App/ServerViewsHost.h"
#include "UI/Servers/ServerAdvancedSheet.h"
#include "UI/Servers/ServerCardModel.h"

#include <QDateTime>
#include <QFrame>
#include <QPointer>

#include <functional>

class Clock;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class StatusDot;

// One configured server in the servers tab: its live state (dot and status line), its name, the
// upload switch, the actions menu and, after a failed connect, a login form or "重试". Made once
// per server and kept while the server is listed; the tab hands it each new record and status,
// so a login name or password being typed survives every refresh. Every action is one call into
// the host.
class ServerCard : public QFrame {
    Q_OBJECT
public:
    using Status = ServerViewsHost::Status;
    // `clock` times the connecting line; it outlives the card.
    ServerCard(ServerViewsHost& host, const Clock& clock, const Server& server, QWidget* parent = nullptr);

    // The record, state, highlight and today's count as the host has them now.
    void setState(const Server& server, const Status& status, bool highlighted, int doneToday);

    QUuid serverID() const { return server_.id; }
    const Server& server() const { return server_; }
    const ServerCardModel& model() const { return model_; }

    // The actions, as the menu and the buttons run them.
    void reconnect();
    void submitCredentials();
    void remove(bool purge);
    void openAdvanced();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void apply();
    void refreshStatusLine();
    void applyColours();

    ServerViewsHost& host_;
    Server server_;
    Status status_;
    bool highlighted_ = false;
    int doneToday_ = 0;
    const Clock& clock_;
    ServerCardModel model_;
    bool built_ = false;
    bool formShown_ = false;

    QVBoxLayout* dotBox_ = nullptr;
    StatusDot* dot_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* port_ = nullptr;
    QLabel* hostname_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QWidget* syncColumn_ = nullptr;
    QCheckBox* sync_ = nullptr;
    QLabel* syncCaption_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* fillAction_ = nullptr;
    QWidget* form_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* login_ = nullptr;
    QLabel* formNote_ = nullptr;
    QWidget* retryRow_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPointer<ServerAdvancedSheet> advanced_;
};
