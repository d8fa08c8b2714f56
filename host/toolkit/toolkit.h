// The window toolkit the host installs for a run with a real window.
#pragma once

#include <string>

namespace host {

/// Installs the Qt toolkit, which takes its own command-line options from
/// `argc` and `argv`. False with `error` when this build has no Qt toolkit or
/// it cannot start.
bool installQtToolkit(int& argc, char** argv, std::string& error);

}  // namespace host
