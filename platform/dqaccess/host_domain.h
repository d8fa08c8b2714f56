// The user defaults domain of the modeling tool that hosts the panel.
#pragma once

#include <string_view>

namespace dq {

/// The domain the host runs under and the panel keeps its templates in: one
/// name, so that a module's saves land where the host reads ahead.
inline constexpr std::string_view kHostDomainName = "DQModeler";

}  // namespace dq
