#pragma once

#include "Platform/GlobalHotkeys.h"

#include <QMap>

#include <memory>

// The global hotkeys the program binds for the whole run, held by the backend in use now (the
// loop of its candidates moves it): the keys bound are let go on the one left and bound again
// on the new one, whose presses come through. Main thread only.
class SwitchingHotkeys : public GlobalHotkeys {
    Q_OBJECT
public:
    using GlobalHotkeys::GlobalHotkeys;
    ~SwitchingHotkeys() override;

    void use(std::shared_ptr<GlobalHotkeys> backend);

    int grab(quint32 id, const HotkeySpec& spec) override;
    void release(quint32 id) override;

private:
    std::shared_ptr<GlobalHotkeys> backend_;
    // The keys bound now, with their combinations.
    QMap<quint32, HotkeySpec> bound_;
};
