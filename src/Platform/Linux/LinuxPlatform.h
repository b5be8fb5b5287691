#pragma once

// Hands the Linux account and host names to the entry that code below the platform layer
// reaches them through.
// Called once at start by main, before any other thread runs.
namespace LinuxPlatform {

void install();

} // namespace LinuxPlatform
