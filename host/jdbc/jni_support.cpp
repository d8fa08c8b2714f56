/*
 * Turns Java strings and exceptions into UTF-8 text for the rest of the adaptor, and UTF-8 into
 * Java strings. Text crosses JNI as UTF-16 in both directions, with malformed input replaced
 * rather than rejected. Failures are read by walking a throwable's causes and asking each object
 * for its text through the string helpers, with Java errors met on the way cleared so that the
 * next JNI call is allowed. No state is kept between calls: each works on the JNIEnv it is given,
 * which must belong to the current thread.
 */
#include "host/jdbc/jni_support.h"
#include "host/jdbc/adaptor_texts.h"

#include <vector>

namespace jdbc {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Causes are followed this far, and a chain that loops back on itself stops
// where it repeats: a driver's exceptions are outside input.
constexpr int kMaxCauseDepth = 16;

// Expects a valid code point, since surrogates and values past U+10FFFF are not checked here; both
// callers' input is filtered first. U+20AC, for example, takes the three-byte branch and becomes
// E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Calls a no-argument method returning a string; none when the method is
// missing, returns null or throws.
std::optional<std::string> callStringMethod(JNIEnv* env, jobject object, const char* name) {
    jclass cls = env->GetObjectClass(object);
    jmethodID method = env->GetMethodID(cls, name, "()Ljava/lang/String;");
    if (!method) {
        // A failed lookup leaves a NoSuchMethodError pending, and most JNI calls are forbidden
        // until it is cleared.
        env->ExceptionClear();
        return std::nullopt;
    }
    auto text = static_cast<jstring>(env->CallObjectMethod(object, method));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return std::nullopt;
    }
    return stringFromJava(env, text);
}

std::string trimmed(std::string text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (!text.empty() && isSpace(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start])) ++start;
    return text.substr(start);
}

}  // namespace

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // These defaults stand unless a whole sequence proves valid. Only one byte is then
        // consumed, so decoding resumes at the very next byte: a text ending in the truncated pair
        // E2 82 yields two U+FFFD.
        char32_t c = kReplacement;
        std::size_t length = 1;
        if (byte < 0x80) {
            c = byte;
        } else {
            // F5 to FF start no sequence at all: they must not pass as the
            // lead of a three-byte one.
            std::size_t need = byte >= 0xF0 ? (byte < 0xF5 ? 4 : 0) : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
            if (need > 0 && i + need <= text.size()) {
                // Strips the length marker from the lead byte: the mask is 1F, 0F or 07 for two,
                // three or four bytes.
                char32_t value = byte & (0x7F >> need);
                bool ok = true;
                for (std::size_t k = 1; k < need; ++k) {
                    auto next = static_cast<unsigned char>(text[i + k]);
                    if ((next & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    value = (value << 6) | (next & 0x3F);
                }
                // Overlong forms, surrogates and values past U+10FFFF are not
                // characters.
                static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
                // E0 80 80 decodes to 0, below the three-byte minimum of 0x800, and ED A0 80 to
                // the surrogate D800, so both are refused.
                if (ok && value >= kMinimum[need] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                    c = value;
                    length = need;
                }
            }
        }
        if (c >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves F600, whose upper bits give D83D and
            // whose lower ten bits give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

jstring newJavaString(JNIEnv* env, std::string_view text) {
    std::u16string utf16 = utf16FromUtf8(text);
    // The length is passed explicitly, so a NUL character inside the text does not cut it short.
    return env->NewString(reinterpret_cast<const jchar*>(utf16.data()), static_cast<jsize>(utf16.size()));
}

std::optional<std::string> stringFromJava(JNIEnv* env, jstring string) {
    if (!string) return std::nullopt;
    jsize length = env->GetStringLength(string);
    std::u16string utf16(static_cast<std::size_t>(length), u'\0');
    // Copies into our own buffer, so there are no pinned characters to release afterwards.
    env->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(utf16.data()));
    return utf8FromUtf16(utf16);
}

jthrowable takePendingException(JNIEnv* env) {
    jthrowable pending = env->ExceptionOccurred();
    if (pending) env->ExceptionClear();
    return pending;
}

std::string classNameOf(JNIEnv* env, jclass cls) {
    if (!cls) return {};
    LocalFrame frame(env);
    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID getName = classClass ? env->GetMethodID(classClass, "getName", "()Ljava/lang/String;") : nullptr;
    if (!getName) {
        env->ExceptionClear();
        return {};
    }
    auto name = static_cast<jstring>(env->CallObjectMethod(cls, getName));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return {};
    }
    return stringFromJava(env, name).value_or(std::string());
}

// No exception may be pending on entry, because class lookups come first; takePendingException
// gives a throwable in that state. The frame keeps every reference in the chain valid until the
// return, and the result is a plain C++ string that outlives it.
std::string reasonFromThrowable(JNIEnv* env, jthrowable throwable) {
    if (!throwable) return adaptorText("The driver failed without saying why.");
    LocalFrame frame(env, 64);
    jclass throwableClass = env->FindClass("java/lang/Throwable");
    jclass sqlExceptionClass = env->FindClass("java/sql/SQLException");
    jmethodID getCause = throwableClass ? env->GetMethodID(throwableClass, "getCause", "()Ljava/lang/Throwable;") : nullptr;
    if (!throwableClass || !sqlExceptionClass || !getCause) {
        env->ExceptionClear();
        return adaptorText("The driver failed, and the Java runtime cannot say why.");
    }

    std::vector<jthrowable> chain{throwable};
    while (static_cast<int>(chain.size()) < kMaxCauseDepth) {
        auto cause = static_cast<jthrowable>(env->CallObjectMethod(chain.back(), getCause));
        // getCause can be overridden and may itself throw; the causes gathered so far are still
        // used.
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            break;
        }
        if (!cause) break;
        bool seen = false;
        // Two local references to one object can differ in value, so identity has to be asked of
        // the JVM.
        for (jthrowable t : chain) seen = seen || env->IsSameObject(t, cause);
        if (seen) break;
        chain.push_back(cause);
    }

    // An SQLException's message is written for the user; anything else (a
    // driver's own failure, a missing class) is clearer with its class name,
    // which toString() gives.
    auto textOf = [&](jthrowable t) -> std::string {
        bool isSql = env->IsInstanceOf(t, sqlExceptionClass);
        std::optional<std::string> text = callStringMethod(env, t, isSql ? "getMessage" : "toString");
        // An SQLException with a null or blank message falls back to toString(), and then to its
        // bare class name.
        if (!text || trimmed(*text).empty()) text = callStringMethod(env, t, "toString");
        if (!text || trimmed(*text).empty()) text = classNameOf(env, env->GetObjectClass(t));
        return trimmed(text.value_or(std::string()));
    };

    std::string reason = textOf(chain.front());
    if (reason.empty()) reason = adaptorText("The driver failed without saying why.");
    if (chain.size() > 1) {
        std::string deepest = textOf(chain.back());
        // A cause that only repeats the message under its own prefix (Derby's
        // "ERROR XJ004: ...") adds nothing either.
        std::optional<std::string> message = callStringMethod(env, chain.back(), "getMessage");
        // With the reason "Connection refused" and a deepest cause "java.net.ConnectException:
        // Connection refused", the cause's bare message is already present, so nothing is
        // appended.
        const bool repeated = message && !trimmed(*message).empty() && reason.find(trimmed(*message)) != std::string::npos;
        if (!deepest.empty() && !repeated && reason.find(deepest) == std::string::npos) {
            char last = reason.back();
            reason += (last == '.' || last == '!' || last == '?' || last == ':') ? adaptorText(" Cause: ")
                                                                                  : adaptorText(". Cause: ");
            reason += deepest;
        }
    }

    // Runs from the outermost throwable inwards and stops at the first state that is not blank, so
    // at most one is shown.
    for (jthrowable t : chain) {
        if (!env->IsInstanceOf(t, sqlExceptionClass)) continue;
        std::optional<std::string> state = callStringMethod(env, t, "getSQLState");
        if (state && !trimmed(*state).empty()) {
            reason += " (SQLState " + trimmed(*state) + ")";
            break;
        }
    }
    env->ExceptionClear();
    return reason;
}

}  // namespace jdbc
