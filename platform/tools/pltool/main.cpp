// pltool: checks, prints and converts property lists.
//
//   pltool lint FILE...                          exit 1 when any file does not parse
//   pltool print [--compact] FILE                canonical OpenStep text on standard output
//   pltool convert --to openstep|xml [--compact] FILE [-o OUT]
//
// FILE may be "-" for standard input. Errors go to standard error; bad usage
// exits with status 2, output that cannot be written with status 1.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/mapped_input.h"
#include "platform/plist/plist.h"

namespace {

constexpr int kUsageError = 2;

const char kUsage[] =
    "usage: pltool lint FILE...\n"
    "       pltool print [--compact] FILE\n"
    "       pltool convert --to openstep|xml [--compact] FILE [-o OUT]\n"
    "\n"
    "  lint     check that each FILE is a property list (OpenStep text, a strings\n"
    "           file or XML); report FILE:LINE:COLUMN: message for each that is not\n"
    "  print    write FILE as OpenStep text to standard output\n"
    "  convert  write FILE in the given format to OUT, or to standard output\n"
    "\n"
    "  FILE may be - for standard input, or a pipe or device (<(command),\n"
    "  /dev/stdin), read to its end. OUT is replaced atomically, mode 0600.\n"
    "  Exit status: 0 on success, 1 when a FILE cannot be read or parsed or the\n"
    "  output cannot be written, 2 for bad usage.\n";

int usage(const std::string& problem) {
    std::cerr << "pltool: " << problem << "\n" << kUsage;
    return kUsageError;
}

std::string inputName(const std::string& path) { return path == "-" ? std::string("standard input") : path; }

ns::Result<ns::files::MappedInput> readInput(const std::string& path) {
    // A regular file is read in place, mapped; pipes and devices
    // ("<(command)", /dev/stdin) read as streams, as "-" does, all of them
    // up to the readers' cap.
    auto input = ns::files::mapInput(path);
    if (input) return input;
    return ns::failure("cannot read " + inputName(path) + ": " + input.error.message);
}

// A mapped file that another program cuts short while it is parsed raises
// SIGBUS at the first page past its new end. That is a read that failed,
// not a fault of the tool: it is reported as one, and the run ends there,
// since the parse cannot go on. Only what a signal handler may call is
// used; a fault anywhere else takes its default course.
struct MappedRead {
    const char* path = nullptr;
    const char* begin = nullptr;
    const char* end = nullptr;
};
volatile sig_atomic_t g_guarding = 0;
MappedRead g_mappedRead;

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void onBusError(int signal, siginfo_t* info, void*) {
    const char* at = static_cast<const char*>(info->si_addr);
    if (g_guarding && at >= g_mappedRead.begin && at < g_mappedRead.end) {
        writeAll(STDERR_FILENO, "pltool: cannot read ");
        writeAll(STDERR_FILENO, g_mappedRead.path);
        writeAll(STDERR_FILENO, ": the file shrank while it was read\n");
        ::_exit(1);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
}

// Guards the parse of one mapped input for as long as it lives.
class BusErrorGuard {
public:
    BusErrorGuard(const std::string& path, const ns::files::MappedInput& input) {
        if (!input.isMapped()) return;
        static const bool installed = [] {
            struct sigaction action {};
            action.sa_sigaction = onBusError;
            action.sa_flags = SA_SIGINFO;
            sigemptyset(&action.sa_mask);
            return ::sigaction(SIGBUS, &action, nullptr) == 0;
        }();
        if (!installed) return;
        g_mappedRead = {path.c_str(), input.bytes().data(), input.bytes().data() + input.bytes().size()};
        // The handler sees the whole record before it sees the flag.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_guarding = 1;
    }
    ~BusErrorGuard() { g_guarding = 0; }
    BusErrorGuard(const BusErrorGuard&) = delete;
    BusErrorGuard& operator=(const BusErrorGuard&) = delete;
};

std::string located(const std::string& path, const ns::plist::ParseError& e) {
    if (e.line == 0) return path + ": " + e.message;
    std::string where = path + ":" + std::to_string(e.line);
    if (e.column > 0) where += ":" + std::to_string(e.column);
    return where + ": " + e.message;
}

// The document the tool ends with is left for the end of the process to give
// back: freeing a large one node by node costs a good part of a run, and the
// exit frees the whole heap at once. Only the last one is kept, so that lint
// over many files holds no more than one document at a time. The pointer
// keeps it reachable, so leak checkers do not count it.
ns::Value* g_keptUntilExit = nullptr;

void keepUntilExit(ns::Value& value) {
    delete g_keptUntilExit;
    g_keptUntilExit = new ns::Value(std::move(value));
}

// Reads and parses FILE; reports on standard error and answers false when it cannot.
bool load(const std::string& path, ns::Value& value) {
    auto input = readInput(path);
    if (!input) {
        std::cerr << "pltool: " << input.error.message << "\n";
        return false;
    }
    BusErrorGuard guard(path, *input);
    auto result = ns::plist::parse(input->bytes());
    if (!result.value) {
        std::cerr << located(path, result.error) << "\n";
        return false;
    }
    value = std::move(*result.value);
    return true;
}

// Writes to standard output through stdio, whose failures leave errno to
// say why; says so on standard error and answers false when it cannot.
bool writeStandardOutput(std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
    std::cerr << "pltool: cannot write standard output: " << std::strerror(errno != 0 ? errno : EIO) << "\n";
    std::clearerr(stdout);
    return false;
}

bool writeOutput(const std::string& text, const std::string& out) {
    if (out.empty() || out == "-") return writeStandardOutput(text);
    auto written = ns::files::writeFileAtomically(out, text, 0600, ns::files::Durability::Sync);
    if (!written) std::cerr << "pltool: " << written.error.message << "\n";
    return static_cast<bool>(written);
}

int lint(const std::vector<std::string>& files) {
    if (files.empty()) return usage("lint needs at least one FILE");
    int status = 0;
    for (const auto& path : files) {
        ns::Value value;
        if (!load(path, value)) {
            status = 1;
            continue;
        }
        if (!writeStandardOutput(path + ": OK\n")) return 1;
        keepUntilExit(value);
    }
    return status;
}

// Writes OpenStep text to standard output as it is made, in blocks, so that
// a large file's text is never held whole. A parsed document always has a
// text form, so the writer does not fail once it has begun; were it to, the
// output would be cut short, and the error says so.
int printOpenStep(const std::string& file, const ns::Value& value, ns::plist::Style style) {
    int writeError = 0;
    auto sink = [&](std::string_view piece) {
        if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size()) return true;
        writeError = errno != 0 ? errno : EIO;
        return false;
    };
    errno = 0;
    auto written = ns::plist::writeOpenStep(value, style, sink);
    if (!written) {
        std::fflush(stdout);
        std::cerr << "pltool: " << file << ": " << written.error.message << "\n";
        return 1;
    }
    // Compact text ends its line, as pretty text does.
    if (writeError == 0 && style == ns::plist::Style::Compact) sink("\n");
    if (writeError == 0 && std::fflush(stdout) != 0) writeError = errno != 0 ? errno : EIO;
    if (writeError != 0) {
        std::cerr << "pltool: cannot write standard output: " << std::strerror(writeError) << "\n";
        std::clearerr(stdout);
        return 1;
    }
    return 0;
}

int convert(const std::string& format, bool compact, const std::string& file, const std::string& out) {
    ns::Value value;
    if (!load(file, value)) return 1;
    auto style = compact ? ns::plist::Style::Compact : ns::plist::Style::Pretty;
    if (format == "openstep" && (out.empty() || out == "-")) {
        int status = printOpenStep(file, value, style);
        keepUntilExit(value);
        return status;
    }
    auto text = format == "xml" ? ns::plist::writeXml(value) : ns::plist::writeOpenStep(value, style);
    if (!text.value) {
        std::cerr << "pltool: " << file << ": " << text.error.message << "\n";
        return 1;
    }
    keepUntilExit(value);
    if (compact && format == "openstep") *text.value += '\n';
    return writeOutput(*text.value, out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage("missing command");
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            return writeStandardOutput(kUsage) ? 0 : 1;
        }
    std::string command = args.front();
    args.erase(args.begin());

    std::string format, out;
    bool compact = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--to" || a == "-o") {
            if (i + 1 >= args.size()) return usage(a + " needs a value");
            (a == "--to" ? format : out) = args[++i];
        } else if (a.rfind("--to=", 0) == 0) {
            format = a.substr(5);
        } else if (a == "--compact") {
            compact = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }

    if (command == "lint") {
        if (!format.empty() || !out.empty() || compact) return usage("lint takes no options");
        return lint(files);
    }
    if (command == "print") {
        if (!format.empty() || !out.empty()) return usage("print takes no --to or -o");
        if (files.size() != 1) return usage("print needs exactly one FILE");
        return convert("openstep", compact, files[0], "");
    }
    if (command == "convert") {
        if (format != "openstep" && format != "xml") return usage("convert needs --to openstep or --to xml");
        if (files.size() != 1) return usage("convert needs exactly one FILE");
        if (compact && format == "xml") return usage("--compact applies to openstep only");
        return convert(format, compact, files[0], out);
    }
    return usage("unknown command " + command);
}
