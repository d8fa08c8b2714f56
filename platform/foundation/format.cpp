/*
 * Expands %@ and %% in one pass over the format, and describes objects and classes, which the
 * header only declares.
 */
#include "platform/foundation/format.h"

#include "platform/runtime/class.h"
#include "platform/runtime/object.h"

namespace ns {

std::string describe(const Object& o) { return o.description(); }
std::string describe(const Object* o) { return o ? o->description() : "(null)"; }
std::string describe(const Class& c) { return c.name(); }
std::string describe(const Class* c) { return c ? c->name() : "(null)"; }

std::string formatDescriptions(std::string_view format, const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A percent sign that ends the format has no partner and is copied as it stands.
        if (c == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '@') {
                // Inserted text is not scanned again: "%@ 100%%" with the argument "a%@" gives
                // "a%@ 100%".
                out += next < arguments.size() ? arguments[next] : std::string("(null)");
                ++next;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace ns
