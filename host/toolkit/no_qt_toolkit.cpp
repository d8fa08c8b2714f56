// The toolkit glue of a build without Qt: only the headless toolkit exists.
#include "host/toolkit/toolkit.h"

namespace host {

bool installQtToolkit(int&, char**, std::string& error) {
    error = "this signbox-host was built without the Qt toolkit; use '--toolkit headless' with '--script FILE'";
    return false;
}

}  // namespace host
