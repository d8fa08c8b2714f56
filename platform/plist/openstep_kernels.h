// The vector kernels of the OpenStep reader and writer, and the one place
// that picks which set a build runs. Each kernel comes as a pair of sibling
// files with the same names and contracts in two namespaces: `sse2`, which
// every x86-64 processor has, and `portable`, for any processor. Grammar
// code calls them through `kernels::`, and never tests for the processor
// itself:
//
//   reading   lexing::kernels    openstep_scan_sse2.h / openstep_scan_portable.h
//   strings   quoting::kernels   openstep_quoting_sse2.h / openstep_quoting_portable.h
//   data      writing::kernels   openstep_hex_sse2.h / openstep_hex_portable.h
//
// Both sets are built wherever they can be, so that tests hold each vector
// kernel to its portable sibling. Defining NS_PLIST_PORTABLE_KERNELS makes a
// build run the portable set on any processor.
#pragma once

#include "platform/plist/openstep_hex_portable.h"
#include "platform/plist/openstep_quoting_portable.h"
#include "platform/plist/openstep_scan_portable.h"

#if defined(__SSE2__)
#include "platform/plist/openstep_hex_sse2.h"
#include "platform/plist/openstep_quoting_sse2.h"
#include "platform/plist/openstep_scan_sse2.h"
#endif

namespace ns::plist::detail {

#if defined(__SSE2__) && !defined(NS_PLIST_PORTABLE_KERNELS)
namespace lexing { namespace kernels = sse2; }
namespace quoting { namespace kernels = sse2; }
namespace writing { namespace kernels = sse2; }
#else
namespace lexing { namespace kernels = portable; }
namespace quoting { namespace kernels = portable; }
namespace writing { namespace kernels = portable; }
#endif

}  // namespace ns::plist::detail
