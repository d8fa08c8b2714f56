#include "host/jdbc/class_archiver.h"

#include <jvmti.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "host/jdbc/class_data_archive.h"
#include "host/jdbc/driver_warm_up.h"
#include "host/jdbc/java_runtime.h"
#include "platform/foundation/log.h"

namespace jdbc {

namespace {

// The whole run is bounded: a driver that hangs, or a JVM that does not end,
// must not leave a process behind for long. A run takes a few seconds.
constexpr std::chrono::seconds kTimeLimit{120};

constexpr const char* kWorkFolderPrefix = "making-";

// Those that wait for the archiver (tests, benchmarks) set
// SIGNBOX_CLASS_ARCHIVER_PRIORITY=normal, so that a machine busy with other
// tests does not starve it.
void lowerPriority() {
    const char* priority = std::getenv("SIGNBOX_CLASS_ARCHIVER_PRIORITY");
    if (priority && std::string(priority) == "normal") return;
    (void)::setpriority(PRIO_PROCESS, 0, 19);
    // Idle scheduling: the archiver runs only on a CPU that nothing else
    // wants, so the user's own first validation never waits for it.
    sched_param parameters{};
    (void)::sched_setscheduler(0, SCHED_IDLE, &parameters);
}

// HotSpot archives only linked classes of a driver's loader. The classes
// that the verifier loaded to check others, and those loaded without their
// code being run, were never linked, so the host would load them from the
// driver's archive again, one by one. Linking them here (reflection links a
// class without initializing it, so no code of the driver runs) puts them in
// the archive too; what their linking loads is linked in the next round.
void linkLoadedClasses(JNIEnv* env) {
    static constexpr int kRounds = 8;
    JavaVM* vm = nullptr;
    jvmtiEnv* jvmti = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK ||
        vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK || !jvmti)
        return;
    // Constructors for classes; methods for interfaces, whose constructors
    // Java answers without asking the JVM.
    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID constructors =
        classClass ? env->GetMethodID(classClass, "getDeclaredConstructors", "()[Ljava/lang/reflect/Constructor;")
                   : nullptr;
    jmethodID methods =
        classClass ? env->GetMethodID(classClass, "getDeclaredMethods", "()[Ljava/lang/reflect/Method;") : nullptr;
    jmethodID isInterface = classClass ? env->GetMethodID(classClass, "isInterface", "()Z") : nullptr;
    if (!constructors || !methods || !isInterface) {
        env->ExceptionClear();
        return;
    }
    for (int round = 0; round < kRounds; ++round) {
        jint count = 0;
        jclass* classes = nullptr;
        if (jvmti->GetLoadedClasses(&count, &classes) != JVMTI_ERROR_NONE) return;
        int linked = 0;
        for (jint i = 0; i < count; ++i) {
            jint status = 0;
            if (jvmti->GetClassStatus(classes[i], &status) == JVMTI_ERROR_NONE &&
                (status & (JVMTI_CLASS_STATUS_PREPARED | JVMTI_CLASS_STATUS_ARRAY | JVMTI_CLASS_STATUS_PRIMITIVE |
                           JVMTI_CLASS_STATUS_ERROR)) == 0) {
                bool anInterface = env->CallBooleanMethod(classes[i], isInterface);
                env->DeleteLocalRef(env->CallObjectMethod(classes[i], anInterface ? methods : constructors));
                env->ExceptionClear();
                ++linked;
            }
            env->DeleteLocalRef(classes[i]);
        }
        jvmti->Deallocate(reinterpret_cast<unsigned char*>(classes));
        if (linked == 0) return;
    }
}

// Work folders of archivers that were stopped before they finished. Only
// the holder of the folder's lock calls this, so none is in use.
void removeLeftovers(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().rfind(kWorkFolderPrefix, 0) == 0)
            std::filesystem::remove_all(entry.path(), error);
    }
}

int makeArchive(const ArchiverJob& job) {
    if (!isArchiveFolder(job.folder)) return 1;
    ArchiveFolderLock lock(job.folder);
    if (!lock.held()) return 0;
    if (findVerifiedArchive(job.folder, job.fingerprint, job.driver)) return 0;
    removeLeftovers(job.folder);

    std::string work = job.folder + "/" + kWorkFolderPrefix + "XXXXXX";
    if (!::mkdtemp(work.data())) return 1;
    const std::string written = work + "/archive.jsa";
    JavaVMCreation creation{job.inputs.javaVMLibrary, job.inputs.options};
    creation.options.push_back("-XX:ArchiveClassesAtExit=" + written);
    setJavaVMCreationForArchiver(std::move(creation));

    // On a thread of its own, as in the host; the JVM is ended from this
    // one, unattached, once the warm-ups are done.
    std::atomic<bool> stopping{false};
    bool created = false;
    std::thread([&] {
        JavaThreadAttachment attachment;
        if (!attachment.env()) {
            ns::logMessage("no Java virtual machine: " + attachment.failureReason());
            return;
        }
        ConnectionRequest request;
        request.driverClassName = job.driver;
        std::optional<std::string> failure = warmDriver(request, [] {}, stopping);
        if (failure) ns::logMessage(job.driver + " was not warmed: " + *failure);
        // A user's embedded database exists already when the host opens it,
        // which runs code that creating one does not (H2 replays the stored
        // definitions through its parser): a private one in the work folder
        // is made, then opened again.
        if (std::optional<std::string> url = privateFileURL(job.driver, work)) {
            request.url = *url;
            request.username = "sa";
            for (int time = 0; time < 2; ++time)
                if ((failure = checkConnection(request))) ns::logMessage(*url + " was not opened: " + *failure);
        }
        linkLoadedClasses(attachment.env());
        created = true;
    }).join();

    std::optional<std::string> installed;
    if (created && destroyJavaVM()) installed = installArchive(written, job.folder, job.fingerprint, job.driver);
    std::error_code error;
    std::filesystem::remove_all(work, error);
    return installed ? 0 : 1;
}

}  // namespace

int runClassArchiver(const std::vector<std::string>& arguments) {
    std::string error;
    std::optional<ArchiverJob> job = archiverJobFromArguments(arguments, error);
    if (!job) {
        ns::logMessage("signbox-class-archiver: " + error);
        return 2;
    }
    lowerPriority();
    std::thread([] {
        std::this_thread::sleep_for(kTimeLimit);
        ::_exit(3);
    }).detach();
    return makeArchive(*job);
}

}  // namespace jdbc
