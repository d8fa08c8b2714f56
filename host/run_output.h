// What a scripted run prints on standard output, as one whole that a
// program can read: the states its `print` steps show, then the connection
// dictionary the panel handed back.
//
// OpenStep text is one dictionary, written as the run goes:
//
//     { formatVersion = 1; states = ( {...}, {...} ); connection = {...}; }
//
// JSON is JSON Lines, one object per line as each is known:
//
//     {"formatVersion":1,"state":{...}}
//     {"formatVersion":1,"connection":{...}}
//
// A run that prints no state and hands no dictionary back prints nothing.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "platform/result/result.h"
#include "platform/values/value.h"

namespace host {

/// The version of the layout above; raised whenever a program reading an
/// older one would misread the output.
inline constexpr int kOutputFormatVersion = 1;

enum class OutputFormat { OpenStep, JsonLines };

class RunOutput {
public:
    RunOutput(std::FILE* out, OutputFormat format) : m_out(out), m_format(format) {}

    /// Writes one state a `print` step shows; raises OutputError when it
    /// cannot be written.
    void printState(const ns::Dictionary& state);

    /// Ends the output, with the connection dictionary when there is one:
    /// the OpenStep dictionary is closed even after a failed run, so that
    /// what was printed can still be read. Why writing failed, if it did,
    /// as a message naming what was being written.
    std::optional<std::string> finish(const std::optional<ns::Dictionary>& connection);

private:
    std::optional<std::string> write(const std::string& text);
    // The same, naming what was being written.
    std::optional<std::string> writeFailure(const std::string& text);
    ns::Result<std::string> openStepOf(const ns::Dictionary& dictionary, const char* indent) const;

    std::FILE* m_out;
    OutputFormat m_format;
    bool m_opened = false;  // the OpenStep dictionary has begun
    bool m_finished = false;  // ended, or its writing failed
};

}  // namespace host
