#pragma once

// How long a request to the web service may take.
struct WebServiceTimeouts {
    // Without any data, for a request that sets no transfer time-out of its own.
    int idleMs = 20000;
    // For a whole request.
    int wholeMs = 120000;
};
