/*
 * Reads lookup replies and post events from the server into typed values, and turns refusals into
 * exceptions. The two readers differ in strictness: a lookup that is a channel falls back to
 * defaults for unusable fields, while an event is dropped whole if one required part is wrong.
 * Both use the same integer reader and name normaliser, and no state is kept.
 */
#include "QELClassicMessaging/Channels/ChannelRequests.h"

#include "QELClassicMessaging/Channels/ChannelPostRules.h"
#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"

#include <charconv>

namespace qel::ChannelRequests {

void refuse(std::string_view text) { throw ClassicChannelRefusal(std::string(text)); }

std::string normalized(std::string_view typed) {
    std::optional<std::string> name = ChannelName::normalize(typed);
    if (!name) refuse(ClassicChannelCopy::rule);
    // Reached only with a value, since refuse does not return.
    return std::move(*name);
}

bool transient(std::string_view code) noexcept {
    return code == "network" || code == "closed" || code == "busy" || code == "auth";
}

std::optional<std::int64_t> decimalInteger(const StrictJSONValue* value) noexcept {
    if (value == nullptr || value->numberText() == nullptr) return std::nullopt;
    const std::string& text = *value->numberText();
    std::int64_t out = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first == last) return std::nullopt;
    const auto [end, error] = std::from_chars(first, last, out);
    // from_chars stops at the first character that does not fit, so the end test rejects "12.0"
    // and "1e3", which would otherwise read as 12 and 1. Numbers beyond 64 bits fail through the
    // error code.
    if (error != std::errc() || end != last) return std::nullopt;
    return out;
}

std::optional<ClassicChannelInfo> lookupInfo(const StrictJSONObject& fields, const std::string& asked) {
    const StrictJSONValue* kind = fields.find("kind");
    if (kind == nullptr || kind->stringValue() == nullptr || *kind->stringValue() != "channel") return std::nullopt;
    ClassicChannelInfo info;
    info.name = asked;
    if (const StrictJSONValue* name = fields.find("name"); name != nullptr && name->stringValue() != nullptr) {
        if (std::optional<std::string> normal = ChannelName::normalize(*name->stringValue())) info.name = *normal;
    }
    // Wraps a string field in the JSON type the cleaning functions take. The results stay in
    // locals so that the pointers passed below remain valid during the calls.
    auto text = [&fields](std::string_view key) -> std::optional<GroupJSON> {
        const StrictJSONValue* value = fields.find(key);
        if (value == nullptr || value->stringValue() == nullptr) return std::nullopt;
        return GroupJSON::string(*value->stringValue());
    };
    const std::optional<GroupJSON> title = text("title");
    const std::optional<GroupJSON> about = text("about");
    info.title = ChannelPostRules::cleanTitle(title ? &*title : nullptr);
    info.about = ChannelPostRules::cleanAbout(about ? &*about : nullptr);
    if (const StrictJSONValue* owner = fields.find("owner"); owner != nullptr && owner->stringValue() != nullptr) {
        info.owner = *owner->stringValue();
    }
    const std::optional<std::int64_t> subscribers = decimalInteger(fields.find("subscribers"));
    // A missing, unreadable or negative count becomes 0, which keeps the field's promise of never
    // being negative.
    info.subscribers = subscribers && *subscribers > 0 ? *subscribers : 0;
    if (const StrictJSONValue* subscribed = fields.find("subscribed"); subscribed != nullptr) {
        info.subscribed = subscribed->boolValue().value_or(false);
    }
    return info;
}

std::optional<PostEvent> postEvent(const ServerEvent& event) {
    const StrictJSONValue* name = event.fields.find("name");
    if (name == nullptr || name->stringValue() == nullptr) return std::nullopt;
    const std::optional<std::string> normal = ChannelName::normalize(*name->stringValue());
    // Unlike a lookup, an event is not corrected: a name that normalising would change is dropped,
    // so one channel cannot arrive under two spellings.
    if (!normal || *normal != *name->stringValue()) return std::nullopt;
    const std::optional<std::int64_t> seq = decimalInteger(event.fields.find("seq"));
    if (!seq || *seq <= 0) return std::nullopt;
    if (!event.body || event.body->empty() || event.body->size() > maxEventPost) return std::nullopt;
    return PostEvent{*normal, *seq, *event.body};
}

}  // namespace qel::ChannelRequests
