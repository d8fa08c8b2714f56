// The registry's data against what the toolkits register.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/appkit/automation/user_step.h"
#include "platform/appkit/toolkit/known_toolkits.h"
#include "platform/appkit/toolkit/toolkit_registry.h"

namespace ns::toolkit {

namespace {

// A host asks for a toolkit by its entry's name, so every name is taken once,
// and each need has a toolkit a host falls back on.
TEST(KnownToolkits, NamesAreUniqueAndEachNeedHasADefault) {
    std::set<std::string_view> names;
    for (const KnownToolkit& toolkit : knownToolkits()) {
        SCOPED_TRACE(std::string(toolkit.name));
        EXPECT_TRUE(names.insert(toolkit.name).second);
        EXPECT_EQ(knownToolkitNamed(toolkit.name), &toolkit);
        EXPECT_FALSE(toolkit.title.empty());
    }
    EXPECT_EQ(knownToolkitNamed("gtk"), nullptr);
    EXPECT_NE(firstToolkitThatNeeds(ToolkitNeed::Display), nullptr);
    EXPECT_NE(firstToolkitThatNeeds(ToolkitNeed::Script), nullptr);
}

// A toolkit that no module holds is linked by the host, so it must be
// registered as soon as the libraries are loaded, with an automation whose
// driver plays the user on the backend it makes.
TEST(KnownToolkits, ALinkedToolkitIsRegisteredWithADriverForItsBackend) {
    int found = 0;
    for (const KnownToolkit& toolkit : knownToolkits()) {
        if (!toolkit.module.empty()) continue;
        SCOPED_TRACE(std::string(toolkit.name));
        ++found;
        const ToolkitKind* kind = toolkitNamed(toolkit.name);
        const ToolkitAutomation* automation = toolkitAutomationNamed(toolkit.name);
        ASSERT_NE(kind, nullptr);
        ASSERT_NE(automation, nullptr);
        int argc = 0;
        char* argv[] = {nullptr};
        std::unique_ptr<Backend> backend = kind->makeBackend(argc, argv);
        ASSERT_NE(backend, nullptr);
        EXPECT_NE(automation->driverOf(*backend), nullptr);
    }
    EXPECT_GT(found, 0);
}

}  // namespace

}  // namespace ns::toolkit
