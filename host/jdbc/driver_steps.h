// The steps of a check that a warm-up takes too: inside the adaptor only,
// since they speak JNI.
#pragma once

#include <jni.h>

#include <optional>
#include <string>
#include <vector>

#include "host/jdbc/class_path.h"
#include "host/jdbc/connection_check.h"

namespace jdbc::detail {

/// Why the extra class path cannot be used as it stands (entries that do not
/// exist or cannot be read), naming them; none when it can.
std::optional<std::string> classPathProblem(const ClassPathCheck& check);

/// The driver object `request` names, loaded the way a check loads it: from
/// the extra class path first, then from the default drivers, and kept for
/// later checks. A local reference, or null with `reason` set; what the
/// driver says has `secrets` masked.
jobject resolveDriver(JNIEnv* env, const ConnectionRequest& request, const ClassPathCheck& classPath,
                      const std::vector<std::string>& secrets, std::string& reason);

/// Opens a connection to `url` through `driver` as `username` and closes it
/// again, with the time bounds of `request`. None when that worked, else the
/// reason, with `secrets` masked in what the driver says. When one stands in
/// what it answers to the connect, and time allows, the driver is asked once
/// more with decoys, and only the secrets it repeats are masked (see
/// driver_text.h); that is a second login attempt.
std::optional<std::string> openAndClose(JNIEnv* env, jobject driver, const ConnectionRequest& request,
                                        const std::string& url, const std::string& username,
                                        const std::string& password, const std::vector<std::string>& secrets);

}  // namespace jdbc::detail
