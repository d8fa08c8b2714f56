// Loading interface files through the common layer: bundles, senders and the
// lifetime of connections.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/appkit/application.h"
#include "platform/appkit/automation/headless_driver.h"
#include "platform/appkit/headless/headless_backend.h"
#include "platform/appkit/interface.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace ns {
namespace {

// Loads a small interface file from a temporary bundle on the headless backend and checks both the
// load report and the actions that arrive. Loading offers each named object to the owner, which
// keeps the ones it knows and refuses the rest. Actions then come back to the same owner with the
// control that sent them. The fixture installs a fresh backend before each test and removes it
// afterwards.
constexpr const char* kUi = R"(<ui version="4.0">
 <widget class="QDialog" name="panel">
  <widget class="QPushButton" name="goButton">
   <property name="action" stdset="0"><string>go:</string></property>
  </widget>
  <widget class="QPushButton" name="hiddenButton">
   <property name="action" stdset="0"><string>go:</string></property>
  </widget>
 </widget>
</ui>
)";

// Takes only the window and goButton; hiddenButton has no reference but
// still sends its action.
struct Owner : InterfaceOwner {
    View window, go;
    std::vector<View> senders;
    // Returning false marks the name as unknown to this owner: hiddenButton ends up in the
    // report's unknownNames, while its action is connected all the same.
    bool setOutlet(std::string_view name, const View& view) override {
        if (name == "panel") window = view;
        else if (name == "goButton") go = view;
        else return false;
        return true;
    }
    bool respondsToAction(std::string_view action) const override { return action == "go:"; }
    void performAction(std::string_view, const View& sender) override { senders.push_back(sender); }
};

class InterfaceLoading : public ::testing::Test {
protected:
    // The raw pointer is taken before the move because setBackend takes ownership; the driver
    // needs the concrete type later. The temporary ofstream closes at the end of its statement, so
    // the file is complete before a test loads it.
    void SetUp() override {
        auto b = std::make_unique<toolkit::headless::HeadlessBackend>();
        m_backend = b.get();
        toolkit::setBackend(std::move(b));
        std::filesystem::create_directories(m_dir / "Test.bundle" / "Resources");
        std::ofstream(m_dir / "Test.bundle" / "Resources" / "Panel.ui") << kUi;
    }
    // Destroys the backend, so m_backend must not be used after this.
    void TearDown() override {
        toolkit::setBackend(nullptr);
    }
    // ctest runs each test in a process of its own, side by side: one folder
    // per test, or one test's clean-up removes the other's file.
    ns::testing::TemporaryFolder m_folder{"interface-loading"};
    // Initialised from m_folder, so it must stay declared after it.
    std::filesystem::path m_dir = m_folder.folder();
    toolkit::headless::HeadlessBackend* m_backend = nullptr;
};

TEST_F(InterfaceLoading, FindsTheFileAmongTheBundlesResources) {
    Bundle* bundle = Bundle::bundleWithPath((m_dir / "Test.bundle").string());
    ASSERT_TRUE(bundle);
    Owner owner;
    InterfaceLoadReport report = loadNibNamed("Panel", owner, *bundle);
    ASSERT_TRUE(report.status) << report.status.error.message;
    EXPECT_EQ(report.outlets, (std::vector<std::string>{"panel", "goButton"}));
    EXPECT_EQ(report.unknownNames, std::vector<std::string>{"hiddenButton"});
    EXPECT_EQ(report.actions, (std::vector<std::string>{"goButton -> go:", "hiddenButton -> go:"}));

    Owner other;
    InterfaceLoadReport missing = loadNibNamed("Missing", other, *bundle);
    EXPECT_FALSE(missing.status);
    EXPECT_EQ(missing.status.error.message,
              "no interface file 'Missing.ui' among the resources of " + bundle->bundlePath());
    // A failed load hands nothing to the owner.
    EXPECT_TRUE(other.window.isAbsent());
}

TEST_F(InterfaceLoading, ActionsComeWithTheirControlAsSender) {
    Owner owner;
    ASSERT_TRUE(loadInterfaceFile((m_dir / "Test.bundle" / "Resources" / "Panel.ui").string(), owner).status);
    // Steps are queued first because runModalForWindow returns only once the session ends; the
    // last step ends it with code 1, the value expected below.
    toolkit::headless::driverOf(*m_backend).enqueue({toolkit::UserStep::click("goButton"), toolkit::UserStep::click("hiddenButton"),
                                 toolkit::UserStep::run([] { NSApp().stopModalWithCode(1); })});
    ASSERT_EQ(NSApp().runModalForWindow(Window(owner.window)), 1);
    // Asserted, not just expected, since the next lines index both senders.
    ASSERT_EQ(owner.senders.size(), 2u);
    EXPECT_EQ(owner.senders[0], owner.go) << "the sender is the very control the reference holds";
    EXPECT_EQ(owner.senders[1].name(), "hiddenButton") << "a control without a reference still works";
}

}  // namespace
}  // namespace ns
