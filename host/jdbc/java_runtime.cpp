#include "host/jdbc/java_runtime.h"
#include "host/jdbc/adaptor_texts.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "host/jdbc/class_data_archive.h"
#include "host/jdbc/class_path.h"
#include "host/jdbc/crash_log.h"
#include "host/jdbc/jni_support.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/time_zone.h"

namespace fs = std::filesystem;

namespace jdbc {

namespace {

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);
using GetCreatedJavaVMs = jint(JNICALL*)(JavaVM**, jsize, jsize*);

// Where libjvm sits inside a Java home: JDK 9 and later, then the old JRE
// layout of Java 8.
constexpr const char* kLibraryPlaces[] = {"lib/server/libjvm.so", "jre/lib/amd64/server/libjvm.so",
                                          "jre/lib/aarch64/server/libjvm.so"};

// The JVM's own messages while it is being created; they say why a creation
// failed ("Unrecognized option: ..."). Guarded by g_creationMutex.
std::string g_creationOutput;
bool g_collectingCreationOutput = false;

std::mutex g_creationMutex;
std::atomic<JavaVM*> g_vm{nullptr};
std::atomic<bool> g_creationBegun{false};
// The archiver's JVM: its libjvm and options as the host it works for has
// them, instead of this process's own. Guarded by g_creationMutex.
std::optional<JavaVMCreation> g_creationForArchiver;
// A creation that failed for good: HotSpot cannot be created again in the
// same process after a failed attempt. A missing libjvm is not remembered,
// so installing Java while the host runs helps.
std::string g_permanentFailure;

std::mutex g_outputMutex;
std::string g_partialLine;

// The JVM writes its warnings through this hook instead of standard error,
// a piece of a line at a time; whole lines go to the platform's log.
jint JNICALL forwardJavaOutput(FILE* stream, const char* format, va_list arguments) {
    char buffer[2048];
    int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length < 0) return length;
    std::string text(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
    std::lock_guard lock(g_outputMutex);
    g_partialLine += text;
    std::size_t newline;
    while ((newline = g_partialLine.find('\n')) != std::string::npos) {
        std::string line = g_partialLine.substr(0, newline);
        g_partialLine.erase(0, newline + 1);
        if (line.empty()) continue;
        if (g_collectingCreationOutput) g_creationOutput += (g_creationOutput.empty() ? "" : " ") + line;
        ns::logMessage("Java: " + line);
    }
    return length;
}

// Java code that calls System.exit ends the host; the JVM cannot be talked
// out of it, but the log then says where the end came from.
void JNICALL reportJavaExit(jint code) {
    ns::logMessage("The Java virtual machine is ending the process (status " + std::to_string(code) + ").");
}

std::string joinPaths(const std::vector<std::string>& paths) {
    std::string joined;
    for (const auto& p : paths) joined += (joined.empty() ? "" : ":") + p;
    return joined;
}

// Creates the JVM, or finds the one the process already has. Returns the
// reason for the user on failure. `driver` is the archived driver the JVM is
// first created for, or empty. Called with g_creationMutex held.
std::string createJavaVM(const std::vector<std::string>& javaHomes, const std::string& driver, JNIEnv** env) {
    std::optional<JavaVMCreation> creation = g_creationForArchiver;
    if (!creation) {
        std::string reason;
        creation = processJavaVMCreation(javaHomes, reason);
        if (!creation) return reason;
    }
    const std::string& library = creation->library;

    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* error = ::dlerror();
        return adaptorText("The Java runtime %@ cannot be loaded: %@.", library,
                           error ? std::string(error) : adaptorText("unknown error"));
    }
    auto create = reinterpret_cast<CreateJavaVM>(::dlsym(handle, "JNI_CreateJavaVM"));
    auto getCreated = reinterpret_cast<GetCreatedJavaVMs>(::dlsym(handle, "JNI_GetCreatedJavaVMs"));
    if (!create || !getCreated) return adaptorText("The Java runtime %@ lacks the invocation interface.", library);

    JavaVM* existing = nullptr;
    jsize count = 0;
    if (getCreated(&existing, 1, &count) == JNI_OK && count > 0 && existing) {
        g_vm = existing;
        return {};
    }

    std::vector<std::string> strings = creation->options;
    // The archive a separate process made for these very options, when it
    // is there and whole; the archiver is started otherwise.
    ArchiveChoice archive;
    if (!g_creationForArchiver) archive = chooseClassDataArchive(library, strings, driver);
    strings.insert(strings.end(), archive.options.begin(), archive.options.end());

    prepareCrashLog(strings);
    std::vector<JavaVMOption> options;
    for (auto& s : strings) options.push_back({s.data(), nullptr});
    options.push_back({const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&forwardJavaOutput)});
    options.push_back({const_cast<char*>("exit"), reinterpret_cast<void*>(&reportJavaExit)});

    JavaVMInitArgs arguments{};
    arguments.version = JNI_VERSION_1_8;
    arguments.nOptions = static_cast<jint>(options.size());
    arguments.options = options.data();
    arguments.ignoreUnrecognized = JNI_FALSE;

    // Creation sets the C locale from the environment (setlocale(LC_ALL, "")),
    // which would make the host write "1,5" for 1.5 and stop reading numbers
    // at a comma; the host's locale is put back at once.
    std::string savedLocale = std::setlocale(LC_ALL, nullptr) ? std::setlocale(LC_ALL, nullptr) : "C";
    {
        std::lock_guard lock(g_outputMutex);
        g_collectingCreationOutput = true;
        g_creationOutput.clear();
    }
    JavaVM* vm = nullptr;
    jint status = create(&vm, reinterpret_cast<void**>(env), &arguments);
    std::setlocale(LC_ALL, savedLocale.c_str());
    std::string output;
    {
        std::lock_guard lock(g_outputMutex);
        g_collectingCreationOutput = false;
        output.swap(g_creationOutput);
    }

    if (status != JNI_OK || !vm) {
        std::string reason = output.empty()
                                 ? adaptorText("The Java virtual machine (%@) could not be started (error %@).", library,
                                               std::to_string(status))
                                 : adaptorText("The Java virtual machine (%@) could not be started (error %@): %@",
                                               library, std::to_string(status), output);
        for (const char* variable : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS"}) {
            const char* value = std::getenv(variable);
            if (value && *value) reason += adaptorText(" The environment sets %@, which applies to it.", variable);
        }
        g_permanentFailure = reason;
        return reason;
    }
    g_vm = vm;
    afterJavaVMCreation(archive);
    return {};
}

}  // namespace

std::optional<JavaVMCreation> processJavaVMCreation(const std::vector<std::string>& javaHomes, std::string& reason) {
    const char* javaHomeVariable = std::getenv("JAVA_HOME");
    std::vector<std::string> homes = javaHomes.empty() ? standardJavaHomes(javaHomeVariable) : javaHomes;
    std::optional<std::string> library = findJavaVMLibrary(homes);
    if (!library) {
        reason = adaptorText("No Java runtime was found, so the connection cannot be checked. Install Debian's "
                             "openjdk-17-jre-headless or set JAVA_HOME to a Java home (looked in %@).",
                             joinForReading(homes));
        return std::nullopt;
    }
    std::string classPath = joinPaths(ns::Bundle::javaClassPathOfLoadedBundles());
    std::string zoneID;
    if (std::optional<ns::TimeZone> zone = ns::TimeZone::defaultTimeZone())
        zoneID = javaTimeZoneID(zone->name(), zone->secondsFromGMT());
    return JavaVMCreation{*library, javaVMOptionStrings(classPath, zoneID, crashLogOptions(crashLogFolder()))};
}

void setJavaVMCreationForArchiver(JavaVMCreation creation) {
    std::lock_guard lock(g_creationMutex);
    g_creationForArchiver = std::move(creation);
}

bool destroyJavaVM() {
    std::lock_guard lock(g_creationMutex);
    JavaVM* vm = g_vm.exchange(nullptr);
    if (!vm) return false;
    g_permanentFailure = adaptorText("The Java virtual machine has ended.");
    return vm->DestroyJavaVM() == JNI_OK;
}

bool makeClassDataArchive(const std::string& driver, const std::vector<std::string>& javaHomes) {
    std::string reason;
    std::optional<JavaVMCreation> creation = processJavaVMCreation(javaHomes, reason);
    if (!creation) return false;
    std::optional<ArchiverJob> job = archiverJobFor(creation->library, creation->options, driver);
    if (!job || !prepareArchiveFolder(job->folder)) return false;
    return runArchiver(*job, ArchiverWait::UntilDone) &&
           findVerifiedArchive(job->folder, job->fingerprint, job->driver);
}

std::vector<std::string> standardJavaHomes(const char* javaHomeVariable) {
    std::vector<std::string> homes;
    if (javaHomeVariable && *javaHomeVariable) homes.emplace_back(javaHomeVariable);
    homes.emplace_back("/usr/lib/jvm/default-java");
    std::error_code error;
    fs::path java = fs::canonical("/usr/bin/java", error);
    if (!error && java.has_parent_path() && java.parent_path().filename() == "bin")
        homes.push_back(java.parent_path().parent_path().string());
    homes.emplace_back("/usr/lib/jvm/java-17-openjdk-amd64");
    homes.emplace_back("/usr/lib/jvm/java-17-openjdk-arm64");
    std::vector<std::string> unique;
    for (auto& h : homes)
        if (std::find(unique.begin(), unique.end(), h) == unique.end()) unique.push_back(h);
    return unique;
}

std::optional<std::string> findJavaVMLibrary(const std::vector<std::string>& homes) {
    for (const auto& home : homes) {
        for (const char* place : kLibraryPlaces) {
            std::string path = home + "/" + place;
            if (::access(path.c_str(), R_OK) == 0) return path;
        }
    }
    return std::nullopt;
}

std::string javaTimeZoneID(const std::string& name, int secondsFromGMT) {
    bool fixedOffsetName = name.empty() || name.rfind("GMT", 0) == 0 || name.rfind("UTC", 0) == 0;
    if (!fixedOffsetName || name == "GMT" || name == "UTC") return name.empty() ? "GMT" : name;
    if (secondsFromGMT == 0) return "GMT";
    int magnitude = secondsFromGMT < 0 ? -secondsFromGMT : secondsFromGMT;
    char text[16];
    std::snprintf(text, sizeof text, "GMT%c%02d:%02d", secondsFromGMT < 0 ? '-' : '+', magnitude / 3600,
                  (magnitude / 60) % 60);
    return text;
}

constexpr const char* kNoClassPath = "/dev/null/no-classes";

std::vector<std::string> javaVMOptionStrings(const std::string& classPath, const std::string& timeZoneID,
                                             const std::vector<std::string>& crashLog) {
    // -Xrs leaves the host's signal handlers (SIGTERM, SIGINT) alone; the
    // serial collector and a small heap suit a process that only opens and
    // closes connections. The JVM holds the passwords typed, so it lets no
    // other process in: no attach socket (/tmp/.java_pid<pid>, through which
    // any process of the user could have it dump its heap) and no perf data
    // file in /tmp. What HotSpot says itself goes to standard error, never
    // to the standard output that carries the host's result: among it, when
    // it crashes, where its crash log is.
    std::vector<std::string> options = {"-Xrs",
                                        "-XX:+UseSerialGC",
                                        "-Xms16m",
                                        "-Xmx128m",
                                        "-XX:+DisableAttachMechanism",
                                        "-XX:-UsePerfData",
                                        "-XX:+DisplayVMOutputToStderr",
                                        "-Djava.awt.headless=true"};
    options.insert(options.end(), crashLog.begin(), crashLog.end());
    // A JVM told no class path, or an empty one, takes the working folder
    // for it, and the drivers' loaders ask that class path first: a class
    // file in the folder the host was started in would run in place of a
    // driver. Without a class path of the bundles', it is one entry that
    // can never exist, as nothing can be below /dev/null; the class-data
    // archive passes over an entry that does not exist.
    options.push_back("-Djava.class.path=" + (classPath.empty() ? std::string(kNoClassPath) : classPath));
    if (!timeZoneID.empty()) options.push_back("-Duser.timezone=" + timeZoneID);
    return options;
}

JavaThreadAttachment::JavaThreadAttachment(const ConnectionRequest& request)
    : JavaThreadAttachment(request.javaHomes,
                           archivedDriver(request.driverClassName, request.extraClasspath).value_or("")) {}

JavaThreadAttachment::JavaThreadAttachment(const std::vector<std::string>& javaHomes, const std::string& driver) {
    JavaVM* vm = g_vm.load();
    if (!vm) {
        std::lock_guard lock(g_creationMutex);
        vm = g_vm.load();
        if (!vm) {
            if (!g_permanentFailure.empty()) {
                m_failureReason = g_permanentFailure;
                return;
            }
            // Creation attaches the creating thread; it is detached like any
            // other when this attachment ends.
            JNIEnv* env = nullptr;
            g_creationBegun = true;
            m_failureReason = createJavaVM(javaHomes, driver, &env);
            if (!m_failureReason.empty()) return;
            vm = g_vm.load();
            if (env) {
                m_env = env;
                m_detachAtEnd = true;
                return;
            }
        }
    }
    // A thread that is attached already (by an enclosing attachment, or by
    // the host) stays attached when this one ends.
    if (vm->GetEnv(reinterpret_cast<void**>(&m_env), JNI_VERSION_1_8) == JNI_OK && m_env) return;
    JavaVMAttachArgs arguments{JNI_VERSION_1_8, const_cast<char*>("signbox-jdbc"), nullptr};
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&m_env), &arguments) != JNI_OK || !m_env) {
        m_env = nullptr;
        m_failureReason = adaptorText("This thread cannot join the Java virtual machine.");
        return;
    }
    m_detachAtEnd = true;
}

JavaThreadAttachment::~JavaThreadAttachment() {
    if (m_env) m_env->ExceptionClear();
    if (m_detachAtEnd) g_vm.load()->DetachCurrentThread();
}

bool javaVMIsRunning() { return g_vm.load() != nullptr; }

bool javaVMCreationBegun() { return g_creationBegun.load(); }

std::optional<std::string> javaSystemProperty(JNIEnv* env, const std::string& name) {
    LocalFrame frame(env);
    jclass system = env->FindClass("java/lang/System");
    jmethodID getProperty =
        system ? env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;") : nullptr;
    jstring key = getProperty ? newJavaString(env, name) : nullptr;
    if (!key) {
        env->ExceptionClear();
        return std::nullopt;
    }
    auto value = static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return std::nullopt;
    }
    return stringFromJava(env, value);
}

}  // namespace jdbc
