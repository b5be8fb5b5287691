/*
 * Merges two tray sources into one flag. The flag is read once at construction, then recomputed
 * whenever either source reports a change.
 */
#include "Platform/Linux/LinuxTrayPresence.h"

#include "Platform/Linux/StatusNotifierPresence.h"
#include "Platform/Linux/X11/X11TrayPresence.h"
#include "Platform/Linux/X11/XConnection.h"

LinuxTrayPresence::LinuxTrayPresence(const QDBusConnection& bus, const QByteArray& display, QObject* parent)
    : TrayPresence(parent),
      connection_(std::make_unique<XConnection>(display)),
      embedded_(std::make_unique<X11TrayPresence>(*connection_)),
      notifier_(std::make_unique<StatusNotifierPresence>(bus))
{
    present_ = either();
    for (TrayPresence* source : {static_cast<TrayPresence*>(embedded_.get()), static_cast<TrayPresence*>(notifier_.get())}) {
        connect(source, &TrayPresence::changed, this, [this] {
            // With both sources present, losing one leaves either() true and nothing is emitted.
            // Only a flip of the combined value is passed on, so present_ can simply be inverted.
            if (either() == present_)
                return;
            present_ = !present_;
            Q_EMIT changed();
        });
    }
}

// The X11 source goes before the connection it uses, in reverse order of the members.
LinuxTrayPresence::~LinuxTrayPresence() = default;

bool LinuxTrayPresence::either() const
{
    return embedded_->present() || notifier_->present();
}
