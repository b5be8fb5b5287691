#pragma once

#include "Platform/KeyInjector.h"
#include "Platform/KeySender.h"
#include "Platform/Linux/Wayland/RemoteDesktopSession.h"

#include <QList>
#include <QObject>

#include <functional>

// The paste chord through a remote-desktop session (the RemoteDesktop portal on GNOME): the
// text itself goes by the clipboard, since the session types only what the current layout has
// keys for. The session is asked for at the first paste and kept for the run; a refusal is
// kept too, and from then on nothing reaches the window, so the text is only copied. The
// session shows no keyboard state and cannot let go of the user's keys: the typist waits its
// whole wait before the chord. The session's owner closes it at quit. Main thread only.
class RemoteDesktopKeyInjector : public QObject, public KeyInjector, public KeySender {
    Q_OBJECT
public:
    explicit RemoteDesktopKeyInjector(RemoteDesktopSession& session, QObject* parent = nullptr);

    void open(std::function<void(bool ready)> ready) override;
    // Nothing once the user refused the session.
    KeySender* sender() override;
    TextKeys* textKeys() override { return nullptr; }
    ModifierRelease* modifierRelease() override { return nullptr; }

    HeldKeys heldKeys() override { return HeldKeys::unseen; }
    void pressPasteChord() override;

    // What the user meets: the desktop's dialog, once per login.
    static QString consentLine();

private:
    enum class State { closed, opening, open, refused };

    void onOpened(RemoteDesktopSession::Outcome outcome);

    RemoteDesktopSession& session_;
    State state_ = State::closed;
    QList<std::function<void(bool)>> waiting_;
};
