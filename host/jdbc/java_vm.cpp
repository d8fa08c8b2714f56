/*
 * Gives code without JNI two ways into the process's JVM: a thread attached to it for one piece of
 * work, and a call to a static Java method looked up by name. The second belongs inside the first,
 * where its own attachment finds the thread already joined and leaves it so. A failure to attach,
 * load or call comes back as text.
 */
#include "host/jdbc/java_vm.h"

#include <thread>

#include "host/jdbc/driver_loaders.h"
#include "host/jdbc/java_runtime.h"
#include "host/jdbc/jni_support.h"

namespace jdbc {

std::optional<std::string> runOnJavaThread(const std::function<void()>& work, const std::string& driver) {
    std::optional<std::string> failure;
    // The closure may capture by reference because join returns only after the thread has ended,
    // its attachment undone. A C++ exception must not leave the work: it would end the process.
    std::thread([&] {
        JavaThreadAttachment attachment({}, driver);
        if (!attachment.env()) {
            failure = attachment.failureReason();
            return;
        }
        work();
    }).join();
    return failure;
}

JavaLongCall callStaticLongMethod(const std::vector<std::string>& classPath, const std::string& className,
                                  const std::string& method, const std::vector<std::string>& strings, int count) {
    JavaThreadAttachment attachment;
    JNIEnv* env = attachment.env();
    if (!env) return {std::nullopt, attachment.failureReason()};
    LocalFrame frame(env, 64);
    std::string reason;
    jobject loader = extraDriverLoader(env, classPath, reason);
    if (!loader) return {std::nullopt, reason};
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    jmethodID loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    auto cls = static_cast<jclass>(env->CallObjectMethod(loader, loadClass, newJavaString(env, className)));
    // Taken before cls is used, since JNI forbids most calls while an exception is pending.
    if (jthrowable failure = takePendingException(env)) return {std::nullopt, reasonFromThrowable(env, failure)};
    // Two strings give "(Ljava/lang/String;Ljava/lang/String;I)J", none give "(I)J"; the arguments
    // below keep that order, the count last.
    std::string signature = "(";
    for (std::size_t i = 0; i < strings.size(); ++i) signature += "Ljava/lang/String;";
    signature += "I)J";
    jmethodID called = env->GetStaticMethodID(cls, method.c_str(), signature.c_str());
    if (jthrowable failure = takePendingException(env)) return {std::nullopt, reasonFromThrowable(env, failure)};
    std::vector<jvalue> arguments;
    for (const std::string& s : strings) {
        jvalue v;
        v.l = newJavaString(env, s);
        arguments.push_back(v);
    }
    jvalue last;
    last.i = count;
    arguments.push_back(last);
    jlong value = env->CallStaticLongMethodA(cls, called, arguments.data());
    if (jthrowable failure = takePendingException(env)) return {std::nullopt, reasonFromThrowable(env, failure)};
    return {static_cast<std::int64_t>(value), {}};
}

}  // namespace jdbc
