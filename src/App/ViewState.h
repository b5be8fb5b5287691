#pragma once

#include "App/PanelTab.h"
#include "App/PendingRemoval.h"

#include <QObject>

#include <optional>

// The bit of window state that several views share: the panel's tab and a server removal
// parked until the login password is given. Main thread only.
class ViewState : public QObject {
    Q_OBJECT
public:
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
