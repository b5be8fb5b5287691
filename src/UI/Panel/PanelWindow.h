#pragma once

#include "App/PanelTab.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class Clock;
class PanelHost;
class CompositorProbe;
class PanelView;
class ServerViewsHost;

// The floating panel: a frameless tool window that stays on top, placed under (or above) the
// tray icon; see-through around its rounded shape while the screen has a compositing manager,
// else opaque and square (asked again at each showing). It closes when it loses activation
// more than 0.3 s after showing, unless a dialog of it is open or a screenshot tool is in
// front, and on Escape. Closing only hides it. Main thread only.
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    // frontWindowClass: the WM_CLASS class of the window in front, none when unknown. `clock`
    // measures the time since showing.
    PanelWindow(PanelHost& host, ServerViewsHost& serverHost, const CompositorProbe& compositor, const Clock& clock,
                std::function<std::optional<QString>()> frontWindowClass, QWidget* parent = nullptr);

    // Selects the tab (the state's preferred one when none), places and shows the panel.
    void show(const std::optional<QRect>& anchor, std::optional<PanelTab> tab);
    // Where show() puts the panel for that anchor.
    QRect placement(const std::optional<QRect>& anchor) const;
    void close();

    PanelView* view() const { return view_; }
    // A dialog of the panel is on screen (the servers tab's sheets).
    bool dialogAttached() const;

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The look that the compositing manager's presence allows; only while hidden.
    void fitLook();

    PanelHost& host_;
    const CompositorProbe& compositor_;
    PanelView* view_ = nullptr;
    std::function<std::optional<QString>()> frontWindowClass_;
    const Clock& clock_;
    // On the clock's monotonic time; none before the first showing.
    std::optional<qint64> shownAtMs_;
};
