// The panel object: its registration with the class registry, its class
// hook, its creation, and the table that pairs the interface file's names
// with the panel's references and actions.
#include <array>
#include <type_traits>
#include <utility>

#include "platform/appkit/interface.h"
#include "platform/dqcontrol/panel_controller.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/runtime/class.h"
#include "signbox/jdbc_signbox.h"

namespace signbox {

namespace {

constexpr std::string_view kInterfaceFileName = "JDBCSignbox";
constexpr std::string_view kVersion = "0.7";

void initializeClass(const ns::Class& cls) { ns::NSLog("%@ initialize", cls); }

// Loading the module registers the class and names it as the panel of JDBC
// adaptors; none of the panel's own code runs until the framework first uses
// the class. Naming the panel controller also makes this module refer to a
// class of DQControl, so that loading it loads both framework libraries.
struct ModuleRegistration {
    ModuleRegistration() {
        static const ns::ClassRegistration<JDBCSignbox> registration("JDBCSignbox", "DQSignbox", initializeClass);
        dq::PanelController::declarePanelClass("JDBC", "JDBCSignbox");
    }
} const moduleRegistration;

using Action = void (JDBCSignbox::*)(const ns::View&);

}  // namespace

ns::Object* JDBCSignbox::init() {
    // The base class keeps no state; whatever it answers, this object is the panel.
    (void)dq::Signbox::init();

    if (const ns::Bundle* b = bundle()) {
        ns::InterfaceLoadReport report = ns::loadNibNamed(kInterfaceFileName, *this, *b);
        if (!report.status)
            m_interfaceError = report.status.error.message;
        else if (!jdbcPanel)
            // A file that loads but lacks the window would leave the alert
            // with nothing to say after its colon.
            m_interfaceError = "the interface file " + std::string(kInterfaceFileName) +
                               ".ui holds no window named jdbcPanel";
    } else {
        m_interfaceError = "the panel's class belongs to no bundle";
    }
    versionField.setStringValue(kVersion);
    loadTemplatesAtStartUp();
    loadPopupList();
    return this;
}

std::optional<std::string> JDBCSignbox::unavailableReason() const {
    if (jdbcPanel) return std::nullopt;
    return m_interfaceError.empty() ? std::string("the panel has no window") : m_interfaceError;
}

const ns::Bundle* JDBCSignbox::bundle() const {
    return objectClass() ? ns::Bundle::bundleForClass(*objectClass()) : nullptr;
}

std::string JDBCSignbox::localized(std::string_view key) const {
    const ns::Bundle* b = bundle();
    return b ? b->localizedStringForKey(key, "", "Localized") : std::string(key);
}

namespace {

// Fills a reference with the view, narrowed to the reference's kind.
template <auto Member>
void fill(JDBCSignbox& panel, const ns::View& view) {
    using Handle = std::remove_reference_t<decltype(panel.*Member)>;
    panel.*Member = Handle(view);
}

}  // namespace

bool JDBCSignbox::setOutlet(std::string_view name, const ns::View& view) {
    // The form's fields come from the form's table; these are the others.
    using Setter = void (*)(JDBCSignbox&, const ns::View&);
    static const std::array<std::pair<std::string_view, Setter>, 9> others{{
        {"versionField", fill<&JDBCSignbox::versionField>},
        {"jdbcPanel", fill<&JDBCSignbox::jdbcPanel>},
        {"templatePopup", fill<&JDBCSignbox::templatePopup>},
        {"newButton", fill<&JDBCSignbox::newButton>},
        {"deleteButton", fill<&JDBCSignbox::deleteButton>},
        {"exportButton", fill<&JDBCSignbox::exportButton>},
        {"importButton", fill<&JDBCSignbox::importButton>},
        {"updateConntDictButton", fill<&JDBCSignbox::updateConntDictButton>},
        {"templateNameField", fill<&JDBCSignbox::templateNameField>},
    }};
    for (const FormField& f : formFields()) {
        if (f.outlet == name) {
            this->*f.field = ns::TextField(view);
            return true;
        }
    }
    if (classPathField().outlet == name) {
        this->*classPathField().field = ns::TextField(view);
        return true;
    }
    for (const auto& [outletName, set] : others) {
        if (outletName == name) {
            set(*this, view);
            return true;
        }
    }
    return false;
}

namespace {

const std::array<std::pair<std::string_view, Action>, 10>& actionTable() {
    static const std::array<std::pair<std::string_view, Action>, 10> actions{{
        {"selectLoginTemplate:", &JDBCSignbox::selectLoginTemplate},
        {"newTemplate:", &JDBCSignbox::newTemplate},
        {"deleteTemplate:", &JDBCSignbox::deleteTemplate},
        {"updateConnectDictionary:", &JDBCSignbox::updateConnectDictionary},
        {"setTemplateName:", &JDBCSignbox::setTemplateName},
        {"exportTemplates:", &JDBCSignbox::exportTemplates},
        {"importTemplates:", &JDBCSignbox::importTemplates},
        {"setClasspath:", &JDBCSignbox::setClasspath},
        {"tryConnection:", &JDBCSignbox::tryConnection},
        {"cancelConnection:", &JDBCSignbox::cancelConnection},
    }};
    return actions;
}

}  // namespace

bool JDBCSignbox::respondsToAction(std::string_view action) const {
    for (const auto& entry : actionTable())
        if (entry.first == action) return true;
    return false;
}

void JDBCSignbox::performAction(std::string_view action, const ns::View& sender) {
    for (const auto& [name, perform] : actionTable()) {
        if (name == action) {
            (this->*perform)(sender);
            return;
        }
    }
}

const ns::Dictionary& JDBCSignbox::templateSet() const {
    static const ns::Dictionary empty;
    return loginTemplatesDict ? *loginTemplatesDict : empty;
}

}  // namespace signbox
