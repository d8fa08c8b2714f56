// Small helpers over JNI for code that runs on a thread attached to the JVM.
#pragma once

#include <jni.h>

#include <optional>
#include <string>
#include <string_view>

namespace jdbc {

/// UTF-8 to UTF-16; a malformed byte becomes U+FFFD. Java strings are built
/// from UTF-16 because NewStringUTF expects modified UTF-8 and mangles
/// characters outside the Basic Multilingual Plane (an emoji in a password
/// then fails authentication).
std::u16string utf16FromUtf8(std::string_view text);
/// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

/// A new local reference to a Java string holding `text`; null with a Java
/// exception pending when the JVM is out of memory.
jstring newJavaString(JNIEnv* env, std::string_view text);
/// The text of a Java string; none for a null reference.
std::optional<std::string> stringFromJava(JNIEnv* env, jstring string);

/// Keeps the local references made in a scope from piling up on a thread
/// that stays attached: everything made inside is released at the end.
class LocalFrame {
public:
    explicit LocalFrame(JNIEnv* env, jint capacity = 32) : m_env(env) { m_pushed = env->PushLocalFrame(capacity) == 0; }
    ~LocalFrame() {
        if (m_pushed) m_env->PopLocalFrame(nullptr);
    }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

private:
    JNIEnv* m_env;
    bool m_pushed = false;
};

/// Takes the pending Java exception off the thread, if there is one, and
/// returns a local reference to it; null when none is pending.
jthrowable takePendingException(JNIEnv* env);

/// What a failure thrown by a driver tells the user: the driver's message
/// (a throwable that is not an SQLException also names its class), then the
/// deepest cause when its text adds something, then the first SQLState along
/// the chain: `FATAL: password authentication failed for user "bob"
/// (SQLState 28P01)`. Never throws; leaves no exception pending.
std::string reasonFromThrowable(JNIEnv* env, jthrowable throwable);

/// The name of a Java class, "org.h2.Driver"; empty when it cannot be had.
std::string classNameOf(JNIEnv* env, jclass cls);

}  // namespace jdbc
