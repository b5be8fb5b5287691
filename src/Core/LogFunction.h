#pragma once

#include <QString>

#include <functional>

// Where blocking work reports its progress, one line at a time (the program log by default).
// It may be called from any thread.
using LogFunction = std::function<void(const QString&)>;
