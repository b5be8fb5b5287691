#pragma once

#include "Platform/DesktopRoad.h"
#include "Platform/Linux/CandidateLoop.h"
#include "Platform/Linux/ServiceBackends.h"
#include "Platform/Linux/SwitchingClipboard.h"
#include "Platform/Linux/SwitchingFrontWindow.h"
#include "Platform/Linux/SwitchingHotkeys.h"
#include "Platform/Linux/SwitchingKeyInjector.h"
#include "Platform/Linux/Wayland/BackendChoice.h"

#include <QString>
#include <QStringList>

// The four services that a session serves in more than one way (clipboard, front window,
// typing, hotkeys), each a loop over the candidates the session offers, best first: the first
// that opens is used, the next when it fails (at start or later), a better one when a late
// answer brings it. The program holds the four switching services for the whole run; what a
// user reads of the road they make (the panel's, the onboarding's, the settings' lines) follows
// every move. Before the first facts, and in an X11 session, each runs on its X11 backend.
// Every move is logged. Main thread only.
class ServiceRoads : public DesktopRoad {
    Q_OBJECT
public:
    explicit ServiceRoads(ServiceBackends& backends, QObject* parent = nullptr);
    ~ServiceRoads() override;

    // What the session offers now. `late`: what answered after the program had started on
    // what was ready then (the probe, the portal, KWin's fake input), for the log; empty for
    // the first facts in time.
    void offer(const SessionFacts& facts, const QString& late = {});

    Clipboard& clipboard() { return clipboard_; }
    FrontWindow& frontWindow() { return frontWindow_; }
    KeyInjector& keys() { return keys_; }
    GlobalHotkeys& hotkeys() { return hotkeys_; }

    // The backend of each service in use now.
    BackendChoice inUse() const;
    // The facts of the last offer.
    const SessionFacts& facts() const { return facts_; }

    State state() const override;

Q_SIGNALS:
    // A service moved to another backend (the desktop's route for the hotkeys follows).
    void moved();

private:
    template <class Kind>
    void record(const QString& service, const std::optional<Kind>& from, Kind to, const QString& why);
    template <class Kind>
    void refusedOne(Kind kind);
    template <class Kind>
    void keepOn(const QString& service, const std::optional<Kind>& inUse);
    void settle();

    ServiceBackends& backends_;
    SessionFacts facts_;
    bool offeredWayland_ = false;
    // The moves of the offer under way (for its one line), and the candidates that did not
    // open on the way to the one that did.
    bool offering_ = false;
    QStringList moves_;
    QStringList refused_;
    State state_;

    SwitchingClipboard clipboard_;
    SwitchingFrontWindow frontWindow_;
    SwitchingKeyInjector keys_;
    SwitchingHotkeys hotkeys_;
    CandidateLoop<Clipboard, BackendChoice::Clipboard> clipboardLoop_;
    CandidateLoop<FrontWindow, BackendChoice::FrontWindow> frontWindowLoop_;
    CandidateLoop<KeyInjector, BackendChoice::Typing> typingLoop_;
    CandidateLoop<GlobalHotkeys, BackendChoice::Hotkeys> hotkeysLoop_;
};
