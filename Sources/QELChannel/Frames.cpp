/*
 * Encodes client requests as one canonical JSON line with an optional body after it, and parses
 * what the server sends into headers, bodies and refusals. Incoming bytes collect in FrameReader:
 * a line is cut off, FrameHeader checks it, and its blob count says how many raw bytes to take
 * next. That body must be taken before the next line is sought, since a line feed inside it would
 * pass for the end of a header. Malformed server data ends in ChannelError protocol, an overlong
 * line in tooLarge. Separately, heldBytes() totals the memory an event occupies, for a buffer that
 * limits by memory.
 */
#include "QELChannel/Frames.h"

#include "QELChannel/Detail/ReplyTime.h"

#include "QELAccountHello/GreetingError.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qel {

namespace {

[[noreturn]] void protocolFault() { throw ChannelError(ChannelError::Code::protocol); }

// What one block from the allocator costs beyond the bytes asked for: its
// header and the rounding to its alignment (at most 24 bytes with glibc);
// a block of 128 KiB or more may be mapped on its own, in whole pages.
constexpr std::size_t blockOverhead = 32;
constexpr std::size_t mappedBlock = 131072;
constexpr std::size_t page = 4096;

// Zero bytes cost nothing, as no block is allocated. 4096 bytes count as 4128; 131072 bytes plus
// the overhead spill into a 33rd page and count as 135168.
std::size_t block(std::size_t bytes) {
    if (bytes == 0) return 0;
    if (bytes < mappedBlock) return bytes + blockOverhead;
    return (bytes + blockOverhead + page - 1) / page * page;
}

// The block of a text too long to be kept inside the string itself.
std::size_t heldBy(const std::string& text) {
    // An empty string's capacity is what fits inside the string object itself. Only a larger
    // capacity means a separate block, which also holds the terminating zero, hence the + 1 below.
    static const std::size_t inside = std::string().capacity();
    return text.capacity() > inside ? block(text.capacity() + 1) : 0;
}

// The blocks a value owns; its own slot lies in its parent's.
std::size_t heldBy(const StrictJSONValue& value);

std::size_t heldBy(const StrictJSONObject& object) {
    if (object.empty()) return 0;
    // The capacity of its key and value vectors is not shown: the reader
    // reserves eight slots and growth doubles, so they never have more.
    const std::size_t slots = std::max<std::size_t>(8, std::bit_ceil(object.size()));
    std::size_t held = block(slots * sizeof(std::string)) + block(slots * sizeof(StrictJSONValue));
    for (const std::string& key : object.keys()) held += heldBy(key);
    for (const StrictJSONValue& value : object.values()) held += heldBy(value);
    return held;
}

// Recurses through nested objects and arrays. An array's block already includes the slots of its
// items, so each item adds only what it owns beyond its slot; booleans and null add nothing.
std::size_t heldBy(const StrictJSONValue& value) {
    if (const StrictJSONObject* members = value.objectValue()) return heldBy(*members);
    if (const StrictJSONValue::Array* items = value.arrayValue()) {
        std::size_t held = block(items->capacity() * sizeof(StrictJSONValue));
        for (const StrictJSONValue& item : *items) held += heldBy(item);
        return held;
    }
    if (const std::string* text = value.stringValue()) return heldBy(*text);
    if (const std::string* text = value.numberText()) return heldBy(*text);
    return 0;
}

}  // namespace

std::size_t ServerEvent::heldBytes() const {
    // sizeof covers the members' inline parts, so the other terms add only separately allocated
    // blocks. Capacities are used rather than sizes because unused room is occupied too.
    return sizeof(ServerEvent) + heldBy(name) + block(line.capacity()) + (body ? block(body->capacity()) : 0) +
           heldBy(fields);
}

std::optional<ChannelPriority> channelPriority(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<ChannelPriority>(raw);
}

std::optional<std::int64_t> wireInteger(const StrictJSONValue& value) {
    const std::string* text = value.numberText();
    // The limit of 16 digits keeps the sum below from overflowing 64 bits, so the range can be
    // checked afterwards. "0" passes, while "007", "-1" and "1.0" give nothing.
    if (text == nullptr || text->empty() || text->size() > 16) return std::nullopt;
    if (!std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    if (text->size() > 1 && text->front() == '0') return std::nullopt;
    std::int64_t n = 0;
    for (char c : *text) n = n * 10 + (c - '0');
    if (n > Canonical::maxInteger) return std::nullopt;
    return n;
}

ChannelRequest::ChannelRequest(std::string op, CanonicalValue::Object fields, std::optional<double> replyTimeout)
    : ChannelRequest(std::move(op), std::move(fields), SecretFields{}, replyTimeout) {}

ChannelRequest::ChannelRequest(std::string op, CanonicalValue::Object fields, SecretFields secrets,
                               std::optional<double> replyTimeout)
    : op_(std::move(op)), fields_(std::move(fields)), secrets_(std::move(secrets)), replyTimeout_(replyTimeout) {
    if (op_.empty()) throw WireError(WireError::Code::format);
    // text() adds these members itself, so a caller's field of the same name would collide with
    // them.
    for (const char* reserved : {"i", "t", "blob"}) {
        if (fields_.contains(reserved) || secrets_.contains(reserved)) throw WireError(WireError::Code::format);
    }
    (void)text(std::nullopt, std::nullopt);
}

ChannelRequest ChannelRequest::authorized(std::shared_ptr<TLSWriteAuthorization> authorization) const {
    ChannelRequest copy = *this;
    copy.writeAuthorization_ = std::move(authorization);
    return copy;
}

std::optional<std::uint64_t> ChannelRequest::replyNanoseconds() const {
    if (!replyTimeout_) return std::nullopt;
    return detail::replyNanosecondsWithin(*replyTimeout_);
}

PlainBytes ChannelRequest::text(std::optional<std::int64_t> id, std::optional<std::int64_t> blob) const {
    // The fields are no secrets: this copy of them may go unwiped.
    CanonicalValue::Object object = fields_;
    if (id) object["i"] = CanonicalValue(*id);
    object["t"] = CanonicalValue(op_);
    if (blob) object["blob"] = CanonicalValue(*blob);
    PlainBytes text;
    Canonical::encode(object, secrets_, text);
    return text;
}

Bytes ChannelRequest::line(std::int64_t id, std::optional<std::int64_t> blob) const { return frame(id, blob, {}); }

// An absent body leaves "blob" out, whereas a present but empty one writes "blob" as 0.
Bytes ChannelRequest::frame(std::int64_t id, const std::optional<Bytes>& body) const {
    if (!body) return frame(id, std::nullopt, {});
    return frame(id, static_cast<std::int64_t>(body->size()), *body);
}

Bytes ChannelRequest::frame(std::int64_t id, std::optional<std::int64_t> blob, ByteView body) const {
    const PlainBytes line = text(id, blob);
    // The line feed is not counted, so a text of exactly 4096 bytes still passes.
    if (line.size() > FrameLimits::maxLine) throw ChannelError(ChannelError::Code::tooLarge);
    Bytes out;
    out.reserve(line.size() + 1 + body.size());
    out.insert(out.end(), line.begin(), line.end());
    out.push_back('\n');
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Only "code" is required. The other members may be missing, but one that is present with the
// wrong form is a protocol error and is not ignored. The caller has to check "ok" first, as it is
// not looked at here.
Refusal Refusal::from(const Reply& reply) {
    Refusal r;
    const StrictJSONValue* code = reply.fields.find("code");
    if (code == nullptr || code->stringValue() == nullptr) protocolFault();
    r.code = *code->stringValue();
    if (const StrictJSONValue* scope = reply.fields.find("scope")) {
        if (scope->stringValue() == nullptr) protocolFault();
        r.scope = *scope->stringValue();
    }
    if (const StrictJSONValue* retry = reply.fields.find("retry_after")) {
        r.retryAfter = wireInteger(*retry);
        if (!r.retryAfter) protocolFault();
    }
    if (const StrictJSONValue* left = reply.fields.find("left")) {
        r.left = wireInteger(*left);
        if (!r.left) protocolFault();
    }
    r.reply = reply;
    return r;
}

const char* ChannelError::what() const noexcept {
    switch (code_) {
    case Code::refused: return "refused";
    case Code::timeout: return "timeout";
    case Code::closed: return "closed";
    case Code::protocol: return "protocol";
    case Code::tooLarge: return "tooLarge";
    }
    return "channel";
}

FrameHeader::FrameHeader(ByteView bytes) : kind(Kind::reply), line(bytes.begin(), bytes.end()) {
    try {
        fields = StrictJSON::object(bytes, StrictJSON::frameDepth);
    } catch (...) {
        protocolFault();
    }
    if (const StrictJSONValue* b = fields.find("blob")) {
        blob = wireInteger(*b);
        if (!blob) protocolFault();
    }
    const StrictJSONValue* e = fields.find("e");
    const StrictJSONValue* i = fields.find("i");
    // The presence of "e" alone decides the kind. A reply needs "i" of at least 1 and "ok"; an
    // event must not carry "i".
    if (e == nullptr) {
        if (i == nullptr) protocolFault();
        const auto number = wireInteger(*i);
        if (!number || *number < 1) protocolFault();
        const StrictJSONValue* okValue = fields.find("ok");
        // Tests whether "ok" is a boolean at all, not whether it is true: a refusal with "ok"
        // false is a valid header.
        if (okValue == nullptr || !okValue->boolValue()) protocolFault();
        kind = Kind::reply;
        id = *number;
        ok = *okValue->boolValue();
        return;
    }
    if (i != nullptr || e->stringValue() == nullptr || e->stringValue()->empty()) protocolFault();
    kind = Kind::event;
    name = *e->stringValue();
}

std::optional<Bytes> FrameReader::line() {
    // Bytes before scanned_ are known to hold no line feed. If 10 bytes came without one and 5
    // more follow with the feed at index 12, the search starts at 10, the line is 12 bytes long,
    // 13 are erased and 2 stay.
    const auto from = pending_.begin() + static_cast<std::ptrdiff_t>(scanned_);
    const auto feed = std::find(from, pending_.end(), std::uint8_t{'\n'});
    if (feed == pending_.end()) {
        scanned_ = pending_.size();
        // Fails without waiting for a feed, so a peer that never sends one cannot grow the buffer
        // endlessly. At exactly 4096 bytes the feed may still be next, so that case waits.
        if (pending_.size() > FrameLimits::maxLine) throw ChannelError(ChannelError::Code::tooLarge);
        return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(feed - pending_.begin());
    if (length > FrameLimits::maxLine) throw ChannelError(ChannelError::Code::tooLarge);
    Bytes out(pending_.begin(), feed);
    pending_.erase(pending_.begin(), feed + 1);
    scanned_ = 0;
    return out;
}

// A count above size() would run past the end of the buffer. The search position returns to 0
// because the bytes that move to the front belong to the next header and have not been searched.
Bytes FrameReader::takeBody(std::size_t count) {
    Bytes body(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    scanned_ = 0;
    return body;
}

}  // namespace qel
