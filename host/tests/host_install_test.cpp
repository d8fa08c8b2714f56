// An installed prefix is relocatable: moved elsewhere, the host still finds
// its libraries, its modules and its helper relative to itself, and nothing
// in it points back into the build tree. The layout is the one configured,
// Debian's multiarch library folder too.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_process.h"
#include "printed_output.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

// The folders of this build's layout, relative to the prefix.
struct Layout {
    fs::path bin, modules, helpers;
};
const Layout kThisBuild{SIGNBOX_INSTALL_BINDIR, SIGNBOX_INSTALL_BUNDLE_DIR, SIGNBOX_INSTALL_HELPER_DIR};
// Debian's: what debhelper configures a package with on amd64.
const Layout kMultiarch{"bin", "lib/x86_64-linux-gnu/signbox", "libexec/signbox"};

// Every ELF file of an installed prefix: the programs, the helper, the
// private libraries and the modules. Each one the layout must hold is
// expected, so that a file gone missing fails instead of going unchecked.
std::vector<fs::path> elfFilesOf(const fs::path& prefix, const Layout& layout) {
    std::vector<fs::path> files;
    files.push_back(prefix / layout.bin / "signbox-host");
    files.push_back(prefix / layout.helpers / "signbox-class-archiver");
    for (const char* module : {"Signbox", "Hostmend"})
        files.push_back(prefix / layout.modules / (std::string(module) + ".bundle") / module);
    int libraries = 0;
    for (const auto& entry : fs::directory_iterator(prefix / layout.modules)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && !entry.is_symlink() && name.rfind("lib", 0) == 0 &&
            name.find(".so.") != std::string::npos) {
            files.push_back(entry.path());
            ++libraries;
        }
    }
    EXPECT_GE(libraries, 6) << "the platform and framework libraries in " << (prefix / layout.modules);
    for (const fs::path& file : files) EXPECT_TRUE(fs::is_regular_file(file)) << file;
    return files;
}

// The command-line tools: they link the foundation in (platform/tools), so
// they need no library of the project and carry no run path at all.
std::vector<fs::path> toolFilesOf(const fs::path& prefix, const Layout& layout) {
    std::vector<fs::path> files;
    for (const char* tool : {"pltool", "dqdefaults"}) files.push_back(prefix / layout.bin / tool);
    for (const fs::path& file : files) EXPECT_TRUE(fs::is_regular_file(file)) << file;
    return files;
}

// A tool names no library of the project and no run path, and starts where
// it is: a run path left behind would make the loader search a folder for
// nothing, and one into the build tree would load a stale library.
void expectSelfContained(const TemporaryHome& home, const fs::path& tool) {
    SCOPED_TRACE(tool.string());
    HostRun dynamic = runHost(home, {"-d", tool.string()}, {}, 60, "/usr/bin/readelf");
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    for (const char* needless : {"RUNPATH", "(RPATH)", "[libns_", "[libDQ"})
        EXPECT_EQ(dynamic.out.find(needless), std::string::npos) << needless << " in\n" << dynamic.out;
    HostRun version = runHost(home, {"--version"}, {}, 60, tool.string());
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, tool.filename().string() + " " SIGNBOX_VERSION "\n");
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

// Every ELF file finds its libraries through $ORIGIN, none through the
// build tree, and no RUNPATH entry is empty.
void expectRelocatable(const TemporaryHome& home, const fs::path& prefix, const Layout& layout,
                       const std::string& buildTree) {
    for (const fs::path& file : elfFilesOf(prefix, layout)) {
        SCOPED_TRACE(file.string());
        HostRun dynamic = runHost(home, {"-d", file.string()}, {}, 60, "/usr/bin/readelf");
        ASSERT_EQ(dynamic.status, 0) << dynamic.err;
        EXPECT_NE(dynamic.out.find("$ORIGIN"), std::string::npos) << dynamic.out;
        EXPECT_EQ(dynamic.out.find(buildTree), std::string::npos) << dynamic.out;
        for (const std::string& entry : runpathOf(home, file)) EXPECT_FALSE(entry.empty()) << dynamic.out;
    }
    for (const fs::path& tool : toolFilesOf(prefix, layout)) expectSelfContained(home, tool);
}

// A confirmed run of the installed host, validated by the real driver, on
// the toolkit the arguments name.
void expectConfirms(const TemporaryHome& home, const fs::path& host, std::vector<std::string> arguments,
                    const std::map<std::string, std::string>& environment = {}) {
    const std::string script = home.writeFile("confirm.script", "type usernameField installed\nclick connectButton\n");
    arguments.insert(arguments.end(), {"--script", script});
    HostRun run = runHost(home, arguments, environment, 120, host.string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(stringAt(parseDictionary(run.out), {"username"}), "installed");
    EXPECT_EQ(run.countErrLines("assertConnectionDictionaryIsValid]"), 1) << run.err;
}

// The helper starts: its libraries are found from <libexecdir>/signbox. Run
// without a job it refuses with a usage status, not the loader's 127.
void expectHelperStarts(const TemporaryHome& home, const fs::path& helper) {
    HostRun run = runHost(home, {}, {}, 60, helper.string());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err.find("error while loading shared libraries"), std::string::npos) << run.err;
}

// An empty RUNPATH entry stands for the current directory, so a program run
// from an untrusted folder would load libraries from there.
TEST(HostInstall, BuildTreeRunpathsHoldNoEmptyEntries) {
    TemporaryHome home;
    for (const fs::path& file : elfFilesOf(SIGNBOX_BINARY_DIR, kThisBuild)) {
        SCOPED_TRACE(file.string());
        const std::vector<std::string> entries = runpathOf(home, file);
        EXPECT_FALSE(entries.empty()) << "no RUNPATH";
        for (const std::string& entry : entries) EXPECT_FALSE(entry.empty());
    }
    for (const fs::path& tool : toolFilesOf(SIGNBOX_BINARY_DIR, kThisBuild)) expectSelfContained(home, tool);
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

    for (const fs::path& file : {kThisBuild.modules / "Signbox.bundle/Resources/JDBCSignbox.ui",
                                kThisBuild.modules / "Signbox.bundle/Resources/English.lproj/Localized.strings"})
        EXPECT_TRUE(fs::exists(moved / file)) << file;
    expectRelocatable(home, moved, kThisBuild, SIGNBOX_BINARY_DIR);
    expectConfirms(home, moved / kThisBuild.bin / "signbox-host", {});
    expectHelperStarts(home, moved / kThisBuild.helpers / "signbox-class-archiver");
}

// A build configured as Debian's packaging configures it, installed into a
// staging folder (DESTDIR), runs from there on both toolkits: the host reads
// its folders from the layout it was built for, not from a fixed lib/signbox.
TEST(HostInstall, TheDebianMultiarchLayoutRunsOnBothToolkitsFromAStagingFolder) {
    TemporaryHome home;
    const fs::path build = fs::path(home.path()) / "build", staging = fs::path(home.path()) / "staging";
    HostRun configure = runHost(home,
                                {"-S", SIGNBOX_SOURCE_DIR, "-B", build.string(), "-G", "Ninja",
                                 "-DCMAKE_BUILD_TYPE=Debug", "-DSIGNBOX_BUILD_TESTS=OFF",
                                 std::string("-DSIGNBOX_WITH_QT=") + (SIGNBOX_WITH_QT_TOOLKIT ? "ON" : "OFF"),
                                 "-DCMAKE_INSTALL_PREFIX=/usr", "-DCMAKE_INSTALL_LIBDIR=lib/x86_64-linux-gnu"},
                                {}, 300, "/usr/bin/cmake");
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    HostRun built = runHost(home, {"--build", build.string()}, {}, 900, "/usr/bin/cmake");
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    HostRun install = runHost(home, {"--install", build.string()}, {{"DESTDIR", staging.string()}}, 300,
                              "/usr/bin/cmake");
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    const fs::path usr = staging / "usr";
    EXPECT_FALSE(fs::exists(usr / "lib/signbox")) << "the modules belong in the multiarch folder";
    EXPECT_FALSE(fs::exists(usr / "bin/signbox-class-archiver")) << "a helper is no program for PATH";
    expectRelocatable(home, usr, kMultiarch, build.string());

    const fs::path host = usr / "bin/signbox-host";
    expectConfirms(home, host, {});
    if (SIGNBOX_WITH_QT_TOOLKIT) {
        EXPECT_TRUE(fs::is_regular_file(usr / kMultiarch.modules / "QtToolkit.bundle/QtToolkit"));
        expectConfirms(home, host, {"--toolkit", "qt"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    }
    expectHelperStarts(home, usr / kMultiarch.helpers / "signbox-class-archiver");
}

}  // namespace
}  // namespace hosttest
