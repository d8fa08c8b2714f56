#include "host/jdbc/driver_warm_up.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "host/jdbc/class_path.h"
#include "host/jdbc/driver_loaders.h"
#include "host/jdbc/driver_steps.h"
#include "host/jdbc/java_runtime.h"
#include "host/jdbc/jni_support.h"

namespace jdbc {

using detail::classPathProblem;
using detail::openAndClose;
using detail::resolveDriver;

std::optional<std::string> inMemoryURL(const std::string& driverClassName) {
    // H2's unnamed in-memory database is private to its one connection and
    // gone when it closes; HSQLDB's is shut down when its last connection
    // closes. SQLite is left out on purpose: its driver binds its native
    // library to the first class loader that opens a database, and a warm-up
    // through the default drivers would then break a later check that names
    // a copy of the driver in its extra class path.
    if (driverClassName == "org.h2.Driver") return std::string("jdbc:h2:mem:");
    if (driverClassName == "org.hsqldb.jdbc.JDBCDriver" || driverClassName == "org.hsqldb.jdbcDriver")
        return std::string("jdbc:hsqldb:mem:signbox-warm-up;shutdown=true");
    return std::nullopt;
}

std::optional<std::string> privateFileURL(const std::string& driverClassName, const std::string& directory) {
    if (driverClassName == "org.h2.Driver") return "jdbc:h2:" + directory + "/warm-up";
    if (driverClassName == "org.hsqldb.jdbc.JDBCDriver" || driverClassName == "org.hsqldb.jdbcDriver")
        return "jdbc:hsqldb:file:" + directory + "/warm-up;shutdown=true";
    return std::nullopt;
}

std::optional<std::string> refusedLoopbackURL(const std::string& driverClassName) {
    if (driverClassName != "org.postgresql.Driver") return std::nullopt;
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
    return "jdbc:postgresql://127.0.0.1:" + std::to_string(port) + "/warm-up";
}

namespace {

// Loads, without running any of their code, every class of the archive the
// driver came from and of the driver's own package: what its first
// connection would otherwise load one by one while the user waits.
void loadDriverClasses(JNIEnv* env, jobject driver, const std::atomic<bool>& stopping) {
    LocalFrame frame(env, 64);
    auto call = [&](jobject target, const char* name, const char* signature) -> jobject {
        if (!target || env->ExceptionCheck()) return nullptr;
        jclass cls = env->GetObjectClass(target);
        jmethodID method = env->GetMethodID(cls, name, signature);
        return method ? env->CallObjectMethod(target, method) : nullptr;
    };
    jclass driverClass = env->GetObjectClass(driver);
    jobject loader = call(driverClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    jobject domain = call(driverClass, "getProtectionDomain", "()Ljava/security/ProtectionDomain;");
    jobject source = call(domain, "getCodeSource", "()Ljava/security/CodeSource;");
    jobject location = call(source, "getLocation", "()Ljava/net/URL;");
    auto path = static_cast<jstring>(call(location, "getPath", "()Ljava/lang/String;"));
    std::optional<std::string> archive = path ? stringFromJava(env, path) : std::nullopt;
    auto className = static_cast<jstring>(call(driverClass, "getName", "()Ljava/lang/String;"));
    std::optional<std::string> driverName = className ? stringFromJava(env, className) : std::nullopt;
    if (!loader || !archive || !driverName || archive->size() < 5 ||
        archive->compare(archive->size() - 4, 4, ".jar") != 0) {
        env->ExceptionClear();
        return;
    }
    // The driver's top two package names ("org/postgresql/").
    std::string prefix = *driverName;
    for (char& c : prefix)
        if (c == '.') c = '/';
    std::size_t second = prefix.find('/', prefix.find('/') + 1);
    prefix = second == std::string::npos ? std::string() : prefix.substr(0, second + 1);

    jclass jarClass = env->FindClass("java/util/jar/JarFile");
    jmethodID jarInit = jarClass ? env->GetMethodID(jarClass, "<init>", "(Ljava/lang/String;)V") : nullptr;
    jobject jar = jarInit ? env->NewObject(jarClass, jarInit, path) : nullptr;
    jobject entries = call(jar, "entries", "()Ljava/util/Enumeration;");
    jclass enumeration = env->FindClass("java/util/Enumeration");
    jmethodID hasMore = enumeration ? env->GetMethodID(enumeration, "hasMoreElements", "()Z") : nullptr;
    jmethodID next = enumeration ? env->GetMethodID(enumeration, "nextElement", "()Ljava/lang/Object;") : nullptr;
    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID forName = classClass ? env->GetStaticMethodID(classClass, "forName",
                                                            "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;")
                                   : nullptr;
    if (!entries || !hasMore || !next || !forName) {
        env->ExceptionClear();
        return;
    }
    while (!stopping && env->CallBooleanMethod(entries, hasMore) && !env->ExceptionCheck()) {
        LocalFrame inner(env, 8);
        jobject entry = env->CallObjectMethod(entries, next);
        auto entryName = static_cast<jstring>(call(entry, "getName", "()Ljava/lang/String;"));
        std::optional<std::string> name = entryName ? stringFromJava(env, entryName) : std::nullopt;
        if (!name || name->size() < 7 || name->compare(name->size() - 6, 6, ".class") != 0 ||
            name->find("module-info") != std::string::npos || (!prefix.empty() && name->rfind(prefix, 0) != 0))
            continue;
        std::string binary = name->substr(0, name->size() - 6);
        for (char& c : binary)
            if (c == '/') c = '.';
        // Loaded and linked, not initialized: no static code of the driver runs.
        env->CallStaticObjectMethod(classClass, forName, newJavaString(env, binary), JNI_FALSE, loader);
        env->ExceptionClear();
    }
    if (jmethodID close = env->GetMethodID(jarClass, "close", "()V")) env->CallVoidMethod(jar, close);
    env->ExceptionClear();
}

// PostgreSQL proves a password by SCRAM: thousands of rounds of HMAC-SHA-256
// through the JDK's Mac, which run slowly until the JVM has compiled them.
// Rounds of the same Mac over made-up bytes, with a key of their own,
// compile them before the user's first Connect.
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

// A folder of the warm-up's own under the temporary directory, removed with
// what the driver wrote into it.
class WarmUpFolder {
public:
    WarmUpFolder() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "signbox-warm-up-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~WarmUpFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

std::optional<std::string> warmDriver(const ConnectionRequest& request, const std::function<void()>& ready,
                                      const std::atomic<bool>& stopping) {
    ClassPathCheck classPath = checkClassPath(splitClassPath(request.extraClasspath), defaultDriverArchives());
    JavaThreadAttachment attachment(request);
    JNIEnv* env = attachment.env();
    if (!env) return attachment.failureReason();
    LocalFrame frame(env, 64);
    std::string reason;
    if (!defaultDriverLoader(env, reason)) return reason;
    if (request.driverClassName.empty()) return std::nullopt;
    // A class path with missing entries is the check's to report; loading
    // from what is left could warm a different copy of the driver.
    if (std::optional<std::string> problem = classPathProblem(classPath)) return problem;
    // The warm-up is given no user name, password or URL: nothing to mask.
    jobject driver = resolveDriver(env, request, classPath, {}, reason);
    if (!driver) return reason;
    if (std::optional<std::string> url = inMemoryURL(request.driverClassName)) {
        if (auto failure = openAndClose(env, driver, request, *url, "sa", "", {})) return failure;
    }
    // A database kept in files, as the embedded ones a user has are, takes
    // code of its own (the file store): a private one of the warm-up's in the
    // temporary directory loads it.
    if (WarmUpFolder folder; !folder.path().empty()) {
        if (std::optional<std::string> url = privateFileURL(request.driverClassName, folder.path())) {
            if (auto failure = openAndClose(env, driver, request, *url, "sa", "", {})) return failure;
        }
    }  // the folder is gone before the check may start
    // From here on a check need not wait: what follows only saves a server
    // driver's first connection time, and a check may run beside it.
    ready();
    // A server driver goes as far as it can without a server: to a loopback
    // port where nothing listens, which refuses it at once.
    if (std::optional<std::string> url = refusedLoopbackURL(request.driverClassName)) {
        (void)openAndClose(env, driver, request, *url, "warm-up", "", {});
        if (!stopping) loadDriverClasses(env, driver, stopping);
        if (!stopping) warmPasswordHashing(env);
    }
    return std::nullopt;
}

}  // namespace jdbc
