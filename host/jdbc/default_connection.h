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

/// The folder that holds the default database: <data directory>/signbox.
std::string defaultDatabaseFolder();

/// Whether `url` opens an H2 database inside defaultDatabaseFolder().
bool opensDefaultDatabaseFolder(const std::string& url);

/// Keeps the default database's folder for its owner only, as the template
/// files are, since the database may hold what the user stores in it: the
/// folder is made 0700 when missing (its parents as usual), narrowed to 0700
/// when it is wider, which the log says once, naming it, and the files in it
/// are narrowed to 0600. Called before and after a validation that opens a
/// database there: the driver makes the files with the process's umask.
void keepDefaultDatabaseFolderPrivate();

/// protocol "jdbc", subprotocol "h2", subname the database path,
/// JDBCDriverName "org.h2.Driver", username "sa", an empty password and an
/// empty "extraClasspath". Touches no file: the driver creates the database
/// on the first validation (in the folder keepDefaultDatabaseFolderPrivate
/// makes).
ns::Dictionary defaultConnectionDictionary();

}  // namespace jdbc
