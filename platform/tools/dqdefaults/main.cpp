// dqdefaults: reads and changes persistent defaults domains from the shell,
// through the same store, lock and merge as every program using them.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "platform/foundation/process_info.h"
#include "platform/plist/plist.h"

namespace {

// Turns one command line into one operation on a UserDefaults object. main takes off the command
// word, checks how many arguments follow and hands them to a command function, whose return value
// becomes the exit status. Those functions index args without checking, so they rely on main's
// counts. A change to one key goes through the whole domain: its dictionary is fetched, edited in
// memory and set back under the same name. Results leave through writeStandardOutput, complaints
// through usageError or failure.
enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

constexpr std::string_view kUsageText =
    "usage: dqdefaults read [DOMAIN [KEY]]\n"
    "       dqdefaults write DOMAIN KEY VALUE\n"
    "       dqdefaults delete DOMAIN [KEY]\n"
    "       dqdefaults domains\n"
    "\n"
    "Reads and changes the persistent defaults domains of the user, kept in\n"
    "$GNUSTEP_USER_DEFAULTS_DIR (default: ~/GNUstep/Defaults), one file each.\n"
    "\n"
    "  read              every domain, as one dictionary\n"
    "  read DOMAIN       the domain's dictionary\n"
    "  read DOMAIN KEY   the value of one key\n"
    "  write             sets KEY to VALUE, read as a property list when it\n"
    "                    parses as one (\"(a, b)\", \"{k = v;}\"), else as a string\n"
    "  delete DOMAIN     removes the whole domain\n"
    "  delete DOMAIN KEY removes one key\n"
    "  domains           the names of the domains, one per line\n"
    "\n"
    "Values are printed as OpenStep property-list text. Exit status: 0 on\n"
    "success, 1 when a domain or key does not exist, a domain's file cannot\n"
    "be read, a change cannot be stored or the output cannot be written, 2\n"
    "for bad usage.\n";

int usageError(std::string_view message) {
    // A string_view carries a length and no promise of a closing null byte, so both texts are
    // printed with a precision, which printf requires to be an int.
    std::fprintf(stderr, "dqdefaults: %.*s\n%.*s", static_cast<int>(message.size()), message.data(),
                 static_cast<int>(kUsageText.size()), kUsageText.data());
    return kUsage;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "dqdefaults: %s\n", message.c_str());
    return kFailure;
}

// Every failure to write says why: a value that silently did not arrive
// would pass for an empty domain.
int writeStandardOutput(std::string_view text) {
    // Cleared first, so that a value left by an earlier call is not reported as the cause.
    errno = 0;
    // fwrite may only fill stdio's buffer; a full disk or closed descriptor can first show at the
    // flush, so both must succeed.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return kSuccess;
    // Saved before the calls below can change it; EIO stands in when the failure left no reason.
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    return failure(std::string("cannot write standard output: ") + std::strerror(error));
}

// The text is made whole before any of it is written, so a value that has no text form leaves
// standard output untouched.
int print(const ns::Value& value) {
    auto text = ns::plist::writeOpenStep(value);
    if (!text) return failure("cannot print the value: " + text.error.message);
    return writeStandardOutput(*text.value + "\n");
}

int readCommand(ns::UserDefaults& defaults, const std::vector<std::string>& args) {
    // A domain whose file cannot be taken would print as empty, which reads
    // as "nothing stored"; it is named as the failure it is instead.
    if (args.empty()) {
        ns::Dictionary all;
        int status = kSuccess;
        for (const std::string& name : defaults.persistentDomainNames()) {
            if (auto problem = defaults.persistentDomainProblem(name)) {
                // The message goes out at once and the 1 is kept, so one bad domain does not stop
                // the others from being read and printed.
                status = failure("the domain " + name + " " + *problem);
                continue;
            }
            if (auto domain = defaults.persistentDomainForName(name)) all.setObject(std::move(*domain), name);
        }
        const int printed = print(ns::Value(std::move(all)));
        // A domain that failed decides the status even when the rest printed well.
        return status == kSuccess ? printed : status;
    }
    // Asked before the lookup, so that a file that cannot be taken is not reported as a domain
    // that does not exist.
    if (auto problem = defaults.persistentDomainProblem(args[0]))
        return failure("the domain " + args[0] + " " + *problem);
    auto domain = defaults.persistentDomainForName(args[0]);
    if (!domain) return failure("the domain " + args[0] + " does not exist");
    if (args.size() == 1) return print(ns::Value(std::move(*domain)));
    const ns::Value* value = domain->find(args[1]);
    if (!value) return failure("the domain " + args[0] + " has no key " + args[1]);
    return print(*value);
}

int writeCommand(ns::UserDefaults& defaults, const std::vector<std::string>& args) {
    const std::string& name = args[0];
    // A missing domain starts as an empty dictionary, so writing its first key creates it.
    ns::Dictionary domain = defaults.persistentDomainForName(name).value_or(ns::Dictionary{});
    ns::Value parsed = ns::plist::propertyList(args[2]);
    // Text that does not parse is stored as the string it was typed as; "(a, b)" parses and is
    // stored as an array. A key already present has its value replaced.
    domain.setObject(parsed.isNone() ? ns::Value(args[2]) : std::move(parsed), args[1]);
    if (!defaults.setPersistentDomain(domain, name)) return failure("the domain " + name + " was not changed");
    return kSuccess;
}

int deleteCommand(ns::UserDefaults& defaults, const std::vector<std::string>& args) {
    const std::string& name = args[0];
    auto domain = defaults.persistentDomainForName(name);
    if (!domain) return failure("the domain " + name + " does not exist");
    if (args.size() == 1) {
        if (!defaults.removePersistentDomainForName(name)) return failure("the domain " + name + " was not removed");
        return kSuccess;
    }
    // An absent key ends the command here, before the domain is stored again. Removing the last
    // key stores an empty dictionary; only the form without a key calls
    // removePersistentDomainForName.
    if (!domain->removeObjectForKey(args[1])) return failure("the domain " + name + " has no key " + args[1]);
    if (!defaults.setPersistentDomain(*domain, name)) return failure("the domain " + name + " was not changed");
    return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    ns::ProcessInfo::setArguments(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usageError("no command given");
    // A copy, not a reference: the erase below shifts the remaining arguments down into this
    // element's place.
    const std::string command = args.front();
    args.erase(args.begin());
    // Only the first word is tested, so "read --help" asks for a domain of that name. Help that
    // was asked for goes to standard output, unlike the usage text after an error.
    if (command == "--help" || command == "-h" || command == "help") {
        return writeStandardOutput(kUsageText);
    }

    // The tool's own command line is not an argument domain: "-1" is a value here.
    ns::UserDefaults defaults(ns::UserDefaults::defaultDirectory(), {}, "dqdefaults");
    if (command == "read") {
        if (args.size() > 2) return usageError("read takes at most a domain and a key");
        return readCommand(defaults, args);
    }
    if (command == "write") {
        if (args.size() != 3) return usageError("write takes a domain, a key and a value");
        return writeCommand(defaults, args);
    }
    if (command == "delete") {
        if (args.empty() || args.size() > 2) return usageError("delete takes a domain and at most a key");
        return deleteCommand(defaults, args);
    }
    if (command == "domains") {
        if (!args.empty()) return usageError("domains takes no arguments");
        std::string names;
        // With no domains the text stays empty, and the command prints nothing and succeeds.
        for (const std::string& name : defaults.persistentDomainNames()) names += name + "\n";
        return writeStandardOutput(names);
    }
    return usageError("unknown command \"" + command + "\"");
}
