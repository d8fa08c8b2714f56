// The dqdefaults tool, run as its own process over a scratch directory.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/defaults/tests/defaults_test_support.h"
#include "platform/foundation/tests/child_process.h"
#include "platform/plist/plist.h"

using namespace defaults_test;
using ns::Dictionary;
using ns::Value;

namespace {

using ns::testing::ToolRun;
using Output = ns::testing::ToolOutput;

// Runs one command of the tool in its own process and waits for its result. The binary's path goes
// in front of the caller's arguments, standard input is empty, and the environment variable points
// the tool at the scratch directory instead of the real defaults of the user. A case that needs
// standard input has to call runTool itself.
ToolRun dqdefaults(const std::string& directory, std::vector<std::string> args, Output output = Output::Pipe) {
    args.insert(args.begin(), SIGNBOX_BINARY_DIR "/bin/dqdefaults");
    return ns::testing::runTool(std::move(args), {"", {{"GNUSTEP_USER_DEFAULTS_DIR", directory}}, output});
}

// Parses tool output so that tests compare values and not layout. It returns a value, so it can
// use only EXPECT and not ASSERT; text that does not parse is reported together with its source,
// and an empty Value goes back to the caller.
Value parsed(const std::string& text) {
    auto result = ns::plist::parseOpenStep(text);
    EXPECT_TRUE(result) << result.error.text() << " in:\n" << text;
    return result ? *result.value : Value();
}

}  // namespace

TEST(DqDefaults, WritesReadsAndDeletes) {
    TemporaryFolder dir;
    const std::string d = dir.path();
    // The file exists before the tool touches the domain, so hostKey shows further down that a
    // write keeps the keys it was not asked about.
    writeBytes(dir / "DQModeler.plist", "{ hostKey = kept; }");

    // The three writes are asserted because every later read in this test depends on them.
    ASSERT_EQ(dqdefaults(d, {"write", "DQModeler", "Greeting", "hello world"}).status, 0);
    // The value is property-list text, so it is stored as an array of two strings and not as the
    // text itself.
    ASSERT_EQ(dqdefaults(d, {"write", "DQModeler", "List", "(a, \"b c\")"}).status, 0);
    // A value that begins with a dash but names no type option is still a value: it is stored as
    // the string "-1". The domain Other has no file yet, so the write also has to create one.
    ASSERT_EQ(dqdefaults(d, {"write", "Other", "Negative", "-1"}).status, 0);

    ToolRun key = dqdefaults(d, {"read", "DQModeler", "Greeting"});
    EXPECT_EQ(key.status, 0);
    EXPECT_EQ(key.out, "hello world\n");
    EXPECT_EQ(parsed(dqdefaults(d, {"read", "DQModeler", "List"}).out),
              Value(ns::Array{Value("a"), Value("b c")}));
    // Reading a whole domain gives one dictionary. Comparing it parsed leaves the order of the
    // keys open.
    EXPECT_EQ(parsed(dqdefaults(d, {"read", "DQModeler"}).out),
              Value(Dictionary{{"hostKey", "kept"},
                               {"Greeting", "hello world"},
                               {"List", Value(ns::Array{Value("a"), Value("b c")})}}));
    // Without a domain, read prints a dictionary of domains by name, so the value sits two levels
    // down.
    EXPECT_EQ(parsed(dqdefaults(d, {"read"}).out).dictionary()->dictionaryForKey("Other")->objectForKey("Negative"),
              Value("-1"));
    // Here the exact text counts: one tab before each element, a comma after all but the last, and
    // quotes only around the string with a space in it.
    EXPECT_EQ(dqdefaults(d, {"read", "DQModeler", "List"}).out, "(\n\ta,\n\t\"b c\"\n)\n");
    // The whole output is compared, so any other file in the directory that was listed as a domain
    // would fail this.
    EXPECT_EQ(dqdefaults(d, {"domains"}).out, "DQModeler\nOther\n");

    EXPECT_EQ(dqdefaults(d, {"delete", "DQModeler", "Greeting"}).status, 0);
    // Three keys less Greeting leaves hostKey and List.
    EXPECT_EQ(parsed(dqdefaults(d, {"read", "DQModeler"}).out).dictionary()->count(), 2u);
    // With no key given, delete removes the whole domain, which is why the list below no longer
    // has Other.
    EXPECT_EQ(dqdefaults(d, {"delete", "Other"}).status, 0);
    EXPECT_EQ(dqdefaults(d, {"domains"}).out, "DQModeler\n");
    // However the file was created above, after the tool has rewritten it only its owner may read
    // or write it.
    EXPECT_EQ(modeOf(dir / "DQModeler.plist"), 0600u);
}

TEST(DqDefaults, ReportsMissingThingsAndBadUsage) {
    // The defaults directory sits one level down in a private folder, so that
    // a domain name reaching out of it would land where the test can look.
    TemporaryFolder outer;
    const fs::path dir = outer.folder() / "defaults";
    fs::create_directory(dir);
    const std::string d = dir.string();
    // No case below may change these bytes; they are compared again after the loop.
    writeBytes((dir / "DQModeler.plist").string(), "{ k = v; }");
    // Status 2 stands for bad usage and status 1 for a well-formed request that failed. The status
    // also decides how err is compared.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        // With status 1 this is the whole of standard error, with status 2 only its beginning,
        // since the usage text follows. Empty means the text is not checked.
        std::string err;
        // Left at Pipe except where the failure under test is the writing of the output itself.
        Output output = Output::Pipe;
    };
    const Case cases[] = {
        {"missing domain", {"read", "Nope"}, 1, "dqdefaults: the domain Nope does not exist\n"},
        {"missing key", {"read", "DQModeler", "nope"}, 1, "dqdefaults: the domain DQModeler has no key nope\n"},
        {"delete missing key", {"delete", "DQModeler", "nope"}, 1,
         "dqdefaults: the domain DQModeler has no key nope\n"},
        {"delete missing domain", {"delete", "Nope"}, 1, "dqdefaults: the domain Nope does not exist\n"},
        {"no command", {}, 2, "dqdefaults: no command given\n"},
        {"unknown command", {"frob"}, 2, "dqdefaults: unknown command \"frob\"\n"},
        {"write without a value", {"write", "DQModeler", "k"}, 2,
         "dqdefaults: write takes a domain, a key and a value\n"},
        {"domain name outside the directory", {"write", "../x", "k", "v"}, 1, ""},
        {"output to a full device", {"read"}, 1, "dqdefaults: cannot write standard output: No space left on device\n",
         Output::Full},
        {"output closed", {"read", "DQModeler", "k"}, 1, "dqdefaults: cannot write standard output: Bad file descriptor\n",
         Output::Closed},
        {"domain names to a full device", {"domains"}, 1,
         "dqdefaults: cannot write standard output: No space left on device\n", Output::Full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run = dqdefaults(d, c.args, c.output);
        EXPECT_EQ(run.status, c.status);
        // A failed command prints nothing on standard output, so a script that captures it cannot
        // take an error message for a value.
        EXPECT_EQ(run.out, "");
        if (c.status == 2) {
            EXPECT_TRUE(run.err.starts_with(c.err) && run.err.find("usage: dqdefaults") != std::string::npos)
                << run.err;
        } else if (!c.err.empty()) {
            // The case of the name "../x" has no text to compare; it is covered by its status and
            // by the count of directory entries after the loop.
            EXPECT_EQ(run.err, c.err);
        }
    }
    // The outer folder holds just "defaults". A file made for "../x" would land next to it and
    // raise the count to 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(outer.path()), fs::directory_iterator()), 1)
        << "something was written beside the defaults directory";
    EXPECT_EQ(readBytes((dir / "DQModeler.plist").string()), "{ k = v; }");

    // Usage that was asked for is a result, so it goes to standard output with status 0, whereas
    // bad usage above puts it on standard error with status 2.
    ToolRun help = dqdefaults(d, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: dqdefaults read [DOMAIN [KEY]]\n"));
    EXPECT_EQ(help.err, "");
    ToolRun version = dqdefaults(d, {"--version"});
    EXPECT_EQ(version.status, 0);
    // The expected line is joined from adjacent literals at compile time, so SIGNBOX_VERSION has
    // to be a string literal.
    EXPECT_EQ(version.out, "dqdefaults " SIGNBOX_VERSION "\n");
}

TEST(DqDefaults, ADomainThatCannotBeReadIsAFailureNotAnEmptyDomain) {
    // arrange puts the unreadable thing at the path it is given, and message is the text that
    // follows that path on standard error.
    struct Case { const char* name; std::function<void(const std::string& path)> arrange; std::string message; };
    const Case cases[] = {
        {"a FIFO in its place", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         ": the domain Broken cannot be read (not a regular file)"},
        {"damaged", [](const std::string& p) { writeBytes(p, "{ a = "); },
         ":1:7: the domain Broken does not parse: expected a value after '=', saw end of input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        c.arrange(dir / "Broken.plist");
        // A sound domain beside the broken one shows what reading everything still delivers.
        writeBytes(dir / "Fine.plist", "{ a = b; }");
        ToolRun one = dqdefaults(dir.path(), {"read", "Broken"});
        EXPECT_EQ(one.status, 1);
        // Empty output together with status 1 is what tells an unreadable domain from an empty
        // one.
        EXPECT_EQ(one.out, "");
        const std::string message = (dir / "Broken.plist") + c.message + "\n";
        EXPECT_NE(one.err.find(message), std::string::npos) << one.err;
        // Reading all domains prints those that can be read and leaves Broken out, but still
        // reports it and exits with 1, so the partial result does not pass for a complete one.
        ToolRun all = dqdefaults(dir.path(), {"read"});
        EXPECT_EQ(all.status, 1);
        EXPECT_EQ(parsed(all.out), Value(Dictionary{{"Fine", Dictionary{{"a", "b"}}}}));
        EXPECT_NE(all.err.find(message), std::string::npos) << all.err;
    }
}

// write with a type, and the values it refuses; read gives a string bare
// and anything else as property-list text, with no blank line after it.
TEST(DqDefaults, WritesTypedValuesAndRefusesOnesThatDoNotParse) {
    struct Case {
        const char* name;
        std::vector<std::string> value;  // what follows "write D k"
        int status;
        std::string read;  // `read D k` afterwards; empty when the key is missing
        // What read-type prints for the stored value. Refused values leave it empty, and read-type
        // is then not run.
        std::string type = "";
        // Only the beginning of standard error is compared, so a case may stop before the parser's
        // own wording.
        std::string err = "";
    };
    // An untyped 2.5 stays a string, while -float 2.5 becomes a real and prints as <*R2.5>. Inside
    // -array and -dict a type option covers just the value after it: in "a -int 1" only the 1 is
    // an integer. Columns point one past the text: "(a, b" has five characters and fails at 1:6,
    // "{ k = v" has seven and fails at 1:8.
    const Case cases[] = {
        {"a word is a string", {"hello"}, 0, "hello\n", "string"},
        {"a number untyped is a string", {"2.5"}, 0, "2.5\n", "string"},
        {"a property list", {"(a, \"b c\")"}, 0, "(\n\ta,\n\t\"b c\"\n)\n", "array"},
        {"-string keeps what would parse", {"-string", "(a, b"}, 0, "(a, b\n", "string"},
        {"-int", {"-int", "-42"}, 0, "<*I-42>\n", "integer"},
        {"-float", {"-float", "2.5"}, 0, "<*R2.5>\n", "real"},
        {"-bool", {"-bool", "true"}, 0, "<*BY>\n", "boolean"},
        {"-date", {"-date", "2024-02-29T12:00:00Z"}, 0, "<*D2024-02-29 12:00:00 +0000>\n", "date"},
        {"-data in hexadecimal", {"-data", "00ff10"}, 0, "<00ff10>\n", "data"},
        {"-array of strings and typed values", {"-array", "a", "-int", "1"}, 0, "(\n\ta,\n\t<*I1>\n)\n", "array"},
        {"-dict", {"-dict", "k", "v", "n", "-bool", "NO"}, 0, "{\n\tk = v;\n\tn = <*BN>;\n}\n", "dictionary"},
        {"an open list refused", {"(a, b"}, 1, "", "",
         "VALUE:1:6: the value does not parse: expected ',' or ')' after array element, saw end of input; -string "
         "stores it as text\n"},
        {"an open dictionary refused", {"{ k = v"}, 1, "", "", "VALUE:1:8: the value does not parse: "},
        {"-int of a word", {"-int", "ten"}, 1, "", "",
         "dqdefaults: expected a decimal integer of at most 64 bits, saw \"ten\"\n"},
        {"-data of odd digits", {"-data", "abc"}, 1, "", "",
         "dqdefaults: -data expects pairs of hexadecimal digits, saw \"abc\"\n"},
        {"-dict of an odd count", {"-dict", "k"}, 1, "", "", "dqdefaults: -dict takes pairs of a key and a value\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty directory, so a key found afterwards can only come from
        // this case's write.
        TemporaryFolder dir;
        const std::string d = dir.path();
        std::vector<std::string> args{"write", "D", "k"};
        args.insert(args.end(), c.value.begin(), c.value.end());
        ToolRun w = dqdefaults(d, args);
        EXPECT_EQ(w.status, c.status) << w.err;
        if (!c.err.empty()) { EXPECT_TRUE(w.err.starts_with(c.err)) << w.err; }
        ToolRun r = dqdefaults(d, {"read", "D", "k"});
        // For a refused value the expected output is empty: the failed write must not have created
        // the key.
        EXPECT_EQ(r.out, c.read) << r.err;
        if (!c.type.empty()) { EXPECT_EQ(dqdefaults(d, {"read-type", "D", "k"}).out, c.type + "\n"); }
    }
}

TEST(DqDefaults, AddsToArraysAndDictionariesRenamesAndFinds) {
    TemporaryFolder dir;
    const std::string d = dir.path();
    writeBytes(dir / "D.plist", "{ list = (a); map = { x = 1; }; word = Hello; }");
    writeBytes(dir / "E.plist", "{ other = { nested = \"say HELLO\"; }; plain = no; }");
    // The elements follow the same typing rule as -array and go behind those already there: (a)
    // becomes (a, b, 3), with 3 an integer.
    EXPECT_EQ(dqdefaults(d, {"write", "D", "list", "-array-add", "b", "-int", "3"}).status, 0);
    EXPECT_EQ(dqdefaults(d, {"write", "D", "map", "-dict-add", "y", "2"}).status, 0);
    // Adding to a key that does not exist creates it as an array holding just the new element.
    EXPECT_EQ(dqdefaults(d, {"write", "D", "fresh", "-array-add", "only"}).status, 0);
    EXPECT_EQ(parsed(dqdefaults(d, {"read", "D"}).out),
              Value(Dictionary{{"list", Value(ns::Array{Value("a"), Value("b"), Value::integer(3)})},
                               {"map", Dictionary{{"x", "1"}, {"y", "2"}}},
                               {"word", "Hello"},
                               {"fresh", Value(ns::Array{Value("only")})}}));
    // The key holds a string, so there is nothing to add a pair to. The write is refused and the
    // string stays, as the rename below shows by moving it.
    ToolRun wrongKind = dqdefaults(d, {"write", "D", "word", "-dict-add", "k", "v"});
    EXPECT_EQ(wrongKind.status, 1);
    EXPECT_EQ(wrongKind.err, "dqdefaults: -dict-add adds to a dictionary, but the key holds string\n");

    EXPECT_EQ(dqdefaults(d, {"rename", "D", "word", "greeting"}).status, 0);
    EXPECT_EQ(dqdefaults(d, {"read", "D", "greeting"}).out, "Hello\n");
    EXPECT_EQ(dqdefaults(d, {"read", "D", "word"}).status, 1);
    // Renaming onto a key in use is refused rather than overwriting its value.
    ToolRun taken = dqdefaults(d, {"rename", "D", "list", "map"});
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.err, "dqdefaults: the domain D has a key map already; delete it first\n");

    // The search ignores case and descends into nested dictionaries. What it prints keeps the path
    // to each match and drops the siblings, so E comes back without plain. The key in D is
    // greeting because of the rename above.
    ToolRun found = dqdefaults(d, {"find", "hello"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(parsed(found.out), Value(Dictionary{{"D", Dictionary{{"greeting", "Hello"}}},
                                                  {"E", Dictionary{{"other", Dictionary{{"nested", "say HELLO"}}}}}}));
    // Finding nothing is told by the status, so a script can test for it.
    EXPECT_EQ(dqdefaults(d, {"find", "nowhere"}).status, 1);
}

TEST(DqDefaults, ImportsAndExportsWholeDomains) {
    TemporaryFolder dir;
    const std::string d = dir.path();
    writeBytes(dir / "D.plist", "{ gone = x; kept = y; }");
    const std::string file = dir / "in.plist";
    writeBytes(file, "{ kept = z; added = <*I1>; }");
    // Import replaces the domain and does not merge: gone disappears, kept takes the new value and
    // added is new.
    EXPECT_EQ(dqdefaults(d, {"import", "D", file}).status, 0);
    EXPECT_EQ(parsed(dqdefaults(d, {"read", "D"}).out),
              Value(Dictionary{{"kept", "z"}, {"added", Value::integer(1)}}));

    const std::string out = dir / "out.plist";
    EXPECT_EQ(dqdefaults(d, {"export", "D", out}).status, 0);
    // A dash in place of the file name sends the export to standard output; both ways must give
    // the same contents.
    EXPECT_EQ(parsed(readBytes(out)), parsed(dqdefaults(d, {"export", "D", "-"}).out));
    EXPECT_EQ(modeOf(out), 0600u);

    // Calls runTool directly because the helper above gives the tool no standard input, which is
    // what a dash means to import.
    ToolRun fromStandardInput = ns::testing::runTool(
        {SIGNBOX_BINARY_DIR "/bin/dqdefaults", "import", "F", "-"},
        {"{ a = (1, 2); }", {{"GNUSTEP_USER_DEFAULTS_DIR", d}}, Output::Pipe});
    EXPECT_EQ(fromStandardInput.status, 0) << fromStandardInput.err;
    EXPECT_EQ(dqdefaults(d, {"read", "F", "a"}).out, "(\n\t1,\n\t2\n)\n");

    // This text parses, but a domain has to be a dictionary, so it is refused for its kind and not
    // for its syntax.
    writeBytes(file, "(not, a, dictionary)");
    ToolRun notADictionary = dqdefaults(d, {"import", "D", file});
    EXPECT_EQ(notADictionary.status, 1);
    EXPECT_EQ(notADictionary.err, file + ": holds array, not the dictionary of a domain\n");
    writeBytes(file, "{ a = ");
    ToolRun broken = dqdefaults(d, {"import", "D", file});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, file + ":1:7: expected a value after '=', saw end of input\n");
    // Neither refused import touched the domain: it still holds what the first one stored.
    EXPECT_EQ(parsed(dqdefaults(d, {"read", "D"}).out),
              Value(Dictionary{{"kept", "z"}, {"added", Value::integer(1)}}));
}

// A domain whose file does not parse is not replaced by a write unless the
// user says so, and then the tool says where the old file went.
TEST(DqDefaults, ADamagedDomainIsReplacedOnlyWhenAskedAndSaysWhereTheOldFileWent) {
    TemporaryFolder dir;
    const std::string d = dir.path();
    // The text is 30 characters long and ends where a value should come, hence the position 1:31
    // in the message below.
    const std::string damaged = "{ password = secret; broken = ";
    writeBytes(dir / "D.plist", damaged);
    // Deleting and renaming rewrite the file just as a write does, so all three have to refuse a
    // file they cannot parse.
    for (const std::vector<std::string>& change : std::vector<std::vector<std::string>>{
             {"write", "D", "k", "v"}, {"delete", "D", "k"}, {"rename", "D", "a", "b"}}) {
        SCOPED_TRACE(change[0]);
        ToolRun refused = dqdefaults(d, change);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find((dir / "D.plist") + ":1:31: the domain D does not parse: "), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("dqdefaults: the domain D was not changed; --replace-damaged replaces it, keeping "
                                   "the old file aside\n"),
                  std::string::npos)
            << refused.err;
        // The bytes are compared after every refusal, so each round also starts from the same
        // damaged file.
        EXPECT_EQ(readBytes(dir / "D.plist"), damaged);
    }

    ToolRun replaced = dqdefaults(d, {"write", "--replace-damaged", "D", "k", "v"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    // The prefix ends with the fixed part of the kept file's path; what follows "corrupt-" is not
    // known in advance and has to be taken from the message.
    const std::string prefix = "dqdefaults: the damaged file of the domain D was kept as " + (dir / "D.plist.corrupt-");
    const std::size_t at = replaced.err.find(prefix);
    ASSERT_NE(at, std::string::npos) << replaced.err;
    // Cuts the full path out of the message: it starts where the fixed part of the path begins
    // inside the prefix and runs to the end of the line. With at 0, a prefix of 100 characters, a
    // fixed part of 40 and the newline at 106, that is 46 characters from position 60.
    const std::string kept = replaced.err.substr(at + prefix.size() - (dir / "D.plist.corrupt-").size(),
                                                 replaced.err.find('\n', at) - at - prefix.size() +
                                                     (dir / "D.plist.corrupt-").size());
    EXPECT_EQ(readBytes(kept), damaged);
    EXPECT_EQ(dqdefaults(d, {"read", "D", "k"}).out, "v\n");
}
