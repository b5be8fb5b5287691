#pragma once

// What an update check's answer offers the running program.
enum class UpdateOffer {
    nothingNewer,  // not available, no build or version, or not above the running build
    systemTooOld,  // newer, but it needs a newer system than this one
    newer,         // newer, and it runs here
};
