/*
 * Checks decoded cloud replies field by field and turns them into plain values. `number`,
 * `identifier` and `digest` check single fields, `item` builds on them for one object, and the
 * functions for whole replies use these before comparing the outcome with what the client asked
 * for. Results are filled in locally and returned after the last check, so a throw leaves the
 * caller without a half-read value. No state is kept between calls: the caller carries what links
 * one reply to the next, such as the cursor, the server time and the item being opened.
 */
#include "QELPrivateCloud/Requests/CloudR1Replies.h"

#include "QELWire/Binary.h"

#include <algorithm>
#include <set>

namespace qel::CloudR1Replies {

namespace {

// Exclusive bound: the largest number accepted is 9,007,199,254,740,991.
constexpr std::int64_t numberLimit = 9'007'199'254'740'992;  // 2^53

[[noreturn]] void invalid() { throw CloudR1Error(CloudR1Error::Code::invalidReply); }
[[noreturn]] void changed() { throw CloudR1Error(CloudR1Error::Code::changed); }

bool isLowerHex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The text under `key` when it is one of `allowed`.
bool textIs(const StrictJSONObject& fields, std::string_view key, std::string_view wanted) {
    // A missing key and a value that is not text give false just like a different text, so the
    // caller decides which error that means.
    const StrictJSONValue* value = fields.find(key);
    const std::string* text = value == nullptr ? nullptr : value->stringValue();
    return text != nullptr && *text == wanted;
}

bool textIsOneOf(const StrictJSONObject& fields, std::string_view key, std::initializer_list<std::string_view> allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](std::string_view a) { return textIs(fields, key, a); });
}

// Present, and null or a number.
std::optional<std::int64_t> nullOrNumber(const StrictJSONObject& fields, std::string_view key) {
    const StrictJSONValue* value = fields.find(key);
    if (value == nullptr) invalid();
    if (value->isNull()) return std::nullopt;
    return number(fields, key);
}

// The returned reference points into `fields` and is valid only as long as that object is.
const StrictJSONObject& objectUnder(const StrictJSONObject& fields, std::string_view key) {
    const StrictJSONValue* value = fields.find(key);
    const StrictJSONObject* object = value == nullptr ? nullptr : value->objectValue();
    if (object == nullptr) invalid();
    return *object;
}

}  // namespace

std::int64_t number(const StrictJSONObject& fields, std::string_view key) {
    const StrictJSONValue* value = fields.find(key);
    const std::string* text = value == nullptr ? nullptr : value->numberText();
    if (text == nullptr || text->empty()) invalid();
    std::int64_t result = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') invalid();
        // Tested before multiplying, so `result` stays within 64 bits however long the text is.
        // With 900719925474099 read so far, a next digit 3 is refused here, because (2^53 - 3) /
        // 10 is 900719925474098. A next digit 2 passes and gives exactly 2^53, which the check
        // after the loop refuses.
        if (result > (numberLimit - (c - '0')) / 10) invalid();  // would reach 2^53
        result = result * 10 + (c - '0');
    }
    if (result >= numberLimit) invalid();
    return result;
}

// Takes the result of `find` directly: a null pointer, meaning the key is missing, fails like a
// wrong type or a wrong length. Upper-case hex is refused rather than converted, so identifiers
// can be compared as plain text.
std::string identifier(const StrictJSONValue* value) {
    const std::string* text = value == nullptr ? nullptr : value->stringValue();
    if (text == nullptr || !isLowerHex(*text, 32)) invalid();
    return *text;
}

Bytes digest(const StrictJSONValue* value) {
    const std::string* text = value == nullptr ? nullptr : value->stringValue();
    if (text == nullptr || !isLowerHex(*text, 64)) invalid();
    return Hex::decode(*text, 32);
}

CloudR1Item item(const StrictJSONObject& fields) {
    CloudR1Item result;
    result.id = identifier(fields.find("id"));
    result.revision = number(fields, "rev");
    if (result.revision < 1) invalid();
    result.size = number(fields, "size");
    if (result.size < 1) invalid();
    result.digest = digest(fields.find("sha256"));
    result.committedAt = number(fields, "committed_at");
    result.expiresAt = nullOrNumber(fields, "expires_at");
    const StrictJSONValue* kind = fields.find("kind");
    const std::string* kindText = kind == nullptr ? nullptr : kind->stringValue();
    // A missing kind, one that is not text and an unknown word all end up as an empty optional, so
    // one check covers them.
    const std::optional<CloudR1Kind> parsed = kindText == nullptr ? std::nullopt : CloudR1Kinds::from(*kindText);
    if (!parsed) invalid();
    result.kind = *parsed;
    const StrictJSONObject& durability = objectUnder(fields, "durability");
    if (!textIs(durability, "level", "copy_only")) invalid();
    const StrictJSONValue* evidence = durability.find("evidence");
    // The key must be there and hold null; leaving it out is refused too.
    if (evidence == nullptr || !evidence->isNull()) invalid();
    if (result.kind == CloudR1Kind::permanent && result.expiresAt) invalid();
    // The expiry must lie strictly after the commit: with committed_at 100, an expires_at of 100
    // is refused and 101 passes. Together with the line above this ties the kind to the expiry, so
    // later code can rely on a temp item having one and a permanent item having none.
    if (result.kind == CloudR1Kind::temp && (!result.expiresAt || *result.expiresAt <= result.committedAt)) invalid();
    return result;
}

CloudR1Info info(const Reply& reply) {
    const StrictJSONObject& f = reply.fields;
    CloudR1Info result;
    result.quota = nullOrNumber(f, "quota_bytes");
    result.free = nullOrNumber(f, "free_bytes");
    result.temporarySeconds = nullOrNumber(f, "temp_ttl_s");
    // Used and reserved bytes are not part of the result; they are read to check `free` below.
    const std::int64_t used = number(f, "used_bytes");
    const std::int64_t reserved = number(f, "reserved_bytes");
    if (!textIsOneOf(f, "quota_source", {"global", "account", "unset"})) invalid();
    if (!textIsOneOf(f, "ttl_source", {"global", "account", "unset"})) invalid();
    result.part = number(f, "max_part_bytes");
    if (result.part < 1 || result.part > maxPart) invalid();
    const std::int64_t maxObjectBytes = number(f, "max_object_bytes");
    if (maxObjectBytes < 1) invalid();
    // A server limit above the client's cap is lowered to the cap, not refused, unlike
    // max_part_bytes above, where a value over the cap is an error.
    result.maxObject = std::min(maxObjectBytes, maxObject);
    if (number(f, "policy_rev") < 1) invalid();
    const StrictJSONValue* keyTag = f.find("key_tag");
    if (keyTag == nullptr) invalid();
    // Null leaves `keyTag` empty, while a missing key has already been refused.
    if (!keyTag->isNull()) result.keyTag = identifier(keyTag);
    result.scope = identifier(f.find("scope"));
    result.serverTime = number(f, "server_time");

    if (!result.quota) {
        if (result.free) invalid();
    } else {
        // All three are below 2^53, so the difference cannot overflow.
        if (!result.free || *result.free != std::max<std::int64_t>(0, *result.quota - used - reserved)) invalid();
    }
    // Throws when the two disagree: the source must be "unset" exactly when the value is null. The
    // next line applies the same rule to the lifetime.
    if (textIs(f, "quota_source", "unset") != !result.quota) invalid();
    if (textIs(f, "ttl_source", "unset") != !result.temporarySeconds) invalid();
    if (result.temporarySeconds && *result.temporarySeconds < 1) invalid();
    return result;
}

Page page(const Reply& reply, const std::optional<std::string>& cursor) {
    const StrictJSONValue* items = reply.fields.find("items");
    const StrictJSONValue::Array* array = items == nullptr ? nullptr : items->arrayValue();
    // Checked before any item is read, so an oversized page costs no parsing here.
    if (array == nullptr || array->size() > static_cast<std::size_t>(pageLimit)) invalid();
    Page result;
    std::set<std::string> ids;
    for (const StrictJSONValue& element : *array) {
        const StrictJSONObject* object = element.objectValue();
        if (object == nullptr) invalid();
        CloudR1Item read = item(*object);
        // Ids must be unique within this page; repeats across pages are not visible here.
        if (!ids.insert(read.id).second) invalid();
        result.items.push_back(std::move(read));
    }
    const StrictJSONValue* next = reply.fields.find("next");
    if (next == nullptr) invalid();
    if (!next->isNull()) result.next = identifier(next);
    // An empty page must be the last one. With the check below, which refuses a `next` equal to
    // the cursor just sent, this stops a caller that follows `next` from asking for the same page
    // again or walking through empty ones.
    if (result.items.empty() && result.next) invalid();
    if (result.next && cursor && *result.next == *cursor) invalid();
    return result;
}

void bound(const Reply& reply, std::string_view keyTag) {
    if (identifier(reply.fields.find("key_tag")) != keyTag) changed();
}

CloudR1Item accepted(const Reply& reply, std::string_view id, std::int64_t size, ByteView digest) {
    if (!textIs(reply.fields, "state", "ready")) invalid();
    CloudR1Item result = item(objectUnder(reply.fields, "item"));
    // The four-iterator form of `std::equal` also compares the lengths, so a digest of another
    // length counts as a mismatch instead of being read past its end.
    if (result.id != id || result.size != size || !std::equal(result.digest.begin(), result.digest.end(),
                                                              digest.begin(), digest.end()))
        changed();
    return result;
}

Begun begun(const Reply& reply, std::string_view id, std::int64_t size, ByteView digest, std::int64_t serverTime) {
    Begun result;
    // A ready object needs no upload, so this returns before the upload fields are required, and
    // they keep their zero defaults. Here another id gives `changed` through `accepted`, while in
    // an uploading reply it gives `invalidReply`.
    if (textIs(reply.fields, "state", "ready")) {
        result.ready = accepted(reply, id, size, digest);
        return result;
    }
    result.nextOffset = number(reply.fields, "next_offset");
    result.maxPart = number(reply.fields, "max_part_bytes");
    if (!textIs(reply.fields, "state", "uploading")) invalid();
    if (!textIs(reply.fields, "id", id)) invalid();
    // An offset equal to `size` passes: all bytes have arrived. The lower bound needs no check
    // because `number` refuses a minus sign.
    if (result.nextOffset > size) invalid();
    if (result.maxPart < 1 || result.maxPart > maxPart) invalid();
    result.uploadUntil = number(reply.fields, "upload_until");
    // The deadline is compared with the server time handed in by the caller, not with the local
    // clock, and must be later than it.
    if (result.uploadUntil <= serverTime) invalid();
    return result;
}

void written(const Reply& reply, std::string_view id, std::int64_t offset, std::int64_t length) {
    if (!textIs(reply.fields, "id", id)) invalid();
    // The server must have taken the whole part: for offset 65,536 and length 100 only 65,636 is
    // accepted, so a partly stored part is an error.
    if (number(reply.fields, "next_offset") != offset + length) invalid();
}

std::string lease(const Reply& reply) { return identifier(reply.fields.find("lease")); }

Opened opened(const Reply& reply, const CloudR1Item& asked) {
    const StrictJSONValue* value = reply.fields.find("item");
    const StrictJSONObject* object = value == nullptr ? nullptr : value->objectValue();
    if (object == nullptr) changed();
    // Compares all fields, so a new revision or a different expiry counts as `changed` even when
    // the id is the same. A malformed item throws `invalidReply` from `item` before the
    // comparison.
    if (item(*object) != asked) changed();
    Opened result;
    result.readUntil = number(reply.fields, "read_until");
    result.serverTime = number(reply.fields, "server_time");
    if (result.serverTime >= result.readUntil) invalid();
    // Reading may last up to the moment the item expires but not beyond: with an expiry of 500, a
    // read_until of 500 passes and 501 is refused.
    if (asked.expiresAt && *asked.expiresAt < result.readUntil) invalid();
    return result;
}

// The result refers to the body held by `reply`, so the reply must outlive its use. The body's
// real length and the size the reply states are both checked against the size asked for.
const Bytes& read(const Reply& reply, std::int64_t offset, std::int64_t size) {
    if (!reply.body || static_cast<std::int64_t>(reply.body->size()) != size) invalid();
    if (number(reply.fields, "size") != size) invalid();
    if (number(reply.fields, "offset") != offset) invalid();
    return *reply.body;
}

const Bytes& proved(const Reply& reply, const CloudR1Item& asked) {
    if (!textIs(reply.fields, "level", "two_hosts")) invalid();
    if (item(objectUnder(reply.fields, "item")) != asked) invalid();
    // The receipt set has no expected length to compare with, so only its presence and its upper
    // bound are checked; `reply` must outlive the returned reference.
    if (!reply.body || static_cast<std::int64_t>(reply.body->size()) > proofBodyMax) invalid();
    return *reply.body;
}

}  // namespace qel::CloudR1Replies
