// The toolkit glue of a build with Qt: the real window.
#include "host/toolkit/toolkit.h"

#include "platform/appkit/qt/qt_backend.h"
#include "platform/foundation/exception.h"

namespace host {

bool installQtToolkit(int& argc, char** argv, std::string& error) {
    try {
        ns::toolkit::setBackend(ns::toolkit::makeQtBackend(argc, argv));
        return true;
    } catch (...) {
        error = "cannot start the Qt toolkit: " + ns::reasonOfCurrentException();
        return false;
    }
}

}  // namespace host
