// Sending an operation to an object that may be absent. An absent object
// answers every operation with nothing: no effect, and a value-initialized
// result (0, false, the empty text, no value). Code holding a pointer that may
// be null writes one call instead of an `if` at every site:
//
//     std::string title = ns::send(bundle, &ns::Bundle::localizedStringForKey, key, "", "Localized");
//
// The toolkit's handles (platform/appkit/view.h) and values of kind None
// behave the same way on their own; this is for plain object pointers.
#pragma once

#include <type_traits>
#include <utility>

namespace ns {

template <class T, class Method, class... Args>
    requires std::is_member_function_pointer_v<Method>
decltype(auto) send(T* receiver, Method method, Args&&... args) {
    using Result = std::invoke_result_t<Method, T*, Args...>;
    if constexpr (std::is_void_v<Result>) {
        if (receiver) (receiver->*method)(std::forward<Args>(args)...);
    } else {
        static_assert(!std::is_reference_v<Result> || std::is_const_v<std::remove_reference_t<Result>>,
                      "an absent object has nothing to hand out by modifiable reference");
        using Value = std::remove_cvref_t<Result>;
        return receiver ? Value((receiver->*method)(std::forward<Args>(args)...)) : Value{};
    }
}

}  // namespace ns
