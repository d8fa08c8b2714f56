// The script language of the scripted mode: one user step per line.
//
//   # a comment, to the end of the line
//   choose templatePopup 2            choose an item by index (from 0)
//   choose templatePopup "Oracle"     ... or by title (a bare word is a title too)
//   type passwordField "s3cret"       replace a field's text, as typing does
//   enter subnameField                press Enter in a field (sends its action)
//   click tryButton                   click a button (sends its action)
//   answer alert default              answer the alert: default, alternate, other or a number
//   answer open ok "/a.jar" "/b.jar"  answer the open panel: ok, cancel or a number, then paths
//   answer save ok "/tmp/t.plist"     answer the save panel: ok, cancel or a number, then a path
//   cancel progress                   cancel the connection attempt whose notice shows
//   print                             print the panel's state and what was shown so far
//
// Words are separated by blanks; a word holding blanks, a '#' or a quote is
// written in double quotes, where \" \\ \n and \t stand for themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/automation/user_step.h"
#include "platform/result/result.h"

namespace host {

struct ScriptStep {
    enum class Kind { User, Print };
    Kind kind = Kind::User;
    ns::toolkit::UserStep step;  // for Kind::User
    std::size_t line = 0;        // 1-based line in the script
    std::size_t column = 1;      // 1-based column of its first word
    std::string text;            // the line as written, for messages (a typed text left out)
};

/// The steps of a script, or the first error in it, with its line and
/// column: "line 3, column 7: unknown step 'clik'; expected ..." as text().
ns::Result<std::vector<ScriptStep>> parseScript(std::string_view text);

}  // namespace host
