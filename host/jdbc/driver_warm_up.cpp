#include "host/jdbc/driver_warm_up.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <set>

#include "host/jdbc/class_path.h"
#include "host/jdbc/driver_loaders.h"
#include "host/jdbc/driver_steps.h"
#include "host/jdbc/java_runtime.h"
#include "host/jdbc/jni_support.h"
#include "host/jdbc/known_drivers.h"
#include "host/jdbc/postgres_stand_in.h"
#include "host/jdbc/warm_up_folders.h"

namespace jdbc {

using detail::openAndClose;
using detail::resolveDriver;

std::optional<std::string> inMemoryURL(const std::string& driverClassName) {
    const KnownDriver* driver = knownDriver(driverClassName);
    if (!driver || driver->warmUp != WarmUpKind::EmbeddedPrivateDatabase || !driver->inMemoryURL) return std::nullopt;
    return std::string(driver->inMemoryURL);
}

std::optional<std::string> privateFileURL(const std::string& driverClassName, const std::string& directory) {
    const KnownDriver* driver = knownDriver(driverClassName);
    if (!driver || driver->warmUp != WarmUpKind::EmbeddedPrivateDatabase || !driver->privateFileURL)
        return std::nullopt;
    return fillURL(driver->privateFileURL, directory);
}

std::optional<std::string> refusedLoopbackURL(const std::string& driverClassName) {
    const KnownDriver* driver = knownDriver(driverClassName);
    const bool refused = driver && (driver->warmUp == WarmUpKind::StandInServer ||
                                    driver->warmUp == WarmUpKind::RefusedLoopbackPort);
    if (!refused || !driver->loopbackURL) return std::nullopt;
    // A port the kernel just handed out and that is closed again: nothing
    // listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    if (port == 0) return std::nullopt;
    return fillURL(driver->loopbackURL, std::to_string(port));
}

namespace {

// PostgreSQL proves a password by SCRAM: thousands of rounds of HMAC-SHA-256
// through the JDK's Mac, which run slowly until the JVM has compiled them.
// The stand-in's logins run a few of them; more rounds of the same Mac over
// made-up bytes, with a key of their own, finish compiling them before the
// user's first Connect (about a fifth off it).
void warmPasswordHashing(JNIEnv* env) {
    LocalFrame frame(env, 32);
    jstring algorithm = newJavaString(env, "HmacSHA256");
    jclass generatorClass = env->FindClass("javax/crypto/KeyGenerator");
    jclass macClass = env->FindClass("javax/crypto/Mac");
    jmethodID generatorOf = generatorClass ? env->GetStaticMethodID(generatorClass, "getInstance",
                                                                    "(Ljava/lang/String;)Ljavax/crypto/KeyGenerator;")
                                           : nullptr;
    jmethodID generateKey =
        generatorClass ? env->GetMethodID(generatorClass, "generateKey", "()Ljavax/crypto/SecretKey;") : nullptr;
    jmethodID macOf =
        macClass ? env->GetStaticMethodID(macClass, "getInstance", "(Ljava/lang/String;)Ljavax/crypto/Mac;") : nullptr;
    jmethodID init = macClass ? env->GetMethodID(macClass, "init", "(Ljava/security/Key;)V") : nullptr;
    jmethodID doFinal = macClass ? env->GetMethodID(macClass, "doFinal", "([B)[B") : nullptr;
    if (!algorithm || !generatorOf || !generateKey || !macOf || !init || !doFinal) {
        env->ExceptionClear();
        return;
    }
    jobject generator = env->CallStaticObjectMethod(generatorClass, generatorOf, algorithm);
    jobject key = generator ? env->CallObjectMethod(generator, generateKey) : nullptr;
    jobject mac = key ? env->CallStaticObjectMethod(macClass, macOf, algorithm) : nullptr;
    if (mac) env->CallVoidMethod(mac, init, key);
    jbyteArray input = mac && !env->ExceptionCheck() ? env->NewByteArray(32) : nullptr;
    // Twice PostgreSQL's default of 4096 rounds for each side of the login.
    for (int round = 0; input && round < 16384 && !env->ExceptionCheck(); ++round) {
        jobject digest = env->CallObjectMethod(mac, doFinal, input);
        env->DeleteLocalRef(digest);
    }
    env->ExceptionClear();
}

// Opens of the private file database: made once, then opened again. With
// three more, the first H2 Connect a second after the panel shows went from
// about 20 to 14 ms (a later one: 9 ms).
constexpr int kFileDatabaseRounds = 4;

// Connects to the stand-in server, each a login refused after its password
// was hashed and a session: enough for the JVM to compile the code a first
// connection runs most.
constexpr int kStandInRounds = 3;

// For the stand-in's login, which checks nothing: made up afresh each time,
// so that it is no password of anybody's.
std::string madeUpPassword() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string password(24, 'x');
    for (char& c : password) c = kLetters[device() % (sizeof kLetters - 1)];
    return password;
}

// The warm-up folders that exist, for removeWarmUpFolders.
std::mutex g_foldersMutex;
std::set<std::string>& warmUpFolders() {
    // Never destroyed: the process may end while a warm-up still runs.
    static auto* folders = new std::set<std::string>;
    return *folders;
}

void removeFolder(const std::string& path) {
    // The driver may still be writing into it when the process ends, and a
    // file made between emptying the folder and removing it leaves it
    // standing: a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (!std::filesystem::exists(path, ec)) return;
    }
}

// A folder of the warm-up's own under the temporary directory, removed with
// what the driver wrote into it.
class WarmUpFolder {
public:
    WarmUpFolder() {
        std::error_code ec;
        std::string pattern = warmUpFolderPattern(std::filesystem::temp_directory_path(ec).string());
        std::lock_guard lock(g_foldersMutex);
        if (!ec && ::mkdtemp(pattern.data())) {
            m_path = pattern;
            warmUpFolders().insert(m_path);
        }
    }
    ~WarmUpFolder() {
        std::lock_guard lock(g_foldersMutex);
        if (m_path.empty() || !warmUpFolders().erase(m_path)) return;
        removeFolder(m_path);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

void removeWarmUpFolders() {
    std::lock_guard lock(g_foldersMutex);
    for (const std::string& path : warmUpFolders()) removeFolder(path);
    warmUpFolders().clear();
}

std::optional<std::string> warmDriver(const ConnectionRequest& request, const std::function<void()>& ready,
                                      const std::atomic<bool>& cutShort) {
    {
        // Folders of warm-ups that were killed are swept here, on the
        // warm-up's thread, by the next process that warms a driver.
        std::error_code ec;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
        if (!ec) sweepAbandonedWarmUpFolders(temporary.string());
    }
    JavaThreadAttachment attachment(request);
    JNIEnv* env = attachment.env();
    if (!env) return attachment.failureReason();
    LocalFrame frame(env, 64);
    std::string reason;
    if (!defaultDriverLoader(env, reason)) return reason;
    // Nothing of the user's runs before the user confirms: a driver outside
    // the default set, or any class path the connection names, might run
    // code as it loads (a static initializer), and a template imported from
    // somebody else's file must not run it just because the panel opened.
    // Only a default driver from Debian's archives is loaded here; any other
    // is first loaded by the check, on Connect.
    if (!knownDriverFromSystemArchives(request.driverClassName, request.extraClasspath)) return std::nullopt;
    // The warm-up is given no user name, password or URL: nothing to mask.
    jobject driver = resolveDriver(env, request, ClassPathCheck{}, {}, reason);
    if (!driver) return reason;
    // A check that came meanwhile opens its own database next: the warm-up's
    // would only hold it up.
    if (std::optional<std::string> url = cutShort ? std::nullopt : inMemoryURL(request.driverClassName)) {
        if (auto failure = openAndClose(env, driver, request, *url, "sa", "", {})) return failure;
    }
    // A database kept in files, as the embedded ones a user has are, takes
    // code of its own (the file store): a private one of the warm-up's in the
    // temporary directory loads it when it is made, and opening it again
    // runs what opening a user's existing database does.
    if (!cutShort) {
        WarmUpFolder folder;
        std::optional<std::string> url =
            folder.path().empty() ? std::nullopt : privateFileURL(request.driverClassName, folder.path());
        const KnownDriver* known = knownDriver(request.driverClassName);
        const char* release = known ? known->privateFileReleaseURL : nullptr;
        for (int round = 0; url && round < kFileDatabaseRounds; ++round) {
            if (auto failure = openAndClose(env, driver, request, *url, "sa", "", {})) return failure;
            // Closed even when cut short: the folder goes next, and a
            // database left open in it would write into removed files.
            if (release) (void)openAndClose(env, driver, request, fillURL(release, folder.path()), "sa", "", {});
            if (cutShort) break;
        }
    }  // the folder is gone before the check may start
    // From here on a check need not wait: what follows only saves a server
    // driver's first connection time.
    ready();
    // A server driver goes as far as it can without a server: to a loopback
    // port where nothing listens, which refuses it at once.
    if (std::optional<std::string> url = cutShort ? std::nullopt : refusedLoopbackURL(request.driverClassName)) {
        (void)openAndClose(env, driver, request, *url, "warm-up", "", {});
        // Then, for PostgreSQL, whole connects to a stand-in of the warm-up's
        // own: a login with a password, which the stand-in refuses after the
        // driver has hashed it, and a session let in without one.
        if (knownDriver(request.driverClassName)->warmUp == WarmUpKind::StandInServer && !cutShort) {
            if (PostgresStandIn standIn(&cutShort); standIn.port() != 0) {
                const std::string standInURL =
                    fillURL(knownDriver(request.driverClassName)->loopbackURL, std::to_string(standIn.port()));
                const std::string password = madeUpPassword();
                for (int round = 0; round < kStandInRounds && !cutShort; ++round) {
                    (void)openAndClose(env, driver, request, standInURL, PostgresStandIn::kPasswordUser, password, {});
                    if (!cutShort) (void)openAndClose(env, driver, request, standInURL, "warm-up", "", {});
                }
            }
            if (!cutShort) warmPasswordHashing(env);
        }
    }
    return std::nullopt;
}

}  // namespace jdbc
