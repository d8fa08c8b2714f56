#include "platform/dqaccess/adaptor.h"

#include "platform/dqaccess/connection_keys.h"
#include "platform/dqaccess/url_secrets.h"
#include "platform/runtime/class.h"

namespace dq {

std::string Adaptor::description() const {
    // Only the parts of the connection that identify it; the password, any
    // key that might carry a secret, and the secrets a URL can carry stay out
    // of log lines.
    std::string text = "<" + (objectClass() ? objectClass()->name() : adaptorName() + "Adaptor");
    if (m_connectionDictionary) {
        text += " URL=" + redactedURL(connectionURL(*m_connectionDictionary));
        if (const std::string* user = m_connectionDictionary->stringForKey(kUsernameKey)) text += " user=" + *user;
    }
    return text + ">";
}

}  // namespace dq
