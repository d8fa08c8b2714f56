// pltool's outputs: standard output, or a file replaced atomically.
#pragma once

#include <string>
#include <string_view>

#include "platform/plist/plist.h"
#include "platform/values/value.h"

namespace pltool {

/// Writes `message` and the end of its line to standard error, in one write
/// (through stdio rather than iostreams: the streams' set-up at start is a
/// cost every run of a tool would pay for a message that most runs never
/// print).
void sayError(std::string_view message);

/// Writes to standard output; says why on standard error and answers false
/// when it cannot.
bool writeStandardOutput(std::string_view text);

/// Writes `bytes` to standard output when `out` is empty or "-", else
/// replaces the file `out` atomically with mode `mode`.
bool writeOutput(std::string_view bytes, const std::string& out, unsigned mode = 0600);

/// OpenStep text to standard output as it is made, in blocks. 0, or 1 when
/// it could not be written.
int printOpenStep(const std::string& file, const ns::Value& value, ns::plist::Style style);

/// The bytes of `value` in `format`; an error naming `file` when it has no
/// such form.
ns::Result<std::string> encode(const ns::Value& value, ns::plist::Format format, ns::plist::Style style);

}  // namespace pltool
