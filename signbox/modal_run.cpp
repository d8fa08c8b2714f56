// The modal run: the panel's contract with the framework, and the two
// actions that end its modal session.
#include <string>

#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/foundation/exception.h"
#include "platform/foundation/log.h"
#include "signbox/jdbc_signbox.h"

namespace signbox {

std::optional<ns::Dictionary> JDBCSignbox::runPanelForAdaptor(dq::Adaptor* adaptor, bool validate,
                                                              bool /*allowsCreation*/) {
    // Without its window the panel cannot ask the user anything. Saying so
    // is better than a run that ends at once as if the user had cancelled;
    // the adaptor is left as it was.
    if (!jdbcPanel) {
        ns::NSRunAlertPanel(localized("Connection Panel Unavailable"),
                            localized("The window of the connection panel could not be loaded: %@"),
                            std::nullopt, std::nullopt, std::nullopt, m_interfaceError);
        return std::nullopt;
    }

    bool succeeded = false;
    std::optional<ns::Dictionary> result;
    setConnectionDictionary(adaptor ? adaptor->connectionDictionary() : std::nullopt);

    do {
        // The adaptor gets ready (for JDBC: the JVM and the driver) while the
        // user reads and types, so that the Connect that follows does not
        // pay for it.
        if (validate && adaptor) adaptor->prepareForValidation(connectionDictionary());
        int code = ns::NSApp().runModalForWindow(jdbcPanel);
        jdbcPanel.orderOut();
        // Only the continue code is tested for: every other code, whoever
        // sent it, cancels.
        if (code != ns::kModalContinueCode) return std::nullopt;

        // Every attempt starts from the copy taken above; only the form differs.
        result = connectionDictionary();
        if (!validate) return result;

        succeeded = true;
        if (adaptor) adaptor->setConnectionDictionary(result);

        std::optional<std::string> failure;
        try {
            ns::NSLog("[%@ assertConnectionDictionaryIsValid]", adaptor);
            if (adaptor) adaptor->assertConnectionDictionaryIsValid();
        } catch (...) {
            failure = ns::reasonOfCurrentException();
        }
        if (failure) {
            // The reason goes in as the argument of "%@", never as the format,
            // so percent signs in it show as they stand.
            ns::NSRunAlertPanel(std::nullopt, "%@", std::nullopt, std::nullopt, std::nullopt, *failure);
            succeeded = false;
        }
    } while (!succeeded);
    return result;
}

std::optional<ns::Dictionary> JDBCSignbox::administrativeConnectionDictionaryForAdaptor(dq::Adaptor*) {
    return std::nullopt;
}

void JDBCSignbox::tryConnection(const ns::View&) { ns::NSApp().stopModalWithCode(ns::kModalContinueCode); }

void JDBCSignbox::cancelConnection(const ns::View&) { ns::NSApp().stopModalWithCode(ns::kModalAbortCode); }

}  // namespace signbox
