// The Qt 6 Widgets backend of the toolkit boundary. This header carries no Qt
// type, so the host can install the backend without seeing Qt.
#pragma once

#include <memory>

#include "platform/appkit/toolkit/backend.h"

namespace ns::toolkit {

/// Makes the Qt backend, creating the process's QApplication from the
/// command line when there is none yet. `argc` and `argv` must stay valid for
/// the life of the process, as Qt keeps them. The application object outlives
/// every backend made here, so a process may make one backend after another.
/// Throws std::runtime_error when there is no window system to draw on (no
/// DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), where Qt would end the
/// process.
std::unique_ptr<Backend> makeQtBackend(int& argc, char** argv);

/// Destroys the QApplication that makeQtBackend made, once no backend made
/// here is left. A process that made one calls this before it exits, while
/// Qt's own globals still stand.
void endQtApplication();

}  // namespace ns::toolkit
