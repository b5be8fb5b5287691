#pragma once

// Why the shot store did not take a clipboard image, in the order the store asks.
enum class ShotRefusal {
    paused,      // capture paused by the user
    noServer,    // no enabled server with the key, and saving without one is off
    tooFast,     // within a second of the last accepted image (or the clock went back)
    dailyLimit,  // today's shots reached the daily limit
    numberLimit, // today's numbers reached the highest a shot name carries
    tooBig,      // no encoding fits the size limit
    writeFailed, // the image file could not be written
};
