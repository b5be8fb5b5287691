#pragma once

#include "App/ServerViewsHost.h"
#include "UI/Servers/PasswordPromptSheet.h"
#include "UI/Servers/ServersTabModel.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class AddServerBoxView;
class Clock;
class ElidedLabel;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ServerCard;
class TintedBar;

// The servers page of the panel: at most one notice bar, the add-server box, one card per
// server (or the empty state) and the footer. It asks for the login password when a card has
// parked a removal that needs it, and keeps, for the rest of the run, the removals whose prompt
// was cancelled so their key line can still be revoked. Everything it shows comes from the
// host; the cards live as long as their servers.
class ServersTab : public QWidget {
    Q_OBJECT
public:
    // `clock`: the cards' connecting lines; it outlives the tab.
    ServersTab(ServerViewsHost& host, const Clock& clock, QWidget* parent = nullptr);

    QList<ServerCard*> cards() const;
    ServerCard* card(const QUuid& id) const { return cards_.value(id); }
    ServersTabModel::NoticeBar noticeBar() const { return bar_; }
    QList<ServerViewsHost::ParkedRemoval> leftovers() const { return leftovers_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    QWidget* buildOnboardingBar();
    QWidget* buildAccessibilityBar();
    void refresh();
    void refreshBars();
    void refreshCards();
    void refreshFooter();
    void refreshLeftovers();
    // A removed server whose key line may still be there: its row offers to revoke it.
    void addLeftover(const ServerViewsHost::ParkedRemoval& removal);
    void refreshPendingRemoval();
    void answerRemoval(std::optional<PasswordLogin::Secret> password);
    void applyColours();

    ServerViewsHost& host_;
    const Clock& clock_;
    ServersTabModel::NoticeBar bar_ = ServersTabModel::NoticeBar::none;
    QHash<QUuid, ServerCard*> cards_;
    QList<QUuid> order_;
    QPointer<PasswordPromptSheet> prompt_;
    QList<ServerViewsHost::ParkedRemoval> leftovers_;

    TintedBar* onboardingBar_ = nullptr;
    TintedBar* accessibilityBar_ = nullptr;
    QWidget* barDivider_ = nullptr;
    QLabel* onboardingIcon_ = nullptr;
    QLabel* accessibilityIcon_ = nullptr;
    QLabel* accessibilityText_ = nullptr;
    QLabel* addHeading_ = nullptr;
    AddServerBoxView* addBox_ = nullptr;
    QWidget* leftoverArea_ = nullptr;
    QVBoxLayout* leftoverLayout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* cardColumn_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QList<QLabel*> emptyTexts_;
    QLabel* footerIcon_ = nullptr;
    ElidedLabel* footerLeft_ = nullptr;
    QLabel* version_ = nullptr;
};
