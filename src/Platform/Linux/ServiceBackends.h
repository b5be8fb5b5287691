#pragma once

#include "Platform/Linux/Wayland/BackendChoice.h"

#include <QString>

#include <functional>
#include <memory>

class Clipboard;
class FrontWindow;
class GlobalHotkeys;
class KeyInjector;

// Opens one backend of a platform service by its kind: the table the services' loops draw on.
// Each answers nothing when that backend does not work now (its log line is the loop's), and
// calls `failed` (main thread) when an opened one stops working later: a portal that refuses,
// a session the user declines. A backend that lives elsewhere (the X11 ones, made once) is
// handed out with an owner that does not delete it. Main thread only.
class ServiceBackends {
public:
    using Failed = std::function<void(const QString& why)>;

    virtual ~ServiceBackends() = default;

    virtual std::shared_ptr<Clipboard> openClipboard(BackendChoice::Clipboard kind, const SessionFacts& facts,
                                                     Failed failed) = 0;
    virtual std::shared_ptr<FrontWindow> openFrontWindow(BackendChoice::FrontWindow kind, const SessionFacts& facts,
                                                         Failed failed) = 0;
    virtual std::shared_ptr<KeyInjector> openTyping(BackendChoice::Typing kind, const SessionFacts& facts, Failed failed) = 0;
    virtual std::shared_ptr<GlobalHotkeys> openHotkeys(BackendChoice::Hotkeys kind, const SessionFacts& facts,
                                                       Failed failed) = 0;
};
