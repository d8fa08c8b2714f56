/*
 * Compiles EchoDriver.java with javac and packs the classes with jar, each in a child process that
 * is waited for; jar runs only if javac exited with 0.
 */
#include "host/testing/echo_driver.h"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace hosttesting {

namespace {

// Taken by value because posix_spawnp wants writable char pointers: argv points into these
// strings, which live until the call returns.
bool run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string buildEchoDriverJar(const std::string& directory) {
    const std::string classes = directory + "/echo-classes";
    const std::string jar = directory + "/echo-driver.jar";
    if (!run({"javac", "-d", classes, SIGNBOX_SOURCE_DIR "/host/testing/EchoDriver.java"})) return {};
    if (!run({"jar", "--create", "--file", jar, "-C", classes, "."})) return {};
    return jar;
}

}  // namespace hosttesting
