#include "platform/dqaccess/connection_keys.h"

namespace dq {

std::string connectionURL(const ns::Dictionary& dictionary) {
    auto part = [&](std::string_view key) -> std::string {
        const std::string* s = dictionary.stringForKey(key);
        return s ? *s : std::string();
    };
    return part(kProtocolKey) + ":" + part(kSubprotocolKey) + ":" + part(kSubnameKey);
}

}  // namespace dq
