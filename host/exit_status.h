// The exit statuses of signbox-host. Scripts and CI tell the outcomes apart
// by these numbers, so they never change meaning.
#pragma once

namespace host {

enum ExitStatus : int {
    kExitConfirmed = 0,      // the connection dictionary was printed
    kExitCancelled = 1,      // the user cancelled; nothing was printed
    kExitUsage = 2,          // bad options, or an unreadable connection or script file
    kExitStartup = 3,        // a module, class or toolkit could not be set up
    kExitScriptStep = 4,     // a script step could not be carried out
    kExitRunFailed = 5,      // the run itself failed (an error escaped the panel, or output failed)
};

}  // namespace host
