/*
 * Turns the command line into a HostOptions and writes the help text, both driven by the table
 * kOptions. Parsing walks the arguments once: `-Key value` pairs are checked and skipped, and
 * other options are looked up in the table, whose apply function stores the value in a Parsed or
 * answers with a problem text. The first problem ends the parse as a failure. The toolkit is
 * settled only after the loop, because its default depends on whether a script was given and on
 * the display. The help text fills toolkit names in from the registry, so the table holds marks in
 * place of names.
 */
#include "host/host_options.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "host/jdbc/validation_timeout.h"
#include "platform/appkit/toolkit/known_toolkits.h"

namespace host {

namespace {

// A variable that is set but empty counts as unset, so `DISPLAY=` means no display.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A single dash followed by a letter starts a `-Key value` pair, the
// platform's way of setting a default for one run (`-JDBCValidationTimeout 5`).
bool isDefaultsPair(std::string_view argument) {
    // The size is tested first, so that a lone "-" is never indexed past its end. "-5" is no pair,
    // since a letter must follow the dash. "-h" would pass this test, which is why the caller
    // rules it out beforehand.
    return argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' &&
           ((argument[1] >= 'A' && argument[1] <= 'Z') || (argument[1] >= 'a' && argument[1] <= 'z'));
}

// The defaults the host itself reads are checked here, so that a mistyped
// value is a usage error and not a silent fallback.
std::optional<std::string> defaultsPairProblem(std::string_view key, const std::string& value) {
    const jdbc::SecondsSetting& timeout = jdbc::kValidationTimeoutSetting;
    // Pairs with any other key pass unchecked, since they may be meant for other readers of the
    // defaults.
    if (key == timeout.key && !jdbc::parseTimeoutSeconds(value))
        return "'-" + std::string(key) + " " + value + "' is not a time bound: give " + jdbc::rangeText(timeout);
    return std::nullopt;
}

}  // namespace

bool environmentHasDisplay() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"); }

namespace {

// What the options set while they are read; the toolkit is settled after.
struct Parsed {
    HostOptions options;
    // Stays empty when no toolkit was named, which both the choice of a default and the wording of
    // the final error depend on.
    std::optional<std::string> toolkit;
};

using Apply = std::optional<std::string> (*)(Parsed&, const std::string& value);

/// One option: its names, the value it takes (empty for a flag), its help
/// text, and what it does. Parsing, --help and the README's list all come
/// from this one table.
struct Option {
    std::string_view name;
    std::string_view shortName;
    std::string_view value;
    std::string_view help;
    // Returns nothing on success, or the whole message for the user. A plain function pointer
    // keeps the table constexpr, so an entry can't hold a lambda with captures.
    Apply apply;
};

// An option that sets a flag, and one that keeps its value as given.
template <bool HostOptions::*Member, bool Value>
std::optional<std::string> setFlag(Parsed& p, const std::string&) {
    // The member and the value are template arguments, so each flag gets a function of its own
    // that fits Apply without any stored state.
    p.options.*Member = Value;
    return std::nullopt;
}
template <std::optional<std::string> HostOptions::*Member>
std::optional<std::string> setText(Parsed& p, const std::string& value) {
    p.options.*Member = value;
    return std::nullopt;
}

std::optional<std::string> parseRuns(Parsed& p, const std::string& value) {
    int runs = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), runs);
    // from_chars skips no spaces and takes no plus sign, so " 3" and "+3" are refused. "3x" parses
    // as 3 but leaves `end` before the x, which the second test catches. A number too big for int
    // sets `ec`.
    if (ec != std::errc() || end != value.data() + value.size() || runs < 1 || runs > kMaxRuns)
        return "'--runs' takes a count from 1 to " + std::to_string(kMaxRuns) + "; saw '" + value + "'";
    p.options.runs = runs;
    return std::nullopt;
}

using ns::toolkit::ToolkitNeed;

// The toolkits' names in the registry's order, `between` each two and
// `beforeLast` before the last, for the help text and the messages.
std::string toolkitNames(std::string_view between, std::string_view beforeLast) {
    std::string names;
    const auto toolkits = ns::toolkit::knownToolkits();
    for (std::size_t i = 0; i < toolkits.size(); ++i) {
        // With the separators ", " and " or ", three names A, B and C give "A, B or C", and two
        // give "A or B".
        if (i > 0) names += i + 1 == toolkits.size() ? beforeLast : between;
        names += toolkits[i].name;
    }
    return names;
}

// The name of the first toolkit with `need`, the default for a run with it.
std::string toolkitThatNeeds(ToolkitNeed need) {
    const ns::toolkit::KnownToolkit* toolkit = ns::toolkit::firstToolkitThatNeeds(need);
    // An empty string means that no toolkit has this need. The registry lookup in parseHostOptions
    // then decides whether that is an error.
    return toolkit ? std::string(toolkit->name) : std::string();
}

std::optional<std::string> parseToolkit(Parsed& p, const std::string& value) {
    if (!ns::toolkit::knownToolkitNamed(value))
        return "unknown toolkit '" + value + "'; expected " + toolkitNames(", ", " or ");
    p.toolkit = value;
    return std::nullopt;
}

// The help texts below name the toolkits through these marks, replaced by
// the registry's names when the help is written: {toolkits} all of them,
// {window} the default with a display, {scripted} the default with a script.
std::string withToolkitNames(std::string_view text) {
    const std::pair<std::string_view, std::string> marks[] = {
        {"{toolkits}", toolkitNames("|", "|")},
        {"{window}", toolkitThatNeeds(ToolkitNeed::Display)},
        {"{scripted}", toolkitThatNeeds(ToolkitNeed::Script)},
    };
    std::string out(text);
    // The search goes on behind the inserted name, so a name that contained its own mark could not
    // make this loop endless.
    for (const auto& [mark, name] : marks)
        for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + name.size()))
            out.replace(at, mark.size(), name);
    return out;
}

// The order here is the order in --help. A non-empty value column is what makes an option take a
// value. --validate and --no-validate write the same field, so the last one given wins.
constexpr Option kOptions[] = {
    {"--toolkit", "", "{toolkits}",
     "the window toolkit (default: {window} when a display is set, {scripted} with --script)", parseToolkit},
    {"--validate", "", "", "validate the connection with its JDBC driver before the panel hands it back (the default)",
     setFlag<&HostOptions::validate, true>},
    {"--no-validate", "", "", "hand the connection back without validating it",
     setFlag<&HostOptions::validate, false>},
    {"--connection", "", "FILE",
     "the adaptor's initial connection dictionary, a property-list file (default: an embedded H2 database in the "
     "user's data directory)",
     setText<&HostOptions::connectionFile>},
    {"--plugins", "", "DIR",
     "the folder holding Hostmend.bundle and Signbox.bundle (default: " SIGNBOX_MODULES_FROM_PROGRAMS
     " beside this program)",
     setText<&HostOptions::pluginDirectory>},
    {"--script", "", "FILE",
     "play the user's steps from FILE (\"-\" reads standard input), on the {scripted} toolkit unless --toolkit "
     "{window} is given",
     setText<&HostOptions::scriptFile>},
    {"--runs", "", "N",
     "run the panel N times, as a modeling tool asking again would: each run starts from the dictionary the run "
     "before handed back (default 1)",
     parseRuns},
    {"--allows-creation", "", "", "tell the panel that the caller may create the database",
     setFlag<&HostOptions::allowsCreation, true>},
    {"--json", "", "", "print JSON Lines instead of OpenStep text",
     setFlag<&HostOptions::json, true>},
    {"--version", "", "", "print the version and exit",
     setFlag<&HostOptions::version, true>},
    {"--help", "-h", "", "print this text and exit",
     setFlag<&HostOptions::help, true>},
};

const Option* optionNamed(std::string_view name) {
    for (const Option& option : kOptions)
        if (option.name == name || (!option.shortName.empty() && option.shortName == name)) return &option;
    return nullptr;
}

// Words of `text` in lines of at most `width` characters, each after `indent`.
std::string wrapped(std::string_view text, std::size_t width, const std::string& indent) {
    std::string out, line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(at, end - at);
        // The 1 is the space before the word. At width 10, "one two" (7) plus "three" would make
        // 13, so "three" starts a new line. A word longer than the width gets a line to itself and
        // is not split.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n" + indent;
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        at = end + 1;
    }
    // The first line carries no indent, because the caller has already put the option's names in
    // front of it.
    return out + line + "\n";
}

}  // namespace

std::string optionsHelpText() {
    constexpr std::size_t kColumn = 25, kWidth = 79;
    const std::string indent(kColumn, ' ');
    std::string out;
    auto entry = [&](std::string names, std::string_view help) {
        names = "  " + names;
        // Names need two spaces before the help column. Up to 23 characters, with the leading two,
        // are padded to 25; from 24 on, the help starts on the next line.
        if (names.size() + 2 > kColumn)
            names += "\n" + indent;
        else
            names.resize(kColumn, ' ');
        out += names + wrapped(help, kWidth - kColumn, indent);
    };
    for (const Option& option : kOptions) {
        std::string names = option.shortName.empty() ? std::string() : std::string(option.shortName) + ", ";
        names += option.name;
        if (!option.value.empty()) names += " " + withToolkitNames(option.value);
        entry(names, withToolkitNames(option.help));
    }
    // Added by hand, since `-Key value` pairs are handled before the table is searched and have no
    // entry in it.
    entry("-Key value", jdbc::commandLineHelp(jdbc::kValidationTimeoutSetting));
    return out;
}

ns::Result<HostOptions> parseHostOptions(const std::vector<std::string>& arguments, bool hasDisplay) {
    Parsed parsed;
    auto fail = [](std::string message) { return ns::failure(std::move(message)); };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--", 0) != 0 && argument != "-h") {
            if (isDefaultsPair(argument)) {
                // Whatever follows the key is its value, even a word that starts with dashes.
                if (i + 1 >= arguments.size()) return fail("'" + argument + "' needs a value");
                if (auto problem = defaultsPairProblem(argument.substr(1), arguments[i + 1])) return fail(*problem);
                ++i;
                continue;
            }
            return fail("unexpected argument '" + argument + "'");
        }

        std::string name = argument;
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so "--script=a=b" gives the value "a=b".
        if (auto eq = argument.find('='); eq != std::string::npos) {
            name = argument.substr(0, eq);
            inlineValue = argument.substr(eq + 1);
        }
        const Option* option = optionNamed(name);
        if (!option) return fail("unknown option '" + name + "'");
        std::string value;
        if (option->value.empty()) {
            // Tests whether there was an '=', not whether text follows it, so "--json=" is refused
            // too.
            if (inlineValue) return fail("'" + name + "' takes no value");
        } else {
            if (inlineValue)
                value = *inlineValue;
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            // Catches three cases at once: an option at the end of the line, "--runs=" and an
            // empty next argument. The apply functions of options with a value therefore never see
            // an empty one.
            if (value.empty()) return fail("'" + name + "' needs a value");
        }
        if (auto problem = option->apply(parsed, value)) return fail(*problem);
    }

    HostOptions& options = parsed.options;
    const std::optional<std::string>& toolkit = parsed.toolkit;
    // Returns before the toolkit is settled, so that --help works without a display or a script. A
    // bad argument anywhere on the line has already failed above, even after --help.
    if (options.help || options.version) {
        return options;
    }
    const std::string scripted = toolkitThatNeeds(ToolkitNeed::Script);
    if (options.scriptFile) {
        // With a script the display is not consulted, and a toolkit named by the user is taken as
        // it is.
        options.toolkit = toolkit.value_or(scripted);
    } else {
        options.toolkit = toolkit.value_or(hasDisplay ? toolkitThatNeeds(ToolkitNeed::Display) : scripted);
        // Without a display the default is the scripted toolkit, which fails the check below for
        // want of a script: this is how a missing display is reported. A toolkit named by the user
        // reaches the same check, with its own message.
        const ns::toolkit::KnownToolkit* chosen = ns::toolkit::knownToolkitNamed(options.toolkit);
        if (!chosen || chosen->need == ToolkitNeed::Script)
            return fail(toolkit ? "the " + options.toolkit + " toolkit has no user: give it one with '--script FILE'"
                                : "no display (DISPLAY and WAYLAND_DISPLAY are unset): give a script with '--script "
                                  "FILE' to run on the " + scripted + " toolkit");
    }
    return options;
}

std::string usageText(const std::string& programName) {
    // The exit statuses at the end of this text are written out by hand and must be kept in step
    // with ExitStatus in host/exit_status.h.
    return "Usage: " + programName + R"( [options] [-Key value ...]

Plays the modeling tool's part: loads the Hostmend and Signbox modules, opens
the JDBC connection panel for a JDBC adaptor and prints the connection
dictionary the user confirmed on standard output.

Options:
)" + optionsHelpText() +
           R"(
The host writes no core file, so that none holds a password; set
SIGNBOX_ALLOW_CORE_DUMPS=1 to have one for debugging a crash.

Exit status: 0 confirmed and printed, 1 cancelled (nothing printed), 2 bad
usage or an unreadable connection or script file, 3 a module, class or
toolkit could not be set up, 4 a script step could not be carried out,
5 the run failed.
)";
}

}  // namespace host
