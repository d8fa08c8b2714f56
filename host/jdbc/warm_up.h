// Getting a driver ready while the user is still typing: the JVM started and
// the driver loaded and run once on a background thread, so that the first
// check costs what later ones do.
#pragma once

#include "host/jdbc/driver_warm_up.h"

namespace jdbc {

/// Starts warmDriver(request) on a thread of its own and returns at once.
/// Starts nothing while another warm-up runs, or for a driver and extra
/// class path warmed before in this process. The outcome is dropped: a check
/// that follows meets any problem again and reports it.
void startWarmUp(ConnectionRequest request);

/// Returns when no warm-up runs or the running one has the driver ready, so
/// that a check made meanwhile does not race it for the JVM's creation or
/// the driver's first load. The running warm-up is cut short: it finishes
/// the step it is in, has the driver ready as soon as it is loaded, and
/// skips the rest, which the check does itself.
void waitForWarmUp();

/// The process ends: the running warm-up stops after the step it is in, and
/// none starts any more. Nothing waits for it.
void stopWarmUps();

/// How many warm-ups this process has started, how many had the driver
/// ready (or failed before), and how many have ended.
struct WarmUpCounts {
    int started = 0;
    int ready = 0;
    int finished = 0;
};
WarmUpCounts warmUpCounts();

}  // namespace jdbc
