#include "host/run_output.h"

#include "host/output_writing.h"
#include "platform/plist/plist.h"

namespace host {

namespace {

const std::string kVersion = std::to_string(kOutputFormatVersion);

}  // namespace

std::optional<std::string> RunOutput::write(const std::string& text) {
    auto failure = writeAll(m_out, text);
    // Said once: an output that failed is not written to again.
    if (failure) m_finished = true;
    return failure;
}

std::optional<std::string> RunOutput::writeFailure(const std::string& text) {
    if (auto failure = write(text)) return "cannot write the connection dictionary: " + *failure;
    return std::nullopt;
}

// The text of a dictionary nested in the output. The writer escapes line
// breaks inside strings, so every line break in its text is structure and
// may be followed by the indent.
ns::Result<std::string> RunOutput::openStepOf(const ns::Dictionary& dictionary, const char* indent) const {
    auto text = ns::plist::writeOpenStep(ns::Value(dictionary));
    if (!text) return text.error;
    std::string written = std::move(*text.value);
    while (!written.empty() && written.back() == '\n') written.pop_back();
    std::string out;
    out.reserve(written.size() + written.size() / 8);
    for (char c : written) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

void RunOutput::printState(const ns::Dictionary& state) {
    std::string text;
    if (m_format == OutputFormat::JsonLines) {
        text = ns::plist::writeJson(
            ns::Value(ns::Dictionary{{"formatVersion", ns::Value::integer(kOutputFormatVersion)}, {"state", state}}),
            ns::plist::Style::Compact);
    } else {
        if (!m_opened) text = "{\n\tformatVersion = " + kVersion + ";\n\tstates = (\n\t\t";
        else text = ",\n\t\t";
        m_opened = true;
        // A state holds text only, which always has a written form.
        text += openStepOf(state, "\t\t").value.value_or("{\n}");
    }
    if (m_finished) return;
    if (auto failure = write(text)) throw OutputError("cannot print the panel's state: " + *failure);
}

std::optional<std::string> RunOutput::finish(const std::optional<ns::Dictionary>& connection) {
    if (m_finished) return std::nullopt;
    m_finished = true;
    if (m_format == OutputFormat::JsonLines) {
        if (!connection) return std::nullopt;
        return writeFailure(ns::plist::writeJson(ns::Value(ns::Dictionary{
                                              {"formatVersion", ns::Value::integer(kOutputFormatVersion)},
                                              {"connection", *connection}}),
                                          ns::plist::Style::Compact));
    }
    if (!m_opened && !connection) return std::nullopt;
    std::string text = m_opened ? "\n\t);\n" : "{\n\tformatVersion = " + kVersion + ";\n";
    if (connection) {
        auto written = openStepOf(*connection, "\t");
        if (!written) {
            // Close what was begun, so that the states printed stay readable.
            if (m_opened) writeAll(m_out, text + "}\n");
            return "cannot print the connection dictionary: " + written.error.message;
        }
        text += "\tconnection = " + *written.value + ";\n";
    }
    text += "}\n";
    return writeFailure(text);
}

}  // namespace host
