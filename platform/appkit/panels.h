// The shared open and save panels. Their settings are made on the shared
// object and stay for the life of the process, as callers rely on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ns {

inline constexpr int NSOKButton = 1;
inline constexpr int NSCancelButton = 0;

class SavePanel {
public:
    static SavePanel& savePanel();

    /// Gives the chosen name that type as its extension when it lacks it.
    void setRequiredFileType(std::string type) { m_requiredFileType = std::move(type); }
    const std::string& requiredFileType() const { return m_requiredFileType; }

    /// Returns 1 when the user chose a path, anything else for cancel.
    int runModalForDirectory(std::optional<std::string> directory, std::optional<std::string> file);
    /// The chosen path; empty before a successful run.
    const std::string& filename() const { return m_filename; }

private:
    std::string m_requiredFileType;
    std::string m_filename;
};

class OpenPanel {
public:
    static OpenPanel& openPanel();

    void setAllowsMultipleSelection(bool flag) { m_allowsMultipleSelection = flag; }
    void setCanChooseDirectories(bool flag) { m_canChooseDirectories = flag; }
    /// Files are choosable by default.
    void setCanChooseFiles(bool flag) { m_canChooseFiles = flag; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    bool canChooseDirectories() const { return m_canChooseDirectories; }
    bool canChooseFiles() const { return m_canChooseFiles; }

    /// Returns 1 when the user chose, anything else for cancel. `types` lists
    /// the file types offered; empty offers every file.
    int runModalForDirectory(std::optional<std::string> directory, std::optional<std::string> file,
                             std::vector<std::string> types);
    const std::vector<std::string>& filenames() const { return m_filenames; }
    /// The first chosen path; empty when none.
    std::string filename() const { return m_filenames.empty() ? std::string() : m_filenames.front(); }

private:
    bool m_allowsMultipleSelection = false;
    bool m_canChooseDirectories = false;
    bool m_canChooseFiles = true;
    std::vector<std::string> m_filenames;
};

}  // namespace ns
