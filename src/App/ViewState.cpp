/*
 * Stores the shared view state first and signals second, so slots read the new value.
 */
#include "App/ViewState.h"

void ViewState::setPanelTab(PanelTab tab)
{
    if (panelTab_ == tab)
        return;
    panelTab_ = tab;
    Q_EMIT panelTabChanged(tab);
}

void ViewState::setPendingRemoval(std::optional<PendingRemoval> removal)
{
    // Not compared with the old value: clearing an empty one signals too.
    pendingRemoval_ = std::move(removal);
    Q_EMIT pendingRemovalChanged();
}
