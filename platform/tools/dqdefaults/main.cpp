// dqdefaults: reads and changes persistent defaults domains from the shell,
// through the same store, lock and merge as every program using them.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"
#include "platform/foundation/process_info.h"
#include "platform/plist/plist.h"
#include "platform/tools/dqdefaults/typed_arguments.h"

#ifndef SIGNBOX_VERSION
#error "SIGNBOX_VERSION comes from the project's version"
#endif

namespace {

// Scripts see these numbers and the usage text documents them, so a changed value changes the
// command's interface.
enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

// Help prints this whole on standard output, usageError on standard error after its message. It
// has to follow the dispatch in main: a command or option added there is unknown to users until it
// stands here too.
constexpr std::string_view kUsageText =
    "usage: dqdefaults read [DOMAIN [KEY]]\n"
    "       dqdefaults read-type DOMAIN KEY\n"
    "       dqdefaults write DOMAIN KEY VALUE\n"
    "       dqdefaults write DOMAIN KEY -string|-int|-float|-bool|-date|-data VALUE\n"
    "       dqdefaults write DOMAIN KEY -array|-array-add VALUE...\n"
    "       dqdefaults write DOMAIN KEY -dict|-dict-add KEY VALUE...\n"
    "       dqdefaults delete DOMAIN [KEY]\n"
    "       dqdefaults rename DOMAIN OLD NEW\n"
    "       dqdefaults find WORD\n"
    "       dqdefaults import DOMAIN FILE|-\n"
    "       dqdefaults export DOMAIN FILE|-\n"
    "       dqdefaults domains\n"
    "       dqdefaults --version\n"
    "\n"
    "Reads and changes the persistent defaults domains of the user, kept in\n"
    "$GNUSTEP_USER_DEFAULTS_DIR (default: ~/GNUstep/Defaults), one file each.\n"
    "\n"
    "  read              every domain, as one dictionary\n"
    "  read DOMAIN       the domain's dictionary\n"
    "  read DOMAIN KEY   the value of one key: a string bare, any other value\n"
    "                    as property-list text\n"
    "  read-type         the kind of the value: string, integer, real, boolean,\n"
    "                    date, data, array or dictionary\n"
    "  write             sets KEY to VALUE. Without a type, VALUE is read as a\n"
    "                    property list (\"(a, b)\", \"{k = v;}\"); one that starts\n"
    "                    like one, with ( { < or \", must parse, other text is a\n"
    "                    string. -int, -float, -bool (YES, NO, true, false, 1, 0),\n"
    "                    -date (2001-01-01T00:00:00Z) and -data (hexadecimal) read\n"
    "                    VALUE as that type, -string as text. -array and -dict\n"
    "                    take strings, or values after a type flag; -array-add and\n"
    "                    -dict-add add them to the array or dictionary there\n"
    "  delete DOMAIN     removes the whole domain\n"
    "  delete DOMAIN KEY removes one key\n"
    "  rename            moves the value of OLD to NEW, which must be free\n"
    "  find WORD         the keys of every domain whose name or value holds WORD\n"
    "                    (letter case aside), as one dictionary; status 1 if none\n"
    "  import            replaces the domain by the dictionary in FILE (any\n"
    "                    property-list notation; - is standard input)\n"
    "  export            writes the domain as OpenStep text to FILE (mode 0600) or\n"
    "                    standard output\n"
    "  domains           the names of the domains, one per line\n"
    "\n"
    "A domain whose file does not parse is not changed: the error gives the\n"
    "file and the place. --replace-damaged (before or right after the command)\n"
    "replaces it anyway, keeping the old file aside as <file>.corrupt-<time>,\n"
    "and says where. -- ends the options.\n"
    "\n"
    "Exit status: 0 on success, 1 when a domain or key does not exist, a\n"
    "domain's file cannot be read or does not parse, a value does not parse,\n"
    "a change cannot be stored or the output cannot be written, 2 for bad\n"
    "usage.\n";

// Both texts are views, which need not end in a null byte, so they are printed with an explicit
// length, and printf wants that length as an int.
int usageError(std::string_view message) {
    std::fprintf(stderr, "dqdefaults: %.*s\n%.*s", static_cast<int>(message.size()), message.data(),
                 static_cast<int>(kUsageText.size()), kUsageText.data());
    return kUsage;
}

// Returns the status so that a caller can write "return failure(...)". Helpers that return an
// optional use it for the message alone and drop the number.
int failure(const std::string& message) {
    std::fprintf(stderr, "dqdefaults: %s\n", message.c_str());
    return kFailure;
}

// A message that starts with a file's position stands alone, as a compiler's
// does, so that editors and CI can jump to it.
int locatedFailure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return kFailure;
}

// Every failure to write says why: a value that silently did not arrive
// would pass for an empty domain.
int writeStandardOutput(std::string_view text) {
    // fwrite and fflush set errno on some failures but do not clear it on success, so an old value
    // would otherwise be reported as the reason.
    errno = 0;
    // The flush belongs to the check: fwrite may only fill the buffer, and a full disk or closed
    // pipe then shows up when the buffer is written out. Empty text passes, since 0 of 0 bytes
    // were written.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return kSuccess;
    // A short write that leaves errno at 0 is reported as a general I/O error, so the message does
    // not end in "Success". The number is saved before clearerr can disturb it.
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    return failure(std::string("cannot write standard output: ") + std::strerror(error));
}

// Shared by print and exportDomain, so a value looks the same on the terminal and in an exported
// file. The newline is added only when the writer left it out, so the text never gains a second
// one.
ns::Result<std::string> propertyListText(const ns::Value& value) {
    auto text = ns::plist::writeOpenStep(value);
    if (!text) return ns::failure("cannot print the value: " + text.error.message);
    if (text.value->empty() || text.value->back() != '\n') *text.value += '\n';
    return text;
}

int print(const ns::Value& value) {
    auto text = propertyListText(value);
    if (!text) return failure(text.error.message);
    return writeStandardOutput(*text.value);
}

class Tool {
public:
    // Keeps a reference to the store and does not own it: the UserDefaults must outlive the Tool,
    // which main ensures by declaring it first.
    Tool(ns::UserDefaults& defaults, bool replaceDamaged) : m_defaults(defaults), m_replaceDamaged(replaceDamaged) {}

    // Why the domain cannot be taken, as FILE:LINE:COLUMN: message (or FILE:
    // message) with the reason; no value when it can. The store keeps the
    // reason to itself, since its log may be read by others; this is the
    // owner's own terminal, so the file is read again for it.
    std::optional<std::string> problemOf(const std::string& name) {
        auto problem = m_defaults.persistentDomainProblem(name);
        if (!problem) return std::nullopt;
        const std::string path = m_defaults.pathOfPersistentDomain(name);
        // Only a parse failure has a line and column worth finding. If the second reading fails,
        // or the file parses by now because it changed in between, control falls through to the
        // general message at the end.
        if (problem->starts_with("does not parse")) {
            auto bytes = ns::files::readFile(path);
            if (bytes) {
                auto parsed = ns::plist::parse(*bytes.value);
                const ns::Error& e = parsed.error;
                if (!parsed) {
                    // A copy of the parser's error, so that its position stays while the message
                    // gains the domain's name; locatedIn then puts the path in front.
                    ns::Error reason = e;
                    reason.message = "the domain " + name + " does not parse: " + e.message;
                    return reason.locatedIn(path);
                }
            }
        }
        // The store's text is worded as the rest of a sentence, so a problem that starts with
        // "cannot be read" gives "PATH: the domain NAME cannot be read...".
        return path + ": the domain " + name + " " + *problem;
    }

    int read(const std::vector<std::string>& args) {
        // A domain whose file cannot be taken would print as empty, which reads
        // as "nothing stored"; it is named as the failure it is instead.
        if (args.empty()) {
            ns::Dictionary all;
            // Remembers a failure while the loop goes on: with three domains of which one is
            // damaged, the other two are still printed, the damaged one is named on standard error
            // and the command ends with 1.
            int status = kSuccess;
            for (const std::string& name : m_defaults.persistentDomainNames()) {
                if (auto problem = problemOf(name)) {
                    status = locatedFailure(*problem);
                    continue;
                }
                if (auto domain = m_defaults.persistentDomainForName(name)) all.setObject(std::move(*domain), name);
            }
            const int printed = print(ns::Value(std::move(all)));
            // A failure met in the loop decides the status even when printing went well.
            return status == kSuccess ? printed : status;
        }
        auto domain = existingDomain(args[0]);
        if (!domain) return kFailure;
        if (args.size() == 1) return print(ns::Value(std::move(*domain)));
        // The pointer leads into domain, so domain must stay alive and unchanged for as long as
        // value is used.
        const ns::Value* value = domain->find(args[1]);
        if (!value) return failure("the domain " + args[0] + " has no key " + args[1]);
        // A string comes bare, as a shell reads it back with $(...).
        if (const std::string* s = value->string()) return writeStandardOutput(*s + "\n");
        return print(*value);
    }

    int readType(const std::vector<std::string>& args) {
        auto domain = existingDomain(args[0]);
        if (!domain) return kFailure;
        const ns::Value* value = domain->find(args[1]);
        if (!value) return failure("the domain " + args[0] + " has no key " + args[1]);
        // The unsigned kind is a matter of storage that the usage text does not list, so
        // 18446744073709551615 is reported as an integer just as 42 is.
        const ns::Kind kind = value->kind() == ns::Kind::UnsignedInteger ? ns::Kind::Integer : value->kind();
        return writeStandardOutput(std::string(ns::kindName(kind)) + "\n");
    }

    // Changes a copy of the whole domain and stores that copy, so the other keys survive. Nothing
    // is stored until the new value has parsed.
    int write(const std::vector<std::string>& args) {
        const std::string& name = args[0];
        const std::string& key = args[1];
        auto domain = changeableDomain(name);
        if (!domain) return kFailure;
        // main lets write through only with three or more arguments, so words holds at least one:
        // the value, or a type flag.
        const std::vector<std::string> words(args.begin() + 2, args.end());
        // Null when the key is new. The old value is passed on because -array-add and -dict-add
        // build on it, and it is used before setObject replaces the entry it points to.
        const ns::Value* current = domain->find(key);
        auto value = dqdefaults::valueOfArguments(words, current);
        // An error with a line number goes out without the program's name in front, like other
        // located messages; one without a position gets the usual prefix.
        if (!value) return value.error.line > 0 ? locatedFailure(value.error.message) : failure(value.error.message);
        domain->setObject(std::move(*value.value), key);
        return store(*domain, name);
    }

    int remove(const std::vector<std::string>& args) {
        const std::string& name = args[0];
        if (args.size() == 1) {
            // A domain with a problem counts as existing, so a damaged one can be deleted whole
            // without --replace-damaged. Only one that has neither a value nor a problem is
            // reported as missing.
            if (!m_defaults.persistentDomainForName(name) && !m_defaults.persistentDomainProblem(name))
                return failure("the domain " + name + " does not exist");
            if (!m_defaults.removePersistentDomainForName(name)) return failure("the domain " + name + " was not removed");
            return sayWhereKept(name);
        }
        // The domain must exist here; otherwise a mistyped name would be taken for an empty domain
        // and the message would blame the key.
        auto domain = changeableDomain(name, true);
        if (!domain) return kFailure;
        if (!domain->removeObjectForKey(args[1])) return failure("the domain " + name + " has no key " + args[1]);
        return store(*domain, name);
    }

    // Both keys are checked before the dictionary is touched, and the removal and the insertion
    // reach the store in one call, so no state with neither key or both is ever stored.
    int rename(const std::vector<std::string>& args) {
        const std::string& name = args[0];
        auto domain = changeableDomain(name, true);
        if (!domain) return kFailure;
        const ns::Value* value = domain->find(args[1]);
        if (!value) return failure("the domain " + name + " has no key " + args[1]);
        // This also refuses a rename of a key to itself: for "rename D a a" the key a is found as
        // OLD and then again as NEW.
        if (domain->contains(args[2]))
            return failure("the domain " + name + " has a key " + args[2] + " already; delete it first");
        // Copied before the removal, because value points at the entry that is about to go.
        ns::Value moved = *value;
        domain->removeObjectForKey(args[1]);
        domain->setObject(std::move(moved), args[2]);
        return store(*domain, name);
    }

    // Collects matches in one dictionary per domain. An entry is kept with its whole value even if
    // the word occurs only deep inside it, and a domain without matches is left out of the result.
    int find(const std::string& word) {
        ns::Dictionary found;
        int status = kSuccess;
        for (const std::string& name : m_defaults.persistentDomainNames()) {
            if (auto problem = problemOf(name)) {
                status = locatedFailure(*problem);
                continue;
            }
            auto domain = m_defaults.persistentDomainForName(name);
            if (!domain) continue;
            ns::Dictionary matches;
            for (const auto& [key, value] : *domain)
                if (textHolds(key, word) || holds(value, word)) matches.setObject(value, key);
            if (!matches.isEmpty()) found.setObject(std::move(matches), name);
        }
        // No match ends with status 1 and without a message, so a script can test for it. Problems
        // met on the way have already been printed.
        if (found.isEmpty()) return status == kSuccess ? kFailure : status;
        const int printed = print(ns::Value(std::move(found)));
        return status == kSuccess ? printed : status;
    }

    // The input is read, parsed and checked to be a dictionary before the domain is looked at, so
    // a bad file leaves the stored domain as it was.
    int importDomain(const std::string& name, const std::string& file) {
        auto bytes = ns::files::readInput(file);
        if (!bytes) return failure("cannot read " + (file == "-" ? std::string("standard input") : file) + ": " +
                                   bytes.error.message);
        auto parsed = ns::plist::parse(*bytes.value);
        const std::string shown = file == "-" ? "-" : file;
        if (!parsed) return locatedFailure(parsed.error.locatedIn(shown));
        if (!parsed.value->dictionary())
            return locatedFailure(shown + ": holds " + std::string(ns::kindName(parsed.value->kind())) +
                                  ", not the dictionary of a domain");
        // Read first, so that the store removes the keys the file lacks.
        if (!changeableDomain(name)) return kFailure;
        return store(std::move(*parsed.value->dictionary()), name);
    }

    // The domain is loaded and turned into text before FILE is touched, so a missing or damaged
    // domain does not overwrite an earlier export.
    int exportDomain(const std::string& name, const std::string& file) {
        auto domain = existingDomain(name);
        if (!domain) return kFailure;
        auto text = propertyListText(ns::Value(std::move(*domain)));
        if (!text) return failure(text.error.message);
        if (file == "-") return writeStandardOutput(*text.value);
        // Mode 0600 lets only the owner read and write the exported settings.
        auto written = ns::files::writeFileAtomically(file, *text.value, 0600, ns::files::Durability::Sync);
        if (!written) return failure(written.error.message);
        return kSuccess;
    }

private:
    // Looks for a problem first, so that a damaged domain is not reported as missing. No value
    // means the message is already printed: callers just return kFailure.
    std::optional<ns::Dictionary> existingDomain(const std::string& name) {
        if (auto problem = problemOf(name)) {
            locatedFailure(*problem);
            return std::nullopt;
        }
        auto domain = m_defaults.persistentDomainForName(name);
        if (!domain) failure("the domain " + name + " does not exist");
        return domain;
    }

    // The domain as it is before a change; a damaged one only when the user
    // said to replace it, and a missing one unless it must exist.
    std::optional<ns::Dictionary> changeableDomain(const std::string& name, bool mustExist = false) {
        // As in existingDomain, no value means that the reason has been printed and the caller
        // should only return kFailure.
        if (auto problem = problemOf(name)) {
            // The store's wording decides: a text starting with "cannot be read" means the
            // contents are unknown, and such a domain is refused even with --replace-damaged. That
            // is why the hint about the option is left out for it.
            const bool damaged = m_defaults.persistentDomainProblem(name)->rfind("cannot be read", 0) != 0;
            if (!damaged || !m_replaceDamaged) {
                locatedFailure(*problem);
                failure("the domain " + name + " was not changed" +
                        (damaged ? "; --replace-damaged replaces it, keeping the old file aside" : ""));
                return std::nullopt;
            }
        }
        auto domain = m_defaults.persistentDomainForName(name);
        // A domain with a problem gets this far only with --replace-damaged, and then it does not
        // count as missing even if it yields no value.
        if (!domain && mustExist && !m_defaults.persistentDomainProblem(name)) {
            failure("the domain " + name + " does not exist");
            return std::nullopt;
        }
        // Without a stored value the change starts from an empty dictionary, which is how write
        // and import make a new domain.
        return domain.value_or(ns::Dictionary{});
    }

    // Takes the complete new contents of the domain, not just the changed key: a key absent from
    // the dictionary is meant to go.
    int store(ns::Dictionary domain, const std::string& name) {
        if (!m_defaults.setPersistentDomain(std::move(domain), name))
            return failure("the domain " + name + " was not changed");
        return sayWhereKept(name);
    }

    // The note goes to standard error and does not affect the status, since the change itself
    // succeeded. Nothing is said when no file was kept.
    int sayWhereKept(const std::string& name) {
        if (auto kept = m_defaults.keptAsidePath(name))
            std::fprintf(stderr, "dqdefaults: the damaged file of the domain %s was kept as %s\n", name.c_str(),
                         kept->c_str());
        return kSuccess;
    }

    // Folds only the letters A to Z, whatever the locale; other bytes, including those of UTF-8
    // sequences, must match exactly. An empty word is found in every text.
    static bool textHolds(std::string_view text, std::string_view word) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (word.size() > text.size()) return false;
        // Adding on the left avoids an unsigned subtraction. For "AppFont" and "font" the start i
        // runs from 0 to 3, and at 3 all four letters agree.
        for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
            std::size_t k = 0;
            while (k < word.size() && lower(text[i + k]) == lower(word[k])) ++k;
            if (k == word.size()) return true;
        }
        return false;
    }

    // Searches strings, and arrays and dictionaries to any depth, including the keys of nested
    // dictionaries. Other kinds do not match: the word 42 finds the string "42" but not the
    // integer 42.
    static bool holds(const ns::Value& value, std::string_view word) {
        if (const std::string* s = value.string()) return textHolds(*s, word);
        if (const ns::Array* array = value.array()) {
            for (const ns::Value& item : *array)
                if (holds(item, word)) return true;
        }
        if (const ns::Dictionary* dictionary = value.dictionary()) {
            for (const auto& [key, item] : *dictionary)
                if (textHolds(key, word) || holds(item, word)) return true;
        }
        return false;
    }

    ns::UserDefaults& m_defaults;
    // Set from --replace-damaged and consulted only in changeableDomain, so commands that just
    // read ignore it.
    bool m_replaceDamaged;
};

}  // namespace

int main(int argc, char** argv) {
    ns::ProcessInfo::setArguments(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    bool replaceDamaged = false;
    // Options stand before the command or right after it; "--" ends them,
    // so that a value may be "--replace-damaged" itself.
    auto takeOptions = [&](std::size_t at) {
        // The index stays put because erasing an element moves the next one into its place.
        // Repeating the option does no harm.
        while (at < args.size() && (args[at] == "--replace-damaged" || args[at] == "--")) {
            const bool end = args[at] == "--";
            if (!end) replaceDamaged = true;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(at));
            if (end) break;
        }
    };
    takeOptions(0);
    if (args.empty()) return usageError("no command given");
    const std::string command = args.front();
    args.erase(args.begin());
    // Help and version are answered before the store is opened, so they do not depend on the state
    // of the defaults directory.
    if (command == "--help" || command == "-h" || command == "help") return writeStandardOutput(kUsageText);
    if (command == "--version") return writeStandardOutput("dqdefaults " SIGNBOX_VERSION "\n");
    // Now the command is gone and index 0 is its first argument. In "write D k --replace-damaged"
    // the scan stops at D, so the last word stays a value; in "write -- --replace-damaged k v" it
    // becomes the domain's name.
    takeOptions(0);

    // The tool's own command line is not an argument domain: "-1" is a value here.
    ns::UserDefaults defaults(ns::UserDefaults::defaultDirectory(), {}, "dqdefaults");
    Tool tool(defaults, replaceDamaged);
    // The number of arguments is checked here for each command, and the methods of Tool index args
    // without checking again. A new command needs the same check before its call.
    if (command == "read") {
        if (args.size() > 2) return usageError("read takes at most a domain and a key");
        return tool.read(args);
    }
    if (command == "read-type") {
        if (args.size() != 2) return usageError("read-type takes a domain and a key");
        return tool.readType(args);
    }
    if (command == "write") {
        // There is no upper limit, as the array and dictionary forms take any number of values.
        if (args.size() < 3) return usageError("write takes a domain, a key and a value");
        return tool.write(args);
    }
    if (command == "delete") {
        if (args.empty() || args.size() > 2) return usageError("delete takes a domain and at most a key");
        return tool.remove(args);
    }
    if (command == "rename") {
        if (args.size() != 3) return usageError("rename takes a domain, the old key and the new one");
        return tool.rename(args);
    }
    if (command == "find") {
        if (args.size() != 1) return usageError("find takes one word");
        return tool.find(args[0]);
    }
    if (command == "import" || command == "export") {
        if (args.size() != 2) return usageError(command + " takes a domain and a file (or -)");
        return command == "import" ? tool.importDomain(args[0], args[1]) : tool.exportDomain(args[0], args[1]);
    }
    if (command == "domains") {
        if (!args.empty()) return usageError("domains takes no arguments");
        std::string names;
        // Domains are listed without asking problemOf, so a damaged one does not change the
        // status. With no domains the output is empty and the command still succeeds.
        for (const std::string& name : defaults.persistentDomainNames()) names += name + "\n";
        return writeStandardOutput(names);
    }
    return usageError("unknown command \"" + command + "\"");
}
