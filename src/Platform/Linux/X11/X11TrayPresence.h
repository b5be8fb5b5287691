#pragma once

#include "Platform/TrayPresence.h"

class XConnection;

// The XEmbed tray of an X11 screen: present while a tray manager owns the selection
// _NET_SYSTEM_TRAY_S<screen>. A manager that starts announces itself with a MANAGER message
// to the root window; one that ends destroys the window that owns the selection.
class X11TrayPresence final : public TrayPresence {
    Q_OBJECT
public:
    explicit X11TrayPresence(XConnection& connection, QObject* parent = nullptr);
    ~X11TrayPresence() override;

    bool present() const override { return owner_ != 0; }

private:
    // Looks up the selection's owner and follows it.
    void refresh();

    XConnection& connection_;
    unsigned long selection_ = 0;
    unsigned long manager_ = 0; // the MANAGER atom
    unsigned long owner_ = 0;
};
