// pltool run as its own process: inputs that are not regular files, and
// output that cannot be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/tests/child_process.h"
#include "platform/foundation/tests/other_user.h"
#include "platform/foundation/tests/temporary_folder.h"
#include "platform/plist/plist.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = SIGNBOX_BINARY_DIR "/bin/pltool";

using ns::testing::ToolRun;
using Output = ns::testing::ToolOutput;

// `argv` names the program too, so that a case can start bash instead of the tool; `output`
// chooses whether standard output is a pipe, closed or full.
ToolRun run(std::vector<std::string> argv, const std::string& input, Output output) {
    return ns::testing::runTool(std::move(argv), {input, {}, output});
}

TEST(Pltool, ReadsStreamsRefusesDirectoriesAndSaysWhenOutputIsLost) {
    ns::testing::TemporaryFolder dir{"pltool-test"};
    const std::string file = (dir / "a.plist");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(file) << "{ a = b; }";
    const std::string folder = (dir / "folder");
    fs::create_directory(folder);
    const std::string printed = "{\n\ta = b;\n}\n";

    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string input;
        Output output;
        int status;
        std::string out, err;
    };
    // bash and not sh, as <( ) is bash's: it names a pipe, which has no size to ask for and cannot
    // be rewound. The lost-output cases print a few bytes, which can sit in stdio's buffer until
    // it is flushed, so a failure met only then must still give status 1. The messages end in the
    // system's words for EBADF and ENOSPC.
    const Case cases[] = {
        {"lint of a process substitution", {"/bin/bash", "-c", kTool + " lint <(printf '(1, 2)') >/dev/null"}, "",
         Output::Pipe, 0, "", ""},
        {"print of /dev/stdin on a pipe", {kTool, "print", "/dev/stdin"}, "{ a = b; }", Output::Pipe, 0, printed, ""},
        {"a stream that does not parse", {kTool, "lint", "/dev/stdin"}, "{ a = ", Output::Pipe, 1, "", ""},
        {"a directory", {kTool, "lint", folder}, "", Output::Pipe, 1, "",
         "pltool: cannot read " + folder + ": Is a directory\n"},
        {"print to a closed output", {kTool, "print", file}, "", Output::Closed, 1, "",
         "pltool: cannot write standard output: Bad file descriptor\n"},
        {"lint to a full device", {kTool, "lint", file}, "", Output::Full, 1, "",
         "pltool: cannot write standard output: No space left on device\n"},
        {"print to a full device", {kTool, "print", file}, "", Output::Full, 1, "",
         "pltool: cannot write standard output: No space left on device\n"},
        {"convert to a full device", {kTool, "convert", "--to", "xml", file}, "", Output::Full, 1, "",
         "pltool: cannot write standard output: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun result = run(c.argv, c.input, c.output);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
        // A failing case with an empty `err` checks only status and output, which leaves the
        // parser's wording free; a successful one must leave standard error empty.
        if (c.status == 0 || !c.err.empty()) {
            EXPECT_EQ(result.err, c.err);
        }
    }
}

// A file whose text is many times the block the tool writes in is printed
// whole, byte for byte the text the library writes, by print and by convert
// to standard output, in both layouts.
TEST(Pltool, PrintsLargeFilesAsTheWriterWritesThem) {
    ns::testing::TemporaryFolder dir{"pltool-test"};
    ns::Dictionary records;
    // Each record takes more than 50 bytes, so 20000 of them make over a million. The bytes C3 A9
    // are one character, which the end of a block may split.
    for (int i = 0; i < 20000; ++i)
        records.setObject(ns::Value(ns::Dictionary{{"user", "user" + std::to_string(i)},
                                                   {"subname", "thin:@db.example.com:1521:ORCL \xC3\xA9"}}),
                          "Template " + std::to_string(i));
    const ns::Value value(std::move(records));
    const std::string file = (dir / "large.plist");
    std::ofstream(file) << *ns::plist::writeOpenStep(value).value;
    const std::string pretty = *ns::plist::writeOpenStep(value).value;
    // The library leaves compact text without a newline at its end; the tool adds one, so it is
    // added here too.
    const std::string compact = *ns::plist::writeOpenStep(value, ns::plist::Style::Compact).value + "\n";

    struct Case {
        const char* name;
        std::vector<std::string> argv;
        // A reference, so that the table does not copy these long texts; `pretty` and `compact`
        // are declared before the table and so outlive it.
        const std::string& out;
    };
    const Case cases[] = {
        {"print", {kTool, "print", file}, pretty},
        {"print --compact", {kTool, "print", "--compact", file}, compact},
        {"convert to standard output", {kTool, "convert", "--to", "openstep", "--compact", file}, compact},
        {"print of a stream", {"/bin/bash", "-c", kTool + " print <(cat " + file + ")"}, pretty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun result = run(c.argv, "", Output::Pipe);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // EXPECT_TRUE and not EXPECT_EQ, which on a mismatch would print texts of over a megabyte;
        // the sizes are shown instead.
        EXPECT_TRUE(result.out == c.out) << result.out.size() << " bytes, not " << c.out.size();
    }
}

}  // namespace

// Root converting into a sticky folder that others write to, where another
// user put a link to a file only root may write: the link is not followed.
TEST(Pltool, ConvertDoesNotFollowAnotherUsersLinkInAStickyFolder) {
    ns::testing::OtherUser attacker;
    if (!attacker.exists()) GTEST_SKIP() << "another user to put a link in place needs root (and useradd)";
    ns::testing::TemporaryFolder dir{"pltool-test"};
    // `sticky` gets mode 01777, as /tmp has: anyone may add entries, but only an entry's owner,
    // the folder's owner or root may remove or rename it. `guarded`, at 0700, is closed to all but
    // its owner and root.
    const fs::path sticky = dir.folder() / "sticky", guarded = dir.folder() / "guarded";
    fs::create_directories(sticky);
    fs::create_directories(guarded);
    ::chmod(sticky.c_str(), 01777);
    ::chmod(guarded.c_str(), 0700);
    const std::string secret = (guarded / "file").string(), input = (dir / "in.plist");
    std::ofstream(secret) << "root only";
    std::ofstream(input) << "{ a = b; }";
    const std::string link = (sticky / "JDBCTemplates.plist").string();
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and give away the file it
    // points to.
    ASSERT_EQ(::lchown(link.c_str(), attacker.uid(), attacker.gid()), 0);

    ToolRun result = run({kTool, "convert", "--to", "openstep", input, "-o", link}, "", Output::Pipe);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pltool: will not follow the link " + link + ": it belongs to another user (uid " +
                              std::to_string(attacker.uid()) + ") and lies in " + sticky.string() +
                              ", a sticky folder that others may write to and that user does not own\n");
    std::ifstream in(secret);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root only");
    // A link still in place shows that it was not replaced by a rename either, which would have
    // left a regular file under its name.
    EXPECT_TRUE(fs::is_symlink(link));
}
