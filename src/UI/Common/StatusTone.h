#pragma once

// The colour family of a server's live state, shared by the status dot, the status line and the
// card's outline: connecting orange, connected green, failed red, unknown grey.
enum class StatusTone { connecting, connected, failed, unknown };
