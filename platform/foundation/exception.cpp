/*
 * Rethrows the exception being handled to sort it by type; with none in flight, the bare throw
 * terminates.
 */
#include "platform/foundation/exception.h"

#include <exception>

namespace ns {

std::string reasonOfCurrentException() {
    try {
        throw;
    } catch (const Exception& e) {
        return e.reason();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

}  // namespace ns
