// Files exchanged with the other Foundation (GNUstep base), through its own
// tools: what our tools write, its `plparse` and `defaults` read to the same
// values, and what its `defaults write` writes, our tools read to the same
// values. Its tools come with Debian's gnustep-base-runtime; without them the
// tests skip.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/tests/child_process.h"
#include "platform/foundation/tests/temporary_folder.h"
#include "platform/plist/plist.h"
#include "platform/plist/tests/print_value.h"

namespace ns::plist {
namespace {

namespace fs = std::filesystem;

using ns::testing::ToolRun;

ToolRun run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env) {
    return ns::testing::runTool(argv, {"", env, ns::testing::ToolOutput::Pipe});
}

// The directory on PATH that holds `tool`, or empty.
std::string onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return dir;
    return {};
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A private scratch directory and, in it, a configuration for the other
// Foundation that points its defaults there, so that its tools touch nothing
// of the user's.
class PeerInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // `defaults` is a common name: it counts as the other Foundation's
        // only beside that Foundation's `plparse`.
        m_toolDir = onPath("plparse");
        if (m_toolDir.empty() || ::access((m_toolDir + "/defaults").c_str(), X_OK) != 0)
            GTEST_SKIP() << "needs plparse and defaults of GNUstep base (Debian package gnustep-base-runtime)";
        m_defaults = m_dir / "Defaults";
        fs::create_directories(m_defaults);
        std::ofstream(m_dir / "GNUstep.conf") << "GNUSTEP_USER_DEFAULTS_DIR=" << m_defaults.string() << "\n"
                                               << "GNUSTEP_USER_CONFIG_FILE=" << (m_dir / "none.conf").string()
                                               << "\n";
    }

    ToolRun peer(const std::string& tool, std::vector<std::string> args) {
        args.insert(args.begin(), m_toolDir + "/" + tool);
        return run(args, {{"GNUSTEP_CONFIG_FILE", (m_dir / "GNUstep.conf").string()}});
    }
    ToolRun ours(const std::string& tool, std::vector<std::string> args) {
        args.insert(args.begin(), std::string(SIGNBOX_BINARY_DIR "/bin/") + tool);
        return run(args, {{"GNUSTEP_USER_DEFAULTS_DIR", m_defaults.string()}});
    }

    // Whether `plparse` read the file as a dictionary; its status says
    // nothing, only its words on standard error do.
    ::testing::AssertionResult peerParses(const fs::path& file) {
        ToolRun r = peer("plparse", {file.string()});
        if ((r.out + r.err).find("' - a dictionary") != std::string::npos) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "plparse: " << r.out << r.err;
    }

    std::string m_toolDir;
    ns::testing::TemporaryFolder m_folder{"peer-interop"};
    fs::path m_dir = m_folder.folder(), m_defaults;
};

// A table of values: each with our value and the text that hands it to the
// other Foundation's `defaults write`, in its own notation.
struct Entry {
    const char* key;
    Value value;
    std::string peerText;
};

Value nested(int depth) {
    Value v("core");
    for (int i = 0; i < depth; ++i) v = i % 2 ? Value(Dictionary{{"d", v}}) : Value(Array{v});
    return v;
}

std::string nestedText(int depth) {
    std::string text = "core";
    for (int i = 0; i < depth; ++i) text = i % 2 ? "{ d = " + text + "; }" : "(" + text + ")";
    return text;
}

std::vector<Entry> table() {
    constexpr int kDepth = 100;  // well within both readers' limits
    return {
        {"nonAscii", Value("M\xC3\xBCller caf\xC3\xA9"), R"("M\U00FCller caf\U00E9")"},
        {"otherScript", Value("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), R"("\U65E5\U672C\U8A9E")"},
        {"astral", Value("\xF0\x9F\x98\x80 x"), R"("\UD83D\UDE00 x")"},
        {"controls", Value(std::string("\a\x01\x1f\tz\n\x7f", 7)), R"("\a\001\037\tz\n\177")"},
        {"empty", Value(""), R"("")"},
        {"quotes", Value("say \"hi\" \\ C:\\Users"), R"("say \"hi\" \\ C:\\Users")"},
        {"url", Value("jdbc://host/x"), "jdbc://host/x"},
        {"integer", Value::integer(42), "<*I42>"},
        {"negative", Value::integer(-7), "<*I-7>"},
        {"largeUnsigned", Value::unsignedInteger(UINT64_MAX), "<*I18446744073709551615>"},
        {"real", Value::real(2.5), "<*R2.5>"},
        {"boolean", Value::boolean(true), "<*BY>"},
        {"date", Value(Date{978307200}), "<*D2001-01-01 00:00:00 +0000>"},
        {"data", Value(Data{{0x00, 0x01, 0xFF, 0x80}}), "<0001ff80>"},
        {"emptyData", Value(Data{}), "<>"},
        {"emptyDictionary", Value(Dictionary{}), "{}"},
        {"emptyArray", Value(Array{}), "()"},
        {"nested", nested(kDepth), nestedText(kDepth)},
        {"M\xC3\xBCllerKey", Value("key outside ASCII"), R"("key outside ASCII")"},
    };
}

// What we write, it reads: a domain our dqdefaults wrote is read by its
// `defaults`, which merges a key of its own in and writes the whole domain
// back (as XML); every value of ours comes back as it was.
TEST_F(PeerInterop, TheOtherFoundationReadsTheDomainWeWrite) {
    Dictionary expected;
    for (const Entry& e : table()) {
        SCOPED_TRACE(e.key);
        const std::string text = *writeOpenStep(e.value, Style::Compact).value;
        ToolRun w = ours("dqdefaults", {"write", "Interop", e.key, text});
        ASSERT_EQ(w.status, 0) << w.err;
        expected.setObject(e.value, e.key);
    }
    const fs::path file = m_defaults / "Interop.plist";
    const std::string written = readAll(file);
    for (unsigned char c : written) ASSERT_LT(c, 0x80) << "the domain file is not plain ASCII:\n" << written;
    EXPECT_TRUE(peerParses(file));

    ToolRun w = peer("defaults", {"write", "Interop", "peerKey", "added"});
    ASSERT_EQ(w.status, 0) << w.err;
    const std::string rewritten = readAll(file);
    ASSERT_NE(rewritten.find("<plist"), std::string::npos) << "the other Foundation did not rewrite the domain";
    auto back = parseXml(rewritten);
    ASSERT_TRUE(back.value) << back.error.text();
    expected.setObject(Value("added"), "peerKey");
    ASSERT_TRUE(back.value->isDictionary());
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key);
        EXPECT_EQ(back.value->dictionary()->objectForKey(key), value);
    }
    EXPECT_EQ(back.value->dictionary()->count(), expected.count());
}

// What it writes, we read: the table, given to its `defaults write` as one
// dictionary in its own notation, reads through our dqdefaults as the
// values the table names, the text its writer escapes included. One write,
// since each write of it reads the domain back first, and its XML reader
// breaks characters beyond the first plane that its writer wrote. The
// largest unsigned number is left out: its reader of the command line cuts
// it to the largest signed one (the domain it writes after reading ours
// keeps it; see above).
TEST_F(PeerInterop, WeReadTheDomainTheOtherFoundationWrites) {
    std::vector<Entry> entries;
    for (Entry& e : table())
        if (std::string_view(e.key) != "largeUnsigned") entries.push_back(std::move(e));
    // Forms only it writes or reads: base64 data and quoted typed text.
    entries.push_back({"base64", Value(Data{{'h', 'e', 'l', 'l', 'o'}}), "<[aGVsbG8=]>"});
    entries.push_back({"quotedInteger", Value::integer(5), R"(<*I"5">)"});
    std::string text = "{";
    Dictionary expected;
    for (const Entry& e : entries) {
        // Keys as our writer quotes them, which its reader takes.
        text += " " + *writeOpenStep(Value(e.key), Style::Compact).value + " = " + e.peerText + ";";
        expected.setObject(e.value, e.key);
    }
    text += " }";
    ToolRun w = peer("defaults", {"write", "Interop", "table", text});
    ASSERT_EQ(w.status, 0) << w.err;
    ASSERT_NE(readAll(m_defaults / "Interop.plist").find("<plist"), std::string::npos);

    ToolRun r = ours("dqdefaults", {"read", "Interop", "table"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto read = parseOpenStep(r.out);
    ASSERT_TRUE(read.value) << read.error.text() << "\n" << r.out;
    ASSERT_TRUE(read.value->isDictionary());
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key);
        EXPECT_EQ(read.value->dictionary()->objectForKey(key), value);
    }
    EXPECT_EQ(read.value->dictionary()->count(), expected.count());
}

// A template set with text outside ASCII, converted by pltool as an export
// would be written, reads in the other Foundation: its reader refuses raw
// UTF-8 without a byte-order mark.
TEST_F(PeerInterop, TheOtherFoundationReadsAnExportWithTextOutsideAscii) {
    const Value set(Dictionary{{"M\xC3\xBCller", Value(Dictionary{{"username", "m\xC3\xBCller"},
                                                                  {"password", "\xF0\x9F\x94\x91"},
                                                                  {"subname", "thin:@db//x"}})}});
    const fs::path source = m_dir / "source.xml", exported = m_dir / "JDBCTemplates.plist";
    std::ofstream(source) << *writeXml(set).value;
    ToolRun c = ours("pltool", {"convert", "--to", "openstep", source.string(), "-o", exported.string()});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(peerParses(exported));
    EXPECT_EQ(*readFile(exported.string()).value, set);
}

}  // namespace
}  // namespace ns::plist
