// The reader and writer scan strings several bytes at a time; these cases put
// every character that ends a plain run at every place in and around a word,
// and build the containers whose storage the reader sizes ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/plist/openstep_kernels.h"
#include "platform/plist/plist.h"
#include "platform/plist/tests/print_value.h"

namespace ns::plist {
namespace {

Value roundTrip(const Value& v, Style style) {
    auto text = writeOpenStep(v, style);
    EXPECT_TRUE(text.value) << text.error.message;
    if (!text.value) return Value();
    auto back = parse(*text.value);
    EXPECT_TRUE(back.value) << *text.value << "\n" << back.error.text();
    return back.value ? *back.value : Value();
}

TEST(Scanning, EveryStopCharacterAtEveryOffsetRoundTrips) {
    const std::vector<std::string> stops = {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", " ", "/",
                                            "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80"};
    for (const auto& stop : stops)
        for (std::size_t at = 0; at <= 17; ++at)
            for (std::size_t after : {0u, 1u, 9u}) {
                std::string s = std::string(at, 'a') + stop + std::string(after, 'b') + stop;
                Value v(Dictionary{{s, Value(s)}});
                ASSERT_EQ(roundTrip(v, Style::Compact), v) << "offset " << at << " stop " << int(stop[0]);
                ASSERT_EQ(roundTrip(v, Style::Pretty), v) << "offset " << at << " stop " << int(stop[0]);
            }
}

TEST(Scanning, WriterEscapesWhateverFallsAtTheEndOfAWord) {
    EXPECT_EQ(*writeOpenStep(Value("abcdefg\x7f"), Style::Compact).value, "\"abcdefg\\177\"");
    EXPECT_EQ(*writeOpenStep(Value("abcdefgh\x1f"), Style::Compact).value, "\"abcdefgh\\037\"");
    EXPECT_EQ(*writeOpenStep(Value("abcdefg\"hijklmnop\\"), Style::Compact).value,
              "\"abcdefg\\\"hijklmnop\\\\\"");
    // Letters and digits only, past a word: bare.
    EXPECT_EQ(*writeOpenStep(Value("abcdefghijklmnopq0123"), Style::Compact).value, "abcdefghijklmnopq0123");
}

TEST(Scanning, BadUtf8IsFoundWhereverItStands) {
    for (std::size_t at = 0; at <= 17; ++at) {
        const std::string bad = std::string(at, 'a') + "\xc3(" + std::string(at, 'b');
        auto read = parse("\"" + bad + "\"");
        ASSERT_FALSE(read.value) << at;
        EXPECT_EQ(read.error.message, "invalid UTF-8 in string");
        EXPECT_EQ(read.error.column, at + 2);
        auto written = writeOpenStep(Value(bad));
        ASSERT_FALSE(written.value) << at;
        EXPECT_EQ(written.error.message, "cannot write the value: the string is not valid UTF-8");
    }
    // Among accented letters, which are read as one run with the single
    // characters between them: the bad byte is still found where it stands,
    // and a quote or backslash between two such letters still ends the run.
    // Columns count characters; 0 marks a text that reads.
    struct Case { std::string text; std::size_t column; };
    const Case cases[] = {{"\xc3\xa9x\x80", 4}, {"\xc3\xa9 \xc3\xa9\xc3(", 5}, {"\xe6\x97\xa5\xc3\xa9x\xff", 5},
                          {"\xc3\xa9x", 0}, {"\xc3\xa9\\\"\xc3\xa9", 0}, {"\xc3\xa9\\\\\xc3\xa9x\xc3\xa9", 0}};
    for (const Case& c : cases) {
        auto read = parse("\"" + c.text + "\"");
        if (c.column == 0) {
            ASSERT_TRUE(read.value) << c.text << ": " << read.error.text();
            std::string expected = c.text;
            for (std::size_t i = 0; (i = expected.find('\\', i)) != std::string::npos; ++i) expected.erase(i, 1);
            EXPECT_EQ(read.value->stringOrEmpty(), expected);
        } else {
            ASSERT_FALSE(read.value) << c.text;
            EXPECT_EQ(read.error.message, "invalid UTF-8 in string");
            EXPECT_EQ(read.error.column, c.column) << c.text;
        }
    }
}

// A comment starts only where an element may: inside a bare string, "//"
// and "/*" are part of it, wherever they fall in the scanner's runs.
TEST(Scanning, BareStringsKeepSlashesAndWhatLooksLikeComments) {
    auto r = parse("{k = abcdefgh/ijklmnop; l = abcdefg//note; m = abcdefghi/*note*/; n = a/; o = abcdefghijklmno//;}");
    ASSERT_TRUE(r.value) << r.error.text();
    EXPECT_EQ(*r.value, Value(Dictionary{{"k", "abcdefgh/ijklmnop"}, {"l", "abcdefg//note"},
                                         {"m", "abcdefghi/*note*/"}, {"n", "a/"}, {"o", "abcdefghijklmno//"}}));
}

TEST(Scanning, EscapedKeysAndValuesDoNotShareTheirScratch) {
    // An escaped key is stored before its value is read, so nested escaped
    // keys and values cannot overwrite it; a long escaped text grows the
    // scratch it is built in.
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += "x\"\\\n\t\x01\xc3\xa9";
    Value expected(Dictionary{
        {"k\n1", "v\t1"},
        {"k\n2", Value(Array{"x\ty", Value(Dictionary{{"in\"ner", "z\\"}, {longText, Value(longText)}})})},
        {"k\n3", "v\"3"},
    });
    EXPECT_EQ(roundTrip(expected, Style::Pretty), expected);
    auto r = parse(R"({"k\n1" = "v\t1"; "k\n2" = ("x\ty", {"in\"ner" = "z\\";}); "k\n3" = "v\"3";})");
    ASSERT_TRUE(r.value) << r.error.text();
    EXPECT_EQ(*r.value, Value(Dictionary{{"k\n1", "v\t1"},
                                         {"k\n2", Value(Array{"x\ty", Value(Dictionary{{"in\"ner", "z\\"}})})},
                                         {"k\n3", "v\"3"}}));
    auto s = parseStringsFile("\"k\\n1\" = \"v\\t1\";\n\"k\\t2\";\n\"k\\n3\" = {\"in\\\"ner\" = \"z\\\\\";};\n");
    ASSERT_TRUE(s.value) << s.error.text();
    EXPECT_EQ(*s.value, (Dictionary{{"k\n1", "v\t1"}, {"k\t2", "k\t2"}, {"k\n3", Value(Dictionary{{"in\"ner", "z\\"}})}}));
}

TEST(Scanning, OutermostContainersOfUnevenDensityReadWhole) {
    // The outermost list is reserved from how dense the text read so far is;
    // a dense start, a sparse start or a nested giant must all come out whole.
    Array giant;
    for (int i = 0; i < 5000; ++i) giant.push_back(Value("element " + std::to_string(i)));
    Dictionary denseFirst, sparseFirst;
    for (int i = 0; i < 3000; ++i) denseFirst.setObject("v", "k" + std::to_string(i));
    denseFirst.setObject(Value(giant), "giant");
    sparseFirst.setObject(Value(giant), "giant");
    for (int i = 0; i < 3000; ++i) sparseFirst.setObject(Value::integer(i), "k" + std::to_string(i));
    Array list{Value(denseFirst), "x", Value(giant)};
    for (const Value& v : {Value(denseFirst), Value(sparseFirst), Value(list), Value(giant)})
        for (Style style : {Style::Pretty, Style::Compact}) {
            Value back = roundTrip(v, style);
            ASSERT_EQ(back, v);
            if (back.dictionary()) {
                EXPECT_EQ(back.dictionary()->allKeys(), v.dictionary()->allKeys());
                EXPECT_EQ(*back.dictionary()->find("k2999"), *v.dictionary()->find("k2999"));
            }
        }
    // Repeated keys in an outermost dictionary fold as anywhere else.
    auto r = parse("{a = 1; b = 2; a = 3;}");
    ASSERT_TRUE(r.value);
    EXPECT_EQ(r.value->dictionary()->allKeys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*r.value->dictionary()->stringForKey("a"), "3");
}

// The run scanners against a walk of the character table, byte by byte:
// every byte value ends a run at every place around the edges of 16-byte
// blocks, with the text ending right after it, a little later, or well past
// the next block. The text sits in a buffer of its exact size, so that a load
// past its end is an overflow the address sanitizer reports.
TEST(Scanning, RunScannersStopWhereTheCharacterTableSays) {
    using namespace detail::lexing;
    using Skip = const char* (*)(const char*, const char*);
    struct Scanner { const char* name; Skip skip; std::uint8_t runClass; bool runIsClass; char filler; };
    const Scanner scanners[] = {
        {"portable white space", portable::skipSpaceRun, kSpace, true, ' '},
        {"portable bare", portable::skipBareRun, kBareRun, true, 'a'},
        {"portable quoted", portable::skipQuotedRun, kQuoteStop, false, 'a'},
#if defined(__SSE2__)
        {"vector white space", sse2::skipSpaceRun, kSpace, true, '\t'},
        {"vector bare", sse2::skipBareRun, kBareRun, true, 'a'},
        {"vector quoted", sse2::skipQuotedRun, kQuoteStop, false, 'a'},
#endif
    };
    auto inRun = [](const Scanner& s, char c) { return static_cast<bool>(classOf(c) & s.runClass) == s.runIsClass; };
    for (const Scanner& s : scanners) {
        SCOPED_TRACE(s.name);
        for (int stop = 0; stop < 256; ++stop)
            for (std::size_t at = 0; at <= 49; ++at)
                for (std::size_t after : {0u, 1u, 5u, 20u}) {
                    const std::size_t size = at + 1 + after;
                    auto text = std::make_unique<char[]>(size);
                    std::fill_n(text.get(), size, s.filler);
                    text[at] = static_cast<char>(stop);
                    const char* end = text.get() + size;
                    const char* expected = text.get();
                    while (expected < end && inRun(s, *expected)) ++expected;
                    ASSERT_EQ(s.skip(text.get(), end), expected) << "byte " << stop << " at " << at;
                    // From inside the run, and from the stop itself.
                    ASSERT_EQ(s.skip(text.get() + at / 2, end), expected) << "byte " << stop << " at " << at;
                    const char* fromStop = inRun(s, text[at]) ? expected : text.get() + at;
                    ASSERT_EQ(s.skip(text.get() + at, end), fromStop) << "byte " << stop << " at " << at;
                }
        // A run that the end of the text cuts off.
        for (std::size_t size = 0; size <= 49; ++size) {
            auto text = std::make_unique<char[]>(size);
            std::fill_n(text.get(), size, s.filler);
            ASSERT_EQ(s.skip(text.get(), text.get() + size), text.get() + size) << size;
        }
    }
}

// Elements of every length up to three blocks, each ended in every way the
// reader knows; what ends them then falls at every place in a block.
TEST(Scanning, ElementsEndWhereverABlockEdgeFalls) {
    struct Case { const char* name; std::string (*text)(const std::string& w); Value (*expected)(const std::string& w); };
    const Case cases[] = {
        {"bare value before ';'", [](const std::string& w) { return "{k=" + w + ";}"; },
         [](const std::string& w) { return Value(Dictionary{{"k", Value(w)}}); }},
        {"bare key before ' = '", [](const std::string& w) { return "{" + w + " = v;}"; },
         [](const std::string& w) { return Value(Dictionary{{w, "v"}}); }},
        {"bare value before a block comment", [](const std::string& w) { return "{k=" + w + " /**/;}"; },
         [](const std::string& w) { return Value(Dictionary{{"k", Value(w)}}); }},
        {"bare value before a line comment", [](const std::string& w) { return "{k=" + w + " // c\n;}"; },
         [](const std::string& w) { return Value(Dictionary{{"k", Value(w)}}); }},
        {"bare value holding what looks like a comment", [](const std::string& w) { return "{k=" + w + "/**/;}"; },
         [](const std::string& w) { return Value(Dictionary{{"k", Value(w + "/**/")}}); }},
        {"bare value holding a URL", [](const std::string& w) { return "{k=jdbc://" + w + "/x;}"; },
         [](const std::string& w) { return Value(Dictionary{{"k", Value("jdbc://" + w + "/x")}}); }},
        {"bare value holding a slash", [](const std::string& w) { return "(" + w + "/" + w + ")"; },
         [](const std::string& w) { return Value(Array{Value(w + "/" + w)}); }},
        {"bare string ending the text", [](const std::string& w) { return w; },
         [](const std::string& w) { return Value(w); }},
        {"bare string ending in a slash at the end", [](const std::string& w) { return w + "/"; },
         [](const std::string& w) { return Value(w + "/"); }},
        {"quoted string", [](const std::string& w) { return "\"" + w + "\""; },
         [](const std::string& w) { return Value(w); }},
        {"escape after a run", [](const std::string& w) { return "\"" + w + "\\n" + w + "\""; },
         [](const std::string& w) { return Value(w + "\n" + w); }},
        {"UTF-8 after a run", [](const std::string& w) { return "\"" + w + "\xC3\xA9" + w + "\""; },
         [](const std::string& w) { return Value(w + "\xC3\xA9" + w); }},
        {"white space before a comment", [](const std::string& w) { return "(" + std::string(w.size(), ' ') + "/* */a)"; },
         [](const std::string&) { return Value(Array{"a"}); }},
        {"comment before white space", [](const std::string& w) { return "(/**/" + std::string(w.size(), '\t') + "a)"; },
         [](const std::string&) { return Value(Array{"a"}); }},
        {"white space ending the text", [](const std::string& w) { return "a" + std::string(w.size(), '\n'); },
         [](const std::string&) { return Value("a"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t n = 1; n <= 49; ++n) {
            const std::string w = std::string(n - 1, 'w') + "z";
            auto r = parse(c.text(w));
            ASSERT_TRUE(r.value) << n << ": " << r.error.text();
            EXPECT_EQ(*r.value, c.expected(w)) << n;
        }
    }
}

TEST(Scanning, UnterminatedRunsFailWhereTheyStart) {
    for (std::size_t n = 0; n <= 49; ++n) {
        SCOPED_TRACE(n);
        const std::string run(n, 'x');
        EXPECT_EQ(parse("( \"" + run).error.text(), "line 1, column 3: unterminated string: expected '\"'");
        EXPECT_EQ(parse("( \"" + run + "\\").error.text(), "line 1, column 3: unterminated string: expected '\"'");
        EXPECT_EQ(parse("(" + std::string(n, ' ') + "/*" + run).error.text(),
                  "line 1, column " + std::to_string(n + 2) + ": unterminated comment");
        EXPECT_EQ(parse("(" + std::string(n, ' ')).error.text(),
                  "line 1, column " + std::to_string(n + 2) + ": expected a value or ')', saw end of input");
    }
}

// Data is read eight digits at a time where it can be: a space, a bad digit
// or the end at any place in or around such a group takes the careful path,
// with the same bytes or the same error as a digit at a time.
// A group of eight data digits is checked and decoded as one word: every byte
// at every place in it must agree with the digit table.
TEST(Scanning, HexGroupsDecodeAsTheDigitTableSays) {
    using namespace detail::lexing;
    for (int byte = 0; byte < 256; ++byte)
        for (int at = 0; at < 8; ++at) {
            char group[8] = {'0', '9', 'a', 'f', 'A', 'F', '7', 'c'};
            group[at] = static_cast<char>(byte);
            std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
            const bool valid = std::all_of(group, group + 8, [](char c) { return hexDigit(c) >= 0; });
            ASSERT_EQ(decodeHexGroup(group, out), valid) << "byte " << byte << " at " << at;
            for (int i = 0; i < 4; ++i) {
                const int expected = valid ? hexDigit(group[2 * i]) << 4 | hexDigit(group[2 * i + 1]) : 0xEE;
                ASSERT_EQ(out[i], expected) << "byte " << byte << " at " << at;
            }
        }
}

TEST(Scanning, DataDigitsAroundGroupsOfEight) {
    const std::string digits = "000102030405060708090a0b";  // 12 bytes
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t b = 0; b < 12; ++b) bytes.push_back(b);
    auto read = [](const std::string& text) {
        auto r = parse(text);
        EXPECT_TRUE(r.value) << text << ": " << r.error.text();
        return r.value ? *r.value : Value();
    };
    for (std::size_t at = 0; at <= digits.size(); ++at) {
        SCOPED_TRACE(at);
        const std::string head = digits.substr(0, at), tail = digits.substr(at);
        EXPECT_EQ(read("<" + head + " " + tail + ">"), Value(Data{bytes}));
        EXPECT_EQ(read("<" + head + "/* c */" + tail + ">"), Value(Data{bytes}));
        if (at < digits.size()) {
            std::string bad = digits;
            bad[at] = 'g';
            EXPECT_EQ(parse("<" + bad + ">").error.text(),
                      "line 1, column " + std::to_string(at + 2) + ": expected a hexadecimal digit or '>' in data, saw 'g'");
        }
        const std::string odd = digits.substr(0, at) + digits.substr(std::min(at + 1, digits.size()));
        if (odd.size() % 2 == 1) {
            EXPECT_EQ(parse("<" + odd + ">").error.text(),
                      "line 1, column " + std::to_string(odd.size() + 2) + ": odd number of hexadecimal digits in data");
        }
        EXPECT_EQ(parse("<" + head).error.text(), "line 1, column 1: unterminated data: expected '>'");
    }
}

}  // namespace
}  // namespace ns::plist
