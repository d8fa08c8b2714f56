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

/// Ends the process with `status` when its adaptor started a JVM, leaving
/// the JVM to the end of the process instead of tearing it down under a
/// warm-up or a driver still at work; otherwise returns `status` for main
/// to return. Called last, once the user defaults are stored.
int endProcess(int status);

/// The connection used when none is given: an embedded database in the
/// user's data directory, which its driver creates on the first validation.
ns::Dictionary defaultConnectionDictionary();

}  // namespace host
