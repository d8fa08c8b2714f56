// What the Qt backend's tests share: one application object for the whole
// test process, made the way the host makes it.
#pragma once

#include <memory>

#include "platform/appkit/qt/qt_backend.h"
#include "platform/appkit/qt/qt_driver.h"

namespace qttest {

/// A Qt backend; the first call makes the process's application object.
std::unique_ptr<ns::toolkit::Backend> makeBackend();

}  // namespace qttest
