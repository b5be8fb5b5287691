#pragma once

#include "App/PanelTab.h"
#include "Servers/RemoveResult.h"

#include <QObject>

#include <optional>

// The bit of window state that several views share: the panel's tab and a server removal
// parked until the login password is given. Main thread only.
class ViewState : public QObject {
    Q_OBJECT
public:
    // A removal that waits for the login password: the removed record and whether its remote
    // folder goes too, as the registry answered it.
    using PendingRemoval = RemoveResult::NeedsPassword;

    using QObject::QObject;

    PanelTab panelTab() const { return panelTab_; }
    void setPanelTab(PanelTab tab);
    const std::optional<PendingRemoval>& pendingRemoval() const { return pendingRemoval_; }
    void setPendingRemoval(std::optional<PendingRemoval> removal);

Q_SIGNALS:
    void panelTabChanged(PanelTab tab);
    void pendingRemovalChanged();

private:
    PanelTab panelTab_ = PanelTab::shots;
    std::optional<PendingRemoval> pendingRemoval_;
};
