#pragma once

// Hands the Linux implementations of the services that code below the platform layer reaches
// through a fixed entry (the account and host names, the process table) to those entries.
// Called once at start by main, before any other thread runs.
namespace LinuxPlatform {

void install();

} // namespace LinuxPlatform
