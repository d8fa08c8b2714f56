// How long the OpenStep text of a value will be, worked out before it is
// written so that the text is allocated once.
#pragma once

#include <cstddef>

#include "platform/values/value.h"

namespace ns::plist::detail::writing {

/// The length of the text of `value` as the writer writes it (`pretty` or
/// compact), or close to it: the leaves are measured (long strings by their
/// length alone), containers of up to 128 items are walked whole, and larger
/// ones are judged from a sample of their items, since a second walk over a
/// large tree costs a good part of writing it; a little is added for what a
/// sample may miss. Nodes nested deeper than the writer writes count
/// nothing.
std::size_t expectedLength(const Value& value, bool pretty);

}  // namespace ns::plist::detail::writing
