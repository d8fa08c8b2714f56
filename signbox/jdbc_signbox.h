// JDBCSignbox: the connection panel of the JDBC adaptor.
//
// The framework creates one panel through the class registry and keeps it.
// The panel shows an adaptor's connection dictionary in its form, lets the
// user pick and maintain named connection templates kept in the user's
// defaults, exports and imports them as property-list files, and hands back
// the dictionary the user confirmed, validated by the adaptor when asked.
//
// Everything runs on the main thread: the actions run one at a time inside
// the modal session of runPanelForAdaptor, and the alerts and file panels
// they open nest inside it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/appkit/interface.h"
#include "platform/appkit/view.h"
#include "platform/dqaccess/signbox.h"
#include "platform/values/value.h"

namespace ns {
class Bundle;
class UserDefaults;
}

namespace signbox {

class JDBCSignbox : public dq::Signbox, public ns::InterfaceOwner {
public:
    /// Loads the window from the interface file, shows the version, loads the
    /// template set (the built-in templates when the defaults hold none) and
    /// fills the template pop-up. Writes nothing, reports nothing.
    ns::Object* init() override;

    // The connection form.

    /// Shows `dictionary` in the form and keeps a copy of it for the keys
    /// the form does not show; none counts as an empty dictionary. Leaves the
    /// panel in the no-template state with the user-name field focused.
    void setConnectionDictionary(const std::optional<ns::Dictionary>& dictionary);
    /// A new dictionary: the copy kept by setConnectionDictionary with the
    /// form's texts written over it. Owned by the caller.
    ns::Dictionary connectionDictionary() const;
    void clearFields();
    void unselectTemplate();
    void setClasspath(const ns::View& sender);

    // The modal run.

    /// Shows the panel for `adaptor` until the user confirms or cancels.
    /// Returns none on cancel. With `validate`, a confirmed dictionary is set
    /// on the adaptor and asserted; a failure is shown and the panel shown
    /// again, as often as it takes. `allowsCreation` changes nothing.
    std::optional<ns::Dictionary> runPanelForAdaptor(dq::Adaptor* adaptor, bool validate,
                                                     bool allowsCreation) override;
    /// The panel offers no administrative connection: always none.
    std::optional<ns::Dictionary> administrativeConnectionDictionaryForAdaptor(dq::Adaptor* adaptor) override;
    /// What kept the window from loading, when there is no window.
    std::optional<std::string> unavailableReason() const override;
    void tryConnection(const ns::View& sender);
    void cancelConnection(const ns::View& sender);

    // The template store.

    void loadPopupList();
    /// Writes the template set into the persistent domain "DQModeler",
    /// keeping the domain's other keys and the templates other panels saved
    /// meanwhile that this one did not change. Once stored, the panel holds
    /// and shows the set as stored, with its selection and form kept; after
    /// a failed store it keeps its own set.
    void saveToDefaults();

    // Template editing.

    void selectLoginTemplate(const ns::View& sender);
    void newTemplate(const ns::View& sender);
    void deleteTemplate(const ns::View& sender);
    void updateConnectDictionary(const ns::View& sender);
    void setTemplateName(const ns::View& sender);

    // Template files.

    void exportTemplates(const ns::View& sender);
    void importTemplates(const ns::View& sender);

    // The interface file's owner: references and actions by name.

    bool setOutlet(std::string_view name, const ns::View& view) override;
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, const ns::View& sender) override;

    /// The template set; empty before init.
    const ns::Dictionary& templateSet() const;

private:
    /// A text field of the connection form: the connection key it shows, the
    /// interface reference that fills it, and what it shows when a
    /// dictionary lacks the key.
    struct FormField {
        std::string_view key;
        std::string_view outlet;
        ns::TextField JDBCSignbox::*field;
        std::string_view absentAs;
    };
    /// The six fields a connection dictionary and a template fill, in the
    /// order they are set (form_fields.cpp). The class path is not among
    /// them: it follows its own rule (classPathField).
    static std::span<const FormField> formFields();
    static const FormField& classPathField();

    // Helpers shared by the files below; each lives beside the operations
    // that need it.
    const ns::Bundle* bundle() const;
    std::string localized(std::string_view key) const;
    void loadTemplatesAtStartUp();
    /// How a save puts the panel's set into the domain: its own changes onto
    /// what is stored now (edits), or the set in place of it (an import).
    enum class TemplateSave { OwnChanges, WholeSet };
    void saveTemplates(TemplateSave how);
    /// After a save: the set stored now becomes the panel's, and the pop-up
    /// shows it with the selection kept.
    void takeStoredTemplates(ns::UserDefaults& defaults);
    /// Selects the item of the template `name`, if it has one.
    void selectTemplateItem(const std::string& name);
    std::string unusedTemplateName(const std::string& base) const;
    bool consentToReplace(const std::string& name);

    // Interface references, filled by the interface file.
    ns::TextField jdbcDriverField;
    ns::TextField parametersField;
    ns::TextField passwordField;
    ns::TextField usernameField;
    ns::TextField versionField;
    ns::TextField protocolField;
    ns::TextField subprotocolField;
    ns::Window jdbcPanel;
    ns::PopUpButton templatePopup;
    ns::Button newButton;
    ns::Button deleteButton;
    ns::Button exportButton;
    ns::Button importButton;
    ns::Button updateConntDictButton;
    ns::TextField templateNameField;
    ns::TextField classpathField;

    // Owned by the panel.
    std::optional<ns::Dictionary> extraInfoDictionary;
    std::optional<ns::Dictionary> loginTemplatesDict;
    // The template set as this panel last read it from, or saved it to, the
    // domain "DQModeler": what its next save is compared against.
    ns::Dictionary m_templatesAsSaved;

    // Why the interface file could not be loaded, for the user when a run
    // finds no window to show.
    std::string m_interfaceError;
};

}  // namespace signbox
