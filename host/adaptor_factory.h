// The adaptor the host opens the panel for.
#pragma once

#include <memory>

#include "platform/appkit/toolkit/backend.h"
#include "platform/dqaccess/adaptor.h"
#include "platform/values/value.h"

namespace host {

/// A JDBC adaptor that validates with the real driver in the process's JVM,
/// showing its progress on `toolkit`'s notice, where the user may cancel it.
std::unique_ptr<dq::Adaptor> makeJDBCAdaptor(ns::toolkit::Backend& toolkit);

/// The connection used when none is given: an embedded database in the
/// user's data directory, which its driver creates on the first validation.
ns::Dictionary defaultConnectionDictionary();

}  // namespace host
