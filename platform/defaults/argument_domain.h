// The argument domain: defaults given on the command line as "-Key value".
#pragma once

#include <string>
#include <vector>

#include "platform/values/value.h"

namespace ns::defaults {

/// Builds the argument domain from a process's arguments, the program's name
/// first. Each argument "-Key" (one dash, then a name) followed by another
/// argument sets Key to that argument, read as a property list when it parses
/// as one ("(a, b)", "{k = v;}") and as a plain string otherwise; the value is
/// consumed, so "-Key -1" sets Key to "-1". Options with two dashes and a
/// "-Key" with nothing after it set nothing. A later pair wins.
Dictionary argumentDomainFrom(const std::vector<std::string>& arguments);

}  // namespace ns::defaults
