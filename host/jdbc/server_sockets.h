// The server a connection URL points at, and ending from outside an attempt
// that waits for it: a thread blocked reading a socket cannot be interrupted
// from Java, but a socket shut down under it reads its end, and the driver
// then gives up.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace jdbc {

struct ServerAddress {
    /// "host:port" as the URL writes them (the port the driver's default when
    /// the URL names none), without any user information.
    std::string name;
    int port = 0;
};

/// The first server of `url`'s "//host[:port]" part; the port is
/// `defaultPort` when the URL names none. None for a URL without one (an
/// embedded database) or with a port that is not a number.
std::optional<ServerAddress> serverOfURL(const std::string& url, int defaultPort);

/// The sockets the process holds now, by inode.
std::set<unsigned long> socketInodes();

/// Shuts down, both ways, every socket of the process connected to a peer on
/// `port` that is not among `before`. Returns how many.
int shutDownSocketsTo(int port, const std::set<unsigned long>& before);

}  // namespace jdbc
