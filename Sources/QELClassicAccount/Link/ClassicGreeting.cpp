/*
 * Judges the server's greeting and builds or reads the small sets of fields exchanged around it.
 * checkFeatures parses the line and refuses first; the object it returns is where readLimits finds
 * its numbers, and helloFields later consults the same feature words for an entering request. No
 * state is kept between calls. Unusable greetings end in a thrown ClassicAccountError or a parser
 * error, whereas the reply readers turn malformed members into nullopt and leave the decision to
 * their caller.
 */
#include "QELClassicAccount/Link/ClassicGreeting.h"

#include "QELChannel/Frames.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/QELBuild.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <charconv>

namespace qel {

namespace {

[[noreturn]] void unsupported() { throw ClassicAccountError(ClassicAccountError::Code::unsupported); }

}  // namespace

namespace ClassicGreeting {

StrictJSONObject checkFeatures(ByteView line, const std::set<std::string>& features) {
    StrictJSONObject greeting = StrictJSON::object(line, StrictJSON::greetingDepth);
    if (greeting.empty()) unsupported();
    const StrictJSONValue* words = greeting.find("features");
    if (words == nullptr || words->arrayValue() == nullptr) unsupported();
    if (words->arrayValue()->empty() || features.empty()) unsupported();
    if (words->arrayValue()->size() > maxFeatures) unsupported();
    // These words are looked up in the caller's set, while the size checks above also look at the
    // greeting's own array, so both arguments must stem from the same greeting.
    if (!features.contains("users-1") || features.contains("servers-1") || features.contains("devices-1")) {
        unsupported();
    }
    return greeting;
}

std::int64_t advertisedLimit(std::string_view key, const StrictJSONObject& greeting, std::int64_t fallback) {
    if (greeting.empty()) return fallback;
    const StrictJSONValue* limits = greeting.find("limits");
    if (limits == nullptr || limits->objectValue() == nullptr) return fallback;
    const StrictJSONValue* member = limits->objectValue()->find(key);
    if (member == nullptr) return fallback;
    const std::string* text = member->numberText();
    if (text == nullptr || text->empty()) unsupported();
    std::int64_t value = 0;
    const char* first = text->data();
    const char* last = text->data() + text->size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be consumed: "4096" gives 4096, but "1.5" stops at the dot and "1e6" at
    // the e. A number beyond 64 bits sets the error, and zero or a negative fails the last test.
    if (error != std::errc() || end != last || value <= 0) unsupported();
    return value;
}

Limits readLimits(const StrictJSONObject& greeting) {
    Limits limits{};
    // The server can lower the chunk but not raise it: 65536 stays, 2097152 becomes 1048576.
    limits.attachmentChunk = std::min(advertisedLimit("chunk", greeting, defaultChunk), maxChunk);
    limits.attachmentLimit = advertisedLimit("blob", greeting, defaultBlob);
    try {
        limits.advertisedTTSChars = advertisedLimit("tts_chars", greeting, defaultTTSChars);
    } catch (const ClassicAccountError&) {
        // Only this limit is optional, so its refusal ends here instead of failing the link.
        limits.advertisedTTSChars.reset();
    }
    return limits;
}

CanonicalValue::Object helloFields(const std::set<std::string>& features, const std::optional<std::string>& build,
                                   CanonicalValue::Object fields, bool offerCloud, bool offerProof) {
    if (features.contains("client-version-1")) fields["version"] = CanonicalValue(QELBuild::serverVersion(build));
    if (offerCloud) {
        fields["private_cloud"] = CanonicalValue(1);
        if (offerProof) fields["cloud_proof"] = CanonicalValue(1);
    }
    if (features.contains("servers-1") || features.contains("devices-1")) unsupported();
    return fields;
}

}  // namespace ClassicGreeting

namespace ClassicReplyFields {

std::optional<Bytes> hex(const StrictJSONObject& fields, std::string_view key, std::size_t count) {
    const StrictJSONValue* value = fields.find(key);
    if (value == nullptr || value->stringValue() == nullptr) return std::nullopt;
    try {
        return Hex::decode(*value->stringValue(), count);
    } catch (const WireError&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> revision(const StrictJSONObject& fields) {
    const StrictJSONValue* value = fields.find("rev");
    if (value == nullptr) return std::nullopt;
    return wireInteger(*value);
}

}  // namespace ClassicReplyFields

}  // namespace qel
