// pltool: checks, prints, converts, reads from and changes property lists.
//
// FILE may be "-" for standard input. Errors go to standard error; bad usage
// exits with status 2, anything else that fails with status 1.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/plist.h"
#include "platform/tools/common/typed_text.h"
#include "platform/tools/pltool/input.h"
#include "platform/tools/pltool/key_path.h"
#include "platform/tools/pltool/output.h"

#ifndef SIGNBOX_VERSION
#error "SIGNBOX_VERSION comes from the project's version"
#endif

namespace {

using ns::plist::Format;
using ns::plist::Style;
using pltool::KeyPath;

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

const char kUsage[] =
    "usage: pltool lint [-s] FILE...\n"
    "       pltool print [--compact] FILE\n"
    "       pltool convert --to openstep|xml|json|binary [--compact] FILE [-o OUT]\n"
    "       pltool extract KEYPATH [--raw|--openstep|--json|--xml] FILE\n"
    "       pltool replace KEYPATH TYPE VALUE FILE [-o OUT]\n"
    "       pltool insert KEYPATH TYPE VALUE FILE [-o OUT]\n"
    "       pltool remove KEYPATH FILE [-o OUT]\n"
    "       pltool --version\n"
    "\n"
    "  lint     check that each FILE is a property list (OpenStep text, a strings\n"
    "           file, XML or binary); report FILE:LINE:COLUMN: message for each\n"
    "           that is not, and FILE: OK for each that is, unless -s is given\n"
    "  print    write FILE as OpenStep text to standard output\n"
    "  convert  write FILE in the given format to OUT, or to standard output\n"
    "  extract  write the value at KEYPATH: --raw (the default) writes a string,\n"
    "           number, boolean, date (ISO 8601) or data (base64) bare on one\n"
    "           line; the others write any value in that notation\n"
    "  replace  set the value at KEYPATH, whether or not it is there\n"
    "  insert   add the value at KEYPATH: a new key, or an element before the\n"
    "           index (the array's count appends)\n"
    "  remove   remove the key or element at KEYPATH\n"
    "\n"
    "  KEYPATH  keys and array indexes joined by dots (servers.0.port); \\. is a\n"
    "           dot inside a key and \\\\ a backslash\n"
    "  TYPE     --string, --integer, --real, --bool (YES, NO, true, false, 1, 0),\n"
    "           --date (2001-01-01T00:00:00Z), --data (base64), or --json and\n"
    "           --openstep, whose VALUE is a whole value in that notation\n"
    "\n"
    "  FILE may be - for standard input, or a pipe or device (<(command),\n"
    "  /dev/stdin), read to its end. replace, insert and remove write FILE in its\n"
    "  own notation, atomically, readable and writable by its owner at most (as\n"
    "  the file was, when it was narrower), or OUT (mode 0600), or standard output\n"
    "  when FILE or OUT is -. -- ends the options.\n"
    "  Exit status: 0 on success, 1 when a FILE cannot be read or parsed, a key\n"
    "  path does not fit or the output cannot be written, 2 for bad usage.\n";

// Returns the exit status, so that a caller can report the problem and leave in one statement. The
// usage text goes to standard error here, whereas --help writes it to standard output and
// succeeds.
int usage(const std::string& problem) {
    pltool::sayError("pltool: " + problem);
    std::fputs(kUsage, stderr);
    return kUsageError;
}

// A fault of a file's contents starts with the file, as a parse error does
// ("FILE: message"), so that editors and CI find it the same way.
int fileFailure(const std::string& file, const std::string& message) {
    pltool::sayError(ns::failure(message).locatedIn(file));
    return kFailure;
}

// A command line taken apart: options where they are known, the rest in order.
struct Arguments {
    // An empty string means that the option was not given. main and change test for that to refuse
    // options a command does not take.
    std::string format, out, valueType, valueText;
    bool compact = false, silent = false;
    std::optional<std::string> extractAs;
    std::vector<std::string> operands;
};

// One flag that replace and insert accept before their value. typedValue hands the text to the
// scalar reader when there is a type, and to a notation's parser when there is none.
struct ValueType {
    std::string_view flag;
    std::optional<tools::TextType> type;  // none for a value in a notation
};
constexpr ValueType kValueTypes[] = {
    {"--string", tools::TextType::String},   {"--integer", tools::TextType::Integer},
    {"--real", tools::TextType::Real},       {"--bool", tools::TextType::Boolean},
    {"--date", tools::TextType::Date},       {"--data", tools::TextType::Data},
    {"--json", std::nullopt},                {"--openstep", std::nullopt},
};
// parseArguments stores the chosen flag without its two dashes, and extract compares against those
// bare names, so a new entry here needs a branch there too.
constexpr std::string_view kExtractFormats[] = {"--raw", "--openstep", "--json", "--xml"};

bool takesValue(const std::string& command) { return command == "replace" || command == "insert"; }

// Answers with the problem found, or nothing when all words were understood. --to, -o and
// --compact are taken for any command at this point; main and the commands refuse them later where
// they do not apply.
std::optional<std::string> parseArguments(const std::string& command, const std::vector<std::string>& args,
                                          Arguments& parsed) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" stands for standard input and so counts as an operand. A file whose name
        // starts with a dash has to follow "--".
        if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
            parsed.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
        } else if (a == "--to" || a == "-o") {
            // The word after the option is taken as it is, even when it starts with a dash, which
            // is how "-o -" names standard output. When the option is repeated, the last one
            // counts.
            if (i + 1 >= args.size()) return a + " needs a value";
            (a == "--to" ? parsed.format : parsed.out) = args[++i];
        } else if (a.rfind("--to=", 0) == 0) {
            parsed.format = a.substr(5);
        } else if (a == "--compact") {
            parsed.compact = true;
        } else if (a == "-s" && command == "lint") {
            parsed.silent = true;
        } else if (command == "extract" && std::find(std::begin(kExtractFormats), std::end(kExtractFormats), a) !=
                                               std::end(kExtractFormats)) {
            if (parsed.extractAs) return "extract takes one of --raw, --openstep, --json and --xml";
            parsed.extractAs = a.substr(2);
        } else if (takesValue(command) &&
                   std::any_of(std::begin(kValueTypes), std::end(kValueTypes), [&](auto& t) { return t.flag == a; })) {
            if (!parsed.valueType.empty()) return command + " takes one typed value";
            if (i + 1 >= args.size()) return a + " needs a value";
            parsed.valueType = a;
            // Stepping over the value keeps it from being read as an option: in "--integer -5" the
            // "-5" becomes the text of the value.
            parsed.valueText = args[++i];
        } else {
            return "unknown option " + a;
        }
    }
    return std::nullopt;
}

// A file that does not load sets the status but does not end the loop, so one run reports on all
// the files. A failure to write to standard output does end it, as further results could not be
// shown either.
int lint(const std::vector<std::string>& files, bool silent) {
    if (files.empty()) return usage("lint needs at least one FILE");
    int status = 0;
    for (const auto& path : files) {
        ns::Value value;
        if (!pltool::load(path, value)) {
            status = kFailure;
            continue;
        }
        if (!silent && !pltool::writeStandardOutput(path + ": OK\n")) return kFailure;
        pltool::keepUntilExit(value);
    }
    return status;
}

// JSON is absent because it is written by writeJson and not by encode. Callers have to deal with
// "json" before they ask here.
std::optional<Format> formatNamed(const std::string& name) {
    if (name == "openstep") return Format::OpenStep;
    if (name == "xml") return Format::Xml;
    if (name == "binary") return Format::Binary;
    return std::nullopt;
}

// Serves print as well, which passes "openstep" and an empty OUT. The format name must have been
// checked by the caller, since the last branch dereferences what formatNamed finds without a test.
int convert(const std::string& formatName, bool compact, const std::string& file, const std::string& out) {
    ns::Value value;
    if (!pltool::load(file, value)) return kFailure;
    const Style style = compact ? Style::Compact : Style::Pretty;
    int status = kFailure;
    // OpenStep text for standard output has its own printing function, which gives the exit status
    // itself. With a named OUT the same format goes through encode below.
    if (formatName == "openstep" && (out.empty() || out == "-")) {
        status = pltool::printOpenStep(file, value, style);
    } else if (formatName == "json") {
        status = pltool::writeOutput(ns::plist::writeJson(value, style), out) ? 0 : kFailure;
    } else {
        auto bytes = pltool::encode(value, *formatNamed(formatName), style);
        if (!bytes) return fileFailure(file, bytes.error.message);
        status = pltool::writeOutput(*bytes.value, out) ? 0 : kFailure;
    }
    // This moves the document away, so it has to come after the output is written.
    pltool::keepUntilExit(value);
    return status;
}

// Goes by the first letter, in lower case: "array" becomes "an array" and "dictionary" becomes "a
// dictionary".
std::string withArticle(std::string_view noun) {
    const bool vowel = !noun.empty() && std::string_view("aeiou").find(noun[0]) != std::string_view::npos;
    return (vowel ? "an " : "a ") + std::string(noun);
}

// A scalar bare on one line, as a shell reads it back with $(...).
std::optional<std::string> rawText(const ns::Value& value) {
    std::string text;
    switch (value.kind()) {
    case ns::Kind::String: return *value.string() + "\n";
    case ns::Kind::Integer: return std::to_string(*value.integer()) + "\n";
    case ns::Kind::UnsignedInteger: return std::to_string(*value.unsignedInteger()) + "\n";
    case ns::Kind::Boolean: return std::string(*value.boolean() ? "true" : "false") + "\n";
    case ns::Kind::Real:
    case ns::Kind::Date:
    case ns::Kind::Data: {
        // JSON's forms of these are the bare ones, quoted.
        text = ns::plist::writeJson(value, Style::Compact);
        // The JSON text ends with a quote and a newline. For "abc" with both it has 6 characters,
        // and taking 6 - 3 from position 1 leaves abc, to which the newline is added again. Text
        // without a leading quote, such as a number, is passed on unchanged.
        if (text.front() == '"') text = text.substr(1, text.size() - 3) + "\n";
        return text;
    }
    default: return std::nullopt;
    }
}

// A malformed key path is bad usage and is found before the file is read, giving status 2. A
// well-formed path that does not fit the document is a fault of the file and gives status 1.
int extract(const std::string& path, const std::string& as, const std::string& file) {
    auto keyPath = KeyPath::parse(path);
    if (!keyPath) return usage(keyPath.error.message);
    ns::Value document;
    if (!pltool::load(file, document)) return kFailure;
    auto found = keyPath->find(document);
    if (!found) return fileFailure(file, found.error.message);
    // This refers into the document and does not copy, so the document has to stay where it is
    // until the text has been made. That is why keepUntilExit comes after the branches.
    const ns::Value& value = **found.value;
    std::string text;
    if (as == "raw") {
        auto raw = rawText(value);
        if (!raw)
            return fileFailure(file, "the value at " + path + " is " + withArticle(ns::kindName(value.kind())) +
                           ", which has no raw form; use --openstep, --json or --xml");
        text = std::move(*raw);
    } else if (as == "json") {
        text = ns::plist::writeJson(value);
    } else {
        auto written = pltool::encode(value, as == "xml" ? Format::Xml : Format::OpenStep, Style::Pretty);
        if (!written) return fileFailure(file, written.error.message);
        text = std::move(*written.value);
    }
    pltool::keepUntilExit(document);
    return pltool::writeStandardOutput(text) ? 0 : kFailure;
}

// The value replace and insert are given, as its type flag says.
ns::Result<ns::Value> typedValue(const std::string& flag, const std::string& text) {
    // The entries for --json and --openstep have no type, so they never match here and fall
    // through to the parsers. The flag must be one parseArguments accepted, since anything but
    // --json is read as OpenStep.
    for (const ValueType& t : kValueTypes)
        if (t.flag == flag && t.type) return tools::valueOfText(*t.type, text);
    auto parsed = flag == "--json" ? ns::plist::parseJson(text) : ns::plist::parseOpenStep(text);
    if (!parsed) return ns::failure("the " + flag.substr(2) + " value does not parse: " + parsed.error.text());
    return parsed;
}

// Checks the whole command line, the typed value included, before it loads FILE. Bad usage thus
// gives status 2 without standard input being consumed. The document is then changed in memory and
// encoded in full before any output is opened, so a path that does not fit or a value the notation
// cannot hold leaves FILE as it was.
int change(const std::string& command, const Arguments& args) {
    const std::size_t expected = 2;
    if (args.operands.size() != expected) return usage(command + " needs a KEYPATH and one FILE");
    const std::string& path = args.operands[0];
    const std::string& file = args.operands[1];
    auto keyPath = KeyPath::parse(path);
    if (!keyPath) return usage(keyPath.error.message);
    ns::Value value;
    if (command != "remove") {
        if (args.valueType.empty()) return usage(command + " needs a value with its type (--string TEXT, ...)");
        auto typed = typedValue(args.valueType, args.valueText);
        if (!typed) return usage(typed.error.message);
        value = std::move(*typed.value);
    } else if (!args.valueType.empty()) {
        return usage("remove takes no value");
    }

    ns::Value document;
    // load overwrites this with the notation it finds, and encode uses it to write the document
    // back in the same one.
    Format format = Format::OpenStep;
    if (!pltool::load(file, document, &format)) return kFailure;
    ns::Result<void> changed = command == "replace"  ? keyPath->replace(document, std::move(value))
                               : command == "insert" ? keyPath->insert(document, std::move(value))
                                                     : keyPath->remove(document);
    if (!changed) return fileFailure(file, changed.error.message);
    auto bytes = pltool::encode(document, format, Style::Pretty);
    if (!bytes) return fileFailure(file, bytes.error.message);

    // In place unless told otherwise. The atomic writer never makes a file
    // more open than 0600, since property lists here hold passwords; a file
    // that was narrower stays so.
    std::string out = args.out.empty() ? file : args.out;
    unsigned mode = 0600;
    struct stat status {};
    // Three cases meet here. With -o, OUT is used with mode 0600. Without it, a regular FILE is
    // written in place with its own permission bits; the mask drops the file type, so 0100400
    // becomes 0400. Anything else that has a name goes to standard output, while a FILE of "-"
    // already means that through out.
    if (args.out.empty() && file != "-" && ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        mode = status.st_mode & 07777;
    else if (args.out.empty() && file != "-")
        out = "-";  // a pipe or a device has no place to write back to
    return pltool::writeOutput(*bytes.value, out, mode) ? 0 : kFailure;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage("missing command");
    if (args.front() == "--help" || args.front() == "-h") return pltool::writeStandardOutput(kUsage) ? 0 : kFailure;
    if (args.front() == "--version")
        return pltool::writeStandardOutput("pltool " SIGNBOX_VERSION "\n") ? 0 : kFailure;
    const std::string command = args.front();
    args.erase(args.begin());
    // The search for help stops at "--", so that a file named -h can still be given after it. It
    // runs before the options are parsed, so help is shown even when the rest of the line is
    // incomplete.
    for (const auto& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") return pltool::writeStandardOutput(kUsage) ? 0 : kFailure;
    }

    Arguments parsed;
    if (auto problem = parseArguments(command, args, parsed)) return usage(*problem);
    const auto& files = parsed.operands;
    // True when --to or --compact was given. Commands that have no use for them refuse them
    // instead of silently ignoring them.
    const bool formatted = !parsed.format.empty() || parsed.compact;

    if (command == "lint") {
        if (formatted || !parsed.out.empty()) return usage("lint takes no options but -s");
        return lint(files, parsed.silent);
    }
    if (command == "print") {
        if (!parsed.format.empty() || !parsed.out.empty()) return usage("print takes no --to or -o");
        if (files.size() != 1) return usage("print needs exactly one FILE");
        return convert("openstep", parsed.compact, files[0], "");
    }
    if (command == "convert") {
        // "json" is tested apart because formatNamed does not know it. A missing --to leaves the
        // name empty and ends in the same message. This check is what lets convert use the name
        // without testing it again.
        if (parsed.format != "json" && !formatNamed(parsed.format))
            return usage("convert needs --to openstep, xml, json or binary");
        if (files.size() != 1) return usage("convert needs exactly one FILE");
        if (parsed.compact && parsed.format != "openstep" && parsed.format != "json")
            return usage("--compact applies to openstep and json only");
        return convert(parsed.format, parsed.compact, files[0], parsed.out);
    }
    if (command == "extract") {
        if (formatted || !parsed.out.empty()) return usage("extract takes only --raw, --openstep, --json or --xml");
        if (files.size() != 2) return usage("extract needs a KEYPATH and one FILE");
        return extract(files[0], parsed.extractAs.value_or("raw"), files[1]);
    }
    if (command == "replace" || command == "insert" || command == "remove") {
        // -o is left out of this test because these commands do take it.
        if (formatted) return usage(command + " writes FILE in its own notation and takes no --to or --compact");
        return change(command, parsed);
    }
    // The command's name is checked last, so an unknown command with an unknown option is reported
    // for the option.
    return usage("unknown command " + command);
}
