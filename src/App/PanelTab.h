#pragma once

// The floating panel's two tabs, in this order. Never stored.
enum class PanelTab {
    shots,
    servers,
};
