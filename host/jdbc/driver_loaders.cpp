#include "host/jdbc/driver_loaders.h"
#include "host/jdbc/adaptor_texts.h"

#include <map>
#include <mutex>

#include "host/jdbc/class_path.h"
#include "host/jdbc/jni_support.h"

namespace jdbc {

namespace {

std::mutex g_loadersMutex;
jobject g_defaultLoader = nullptr;
std::vector<std::string> g_defaultArchives;
std::map<std::vector<std::string>, jobject> g_extraLoaders;

// A URLClassLoader over `paths`, with the system class loader as parent.
// Returns a global reference, or null with `reason` set.
jobject makeLoader(JNIEnv* env, const std::vector<std::string>& paths, const char* name, std::string& reason) {
    LocalFrame frame(env, static_cast<jint>(paths.size()) + 16);
    jclass fileClass = env->FindClass("java/io/File");
    jclass uriClass = env->FindClass("java/net/URI");
    jclass urlClass = env->FindClass("java/net/URL");
    jclass loaderClass = env->FindClass("java/net/URLClassLoader");
    jclass classLoaderClass = env->FindClass("java/lang/ClassLoader");
    jmethodID fileInit = fileClass ? env->GetMethodID(fileClass, "<init>", "(Ljava/lang/String;)V") : nullptr;
    jmethodID toURI = fileClass ? env->GetMethodID(fileClass, "toURI", "()Ljava/net/URI;") : nullptr;
    jmethodID toURL = uriClass ? env->GetMethodID(uriClass, "toURL", "()Ljava/net/URL;") : nullptr;
    jmethodID loaderInit =
        loaderClass ? env->GetMethodID(loaderClass, "<init>",
                                       "(Ljava/lang/String;[Ljava/net/URL;Ljava/lang/ClassLoader;)V")
                    : nullptr;
    jmethodID systemLoader = classLoaderClass ? env->GetStaticMethodID(classLoaderClass, "getSystemClassLoader",
                                                                       "()Ljava/lang/ClassLoader;")
                                              : nullptr;
    if (!fileInit || !toURI || !toURL || !loaderInit || !systemLoader) {
        reason = adaptorText("The Java runtime lacks its class loader classes: %@",
                             reasonFromThrowable(env, takePendingException(env)));
        return nullptr;
    }

    jobjectArray urls = env->NewObjectArray(static_cast<jsize>(paths.size()), urlClass, nullptr);
    for (std::size_t i = 0; urls && i < paths.size(); ++i) {
        jstring path = newJavaString(env, paths[i]);
        jobject file = path ? env->NewObject(fileClass, fileInit, path) : nullptr;
        jobject uri = file ? env->CallObjectMethod(file, toURI) : nullptr;
        jobject url = uri ? env->CallObjectMethod(uri, toURL) : nullptr;
        if (!url) {
            reason = adaptorText("The class path entry %@ cannot be used: %@", paths[i],
                                 reasonFromThrowable(env, takePendingException(env)));
            return nullptr;
        }
        env->SetObjectArrayElement(urls, static_cast<jsize>(i), url);
    }
    jobject parent = urls ? env->CallStaticObjectMethod(classLoaderClass, systemLoader) : nullptr;
    jstring loaderName = parent ? newJavaString(env, name) : nullptr;
    jobject loader = loaderName ? env->NewObject(loaderClass, loaderInit, loaderName, urls, parent) : nullptr;
    if (!loader) {
        reason = adaptorText("No class loader can be made for the drivers: %@",
                             reasonFromThrowable(env, takePendingException(env)));
        return nullptr;
    }
    return env->NewGlobalRef(loader);
}

}  // namespace

jobject defaultDriverLoader(JNIEnv* env, std::string& reason) {
    std::lock_guard lock(g_loadersMutex);
    if (!g_defaultLoader) {
        std::vector<std::string> archives = defaultDriverArchives();
        g_defaultLoader = makeLoader(env, archives, "signbox-default-drivers", reason);
        // Recorded only together with a loader, so the list describes what that loader was really
        // made over, even if the default archives change later.
        if (g_defaultLoader) g_defaultArchives = std::move(archives);
    }
    return g_defaultLoader;
}

jobject extraDriverLoader(JNIEnv* env, const std::vector<std::string>& entries, std::string& reason) {
    std::lock_guard lock(g_loadersMutex);
    // Order is part of the key: {a.jar, b.jar} and {b.jar, a.jar} get separate loaders, since the
    // first match wins.
    auto found = g_extraLoaders.find(entries);
    if (found != g_extraLoaders.end()) return found->second;
    jobject loader = makeLoader(env, entries, "signbox-extra-drivers", reason);
    if (loader) g_extraLoaders.emplace(entries, loader);
    return loader;
}

std::vector<std::string> defaultLoaderArchives() {
    // The lock covers the copy, as another thread may be filling the list in defaultDriverLoader.
    std::lock_guard lock(g_loadersMutex);
    return g_defaultArchives;
}

}  // namespace jdbc
