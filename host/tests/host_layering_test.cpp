// The layering the build keeps: the host and the platform link no Qt, the
// shipped Qt backend links no Qt Test, and a run without the real window
// never loads Qt at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host_process.h"

namespace hosttest {
namespace {

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The shared libraries an ELF file names as needed.
std::vector<std::string> neededLibraries(const std::string& path) {
    std::vector<std::string> needed;
    const std::string dump = commandOutput("readelf -d '" + path + "' 2>/dev/null");
    for (std::size_t at = 0; (at = dump.find("(NEEDED)", at)) != std::string::npos; ++at) {
        std::size_t open = dump.find('[', at), close = dump.find(']', open);
        if (open == std::string::npos || close == std::string::npos) break;
        needed.push_back(dump.substr(open + 1, close - open - 1));
    }
    return needed;
}

bool namesLibrary(const std::vector<std::string>& needed, const std::string& prefix) {
    for (const auto& library : needed)
        if (library.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(Layering, OnlyTheQtModulesLinkQtAndOnlyTheAutomationLinksQtTest) {
    const std::string bin = SIGNBOX_BINARY_DIR, lib = SIGNBOX_LIBRARY_DIR;
    if (commandOutput("command -v readelf").empty()) GTEST_SKIP() << "readelf (binutils) is not installed";
    struct Case {
        std::string path;
        bool qt;
        bool qtTest;
    };
    const Case cases[] = {
        {bin + "/bin/signbox-host", false, false},
        {lib + "/libns_foundation.so", false, false},
        {lib + "/libns_appkit.so", false, false},
        {lib + "/libDQControl.so", false, false},
        {std::string(SIGNBOX_BUNDLE_DIR) + "/Signbox.bundle/Signbox", false, false},
        {lib + "/libns_toolkit_qt.so", true, false},
        {lib + "/libns_toolkit_qt_automation.so", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (!std::filesystem::exists(c.path)) {
            EXPECT_TRUE(c.qt) << "missing";  // a build without Qt has no Qt libraries
            continue;
        }
        std::vector<std::string> needed = neededLibraries(c.path);
        ASSERT_FALSE(needed.empty());
        EXPECT_EQ(namesLibrary(needed, "libQt6Widgets"), c.qt);
        EXPECT_EQ(namesLibrary(needed, "libQt6Test"), c.qtTest);
    }
    // The seam builds no backend: the common layer needs none of them.
    EXPECT_FALSE(namesLibrary(neededLibraries(lib + "/libns_appkit.so"), "libns_toolkit_"));
}

TEST(Layering, ARunWithoutTheRealWindowLoadsNoQt) {
    TemporaryHome home;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"--no-validate", "--script", "-"}}) {
        SCOPED_TRACE(arguments.front());
        // The dynamic loader names every library it opens.
        HostRun run = runHost(home, arguments, {{"LD_DEBUG", "files"}});
        EXPECT_NE(run.err.find("libns_appkit.so"), std::string::npos) << "the loader said nothing";
        EXPECT_EQ(run.err.find("libQt6"), std::string::npos);
    }
}

}  // namespace
}  // namespace hosttest
