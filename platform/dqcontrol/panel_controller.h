// The framework's panel controller: which panel class serves which kind of
// adaptor, and the panels it created (one per class, kept for the life of the
// process, since panels have no tear-down).
#pragma once

#include <string>
#include <string_view>

#include "platform/dqaccess/signbox.h"
#include "platform/result/result.h"

namespace dq {

class PanelController {
public:
    static PanelController& shared();

    /// Declares that panel class `panelClassName` serves adaptors named
    /// `adaptorName`; a module does this when it loads. Runs no code of the class.
    static void declarePanelClass(std::string adaptorName, std::string panelClassName);

    /// The panel class name declared for `adaptorName`; empty when none.
    std::string panelClassNameForAdaptorName(std::string_view adaptorName) const;

    /// The panel for `adaptor`: created through the class registry on first
    /// use, then kept. An error saying why when no loaded class serves it or
    /// creation fails; a panel given is never null.
    ns::Result<Signbox*> panelForAdaptor(const Adaptor& adaptor);
    /// The panel of class `className`, created on first use.
    ns::Result<Signbox*> panelOfClass(std::string_view className);
};

}  // namespace dq
