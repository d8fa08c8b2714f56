// The platform exception: a name and a reason, raised and caught as standard C++.
#pragma once

#include <stdexcept>
#include <string>

namespace ns {

class Exception : public std::runtime_error {
public:
    Exception(std::string name, std::string reason)
        : std::runtime_error(reason), m_name(std::move(name)), m_reason(std::move(reason)) {}

    const std::string& name() const { return m_name; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_name;
    std::string m_reason;
};

/// The reason text of whatever is being handled in a catch block: the platform
/// exception's reason, a standard exception's message, or a generic text.
/// Call only from inside a catch handler.
std::string reasonOfCurrentException();

}  // namespace ns
