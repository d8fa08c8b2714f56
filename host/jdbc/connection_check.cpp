#include "host/jdbc/connection_check.h"
#include "host/jdbc/adaptor_texts.h"

#include <chrono>
#include <map>
#include <mutex>

#include "host/jdbc/class_path.h"
#include "host/jdbc/driver_loaders.h"
#include "host/jdbc/driver_steps.h"
#include "host/jdbc/driver_text.h"
#include "host/jdbc/java_runtime.h"
#include "host/jdbc/jni_support.h"
#include "host/jdbc/known_drivers.h"
#include "platform/dqaccess/url_secrets.h"

namespace jdbc {

using detail::classPathProblem;
using detail::openAndClose;
using detail::resolveDriver;

namespace {

std::string sentenceAboutEntries(const std::vector<std::string>& entries, const char* one, const char* many) {
    return adaptorText(entries.size() == 1 ? one : many, joinForReading(entries));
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
            reason = adaptorText("The driver class %@ cannot be loaded: %@", name, driverSaid(env, failure, secrets));
        }
        return nullptr;
    }
    return cls;
}

// Where the driver class `name`, or a driver for `url`, can be had: the
// package of a default driver, a default driver that takes the URL, or a
// Debian package with one. Empty when nothing is known of either.
std::string whereADriverIs(const std::string& name, const std::string& url) {
    // A default driver whose package is not installed.
    if (const KnownDriver* own = knownDriver(name))
        return " " + adaptorText("Debian's package %@ provides it.", own->debianPackage);
    if (const KnownDriver* known = knownDriverForURL(url))
        return " " + adaptorText("The default driver %@ (Debian's package %@) takes %@ URLs.", known->classNames.front(),
                                 known->debianPackage, url.substr(0, url.find(':', 5) + 1));
    const PackagedDriver* packaged = packagedDriverForURL(url);
    if (!packaged) return "";
    const std::string prefix = "jdbc:" + std::string(packaged->subprotocol) + ":";
    if (!packaged->debianPackage)
        return " " + adaptorText("No Debian package provides a driver for %@ URLs.", prefix);
    return " " + adaptorText("For %@ URLs, Debian's package %@ provides the driver %@ (%@, to be named in the extra "
                             "class path), which takes URLs of the form %@.",
                             prefix, packaged->debianPackage, packaged->className, packaged->archivePath,
                             packaged->urlForm);
}

std::string notFoundReason(const std::string& name, const std::string& url, const std::vector<std::string>& extra) {
    std::vector<std::string> defaults = defaultLoaderArchives();
    std::string where = defaults.empty() ? adaptorText("no default drivers are installed")
                                         : adaptorText("it is not among the default drivers (%@)", joinForReading(defaults));
    if (!extra.empty())
        return adaptorText("The driver class %@ was not found: it is not in the extra class path (%@), and %@.", name,
                           joinForReading(extra), where) +
               whereADriverIs(name, url);
    return adaptorText("The driver class %@ was not found: %@.", name, where) + whereADriverIs(name, url);
}

// Sets the system properties a default driver reads as it loads, unless the
// process has them already.
void setDriverSystemProperties(JNIEnv* env, const std::string& driverClassName) {
    const KnownDriver* driver = knownDriver(driverClassName);
    if (!driver || driver->systemProperties.empty()) return;
    LocalFrame frame(env, 16);
    jclass systemClass = env->FindClass("java/lang/System");
    jmethodID getProperty =
        systemClass ? env->GetStaticMethodID(systemClass, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;")
                    : nullptr;
    jmethodID setProperty =
        systemClass ? env->GetStaticMethodID(systemClass, "setProperty",
                                             "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;")
                    : nullptr;
    for (const auto& [name, value] : driver->systemProperties) {
        if (!getProperty || !setProperty) break;
        jstring javaName = newJavaString(env, name);
        jobject present = javaName ? env->CallStaticObjectMethod(systemClass, getProperty, javaName) : nullptr;
        jstring javaValue = javaName && !present && !env->ExceptionCheck() ? newJavaString(env, value) : nullptr;
        if (javaValue) env->CallStaticObjectMethod(systemClass, setProperty, javaName, javaValue);
    }
    // A property that cannot be set leaves the driver's own default.
    env->ExceptionClear();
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

// The properties of one connect: user, password and the driver's time bounds.
// Null with a Java exception pending when they cannot be built.
jobject connectionProperties(JNIEnv* env, const ConnectionRequest& request, const std::string& username,
                             const std::string& password) {
    jclass propertiesClass = env->FindClass("java/util/Properties");
    jmethodID propertiesInit = env->GetMethodID(propertiesClass, "<init>", "()V");
    jmethodID setter =
        env->GetMethodID(propertiesClass, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Object;");
    jobject properties = env->NewObject(propertiesClass, propertiesInit);
    bool built = properties != nullptr;
    if (built && !username.empty()) built = setProperty(env, properties, setter, "user", username);
    if (built && !password.empty()) built = setProperty(env, properties, setter, "password", password);
    for (const auto& [key, value] : timeoutPropertiesFor(request.driverClassName, request.timeout))
        if (built) built = setProperty(env, properties, setter, key, value);
    return built ? properties : nullptr;
}

// Driver.connect(url, properties); what it throws is left pending.
jobject connectThrough(JNIEnv* env, jobject driver, const std::string& url, jobject properties) {
    jclass driverInterface = env->FindClass("java/sql/Driver");
    jmethodID connect =
        env->GetMethodID(driverInterface, "connect", "(Ljava/lang/String;Ljava/util/Properties;)Ljava/sql/Connection;");
    jstring javaURL = newJavaString(env, url);
    return javaURL ? env->CallObjectMethod(driver, connect, javaURL, properties) : nullptr;
}

// What the driver says when it is asked again with made-up secrets of the
// same shape (see driver_text.h); none when it says nothing to compare
// with: the decoys let it in, it does not take their URL, or no decoy can
// stand for a secret.
std::optional<std::string> saidForDecoys(JNIEnv* env, jobject driver, const ConnectionRequest& request,
                                         const std::string& url, const std::string& username,
                                         const std::string& password) {
    LocalFrame frame(env, 16);
    const DecoyConnection decoy = decoyConnection(password, url);
    if (!decoy.usable) return std::nullopt;
    jobject properties = connectionProperties(env, request, username, decoy.password);
    if (!properties) {
        env->ExceptionClear();
        return std::nullopt;
    }
    jobject connection = connectThrough(env, driver, decoy.url, properties);
    if (jthrowable failure = takePendingException(env)) return reasonFromThrowable(env, failure);
    if (connection) {
        jmethodID close = env->GetMethodID(env->FindClass("java/sql/Connection"), "close", "()V");
        env->CallVoidMethod(connection, close);
        env->ExceptionClear();
    }
    return std::nullopt;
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



std::optional<std::string> connectThroughDriver(JNIEnv* env, const ConnectionRequest& request,
                                                const ClassPathCheck& classPath) {
    LocalFrame frame(env, 64);
    std::string reason;
    // Loading and making the driver happen before it is given the URL or
    // the password, so what it says then cannot repeat them: its words stay
    // whole, whatever the password is.
    jobject driver = resolveDriver(env, request, classPath, {}, reason);
    if (!driver) return reason;
    return openAndClose(env, driver, request, request.url, request.username, request.password,
                        secretsOfConnection(request.password, request.url));
}

}  // namespace

namespace detail {

std::optional<std::string> classPathProblem(const ClassPathCheck& check) {
    std::string reason;
    if (!check.missing.empty())
        reason = sentenceAboutEntries(check.missing, "The class path entry %@ does not exist.",
                                      "The class path entries %@ do not exist.");
    if (!check.unreadable.empty()) {
        if (!reason.empty()) reason += " ";
        reason += sentenceAboutEntries(check.unreadable, "The class path entry %@ cannot be read.",
                                       "The class path entries %@ cannot be read.");
    }
    if (reason.empty()) return std::nullopt;
    return reason;
}

jobject resolveDriver(JNIEnv* env, const ConnectionRequest& request, const ClassPathCheck& classPath,
                      const std::vector<std::string>& secrets, std::string& reason) {
    jobject defaultLoader = defaultDriverLoader(env, reason);
    if (!defaultLoader) return nullptr;

    setDriverSystemProperties(env, request.driverClassName);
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
        reason = notFoundReason(request.driverClassName, request.url, classPath.usable);
        return nullptr;
    }

    jclass driverInterface = env->FindClass("java/sql/Driver");
    if (!driverInterface) {
        reason = reasonFromThrowable(env, takePendingException(env));
        return nullptr;
    }
    if (!env->IsAssignableFrom(driverClass, driverInterface)) {
        reason = adaptorText("The class %@ is not a JDBC driver: it does not implement java.sql.Driver.",
                             request.driverClassName);
        return nullptr;
    }

    jobject driver = cachedDriver(env, loader, request.driverClassName);
    if (driver) return driver;
    jmethodID constructor = env->GetMethodID(driverClass, "<init>", "()V");
    if (!constructor) {
        env->ExceptionClear();
        reason = adaptorText("The driver class %@ has no constructor without arguments.", request.driverClassName);
        return nullptr;
    }
    driver = env->NewObject(driverClass, constructor);
    if (jthrowable failure = takePendingException(env)) {
        reason = adaptorText("The driver %@ cannot be created: %@", request.driverClassName,
                             driverSaid(env, failure, secrets));
        return nullptr;
    }
    return keepDriver(env, loader, request.driverClassName, driver);
}

std::optional<std::string> openAndClose(JNIEnv* env, jobject driver, const ConnectionRequest& request,
                                        const std::string& url, const std::string& username,
                                        const std::string& password, const std::vector<std::string>& secrets) {
    jobject properties = connectionProperties(env, request, username, password);
    if (!properties)
        return adaptorText("The connection properties cannot be built: %@",
                           reasonFromThrowable(env, takePendingException(env)));

    const auto started = std::chrono::steady_clock::now();
    jobject connection = connectThrough(env, driver, url, properties);
    if (jthrowable failure = takePendingException(env)) {
        std::string said = reasonFromThrowable(env, failure);
        const std::string driverKey = request.driverClassName + "\n" + request.extraClasspath;
        if (!holdsSecret(said, secrets) || isKnownWording(driverKey, said)) return said;
        // Asking again costs the driver's time once more: only when the first
        // answer came well inside the bound, so that the user still gets an
        // answer and not "did not answer".
        if (std::chrono::steady_clock::now() - started <= request.timeout / 4) {
            if (std::optional<std::string> decoySaid = saidForDecoys(env, driver, request, url, username, password)) {
                if (*decoySaid == said) rememberWording(driverKey, said);
                return maskSecretsComparing(said, secrets, *decoySaid);
            }
        }
        return maskSecrets(std::move(said), secrets);
    }
    if (!connection)
        return adaptorText("The driver %@ does not accept the URL %@.", request.driverClassName, dq::redactedURL(url));

    jclass connectionInterface = env->FindClass("java/sql/Connection");
    jmethodID close = env->GetMethodID(connectionInterface, "close", "()V");
    env->CallVoidMethod(connection, close);
    if (jthrowable failure = takePendingException(env))
        return adaptorText("The connection was opened but could not be closed: %@", driverSaid(env, failure, secrets));
    return std::nullopt;
}

}  // namespace detail

std::optional<std::string> checkConnection(const ConnectionRequest& request) {
    if (request.driverClassName.empty())
        return adaptorText("No driver class is given: the connection needs the class name of its JDBC driver.");
    ClassPathCheck classPath = checkClassPath(splitClassPath(request.extraClasspath), defaultDriverArchives());
    if (std::optional<std::string> problem = classPathProblem(classPath)) return problem;

    JavaThreadAttachment attachment(request);
    if (!attachment.env()) return attachment.failureReason();
    return connectThroughDriver(attachment.env(), request, classPath);
}

}  // namespace jdbc
