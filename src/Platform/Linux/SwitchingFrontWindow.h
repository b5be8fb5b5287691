#pragma once

#include "Platform/FrontWindow.h"

#include <memory>

// The front-window reader the program holds for the whole run, served by the source in use now
// (the loop of its candidates moves it). Main thread only.
class SwitchingFrontWindow : public FrontWindow {
public:
    void use(std::shared_ptr<FrontWindow> source) { source_ = std::move(source); }

    std::optional<Info> current() override { return source_ ? source_->current() : std::nullopt; }

private:
    std::shared_ptr<FrontWindow> source_;
};
