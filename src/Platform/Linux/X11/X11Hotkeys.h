#pragma once

#include "Platform/GlobalHotkeys.h"

#include <QHash>
#include <QList>
#include <QTimer>

class XConnection;
union _XEvent;

// Global hotkeys as passive key grabs on the root window of the program's own X connection.
// Each combination is grabbed four times, with and without CapsLock and NumLock, so that the
// lock states do not matter. X lets one client grab a combination twice; a second id asking
// for a combination we already hold is refused here with BadAccess, as another client is.
class X11Hotkeys : public GlobalHotkeys {
    Q_OBJECT
public:
    explicit X11Hotkeys(XConnection& connection, QObject* parent = nullptr);
    ~X11Hotkeys() override;

    int grab(quint32 id, const HotkeySpec& spec) override;
    void release(quint32 id) override;

    // X's "access denied" error code, the answer for a combination that is taken.
    static constexpr int badAccess = 10;

private:
    struct Grab {
        unsigned keycode = 0;
        unsigned modifiers = 0;
        QList<unsigned> variants; // modifier sets actually grabbed
        bool held = false;        // pressed and not yet released: later presses are repeats
    };

    void onEvent(_XEvent& event);
    void pollHeld();
    void ungrabVariants(unsigned keycode, const QList<unsigned>& variants);

    XConnection& connection_;
    QHash<quint32, Grab> grabs_;
    unsigned lockMasks_ = 0; // CapsLock and NumLock bits, ignored when matching a press
    QTimer heldPoll_;
};
