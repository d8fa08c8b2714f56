#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/plist/openstep_quoting.h"
#include "platform/plist/plist.h"
#include "platform/plist/tests/print_value.h"

namespace ns::plist {
namespace {

std::string compact(const Value& v) {
    auto r = writeOpenStep(v, Style::Compact);
    EXPECT_TRUE(r.value) << r.error.message;
    return r.value.value_or("");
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
        {"non-ASCII as UTF-8", "\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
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
        {"two-byte sequence", "\xC3\xA9", Written::Quoted, "\xC3\xA9"},
        {"three-byte sequence, then an escape", "\xE6\x97\xA5\n", Written::Quoted, "\xE6\x97\xA5\\n"},
        {"four-byte sequence", "\xF0\x9F\x98\x80", Written::Quoted, "\xF0\x9F\x98\x80"},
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
            BlockMasks fast = classifyBlock(block), table = classifyBytes(block);
            ASSERT_EQ(fast.notPlain, table.notPlain);
            ASSERT_EQ(fast.stops, table.stops);
            ASSERT_EQ(fast.high, table.high);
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

TEST(OpenStepWriter, SameValueSameBytes) {
    Dictionary d;
    for (int i = 0; i < 50; ++i) d.setObject(Value(Dictionary{{"k", std::to_string(i)}}), "t" + std::to_string(i));
    Value v(d);
    Value copy = *parse(*writeOpenStep(v).value).value;
    EXPECT_EQ(*writeOpenStep(copy).value, *writeOpenStep(v).value);
}

}  // namespace
}  // namespace ns::plist
