// An installed prefix is relocatable: moved elsewhere, the host still finds
// its libraries and its plug-ins relative to itself, and nothing in it points
// back into the build tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_process.h"
#include "printed_output.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> elfFilesOf(const fs::path& prefix) {
    std::vector<fs::path> files{prefix / "bin/signbox-host", prefix / "lib/signbox/Signbox.bundle/Signbox",
                                prefix / "lib/signbox/Hostmend.bundle/Hostmend"};
    for (const char* tool : {"bin/pltool", "bin/dqdefaults", "bin/signbox-class-archiver"})
        if (fs::exists(prefix / tool)) files.push_back(prefix / tool);
    for (const auto& entry : fs::directory_iterator(prefix / "lib"))
        if (entry.path().extension() == ".so") files.push_back(entry.path());
    return files;
}

// The RUNPATH entries of an ELF file, as readelf shows them.
std::vector<std::string> runpathOf(const TemporaryHome& home, const fs::path& file) {
    HostRun dynamic = runHost(home, {"-d", file.string()}, {}, 60, "/usr/bin/readelf");
    EXPECT_EQ(dynamic.status, 0) << dynamic.err;
    const std::string marker = "Library runpath: [";
    const size_t at = dynamic.out.find(marker);
    if (at == std::string::npos) return {};
    const size_t begin = at + marker.size();
    const std::string value = dynamic.out.substr(begin, dynamic.out.find(']', begin) - begin);
    std::vector<std::string> entries;
    for (size_t from = 0;;) {
        const size_t colon = value.find(':', from);
        entries.push_back(value.substr(from, colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return entries;
}

// An empty RUNPATH entry stands for the current directory, so a program run
// from an untrusted folder would load libraries from there.
TEST(HostInstall, BuildTreeRunpathsHoldNoEmptyEntries) {
    TemporaryHome home;
    for (const fs::path& file : elfFilesOf(SIGNBOX_BINARY_DIR)) {
        SCOPED_TRACE(file.string());
        const std::vector<std::string> entries = runpathOf(home, file);
        EXPECT_FALSE(entries.empty()) << "no RUNPATH";
        for (const std::string& entry : entries) EXPECT_FALSE(entry.empty());
    }
}

TEST(HostInstall, AnInstalledPrefixWorksAfterItIsMoved) {
    TemporaryHome home;
    const fs::path installed = fs::path(home.path()) / "installed";
    HostRun install = runHost(home, {"--install", SIGNBOX_BINARY_DIR, "--prefix", installed.string()}, {}, 300,
                              "/usr/bin/cmake");
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    const fs::path moved = fs::path(home.path()) / "elsewhere" / "signbox";
    fs::create_directories(moved.parent_path());
    fs::rename(installed, moved);

    for (const char* file : {"bin/signbox-host", "lib/signbox/Signbox.bundle/Resources/JDBCSignbox.ui",
                             "lib/signbox/Signbox.bundle/Resources/English.lproj/Localized.strings"})
        EXPECT_TRUE(fs::exists(moved / file)) << file;

    // Every ELF file finds its libraries through $ORIGIN, none through the build tree.
    for (const fs::path& file : elfFilesOf(moved)) {
        SCOPED_TRACE(file.string());
        HostRun dynamic = runHost(home, {"-d", file.string()}, {}, 60, "/usr/bin/readelf");
        ASSERT_EQ(dynamic.status, 0) << dynamic.err;
        EXPECT_NE(dynamic.out.find("$ORIGIN"), std::string::npos) << dynamic.out;
        EXPECT_EQ(dynamic.out.find(SIGNBOX_BINARY_DIR), std::string::npos) << dynamic.out;
        for (const std::string& entry : runpathOf(home, file)) EXPECT_FALSE(entry.empty()) << dynamic.out;
    }

    const std::string host = (moved / "bin/signbox-host").string();
    std::string script = home.writeFile("confirm.script", "type usernameField moved\nclick connectButton\n");
    HostRun run = runHost(home, {"--script", script}, {}, 120, host);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(stringAt(parseDictionary(run.out), {"username"}), "moved");
    EXPECT_EQ(run.countErrLines("assertConnectionDictionaryIsValid]"), 1) << run.err;
}

}  // namespace
}  // namespace hosttest
