#include "platform/appkit/alert.h"

#include "platform/appkit/toolkit/backend.h"

namespace ns {

int runAlertPanel(std::optional<std::string> title, std::string message, std::optional<std::string> defaultButton,
                  std::optional<std::string> alternateButton, std::optional<std::string> otherButton) {
    toolkit::AlertRequest request{std::move(title), std::move(message), std::move(defaultButton),
                                  std::move(alternateButton), std::move(otherButton)};
    // Recorded before it runs, so that a transcript read after a failing
    // step still shows the alert the user was looking at.
    toolkit::transcript().alerts.push_back(request);
    return toolkit::backend().runAlert(request);
}

}  // namespace ns
