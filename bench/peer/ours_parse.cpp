// Times our property-list reader on files inside one process, the same
// harness as gnustep_parse.m: no start-up, no file reading, only the reader.
//
//   ours_parse [--runs=N] FILE...
//
// Each FILE is read into memory once, outside the timing, then
// ns::plist::parse reads it N times (7 unless told). Each result is destroyed
// after the clock has stopped, as gnustep_parse.m drains its autorelease pool
// after its clock stops, so neither side times freeing what it read. For each
// FILE it prints "FILE BYTES SECONDS", the best wall time of the runs, and it
// fails when a file does not read as a dictionary.
#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/files/atomic_file.h"
#include "platform/plist/plist.h"

namespace {

constexpr const char* kUsage = "usage: ours_parse [--runs=N] FILE...";

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "ours_parse: %s: %s\n", path.c_str(), why.c_str());
    std::exit(1);
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double bestParse(const std::string& path, const std::string& text, int runs) {
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        double start = now();
        auto result = ns::plist::parse(text);
        double seconds = now() - start;
        if (!result.value) fail(path, result.error.text());
        if (!result.value->isDictionary()) fail(path, "not a dictionary");
        if (best < 0 || seconds < best) best = seconds;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // The heap settings plist_bench uses, given to gnustep_parse.m too: keep
    // freed heap in the process and serve large blocks from it, so that runs
    // after the first measure the reader rather than the kernel handing out
    // pages again.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);

    int runs = 7;
    int first = 1;
    for (; first < argc && std::string_view(argv[first]).starts_with("--"); ++first) {
        std::string_view option = argv[first];
        if (option.starts_with("--runs=") && std::atoi(argv[first] + 7) > 0) {
            runs = std::atoi(argv[first] + 7);
        } else {
            std::fprintf(stderr, "%s\n", kUsage);
            return 2;
        }
    }
    if (first == argc) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    for (int i = first; i < argc; ++i) {
        std::string path = argv[i];
        auto read = ns::files::readFile(path);
        if (!read) fail(path, read.error.message);
        const std::string& text = *read;
        double best = bestParse(path, text, runs);
        std::printf("%s %zu %.9f\n", path.c_str(), text.size(), best);
    }
    return 0;
}
