/*
 * Checks and decodes the voice call messages of the peer and the server, and encodes the outgoing
 * ones. Two styles of failure run through it: key shares and media packets throw on bad input,
 * while rings, states, tickets and identifiers answer with nothing so the caller can ignore them.
 * Text forms are held to one spelling, such as lower-case hex and numbers without leading zeros.
 * No state is kept between calls.
 */
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"

#include "QELAccountKeys/AccountLogin.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELClassicAccount/Calls/Voice/ClassicVoicePackets.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

namespace qel::ClassicVoiceSignals {

namespace {

[[noreturn]] void invalid() { throw ClassicMailboxError(ClassicMailboxError::Code::invalid); }

// Gives null for a missing member, and callers treat null as a refusal. The pointer refers into
// `object`, so it must not outlive it.
const std::string* stringMember(const StrictJSONObject& object, std::string_view key) {
    const StrictJSONValue* value = object.find(key);
    return value == nullptr ? nullptr : value->stringValue();
}

// Empty text passes, which is why the callers compare the length as well.
bool isLowerHex(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

// Accepts one spelling per number: "0" passes, while "007", "+7" and empty text do not. Twenty
// digits are enough for the largest 64-bit value.
std::optional<std::uint64_t> canonicalUnsigned(std::string_view text, std::uint64_t max) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    if (text.size() > 1 && text.front() == '0') return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value can neither pass max nor wrap. With max 65535 and
        // 6553 read so far, a final 5 gives (65535 - 5) / 10 = 6553 and passes; a final 6 gives
        // 6552 and is refused.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool isHex32(const std::string* text) { return text != nullptr && text->size() == 64 && isLowerHex(*text); }

Bytes keyShare(const StrictJSONObject& fields) {
    const StrictJSONValue* port = fields.find("udp_port");
    if (port == nullptr || port->numberText() == nullptr) invalid();
    // The port must be a canonical number up to 65535, but its value is not used; only the share
    // is returned.
    if (!canonicalUnsigned(*port->numberText(), 65535)) invalid();
    const std::string* share = stringMember(fields, "key_share");
    if (share == nullptr) invalid();
    return Hex::decode(*share, 32);
}

bool retryFlag(const StrictJSONObject& fields) {
    const StrictJSONValue* flag = fields.find("udp_retry");
    // A missing member, a non-boolean and false all count as no, so this optional feature never
    // makes a message invalid.
    return flag != nullptr && flag->boolValue() == std::optional<bool>(true);
}

Bytes mediaPacket(const StrictJSONObject& fields) {
    const StrictJSONValue* seq = fields.find("seq");
    if (seq == nullptr || seq->numberText() == nullptr) invalid();
    const std::optional<std::uint64_t> number = canonicalUnsigned(*seq->numberText(), seqMax);
    if (!number) invalid();
    const std::string* data = stringMember(fields, "data");
    // The text length is limited before decoding, so an oversized message costs no decoding work;
    // the decoded size has its own limit below.
    if (data == nullptr || data->size() > maxMediaText) invalid();
    Bytes packet = Base64::decode(*data);
    if (packet.size() > maxMediaPacket) invalid();
    // The number in the JSON must equal the one inside the packet itself, so callers cannot see
    // two different sequences for one packet.
    const std::optional<std::uint64_t> own = ClassicVoicePackets::sequence(packet);
    if (!own || *own != *number) invalid();
    return packet;
}

std::optional<std::string> refreshID(const StrictJSONObject& object) {
    // Exactly "type" and "id" may be present; an additional member makes this not a refresh
    // request.
    if (object.size() != 2) return std::nullopt;
    const std::string* type = stringMember(object, "type");
    const std::string* id = stringMember(object, "id");
    if (type == nullptr || *type != "refresh_prepare" || id == nullptr || id->size() != 36) return std::nullopt;
    const std::optional<UUID> parsed = UUID::parse(*id);
    if (!parsed) return std::nullopt;
    // The parsed identifier is written out again, lowered and compared with the input. An
    // identifier with upper-case digits is therefore refused, even though it may parse.
    std::string canonical = parsed->text();
    for (char& c : canonical) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    if (canonical != *id) return std::nullopt;
    return *id;
}

std::optional<Bytes> callID(const StrictJSONObject& object) {
    const std::string* text = stringMember(object, "call_id");
    if (text == nullptr || text->size() != 32 || !isLowerHex(*text)) return std::nullopt;
    return Hex::decode(*text, 16);
}

// These texts are shown to the user. The views point at string literals and stay valid for the
// whole run; an unknown reason gives nothing, leaving the choice to the caller.
std::optional<std::string_view> rejectMessage(std::string_view reason) {
    if (reason == "rejected") return "Вызов отклонён";
    if (reason == "device" || reason == "unavailable") return "Звонок недоступен";
    return std::nullopt;
}

std::optional<std::string_view> endMessage(std::string_view reason) {
    if (reason == "hangup" || reason == "seq_limit") return "Вызов завершён";
    if (reason == "cancelled") return "Вызов отменён";
    if (reason == "no_answer") return "Нет ответа";
    if (reason == "no_udp" || reason == "lost") return "Связь прервалась";
    if (reason == "device") return "Ошибка аудиоустройства";
    if (reason == "error") return "Ошибка связи";
    return std::nullopt;
}

Bytes write(std::string_view type, CanonicalValue::Object fields, const std::optional<std::string>& callID) {
    // Set after the caller's fields, so "type" and a given "call_id" replace entries of the same
    // name.
    fields["type"] = CanonicalValue(type);
    if (callID) fields["call_id"] = CanonicalValue(*callID);
    return Canonical::encode(CanonicalValue(std::move(fields)));
}

std::optional<Ring> ring(const StrictJSONObject& fields, bool hasBody, std::string_view ownLogin) {
    if (hasBody) return std::nullopt;
    const std::string* pair = stringMember(fields, "pair");
    if (!isHex32(pair)) return std::nullopt;
    const std::string* from = stringMember(fields, "from");
    if (from == nullptr || *from == ownLogin) return std::nullopt;
    try {
        // The login must already be in normal form. Normalising it silently would let differently
        // spelled names stand for one account, and would weaken the comparison with the own login
        // above.
        if (AccountLogin::normalize(*from) != *from) return std::nullopt;
    } catch (const WireError&) {
        return std::nullopt;
    }
    const std::string* secret = stringMember(fields, "secret");
    if (!isHex32(secret)) return std::nullopt;
    // The secret is copied into a PlainString by pointer and length, after its 64 digits were
    // checked.
    return Ring{*from, *pair, PlainString(secret->data(), secret->size())};
}

std::optional<State> state(const StrictJSONObject& fields, bool hasBody) {
    if (hasBody) return std::nullopt;
    const std::string* pair = stringMember(fields, "pair");
    if (!isHex32(pair)) return std::nullopt;
    const std::string* value = stringMember(fields, "state");
    if (value == nullptr) return std::nullopt;
    // Any other state word is dropped here, so later code has just these four to handle.
    if (*value != "ready" && *value != "busy" && *value != "decline" && *value != "timeout") return std::nullopt;
    return State{*pair, *value};
}

std::optional<Ring> ring(const ServerEvent& event, std::string_view ownLogin) {
    if (event.name != "call") return std::nullopt;
    return ring(event.fields, event.body.has_value(), ownLogin);
}

std::optional<State> state(const ServerEvent& event) {
    if (event.name != "call_state") return std::nullopt;
    return state(event.fields, event.body.has_value());
}

std::optional<Ring> ticket(const StrictJSONObject& reply) {
    const std::string* pair = stringMember(reply, "pair");
    const std::string* secret = stringMember(reply, "secret");
    if (!isHex32(pair) || !isHex32(secret)) return std::nullopt;
    // The login stays empty because none is read from the reply; code that takes a Ring from here
    // must not rely on it.
    return Ring{std::string(), *pair, PlainString(secret->data(), secret->size())};
}

}  // namespace qel::ClassicVoiceSignals
