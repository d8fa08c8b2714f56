// modeling-tool: a minimal host of the connection panel, built against the
// installed Signbox kit. It loads the Hostmend and Signbox modules from the
// installation, opens the panel for its own adaptor on the headless toolkit,
// plays a user who first forgets the user name, and prints the connection
// dictionary it gets back (OpenStep text).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "model_store_adaptor.h"
#include "platform/appkit/automation/headless_driver.h"
#include "platform/appkit/headless/headless_backend.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dqaccess/connection_keys.h"
#include "platform/dqaccess/host_domain.h"
#include "platform/dqcontrol/panel_controller.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/exception.h"
#include "platform/plist/plist.h"
#include "platform/runtime/class.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "modeling-tool: %s\n", message.c_str());
    return 3;
}

// Loads a module and checks that it registered its class.
bool loadModule(const std::string& folder, const std::string& name, const char* className, std::string& error) {
    const std::string path = (std::filesystem::path(folder) / (name + ".bundle")).string();
    ns::Bundle* bundle = ns::Bundle::bundleWithPath(path);
    if (!bundle) {
        error = "no module at " + path;
        return false;
    }
    if (auto loaded = bundle->load(); !loaded) {
        error = loaded.error.message;
        return false;
    }
    if (!ns::ClassRegistry::classNamed(className)) {
        error = path + " registered no class " + className;
        return false;
    }
    return true;
}

int run(const std::string& moduleFolder) {
    // The panel keeps its templates in the tool's defaults domain.
    ns::UserDefaults::setApplicationDomainName(std::string(dq::kHostDomainName));

    // The toolkit comes first: the panel's window is made when the panel is.
    auto backend = std::make_unique<ns::toolkit::headless::HeadlessBackend>();
    ns::toolkit::headless::HeadlessDriver& user = ns::toolkit::headless::driverOf(*backend);
    ns::toolkit::setBackend(std::move(backend));

    std::string error;
    if (!loadModule(moduleFolder, "Hostmend", "JDBCJVMFix", error)) return fail(error);
    // Its one-time hook adjusts the process; run it before anything starts a JVM.
    ns::ClassRegistry::classNamed("JDBCJVMFix")->ensureInitialized();
    if (!loadModule(moduleFolder, "Signbox", "JDBCSignbox", error)) return fail(error);

    modeling::ModelStoreAdaptor adaptor;
    // A key of the tool's own travels through the panel unchanged.
    ns::Dictionary connection;
    connection.setObject("jdbc", dq::kProtocolKey);
    connection.setObject("h2", dq::kSubprotocolKey);
    connection.setObject("models", dq::kSubnameKey);
    connection.setObject("org.h2.Driver", dq::kDriverNameKey);
    connection.setObject("Inventory", "modelingToolProject");
    adaptor.setConnectionDictionary(connection);

    auto panel = dq::PanelController::shared().panelForAdaptor(adaptor);
    if (!panel) return fail(panel.error.message);
    if (auto why = (*panel)->unavailableReason()) return fail(*why);

    // The user confirms without a user name, reads why the tool refuses,
    // enters one and confirms again.
    using ns::toolkit::UserStep;
    user.enqueue({UserStep::type("usernameField", ""), UserStep::type("passwordField", "secret"),
                  UserStep::click("connectButton"), UserStep::answerAlert(1),
                  UserStep::type("usernameField", "modeler"), UserStep::click("connectButton")});

    std::optional<ns::Dictionary> result = (*panel)->runPanelForAdaptor(&adaptor, true, false);
    if (!result) return fail("the user cancelled");
    for (const auto& alert : ns::toolkit::transcript().alerts)
        std::fprintf(stderr, "modeling-tool: the panel showed: %s\n", alert.message.c_str());
    auto text = ns::plist::writeOpenStep(ns::Value(*result));
    if (!text) return fail("cannot print the dictionary: " + text.error.message);
    std::string printed = *text.value;
    if (printed.empty() || printed.back() != '\n') printed += '\n';
    return std::fputs(printed.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? fail("cannot print the dictionary") : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string moduleFolder = argc > 1 ? argv[1] : SIGNBOX_MODULE_DIR;
    int status = 5;
    try {
        status = run(moduleFolder);
    } catch (...) {
        status = fail(ns::reasonOfCurrentException());
    }
    ns::UserDefaults::synchronizeBeforeExit("modeling-tool");
    // The panel and its window live as long as the process (the panel has no
    // tear-down); the toolkit goes first, so that no window outlives it.
    ns::toolkit::setBackend(nullptr);
    return status;
}
