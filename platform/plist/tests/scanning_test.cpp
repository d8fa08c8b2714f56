// The reader and writer scan strings several bytes at a time; these cases put
// every character that ends a plain run at every place in and around a word,
// and build the containers whose storage the reader sizes ahead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
}

TEST(Scanning, BareStringsEndAtCommentsButKeepSlashes) {
    auto r = parse("{k = abcdefgh/ijklmnop; l = abcdefg// note\n; m = abcdefghi/* note */; n = a/;}");
    ASSERT_TRUE(r.value) << r.error.text();
    EXPECT_EQ(*r.value, Value(Dictionary{{"k", "abcdefgh/ijklmnop"}, {"l", "abcdefg"}, {"m", "abcdefghi"},
                                         {"n", "a/"}}));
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

}  // namespace
}  // namespace ns::plist
