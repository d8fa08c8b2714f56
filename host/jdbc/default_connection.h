// The connection a fresh host starts with: an embedded H2 database in the
// user's data directory, which needs no server and which the driver creates
// on the first connection.
#pragma once

#include <string>

#include "platform/values/value.h"

namespace jdbc {

/// The user's data directory: $XDG_DATA_HOME when it is an absolute path,
/// else <home>/.local/share.
std::string userDataDirectory();

/// The H2 database file's base path: <data directory>/signbox/default (H2
/// adds ".mv.db").
std::string defaultDatabasePath();

/// protocol "jdbc", subprotocol "h2", subname the database path,
/// JDBCDriverName "org.h2.Driver", username "sa", an empty password and an
/// empty "extraClasspath". Touches no file: the driver creates the database,
/// and its directories, on the first validation.
ns::Dictionary defaultConnectionDictionary();

}  // namespace jdbc
