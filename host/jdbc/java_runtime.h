// The Java virtual machine inside the host process: found at run time, so
// the host runs without Java; created once, on first use, and never destroyed
// (a JVM cannot be created again in a process once it has been destroyed).
#pragma once

#include <jni.h>

#include "host/jdbc/connection_check.h"
#include "host/jdbc/java_vm.h"

#include <optional>
#include <string>
#include <vector>

namespace jdbc {

/// The Java homes searched for libjvm when no list is given: $JAVA_HOME (when
/// `javaHomeVariable` is set and not empty), Debian's default-java, the home
/// of the `java` on /usr/bin, then Debian's OpenJDK 17.
std::vector<std::string> standardJavaHomes(const char* javaHomeVariable);

/// The first libjvm.so found under `homes`, in order; none when there is none.
std::optional<std::string> findJavaVMLibrary(const std::vector<std::string>& homes);

/// The zone name handed to Java as user.timezone for a zone of ours: region
/// names ("Europe/Berlin") and "GMT" pass as they are; any other fixed offset
/// becomes Java's custom form "GMT+01:30".
std::string javaTimeZoneID(const std::string& name, int secondsFromGMT);

/// The options the in-process JVM is created with, apart from the hooks.
/// `classPath` is the Java class path (the loaded bundles' archives), empty
/// for none; `timeZoneID` the default zone, empty for Java's own choice;
/// `crashLog` the options that say where a crash log goes (crash_log.h),
/// empty for HotSpot's own choice.
std::vector<std::string> javaVMOptionStrings(const std::string& classPath, const std::string& timeZoneID,
                                             const std::vector<std::string>& crashLog);

/// Where the process's JVM comes from and the options it is created with,
/// apart from the hooks and the class-data archive.
struct JavaVMCreation {
    std::string library;
    std::vector<std::string> options;
};

/// The creation this process's JVM gets: libjvm found under `javaHomes` (the
/// standard homes when empty), the loaded bundles' archives as class path and
/// the default zone. None when there is no libjvm, with `reason` for the user.
std::optional<JavaVMCreation> processJavaVMCreation(const std::vector<std::string>& javaHomes, std::string& reason);

/// For the class-data archiver: the JVM, when it is created, comes from
/// `creation` (the host's libjvm and options, with the archive to write), and
/// is handed no archive to read.
void setJavaVMCreationForArchiver(JavaVMCreation creation);

/// Ends the process's JVM, which makes HotSpot write the archive asked for
/// with -XX:ArchiveClassesAtExit. Only the archiver does this: no JVM can be
/// created in the process afterwards. Called on a thread not attached to it.
bool destroyJavaVM();

/// A thread's attachment to the process's JVM, made in the constructor and
/// undone in the destructor. The first attachment in the process creates the
/// JVM, looking for libjvm under `javaHomes` (the standard homes when empty);
/// later ones reuse it, whatever homes they name. Threads attach as daemons,
/// so one that never returns from a driver holds nothing up. Attachments
/// nest: only the one that attached the thread detaches it. A JVM created
/// for `driver` (one of the archived default drivers; empty for none) maps
/// that driver's class-data archive, or has one made (class_data_archive.h).
class JavaThreadAttachment {
public:
    explicit JavaThreadAttachment(const std::vector<std::string>& javaHomes = {}, const std::string& driver = {});
    /// For a check or warm-up of `request`: its Java homes, and its driver
    /// when that comes from the default archives.
    explicit JavaThreadAttachment(const ConnectionRequest& request);
    ~JavaThreadAttachment();
    JavaThreadAttachment(const JavaThreadAttachment&) = delete;
    JavaThreadAttachment& operator=(const JavaThreadAttachment&) = delete;

    /// The thread's JNI environment; null when the JVM is not available, and
    /// then failureReason() says why, in words for the user.
    JNIEnv* env() const { return m_env; }
    const std::string& failureReason() const { return m_failureReason; }

private:
    JNIEnv* m_env = nullptr;
    bool m_detachAtEnd = false;
    std::string m_failureReason;
};


/// A Java system property ("user.timezone"); none when unset.
std::optional<std::string> javaSystemProperty(JNIEnv* env, const std::string& name);

}  // namespace jdbc
