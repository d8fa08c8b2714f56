#include "host/host_options.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "host/jdbc/validation_timeout.h"

namespace host {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A single dash followed by a letter starts a `-Key value` pair, the
// platform's way of setting a default for one run (`-JDBCValidationTimeout 5`).
bool isDefaultsPair(std::string_view argument) {
    return argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' &&
           ((argument[1] >= 'A' && argument[1] <= 'Z') || (argument[1] >= 'a' && argument[1] <= 'z'));
}

// The defaults the host itself reads are checked here, so that a mistyped
// value is a usage error and not a silent fallback.
std::optional<std::string> defaultsPairProblem(std::string_view key, const std::string& value) {
    if (key == "JDBCValidationTimeout" && !jdbc::parseTimeoutSeconds(value))
        return "'-JDBCValidationTimeout " + value + "' is not a time bound: give " + jdbc::kTimeoutRangeText;
    return std::nullopt;
}

}  // namespace

bool environmentHasDisplay() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"); }

OptionsResult parseHostOptions(const std::vector<std::string>& arguments, bool hasDisplay) {
    HostOptions options;
    std::optional<Toolkit> toolkit;
    OptionsResult result;
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            continue;
        }
        if (argument == "--version") {
            options.version = true;
            continue;
        }
        if (argument.rfind("--", 0) != 0) {
            if (isDefaultsPair(argument)) {
                if (i + 1 >= arguments.size()) return fail("'" + argument + "' needs a value");
                if (auto problem = defaultsPairProblem(argument.substr(1), arguments[i + 1])) return fail(*problem);
                ++i;
                continue;
            }
            return fail("unexpected argument '" + argument + "'");
        }

        std::string name = argument;
        std::optional<std::string> inlineValue;
        if (auto eq = argument.find('='); eq != std::string::npos) {
            name = argument.substr(0, eq);
            inlineValue = argument.substr(eq + 1);
        }
        auto flag = [&](bool& target, bool value) {
            if (inlineValue) return false;
            target = value;
            return true;
        };
        auto takeValue = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };

        if (name == "--validate" || name == "--no-validate" || name == "--json" || name == "--allows-creation") {
            bool ok = name == "--json"              ? flag(options.json, true)
                      : name == "--allows-creation" ? flag(options.allowsCreation, true)
                                                    : flag(options.validate, name == "--validate");
            if (!ok) return fail("'" + name + "' takes no value");
            continue;
        }
        if (name != "--toolkit" && name != "--connection" && name != "--plugins" && name != "--script" &&
            name != "--runs")
            return fail("unknown option '" + name + "'");
        std::optional<std::string> value = takeValue();
        if (!value || value->empty()) return fail("'" + name + "' needs a value");
        if (name == "--toolkit") {
            if (*value == "qt")
                toolkit = Toolkit::Qt;
            else if (*value == "headless")
                toolkit = Toolkit::Headless;
            else
                return fail("unknown toolkit '" + *value + "'; expected qt or headless");
        } else if (name == "--connection") {
            options.connectionFile = *value;
        } else if (name == "--runs") {
            int runs = 0;
            auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), runs);
            if (ec != std::errc() || end != value->data() + value->size() || runs < 1 || runs > kMaxRuns)
                return fail("'--runs' takes a count from 1 to " + std::to_string(kMaxRuns) + "; saw '" + *value + "'");
            options.runs = runs;
        } else if (name == "--plugins") {
            options.pluginDirectory = *value;
        } else {
            options.scriptFile = *value;
        }
    }

    if (options.help || options.version) {
        result.options = options;
        return result;
    }
    if (options.scriptFile) {
        options.toolkit = toolkit.value_or(Toolkit::Headless);
    } else {
        options.toolkit = toolkit.value_or(hasDisplay ? Toolkit::Qt : Toolkit::Headless);
        if (options.toolkit == Toolkit::Headless)
            return fail(toolkit ? "the headless toolkit has no user: give it one with '--script FILE'"
                                : "no display (DISPLAY and WAYLAND_DISPLAY are unset): give a script with '--script FILE' to run on the headless toolkit");
    }
    result.options = options;
    return result;
}

std::string usageText(const std::string& programName) {
    return "Usage: " + programName + R"( [options] [-Key value ...]

Plays the modeling tool's part: loads the Hostmend and Signbox modules, opens
the JDBC connection panel for a JDBC adaptor and prints the connection
dictionary the user confirmed on standard output.

Options:
  --toolkit qt|headless  the window toolkit (default: qt when a display is
                         set, headless with --script)
  --validate             validate the connection with its JDBC driver before
                         the panel hands it back (the default)
  --no-validate          hand the connection back without validating it
  --connection FILE      the adaptor's initial connection dictionary, a
                         property-list file (default: an embedded H2
                         database in the user's data directory)
  --plugins DIR          the folder holding Hostmend.bundle and Signbox.bundle
                         (default: ../lib/signbox beside this program)
  --script FILE          play the user's steps from FILE ("-" reads standard
                         input), on the headless toolkit unless --toolkit qt
                         is given
  --runs N               run the panel N times, as a modeling tool asking
                         again would: each run starts from the dictionary
                         the run before handed back (default 1)
  --allows-creation      tell the panel that the caller may create the
                         database
  --json                 print the dictionary as JSON instead of OpenStep text
  --version              print the version and exit
  -h, --help             print this text and exit
  -Key value             set a user default for this run only (for example
                         -JDBCValidationTimeout 5: how long a validation
                         waits, in seconds, more than 0 and at most 3600;
                         10 when not set)

The host writes no core file, so that none holds a password; set
SIGNBOX_ALLOW_CORE_DUMPS=1 to have one for debugging a crash.

Exit status: 0 confirmed and printed, 1 cancelled (nothing printed), 2 bad
usage or an unreadable connection or script file, 3 a module, class or
toolkit could not be set up, 4 a script step could not be carried out,
5 the run failed.
)";
}

}  // namespace host
