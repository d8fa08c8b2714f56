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

// Runs the tool with its directory handed over through the environment variable. The program path
// goes in front of the arguments, so a test lists only what a user would type after the tool's
// name.
ToolRun dqdefaults(const std::string& directory, std::vector<std::string> args, Output output = Output::Pipe) {
    args.insert(args.begin(), SIGNBOX_BINARY_DIR "/bin/dqdefaults");
    return ns::testing::runTool(std::move(args), {"", {{"GNUSTEP_USER_DEFAULTS_DIR", directory}}, output});
}

Value parsed(const std::string& text) {
    // Output is compared as parsed values, so spacing and key order don't matter. A parse failure
    // is recorded without ending the test and yields an empty Value.
    auto result = ns::plist::parseOpenStep(text);
    EXPECT_TRUE(result) << result.error.text() << " in:\n" << text;
    return result ? *result.value : Value();
}

}  // namespace

TEST(DqDefaults, WritesReadsAndDeletes) {
    TempDir dir;
    const std::string d = dir.path().string();
    // This key is put in the file directly, not by the tool. The whole-domain read below shows
    // that the tool's writes kept it.
    writeBytes(dir / "DQModeler.plist", "{ hostKey = kept; }");

    ASSERT_EQ(dqdefaults(d, {"write", "DQModeler", "Greeting", "hello world"}).status, 0);
    // The argument is property list text, so it has to come back as an array of two strings and
    // not as the text itself.
    ASSERT_EQ(dqdefaults(d, {"write", "DQModeler", "List", "(a, \"b c\")"}).status, 0);
    // A value that starts with a dash must still be taken as the value and not as an option.
    ASSERT_EQ(dqdefaults(d, {"write", "Other", "Negative", "-1"}).status, 0);

    ToolRun key = dqdefaults(d, {"read", "DQModeler", "Greeting"});
    EXPECT_EQ(key.status, 0);
    EXPECT_EQ(parsed(key.out), Value("hello world"));
    EXPECT_EQ(parsed(dqdefaults(d, {"read", "DQModeler", "List"}).out),
              Value(ns::Array{Value("a"), Value("b c")}));
    EXPECT_EQ(parsed(dqdefaults(d, {"read", "DQModeler"}).out),
              Value(Dictionary{{"hostKey", "kept"},
                               {"Greeting", "hello world"},
                               {"List", Value(ns::Array{Value("a"), Value("b c")})}}));
    // Without a domain, read prints one dictionary keyed by domain name, hence the two lookups.
    EXPECT_EQ(parsed(dqdefaults(d, {"read"}).out).dictionary()->dictionaryForKey("Other")->objectForKey("Negative"),
              Value("-1"));
    EXPECT_EQ(dqdefaults(d, {"domains"}).out, "DQModeler\nOther\n");

    EXPECT_EQ(dqdefaults(d, {"delete", "DQModeler", "Greeting"}).status, 0);
    // Three keys less Greeting leaves hostKey and List.
    EXPECT_EQ(parsed(dqdefaults(d, {"read", "DQModeler"}).out).dictionary()->count(), 2u);
    // Without a key, delete removes the whole domain, so its name also has to vanish from the
    // list.
    EXPECT_EQ(dqdefaults(d, {"delete", "Other"}).status, 0);
    EXPECT_EQ(dqdefaults(d, {"domains"}).out, "DQModeler\n");
    EXPECT_EQ(modeOf(dir / "DQModeler.plist"), 0600u);
}

TEST(DqDefaults, ReportsMissingThingsAndBadUsage) {
    // The defaults directory sits one level down in a private folder, so that
    // a domain name reaching out of it would land where the test can look.
    TempDir outer;
    const fs::path dir = outer.path() / "defaults";
    fs::create_directory(dir);
    const std::string d = dir.string();
    writeBytes((dir / "DQModeler.plist").string(), "{ k = v; }");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Status 1 means the command failed. Status 2 means it was used wrongly, and then the
        // usage text must follow the message.
        int status;
        // For status 1 this is the whole of standard error, and for status 2 only its beginning.
        // Empty means that just the status is checked.
        std::string err;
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
        // Holds for each case: a failed run explains itself on standard error and leaves standard
        // output empty.
        EXPECT_EQ(run.out, "");
        if (c.status == 2) {
            EXPECT_TRUE(run.err.starts_with(c.err) && run.err.find("usage: dqdefaults") != std::string::npos)
                << run.err;
        } else if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err);
        }
    }
    // The outer folder may hold only "defaults". Had the write to ../x gone through, its file
    // would be a second entry here.
    EXPECT_EQ(std::distance(fs::directory_iterator(outer.path()), fs::directory_iterator()), 1)
        << "something was written beside the defaults directory";
    // Compared byte for byte, so even a rewrite with equal contents but other spacing would show.
    EXPECT_EQ(readBytes((dir / "DQModeler.plist").string()), "{ k = v; }");

    // Help that was asked for is a success and goes to standard output, unlike the usage text
    // after a wrong command.
    ToolRun help = dqdefaults(d, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: dqdefaults read [DOMAIN [KEY]]\n"));
    EXPECT_EQ(help.err, "");
}

TEST(DqDefaults, ADomainThatCannotBeReadIsAFailureNotAnEmptyDomain) {
    struct Case { const char* name; std::function<void(const std::string& path)> arrange; std::string message; };
    // Opening a FIFO to read normally waits for a writer, so the tool has to refuse it instead of
    // hanging. The damaged text is six characters long, so parsing fails at column 7, just past
    // its end.
    const Case cases[] = {
        {"a FIFO in its place", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "cannot be read (not a regular file)"},
        {"damaged", [](const std::string& p) { writeBytes(p, "{ a = "); }, "does not parse at line 1, column 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.arrange(dir / "Broken.plist");
        writeBytes(dir / "Fine.plist", "{ a = b; }");
        ToolRun one = dqdefaults(dir.path().string(), {"read", "Broken"});
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(one.out, "");
        // The message is searched for, not compared whole, so other lines on standard error are
        // allowed.
        EXPECT_NE(one.err.find("dqdefaults: the domain Broken " + c.message + "\n"), std::string::npos) << one.err;
        ToolRun all = dqdefaults(dir.path().string(), {"read"});
        // One broken domain makes the whole read fail, yet the good one is still printed. Broken
        // is left out of the output, because an empty dictionary there would look like a real,
        // empty domain.
        EXPECT_EQ(all.status, 1);
        EXPECT_EQ(parsed(all.out), Value(Dictionary{{"Fine", Dictionary{{"a", "b"}}}}));
        EXPECT_NE(all.err.find("dqdefaults: the domain Broken " + c.message + "\n"), std::string::npos) << all.err;
    }
}
