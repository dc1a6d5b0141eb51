/*
 * Turns decrypted bytes into checked values in two stages. unit cuts the stream into whole
 * messages, and read parses one as an object whose type tells the caller which of the other
 * functions to apply to its fields. Those functions work on the parsed fields alone and keep
 * nothing between calls; only unit and receive change what the caller passes in. A broken body
 * raises the link's protocolError, whereas a broken length raises VoiceWireError.
 */
#include "QELClassicAccount/Lan/LanFrames.h"

#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELClassicAccount/Lan/LanFileNames.h"
#include "QELWire/Binary.h"

namespace qel::LanFrames {

namespace {

// Being noreturn, it lets callers dereference a pointer or optional right after their check.
[[noreturn]] void refuse() { throw LanLinkError(LanLinkError::Code::protocolError); }

}  // namespace

const std::string* text(const StrictJSONObject& fields, std::string_view key) {
    const StrictJSONValue* value = fields.find(key);
    return value ? value->stringValue() : nullptr;
}

Body read(ByteView data) {
    Body body;
    try {
        // Whatever the parser throws, the caller sees only protocolError.
        body.fields = StrictJSON::object(data, depth);
    } catch (...) {
        refuse();
    }
    const std::string* type = text(body.fields, "type");
    if (!type) refuse();
    body.type = *type;
    return body;
}

std::string id(const StrictJSONObject& fields) {
    const std::string* raw = text(fields, "id");
    const auto canonical = raw ? LanText::canonical(*raw) : std::nullopt;
    if (!canonical) refuse();
    return *canonical;
}

Text message(const StrictJSONObject& fields) {
    const std::string* raw = text(fields, "id");
    const std::string* body = text(fields, "text");
    if (!raw || !body) refuse();
    const auto canonical = LanText::canonical(*raw);
    if (!canonical || !LanText::valid(*body)) refuse();
    return {*canonical, *body};
}

// Identifiers are compared as plain strings, which works because message has already put them in
// lower case. A repeat returns without touching the record, so the first arrival time stays. A
// refusal also leaves the history unchanged.
void receive(std::vector<LanRecord>& records, const Text& text, std::int64_t at) {
    for (const auto& record : records) {
        if (record.id != text.id) continue;
        if (record.outgoing || record.file || record.text != text.text) refuse();
        return;
    }
    LanRecord record;
    record.id = text.id;
    record.outgoing = false;
    record.text = text.text;
    record.at = at;
    record.status = LanRecord::Status::received;
    records.push_back(std::move(record));
}

std::string renewal(const StrictJSONObject& fields, bool canonical) {
    const std::string* raw = text(fields, "id");
    // An object from read already holds "type", so two members including "id" leave no place for a
    // third.
    if (fields.size() != 2 || !raw) refuse();
    // An identifier that is no UUID gives an empty optional, which differs from any string and is
    // refused too. Without the flag any string passes.
    if (canonical && LanText::canonical(*raw) != *raw) refuse();
    return *raw;
}

Offer offer(const StrictJSONObject& fields) {
    Offer out;
    out.id = id(fields);
    const std::string* name = text(fields, "name");
    if (!name || !LanFileName::valid(*name)) refuse();
    out.name = *name;
    const StrictJSONValue* sizeValue = fields.find("size");
    // The number is judged by its literal text, so forms such as 1e3 or 10.0 are refused instead
    // of being converted.
    const std::string* sizeText = sizeValue ? sizeValue->numberText() : nullptr;
    const auto size = sizeText ? LanFileName::size(*sizeText) : std::nullopt;
    if (!size) refuse();
    out.size = *size;
    for (const char* key : {"clip", "canvas"}) {
        const StrictJSONValue* value = fields.find(key);
        if (value && !value->isNull()) refuse();
    }
    return out;
}

Bytes chunk(const StrictJSONObject& fields) {
    const std::string* data = text(fields, "data");
    // The length is tested before decoding to bound the work. 43692 characters are 10923 groups of
    // four and can hold 32769 bytes, one above the limit, so the decoded size is tested again
    // below.
    if (!data || data->size() > maxChunkText) refuse();
    Bytes bytes;
    try {
        bytes = Base64::decode(*data);
    } catch (...) {
        refuse();
    }
    if (bytes.empty() || bytes.size() > LanFileName::chunk) refuse();
    return bytes;
}

std::optional<Bytes> unit(Bytes& buffered, std::size_t& consumed) {
    constexpr std::size_t maxUnit = 394240;
    // Keeps the subtraction below from wrapping around.
    if (consumed > buffered.size()) consumed = buffered.size();
    const std::size_t available = buffered.size() - consumed;
    if (available < 4) return std::nullopt;
    const std::uint8_t* at = buffered.data() + consumed;
    const std::size_t length = (std::size_t{at[0]} << 24) | (std::size_t{at[1]} << 16) | (std::size_t{at[2]} << 8) | at[3];
    // Checked before the body has arrived, so a length out of range fails at once instead of
    // letting the buffer grow. For the bytes 0, 0, 1, 0 the length is 256, and the unit is
    // returned once 260 bytes are there.
    if (length == 0 || length > maxUnit) throw VoiceWireError(VoiceWireError::Code::invalidFrame);
    if (available < 4 + length) return std::nullopt;
    // The copy must come before the buffer is cleared or shifted, since the pointer leads into it.
    Bytes message(at + 4, at + 4 + length);
    consumed += 4 + length;
    if (consumed == buffered.size()) {
        buffered.clear();
        consumed = 0;
    } else if (consumed > buffered.size() / 2) {
        // Shifting waits until more than half is consumed, so fewer bytes move than are dropped.
        // With 1000 bytes held, 400 consumed stay in place, while 600 consumed cause the other 400
        // to move.
        buffered.erase(buffered.begin(), buffered.begin() + static_cast<std::ptrdiff_t>(consumed));
        consumed = 0;
    }
    return message;
}

}  // namespace qel::LanFrames
