/*
 * Checks how bundles are found, loaded and searched for resources, against one really built module
 * and throwaway directories. A successful load() cannot be undone and also touches the
 * process-wide class registry, so that test runs in a forked child, which sends its failures back
 * as text, empty when all held. The remaining tests stay in the test process, because their loads
 * fail or they only look things up. Bundle objects they create stay in the process-wide table
 * after the temporary folders are done with.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/tests/child_process.h"
#include "platform/foundation/tests/scoped_environment.h"
#include "platform/foundation/tests/temporary_folder.h"
#include "platform/runtime/class.h"

using ns::Bundle;
using ns::testing::ChildChecks;
using ns::testing::TemporaryFolder;

namespace {
const std::string kProbeBundle = SIGNBOX_TEST_BUNDLE_DIR "/Probe.bundle";
}  // namespace

TEST(BundleLoading, RegistersTheModulesClassesAndRunsNoneOfThem) {
    std::string failures = ns::testing::runInChild([] {
        ChildChecks check;
        std::vector<std::string> lines;
        // Installed before load(), so that a class hook running too early would leave a line
        // behind.
        ns::setLogSink([&](std::string_view line) { lines.emplace_back(line); });

        Bundle* bundle = Bundle::bundleWithPath(kProbeBundle);
        check.expect(bundle != nullptr, "the bundle exists");
        if (!bundle) return check.failures();
        check.expect(ns::ClassRegistry::classNamed("ProbeWidget") == nullptr, "not registered before loading");
        auto loaded = bundle->load();
        check.expect(static_cast<bool>(loaded), "loads: " + loaded.error.message);
        // The second call returns at the loaded flag, without another dlopen.
        check.expect(static_cast<bool>(bundle->load()), "loading again succeeds");
        check.expect(bundle->isLoaded(), "isLoaded");

        const ns::Class* widget = ns::ClassRegistry::classNamed("ProbeWidget");
        const ns::Class* base = ns::ClassRegistry::classNamed("ProbeBase");
        check.expect(widget && base, "the module's class and its library's class are registered");
        if (!widget || !base) return check.failures();
        check.expect(widget->superclass() == base, "the base class comes from the library");
        check.expect(!widget->isInitialized() && !base->isInitialized(), "no hook ran at load");
        check.expect(lines.empty(), "nothing logged at load");

        check.expect(Bundle::bundleForClass(*widget) == bundle, "the module's class belongs to its bundle");
        check.expect(Bundle::bundleForClass(*base) == Bundle::mainBundle(),
                     "a class of a library the module pulled in does not");
        check.expectEqual(bundle->resourcePath(), bundle->bundlePath() + "/Resources", "resourcePath");
        // "Probe" is the directory name without ".bundle", the fallback when no Info.plist names
        // an executable.
        check.expectEqual(bundle->executablePath(), bundle->bundlePath() + "/Probe", "executablePath");

        // Two creations but only two lines expected: the first runs both hooks, the second none.
        widget->create();
        widget->create();
        check.expectEqual(lines, std::vector<std::string>{"ProbeBase initialize", "ProbeWidget initialize"},
                          "each hook logged once, the base's first");

        // The default must be read before the setter below changes it; the child's exit discards
        // the change.
        check.expect(Bundle::usesFastJavaBundleSetup(), "fast Java set-up is on by default");
        check.expect(Bundle::javaClassPathOfLoadedBundles().empty(), "no archives while it is on");
        Bundle::_setUsesFastJavaBundleSetup(false);
        std::string java = bundle->resourcePath() + "/Java/";
        check.expectEqual(Bundle::javaClassPathOfLoadedBundles(),
                          std::vector<std::string>{java + "alpha.jar", java + "zeta.jar"},
                          "the loaded bundle's archives, sorted, without other files");
        return check.failures();
    });
    EXPECT_EQ(failures, "");
}

TEST(BundleLoading, AMissingOrBrokenModuleGivesAnErrorNamingThePath) {
    TemporaryFolder dir;
    dir.mkdir("Empty.bundle/Resources");
    dir.write("Corrupt.bundle/Corrupt", "this is not a shared object\n");
    // Joined to the bundle path, this name reaches the real file written above, so only the
    // plain-name check, which rejects any "/", can refuse it.
    dir.write("Escaping.bundle/Resources/Info.plist", R"({ NSExecutable = "../Corrupt.bundle/Corrupt"; })");
    // Bundles store canonical paths and put them in their errors, so the expected texts need the
    // canonical root even if the temporary folder lies behind a symbolic link.
    const std::string root = std::filesystem::canonical(dir.path()).string();

    struct Case {
        const char* name;
        std::string bundle;
        // Only a prefix is compared, because for the corrupt file the words after the path come
        // from the dynamic loader.
        std::string expectedStart;
    };
    const Case cases[] = {
        {"no shared object", "Empty.bundle",
         "Cannot load bundle " + root + "/Empty.bundle: no executable " + root + "/Empty.bundle/Empty"},
        {"not a shared object", "Corrupt.bundle",
         "Cannot load bundle " + root + "/Corrupt.bundle: " + root + "/Corrupt.bundle/Corrupt: "},
        {"executable outside the bundle", "Escaping.bundle",
         "Cannot load bundle " + root + "/Escaping.bundle: NSExecutable in Resources/Info.plist must name a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle* bundle = Bundle::bundleWithPath(dir.path() + "/" + c.bundle);
        ASSERT_NE(bundle, nullptr);
        auto loaded = bundle->load();
        EXPECT_FALSE(loaded);
        const std::string& error = loaded.error.message;
        EXPECT_EQ(error.substr(0, c.expectedStart.size()), c.expectedStart) << error;
        EXPECT_FALSE(bundle->isLoaded());
        // A failed load leaves the loaded flag unset, so this call goes through every step again.
        EXPECT_FALSE(bundle->load()) << "a second attempt fails the same way";
    }
    EXPECT_EQ(Bundle::bundleWithPath(dir.path() + "/Missing.bundle"), nullptr);
}

TEST(BundleLookup, OneObjectPerDirectory) {
    TemporaryFolder dir;
    dir.mkdir("X.bundle/Resources");
    std::filesystem::create_directory_symlink(dir.path() + "/X.bundle", dir.path() + "/Link.bundle");
    Bundle* bundle = Bundle::bundleWithPath(dir.path() + "/X.bundle");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(Bundle::bundleWithPath(dir.path() + "/./X.bundle/"), bundle);
    EXPECT_EQ(Bundle::bundleWithPath(dir.path() + "/Link.bundle"), bundle);
    EXPECT_EQ(Bundle::bundleWithPath(dir.write("file", "x")), nullptr) << "a file is no bundle";

    // NSObject is registered by the program, not by a loading bundle, so it falls to the main
    // bundle.
    const ns::Class* root = ns::ClassRegistry::classNamed("NSObject");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Bundle::bundleForClass(*root), Bundle::mainBundle());
    EXPECT_NE(Bundle::mainBundle(), nullptr);
}

TEST(BundleResources, PathForResourcePrefersTheLanguageFolders) {
    TemporaryFolder dir;
    // Makes "de" the first preferred language; with no de.lproj present, its folder is found under
    // the OpenStep name German.lproj.
    ns::testing::ScopedEnvironment language("LANGUAGE", "de");
    dir.write("R.bundle/Resources/German.lproj/Panel.ui", "de");
    dir.write("R.bundle/Resources/Panel.ui", "plain");
    dir.write("R.bundle/Resources/Other.ui", "plain");
    Bundle* bundle = Bundle::bundleWithPath(dir.path() + "/R.bundle");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->pathForResource("Panel", "ui"), bundle->resourcePath() + "/German.lproj/Panel.ui");
    EXPECT_EQ(bundle->pathForResource("Other", "ui"), bundle->resourcePath() + "/Other.ui");
    // An empty type adds no dot, so the name may carry its own extension.
    EXPECT_EQ(bundle->pathForResource("Other.ui", ""), bundle->resourcePath() + "/Other.ui");
    EXPECT_EQ(bundle->pathForResource("Missing", "ui"), std::nullopt);
}
