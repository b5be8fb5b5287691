#pragma once

// How long the toast stays, in seconds: the standing time that every toast gets unless its
// caller asks for another, and the two shorter ones of the paste road.
namespace ToastTimes {

inline constexpr double standing = 1.6;
// A token typed or pasted into the terminal.
inline constexpr double pasted = 0.9;
// A text copied to the clipboard.
inline constexpr double copied = 1.0;

} // namespace ToastTimes
