// The panel's two constant texts and the shared corpus of other projects'
// files, read and written back.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/atomic_file.h"
#include "platform/plist/plist.h"
#include "platform/plist/tests/print_value.h"

namespace ns::plist {
namespace {

TEST(ConstantTexts, BuiltInTemplatesReadAndWriteBackByteForByte) {
    const std::string text =
        R"({Oracle={protocol=jdbc;subprotocol=oracle;username=dorva;password=quill;)"
        R"(JDBCDriverName="oracle.jdbc.driver.OracleDriver";subname="thin:@db-1.example.com:1521:ORCL";)"
        R"(extraClasspath="";};Sybase={protocol=jdbc;subprotocol="sybase:Tds";username=sa;password="";)"
        R"(JDBCDriverName="com.sybase.jdbc.SybDriver";subname="db-1.example.com:3696/dbname";extraClasspath="";};})";
    Value v = propertyList(text);
    ASSERT_TRUE(v.isDictionary());
    EXPECT_EQ(v.dictionary()->allKeys(), (std::vector<std::string>{"Oracle", "Sybase"}));
    const Dictionary& sybase = *v.dictionary()->dictionaryForKey("Sybase");
    EXPECT_EQ(sybase.allKeys(), (std::vector<std::string>{"protocol", "subprotocol", "username", "password",
                                                           "JDBCDriverName", "subname", "extraClasspath"}));
    EXPECT_EQ(*sybase.stringForKey("subprotocol"), "sybase:Tds");
    EXPECT_EQ(*sybase.stringForKey("password"), "");
    EXPECT_EQ(*v.dictionary()->dictionaryForKey("Oracle")->stringForKey("subname"), "thin:@db-1.example.com:1521:ORCL");
    // The compact writer follows the same quoting rule as the text.
    EXPECT_EQ(*writeOpenStep(v, Style::Compact).value, text);
}

TEST(ConstantTexts, BlankRecordIsSevenEmptyStrings) {
    const std::string text =
        R"({protocol="";subprotocol="";username="";password="";JDBCDriverName="";subname="";extraClasspath="";})";
    ASSERT_EQ(text.size(), 100u);
    Value v = propertyList(text);
    ASSERT_TRUE(v.isDictionary());
    EXPECT_EQ(v.dictionary()->count(), 7u);
    for (const auto& [key, value] : *v.dictionary()) EXPECT_EQ(value, Value("")) << key;
    EXPECT_EQ(*writeOpenStep(v, Style::Compact).value, text);
}

std::vector<std::filesystem::path> corpusFiles(const char* folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(std::string(SIGNBOX_SHARED_DIR "/corpus/") + folder))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string contents(const std::filesystem::path& path) {
    std::string bytes;
    EXPECT_TRUE(files::readFile(path.string(), bytes));
    return bytes;
}

TEST(Corpus, EveryValidAndRealFileReadsAndRoundTrips) {
    for (const char* folder : {"valid", "real"}) {
        auto paths = corpusFiles(folder);
        ASSERT_FALSE(paths.empty()) << folder;
        for (const auto& path : paths) {
            SCOPED_TRACE(path.string());
            std::string bytes = contents(path);
            auto r = path.extension() == ".strings" ? Result<Value>{parseStringsFile(bytes).value, {}} : parse(bytes);
            ASSERT_TRUE(r.value) << parse(bytes).error.text();
            for (Style style : {Style::Pretty, Style::Compact}) {
                auto text = writeOpenStep(*r.value, style);
                ASSERT_TRUE(text.value) << text.error.message;
                auto again = parse(*text.value);
                ASSERT_TRUE(again.value) << again.error.text();
                EXPECT_EQ(*again.value, *r.value);
                EXPECT_EQ(*writeOpenStep(*again.value, style).value, *text.value);
            }
            auto xml = writeXml(*r.value);
            ASSERT_TRUE(xml.value) << xml.error.message;
            auto fromXml = parse(*xml.value);
            ASSERT_TRUE(fromXml.value) << fromXml.error.text();
            EXPECT_EQ(*fromXml.value, *r.value);
        }
    }
}

TEST(Corpus, FilesThatCrashedOtherReadersGetAnAnswer) {
    for (const auto& path : corpusFiles("crashers-elsewhere")) {
        SCOPED_TRACE(path.string());
        auto r = parse(contents(path));
        if (!r.value) {
            EXPECT_NE(r.error.line, 0u) << r.error.message;
        }
    }
}

}  // namespace
}  // namespace ns::plist
