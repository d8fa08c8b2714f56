// Each vector kernel against its portable sibling, over texts built to land
// every byte that matters (quotes, backslashes, controls, the lead and
// continuation bytes of UTF-8, delimiters) at every place around the edges of
// blocks and windows. The two must give the same answer for every input, so
// that a build without the vector kernels reads and writes the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/plist/openstep_kernels.h"

#if defined(__SSE2__)

namespace ns::plist::detail {
namespace {

// The bytes that end a run or change a class somewhere in the kernels.
const std::string kTrickyBytes = std::string("\"\\\n\t\r\v\f \x01\x1f\x7f/;=,(){}<>[]'aZz09~!", 30) +
                                 "\x80\xbf\xc0\xc1\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xff";

// A text of `filler` with `tricky` at `at`, and texts of random tricky bytes,
// of every length up to a little more than a 64-byte window.
std::vector<std::string> trickyTexts() {
    std::vector<std::string> texts;
    for (char filler : {'a', ' ', '"'})
        for (char tricky : kTrickyBytes)
            for (std::size_t size : {1u, 15u, 16u, 17u, 31u, 33u, 63u, 64u, 65u, 80u})
                for (std::size_t at = 0; at < size; at += (size > 20 && at > 2 && at + 3 < size ? 7 : 1)) {
                    std::string s(size, filler);
                    s[at] = tricky;
                    texts.push_back(s);
                }
    std::mt19937 random(19);
    std::uniform_int_distribution<std::size_t> pick(0, kTrickyBytes.size() - 1), length(1, 80);
    for (int i = 0; i < 4000; ++i) {
        std::string s(length(random), 'a');
        // Mostly plain text, as in files, with a tricky byte here and there.
        for (char& c : s)
            if (random() % 4 == 0) c = kTrickyBytes[pick(random)];
        texts.push_back(s);
    }
    // Well-formed sequences cut by the ends of blocks.
    for (const char* sequence : {"\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xed\x9f\xbf"})
        for (std::size_t at = 0; at < 20; ++at) texts.push_back(std::string(at, 'x') + sequence + std::string(19 - at, 'y'));
    return texts;
}

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

TEST(Kernels, RunScannersAgree) {
    using Skip = const char* (*)(const char*, const char*);
    struct Pair { const char* name; Skip vector, portable; };
    const Pair pairs[] = {
        {"white space", lexing::sse2::skipSpaceRun, lexing::portable::skipSpaceRun},
        {"quoted", lexing::sse2::skipQuotedRun, lexing::portable::skipQuotedRun},
        {"bare", lexing::sse2::skipBareRun, lexing::portable::skipBareRun},
    };
    for (const std::string& text : trickyTexts()) {
        SCOPED_TRACE(printable(text));
        // A buffer of the text's exact size, so that a read past it is an
        // overflow the address sanitizer reports.
        auto copy = std::make_unique<char[]>(text.size());
        std::memcpy(copy.get(), text.data(), text.size());
        const char* end = copy.get() + text.size();
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(pair.name);
            for (const char* from = copy.get(); from <= end; ++from)
                ASSERT_EQ(pair.vector(from, end), pair.portable(from, end)) << "from " << from - copy.get();
        }
    }
}

TEST(Kernels, StringKernelsAgree) {
    for (const std::string& text : trickyTexts()) {
        SCOPED_TRACE(printable(text));
        // Every block of the text, padded past its end.
        std::string padded = text + std::string(quoting::kBlockSize, '\0');
        for (std::size_t at = 0; at < text.size(); ++at) {
            SCOPED_TRACE("block at " + std::to_string(at));
            const char* block = padded.data() + at;
            const quoting::BlockMasks v = quoting::sse2::classifyBlock(block), p = quoting::portable::classifyBlock(block);
            ASSERT_EQ(v.notPlain, p.notPlain);
            ASSERT_EQ(v.stops, p.stops);
            ASSERT_EQ(v.high, p.high);
            const auto ve = quoting::sse2::classifyForEscapes(block), pe = quoting::portable::classifyForEscapes(block);
            ASSERT_EQ(ve.escaped, pe.escaped);
            ASSERT_EQ(ve.high, pe.high);
            // The rest counts only where `high` is set.
            ASSERT_EQ(ve.continuation & ve.high, pe.continuation & pe.high);
            ASSERT_EQ(ve.lead3 & ve.high, pe.lead3 & pe.high);
            ASSERT_EQ(ve.lead4 & ve.high, pe.lead4 & pe.high);
            ASSERT_EQ(ve.checked & ve.high, pe.checked & pe.high);
        }
        // The strings as the writer writes them: each kernel's text, or its
        // call for escapes, with nothing stored past what it returns but
        // within the room it asks for.
        auto write = [&](auto writeString) {
            std::string out(text.size() + 2 + 2 * quoting::kBlockSize, '-');
            char* w = out.data() + 1;
            const char* written = writeString(w);
            EXPECT_EQ(out[0], '-');
            if (!written) return std::string("escapes");
            return std::string(static_cast<const char*>(w), written);
        };
        auto escaped = [](char*) -> char* { return nullptr; };
        std::string vector, portable;
        if (text.size() <= quoting::kBlockSize) {
            ASSERT_EQ(quoting::sse2::shortForm(text), quoting::portable::shortForm(text));
            vector = write([&](char* w) { return quoting::sse2::writeShortString(w, text, escaped); });
            portable = write([&](char* w) { return quoting::portable::writeShortString(w, text, escaped); });
        } else {
            const char* p = text.data();
            const std::size_t n = text.size();
            vector = write([&](char* w) { return quoting::sse2::writeLongString(w, p, n, escaped); });
            portable = write([&](char* w) { return quoting::portable::writeLongString(w, p, n, escaped); });
        }
        ASSERT_EQ(printable(vector), printable(portable));
    }
}

// Short strings held in storage of every size the library gives them: the
// vector kernel reads a block of that storage, past the string's end.
TEST(Kernels, ShortStringsAgreeWhateverTheirStorage) {
    for (const std::string& text : trickyTexts()) {
        if (text.size() > quoting::kBlockSize) continue;
        SCOPED_TRACE(printable(text));
        for (std::size_t capacity : {text.size(), std::size_t{15}, std::size_t{16}, std::size_t{40}}) {
            std::string s;
            s.reserve(capacity);
            s = text;
            ASSERT_EQ(quoting::sse2::shortForm(s), quoting::portable::shortForm(s)) << "capacity " << s.capacity();
        }
    }
}

TEST(Kernels, HexDigitsAgree) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(100);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    bytes[0] = 0x00;
    bytes[1] = 0xFF;
    bytes[2] = 0x9A;
    bytes[3] = 0xA9;
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        SCOPED_TRACE("bytes " + std::to_string(n));
        auto write = [&](auto writeHex, bool pretty) {
            std::string out(writing::hexLength(n, pretty) + writing::kHexOverrun, '-');
            char* end = writeHex(out.data(), bytes.data(), n);
            EXPECT_EQ(static_cast<std::size_t>(end - out.data()), writing::hexLength(n, pretty));
            return std::string(out.data(), end);
        };
        EXPECT_EQ(write(writing::sse2::writeHex<true>, true), write(writing::portable::writeHex<true>, true));
        EXPECT_EQ(write(writing::sse2::writeHex<false>, false), write(writing::portable::writeHex<false>, false));
    }
}

}  // namespace
}  // namespace ns::plist::detail

#endif
