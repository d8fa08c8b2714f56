// The scanners that step over runs of one character class, several bytes at
// a time: the vector ones where the processor has them, else the portable
// ones. Both sets are built where they can be, so that tests hold each to the
// character table.
#pragma once

#include "platform/plist/openstep_scan_portable.h"

#if defined(__SSE2__)
#include "platform/plist/openstep_scan_sse2.h"
#endif

namespace ns::plist::detail::lexing {

#if defined(__SSE2__)
namespace scanners = sse2;
#else
namespace scanners = portable;
#endif

using scanners::skipBareRun;
using scanners::skipQuotedRun;
using scanners::skipSpaceRun;

}  // namespace ns::plist::detail::lexing
