#pragma once

// What a start knows about itself and the other running instances when it decides what to do.
struct StartFacts {
    bool bundle = false;        // runs from its install folder
    bool testFolder = false;    // YENDAR_DATA names the data folder
    bool othersRunning = false; // another instance runs on the same data folder
    bool byAgent = false;       // started by the keep-alive agent
    bool freshMarker = false;   // relaunch.flag is fresh
};
