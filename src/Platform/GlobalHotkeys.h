#pragma once

#include "Core/HotkeySpec.h"

#include <QObject>

// System-wide key combinations that reach the program whichever window has the keyboard.
// Main thread only.
class GlobalHotkeys : public QObject {
    Q_OBJECT
public:
    // grab()'s answer when the keyboard has no key or modifier for the combination.
    static constexpr int notOnKeyboard = -1;

    using QObject::QObject;
    ~GlobalHotkeys() override = default;

    // Binds the combination under id. 0 when it is in force; otherwise the system's error
    // (another client, or another id of ours, holds the combination) and nothing is bound.
    // The caller releases an id before binding it again.
    virtual int grab(quint32 id, const HotkeySpec& spec) = 0;
    virtual void release(quint32 id) = 0;

Q_SIGNALS:
    // The combination of id went down; not again while it is held (key repeat).
    void pressed(quint32 id);
};
