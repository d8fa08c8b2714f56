// A benchmark's scratch folder: `<TMPDIR>/signbox-<name>-XXXXXX`, 0700. A
// benchmark that cannot make it stops, naming the folder and the reason,
// rather than writing into the working folder.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace bench {

inline std::filesystem::path makeScratchFolder(std::string_view name) {
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    std::string pattern = ((error ? std::filesystem::path("/tmp") : temporary) /
                           ("signbox-" + std::string(name) + "-XXXXXX"))
                              .string();
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make the folder %s: %s\n", pattern.c_str(), std::strerror(errno));
        std::exit(1);
    }
    return pattern;
}

}  // namespace bench
