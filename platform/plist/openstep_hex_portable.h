// The writer's kernel for the digits of data, for any processor: two table
// lookups a byte. openstep_kernels.h picks this or the SSE2 one, which has
// the same name and contract.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ns::plist::detail::writing::portable {

/// Writes hexLength(n, kPretty) bytes at `out`, and may store up to
/// kHexOverrun bytes past them (this one stores none).
template <bool kPretty>
char* writeHex(char* out, const std::uint8_t* bytes, std::size_t n) {
    constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < n; ++i) {
        if (kPretty && i > 0 && i % 4 == 0) *out++ = ' ';
        out[0] = kHex[bytes[i] >> 4];
        out[1] = kHex[bytes[i] & 15];
        out += 2;
    }
    return out;
}

}  // namespace ns::plist::detail::writing::portable
