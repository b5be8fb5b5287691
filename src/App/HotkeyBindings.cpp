#include "App/HotkeyBindings.h"

#include "App/SettingsController.h"
#include "App/WindowRouter.h"
#include "Core/HotkeySpec.h"
#include "Paste/HotkeyCenter.h"
#include "Paste/PasteController.h"

#include <QPointer>
#include <QTimer>

HotkeyBindings::HotkeyBindings(HotkeyCenter& hotkeys, PasteController& paste, WindowRouter& router,
                               const SettingsController& settings, QObject* parent)
    : QObject(parent), hotkeys_(hotkeys), paste_(paste), router_(router), settings_(settings)
{
}

void HotkeyBindings::install()
{
    if (bound_)
        return;
    bound_ = true;
    const Settings& s = settings_.settings();
    const QPointer<HotkeyBindings> self(this);
    hotkeys_.install(
        HotkeySpec::effectivePaste(s.hotkeyPaste), HotkeySpec::effectivePanel(s.hotkeyPanel),
        [self] {
            if (self)
                self->pastePressed();
        },
        [self] {
            if (self)
                self->router_.togglePanel();
        });
}

void HotkeyBindings::pastePressed()
{
    // With the panel open X gave it the focus: close it, and type once the terminal has the
    // focus back.
    if (router_.panelVisible()) {
        router_.hidePanel();
        QTimer::singleShot(panelHandBackMs, this, [this] { pasteAfterPanel(panelHandBackMs); });
        return;
    }
    paste_.hotkeyPressed();
}

void HotkeyBindings::pasteAfterPanel(int waitedMs)
{
    if (waitedMs < panelHandBackLimitMs && paste_.ownWindowInFront()) {
        QTimer::singleShot(panelHandBackMs, this, [this, waitedMs] { pasteAfterPanel(waitedMs + panelHandBackMs); });
        return;
    }
    paste_.hotkeyPressed();
}
