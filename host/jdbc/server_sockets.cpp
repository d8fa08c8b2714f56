#include "host/jdbc/server_sockets.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace jdbc {

namespace {

// The socket inode behind descriptor `name` of /proc/self/fd; 0 for none.
unsigned long socketInode(int directoryFd, const char* name) {
    char target[64];
    ssize_t length = ::readlinkat(directoryFd, name, target, sizeof target - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    std::string_view text(target, static_cast<std::size_t>(length));
    constexpr std::string_view kPrefix = "socket:[";
    if (text.substr(0, kPrefix.size()) != kPrefix) return 0;
    return std::strtoul(target + kPrefix.size(), nullptr, 10);
}

template <typename Visit>
void forEachSocket(Visit visit) {
    DIR* directory = ::opendir("/proc/self/fd");
    if (!directory) return;
    const int directoryFd = ::dirfd(directory);
    while (dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        if (fd == directoryFd) continue;
        if (unsigned long inode = socketInode(directoryFd, entry->d_name)) visit(fd, inode);
    }
    ::closedir(directory);
}

int peerPort(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
    if (peer.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
    if (peer.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
    return 0;
}

}  // namespace

std::optional<ServerAddress> serverOfURL(const std::string& url, int defaultPort) {
    std::size_t start = url.find("//");
    if (start == std::string::npos) return std::nullopt;
    start += 2;
    std::size_t end = url.find_first_of("/?;,", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // User information ("user:secret@") is never shown, nor part of the name.
    if (std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string host = authority;
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else if (std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    int number = defaultPort;
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        number = std::atoi(port.c_str());
    }
    if (number <= 0 || number > 65535) return std::nullopt;
    return ServerAddress{host + ":" + std::to_string(number), number};
}

std::set<unsigned long> socketInodes() {
    std::set<unsigned long> inodes;
    forEachSocket([&](int, unsigned long inode) { inodes.insert(inode); });
    return inodes;
}

int shutDownSocketsTo(int port, const std::set<unsigned long>& before) {
    int count = 0;
    forEachSocket([&](int fd, unsigned long inode) {
        if (before.count(inode) || peerPort(fd) != port) return;
        // The descriptor stays the driver's: it closes it once its read
        // fails, as after a server that hung up.
        if (::shutdown(fd, SHUT_RDWR) == 0) ++count;
    });
    return count;
}

}  // namespace jdbc
