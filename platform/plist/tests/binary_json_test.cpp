// The binary format and JSON: round trips of every kind of value, files
// that are broken or hostile, and (when libplist is there) the binary files
// of another writer and reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/plist/plist.h"
#include "platform/plist/tests/print_value.h"

#ifdef SIGNBOX_HAVE_LIBPLIST
#include <plist/plist.h>
#endif

namespace ns::plist {
namespace {

// One value of every kind the binary format holds, shared by the round trip and the libplist
// comparison. The 300 distinct integers in `many` push the object count past 255, so references to
// objects no longer fit one byte.
Value sample() {
    Array many;
    for (int i = 0; i < 300; ++i) many.push_back(Value::integer(i * 1000));
    Dictionary records;
    // The records repeat the keys "username" and "subname" and the value "user", while db0 to db19
    // differ, which gives the writer strings to share and strings to keep apart.
    for (int i = 0; i < 20; ++i)
        records.setObject(Value(Dictionary{{"username", "user"}, {"subname", "db" + std::to_string(i)}}),
                          "Template " + std::to_string(i));
    // The integers sit at the edges of the stored widths: 255 is the last that fits one byte and
    // 256 the first that needs two. 0.1 + 0.2 is a real that a shortened decimal would change, and
    // the date has a quarter second to lose. The 40-character string and the 300 bytes of data are
    // too long for the four-bit length in an object's marker, so their length is stored as an
    // integer of its own.
    return Value(Dictionary{
        {"ascii", "plain"},
        {"empty", ""},
        {"accents", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"beyond the first plane", "\xF0\x9F\x98\x80"},
        {"long string", std::string(40, 'x')},
        {"integers", Value(Array{Value::integer(0), Value::integer(255), Value::integer(256), Value::integer(-1),
                                 Value::integer(std::numeric_limits<std::int64_t>::min()),
                                 Value::integer(std::numeric_limits<std::int64_t>::max()),
                                 Value::unsignedInteger(std::numeric_limits<std::uint64_t>::max())})},
        {"reals", Value(Array{Value::real(2.5), Value::real(0.1 + 0.2), Value::real(-1e300)})},
        {"booleans", Value(Array{Value::boolean(true), Value::boolean(false)})},
        {"date", Value(Date{1234567890.25})},
        {"data", Value(Data{{0, 1, 2, 0xFF}})},
        {"large data", Value(Data{std::vector<std::uint8_t>(300, 7)})},
        {"empty array", Value(Array{})},
        {"empty dictionary", Value(Dictionary{})},
        {"many", Value(std::move(many))},
        {"records", Value(std::move(records))},
    });
}

TEST(BinaryPropertyList, RoundTripsEveryKind) {
    const Value value = sample();
    auto bytes = writeBinary(value);
    ASSERT_TRUE(bytes) << bytes.error.message;
    EXPECT_EQ(bytes.value->substr(0, 8), "bplist00");
    EXPECT_EQ(formatOf(*bytes.value), Format::Binary);
    // Goes through parse() and not parseBinary(), so that the choice by prefix is tested along
    // with the reader.
    auto read = parse(*bytes.value);
    ASSERT_TRUE(read) << read.error.message;
    EXPECT_EQ(*read.value, value);
    // Equal strings are stored once: twenty records' keys are two objects.
    EXPECT_EQ(bytes.value->find("username"), bytes.value->rfind("username"));

    // A scalar or an empty container can be the top object too; these files have no references
    // between objects at all.
    for (const Value& top : {Value("alone"), Value::integer(-5), Value(Array{})}) {
        auto one = parseBinary(*writeBinary(top).value);
        ASSERT_TRUE(one) << one.error.message;
        EXPECT_EQ(*one.value, top);
    }
}

TEST(BinaryPropertyList, RefusesValuesWithoutABinaryForm) {
    EXPECT_EQ(writeBinary(Value()).error.message, "an absent value has no binary form");
    // 0xC3 opens a two-byte UTF-8 sequence that never continues. It sits inside an array, so the
    // writer has to find it below the top level.
    EXPECT_EQ(writeBinary(Value(Array{Value("\xC3")})).error.message, "a string that is not UTF-8 has no binary form");
}

// A hand-made file: the header, the objects given, an offset table of one
// byte per object, and a trailer with one-byte references.
std::string binaryFile(const std::vector<std::string>& objects, std::size_t top = 0) {
    // For the objects A1 01 and 51 78 the header fills bytes 0 to 7, the objects start at 8 and
    // 10, the offset table (08 0A) stands at 12 and the 32-byte trailer at 14, 46 bytes in all.
    // Offsets are stored in one byte, so every object must start before byte 256.
    std::string out = "bplist00";
    std::string table;
    for (const std::string& object : objects) {
        // The offset is the length so far, so it has to be taken before the object is appended.
        table += static_cast<char>(out.size());
        out += object;
    }
    const std::size_t tableOffset = out.size();
    out += table;
    // The trailer is six unused bytes, the width of an offset, the width of a reference, and then
    // three eight-byte numbers: 6 + 2 + 24 = 32.
    out.append(6, '\0');
    out += '\x01';
    out += '\x01';
    auto eight = [&](std::uint64_t v) {
        // Most significant byte first, as the format stores its numbers.
        for (int i = 7; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
    };
    eight(objects.size());
    eight(top);
    eight(tableOffset);
    return out;
}

TEST(BinaryPropertyList, RefusesBrokenAndHostileFiles) {
    // A1 is an array of one reference, here to object 1, and 51 an ASCII string of one character.
    // The explicit length matters in the cases below, where a reference or a code unit holds a
    // zero byte that would end a C string early.
    const std::string good = binaryFile({std::string("\xA1\x01", 2), "\x51x"});
    ASSERT_EQ(*parse(good).value, Value(Array{Value("x")}));

    // Twenty-one arrays, each holding the next one twice: 2^22 values from
    // a file of a hundred bytes.
    std::vector<std::string> doubling;
    // Array i refers twice to object i + 1, and the last array, 20, to the string at 21. No array
    // holds itself and the depth stays far below kMaxNestingDepth, so only the count of unfolded
    // values can refuse the file.
    for (int i = 0; i < 21; ++i) doubling.push_back(std::string("\xA2") + char(i + 1) + char(i + 1));
    doubling.push_back("\x51x");

    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // The first object is at byte 8, so an error in its second byte is reported at 9. In the file
    // cut short, the last 32 bytes begin one byte early: a padding zero is read as the offset
    // width and the real offset width, 1, as the reference width. The date's eight bytes are the
    // double for infinity.
    const Case cases[] = {
        {"too short", "bplist00", "binary property list: too short to be a binary property list, or not one"},
        {"cut short", good.substr(0, good.size() - 1),
         "binary property list: the trailer gives offsets of 0 and references of 1 bytes; 1 to 8 expected"},
        {"a container that holds itself", binaryFile({std::string("\xA1\x00", 2)}),
         "binary property list: object 0 at byte 8: a container that holds itself"},
        {"a reference past the objects", binaryFile({std::string("\xA1\x05", 2)}),
         "binary property list: object 0 at byte 9: refers to object 5 of 1"},
        {"a string past the end", binaryFile({"\x55x"}), "binary property list: object 0 at byte 9: runs past the end of the objects"},
        {"a key that is not a string", binaryFile({std::string("\xD1\x01\x01", 3), "\x10\x07"}),
         "binary property list: object 0 at byte 8: a key that is integer, not a string"},
        {"a lone surrogate", binaryFile({std::string("\x61\xD8\x00", 3)}),
         "binary property list: object 0 at byte 8: a string with a lone surrogate"},
        {"null", binaryFile({std::string("\x00", 1)}), "binary property list: object 0 at byte 8: null has no property-list value"},
        {"a date past the year 9999", binaryFile({std::string("\x33\x7F\xF0\x00\x00\x00\x00\x00\x00", 9)}),
         "binary property list: object 0 at byte 8: a date outside the years 1 to 9999"},
        {"an unknown type", binaryFile({"\x70"}), "binary property list: object 0 at byte 8: an object of unknown type 0x70"},
        {"shared containers that unfold", binaryFile(doubling),
         "binary property list: its shared containers unfold into more values than a file of its size can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = parse(c.bytes);
        EXPECT_FALSE(read);
        EXPECT_EQ(read.error.message, c.message);
    }
}

TEST(JsonPropertyList, RoundTripsWhatJsonHolds) {
    // Dates and data are left out because writeJson() turns them into strings, which would not
    // compare equal when read back. The unsigned number is the largest of 64 bits, beyond the
    // signed range.
    const Value value(Dictionary{
        {"text", "quote \" back \\ tab \t \xC3\xA9 \xF0\x9F\x98\x80"},
        {"numbers", Value(Array{Value::integer(-7), Value::unsignedInteger(18446744073709551615ull), Value::real(2.5),
                                Value::real(1e-300)})},
        {"flags", Value(Array{Value::boolean(true), Value::boolean(false)})},
        {"nested", Value(Dictionary{{"empty", Value(Array{})}, {"none", Value(Dictionary{})}})},
    });
    for (Style style : {Style::Pretty, Style::Compact}) {
        const std::string text = writeJson(value, style);
        EXPECT_EQ(text.back(), '\n');
        // The first newline is also the last character, so there is none between the elements.
        if (style == Style::Compact) { EXPECT_EQ(text.find('\n'), text.size() - 1) << text; }
        auto read = parseJson(text);
        ASSERT_TRUE(read) << read.error.text() << "\n" << text;
        EXPECT_EQ(*read.value, value);
    }
    // The raw string hands the escapes to the parser as written. The pair D83D DE00 joins into
    // U+1F600, and 1E2 reads as a real although it is whole, because it has an exponent.
    EXPECT_EQ(*parseJson(R"(["\u00e9\ud83d\ude00", 1E2, 0])").value,
              Value(Array{Value("\xC3\xA9\xF0\x9F\x98\x80"), Value::real(100), Value::integer(0)}));
}

TEST(JsonPropertyList, RefusesWhatIsNotJsonWithItsPosition) {
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t line, column;
        std::string message;
    };
    const Case cases[] = {
        {"null", "{\"a\": null}", 1, 7, "null has no property-list value"},
        {"a missing comma", "[1 2]", 1, 4, "expected ',' or ']' after an element, saw '2'"},
        {"a bare key", "{a: 1}", 1, 2, "expected a key in quotes, saw 'a'"},
        {"a leading zero", "[01]", 1, 2, "a number with a leading zero"},
        {"trailing text", "{} x", 1, 4, "expected the end of the text after the value, saw 'x'"},
        {"an open string", "\n  \"abc", 2, 3, "a string that is not closed"},
        {"a lone surrogate", R"("\udc00")", 1, 2, "a lone surrogate in \\u escapes"},
        {"OpenStep text", "{ a = b; }", 1, 3, "expected a key in quotes, saw 'a'"},
        {"nothing", "", 1, 1, "expected a value, saw end of input"},
        {"bytes that are not UTF-8", "[\"caf\xE9\"]", 1, 6, "the text is not valid UTF-8 here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = parseJson(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error.message, c.message);
        EXPECT_EQ(read.error.line, c.line);
        EXPECT_EQ(read.error.column, c.column);
    }
    // None of the 600 brackets is closed, but the depth limit is reached before the end of the
    // text, so that is the error reported.
    EXPECT_EQ(parseJson(std::string(600, '[')).error.message, "nested deeper than 512 levels");
}

#ifdef SIGNBOX_HAVE_LIBPLIST
// libplist, another reader and writer of the format: what we write, it
// reads to the same values (compared through its XML, which we read), and
// what it writes, we read.
TEST(BinaryPropertyList, AgreesWithLibplist) {
    const Value value = sample();
    const std::string ours = *writeBinary(value).value;
    plist_t theirs = nullptr;
    // The length is passed along because the binary text holds zero bytes.
    plist_from_bin(ours.data(), static_cast<std::uint32_t>(ours.size()), &theirs);
    ASSERT_NE(theirs, nullptr) << "libplist cannot read our binary file";
    char* xml = nullptr;
    std::uint32_t xmlLength = 0;
    plist_to_xml(theirs, &xml, &xmlLength);
    auto throughTheirs = parseXml(std::string_view(xml, xmlLength));
    ASSERT_TRUE(throughTheirs) << throughTheirs.error.text();
    // Only `expected` is trimmed for the XML comparison; the last check needs `value` with its
    // largest integer and its fraction of a second.
    Value expected = value;
    // libplist's XML writes a 64-bit unsigned integer beyond the signed
    // range as its negative twin; that is its own affair, not the file's.
    expected.dictionary()->find("integers")->array()->pop_back();
    // pop_back() drops the unsigned maximum from both sides, so sample() must keep it as the last
    // of the integers.
    throughTheirs.value->dictionary()->find("integers")->array()->pop_back();
    // Its XML writes dates in whole seconds too.
    for (const auto& [key, item] : *expected.dictionary())
        if (key != "date") { EXPECT_EQ(throughTheirs.value->dictionary()->objectForKey(key), item) << key; }

    // The second direction: libplist writes the tree it read from our file, and our reader must
    // get the whole value back, date and unsigned maximum included.
    char* binary = nullptr;
    std::uint32_t binaryLength = 0;
    plist_to_bin(theirs, &binary, &binaryLength);
    auto read = parseBinary(std::string_view(binary, binaryLength));
    ASSERT_TRUE(read) << read.error.message;
    EXPECT_EQ(*read.value, value);
    // libplist allocated both buffers and the tree, so they go back through its own functions.
    plist_to_xml_free(xml);
    plist_to_bin_free(binary);
    plist_free(theirs);
}
#endif

}  // namespace
}  // namespace ns::plist
