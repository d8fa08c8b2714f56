/*
 * Pins down what the text reader accepts, the values it makes and the exact message, line and
 * column it gives when it refuses. Most texts pass through parse(), directly where a refusal is
 * expected and otherwise through read(), which records a failure and hands back a value to
 * compare. Strings files, which have no outer braces, also go through parseStringsFile(), and one
 * test runs the writer to show that foreign forms come out in its own. The tests share no state,
 * and tables of cases trace the current row so that a failure names it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/plist/plist.h"
#include "platform/plist/tests/print_value.h"

namespace ns::plist {
namespace {

// A failure is recorded with the text and the reader's error, but the test goes on with a default
// Value. That is why several tests assert on an accessor such as data() or real() before they
// dereference it.
Value read(std::string_view text) {
    auto r = parse(text);
    EXPECT_TRUE(r.value) << text << "\n" << r.error.text();
    return r.value ? *r.value : Value();
}

// A value of another kind gives a marker that matches none of the expected texts, so the
// comparison fails instead of dereferencing null.
std::string readString(std::string_view text) {
    Value v = read(text);
    return v.string() ? *v.string() : "<not a string>";
}

// Octal escapes take up to three octal digits: in \1028 the 8 is not one, so it is read as B
// followed by 8. \351 is 233, or U+00E9, which comes out as the two bytes C3 A9. The pair D83D
// DE00 joins to 0x10000 + 0xF400 + 0x200 = U+1F600.
TEST(OpenStepReader, ReadsEveryEscape) {
    struct Case { const char* name; std::string_view text; std::string expected; };
    // The octal row gives its length because the expected text ends in a NUL. Some expected
    // literals are split in two because a C++ hex escape takes every hex digit that follows: \xAC5
    // would be one escape, not a byte and a 5.
    const Case cases[] = {
        {"control escapes", R"("\a\b\f\n\r\t\v")", "\a\b\f\n\r\t\v"},
        {"quote and backslash", R"("say \"hi\" \\ bye")", "say \"hi\" \\ bye"},
        {"octal, one to three digits", R"("\101\1028\0")", std::string("AB8\0", 4)},
        {"octal above 0177 is a character code", R"("\351")", "\xC3\xA9"},
        {"\\U with one to four digits", R"("\U41\U0042\U20ac5")", "AB\xE2\x82\xAC" "5"},
        {"surrogate pair", R"("\UD83D\UDE00")", "\xF0\x9F\x98\x80"},
        {"\\u is read as \\U", R"("\u00e9\u41\uD83D\uDE00\UD83D\uDE00")", "\xC3\xA9" "A\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
        {"other escaped characters stand for themselves", R"("\q\'\/\é")", "q'/\xC3\xA9"},
        {"escaped line break", "\"a\\\nb\"", "a\nb"},
        {"raw line breaks and tabs", "\"a\n\tb\"", "a\n\tb"},
        {"UTF-8 text", "\"日本語 \xF0\x9F\x98\x80\"", "日本語 \xF0\x9F\x98\x80"},
        {"empty", R"("")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readString(c.text), c.expected);
    }
}

TEST(OpenStepReader, ReadsBareStrings) {
    EXPECT_EQ(readString("jdbc"), "jdbc");
    EXPECT_EQ(readString("oracle.jdbc_driver$x/y:z-1"), "oracle.jdbc_driver$x/y:z-1");
    // The wider set that this platform's other readers accept.
    EXPECT_EQ(readString("a+b*c!#%&?@^|~`"), "a+b*c!#%&?@^|~`");
    // A comment starts only where an element or a separator may start:
    // inside a bare string "//" and "/*" are part of it, as a URL typed by
    // hand has them, and white space before them makes them a comment.
    Value d = read("{ a = jdbc://host/x; c=d/*x*/; e = f // note\n; g = h /* x */; }");
    // The note after f runs to the line break, so the semicolon that ends the entry has to stand
    // on the next line.
    EXPECT_EQ(d, Value(Dictionary{{"a", "jdbc://host/x"}, {"c", "d/*x*/"}, {"e", "f"}, {"g", "h"}}));
    EXPECT_EQ(read("{a=1/2;}"), Value(Dictionary{{"a", "1/2"}}));
    EXPECT_EQ(read("{http://k = v;}"), Value(Dictionary{{"http://k", "v"}}));
    EXPECT_EQ(read("(a//b, c/*d)"), Value(Array{"a//b", "c/*d"}));
    // A note written straight after a value is part of it, so what follows
    // the note is out of place, as for the other Foundation.
    auto r = parse("{a=b// note\n;}");
    ASSERT_FALSE(r.value);
    // The value is read as b//, ended by the space in column 7, so the n in column 8 stands where
    // the semicolon belongs.
    EXPECT_EQ(r.error.text(), "line 1, column 8: expected ';' after value, saw 'n'");
}

TEST(OpenStepReader, SkipsCommentsWhereverWhiteSpaceMayStand) {
    const char* text =
        "// leading\n/* block */{ /*a*/ key /*b*/ = /*c*/ value /*d*/ ; // after entry\n"
        " list = ( /*e*/ one /*f*/ , // g\n two , /*h*/ ) /*i*/ ;\n"
        " data = < /*j*/ 0f /*k*/ bd > ; } // trailing\n/* end */";
    // The comma after two is followed only by a comment and the closing parenthesis, so it adds no
    // element. The comments inside the data fall between digits and leave the bytes 0f and bd.
    Dictionary expected{{"key", "value"}, {"list", Value(Array{"one", "two"})}, {"data", Value(Data{{0x0f, 0xbd}})}};
    EXPECT_EQ(read(text), Value(expected));
}

// Data of every size around the reader's buffers, in the writer's layout and
// in layouts that hold more or fewer characters per byte, including a comment
// holding '>', which makes the first '>' lie.
TEST(OpenStepReader, ReadsDataInAnyLayout) {
    const char* hex = "0123456789abcdef";
    const char* upper = "0123456789ABCDEF";
    // Sizes lie on and beside 4, 128 and 256, with two larger ones. At size 0 the loops add
    // nothing, so all four layouts are the same empty data.
    for (std::size_t size : {0, 1, 3, 4, 5, 8, 127, 128, 129, 255, 256, 257, 260, 600, 1031}) {
        Data expected;
        // The conversion keeps the low eight bits: byte 7 is 270 - 256 = 14, or 0e. As 37 is odd,
        // 256 bytes in a row are all different, so a lost, repeated or swapped byte shows up.
        for (std::size_t i = 0; i < size; ++i) expected.bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        std::string packed, grouped, spaced, commented;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t b = expected.bytes[i];
            const std::string digits{hex[b >> 4], hex[b & 15]};
            packed += digits;
            // Upper-case digits with a space before every fourth byte but the first: five bytes
            // give 0B30557A 9F.
            grouped += (i > 0 && i % 4 == 0 ? " " : "") + std::string{upper[b >> 4], upper[b & 15]};
            // Four characters for each byte, with white space even between the two digits of one
            // byte, as in "0 b" and a line break.
            spaced += std::string{digits[0], ' ', digits[1], '\n'};
            // Placed before the byte a third of the way in, so that digits follow the false end:
            // five bytes give 0b, the comment, then 30557a9f.
            commented += (i == size / 3 ? "/* > */" : "") + digits;
        }
        for (const std::string& body : {packed, grouped, spaced, commented}) {
            SCOPED_TRACE(std::to_string(size) + " bytes: " + body.substr(0, 40));
            Value v = read("<" + body + ">");
            ASSERT_TRUE(v.data());
            EXPECT_EQ(*v.data(), expected);
        }
    }
}

TEST(OpenStepReader, ReadsContainersAndData) {
    EXPECT_EQ(read("()"), Value(Array{}));
    EXPECT_EQ(read("{}"), Value(Dictionary{}));
    EXPECT_EQ(read("(a, (b), {c = d;},)"), Value(Array{"a", Value(Array{"b"}), Value(Dictionary{{"c", "d"}})}));
    EXPECT_EQ(read("<0fbd 77>"), Value(Data{{0x0f, 0xbd, 0x77}}));
    // White space may split the two digits of a byte: "7 7" is the single byte 77.
    EXPECT_EQ(read("<0F BD\n7 7>"), Value(Data{{0x0f, 0xbd, 0x77}}));
    EXPECT_EQ(read("<>"), Value(Data{}));
    // Duplicate keys: the last value wins, at the first key's place.
    Value d = read("{a = 1; b = 2; a = 3;}");
    // The second a replaces the value but does not move the key, so the order is a, b and not b,
    // a.
    EXPECT_EQ(d.dictionary()->allKeys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*d.dictionary()->stringForKey("a"), "3");
    // Keys keep the file's order and their letter case.
    Value order = read("{zeta = 1; Alpha = 2; alpha = 3;}");
    EXPECT_EQ(order.dictionary()->allKeys(), (std::vector<std::string>{"zeta", "Alpha", "alpha"}));
}

TEST(OpenStepReader, ReadsTheEqualsSignWhateverSurroundsIt) {
    // Covers the usual spacing, none, one-sided and doubled spaces, tabs, line breaks, and
    // comments on either side of the sign.
    const std::string_view separators[] = {" = ", "=", " =", "= ", "  =  ", " = /**/", " /**/ = ", " =\t",
                                           "\t=\t", " = \n", " = // c\n", " =\n\t\t"};
    for (std::string_view separator : separators) {
        SCOPED_TRACE(separator);
        const std::string entry = std::string("k") + std::string(separator);
        EXPECT_EQ(read("{" + entry + "v;}"), Value(Dictionary{{"k", "v"}}));
        // The value begins with a slash, which could also open a comment; here no second slash or
        // star follows, so it belongs to the string.
        EXPECT_EQ(read("{" + entry + "/v;}"), Value(Dictionary{{"k", "/v"}}));
        EXPECT_EQ(read("{o = {" + entry + "\"v\";};}"), Value(Dictionary{{"o", Value(Dictionary{{"k", "v"}})}}));
        // The text stops straight after the separator, so the reader has to notice the end while
        // it looks for the value.
        auto r = parse("{" + entry);
        ASSERT_FALSE(r.value);
        EXPECT_EQ(r.error.message, "expected a value after '=', saw end of input");
    }
}

// Values that are not containers are read straight into their place on the
// shared stacks, which the containers beside them grow: enough of both to
// move the stacks several times must come out whole and in order.
TEST(OpenStepReader, ReadsValuesBesideContainersThatGrowTheStacks) {
    std::string text = "{outer = {";
    Dictionary inner;
    Array list;
    std::string listText = "(";
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        // Each round adds an integer, one byte of data and a small dictionary to the outer one.
        // Round 17 adds i17 = 17, d17 = <07> and c17 holding a boolean. With the list at the end,
        // inner has 901 entries.
        text += "i" + n + " = <*I" + n + ">; d" + n + " = <0" + std::to_string(i % 10) + ">; c" + n + " = {x = <*BY>;};";
        inner.setObject(Value::integer(i), "i" + n);
        inner.setObject(Value(Data{{static_cast<std::uint8_t>(i % 10)}}), "d" + n);
        inner.setObject(Value(Dictionary{{"x", Value::boolean(true)}}), "c" + n);
        // Each round adds a real and a list that holds one date, so plain values and containers
        // alternate through 600 elements.
        listText += "<*R" + n + ">, (<*D2001-01-01 00:00:00 +0000>), ";
        list.push_back(Value::real(i));
        list.push_back(Value(Array{Value(Date{978307200})}));
    }
    text += "list = " + listText + "); };}";
    inner.setObject(Value(list), "list");
    const Value expected(Dictionary{{"outer", Value(inner)}});
    Value v = read(text);
    EXPECT_EQ(v, expected);
    ASSERT_TRUE(v.dictionary() && v.dictionary()->dictionaryForKey("outer"));
    // Compares the order of the keys by itself, as a stack moved at the wrong moment could mix
    // them up.
    EXPECT_EQ(v.dictionary()->dictionaryForKey("outer")->allKeys(), inner.allKeys());
}

TEST(OpenStepReader, LargeDictionariesKeepTheFirstPlaceAndTheLastValueOfARepeatedKey) {
    // The outermost dictionary grows from estimates and folds its repeated
    // keys when it closes, past the size at which it is indexed: a key
    // repeated after a growth, or at the very end, still folds onto its
    // first place.
    for (int count : {3000, 255, 256, 257, 513}) {
        for (bool outermost : {true, false}) {
            SCOPED_TRACE(testing::Message() << count << (outermost ? " outermost" : " nested"));
            const std::string lastKey = "k" + std::to_string(count - 1);
            std::string text = outermost ? "{" : "{ inner = {";
            for (int i = 0; i < count; ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + ";";
            // Two more entries follow the count distinct ones: k7 repeats an early key and lastKey
            // the one just before. Both fold away, so count() stays at count.
            text += "k7 = late; " + lastKey + " = last; }";
            if (!outermost) text += "; }";
            Value v = read(text);
            const Dictionary* d = outermost ? v.dictionary() : v.dictionary()->dictionaryForKey("inner");
            ASSERT_TRUE(d);
            ASSERT_EQ(d->count(), static_cast<std::size_t>(count));
            // The place is checked through the iterators, and the value by lookup further down: k7
            // keeps index 7 although its value comes from the end of the text.
            EXPECT_EQ(d->begin()[7].first, "k7");
            EXPECT_EQ(d->end()[-1].first, lastKey);
            EXPECT_EQ(*d->stringForKey("k7"), "late");
            EXPECT_EQ(*d->stringForKey(lastKey), "last");
            EXPECT_EQ(*d->stringForKey("k100"), "100");
        }
    }
}

TEST(OpenStepReader, ADictionaryOfUnlikePartsKeepsNoLargeSpareRoom) {
    // Many small entries, then one that holds most of the text: the room
    // estimated from the first part is far too much, and is cut at the end,
    // for the outermost dictionary or list and for a large one nested in it.
    for (bool outermost : {true, false}) {
        SCOPED_TRACE(outermost ? "outermost" : "nested");
        std::string text = outermost ? "{" : "{ inner = {";
        for (int i = 0; i < 2000; ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + ";";
        // The 2000 entries before this take about 24,000 characters, some 12 each, and this one
        // string takes 400,000. An estimate of entries from the first part alone would come to
        // about 35,000, where 2001 are needed.
        text += "big = \"" + std::string(400000, 'x') + "\"; }";
        // The nested form has an entry after the large dictionary, so that dictionary closes while
        // the outer one is still being read.
        if (!outermost) text += "; after = 1; }";
        Value v = read(text);
        const Dictionary* d = outermost ? v.dictionary() : v.dictionary()->dictionaryForKey("inner");
        ASSERT_TRUE(d);
        ASSERT_EQ(d->count(), 2001u);
        EXPECT_EQ(d->stringForKey("big")->size(), 400000u);
        EXPECT_EQ(*d->stringForKey("k1999"), "1999");
        // Allows a quarter more than the count, plus 16: for 2001 entries, room for at most 2517.
        EXPECT_LE(d->capacity(), d->count() + d->count() / 4 + 16);

        std::string list = outermost ? "(" : "{ inner = (";
        for (int i = 0; i < 2000; ++i) list += std::to_string(i) + ",";
        list += "\"" + std::string(400000, 'x') + "\")";
        if (!outermost) list += "; }";
        Value l = read(list);
        const Array* a = outermost ? l.array() : l.dictionary()->find("inner")->array();
        ASSERT_TRUE(a);
        ASSERT_EQ(a->size(), 2001u);
        EXPECT_EQ(a->back().stringOrEmpty().size(), 400000u);
        EXPECT_LE(a->capacity(), a->size() + a->size() / 4 + 16);
    }
}

TEST(OpenStepReader, SiblingRecordsOfEveryCountReadAlike) {
    // Records are sized after their previous sibling at the same depth:
    // larger, smaller, empty and repeating ones read as written.
    std::string text = "(";
    std::vector<Value> expected;
    // The counts include equal neighbours, growth from 0 to 14, a drop from 9 to 1, and an empty
    // record, so a size guessed from the record before is at times right, too small and too large.
    for (int count : {3, 3, 9, 1, 0, 14, 2, 20, 20, 5}) {
        Dictionary record;
        text += "{";
        for (int i = 0; i < count; ++i) {
            // Only 13 names exist, so larger records repeat keys: with 14 entries the last is k0
            // again and its value v13 replaces v0, which leaves 13 keys. With 20, k0 to k6 are
            // replaced.
            std::string key = "k" + std::to_string(i % 13);
            text += key + " = {n = v" + std::to_string(i) + "; };";
            record.setObject(Value(Dictionary{{"n", Value("v" + std::to_string(i))}}), key);
        }
        text += "},";
        expected.push_back(Value(std::move(record)));
    }
    text += ")";
    Value v = read(text);
    ASSERT_TRUE(v.array());
    EXPECT_EQ(v, Value(Array(expected)));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(v.array()->at(i).dictionary()->allKeys(), expected[i].dictionary()->allKeys()) << i;
}

TEST(OpenStepReader, ReadsTypedValues) {
    EXPECT_EQ(read("<*I42>"), Value::integer(42));
    // The magnitude is 2^63, one more than the largest signed value, so it cannot be read as a
    // positive signed number and then negated.
    EXPECT_EQ(read("<*I-9223372036854775808>"), Value::integer(INT64_MIN));
    EXPECT_EQ(read("<*I+7>"), Value::integer(7));
    EXPECT_EQ(read("<*R2.5>"), Value::real(2.5));
    EXPECT_EQ(read("<*R-1e-3>"), Value::real(-1e-3));
    // The sum is not the double nearest to 0.3, and takes all 17 digits to tell apart from it.
    EXPECT_EQ(read("<*R0.30000000000000004>"), Value::real(0.1 + 0.2));
    EXPECT_TRUE(std::isinf(*read("<*R-inf>").real()));
    EXPECT_EQ(read("<*BY>"), Value::boolean(true));
    EXPECT_EQ(read("<*BN>"), Value::boolean(false));
    EXPECT_EQ(read("<*D2001-01-01 00:00:00 +0000>"), Value(Date{978307200}));
    // Half past one at an offset of +0130 is midnight UTC, so this is the same instant as the line
    // above.
    EXPECT_EQ(read("<*D2001-01-01 01:30:00 +0130>"), Value(Date{978307200}));
    // Dates count seconds from the start of 1970 in UTC; this one lies three quarters of a second
    // before it.
    EXPECT_EQ(read("<*D1969-12-31 23:59:59.25 +0000>"), Value(Date{-0.75}));
}

// Forms the other Foundation reads, and so may have in a file of its own:
// data in base64 and the text of a typed value in quotes.
TEST(OpenStepReader, ReadsTheOtherFoundationsTypedForms) {
    struct Case { const char* name; std::string_view text; Value expected; };
    // In base64 aGVsbG8= is the five bytes of hello and AQI= is the bytes 1 and 2.
    const Case cases[] = {
        {"base64 data", "<[aGVsbG8=]>", Value(Data{{'h', 'e', 'l', 'l', 'o'}})},
        {"base64 data with white space", "<[ aGVs\n bG8= ]>", Value(Data{{'h', 'e', 'l', 'l', 'o'}})},
        {"empty base64 data", "<[]>", Value(Data{})},
        {"quoted integer", R"(<*I"5">)", Value::integer(5)},
        {"quoted unsigned integer", R"(<*I"18446744073709551615">)", Value::unsignedInteger(UINT64_MAX)},
        {"quoted real", R"(<*R"2.5">)", Value::real(2.5)},
        {"quoted boolean", R"(<*B"Y">)", Value::boolean(true)},
        {"quoted date", R"(<*D"2001-01-01 00:00:00 +0000">)", Value(Date{978307200})},
        {"in a dictionary", R"({ a = <[AQI=]>; b = <*I"-3">; })",
         Value(Dictionary{{"a", Value(Data{{1, 2}})}, {"b", Value::integer(-3)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.text), c.expected);
    }
    // The writer keeps its own forms.
    EXPECT_EQ(*writeOpenStep(read("<[aGk=]>"), Style::Compact).value, "<6869>");
    EXPECT_EQ(*writeOpenStep(read(R"(<*I"5">)"), Style::Compact).value, "<*I5>");
    EXPECT_EQ(*writeOpenStep(Value::unsignedInteger(UINT64_MAX), Style::Compact).value, "<*I18446744073709551615>");
}

TEST(OpenStepReader, RejectsMalformedTypedValues) {
    struct Case { const char* name; std::string_view text; std::string_view message; };
    // A typed value has to be used up whole: 12abc and the quoted "5 " with its space are refused,
    // not read as 12 and 5. 2001 is not a leap year, so its 29 February does not exist, and 1e400
    // is beyond the largest double, about 1.8e308.
    const Case cases[] = {
        {"junk after integer", "<*I12abc>", "expected an integer in <*I...>, saw '12abc'"},
        {"integer overflow", "<*I99999999999999999999>", "integer '99999999999999999999' is out of range"},
        {"empty integer", "<*I>", "expected an integer in <*I...>, saw ''"},
        {"real overflow", "<*R1e400>", "expected a real number in range in <*R...>, saw '1e400'"},
        {"junk real", "<*R2.5x>", "expected a real number in range in <*R...>, saw '2.5x'"},
        {"boolean", "<*Byes>", "expected Y or N in <*B...>, saw 'yes'"},
        {"date without zone", "<*D2001-01-01 00:00:00>",
         "expected a time zone offset as +HHMM or -HHMM after the time in <*D...>, saw '2001-01-01 00:00:00'"},
        {"day that does not exist", "<*D2001-02-29 00:00:00 +0000>",
         "the date names a day or time that does not exist in <*D...>, saw '2001-02-29 00:00:00 +0000'"},
        {"unknown type", "<*X1>", "expected I, R, B or D after '<*', saw 'X'"},
        {"unterminated", "<*I12", "unterminated typed value: expected '>'"},
        {"quoted text without '>'", R"(<*I"5"x>)", "expected '>' after the text of a typed value, saw 'x'"},
        {"unterminated quoted text", R"(<*I"5>)", "unterminated string: expected '\"'"},
        {"junk in quoted integer", R"(<*I"5 ">)", "expected an integer in <*I...>, saw '5 '"},
        {"bad base64", "<[a*==]>", "invalid base64 in <[...]>"},
        {"base64 without ']>'", "<[aGk=>", "unterminated data: expected ']>'"},
        {"base64 without '>'", "<[aGk=]", "expected '>' after ']' in data, saw end of input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse(c.text);
        ASSERT_FALSE(r.value);
        EXPECT_EQ(r.error.message, c.message);
    }
}

// Reals read by one exact multiplication or division, and those just past
// where that rounds twice, which take the library's way: both the nearest
// double to the text.
TEST(OpenStepReader, ReadsTheNearestDoubleOnEitherSideOfExactArithmetic) {
    struct Case { const char* name; std::string_view text; double expected; };
    // Both 2^53 and 10^22 are exact as doubles, so one division of them rounds once and gives the
    // nearest result. 2^53 + 1 and 10^23 are not exact: rounding them first and then computing
    // would round twice. In 0.1e-22 the digit after the point lowers the exponent to -23. The row
    // of 2^64 + 1 has more than 64 bits can hold.
    const Case cases[] = {
        {"2^53 over 10^22", "9007199254740992e-22", 9007199254740992e-22},
        {"2^53 + 1 over 10^22", "9007199254740993e-22", 9007199254740993e-22},
        {"10^22", "1e22", 1e22},
        {"3 times 10^23", "3e23", 3e23},
        {"10^-22", "1e-22", 1e-22},
        {"10^-23, part of it from the point", "0.1e-22", 1e-23},
        {"19 digits", "0.000000000000000001", 1e-18},
        {"20 digits, 2^64 + 1", "18446744073709551617", 18446744073709551617.0},
        {"20 digits, 2^64 + 1, and an exponent", "18446744073709551617e-19", 18446744073709551617e-19},
        {"an exponent of many digits", "1e+0000000000000000000005", 1e5},
        {"a point without a fraction", "1.", 1.0},
        {"a fraction without a whole part", "-.5", -0.5},
        {"an upper-case exponent", "2.5E-3", 2.5e-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value v = read("<*R" + std::string(c.text) + ">");
        ASSERT_TRUE(v.real());
        // Exact equality is meant: the compiler rounds the literal to the nearest double, and the
        // reader must reach the same one.
        EXPECT_EQ(*v.real(), c.expected);
    }
    // C's strtod would take 0x10 as 16 and stop after the 1 of "1e"; the reader refuses both, as
    // it does a fractional exponent and a doubled sign.
    for (std::string_view text : {"1e", "1.5e+", "1e5.5", "0x10", "+-1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse("<*R" + std::string(text) + ">").value);
    }
}

// Signed 64-bit integers, and above them the unsigned ones up to 2^64 - 1
// that the other Foundation writes, each with its exact value.
TEST(OpenStepReader, ReadsIntegersUpToTheLimitOfTheirSign) {
    struct Case { std::string_view text; std::optional<Value> expected; };
    // Leading zeros do not count towards the limit. Below zero the limit stays at -2^63, since
    // there is no unsigned form to fall back on. The last row is ten times INT64_MAX: in 64 bits
    // the product wraps to 2^64 - 10, larger than the number before it, so looking for a drop in
    // value would not reveal the overflow.
    const Case cases[] = {
        {"9223372036854775807", Value::integer(INT64_MAX)},
        {"+9223372036854775807", Value::integer(INT64_MAX)},
        {"0000000000000000000009223372036854775807", Value::integer(INT64_MAX)},
        {"9223372036854775808", Value::unsignedInteger(9223372036854775808u)},
        {"18446744073709551615", Value::unsignedInteger(UINT64_MAX)},
        {"+18446744073709551615", Value::unsignedInteger(UINT64_MAX)},
        {"-9223372036854775809", std::nullopt},
        {"-18446744073709551615", std::nullopt},
        {"18446744073709551616", std::nullopt},  // 2^64
        {"92233720368547758070", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse("<*I" + std::string(c.text) + ">");
        if (c.expected) {
            ASSERT_TRUE(r.value) << r.error.text();
            EXPECT_EQ(*r.value, *c.expected);
            // The kind is compared too, so that each number comes back in the form that its side
            // of 2^63 calls for.
            EXPECT_EQ(r.value->kind(), c.expected->kind());
        } else {
            ASSERT_FALSE(r.value);
            EXPECT_EQ(r.error.message, "integer '" + std::string(c.text) + "' is out of range");
        }
    }
}

TEST(OpenStepReader, ReadsDatesToTheEdgesOfTheirRangeAndOffsets) {
    const std::string noDay = "the date names a day or time that does not exist";
    const std::string outside = "the date lies outside the years 1 to 9999";
    const std::string badZone = "expected a time zone offset as +HHMM or -HHMM after the time";
    struct Case { const char* name; std::string_view text; double seconds; std::string why; };
    // An offset is subtracted to reach UTC: 13:45:12 at -0130 is 15:15:12, or 1718118912. The
    // range is judged after that step, so 0001-01-01 00:00:00 +0001 falls into the year before and
    // is refused. 1900 is divisible by 100 but not by 400, so it has no leap day, while 2000 has
    // one.
    const Case cases[] = {
        {"every field different", "2024-06-11 13:45:12 -0130", 1718118912, ""},
        {"the largest offset", "2001-01-01 00:00:00 +2359", 978220860, ""},
        {"a leap day", "2000-02-29 00:00:00 +0000", 951782400, ""},
        {"the first second", "0001-01-01 00:00:00 +0000", -62135596800, ""},
        {"the last second", "9999-12-31 23:59:59 +0000", 253402300799, ""},
        {"an offset back past the first second", "0001-01-01 00:00:00 +0001", 0, outside},
        {"an offset on past the last second", "9999-12-31 23:59:59 -0001", 0, outside},
        {"no leap day", "1900-02-29 00:00:00 +0000", 0, noDay},
        {"offset hours", "2001-01-01 00:00:00 +2400", 0, badZone},
        {"offset minutes", "2001-01-01 00:00:00 +0060", 0, badZone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse("<*D" + std::string(c.text) + ">");
        // An empty reason marks a date that must be read; otherwise the seconds are not used.
        if (c.why.empty()) {
            ASSERT_TRUE(r.value) << r.error.text();
            EXPECT_EQ(*r.value, Value(Date{c.seconds}));
        } else {
            ASSERT_FALSE(r.value);
            EXPECT_EQ(r.error.message, c.why + " in <*D...>, saw '" + std::string(c.text) + "'");
        }
    }
}

TEST(OpenStepReader, RejectsADateInTheWritersFormWithAWrongByteAtAnyPlace) {
    const std::string date = "2024-06-11 13:45:12 -0130";
    for (std::size_t at = 0; at < date.size(); ++at) {
        const bool digit = date[at] >= '0' && date[at] <= '9';
        // The bytes on either side of the digits, or a digit for a separator.
        for (char wrong : digit ? std::string("/:") : std::string("0")) {
            std::string text = date;
            text[at] = wrong;
            SCOPED_TRACE(text);
            auto r = parse("<*D" + text + ">");
            ASSERT_FALSE(r.value);
            // Places 0 to 18 hold the date and time, and place 19 is the space before the offset,
            // so from there on the message speaks of the zone.
            EXPECT_EQ(r.error.message, (at < 19 ? "expected a date as YYYY-MM-DD HH:MM:SS +HHMM"
                                                : "expected a time zone offset as +HHMM or -HHMM after the time") +
                                           std::string(" in <*D...>, saw '") + text + "'");
        }
    }
}

TEST(OpenStepReader, ReportsWhereAndWhatWentWrong) {
    struct Case { const char* name; std::string_view text; std::size_t line, column; std::string_view message; };
    // Something missing is reported at the character found in its place, while an unterminated
    // string or comment is reported where it opens. Columns start at 1 and count characters: in
    // the row with 日本 the é is in column 10, though it is the 14th byte.
    const Case cases[] = {
        {"missing semicolon", "{\n  a = b;\n  c = \"d\" }", 3, 11, "expected ';' after value, saw '}'"},
        {"missing equals", "{ a b; }", 1, 5, "expected '=' after key, saw 'b'"},
        {"unterminated string", "{ a = \"x; }", 1, 7, "unterminated string: expected '\"'"},
        {"unterminated comment", "{ a = b; /* }", 1, 10, "unterminated comment"},
        {"unclosed dictionary", "{ a = b;", 1, 9, "expected a key or '}', saw end of input"},
        {"empty value", "{ a = ; }", 1, 7, "expected a value after '=', saw ';'"},
        {"array separator", "(a b)", 1, 4, "expected ',' or ')' after array element, saw 'b'"},
        {"empty element", "(a,,b)", 1, 4, "expected a value or ')', saw ','"},
        {"odd data", "<0fb>", 1, 5, "odd number of hexadecimal digits in data"},
        {"bad data digit", "<0g>", 1, 3, "expected a hexadecimal digit or '>' in data, saw 'g'"},
        {"bad digit in a group", "<01234567 89abcdeG>", 1, 18, "expected a hexadecimal digit or '>' in data, saw 'G'"},
        {"trailing text", "{} x", 1, 4, "expected end of input after the property list, saw 'x'"},
        {"empty input", "  // nothing\n", 2, 1, "expected a property list, saw end of input"},
        {"column counts characters", "{ \"日本\" = é; }", 1, 10, "expected a value after '=', saw 'é'"},
        {"lone surrogate", R"("ab\UD800")", 1, 4, "lone surrogate in \\U escape"},
        {"invalid UTF-8", "\"a\xE9z\"", 1, 3, "invalid UTF-8 in string"},
        {"control character outside strings", "{a\x01=b;}", 1, 3, "expected '=' after key, saw character U+0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse(c.text);
        ASSERT_FALSE(r.value);
        EXPECT_EQ(r.error.message, c.message);
        EXPECT_EQ(r.error.line, c.line);
        EXPECT_EQ(r.error.column, c.column);
    }
    auto r = parse("{\n  a = b;\n  c = \"d\" }");
    EXPECT_EQ(r.error.text(), "line 3, column 11: expected ';' after value, saw '}'");
}

TEST(OpenStepReader, BoundsNesting) {
    auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_TRUE(parse(nested(kMaxNestingDepth, '(', ')')).value);
    for (std::size_t depth : {kMaxNestingDepth + 1, std::size_t{100000}}) {
        auto r = parse(nested(depth, '(', ')'));
        ASSERT_FALSE(r.value);
        EXPECT_EQ(r.error.message, "nesting deeper than 512 levels");
        // The error stands at the first bracket too many, column 513, so the rest of the text
        // plays no part in it.
        EXPECT_EQ(r.error.column, kMaxNestingDepth + 1);
    }
    std::string dicts;
    for (int i = 0; i < 100000; ++i) dicts += "{a=";
    // No dictionary is ever closed here, yet the depth is reported and not the end of input,
    // because the limit is reached first.
    EXPECT_EQ(parse(dicts).error.message, "nesting deeper than 512 levels");
}

TEST(OpenStepReader, ReadsByteOrderMarksAndUtf16) {
    EXPECT_EQ(read("\xEF\xBB\xBF{a=\"\xC3\xA9\";}"), Value(Dictionary{{"a", "\xC3\xA9"}}));
    // Puts the byte order mark first and then splits every unit by hand, so the bytes do not
    // depend on the machine's own order: é is 00 E9 in big-endian text and E9 00 in little-endian.
    auto utf16 = [](std::u16string_view s, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t u : s) {
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            bytes += bigEndian ? hi : lo;
            bytes += bigEndian ? lo : hi;
        }
        return bytes;
    };
    const Value expected(Dictionary{{"k\xC3\xA9y", "\xF0\x9F\x98\x80"}});
    for (bool bigEndian : {true, false}) {
        SCOPED_TRACE(bigEndian);
        EXPECT_EQ(read(utf16(u"{ \"k\u00e9y\" = \"\U0001F600\"; }", bigEndian)), expected);
        auto r = parse(utf16(u"{ a = b }", bigEndian));
        // Column 9 counts the characters of the text, not its bytes, and leaves out the byte order
        // mark.
        EXPECT_EQ(r.error.text(), "line 1, column 9: expected ';' after value, saw '}'");
        EXPECT_FALSE(parse(utf16(u"{a=\xD800;}", bigEndian)).value);  // lone surrogate
        // The extra byte leaves half a unit at the end, which is refused even though the list
        // before it is complete.
        EXPECT_FALSE(parse(utf16(u"()", bigEndian) + "x").value);       // odd byte count
    }
}

TEST(StringsFile, ReadsEntriesWithoutBraces) {
    const char* text = "/* comment */\n\"greeting\" = \"Hello\";\nbare = value; \"Pick Template\";\n";
    // A key followed directly by a semicolon stands for its own value, as Pick Template does here.
    Dictionary expected{{"greeting", "Hello"}, {"bare", "value"}, {"Pick Template", "Pick Template"}};
    auto r = parseStringsFile(text);
    ASSERT_TRUE(r.value) << r.error.text();
    EXPECT_EQ(*r.value, expected);
    // A whole property list that is a strings file reads as a dictionary.
    EXPECT_EQ(read(text), Value(expected));
    EXPECT_EQ(*parseStringsFile("{a = b;}").value, (Dictionary{{"a", "b"}}));
    // Empty text is an empty strings file, while parse() refuses it for want of a property list.
    EXPECT_EQ(*parseStringsFile("").value, Dictionary{});
    EXPECT_EQ(parseStringsFile("a = b").error.text(), "line 1, column 6: expected ';' after value, saw end of input");
    // The message offers a semicolon as well as an equals sign, since a key may stand alone here.
    EXPECT_EQ(parseStringsFile("a b;").error.text(), "line 1, column 3: expected '=' or ';' after key, saw 'b'");
}

TEST(StringsFile, ReadsUtf16WithByteOrderMark) {
    std::string bytes = "\xFF\xFE";
    for (char c : std::string_view("\"a\" = \"b\";")) {
        bytes += c;
        // A zero byte after each ASCII byte makes a little-endian unit, in keeping with the mark
        // FF FE.
        bytes += '\0';
    }
    EXPECT_EQ(*parseStringsFile(bytes).value, (Dictionary{{"a", "b"}}));
}

TEST(OpenStepReader, RefusesFormatsItDoesNotRead) {
    EXPECT_EQ(parse("bplist15\x01").error.message, "a binary property list of a version other than bplist00");
    // These bytes begin with the UTF-16 mark FF FE, so the longer UTF-32 mark has to be told apart
    // from it. The length is given because the text holds NULs.
    EXPECT_EQ(parse(std::string("\xFF\xFE\0\0", 4)).error.message,
              "UTF-32 text is not supported; save the file as UTF-8");
}

TEST(OpenStepReader, PropertyListYieldsNoneForBadText) {
    // Unlike parse(), propertyList() returns a bare value: failure shows only as none, without a
    // reason.
    EXPECT_TRUE(propertyList("{a = ").isNone());
    EXPECT_EQ(propertyList("{a = b;}"), Value(Dictionary{{"a", "b"}}));
}

}  // namespace
}  // namespace ns::plist
