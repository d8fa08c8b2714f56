// The templates the panel starts from when the user's defaults hold none,
// and the blank record every new template starts from. Both are held as
// property-list text and parsed when needed.
#pragma once

#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace signbox {

/// The blank template record: the seven connection keys, each holding the
/// empty text.
inline constexpr std::string_view kBlankTemplateRecordText =
    R"({protocol="";subprotocol="";username="";password="";JDBCDriverName="";subname="";extraClasspath="";})";

/// The defaults key of the password that the built-in "Oracle" template
/// carries; without it the template keeps the password of its text.
inline constexpr std::string_view kOracleTemplatePasswordKey = "JDBC_ORACLE_TEMPLATE_PASSWORD";

/// The text of the built-in templates "Oracle" and "Sybase", with `hostName`
/// in both subnames.
inline std::string builtInTemplatesText(std::string_view hostName) {
    // The host name goes inside quoted strings; a quote or a backslash in it
    // must not end them early.
    std::string host;
    for (char c : hostName) {
        if (c == '"' || c == '\\') host += '\\';
        host += c;
    }
    return "{Oracle={protocol=jdbc;subprotocol=oracle;username=dorva;password=quill;"
           "JDBCDriverName=\"oracle.jdbc.driver.OracleDriver\";subname=\"thin:@" +
           host +
           ":1521:ORCL\";extraClasspath=\"\";};"
           "Sybase={protocol=jdbc;subprotocol=\"sybase:Tds\";username=sa;password=\"\";"
           "JDBCDriverName=\"com.sybase.jdbc.SybDriver\";subname=\"" +
           host + ":3696/dbname\";extraClasspath=\"\";};}";
}

/// The name by which the local machine is reached: its host name, or
/// "localhost" when it has none.
std::string localHostName();

/// The built-in templates, parsed, for this machine, with the "Oracle"
/// password taken from the user's defaults when they set one.
ns::Dictionary builtInTemplates();

/// A new blank template record of its own.
ns::Dictionary blankTemplateRecord();

}  // namespace signbox
