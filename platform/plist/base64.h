// Base64, the form of data in XML property lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ns::plist::detail {

void appendBase64(std::string& out, const std::vector<std::uint8_t>& bytes);

/// Decodes `text`, skipping white space; false on any other character outside
/// the alphabet, on misplaced padding and on a truncated final group.
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes);

}  // namespace ns::plist::detail
