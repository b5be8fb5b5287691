#pragma once

// What the tests of the backends' choice and loops share: a session's offer written as lists,
// and the names it is written with.
#include "Platform/Linux/Wayland/SessionFacts.h"

#include <QStringList>

namespace SessionKit {

// A session as the probe would find it: its globals, the bus names that have an owner, sway's
// socket, our Shell extension running, the portal's interfaces that answered.
struct Session {
    bool wayland = true;
    QStringList globals;
    QStringList names;
    bool swayIpc = false;
    bool extension = false;
    QStringList portals = {};

    SessionFacts facts() const
    {
        SessionFacts facts;
        facts.wayland = wayland;
        for (const QString& global : globals)
            facts.globals.insert(global, 1);
        for (const QString& name : names)
            facts.busNames.insert(name, true);
        for (const QString& portal : portals)
            facts.portalVersions.insert(portal, 1);
        facts.swayIpc = swayIpc;
        facts.gnomeExtensionActive = extension;
        return facts;
    }
};

inline const QString ext = QLatin1String(SessionFacts::extDataControl);
inline const QString wlr = QLatin1String(SessionFacts::wlrDataControl);
inline const QString toplevel = QLatin1String(SessionFacts::foreignToplevel);
inline const QString keyboard = QLatin1String(SessionFacts::virtualKeyboard);
inline const QString fakeInput = QLatin1String(SessionFacts::kdeFakeInput);
inline const QString kwin = QLatin1String(SessionFacts::kwinName);
inline const QString shell = QLatin1String(SessionFacts::shellName);
inline const QString mutter = QLatin1String(SessionFacts::mutterName);
inline const QString shortcuts = QLatin1String(SessionFacts::globalShortcutsPortal);
inline const QString remoteDesktop = QLatin1String(SessionFacts::remoteDesktopPortal);

} // namespace SessionKit
