#pragma once

#include "Platform/DesktopRoad.h"

// What the desktop lets the program do, in a logic test: the state a test sets (all works
// unless set), each change told as the services tell it.
class FakeDesktopRoad : public DesktopRoad {
public:
    using DesktopRoad::DesktopRoad;

    State state() const override { return current; }

    void set(const State& state)
    {
        current = state;
        Q_EMIT changed();
    }

    State current;
};
