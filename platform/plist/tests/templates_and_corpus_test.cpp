// The panel's two constant texts and the shared corpus of other projects'
// files, read and written back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/files/atomic_file.h"
#include "platform/plist/plist.h"
#include "platform/plist/tests/print_value.h"

namespace ns::plist {
namespace {

// Runs text through the property-list reader and writer and compares what comes out, first for two
// literals and then for files on disk. A folder is listed in sorted order, each file is read
// whole, and its extension picks the parser. The round-trip helper feeds the writer's output back
// to parse(), while the broken-file helper asks for either a value or an error with a position.
// Both helpers serve two roots: a shared corpus whose tests skip when it is absent, and the
// project's fixtures, which must exist. Named values from a few fixtures are then checked against
// literals.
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
    // These keys are not in alphabetical order, so the comparison holds only if the dictionary
    // keeps the order of the text; the byte-for-byte check below depends on that too.
    EXPECT_EQ(sybase.allKeys(), (std::vector<std::string>{"protocol", "subprotocol", "username", "password",
                                                           "JDBCDriverName", "subname", "extraClasspath"}));
    // The text quotes this value because of its colon; the quotes are syntax and do not reach the
    // string.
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
    // The fields must be present as empty strings: a missing key would change the count above, and
    // a value of another kind would not equal Value("").
    for (const auto& [key, value] : *v.dictionary()) EXPECT_EQ(value, Value("")) << key;
    EXPECT_EQ(*writeOpenStep(v, Style::Compact).value, text);
}

namespace fs = std::filesystem;

// The corpus of other projects' files lives beside the repository where the
// project is developed (and in CI); a clone alone has only its own fixtures.
const fs::path kSharedCorpus = fs::path(SIGNBOX_SHARED_DIR) / "corpus";
const fs::path kOwnFixtures = fs::path(SIGNBOX_SOURCE_DIR) / "platform/plist/tests/fixtures";

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    // Only regular files directly in the folder count; subfolders are not entered. A folder that
    // does not exist makes the iterator throw, which fails the test.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    // Directory iteration has no specified order, so sorting keeps the order of failures the same
    // between runs and machines.
    std::sort(files.begin(), files.end());
    return files;
}

// A failed read is recorded without stopping, because the fatal ASSERT macros cannot be used in a
// function that returns a value. The caller then goes on with an empty string.
std::string contents(const fs::path& path) {
    auto bytes = files::readFile(path.string());
    EXPECT_TRUE(bytes) << bytes.error.message;
    return bytes ? *bytes : std::string();
}

// On a parse error this records a failure and returns a default Value, so callers assert
// isDictionary() before they dereference the result.
Value readOrFail(const fs::path& path) {
    std::string bytes = contents(path);
    if (path.extension() == ".strings") {
        auto d = parseStringsFile(bytes);
        EXPECT_TRUE(d.value) << path << ": " << d.error.text();
        return d.value ? Value(*d.value) : Value();
    }
    auto r = parse(bytes);
    EXPECT_TRUE(r.value) << path << ": " << r.error.text();
    return r.value ? *r.value : Value();
}

// Every file reads, and writing it in each style and reading that back gives
// an equal value and the same text again.
void expectEveryFileReadsAndRoundTrips(const fs::path& folder) {
    auto paths = filesIn(folder);
    // An empty folder would otherwise pass without checking anything. A fatal failure here or
    // below leaves this helper at once, so the folder's remaining files go unchecked, but the
    // caller's loop still moves on to its next folder.
    ASSERT_FALSE(paths.empty()) << folder;
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        std::string bytes = contents(path);
        Result<Value> r;
        // Both parsers' results are brought to one Result<Value>, so the checks below are shared.
        // A .strings file is written back as an ordinary dictionary, which is why parse() reads it
        // from then on.
        if (path.extension() == ".strings") {
            auto strings = parseStringsFile(bytes);
            r = strings ? Result<Value>(Value(std::move(*strings))) : Result<Value>(strings.error);
        } else {
            r = parse(bytes);
        }
        ASSERT_TRUE(r.value) << r.error.text();
        for (Style style : {Style::Pretty, Style::Compact}) {
            auto text = writeOpenStep(*r.value, style);
            ASSERT_TRUE(text.value) << text.error.message;
            auto again = parse(*text.value);
            ASSERT_TRUE(again.value) << again.error.text();
            EXPECT_EQ(*again.value, *r.value);
            // The second text is compared with the first one written, not with the file, whose
            // layout and comments may differ from the writer's.
            EXPECT_EQ(*writeOpenStep(*again.value, style).value, *text.value);
        }
        // The same parse() also takes the XML form; here the value is compared but the text is not
        // written a second time.
        auto xml = writeXml(*r.value);
        ASSERT_TRUE(xml.value) << xml.error.message;
        auto fromXml = parse(*xml.value);
        ASSERT_TRUE(fromXml.value) << fromXml.error.text();
        EXPECT_EQ(*fromXml.value, *r.value);
    }
}

// Each file gets an answer: a value, or an error that says where. Run under
// the sanitizers too, this is where a crash, a hang or a leak would show.
void expectEveryFileGetsAnAnswer(const fs::path& folder, std::size_t* errors = nullptr) {
    auto paths = filesIn(folder);
    ASSERT_FALSE(paths.empty()) << folder;
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        auto r = parse(contents(path));
        if (!r.value) {
            EXPECT_NE(r.error.line, 0u) << r.error.message;
            // Adds to the caller's count, which must start at zero; callers that don't need it
            // leave the pointer null.
            if (errors) ++*errors;
        }
    }
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would carry on.
#define SKIP_WITHOUT_SHARED_CORPUS()                                                                        \
    if (!fs::is_directory(kSharedCorpus))                                                                   \
    GTEST_SKIP() << "needs the outside corpus in " << kSharedCorpus.lexically_normal().string()            \
                 << " (../shared/corpus beside the repository), which is absent"

TEST(Corpus, EveryValidAndRealFileReadsAndRoundTrips) {
    SKIP_WITHOUT_SHARED_CORPUS();
    for (const char* folder : {"valid", "real"}) expectEveryFileReadsAndRoundTrips(kSharedCorpus / folder);
}

TEST(Corpus, FilesThatCrashedOtherReadersGetAnAnswer) {
    SKIP_WITHOUT_SHARED_CORPUS();
    // No counter is passed, so files that parse and files that are refused both pass here.
    expectEveryFileGetsAnAnswer(kSharedCorpus / "crashers-elsewhere");
}

// The project's own small files of the same kinds, always there.
TEST(OwnCorpus, EveryValidAndRealFileReadsAndRoundTrips) {
    for (const char* folder : {"valid", "real"}) expectEveryFileReadsAndRoundTrips(kOwnFixtures / folder);
}

// A few values read from those files, so that reading them "equally wrong"
// both ways cannot pass.
TEST(OwnCorpus, RealLayoutsGiveTheirValues) {
    Value project = readOrFail(kOwnFixtures / "real/panel-app.pbxproj");
    ASSERT_TRUE(project.isDictionary());
    const Dictionary& top = *project.dictionary();
    EXPECT_EQ(*top.stringForKey("rootObject"), "4A1F00C12C3D4E5F60718293");
    const Dictionary& objects = *top.dictionaryForKey("objects");
    EXPECT_EQ(objects.count(), 11u);
    const Dictionary& file = *objects.dictionaryForKey("4A1F00B42C3D4E5F60718293");
    EXPECT_EQ(*file.stringForKey("path"), "Sources/Panel/\u00dcbersicht.m");
    EXPECT_EQ(*objects.dictionaryForKey("4A1F00B22C3D4E5F60718293")->stringForKey("path"), "Sources/Panel/main.m");
    const Dictionary& settings = *objects.dictionaryForKey("4A1F00D12C3D4E5F60718293")->dictionaryForKey("buildSettings");
    // Has to stay text: read as a number, 1.10 would come back as 1.1.
    EXPECT_EQ(*settings.stringForKey("MARKETING_VERSION"), "1.10");
    EXPECT_EQ(*settings.stringForKey("WARNING_CFLAGS"), "-Wall -Wno-\"unused\"");

    Value packed = readOrFail(kOwnFixtures / "real/packed.pbxproj");
    ASSERT_TRUE(packed.isDictionary());
    EXPECT_EQ(*packed.dictionary()->dictionaryForKey("objects")->dictionaryForKey("0123456789ABCDEF01234567")->stringForKey("path"),
              "a b/c");

    Value domain = readOrFail(kOwnFixtures / "valid/defaults-domain.plist");
    ASSERT_TRUE(domain.isDictionary());
    const Dictionary& templates = *domain.dictionary()->dictionaryForKey("JDBCTemplates");
    EXPECT_EQ(*templates.dictionaryForKey("Gr\u00fc\u00dfe")->stringForKey("note"),
              "Stra\u00dfe \"am See\"\ttab\nnew line \\ backAB");
    EXPECT_EQ(*domain.dictionary()->stringForKey("Key/With.Path_and-dash"), "/usr/lib/jvm");

    // The extension sends this file through parseStringsFile(), while the .plist below goes
    // through parse(), so both entry points are checked for non-ASCII text.
    Value strings = readOrFail(kOwnFixtures / "valid/german-utf16.strings");
    ASSERT_TRUE(strings.isDictionary());
    EXPECT_EQ(*strings.dictionary()->stringForKey("Help"), "Hilfe \u2013 \u00fcnd \u00dcmlaute");
    Value bigEndian = readOrFail(kOwnFixtures / "valid/utf16be-with-mark.plist");
    ASSERT_TRUE(bigEndian.isDictionary());
    EXPECT_EQ(*bigEndian.dictionary()->stringForKey("name"), "M\u00fcller");
}

TEST(OwnCorpus, FilesThatCrashedOtherReadersGetAnAnswer) {
    std::size_t errors = 0;
    // Stricter than the shared corpus test: the count must equal the number of files, so with five
    // files, one that parsed would leave four errors and fail.
    expectEveryFileGetsAnAnswer(kOwnFixtures / "crashers", &errors);
    // Each of them is broken in its own way.
    EXPECT_EQ(errors, filesIn(kOwnFixtures / "crashers").size());
}

}  // namespace
}  // namespace ns::plist
