/*
 * Checks the XML side of the property list library from both ends, with documents and values built
 * in place. Reader tests pass literal text to parse() or parseXml() and compare either the
 * resulting Value or the error's message and line. Writer tests pass a Value to writeXml(), look
 * for exact pieces of the output, then read it back and expect an equal Value. A result holds a
 * value and an error, so the tests assert that the value is there before they dereference it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/tests/temporary_folder.h"
#include "platform/plist/plist.h"
#include "platform/plist/tests/print_value.h"

namespace ns::plist {
namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

TEST(XmlReader, ReadsEveryKind) {
    std::string text = std::string(kHeader) + R"(<plist version="1.0">
<dict>
    <key>name</key><string>a &amp; b &lt;c&gt; &#233;</string>
    <key>empty</key><string/>
    <key>count</key><integer>-42</integer>
    <key>ratio</key><real>0.30000000000000004</real>
    <key>on</key><true/>
    <key>off</key><false/>
    <key>when</key><date>2001-01-01T00:00:00Z</date>
    <key>blob</key><data>
        D7294Q==
    </data>
    <!-- a comment -->
    <key>list</key><array><string>x</string><dict/><array/></array>
    <key>cdata</key><string><![CDATA[<raw>]]></string>
</dict>
</plist>
)";
    auto r = parse(text);
    ASSERT_TRUE(r.value) << r.error.text();
    // 0.1 + 0.2 is the double nearest to 0.30000000000000004, so a reader off by one unit in the
    // last place fails. The date is 11323 days of 86400 seconds after 1970, and the base64 must
    // decode despite the line breaks and spaces around it.
    Dictionary expected{{"name", "a & b <c> \xC3\xA9"},
                        {"empty", ""},
                        {"count", Value::integer(-42)},
                        {"ratio", Value::real(0.1 + 0.2)},
                        {"on", Value::boolean(true)},
                        {"off", Value::boolean(false)},
                        {"when", Value(Date{978307200})},
                        {"blob", Value(Data{{0x0f, 0xbd, 0xbd, 0xe1}})},
                        {"list", Value(Array{"x", Value(Dictionary{}), Value(Array{})})},
                        {"cdata", "<raw>"}};
    EXPECT_EQ(*r.value, Value(expected));
    // Keys keep the order of the document: a dictionary that sorted them would put "blob" first.
    EXPECT_EQ(r.value->dictionary()->allKeys().front(), "name");
}

// The other Foundation's `defaults write` puts control characters and those
// beyond the first plane into the text as `\U` and four hexadecimal digits;
// its reader decodes exactly that form, in one pass, and leaves any other
// backslash as text.
TEST(XmlReader, DecodesUnicodeEscapesAsTheOtherFoundationDoes) {
    struct Case { const char* name; std::string_view text; std::string expected; };
    // The pair D83D DE00 makes 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8. One
    // pass means that the backslash made by \U005C is never looked at again, so the U0041 after it
    // stays text. A high surrogate without a low one right behind it stays as written, and reading
    // resumes at the next escape.
    const Case cases[] = {
        {"control character", R"(\U0007x)", "\ax"},
        {"surrogate pair", R"(\UD83D\UDE00)", "\xF0\x9F\x98\x80"},
        {"lower-case digits", R"(\U00e9)", "\xC3\xA9"},
        {"only four digits count", R"(\U12345)", "\xE1\x88\xB4" "5"},
        {"fewer digits are text", R"(\U7 \U00)", R"(\U7 \U00)"},
        {"lower-case u is text", R"(\u00e9)", R"(\u00e9)"},
        {"a backslash before stays", R"(\\U0041)", R"(\A)"},
        {"an escaped backslash ends the escape", R"(\U005CU0041)", R"(\U0041)"},
        {"paths", R"(C:\Users\x)", R"(C:\Users\x)"},
        {"lone surrogates are text", R"(\UD83D \UDE00)", R"(\UD83D \UDE00)"},
        {"high surrogate twice", R"(\UD83D\UD83D\UDE00)", "\\UD83D\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same text stands as key and as string, since both must be decoded alike.
        const std::string doc = std::string(kHeader) + "<plist version=\"1.0\"><dict><key>" + std::string(c.text) +
                                "</key><string>" + std::string(c.text) + "</string></dict></plist>";
        auto r = parseXml(doc);
        ASSERT_TRUE(r.value) << r.error.text();
        EXPECT_EQ(*r.value, Value(Dictionary{{c.expected, Value(c.expected)}}));
    }
    // Large unsigned numbers, as that Foundation writes them.
    auto big = parseXml(std::string(kHeader) + "<plist><integer>18446744073709551615</integer></plist>");
    ASSERT_TRUE(big.value) << big.error.text();
    // This is 2^64 - 1, above the signed range, so it must arrive as an unsigned integer. One more
    // fits neither kind and has to fail rather than wrap to 0.
    EXPECT_EQ(*big.value, Value::unsignedInteger(UINT64_MAX));
    EXPECT_FALSE(parseXml(std::string(kHeader) + "<plist><integer>18446744073709551616</integer></plist>").value);
}

TEST(XmlReader, RejectsBadDocumentsWithAPosition) {
    struct Case { const char* name; std::string body; std::size_t line; std::string_view message; };
    // Messages are compared whole, so their wording is fixed here. Twenty nines exceed even the
    // unsigned range. The bad date has the right form and fails only because there is no month 13,
    // hence a message about existence and not about form.
    const Case cases[] = {
        {"integer junk", "<plist><integer>12abc</integer></plist>", 1,
         "expected an integer in range in <integer>, saw '12abc'"},
        {"integer overflow", "<plist>\n<integer>99999999999999999999</integer></plist>", 2,
         "expected an integer in range in <integer>, saw '99999999999999999999'"},
        {"key without value", "<plist><dict>\n<key>a</key></dict></plist>", 2, "expected a value after <key>, saw </dict>"},
        {"value without key", "<plist><dict><string>a</string></dict></plist>", 1,
         "expected <key> in <dict>, saw <string>"},
        {"unknown element", "<plist><map/></plist>", 1, "unknown element <map>"},
        {"two values", "<plist><true/><false/></plist>", 1, "expected one value inside <plist>, saw a second <false>"},
        {"empty plist", "<plist></plist>", 1, "expected a value inside <plist>"},
        {"bad base64", "<plist><data>@@@@</data></plist>", 1, "invalid base64 in <data>"},
        {"bad date", "<plist><date>2001-13-01T00:00:00Z</date></plist>", 1,
         "the date names a day or time that does not exist in <date>, saw '2001-13-01T00:00:00Z'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse(c.body);
        ASSERT_FALSE(r.value);
        EXPECT_EQ(r.error.message, c.message);
        EXPECT_EQ(r.error.line, c.line);
    }
    auto broken = parse("<plist>\n<dict><key>a</key>\n<string>x</dict></plist>");
    ASSERT_FALSE(broken.value);
    EXPECT_EQ(broken.error.line, 3u);
    EXPECT_EQ(broken.error.message.rfind("XML: ", 0), 0u) << broken.error.message;
}

TEST(XmlReader, BytesThatDoNotFollowTheDeclaredEncodingFailQuietly) {
    // libxml2 would print the bytes at the fault on standard error, and the
    // bytes of a template file are its passwords.
    struct Case { const char* name; std::string text; };
    // After ESC $ B, ISO-2022-JP expects two-byte characters, which FF FE cannot be. In Shift_JIS,
    // 81 opens a two-byte character that 20 cannot complete.
    const Case cases[] = {
        {"ISO-2022-JP", "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><plist><string>pw\x1b$B\xff\xfe</string></plist>"},
        {"Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><plist><string>pw\x81\x20\xfa</string></plist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        auto r = parse(c.text);
        // Taking the text also ends the capture. It has to happen in every round, before the next
        // one starts, because gtest allows one capture of standard error at a time.
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.value);
        EXPECT_EQ(r.error.message.rfind("XML: ", 0), 0u) << r.error.message;
        EXPECT_EQ(printed, "");
    }
}

TEST(XmlReader, RejectsADateInTheWritersFormWithAWrongByteAtAnyPlace) {
    const std::string date = "2024-06-11T13:45:12Z";
    auto read = [](const std::string& text) { return parse("<plist><date>" + text + "</date></plist>"); };
    ASSERT_TRUE(read(date).value);
    EXPECT_EQ(*read(date).value, Value(Date{1718113512}));
    for (std::size_t at = 0; at < date.size(); ++at) {
        // The neighbours matter to a check done on whole words, as in readFixed(): '9' xor '0' is
        // 9, and 9 + 0x76 = 0x7F leaves the high bit clear, while ':' gives 0x0A + 0x76 = 0x80 and
        // sets it.
        const bool digit = date[at] >= '0' && date[at] <= '9';
        // The bytes on either side of the digits, or a digit for a separator.
        for (char wrong : digit ? std::string("/:") : std::string("0")) {
            // Each round starts from the good date again, so exactly one byte is wrong.
            std::string text = date;
            text[at] = wrong;
            SCOPED_TRACE(text);
            auto r = read(text);
            ASSERT_FALSE(r.value);
            // Places 0 to 18 hold the date and time, and a fault there is one of form. Place 19 is
            // the 'Z', which has a message of its own.
            EXPECT_EQ(r.error.message, (at < 19 ? "expected a date as YYYY-MM-DDTHH:MM:SSZ"
                                                : "expected 'Z' after the time of the date") +
                                           std::string(" in <date>, saw '") + text + "'");
        }
    }
}

TEST(XmlReader, LoadsNoEntitiesAndNoOutsideFiles) {
    const ns::testing::TemporaryFolder folder("plist-xml");
    const std::filesystem::path dir = folder.folder();
    // The stream is a temporary, closed at the end of this statement, so the contents are on disk
    // before any document is parsed.
    std::ofstream(dir / "secret.txt") << "SECRET";
    const std::string secret = (dir / "secret.txt").string();
    const std::string documents[] = {
        // An external entity naming a local file.
        "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file://" + secret + "\">]><plist><string>&x;</string></plist>",
        // Internal entities, which are not expanded either (no "billion laughs").
        "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<plist><string>&b;</string></plist>",
        // An external DTD that would define the entity.
        "<!DOCTYPE plist SYSTEM \"file://" + secret + "\"><plist><string>&x;</string></plist>",
    };
    for (const auto& doc : documents) {
        SCOPED_TRACE(doc);
        auto r = parse(doc);
        // An entity that is not expanded must fail the document, not quietly read as an empty
        // string.
        ASSERT_FALSE(r.value);
        // The search minds case, so a message that names secret.txt would still pass; only the
        // contents count.
        EXPECT_EQ(r.error.message.find("SECRET"), std::string::npos);
    }
}

TEST(XmlWriter, WritesWhatItReadsBack) {
    // An XML parser turns a raw CR LF into LF, so the string comes back equal only if the CR is
    // written in another way. The quarter second is exact in binary and therefore prints as .25
    // with no further digits.
    Value v(Dictionary{{"s", "a & <b>\r\n\t\"q\" \xC3\xA9"},
                       {"n", Value::integer(7)},
                       {"r", Value::real(1e-300)},
                       {"d", Value(Date{978307200.25})},
                       {"b", Value(Data{{1, 2, 3, 4}})},
                       {"t", Value::boolean(true)},
                       {"list", Value(Array{"x", Value(Dictionary{})})}});
    auto xml = writeXml(v);
    ASSERT_TRUE(xml.value) << xml.error.message;
    EXPECT_EQ(xml.value->rfind(kHeader, 0), 0u);
    EXPECT_NE(xml.value->find("<date>2001-01-01T00:00:00.25Z</date>"), std::string::npos);
    auto back = parseXml(*xml.value);
    ASSERT_TRUE(back.value) << back.error.text();
    EXPECT_EQ(*back.value, v);
}

// What XML 1.0 cannot hold goes in as the other Foundation writes it, `\U`
// and four hexadecimal digits, and a backslash that would read as the start
// of such an escape as one itself; both read back as they were.
TEST(XmlWriter, WritesWhatXmlCannotHoldAsUnicodeEscapes) {
    struct Case { const char* name; std::string value; std::string_view written; };
    // NUL needs the constructor with a length, as a plain literal would end at it. Only a
    // backslash that begins a full escape is rewritten: \U0041 becomes \U005CU0041, while \Users
    // stays, since 's' is no hexadecimal digit.
    const Case cases[] = {
        {"control character", "a\x01\x1f", "a\\U0001\\U001F"},
        {"NUL", std::string("a\0b", 3), "a\\U0000b"},
        {"U+FFFF and U+FFFE", "\xEF\xBF\xBF\xEF\xBF\xBE", "\\UFFFF\\UFFFE"},
        {"text that looks like an escape", "\\U0041 \\u0041", "\\U005CU0041 \\u0041"},
        {"backslashes of a path", "C:\\Users\\x", "C:\\Users\\x"},
        {"astral character, raw", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto xml = writeXml(Value(Dictionary{{c.value, Value(c.value)}}));
        ASSERT_TRUE(xml.value) << xml.error.message;
        // The tags on both sides make this match the whole text, so a stray byte before or after
        // the escape fails too.
        EXPECT_NE(xml.value->find("<string>" + std::string(c.written) + "</string>"), std::string::npos) << *xml.value;
        EXPECT_NE(xml.value->find("<key>" + std::string(c.written) + "</key>"), std::string::npos) << *xml.value;
        auto back = parseXml(*xml.value);
        ASSERT_TRUE(back.value) << back.error.text();
        EXPECT_EQ(*back.value, Value(Dictionary{{c.value, Value(c.value)}}));
    }
}

}  // namespace
}  // namespace ns::plist
