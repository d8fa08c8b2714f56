// Reading pltool's inputs: a file mapped in place, or a stream read whole.
#pragma once

#include <string>

#include "platform/plist/plist.h"
#include "platform/values/value.h"

namespace pltool {

/// "standard input" for "-", else the path.
std::string inputName(const std::string& path);

/// FILE:LINE:COLUMN: message, FILE:LINE: message, or FILE: message, as far
/// as the error has a position.
std::string located(const std::string& path, const ns::Error& error);

/// Reads and parses FILE, and says in which notation it was; reports on
/// standard error and answers false when it cannot.
bool load(const std::string& path, ns::Value& value, ns::plist::Format* format = nullptr);

/// Leaves the document for the end of the process to free (see input.cpp).
void keepUntilExit(ns::Value& value);

}  // namespace pltool
