#include "host/jdbc/connection_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "host/jdbc/class_path.h"
#include "host/jdbc/driver_loaders.h"
#include "host/jdbc/driver_text.h"
#include "host/jdbc/java_runtime.h"
#include "host/jdbc/jni_support.h"
#include "platform/dqaccess/url_secrets.h"

namespace jdbc {

namespace {

std::string sentenceAboutEntries(const std::vector<std::string>& entries, const char* one, const char* many) {
    return std::string(entries.size() == 1 ? "The class path entry " : "The class path entries ") +
           joinForReading(entries) + (entries.size() == 1 ? one : many);
}

std::optional<std::string> classPathProblem(const ClassPathCheck& check) {
    std::string reason;
    if (!check.missing.empty()) reason = sentenceAboutEntries(check.missing, " does not exist.", " do not exist.");
    if (!check.unreadable.empty()) {
        if (!reason.empty()) reason += " ";
        reason += sentenceAboutEntries(check.unreadable, " cannot be read.", " cannot be read.");
    }
    if (reason.empty()) return std::nullopt;
    return reason;
}

// What a driver's failure says, with the connection's secrets masked.
std::string driverSaid(JNIEnv* env, jthrowable failure, const std::vector<std::string>& secrets) {
    return maskSecrets(reasonFromThrowable(env, failure), secrets);
}

// Loads `name` through `loader`. Null with `notFound` true when the loader
// does not have the class, or with `reason` set when it has it but cannot
// load it (a failing static initializer, a missing dependency).
jclass loadClass(JNIEnv* env, jobject loader, const std::string& name, const std::vector<std::string>& secrets,
                 bool& notFound, std::string& reason) {
    notFound = false;
    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID forName = env->GetStaticMethodID(classClass, "forName",
                                               "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
    jstring javaName = newJavaString(env, name);
    auto cls = javaName ? static_cast<jclass>(env->CallStaticObjectMethod(classClass, forName, javaName, JNI_TRUE, loader))
                        : nullptr;
    if (jthrowable failure = takePendingException(env)) {
        jclass notFoundClass = env->FindClass("java/lang/ClassNotFoundException");
        if (notFoundClass && env->IsInstanceOf(failure, notFoundClass)) {
            notFound = true;
        } else {
            reason = "The driver class " + name + " cannot be loaded: " + driverSaid(env, failure, secrets);
        }
        return nullptr;
    }
    return cls;
}

std::string notFoundReason(const std::string& name, const std::vector<std::string>& extra) {
    std::vector<std::string> defaults = defaultLoaderArchives();
    std::string where = defaults.empty() ? "no default drivers are installed"
                                         : "it is not among the default drivers (" + joinForReading(defaults) + ")";
    if (!extra.empty()) return "The driver class " + name + " was not found: it is not in the extra class path (" +
                               joinForReading(extra) + "), and " + where + ".";
    return "The driver class " + name + " was not found: " + where + ".";
}

bool setProperty(JNIEnv* env, jobject properties, jmethodID setter, const std::string& key, const std::string& value) {
    jstring javaKey = newJavaString(env, key);
    jstring javaValue = javaKey ? newJavaString(env, value) : nullptr;
    if (!javaValue) return false;
    env->CallObjectMethod(properties, setter, javaKey, javaValue);
    env->DeleteLocalRef(javaKey);
    // The password's Java string stays in the heap until it is collected;
    // the reference at least goes at once.
    env->DeleteLocalRef(javaValue);
    return !env->ExceptionCheck();
}

// One driver object per loader and class for the life of the process, as
// DriverManager keeps them: drivers are shared by design, and some cache
// work per object (the PostgreSQL driver reads its default properties from
// the class path once per object).
std::mutex g_driversMutex;
std::map<std::pair<jobject, std::string>, jobject> g_drivers;

jobject cachedDriver(JNIEnv* env, jobject loader, const std::string& name) {
    std::lock_guard lock(g_driversMutex);
    auto found = g_drivers.find({loader, name});
    return found == g_drivers.end() ? nullptr : env->NewLocalRef(found->second);
}

// Returns the driver to use: `driver`, or the one another thread kept first.
jobject keepDriver(JNIEnv* env, jobject loader, const std::string& name, jobject driver) {
    std::lock_guard lock(g_driversMutex);
    auto [entry, added] = g_drivers.try_emplace({loader, name}, nullptr);
    if (added) entry->second = env->NewGlobalRef(driver);
    return env->NewLocalRef(entry->second);
}

// The driver object `request` names, loaded the way a check loads it: from
// the extra class path first, then from the default drivers. A local
// reference, or null with `reason` set.
jobject resolveDriver(JNIEnv* env, const ConnectionRequest& request, const ClassPathCheck& classPath,
                      const std::vector<std::string>& secrets, std::string& reason) {
    jobject defaultLoader = defaultDriverLoader(env, reason);
    if (!defaultLoader) return nullptr;

    jclass driverClass = nullptr;
    jobject loader = nullptr;
    bool notFound = true;
    if (!classPath.usable.empty()) {
        loader = extraDriverLoader(env, classPath.usable, reason);
        if (!loader) return nullptr;
        driverClass = loadClass(env, loader, request.driverClassName, secrets, notFound, reason);
        if (!reason.empty()) return nullptr;
    }
    if (!driverClass) {
        loader = defaultLoader;
        driverClass = loadClass(env, loader, request.driverClassName, secrets, notFound, reason);
        if (!reason.empty()) return nullptr;
    }
    if (!driverClass) {
        reason = notFoundReason(request.driverClassName, classPath.usable);
        return nullptr;
    }

    jclass driverInterface = env->FindClass("java/sql/Driver");
    if (!driverInterface) {
        reason = reasonFromThrowable(env, takePendingException(env));
        return nullptr;
    }
    if (!env->IsAssignableFrom(driverClass, driverInterface)) {
        reason = "The class " + request.driverClassName + " is not a JDBC driver: it does not implement java.sql.Driver.";
        return nullptr;
    }

    jobject driver = cachedDriver(env, loader, request.driverClassName);
    if (driver) return driver;
    jmethodID constructor = env->GetMethodID(driverClass, "<init>", "()V");
    if (!constructor) {
        env->ExceptionClear();
        reason = "The driver class " + request.driverClassName + " has no constructor without arguments.";
        return nullptr;
    }
    driver = env->NewObject(driverClass, constructor);
    if (jthrowable failure = takePendingException(env)) {
        reason = "The driver " + request.driverClassName + " cannot be created: " + driverSaid(env, failure, secrets);
        return nullptr;
    }
    return keepDriver(env, loader, request.driverClassName, driver);
}

// Opens a connection to `url` through `driver` and closes it again. What
// the driver says has `secrets` masked.
std::optional<std::string> openAndClose(JNIEnv* env, jobject driver, const ConnectionRequest& request,
                                        const std::string& url, const std::string& username,
                                        const std::string& password, const std::vector<std::string>& secrets) {
    jclass propertiesClass = env->FindClass("java/util/Properties");
    jmethodID propertiesInit = env->GetMethodID(propertiesClass, "<init>", "()V");
    jmethodID setter =
        env->GetMethodID(propertiesClass, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Object;");
    jobject properties = env->NewObject(propertiesClass, propertiesInit);
    bool built = properties != nullptr;
    if (built && !username.empty()) built = setProperty(env, properties, setter, "user", username);
    if (built && !password.empty()) built = setProperty(env, properties, setter, "password", password);
    for (const auto& [key, value] : timeoutProperties(request.driverClassName, request.timeout))
        if (built) built = setProperty(env, properties, setter, key, value);
    if (!built) return "The connection properties cannot be built: " + reasonFromThrowable(env, takePendingException(env));

    jclass driverInterface = env->FindClass("java/sql/Driver");
    jmethodID connect =
        env->GetMethodID(driverInterface, "connect", "(Ljava/lang/String;Ljava/util/Properties;)Ljava/sql/Connection;");
    jstring javaURL = newJavaString(env, url);
    jobject connection = javaURL ? env->CallObjectMethod(driver, connect, javaURL, properties) : nullptr;
    if (jthrowable failure = takePendingException(env)) return driverSaid(env, failure, secrets);
    if (!connection)
        return "The driver " + request.driverClassName + " does not accept the URL " + dq::redactedURL(url) + ".";

    jclass connectionInterface = env->FindClass("java/sql/Connection");
    jmethodID close = env->GetMethodID(connectionInterface, "close", "()V");
    env->CallVoidMethod(connection, close);
    if (jthrowable failure = takePendingException(env))
        return "The connection was opened but could not be closed: " + driverSaid(env, failure, secrets);
    return std::nullopt;
}

std::optional<std::string> connectThroughDriver(JNIEnv* env, const ConnectionRequest& request,
                                                const ClassPathCheck& classPath) {
    LocalFrame frame(env, 64);
    const std::vector<std::string> secrets = secretsOfConnection(request.password, request.url);
    std::string reason;
    jobject driver = resolveDriver(env, request, classPath, secrets, reason);
    if (!driver) return reason;
    return openAndClose(env, driver, request, request.url, request.username, request.password, secrets);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> timeoutProperties(const std::string& driverClassName,
                                                                   std::chrono::milliseconds timeout) {
    // The PostgreSQL driver ignores DriverManager's login timeout when called
    // directly, and with a listener that accepts and never answers it would
    // wait for ever. These two properties (in seconds) bound the connect and
    // every read. Its loginTimeout is left out: with it the driver runs each
    // connect on a thread of its own, which costs every validation. The wait
    // for the answer to the SSL request has a bound of its own (5 s by
    // default, in milliseconds): raised past ours, so that a silent server
    // meets our bound and its message, not the driver's "Read timed out".
    if (driverClassName != "org.postgresql.Driver") return {};
    long long seconds = (timeout.count() + 999) / 1000 + 2;
    std::string value = std::to_string(seconds);
    return {{"connectTimeout", value}, {"socketTimeout", value}, {"sslResponseTimeout", std::to_string(seconds * 1000)}};
}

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
    JavaThreadAttachment attachment(request.javaHomes);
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

std::optional<std::string> checkConnection(const ConnectionRequest& request) {
    if (request.driverClassName.empty())
        return std::string("No driver class is given: the connection needs the class name of its JDBC driver.");
    ClassPathCheck classPath = checkClassPath(splitClassPath(request.extraClasspath), defaultDriverArchives());
    if (std::optional<std::string> problem = classPathProblem(classPath)) return problem;

    JavaThreadAttachment attachment(request.javaHomes);
    if (!attachment.env()) return attachment.failureReason();
    return connectThroughDriver(attachment.env(), request, classPath);
}

}  // namespace jdbc
