// signbox-class-archiver: makes the class-data archive of the host's JVM
// (host/jdbc/class_archiver.h). The host starts it; it is not for people.
#include <unistd.h>

#include <string>
#include <vector>

#include "host/jdbc/class_archiver.h"
#include "host/jdbc/crash_log.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int status = jdbc::runClassArchiver(arguments);
    // Without the exit handlers: the JVM has ended, and its libraries must not
    // be torn down by the C++ runtime behind it. The one exit handler this
    // process needs, the removal of its crash log while it is still empty,
    // is called here instead.
    jdbc::removeUnusedCrashLog();
    ::_exit(status);
}
