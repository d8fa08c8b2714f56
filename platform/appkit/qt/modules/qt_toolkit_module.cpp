// The Qt toolkit as a module: the host loads it only for a run with the real
// window.
#include "platform/appkit/qt/qt_backend.h"
#include "platform/appkit/toolkit/toolkit_registry.h"

namespace {

const ns::toolkit::ToolkitRegistration registration(ns::toolkit::ToolkitKind{
    "qt", [](int& argc, char** argv) { return ns::toolkit::makeQtBackend(argc, argv); },
    [] { ns::toolkit::endQtApplication(); }});

}  // namespace
