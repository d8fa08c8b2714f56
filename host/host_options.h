// The command line of signbox-host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/result/result.h"

namespace host {

struct HostOptions {
    /// The name of a toolkit the registry knows (known_toolkits.h); empty
    /// only with --help or --version.
    std::string toolkit;
    bool validate = true;
    std::optional<std::string> connectionFile;   // initial connection dictionary
    std::optional<std::string> pluginDirectory;  // holds Hostmend.bundle and Signbox.bundle
    std::optional<std::string> scriptFile;       // "-" reads standard input
    bool json = false;
    bool allowsCreation = false;  // handed to the panel with each run
    int runs = 1;                 // how many times the panel is run, as a modeling tool may
    bool help = false;
    bool version = false;
};

/// The most runs one process makes; more would only be a typing mistake.
inline constexpr int kMaxRuns = 1000;

/// Parses the arguments after the program name. `-Key value` pairs are left
/// to the user defaults' argument domain and to the toolkit, and skipped
/// here. `hasDisplay` settles the toolkit when none is named: the first
/// toolkit that needs a display when there is one, the first that needs a
/// script without one or when a script is given. For bad usage,
/// an error saying what is wrong and naming the option.
ns::Result<HostOptions> parseHostOptions(const std::vector<std::string>& arguments, bool hasDisplay);

/// Whether the environment names a display a window can open on.
bool environmentHasDisplay();

/// The options' part of --help, one entry an option, from the same table
/// that parsing walks; the README lists it as it stands.
std::string optionsHelpText();

/// The text of --help.
std::string usageText(const std::string& programName);

}  // namespace host
