// The embedding kit: a modeling tool of its own (examples/modeling-tool),
// built outside the project against an installed copy, opens the panel for
// its own adaptor and gets the dictionary back.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_process.h"
#include "printed_output.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

// The example prints the dictionary it got as one OpenStep dictionary, not
// in signbox-host's output format.
ns::Dictionary printedDictionary(const std::string& text) {
    auto parsed = ns::plist::parse(text);
    EXPECT_TRUE(parsed && parsed.value->dictionary()) << text;
    return parsed && parsed.value->dictionary() ? *parsed.value->dictionary() : ns::Dictionary{};
}

// A host built with the kit takes the kit's sanitizers, as it links its libraries.
const std::string kSanitizers = SIGNBOX_SANITIZED ? "-fsanitize=address,undefined -fno-omit-frame-pointer" : "";

HostRun configure(const TemporaryHome& home, const fs::path& source, const fs::path& build, const fs::path& prefix) {
    std::vector<std::string> arguments{"-S", source.string(), "-B", build.string(), "-G", "Ninja",
                                       "-DCMAKE_PREFIX_PATH=" + prefix.string()};
    if (!kSanitizers.empty())
        arguments.insert(arguments.end(), {"-DCMAKE_CXX_FLAGS=" + kSanitizers, "-DCMAKE_EXE_LINKER_FLAGS=" + kSanitizers});
    return runHost(home, arguments, {}, 300, "/usr/bin/cmake");
}

// The build installed into a staging folder of the home, as a package build
// stages it: the prefix inside that folder, or nothing when the install
// failed (which the test is told with cmake's output).
fs::path installStaged(const TemporaryHome& home) {
    const fs::path staging = fs::path(home.path()) / "staging";
    HostRun install = runHost(home, {"--install", SIGNBOX_BINARY_DIR}, {{"DESTDIR", staging.string()}}, 300,
                              "/usr/bin/cmake");
    EXPECT_EQ(install.status, 0) << install.out << install.err;
    if (install.status != 0) return {};
    return staging / fs::path(SIGNBOX_INSTALL_PREFIX).relative_path();
}

TEST(EmbeddingKit, TheExampleModelingToolBuildsAgainstAStagedInstallAndGetsItsDictionary) {
    TemporaryHome home;
    const fs::path prefix = installStaged(home);
    ASSERT_FALSE(prefix.empty()) << "the build could not be installed into a staging folder";
    for (const char* header : {"platform/dqaccess/adaptor.h", "platform/dqcontrol/panel_controller.h",
                               "platform/appkit/headless/headless_backend.h"})
        EXPECT_TRUE(fs::is_regular_file(prefix / "include/signbox" / header)) << header;

    const fs::path build = fs::path(home.path()) / "modeling-tool";
    HostRun configured = configure(home, fs::path(SIGNBOX_SOURCE_DIR) / "examples/modeling-tool", build, prefix);
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    HostRun built = runHost(home, {"--build", build.string()}, {}, 300, "/usr/bin/cmake");
    ASSERT_EQ(built.status, 0) << built.out << built.err;

    HostRun run = runHost(home, {}, {}, 120, (build / "modeling-tool").string());
    ASSERT_EQ(run.status, 0) << run.err;
    // The tool's own rule refused the first try, and the panel said why.
    EXPECT_EQ(run.countErrLines("refused: The modeling tool keeps its models under a user name"), 1) << run.err;
    EXPECT_EQ(run.countErrLines("the panel showed: The modeling tool keeps its models under a user name"), 1)
        << run.err;
    EXPECT_EQ(run.countErrLines("assertConnectionDictionaryIsValid]"), 2) << run.err;
    const ns::Dictionary dictionary = printedDictionary(run.out);
    EXPECT_EQ(stringAt(dictionary, {"username"}), "modeler");
    EXPECT_EQ(stringAt(dictionary, {"password"}), "secret");
    EXPECT_EQ(stringAt(dictionary, {"modelingToolProject"}), "Inventory") << "a key of the tool's own is kept";
}

// Without CMake: the same tool compiled by hand with what pkg-config says.
TEST(EmbeddingKit, PkgConfigGivesWhatTheExampleNeedsToBuildAndRun) {
    if (!fs::exists("/usr/bin/pkg-config")) GTEST_SKIP() << "pkg-config is not installed (the Debian package pkg-config)";
    TemporaryHome home;
    const fs::path prefix = installStaged(home);
    ASSERT_FALSE(prefix.empty()) << "the build could not be installed into a staging folder";
    const fs::path example = fs::path(SIGNBOX_SOURCE_DIR) / "examples/modeling-tool";
    const fs::path tool = fs::path(home.path()) / "modeling-tool";
    const std::string command = R"(modules=$(pkg-config --variable=modules signbox) && c++ -std=c++20 )" +
                                kSanitizers + R"( "-DSIGNBOX_MODULE_DIR=\"$modules\"" ')" + (example / "main.cpp").string() +
                                "' '" + (example / "model_store_adaptor.cpp").string() + "' -o '" + tool.string() +
                                "' $(pkg-config --cflags --libs signbox)";
    HostRun built = runHost(home, {"-c", command},
                            {{"PKG_CONFIG_PATH", (prefix / SIGNBOX_INSTALL_LIBDIR / "pkgconfig").string()}}, 300,
                            "/bin/sh");
    ASSERT_EQ(built.status, 0) << command << "\n" << built.out << built.err;
    HostRun run = runHost(home, {}, {}, 120, tool.string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(stringAt(printedDictionary(run.out), {"username"}), "modeler");
}

// The kit's libraries carry the minor version in their SONAME, so a kit of
// another minor version must not be taken for this one.
TEST(EmbeddingKit, AnotherMinorVersionIsNotFound) {
    TemporaryHome home;
    const fs::path prefix = installStaged(home);
    ASSERT_FALSE(prefix.empty()) << "the build could not be installed into a staging folder";
    struct Case {
        const char* version;
        bool found;
    };
    const Case cases[] = {{SIGNBOX_VERSION, true}, {"0.6", false}, {"0.8", false}, {"1.0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const fs::path source = fs::path(home.path()) / (std::string("probe-") + c.version);
        fs::create_directories(source);
        home.writeFile(source.filename().string() + "/CMakeLists.txt",
                       "cmake_minimum_required(VERSION 3.25)\nproject(Probe LANGUAGES CXX)\n"
                       "find_package(Signbox " + std::string(c.version) + " CONFIG REQUIRED)\n");
        HostRun configured = configure(home, source, source / "build", prefix);
        EXPECT_EQ(configured.status == 0, c.found) << configured.out << configured.err;
    }
}

}  // namespace
}  // namespace hosttest
