/*
 * Asks the second source only when the first gives no window or no process id, then merges both
 * answers.
 */
#include "Platform/Linux/Wayland/PairedFrontWindow.h"

PairedFrontWindow::PairedFrontWindow(std::unique_ptr<FrontWindow> first, std::unique_ptr<FrontWindow> second)
    : first_(std::move(first)), second_(std::move(second))
{
}

std::optional<FrontWindow::Info> PairedFrontWindow::current()
{
    const std::optional<Info> first = first_->current();
    if (first && first->pid != 0)
        return first;
    return combine(first, second_->current());
}

std::optional<FrontWindow::Info> PairedFrontWindow::combine(const std::optional<Info>& first,
                                                            const std::optional<Info>& second)
{
    if (!first)
        return second;
    // Class and title must both agree. With pid 0 from the first and 812 from the second for the
    // same class and title, the second's whole answer is returned; with another title the first
    // stands, pid 0 included.
    if (first->pid != 0 || !second || second->windowClass != first->windowClass || second->title != first->title)
        return first;
    return second;
}
