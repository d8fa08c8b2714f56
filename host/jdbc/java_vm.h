// The process's JVM as the rest of the host sees it: without JNI. What needs
// JNI itself stays inside the adaptor's library (java_runtime.h and the
// files that include it), which alone is built with the JDK's headers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jdbc {

/// Whether this process already has its JVM.
bool javaVMIsRunning();

/// Whether a thread of this process has begun to create the JVM: it may be
/// under way still, or have failed.
bool javaVMCreationBegun();

/// Ends the process with `status` when it has begun to create its JVM (or
/// has started a warm-up or abandoned a check, which may begin it),
/// without tearing the JVM down: it cannot be torn down safely while a
/// warm-up creates it or an abandoned check waits inside a driver, and
/// HotSpot, once destroyed, cannot be made again anyway. It is left to the
/// end of the process, as a command-line tool leaves its memory. Before that
/// the warm-up is told to stop, its private folders are removed, the unused
/// crash log too, and standard output and error are flushed. Call it only
/// once everything worth keeping is stored (the user defaults). Returns
/// `status` at once, doing nothing, when the process never began a JVM, so
/// that its ordinary exit runs.
int endProcessLeavingJavaVM(int status);

/// Makes the class-data archive that this process's JVM would be created
/// with for `driver` (a default driver's class), now, and waits for it
/// (benchmarks and tests; the host has it made in the background on first
/// use). Whether a usable archive is there after.
bool makeClassDataArchive(const std::string& driver, const std::vector<std::string>& javaHomes = {});

/// Runs `work` on a new thread attached to the process's JVM for as long as
/// it runs, creating the JVM first when there is none (with the class-data
/// archive of `driver`, when one is named), and waits for it. The reason
/// when the JVM cannot be had; `work` then does not run.
std::optional<std::string> runOnJavaThread(const std::function<void()>& work, const std::string& driver = {});

/// Calls `className.method(String..., int)`, which answers a long, with
/// `strings` and `count`, on the calling thread (which must run inside
/// runOnJavaThread). The class is loaded from `classPath` with the default
/// drivers behind it. For timing Java code inside the host's JVM: the
/// answer, or the reason it failed.
struct JavaLongCall {
    std::optional<std::int64_t> value;
    std::string failure;
};
JavaLongCall callStaticLongMethod(const std::vector<std::string>& classPath, const std::string& className,
                                  const std::string& method, const std::vector<std::string>& strings, int count);

}  // namespace jdbc
