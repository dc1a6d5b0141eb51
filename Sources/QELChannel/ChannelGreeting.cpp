/*
 * Builds the greeting from a session's start data: the line and the flag are copied, the feature
 * words sorted, and the limits parsed out of the raw line.
 */
#include "QELChannel/ChannelGreeting.h"

#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELChannel/Frames.h"
#include "QELWire/Canonical.h"

#include <algorithm>

namespace qel {

ChannelGreeting::ChannelGreeting(const ChannelSessionStart& start)
    : line(start.greetingLine),
      features(start.features.begin(), start.features.end()),
      mailAvailable(start.mailAvailable) {
    // Since equality compares the vectors in order, sorting makes greetings with the same words
    // equal.
    std::sort(features.begin(), features.end(), [](const std::string& a, const std::string& b) {
        return Canonical::byteOrderLess(Canonical::detail::asBytes(a), Canonical::detail::asBytes(b));
    });
    StrictJSONObject members;
    try {
        members = StrictJSON::object(line, StrictJSON::greetingDepth);
    } catch (const GreetingError&) {
        // Only the limits stay empty; the other members are already set.
        return;
    }
    const StrictJSONValue* found = members.find("limits");
    const StrictJSONObject* object = found == nullptr ? nullptr : found->objectValue();
    if (object == nullptr) return;
    for (std::size_t i = 0; i < object->size(); ++i) {
        // emplace would keep the first value if a key came twice.
        if (const auto value = wireInteger(object->values()[i])) limits.emplace(object->keys()[i], *value);
    }
}

}  // namespace qel
