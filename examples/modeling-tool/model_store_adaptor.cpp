/*
 * Judges the adaptor's current connection dictionary by its user name and subprotocol, logs the
 * verdict to stderr, and throws the reason on refusal.
 */
#include "model_store_adaptor.h"

#include <cstdio>

#include "platform/foundation/exception.h"

namespace modeling {

namespace {

// The database kinds the tool has a model store for.
constexpr const char* kModelStores[] = {"h2", "postgresql"};

// Turns a null lookup into an empty string, so a missing key and a blank value are judged alike.
std::string textFor(const ns::Dictionary& dictionary, const char* key) {
    const std::string* text = dictionary.stringForKey(key);
    return text ? *text : std::string();
}

}  // namespace

void ModelStoreAdaptor::assertConnectionDictionaryIsValid() {
    // With no dictionary set, an empty one is judged and refused for its user name.
    const ns::Dictionary dictionary = connectionDictionary().value_or(ns::Dictionary());
    std::string reason;
    const std::string subprotocol = textFor(dictionary, "subprotocol");
    bool known = false;
    for (const char* store : kModelStores) known = known || subprotocol == store;
    // The user name goes first: blank with "oracle" reports only the name.
    if (textFor(dictionary, "username").empty())
        reason = "The modeling tool keeps its models under a user name: please enter one.";
    else if (!known)
        reason = "The modeling tool has no model store for '" + subprotocol + "' databases.";
    // The description names the connection without its password.
    std::fprintf(stderr, "modeling-tool: %s %s\n", description().c_str(),
                 reason.empty() ? "accepted" : ("refused: " + reason).c_str());
    // Returning normally means acceptance.
    if (!reason.empty()) throw ns::Exception("ModelStoreException", reason);
}

}  // namespace modeling
