#pragma once

// The part of a key injector that lets go of the user's modifier keys, which the typist asks
// for once its wait for them is over. Main thread only.
class ModifierRelease {
public:
    virtual ~ModifierRelease() = default;

    // Lets go of every modifier key that is down.
    virtual void releaseModifiers() = 0;
};
