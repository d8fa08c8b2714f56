// The end of a process that has a JVM (java_vm.h).
#include <unistd.h>

#include <cstdio>

#include "host/jdbc/bounded_wait.h"
#include "host/jdbc/crash_log.h"
#include "host/jdbc/driver_warm_up.h"
#include "host/jdbc/java_vm.h"
#include "host/jdbc/warm_up.h"

namespace jdbc {

int endProcessLeavingJavaVM(int status) {
    // A warm-up or an abandoned check that has not reached the JVM's
    // creation yet may still begin it at any moment.
    if (!javaVMCreationBegun() && warmUpCounts().started == 0 && abandonedWorkers() == 0) return status;
    stopWarmUps();
    removeWarmUpFolders();
    removeUnusedCrashLog();
    std::fflush(stdout);
    std::fflush(stderr);
    // Not exit(): that runs the destructors of static objects and the
    // handlers registered with atexit while the JVM's threads still run,
    // and a warm-up creating the JVM, or a driver, would meet them torn
    // down.
    ::_exit(status);
}

}  // namespace jdbc
