#include "platform/tools/pltool/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/atomic_file.h"

namespace pltool {

void sayError(std::string_view message) {
    std::string line(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Writes to standard output through stdio, whose failures leave errno to
// say why; says so on standard error and answers false when it cannot.
bool writeStandardOutput(std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
    sayError(std::string("pltool: cannot write standard output: ") + std::strerror(errno != 0 ? errno : EIO));
    std::clearerr(stdout);
    return false;
}

bool writeOutput(std::string_view text, const std::string& out, unsigned mode) {
    if (out.empty() || out == "-") return writeStandardOutput(text);
    auto written = ns::files::writeFileAtomically(out, text, static_cast<mode_t>(mode), ns::files::Durability::Sync);
    if (!written) sayError("pltool: " + written.error.message);
    return static_cast<bool>(written);
}

// Writes OpenStep text to standard output as it is made, in blocks, so that
// a large file's text is never held whole. A parsed document always has a
// text form, so the writer does not fail once it has begun; were it to, the
// output would be cut short, and the error says so.
int printOpenStep(const std::string& file, const ns::Value& value, ns::plist::Style style) {
    int writeError = 0;
    auto sink = [&](std::string_view piece) {
        if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size()) return true;
        writeError = errno != 0 ? errno : EIO;
        return false;
    };
    errno = 0;
    auto written = ns::plist::writeOpenStep(value, style, sink);
    if (!written) {
        std::fflush(stdout);
        sayError("pltool: " + file + ": " + written.error.message);
        return 1;
    }
    // Compact text ends its line, as pretty text does.
    if (writeError == 0 && style == ns::plist::Style::Compact) sink("\n");
    if (writeError == 0 && std::fflush(stdout) != 0) writeError = errno != 0 ? errno : EIO;
    if (writeError != 0) {
        sayError(std::string("pltool: cannot write standard output: ") + std::strerror(writeError));
        std::clearerr(stdout);
        return 1;
    }
    return 0;
}

ns::Result<std::string> encode(const ns::Value& value, ns::plist::Format format, ns::plist::Style style) {
    switch (format) {
    case ns::plist::Format::Xml: return ns::plist::writeXml(value);
    case ns::plist::Format::Binary: return ns::plist::writeBinary(value);
    case ns::plist::Format::OpenStep: break;
    }
    auto text = ns::plist::writeOpenStep(value, style);
    // Compact text ends its line, as pretty text does.
    if (text && style == ns::plist::Style::Compact) *text.value += '\n';
    return text;
}

}  // namespace pltool
