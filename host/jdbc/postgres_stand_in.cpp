/*
 * Plays the server's side of a PostgreSQL connect on a loopback port. One thread polls the
 * listener and serves an accepted socket to its end before it takes the next. The start-up packet
 * gives the user name, which decides between a SCRAM exchange that ends in refusal and a session
 * that acknowledges commands without running them. Small builders put the reply bytes together,
 * and Peer moves them over the socket. Waits for input are cut into 100 ms slices that look at the
 * stop flags, which is what lets the destructor join the thread.
 */
#include "host/jdbc/postgres_stand_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace jdbc {

namespace {

// The major version sits in the upper 16 bits: 3 * 65536 + 0.
constexpr std::int32_t kProtocol3 = 196608;
// Encryption requests carry these codes where a start-up message has its version, so startUp tells
// them apart by the first four bytes alone.
constexpr std::int32_t kSSLRequest = 80877103;
constexpr std::int32_t kGSSEncryptionRequest = 80877104;
// Nothing a connect sends comes near this; more is not a driver.
constexpr std::size_t kLongestMessage = 64 * 1024;
// Limits one stretch of silence, not a whole message: the count starts again after any bytes
// arrive.
constexpr int kReadBoundMilliseconds = 5000;

std::uint32_t bigEndian(const unsigned char* p) {
    // Widened before shifting, because an unsigned char would be promoted to int, and a first byte
    // of 0x80 or more would not fit after a shift by 24.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

void appendInt32(std::string& out, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void appendInt16(std::string& out, std::int16_t value) {
    auto v = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xff));
}

// The text must hold no zero byte itself, or the reader would take the rest for the next field.
void appendCString(std::string& out, const std::string& text) {
    out += text;
    out.push_back('\0');
}

// A backend message: its type, then its length (counting itself) and body.
std::string message(char type, const std::string& body) {
    std::string out(1, type);
    // The length leaves out the type byte but includes its own four: a one-byte body, as in
    // readyForQuery, gives 5.
    appendInt32(out, static_cast<std::int32_t>(body.size() + 4));
    return out + body;
}

// The code says which step of the login this is. Here 0 lets the client in, 10 offers the
// mechanisms and 11 carries the server's SCRAM message.
std::string authentication(std::int32_t code, const std::string& data = {}) {
    std::string body;
    appendInt32(body, code);
    return message('R', body + data);
}

std::string parameterStatus(const std::string& name, const std::string& value) {
    std::string body;
    appendCString(body, name);
    appendCString(body, value);
    return message('S', body);
}

std::string readyForQuery() { return message('Z', "I"); }

std::string fatalError(const std::string& code, const std::string& text) {
    std::string body;
    // Each field is a type byte and a zero-terminated string; the extra zero after the loop ends
    // the list.
    for (const auto& [field, value] : {std::pair<char, std::string>{'S', "FATAL"}, {'V', "FATAL"}, {'C', code}, {'M', text}}) {
        body.push_back(field);
        appendCString(body, value);
    }
    body.push_back('\0');
    return message('E', body);
}

// Random letters and digits; `length` of them, a multiple of four, is also
// valid Base64 for the salt.
std::string randomBase64(std::size_t length) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
    std::random_device device;
    std::string out(length, 'A');
    // The minus one leaves out the literal's closing zero, so 64 characters remain. None of them
    // is a comma, which would split the SCRAM message this text goes into.
    for (char& c : out) c = kLetters[device() % (sizeof kLetters - 1)];
    return out;
}

// The tag a command's completion carries: its first word, as the server
// names it.
std::string commandTag(const std::string& query) {
    // Skips anything before the first letter and stops after the word: "set x = 1" gives SET. Text
    // without a letter also falls back to SET, so the tag is never empty.
    std::string tag;
    for (char c : query) {
        if (std::isalpha(static_cast<unsigned char>(c)))
            tag.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        else if (!tag.empty())
            break;
    }
    return tag.empty() ? "SET" : tag;
}

// One connection's socket, read with a bound on every wait.
class Peer {
public:
    // The descriptor is borrowed: serve() closes it after the connection has been served.
    Peer(int fd, std::function<bool()> stopping) : m_fd(fd), m_stopping(std::move(stopping)) {}

    // Fills the whole buffer or returns false. Bytes taken before a failure are lost, so the
    // callers give up the connection then. A size of 0 succeeds without touching the socket, as a
    // message with an empty body needs.
    bool read(void* into, std::size_t size) {
        auto* p = static_cast<char*>(into);
        while (size > 0) {
            pollfd waiting{m_fd, POLLIN, 0};
            int waited = 0;
            int ready = 0;
            // Fifty silent slices of 100 ms make up the 5000 ms bound; stopping ends the wait
            // within about one slice.
            while ((ready = ::poll(&waiting, 1, 100)) == 0 && !m_stopping() && (waited += 100) < kReadBoundMilliseconds) {
            }
            if (ready <= 0 || m_stopping()) return false;
            ssize_t n = ::recv(m_fd, p, size, 0);
            // Zero means that the driver closed its end.
            if (n <= 0) return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // A length-prefixed packet (the length counts itself); `type` is 0 for
    // the start-up packets, which have none.
    std::optional<std::string> packet(char* type) {
        if (type && !read(type, 1)) return std::nullopt;
        unsigned char length[4];
        if (!read(length, 4)) return std::nullopt;
        std::uint32_t size = bigEndian(length);
        // The lower bound comes first, since size - 4 would wrap round for a smaller value. The
        // upper one holds before the body is allocated, so a wild length costs no memory.
        if (size < 4 || size - 4 > kLongestMessage) return std::nullopt;
        std::string body(size - 4, '\0');
        if (!read(body.data(), body.size())) return std::nullopt;
        return body;
    }

    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // write to a closed connection into an error here instead of a SIGPIPE, which by
            // default would end the process.
            ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    std::function<bool()> m_stopping;
};

// The start-up message's parameters, after answering "no" to any request
// for encryption first.
std::optional<std::map<std::string, std::string>> startUp(Peer& peer) {
    // Three rounds leave room for one request of each encryption kind and then the start-up
    // message itself.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<std::string> body = peer.packet(nullptr);
        if (!body || body->size() < 4) return std::nullopt;
        auto code = static_cast<std::int32_t>(bigEndian(reinterpret_cast<const unsigned char*>(body->data())));
        if (code == kSSLRequest || code == kGSSEncryptionRequest) {
            // The answer is a bare byte without type or length; the driver then goes on
            // unencrypted over the same connection.
            if (!peer.send("N")) return std::nullopt;
            continue;
        }
        if (code != kProtocol3) return std::nullopt;
        std::map<std::string, std::string> parameters;
        // Names and values alternate after the code, each ended by a zero, and an empty name ends
        // the list: user, zero, bob, zero, zero gives one entry. A name sent twice keeps its last
        // value.
        std::size_t at = 4;
        while (at < body->size() && (*body)[at] != '\0') {
            std::size_t nameEnd = body->find('\0', at);
            if (nameEnd == std::string::npos) return std::nullopt;
            std::size_t valueEnd = body->find('\0', nameEnd + 1);
            if (valueEnd == std::string::npos) return std::nullopt;
            parameters[body->substr(at, nameEnd - at)] = body->substr(nameEnd + 1, valueEnd - nameEnd - 1);
            at = valueEnd + 1;
        }
        return parameters;
    }
    return std::nullopt;
}

// SCRAM-SHA-256 as far as the client's proof, which is then refused: the
// stand-in knows no password to check it against.
void refuseAfterPassword(Peer& peer, const std::string& user, std::atomic<int>& served) {
    std::string mechanisms;
    appendCString(mechanisms, "SCRAM-SHA-256");
    // The list of mechanisms ends with an empty string, hence a second zero.
    mechanisms.push_back('\0');
    if (!peer.send(authentication(10, mechanisms))) return;
    char type = 0;
    std::optional<std::string> initial = peer.packet(&type);
    if (!initial || type != 'p') return;
    // Mechanism name, the length of the client's first message, the message
    // ("n,,n=,r=<nonce>").
    std::size_t nameEnd = initial->find('\0');
    // The name's zero and a four-byte length come before the message, so it starts at nameEnd + 5.
    // The size check keeps substr from throwing.
    if (nameEnd == std::string::npos || initial->size() < nameEnd + 5) return;
    std::string clientFirst = initial->substr(nameEnd + 5);
    std::size_t nonce = clientFirst.find(",r=");
    if (nonce == std::string::npos) return;
    // In "n,,n=,r=abc" the match is at 5 and the nonce starts at 8. With no comma after it, find
    // gives npos and the oversized count is cut at the end of the string.
    std::string clientNonce = clientFirst.substr(nonce + 3, clientFirst.find(',', nonce + 3) - (nonce + 3));
    // The combined nonce has to begin with the client's own, or the client breaks off before it
    // computes a proof. The i value is the number of hashing rounds asked of it.
    std::string serverFirst = "r=" + clientNonce + randomBase64(24) + ",s=" + randomBase64(24) + ",i=4096";
    if (!peer.send(authentication(11, serverFirst))) return;
    std::optional<std::string> proof = peer.packet(&type);
    if (!proof || type != 'p') return;
    ++served;  // before the driver can see the answer
    (void)peer.send(fatalError("28P01", "password authentication failed for user \"" + user + "\""));
}

// A session that answers what a connect sends: the extended query protocol's
// steps and simple queries, each completed without a result.
void session(Peer& peer, const std::map<std::string, std::string>& parameters, std::atomic<int>& served) {
    // The whole greeting is gathered into one string and sent at once, from the accepted login to
    // the first ready notice.
    std::string greeting = authentication(0);
    auto user = parameters.find("user");
    const std::string name = user == parameters.end() ? std::string() : user->second;
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"application_name", "PostgreSQL JDBC Driver"},
          {"client_encoding", "UTF8"},
          {"DateStyle", "ISO, MDY"},
          {"integer_datetimes", "on"},
          {"IntervalStyle", "postgres"},
          {"is_superuser", "off"},
          {"server_encoding", "UTF8"},
          {"server_version", "15.0"},
          {"session_authorization", name},
          {"standard_conforming_strings", "on"},
          {"TimeZone", "UTC"}})
        greeting += parameterStatus(key, value);
    std::string keyData;
    appendInt32(keyData, static_cast<std::int32_t>(::getpid()));
    // The process id and key are what a client would quote to cancel a query. startUp knows no
    // code for such a request and drops the connection.
    appendInt32(keyData, 0);
    greeting += message('K', keyData) + readyForQuery();
    ++served;  // before the driver can see the answer
    if (!peer.send(greeting)) return;

    // The text of the latest parse. An execute takes its completion tag from here, whichever
    // statement or portal it names.
    std::string statement;
    for (;;) {
        char type = 0;
        std::optional<std::string> body = peer.packet(&type);
        if (!body) return;
        std::string reply;
        switch (type) {
            case 'X': return;  // terminate
            case 'Q': {
                std::string query = body->substr(0, body->find('\0'));
                // A query of nothing but blanks and semicolons has its own reply, since there is
                // no command to complete.
                reply = query.find_first_not_of(" \t\r\n;") == std::string::npos ? message('I', {})
                                                                                   : message('C', commandTag(query) + '\0');
                reply += readyForQuery();
                break;
            }
            case 'P': {  // parse: statement name, then the query
                std::size_t nameEnd = body->find('\0');
                if (nameEnd != std::string::npos) statement = body->substr(nameEnd + 1, body->find('\0', nameEnd + 1) - nameEnd - 1);
                reply = message('1', {});
                break;
            }
            case 'B': reply = message('2', {}); break;
            case 'D': {
                std::string none;
                appendInt16(none, 0);
                // A described statement (S) is first told that it has no parameters; a portal gets
                // just the notice that no rows will come.
                reply = (!body->empty() && (*body)[0] == 'S' ? message('t', none) : std::string()) + message('n', {});
                break;
            }
            case 'E':
                reply = statement.find_first_not_of(" \t\r\n;") == std::string::npos
                            ? message('I', {})
                            : message('C', commandTag(statement) + '\0');
                break;
            case 'C': reply = message('3', {}); break;
            // The steps above do not announce readiness; in the extended protocol that waits for
            // this sync.
            case 'S': reply = readyForQuery(); break;
            case 'H': break;  // flush: everything is sent at once anyway
            default:
                (void)peer.send(fatalError("0A000", "This stand-in server does not answer that."));
                return;
        }
        if (!reply.empty() && !peer.send(reply)) return;
    }
}

}  // namespace

// If a step fails, the object is left with port 0 and no thread, which the destructor copes with.
PostgresStandIn::PostgresStandIn(const std::atomic<bool>* stop) : m_stop(stop) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Reachable from this machine alone. The port stays 0 from the initialiser, so the system
    // picks a free one and getsockname reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    m_listener = fd;
    m_port = ntohs(address.sin_port);
    try {
        // Started last, because serve() reads m_listener as soon as it runs.
        m_thread = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
        ::close(m_listener);
        m_listener = -1;
        m_port = 0;
    }
}

PostgresStandIn::~PostgresStandIn() {
    m_stopping = true;
    // Joined before m_listener is looked at, since the thread closes the listener itself and sets
    // it to -1; this order avoids a race and a second close.
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) ::close(m_listener);
}

std::string PostgresStandIn::url() const { return "jdbc:postgresql://127.0.0.1:" + std::to_string(m_port) + "/warm-up"; }

void PostgresStandIn::serve() {
    while (!stopping()) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The timeout brings the loop back to the stop check even when nobody connects.
        if (::poll(&waiting, 1, 100) <= 0) continue;
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serveConnection(fd);
        ::close(fd);
    }
    // Whoever still waits to be accepted is refused now, not when the
    // stand-in is destroyed (which joins this thread first).
    ::close(m_listener);
    m_listener = -1;
}

void PostgresStandIn::serveConnection(int fd) {
    Peer peer(fd, [this] { return stopping(); });
    std::optional<std::map<std::string, std::string>> parameters = startUp(peer);
    if (!parameters) return;
    auto user = parameters->find("user");
    // A start-up message without a user goes to the open session, under an empty name.
    if (user != parameters->end() && user->second == kPasswordUser)
        refuseAfterPassword(peer, user->second, m_served);
    else
        session(peer, *parameters, m_served);
}

}  // namespace jdbc
