// The class-data archiver: the program that makes the archive the host's
// JVM maps at creation (class_data_archive.h says why it is a program of its
// own). It is started by the host, detached and at low priority, and is told
// nothing of the user's connection: it warms only the default drivers, with
// private databases, as the warm-up does.
#pragma once

#include <string>
#include <vector>

namespace jdbc {

/// Runs the archiver with its command line (archiverArguments): creates a JVM
/// with the host's options and -XX:ArchiveClassesAtExit, warms the default
/// drivers, ends the JVM and renames the archive into place. Returns the
/// process's exit status; 0 also when another archiver holds the folder or
/// the archive is there already.
int runClassArchiver(const std::vector<std::string>& arguments);

}  // namespace jdbc
