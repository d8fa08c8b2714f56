// Reading files and streams whole, up to the cap, and the tools that read
// standard input.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace fs = std::filesystem;
using namespace ns::files;
using ns::testing::TemporaryFolder;

namespace {

// A file of a terabyte that takes no space: a hole from start to end.
std::string terabyteFile(const TemporaryFolder& dir) {
    const std::string path = dir / "huge.plist";
    // The stream is a temporary, closed at the end of the statement, so the byte is in the file
    // before truncate extends it to 2^40 bytes.
    std::ofstream(path).put('{');
    EXPECT_EQ(::truncate(path.c_str(), off_t{1} << 40), 0) << std::strerror(errno);
    return path;
}

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs a tool of ours with standard input read from `input`.
ToolRun runTool(const std::string& tool, std::vector<std::string> args, const std::string& input) {
    const std::string program = SIGNBOX_BINARY_DIR "/bin/" + tool;
    TemporaryFolder dir;
    const std::string out = dir / "out", err = dir / "err";
    pid_t pid = ::fork();
    // The child leaves through _exit, so that it runs none of the test program's exit handlers and
    // flushes none of its buffers a second time. 126 tells that a redirection could not be opened,
    // 127 that the program could not be run.
    if (pid == 0) {
        int in = ::open(input.c_str(), O_RDONLY);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT, 0600), e = ::open(err.c_str(), O_WRONLY | O_CREAT, 0600);
        if (in < 0 || o < 0 || e < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // execv wants an array of char pointers ended by a null one; they point into `program` and
        // the by-value `args`, both alive until the call.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ToolRun run;
    // A tool ended by a signal has no exit status, so it is reported as -1, which no exit can
    // give.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after waitpid, when the output is complete, and before `dir` goes out of scope.
    std::ifstream o(out), e(err);
    run.out.assign(std::istreambuf_iterator<char>(o), {});
    run.err.assign(std::istreambuf_iterator<char>(e), {});
    return run;
}

}  // namespace

TEST(BoundedRead, FilesLargerThanTheCapAreRefusedUnread) {
    TemporaryFolder dir;
    const std::string path = terabyteFile(dir);
    // readFile puts the path before the cause while readInput gives the cause alone, so the same
    // refusal is checked in both forms.
    auto whole = readFile(path);
    EXPECT_FALSE(whole);
    EXPECT_EQ(whole.error.message, "cannot read " + path + ": larger than 256 MiB");
    auto input = readInput(path);
    EXPECT_FALSE(input);
    EXPECT_EQ(input.error.message, "larger than 256 MiB");
}

TEST(BoundedRead, EndlessStreamsStopAtTheCap) {
    // A device like this has no size to check beforehand, so the cap can only take effect by
    // counting the bytes that arrive.
    auto input = readInput("/dev/zero");
    EXPECT_FALSE(input);
    EXPECT_EQ(input.error.message, "larger than 256 MiB");
}

TEST(BoundedRead, ReadsFilesStreamsAndStandardInputWhole) {
    TemporaryFolder dir;
    const std::string path = dir / "small";
    const std::string text(200000, 'x');
    std::ofstream(path) << text;
    auto input = readInput(path);
    ASSERT_TRUE(input) << input.error.message;
    EXPECT_EQ(*input, text);
    auto folder = readInput(dir.path());
    EXPECT_FALSE(folder);
    EXPECT_EQ(folder.error.message, std::strerror(EISDIR));

    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The expected size of 10 is far below the 200000 bytes there; it may only size the buffer,
    // never cut the text.
    auto streamed = readToEnd(fd, 10);
    ::close(fd);
    ASSERT_TRUE(streamed) << streamed.error.message;
    EXPECT_EQ(*streamed, text);
}

TEST(PlTool, EndlessStandardInputIsRefused) {
    ToolRun run = runTool("pltool", {"lint", "-"}, "/dev/zero");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pltool: cannot read standard input: larger than 256 MiB\n");
    TemporaryFolder dir;
    std::ofstream(dir / "small.plist") << "{ a = b; }";
    ToolRun small = runTool("pltool", {"print", "--compact", "-"}, dir / "small.plist");
    EXPECT_EQ(small.status, 0) << small.err;
    EXPECT_EQ(small.out, "{a=b;}\n");
}

TEST(PlTool, ConvertReplacesNoDeviceAndWritesStandardOutputForDash) {
    TemporaryFolder dir;
    std::ofstream(dir / "good.plist") << "{ a = b; }";
    ToolRun refused = runTool("pltool", {"convert", "--to", "xml", dir / "good.plist", "-o", "/dev/null"}, "/dev/null");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "pltool: will not replace /dev/null: not a regular file\n");
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    // Still a character device: a rename would have left a regular file of XML in its place.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ToolRun dash = runTool("pltool", {"convert", "--to", "openstep", "--compact", dir / "good.plist", "-o", "-"}, "/dev/null");
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dash.out, "{a=b;}\n");
}
