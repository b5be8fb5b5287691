#pragma once

#include <QList>

struct _XDisplay;

// Which modifier bits the keyboard's modifier mapping gives Alt, Super and NumLock (they
// differ between keyboards), and which keycodes are modifier keys. Read afresh each time.
struct XModifiers {
    unsigned shift = 0;
    unsigned lock = 0;
    unsigned control = 0;
    unsigned alt = 0;     // 0 when no key gives Alt
    unsigned super = 0;
    unsigned numLock = 0;
    QList<unsigned char> keycodes; // every key in the mapping

    static XModifiers read(_XDisplay* display);
};
