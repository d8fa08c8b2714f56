// The library that Probe.bundle needs.
#pragma once

/// The name of the library's class. Probe.bundle takes its base class name
/// from here, which makes the library a real dependency of the module.
extern "C" const char* probeBaseClassName();
