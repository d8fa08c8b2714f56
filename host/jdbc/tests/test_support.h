// Shared pieces of the JDBC adaptor's tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/values/value.h"

namespace jdbc::testing {

/// A connection dictionary with the seven keys the panel writes.
ns::Dictionary connection(const std::string& subprotocol, const std::string& subname, const std::string& driver,
                          const std::string& username = "", const std::string& password = "",
                          const std::string& extraClasspath = "");

/// The reason of the exception that validating `dictionary` raises; empty
/// when validation passes. Fails the test when something else is thrown.
std::string validationFailure(const ns::Dictionary& dictionary, int timeoutMilliseconds = 10000);

/// Runs this test program again with only the disabled test `name`
/// (Suite.DISABLED_Test), with `environment` added ("NAME=value"). Returns
/// whether it passed; `output` gets what it wrote.
bool runDisabledTestInFreshProcess(const std::string& name, const std::vector<std::string>& environment,
                                   std::string& output);

}  // namespace jdbc::testing
