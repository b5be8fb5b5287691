#pragma once

#include "Platform/FrontWindow.h"

#include <memory>

// Two sources of the front window: the first answers, the second fills in what it lacks. When
// the first knows nothing the second's answer stands (foreign-toplevel where sway's socket
// does not answer); when the first gives no process id and the second names the same window,
// its process id is taken.
class PairedFrontWindow : public FrontWindow {
public:
    PairedFrontWindow(std::unique_ptr<FrontWindow> first, std::unique_ptr<FrontWindow> second);

    std::optional<Info> current() override;

    static std::optional<Info> combine(const std::optional<Info>& first, const std::optional<Info>& second);

private:
    std::unique_ptr<FrontWindow> first_;
    std::unique_ptr<FrontWindow> second_;
};
