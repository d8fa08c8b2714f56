// pltool run as its own process: inputs that are not regular files, and
// output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kTool = SIGNBOX_BINARY_DIR "/bin/pltool";

// Where the tool's standard output goes: a pipe the test reads, a device
// that is always full, or nowhere (closed).
enum class Output { Pipe, Full, Closed };

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Runs `argv` with `input` on standard input. The inputs are small, so
// writing them whole before reading cannot block.
ToolRun run(std::vector<std::string> argv, const std::string& input, Output output) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        if (output == Output::Pipe) {
            ::dup2(out[1], 1);
        } else if (output == Output::Full) {
            ::dup2(::open("/dev/full", O_WRONLY), 1);
        } else {
            ::close(1);
        }
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE();
    ::close(in[1]);
    ToolRun result;
    result.out = drain(out[0]);
    result.err = drain(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "pltool-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(Pltool, ReadsStreamsRefusesDirectoriesAndSaysWhenOutputIsLost) {
    TemporaryDirectory dir;
    const std::string file = (dir.path() / "a.plist").string();
    std::ofstream(file) << "{ a = b; }";
    const std::string folder = (dir.path() / "folder").string();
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
        {"convert to a full device", {kTool, "convert", "--to", "xml", file}, "", Output::Full, 1, "",
         "pltool: cannot write standard output: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun result = run(c.argv, c.input, c.output);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
        if (c.status == 0 || !c.err.empty()) {
            EXPECT_EQ(result.err, c.err);
        }
    }
}

}  // namespace
