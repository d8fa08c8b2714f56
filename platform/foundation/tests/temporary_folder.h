// The one private temporary folder of every test: made fresh under TMPDIR,
// readable by its owner alone, and removed with everything in it at the end.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ns::testing {

class TemporaryFolder {
public:
    /// Makes `<TMPDIR>/signbox-<purpose>-XXXXXX` with mode 0700. A folder that
    /// cannot be made throws, naming the pattern and the reason: a test then
    /// fails at once instead of writing into a path that is empty or shared.
    explicit TemporaryFolder(std::string_view purpose = "test") {
        std::error_code ec;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
        if (ec) {
            const char* named = std::getenv("TMPDIR");
            throw std::runtime_error("cannot make a temporary folder in TMPDIR " + std::string(named ? named : "") +
                                     ": " + ec.message());
        }
        const std::string pattern = (temporary / ("signbox-" + std::string(purpose) + "-XXXXXX")).string();
        std::string made = pattern;  // mkdtemp may fill in the X's even when it fails
        if (!::mkdtemp(made.data())) {
            const int error = errno;
            throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(error));
        }
        m_path = made;
        m_folder = m_path;
    }

    /// Removes the folder, first giving its owner back the rights a test may
    /// have taken from its folders, so that nothing is left behind. What
    /// cannot be removed is named on standard error.
    ~TemporaryFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
        if (!ec && !std::filesystem::exists(m_path, ec)) return;
        using std::filesystem::perms, std::filesystem::perm_options;
        std::filesystem::permissions(m_path, perms::owner_all, perm_options::add, ec);
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), perms::owner_all, perm_options::add, ec);
        ec.clear();
        std::filesystem::remove_all(m_path, ec);
        if (ec) std::fprintf(stderr, "cannot remove the temporary folder %s: %s\n", m_path.c_str(), ec.message().c_str());
    }

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return m_path; }
    /// The same path, to build others from with `/`.
    const std::filesystem::path& folder() const { return m_folder; }
    /// The full path of `relative` inside the folder.
    std::string operator/(const std::string& relative) const { return (std::filesystem::path(m_path) / relative).string(); }
    /// Writes `contents` to `relative`, making the folders on the way; returns the full path.
    std::string write(const std::string& relative, std::string_view contents) const {
        const std::filesystem::path file = std::filesystem::path(m_path) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        return file.string();
    }
    /// Makes the folder `relative` and those on the way; returns its full path.
    std::string mkdir(const std::string& relative) const {
        const std::filesystem::path folder = std::filesystem::path(m_path) / relative;
        std::filesystem::create_directories(folder);
        return folder.string();
    }

private:
    std::string m_path;
    std::filesystem::path m_folder;
};

}  // namespace ns::testing
