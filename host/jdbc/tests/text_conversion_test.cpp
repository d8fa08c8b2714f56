// The pieces that turn the user's text into what Java and the class loaders
// get.
#include <gtest/gtest.h>

#include "host/jdbc/class_path.h"
#include "host/jdbc/jni_support.h"

// Where the input is valid UTF-8, back equals utf8; otherwise it shows the replacements that the
// first conversion made.
TEST(TextConversion, Utf8ToUtf16AndBack) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
        std::string back;
    };
    // U+1F511 less 0x10000 is 0xF511, whose upper and lower ten bits, 0x3D and 0x111, give the
    // pair D83D DD11. Malformed input yields one U+FFFD for each rejected byte, not one per
    // sequence: ED A0 80 becomes three.
    const Case cases[] = {
        {"ASCII", "abc", u"abc", "abc"},
        {"two and three bytes", "\u00ef\u20ac", u"\u00ef\u20ac", "\u00ef\u20ac"},
        {"beyond the BMP, as a surrogate pair", "\U0001F511", u"\U0001F511", "\U0001F511"},
        {"an embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"a stray continuation byte", "a\x80z", u"a\uFFFDz", "a\uFFFDz"},
        {"a truncated sequence at the end", "a\xE2\x82", u"a\uFFFD\uFFFD", "a\uFFFD\uFFFD"},
        {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", "\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
        {"a byte that leads no sequence", "\xF5\x80\x80", u"\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
        {"a five-byte form", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
         "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jdbc::utf16FromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(jdbc::utf8FromUtf16(c.utf16), c.back);
    }
    // A high surrogate without its partner has no UTF-8 form, so it is replaced as well.
    EXPECT_EQ(jdbc::utf8FromUtf16(std::u16string(1, u'\xD800')), "\uFFFD");
}

TEST(ClassPathEntries, SplitOnColonsWithoutEmptiesOrRepeats) {
    struct Case {
        const char* text;
        std::vector<std::string> entries;
    };
    // A repeated entry keeps its first position, which matters because class path order decides
    // which copy of a class is found.
    const Case cases[] = {
        {"", {}},
        {":::", {}},
        {"/a.jar", {"/a.jar"}},
        {"/a.jar::/b.jar:", {"/a.jar", "/b.jar"}},
        {"/a.jar:/b.jar:/a.jar", {"/a.jar", "/b.jar"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jdbc::splitClassPath(c.text), c.entries);
    }
    EXPECT_EQ(jdbc::joinForReading({"a"}), "a");
    // Only the last separator is "and"; the earlier ones are commas.
    EXPECT_EQ(jdbc::joinForReading({"a", "b", "c"}), "a, b and c");
}
