#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/plist/openstep_kernels.h"
#include "platform/plist/openstep_quoting.h"
#include "platform/plist/openstep_reals.h"
#include "platform/plist/plist.h"
#include "platform/plist/tests/print_value.h"
#include "platform/plist/typed_values.h"

namespace ns::plist {
namespace {

std::string compact(const Value& v) {
    auto r = writeOpenStep(v, Style::Compact);
    EXPECT_TRUE(r.value) << r.error.message;
    return r.value.value_or("");
}

// The text the writer gives well-formed UTF-8 between its quotes: each
// character outside ASCII as `\U` and four upper-case hexadecimal digits, a
// surrogate pair beyond the first plane; ASCII as it is.
std::string escapedAscii(std::string_view s) {
    std::string out;
    char unit[16];
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) {
            out += s[i++];
            continue;
        }
        const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        std::uint32_t cp = lead & (0x7Fu >> n);
        for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            std::snprintf(unit, sizeof unit, "\\U%04X", 0xD800 + ((cp - 0x10000) >> 10));
            out += unit;
            cp = 0xDC00 + ((cp - 0x10000) & 0x3FF);
        }
        std::snprintf(unit, sizeof unit, "\\U%04X", cp);
        out += unit;
    }
    return out;
}

TEST(OpenStepWriter, QuotesEverythingButLettersAndDigits) {
    struct Case { const char* name; std::string value; std::string_view written; };
    const Case cases[] = {
        {"letters and digits", "Oracle11g", "Oracle11g"},
        {"empty", "", R"("")"},
        {"punctuation a reader takes bare", "a.b/c:d-e_f$", R"("a.b/c:d-e_f$")"},
        {"comment opener", "a//b", R"("a//b")"},
        {"semicolon", "a;b", R"("a;b")"},
        {"space", "a b", R"("a b")"},
        {"quote and backslash", "say \"\\\"", R"("say \"\\\"")"},
        {"control characters", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {"other controls as octal", std::string("\x01\x1f\x7f\0", 4), R"("\001\037\177\000")"},
        {"non-ASCII as \\U escapes", "M\xC3\xBCller \xE2\x82\xAC", R"("M\U00FCller \U20AC")"},
        {"beyond the first plane as a surrogate pair", "\xF0\x9F\x98\x80", R"("\UD83D\UDE00")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compact(Value(c.value)), c.written);
        EXPECT_EQ(*parse(c.written).value, Value(c.value));
        // Keys follow the same rule.
        EXPECT_EQ(compact(Value(Dictionary{{c.value, "v"}})), "{" + std::string(c.written) + "=v;}");
    }
}

TEST(OpenStepWriter, PrettyAndCompactLayouts) {
    Value v(Dictionary{{"name", "x"},
                       {"record", Value(Dictionary{{"a", "1"}})},
                       {"list", Value(Array{"p", Value(Array{})})},
                       {"empty", Value(Dictionary{})},
                       {"data", Value(Data{{0, 1, 2, 3, 0xfe, 0xff}})}});
    EXPECT_EQ(*writeOpenStep(v).value,
              "{\n\tname = x;\n\trecord = {\n\t\ta = 1;\n\t};\n\tlist = (\n\t\tp,\n\t\t()\n\t);\n"
              "\tempty = {};\n\tdata = <00010203 feff>;\n}\n");
    EXPECT_EQ(compact(v), "{name=x;record={a=1;};list=(p,());empty={};data=<00010203feff>;}");
}

TEST(OpenStepWriter, TypedValuesReadBackExactly) {
    const Value values[] = {
        Value::integer(INT64_MIN), Value::integer(0), Value::real(0.1 + 0.2), Value::real(-0.0),
        Value::real(1e-310), Value::real(std::numeric_limits<double>::max()), Value::real(INFINITY),
        Value::real(NAN), Value::boolean(true), Value::boolean(false), Value(Date{978307200}),
        Value(Date{978307200.123456789}), Value(Date{-62135596800.0}), Value(Date{-0.75}),
    };
    for (const auto& v : values) {
        std::string text = compact(v);
        SCOPED_TRACE(text);
        auto back = parse(text);
        ASSERT_TRUE(back.value) << back.error.text();
        EXPECT_EQ(*back.value, v);
    }
    EXPECT_EQ(compact(Value::real(0.1 + 0.2)), "<*R0.30000000000000004>");
    EXPECT_EQ(compact(Value(Date{978307200.5})), "<*D2001-01-01 00:00:00.5 +0000>");
    EXPECT_EQ(compact(Value::boolean(true)), "<*BY>");
}

struct Handle : Opaque {
    std::string description() const override { return "<JDBC handle>"; }
};

TEST(OpenStepWriter, RefusesValuesWithNoTextForm) {
    Value opaque(std::shared_ptr<const Opaque>(std::make_shared<Handle>()));
    Value nested(Dictionary{{"conn", Value(Dictionary{{"drivers", Value(Array{"a", opaque})}})}});
    auto r = writeOpenStep(nested);
    ASSERT_FALSE(r.value);
    EXPECT_EQ(r.error.message,
              "cannot write the value at conn.drivers[1]: an object (<JDBC handle>) has no property-list text form");
    EXPECT_EQ(writeOpenStep(Value()).error.message, "cannot write the value: a none value cannot be written");
    EXPECT_FALSE(writeOpenStep(Value(std::string("\xE9"))).value);  // not UTF-8: would not read back
    EXPECT_FALSE(writeOpenStep(Value(Date{1e300})).value);
    EXPECT_FALSE(writeXml(nested).value);

    Value deep("leaf");
    for (std::size_t i = 0; i < kMaxNestingDepth + 1; ++i) deep = Value(Array{std::move(deep)});
    EXPECT_FALSE(writeOpenStep(deep).value);
}

// The writer classifies strings sixteen bytes at a time (up to sixteen in
// one step, with loads from both ends), and writes strings with escapes 64
// bytes at a time: every piece at every place in strings of 0 to 70 bytes
// crosses each of those edges.
TEST(OpenStepWriter, EveryPieceAtEveryPlaceAroundBlockEdges) {
    enum class Written { Bare, Quoted, Refused };
    struct Piece { const char* name; std::string bytes; Written as; std::string_view text = {}; };
    const Piece pieces[] = {
        {"letter", "Q", Written::Bare},
        {"punctuation", "/", Written::Quoted, "/"},
        {"quote", "\"", Written::Quoted, "\\\""},
        {"backslash", "\\", Written::Quoted, "\\\\"},
        {"newline", "\n", Written::Quoted, "\\n"},
        {"escapes in a row", "\t\r", Written::Quoted, "\\t\\r"},
        {"control as octal", "\x01", Written::Quoted, "\\001"},
        {"NUL", std::string(1, '\0'), Written::Quoted, "\\000"},
        {"DEL", "\x7f", Written::Quoted, "\\177"},
        {"two-byte sequence", "\xC3\xA9", Written::Quoted, "\\U00E9"},
        {"three-byte sequence, then an escape", "\xE6\x97\xA5\n", Written::Quoted, "\\U65E5\\n"},
        {"four-byte sequence", "\xF0\x9F\x98\x80", Written::Quoted, "\\UD83D\\UDE00"},
        {"stray continuation byte", "\x80", Written::Refused},
        {"truncated sequence", "\xE6\x97", Written::Refused},
        {"surrogate", "\xED\xA0\x80", Written::Refused},
        {"overlong", "\xC0\xAF", Written::Refused},
    };
    const std::string plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghij";
    for (std::size_t length = 0; length <= 70; ++length) {
        std::string filler = plain.substr(0, length);
        ASSERT_EQ(compact(Value(filler)), length ? filler : "\"\"");
        for (const auto& piece : pieces) {
            for (std::size_t at = 0; at <= length; ++at) {
                SCOPED_TRACE(std::string(piece.name) + " at " + std::to_string(at) + " of " + std::to_string(length));
                std::string s = filler.substr(0, at) + piece.bytes + filler.substr(at);
                auto r = writeOpenStep(Value(s), Style::Compact);
                auto key = writeOpenStep(Value(Dictionary{{s, "v"}}), Style::Compact);
                if (piece.as == Written::Refused) {
                    ASSERT_FALSE(r.value);
                    EXPECT_EQ(r.error.message, "cannot write the value: the string is not valid UTF-8");
                    ASSERT_FALSE(key.value);
                    continue;
                }
                std::string written = s;
                if (piece.as == Written::Quoted)
                    written = "\"" + filler.substr(0, at) + std::string(piece.text) + filler.substr(at) + "\"";
                ASSERT_TRUE(r.value) << r.error.message;
                ASSERT_EQ(*r.value, written);
                ASSERT_TRUE(key.value) << key.error.message;
                ASSERT_EQ(*key.value, "{" + written + "=v;}");
            }
        }
    }
}

// The text is sized from an estimate that counts no escapes; one that holds
// many grows the text while it is written, many times over here.
TEST(OpenStepWriter, TextBeyondTheEstimateGrows) {
    std::string controls(64, '\x01'), written = "\"";
    for (int i = 0; i < 64; ++i) written += "\\001";
    written += "\"";
    Array items(300, Value(controls));
    std::string expected = "(";
    for (std::size_t i = 0; i < items.size(); ++i) expected += (i ? "," : "") + written;
    expected += ")";
    EXPECT_EQ(compact(Value(items)), expected);
}

// Text handed on in blocks, for output too large to hold whole, joins to
// the text written whole, in both layouts: records of escapes and text in
// other scripts that cut across block edges, and a string larger than a
// block. A sink that takes no more is handed nothing further, and a value
// with no text form fails as it does when written whole.
TEST(OpenStepWriter, TextHandedOnInBlocksJoinsToTheWholeText) {
    Dictionary records;
    for (int i = 0; i < 3000; ++i)
        records.setObject(Value(Dictionary{{"note", "line\n\t\"quoted\" \xE6\x97\xA5 " + std::to_string(i)},
                                           {"list", Value(Array{"a", Value::integer(i), Value::real(i / 3.0)})},
                                           {"blob", Value(Data{{0x0f, 0xbd, 0x77}})}}),
                          "Record " + std::to_string(i));
    records.setObject(Value(std::string(600000, 'x') + "/"), "long");
    const Value value(std::move(records));
    for (Style style : {Style::Pretty, Style::Compact}) {
        SCOPED_TRACE(style == Style::Pretty ? "pretty" : "compact");
        auto whole = writeOpenStep(value, style);
        ASSERT_TRUE(whole.value);
        std::string joined;
        int pieces = 0;
        auto handed = writeOpenStep(value, style, [&](std::string_view piece) {
            joined += piece;
            ++pieces;
            return true;
        });
        ASSERT_TRUE(handed) << handed.error.message;
        EXPECT_GT(pieces, 3);
        EXPECT_EQ(joined, *whole.value);

        int calls = 0;
        EXPECT_TRUE(writeOpenStep(value, style, [&](std::string_view) {
            ++calls;
            return false;
        }));
        EXPECT_EQ(calls, 1);
    }
    Value opaque(Dictionary{{"conn", Value(std::shared_ptr<const Opaque>(std::make_shared<Handle>()))}});
    auto refused = writeOpenStep(opaque, Style::Pretty, [](std::string_view) { return true; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error.message, writeOpenStep(opaque).error.message);
}

// The vector form against the table, every byte value in every place of a
// block; on machines without it the table is all there is.
TEST(OpenStepQuoting, BlocksClassifyEveryByteAsTheTableDoes) {
    using namespace detail::quoting;
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at = 0; at < kBlockSize; ++at) {
            SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(at));
            char block[kBlockSize];
            std::memset(block, 'a', kBlockSize);
            block[at] = static_cast<char>(byte);
            BlockMasks fast = kernels::classifyBlock(block), table = classifyBytes(block);
            ASSERT_EQ(fast.notPlain, table.notPlain);
            ASSERT_EQ(fast.stops, table.stops);
            ASSERT_EQ(fast.high, table.high);
#if defined(__SSE2__)
            // The separate tests the writer takes for short strings.
            const __m128i v = sse2::load(block);
            ASSERT_EQ(~sse2::plainMask(v) & 0xFFFFu, table.notPlain);
            ASSERT_EQ(sse2::stopMask(v), table.stops);
#endif
        }
    }
}

// Short strings are classified a word at a time, byte by byte within the
// word: a fault there shows as a byte missed in some place or some length.
TEST(OpenStepQuoting, ShortStringsClassifyAndCopyEveryByteInEveryPlace) {
    using namespace detail::quoting;
    for (std::size_t length = 1; length <= kBlockSize; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(at) + " of " +
                             std::to_string(length));
                std::string s(length, 'a');
                s[at] = static_cast<char>(byte);
                ShortString bytes(s.data(), s.size());
                std::uint8_t c = classOf(s[at]);
                ASSERT_EQ(bytes.hasStops(), (c & (kEscaped | kHigh)) != 0);
                if (!bytes.hasStops()) {
                    ASSERT_EQ(bytes.isPlain(), (c & kPlain) != 0);
                }
                std::string copy(length + 2, '-');
                bytes.store(copy.data() + 1);
                ASSERT_EQ(copy, "-" + s + "-");
            }
        }
    }
}

// Text in other scripts is checked from masks of 64-byte windows; every
// kind of sequence, well formed or not, at every place around the edges of
// blocks and windows, and cut short by the end of the string.
TEST(OpenStepWriter, ChecksUtf8AtEveryPlaceOfAWindow) {
    struct Sequence { const char* name; std::string bytes; bool wellFormed; };
    const Sequence sequences[] = {
        {"two bytes", "\xC3\xA9", true},
        {"least of two bytes", "\xC2\x80", true},
        {"overlong two bytes", "\xC1\xBF", false},
        {"overlong from C0", "\xC0\x80", false},
        {"three bytes", "\xE6\x97\xA5", true},
        {"least of three bytes", "\xE0\xA0\x80", true},
        {"overlong three bytes", "\xE0\x9F\xBF", false},
        {"last before the surrogates", "\xED\x9F\xBF", true},
        {"surrogate", "\xED\xA0\x80", false},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"last code point", "\xF4\x8F\xBF\xBF", true},
        {"beyond the last code point", "\xF4\x90\x80\x80", false},
        {"lead byte of nothing", "\xF5\x80\x80\x80", false},
        {"stray continuation byte", "\x80", false},
        {"three-byte lead with one continuation", "\xE6\x97", false},
        {"lead byte then ASCII", "\xC3" "a", false},
        {"lead byte then a quote", "\xE6\x97\"", false},
        {"two lead bytes", "\xC3\xC3\xA9", false},
        {"sequence then escape", "\xE6\x97\xA5\n", true},
    };
    for (const auto& sequence : sequences) {
        for (std::size_t at : {0, 1, 14, 15, 16, 17, 31, 47, 60, 61, 62, 63, 64, 65, 66, 127, 128}) {
            for (std::size_t after : {0, 1, 2, 3, 20}) {
                SCOPED_TRACE(std::string(sequence.name) + " at " + std::to_string(at) + ", " + std::to_string(after) +
                             " bytes before the end");
                std::string s = std::string(at, 'a') + sequence.bytes + std::string(after, 'b');
                auto r = writeOpenStep(Value(s), Style::Compact);
                if (!sequence.wellFormed) {
                    ASSERT_FALSE(r.value) << *r.value;
                    continue;
                }
                std::string written = std::string(at, 'a') + escapedAscii(sequence.bytes) + std::string(after, 'b');
                if (auto newline = written.find('\n'); newline != std::string::npos)
                    written.replace(newline, 1, "\\n");
                ASSERT_TRUE(r.value) << r.error.message;
                ASSERT_EQ(*r.value, "\"" + written + "\"");
                ASSERT_EQ(*parse(*r.value).value, Value(s));
            }
        }
    }
    // Runs of sequences that cross several windows, cut short at each place.
    for (const char* sequence : {"\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"}) {
        std::string run;
        while (run.size() < 200) run += sequence;
        for (std::size_t length = 120; length <= run.size(); ++length) {
            SCOPED_TRACE(std::string(run, 0, std::strlen(sequence)) + " cut at " + std::to_string(length));
            bool whole = length % std::strlen(sequence) == 0;
            auto r = writeOpenStep(Value(run.substr(0, length)));
            EXPECT_EQ(r.value.has_value(), whole);
            if (r.value) {
                EXPECT_EQ(*r.value, "\"" + escapedAscii(run.substr(0, length)) + "\"\n");
            }
        }
    }
}

// Reals are written as std::to_chars writes them, the shortest text that
// reads back: whole numbers by their digits, the others by the digits of
// the Schubfach method, formatted as the library formats them.
TEST(OpenStepWriter, RealsAsTheLibraryWritesThem) {
    auto expected = [](double v) {
        char text[64];
        return "<*R" + std::string(text, std::to_chars(text, text + sizeof text, v).ptr) + ">";
    };
    const double named[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 0.1 + 0.2, 1.0 / 3, 100.0, 100000.0, 123456.0, 1e15, 1e16, 1e21, 1e22,
        1e23, 9007199254740991.0, 9007199254740992.0, 9007199254740994.0, 123456789012345680.0, 1.5e300,
        0.001, 0.0001, 1e-7, 5e-324, 2.2250738585072014e-308, 2.2250738585072009e-308,
        std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(), INFINITY, -INFINITY, NAN,
    };
    for (double v : named) EXPECT_EQ(compact(Value::real(v)), expected(v)) << v;

    using detail::writing::writeReal;
    auto check = [](double v) {
        char library[64], ours[64];
        std::string_view a(library, std::to_chars(library, library + sizeof library, v).ptr - library);
        std::string_view b(ours, writeReal(ours, v) - ours);
        ASSERT_EQ(b, a) << "bits " << std::hex << std::bit_cast<std::uint64_t>(v);
    };
    // Every power of two and of ten, and their neighbours: the boundaries
    // of the method's cases and of its table.
    for (int e = -1074; e <= 1023; ++e) {
        double v = std::ldexp(1.0, e);
        for (double u : {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)}) check(u);
    }
    for (int e = -324; e <= 308; ++e) {
        double v = std::pow(10.0, e);
        for (double u : {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY), 3 * v, 0.7 * v}) check(u);
    }
    // Fractions of the kind settings hold, and any bits at all.
    for (int i = 1; i < 3000; ++i)
        for (double v : {i / 3.0, i / 8.0, i * 0.01, i * 1e-5, -i / 7.0, i * 1e20 + 0.5}) check(v);
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 100000; ++i) {
        double v = std::bit_cast<double>(random());
        if (!std::isnan(v)) check(v);
    }
}

TEST(OpenStepReals, FixedPointLogarithmsHoldForEveryExponent) {
    using namespace detail::writing::reals_detail;
    for (int e = -1100; e <= 1100; ++e) {
        SCOPED_TRACE(e);
        long double log10Pow2 = e * std::log10(2.0L);
        ASSERT_EQ(floorLog10Pow2(e), static_cast<int>(std::floor(log10Pow2)));
        ASSERT_EQ(floorLog10ThreeQuartersPow2(e), static_cast<int>(std::floor(log10Pow2 + std::log10(0.75L))));
    }
    for (int e = -400; e <= 400; ++e)
        ASSERT_EQ(floorLog2Pow10(e), static_cast<int>(std::floor(e * std::log2(10.0L)))) << e;
}

TEST(OpenStepWriter, IntegersAndDatesAsTheSharedFormsWriteThem) {
    // Every count of digits, at both of its ends.
    std::vector<std::int64_t> integers = {0, std::numeric_limits<std::int64_t>::max(),
                                          std::numeric_limits<std::int64_t>::min()};
    std::int64_t power = 1;
    for (int digits = 1; digits <= 18; ++digits) {
        power *= 10;
        for (std::int64_t v : {power - 1, power, 1 - power, -power}) integers.push_back(v);
    }
    for (std::int64_t v : integers) {
        char text[32];
        EXPECT_EQ(compact(Value::integer(v)), "<*I" + std::string(text, std::to_chars(text, text + 32, v).ptr) + ">");
    }
    // Whole seconds take the writer's own way; the rest go through
    // appendDate(), and so does the expected text.
    auto expected = [](double seconds) {
        std::string text;
        detail::appendDate(text, seconds, detail::DateStyle::OpenStep);
        return "<*D" + text + ">";
    };
    const double earliest = -62135596800.0, latest = 253402300799.0;
    std::vector<double> dates = {earliest, earliest + 86399, latest, latest - 86400, -1, 0, 59, 3600, 86399, 86400,
                                 951782400, 951868800, 4107542400, -2208988800, 978307200.5, -0.25, latest + 0.5};
    for (double d = earliest; d < latest; d += 86400.0 * 97 + 3607) dates.push_back(d);
    for (double d : dates) EXPECT_EQ(compact(Value(Date{d})), expected(d)) << std::fixed << d;
    for (double refused : {earliest - 1, latest + 1, 1e300, -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        auto r = writeOpenStep(Value(Date{refused}));
        ASSERT_FALSE(r.value) << refused;
        EXPECT_EQ(r.error.message, "cannot write the value: a date outside the years 1 to 9999 cannot be written");
    }
}

// Data is written sixteen bytes at a time; every length around the edges
// of groups and blocks, in both layouts.
TEST(OpenStepWriter, DataInGroupsOfFourBytes) {
    for (std::size_t n = 0; n <= 50; ++n) {
        Data data;
        std::string compactHex, prettyHex;
        for (std::size_t i = 0; i < n; ++i) {
            auto b = static_cast<std::uint8_t>(i * 37 + 11);
            data.bytes.push_back(b);
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", b);
            compactHex += pair;
            prettyHex += (i > 0 && i % 4 == 0 ? " " : "") + std::string(pair);
        }
        SCOPED_TRACE(n);
        EXPECT_EQ(compact(Value(Array{Value(data), "x"})), "(<" + compactHex + ">,x)");
        EXPECT_EQ(*writeOpenStep(Value(Array{Value(data), "x"})).value, "(\n\t<" + prettyHex + ">,\n\tx\n)\n");
    }
}

// Large containers are sized from a sample of their items; items that the
// sample misses, far longer or shorter than the rest, are written all the
// same.
TEST(OpenStepWriter, ContainersSizedFromASampleHoldEveryItem) {
    struct Case { const char* name; std::size_t count, every, rare, usual; };
    const Case cases[] = {
        {"a few long items among short ones", 3000, 499, 20000, 1},
        {"a few short items among long ones", 3000, 499, 1, 300},
        {"every item long", 1000, 1, 5000, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Array items;
        Dictionary records;
        std::string expectedArray = "(", expectedDictionary = "{";
        for (std::size_t i = 0; i < c.count; ++i) {
            std::string s(i % c.every == 7 ? c.rare : c.usual, 'q');
            items.push_back(Value(s));
            std::string key = "k" + std::to_string(i);
            records.setObject(Value(Array{Value(s)}), key);
            expectedArray += (i ? "," : "") + s;
            expectedDictionary += key + "=(" + s + ");";
        }
        EXPECT_EQ(compact(Value(items)), expectedArray + ")");
        EXPECT_EQ(compact(Value(records)), expectedDictionary + "}");
        auto pretty = writeOpenStep(Value(records));
        ASSERT_TRUE(pretty.value);
        EXPECT_EQ(*parse(*pretty.value).value, Value(records));
    }
}

TEST(OpenStepWriter, SameValueSameBytes) {
    Dictionary d;
    for (int i = 0; i < 50; ++i) d.setObject(Value(Dictionary{{"k", std::to_string(i)}}), "t" + std::to_string(i));
    Value v(d);
    Value copy = *parse(*writeOpenStep(v).value).value;
    EXPECT_EQ(*writeOpenStep(copy).value, *writeOpenStep(v).value);
}

}  // namespace
}  // namespace ns::plist
