#include "host/jdbc/connection_check.h"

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
    return std::string(entries.size() == 1 ? "The class path entry " : "The class path entries ") +
           joinForReading(entries) + (entries.size() == 1 ? one : many);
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

// Where the driver class `name`, or a driver for `url`, can be had: the
// package of a default driver, a default driver that takes the URL, or a
// Debian package with one. Empty when nothing is known of either.
std::string whereADriverIs(const std::string& name, const std::string& url) {
    // A default driver whose package is not installed.
    if (const KnownDriver* own = knownDriver(name))
        return std::string(" Debian's package ") + own->debianPackage + " provides it.";
    if (const KnownDriver* known = knownDriverForURL(url))
        return " The default driver " + std::string(known->classNames.front()) + " (Debian's package " +
               known->debianPackage + ") takes " + url.substr(0, url.find(':', 5) + 1) + " URLs.";
    const PackagedDriver* packaged = packagedDriverForURL(url);
    if (!packaged) return "";
    const std::string urls = "jdbc:" + std::string(packaged->subprotocol) + ": URLs";
    if (!packaged->debianPackage) return " No Debian package provides a driver for " + urls + ".";
    return " For " + urls + ", Debian's package " + packaged->debianPackage + " provides the driver " +
           packaged->className + " (" + packaged->archivePath +
           ", to be named in the extra class path), which takes URLs of the form " + packaged->urlForm + ".";
}

std::string notFoundReason(const std::string& name, const std::string& url, const std::vector<std::string>& extra) {
    std::vector<std::string> defaults = defaultLoaderArchives();
    std::string where = defaults.empty() ? "no default drivers are installed"
                                         : "it is not among the default drivers (" + joinForReading(defaults) + ")";
    if (!extra.empty()) return "The driver class " + name + " was not found: it is not in the extra class path (" +
                               joinForReading(extra) + "), and " + where + "." + whereADriverIs(name, url);
    return "The driver class " + name + " was not found: " + where + "." + whereADriverIs(name, url);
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
    const std::vector<std::string> secrets = secretsOfConnection(request.password, request.url);
    std::string reason;
    jobject driver = resolveDriver(env, request, classPath, secrets, reason);
    if (!driver) return reason;
    return openAndClose(env, driver, request, request.url, request.username, request.password, secrets);
}

}  // namespace

namespace detail {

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
    for (const auto& [key, value] : timeoutPropertiesFor(request.driverClassName, request.timeout))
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

}  // namespace detail

std::optional<std::string> checkConnection(const ConnectionRequest& request) {
    if (request.driverClassName.empty())
        return std::string("No driver class is given: the connection needs the class name of its JDBC driver.");
    ClassPathCheck classPath = checkClassPath(splitClassPath(request.extraClasspath), defaultDriverArchives());
    if (std::optional<std::string> problem = classPathProblem(classPath)) return problem;

    JavaThreadAttachment attachment(request);
    if (!attachment.env()) return attachment.failureReason();
    return connectThroughDriver(attachment.env(), request, classPath);
}

}  // namespace jdbc
