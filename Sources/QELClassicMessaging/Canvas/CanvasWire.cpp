/*
 * Turns room messages into bytes and back. Outgoing objects are written as JSON with sorted keys
 * and integer numbers, so equal content gives equal text; seal() then encrypts plain bytes behind
 * a header naming the sender and a counter. open() reverses this: it reads the header, derives the
 * sender's key from the room secret, decrypts and parses. Ids and signed operation bytes are built
 * from labelled inputs, and small readers check numbers and lists taken from parsed objects.
 */
#include "QELClassicMessaging/Canvas/CanvasWire.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELWire/Binary.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <memory>

namespace qel::CanvasWire {

namespace {

constexpr std::string_view infoPrefix = "yelto-canvas-1|";
// The explicit lengths, 19 here and 18 below, include the trailing zero byte, which a plain
// literal would lose.
constexpr std::string_view pidLabel{"yelto-canvas-1|pid\0", 19};
constexpr std::string_view opLabel{"yelto-canvas-1|op\0", 18};
constexpr std::array<std::uint8_t, 4> magic{'Z', 'H', 0x01, 0x00};

[[noreturn]] void malformed() { throw CanvasError(CanvasError::Code::malformed); }
[[noreturn]] void library() { throw CanvasCipherError(CanvasCipherError::Code::library); }

// One crypto context per thread, made on first use.
qel_crypto_ctx* context() {
    struct Holder {
        qel_crypto_ctx* ctx = qel_crypto_create();
        ~Holder() { qel_crypto_destroy(ctx); }
    };
    // Initialised once per thread: if creation failed, later calls on that thread throw as well.
    thread_local Holder holder;
    if (holder.ctx == nullptr) library();
    return holder.ctx;
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Writes the counter in big-endian order into exactly eight bytes; 258 becomes six zero bytes,
// then 1 and 2.
void putCounter(std::uint8_t* at, std::uint64_t counter) {
    for (int i = 7; i >= 0; --i) {
        at[i] = static_cast<std::uint8_t>(counter & 0xFF);
        counter >>= 8;
    }
}

template <class Out>
void writeString(Out& out, std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out.push_back(digits[byte >> 4]);
                out.push_back(digits[byte & 15]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

template <class Out>
void writeObject(Out& out, const StrictJSONObject& object);

template <class Out>
void writeValue(Out& out, const StrictJSONValue& value) {
    switch (value.kind()) {
    case StrictJSONValue::Kind::object: writeObject(out, *value.objectValue()); break;
    case StrictJSONValue::Kind::array: {
        out.push_back('[');
        bool first = true;
        for (const StrictJSONValue& element : *value.arrayValue()) {
            if (!first) out.push_back(',');
            first = false;
            writeValue(out, element);
        }
        out.push_back(']');
        break;
    }
    case StrictJSONValue::Kind::string: writeString(out, *value.stringValue()); break;
    case StrictJSONValue::Kind::number: {
        const std::string& literal = *value.numberText();
        // Only plain integers may be written, because one value could otherwise have several
        // spellings: 1, 1.0 and 1e0 would give different bytes.
        if (!integer(literal)) malformed();
        out += literal;
        break;
    }
    case StrictJSONValue::Kind::boolean: out += *value.boolValue() ? "true" : "false"; break;
    case StrictJSONValue::Kind::null: out += "null"; break;
    }
}

template <class Out>
void writeObject(Out& out, const StrictJSONObject& object) {
    // Positions are sorted instead of the entries, so the object keeps its order and each key
    // stays paired with its value. An object holding "b" and then "a" is written with "a" first.
    std::vector<std::size_t> order(object.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto keys = object.keys();
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    out.push_back('{');
    bool first = true;
    for (std::size_t i : order) {
        if (!first) out.push_back(',');
        first = false;
        writeString(out, keys[i]);
        out.push_back(':');
        writeValue(out, object.values()[i]);
    }
    out.push_back('}');
}

}  // namespace

// The purpose goes into the HKDF info, so one input secret gives unrelated keys for different
// purposes.
Secret key(ByteView ikm, ByteView salt, std::string_view purpose) {
    Bytes info;
    append(info, infoPrefix);
    append(info, purpose);
    Bytes out(32);
    if (qel_crypto_hkdf_sha256(context(), ikm.data(), ikm.size(), salt.data(), salt.size(), info.data(), info.size(),
                               out.data(), out.size()) != 1) {
        Secret::wipe(out);
        malformed();
    }
    return Secret::consume(out);
}

Bytes sha256(ByteView data) {
    Bytes out(32);
    if (qel_crypto_sha256(context(), data.data(), data.size(), out.data()) != 1) library();
    return out;
}

Bytes nonce(std::uint64_t counter) {
    // Twelve bytes: four zeros, then the counter. AES-GCM must not see the same nonce twice under
    // one key, so the caller of seal() has to use a new counter for each packet.
    Bytes out(12, 0);
    putCounter(out.data() + 4, counter);
    return out;
}

Bytes seal(const Secret& key, ByteView sender, std::uint64_t counter, ByteView plain) {
    if (sender.size() != idSize || counter >= counterLimit || plain.size() > maxPlain || key.count() != 32) malformed();
    const Bytes iv = nonce(counter);
    // The packet holds the magic at 0, the sender at 4, the counter at 20, and the ciphertext with
    // its tag after the header. The header is passed as associated data: it stays readable, but
    // changing it makes decryption fail.
    Bytes packet(headerSize + plain.size() + tagSize);
    std::copy(magic.begin(), magic.end(), packet.begin());
    std::copy(sender.begin(), sender.end(), packet.begin() + 4);
    putCounter(packet.data() + 20, counter);
    if (qel_crypto_aes256gcm_seal(context(), key.data(), iv.data(), packet.data(), headerSize, plain.data(),
                                  plain.size(), packet.data() + headerSize) != 1) {
        library();
    }
    return packet;
}

Opened open(const Secret& secret, ByteView rawSID, ByteView packet, std::string_view own) {
    if (packet.size() < minPacket || packet.size() > maxPacket) malformed();
    if (!std::equal(magic.begin(), magic.end(), packet.begin())) malformed();
    Opened opened;
    opened.sender = Hex::encode(packet.subspan(4, idSize));
    std::uint64_t counter = 0;
    for (std::size_t i = 20; i < headerSize; ++i) counter = counter << 8 | packet[i];
    // A packet under the room's own id is refused before a key is derived, so a participant does
    // not accept its own packets sent back to it.
    if (opened.sender == own || counter >= counterLimit) malformed();
    opened.counter = counter;
    const Bytes iv = nonce(counter);
    // The key depends on the sender named in the header, so a packet relabelled with another
    // sender is opened with the wrong key and fails authentication.
    const Secret sending = key(secret.view(), rawSID, "send|" + opened.sender);
    // Cannot wrap below zero, since the packet was checked against the minimum size above.
    const std::size_t plainSize = packet.size() - minPacket;
    Bytes plain(plainSize);
    const int result = qel_crypto_aes256gcm_open(context(), sending.data(), iv.data(), packet.data(), headerSize,
                                                 packet.data() + headerSize, packet.size() - headerSize,
                                                 plain.data());
    // A failed tag is reported apart from a library failure, so callers can tell a bad packet from
    // a local fault.
    if (result == 0) throw CanvasCipherError(CanvasCipherError::Code::authentication);
    if (result != 1) library();
    if (plain.size() > maxPlain) malformed();
    // Parsing comes after authentication, so the JSON reader sees only text sealed with the
    // sender's key.
    opened.message = StrictJSON::object(plain, depth);
    return opened;
}

Bytes pid(ByteView rawSID, ByteView publicKey, std::string_view login) {
    Bytes input;
    input.reserve(pidLabel.size() + rawSID.size() + publicKey.size() + 1 + login.size());
    append(input, pidLabel);
    append(input, rawSID);
    append(input, publicKey);
    // The login is preceded by its length in one byte, so "anna" adds 4 and then its four
    // characters.
    input.push_back(static_cast<std::uint8_t>(login.size()));
    append(input, login);
    Bytes digest = sha256(input);
    // The id is the front part of the digest; verification must shorten it in the same way.
    digest.resize(idSize);
    return digest;
}

Bytes opBytes(ByteView rawSID, ByteView author, std::string_view text) {
    Bytes out;
    out.reserve(opLabel.size() + rawSID.size() + author.size() + text.size());
    append(out, opLabel);
    append(out, rawSID);
    append(out, author);
    // The text goes in last and unchanged, so signer and verifier must use the very same
    // characters.
    append(out, text);
    return out;
}

std::string bytes(const StrictJSONObject& object, std::size_t limit) {
    std::string out;
    writeObject(out, object);
    // The limit is measured on the finished text, with escapes included, and is reported as
    // capacity because the content is the caller's own.
    if (out.size() > limit) throw CanvasError(CanvasError::Code::capacity);
    return out;
}

Bytes joinLine(std::string_view id, std::string_view token) {
    // The keys are written by hand in the same sorted order that writeObject() would give.
    PlainString text = R"({"id":)";
    writeString(text, id);
    text += R"(,"op":"room","token":)";
    writeString(text, token);
    text += R"(,"v":2})";
    if (text.size() > joinLimit) throw CanvasError(CanvasError::Code::capacity);
    Bytes line;
    // Room for the line feed is reserved up front, so adding it does not reallocate and leave a
    // copy of the token in freed memory. The line feed is not counted against the limit.
    line.reserve(text.size() + 1);
    line.assign(text.begin(), text.end());
    line.push_back('\n');
    return line;
}

PlainString plainBytes(const StrictJSONObject& object, std::size_t limit) {
    PlainString out;
    writeObject(out, object);
    if (out.size() > limit) throw CanvasError(CanvasError::Code::capacity);
    return out;
}

// Declared ahead because the object and value forms call each other.
void wipeStrings(const StrictJSONValue& value) noexcept;

void wipeStrings(const StrictJSONObject& object) noexcept {
    for (const StrictJSONValue& value : object.values()) wipeStrings(value);
}

// Walks nested objects and arrays and wipes string values in place; keys and number literals stay
// as they are. The strings must not be needed afterwards.
void wipeStrings(const StrictJSONValue& value) noexcept {
    if (const std::string* text = value.stringValue()) {
        Secret::wipe(*const_cast<std::string*>(text));  // the tree itself is not const
    } else if (const StrictJSONObject* object = value.objectValue()) {
        wipeStrings(*object);
    } else if (const StrictJSONValue::Array* items = value.arrayValue()) {
        for (const StrictJSONValue& item : *items) wipeStrings(item);
    }
}

std::optional<std::int64_t> integer(std::string_view literal) {
    // Twenty characters fit the longest 64-bit value, a minus sign and 19 digits.
    if (literal.empty() || literal.size() > 20) return std::nullopt;
    std::size_t at = 0;
    const bool negative = literal[0] == '-';
    if (negative) ++at;
    if (at == literal.size()) return std::nullopt;
    if (!std::all_of(literal.begin() + static_cast<std::ptrdiff_t>(at), literal.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // No leading zero, and no minus zero.
    if (literal[at] == '0' && (literal.size() > at + 1 || negative)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    // Nineteen digits can still be too large: 9223372036854775808 is one above the maximum and is
    // refused here.
    if (error != std::errc{} || end != literal.data() + literal.size()) return std::nullopt;
    return value;
}

std::int64_t number(const StrictJSONObject& object, std::string_view key, std::int64_t low, std::int64_t high) {
    const StrictJSONValue* value = object.find(key);
    if (value == nullptr || value->numberText() == nullptr) malformed();
    const std::optional<std::int64_t> n = integer(*value->numberText());
    // Both bounds are inclusive, and a literal such as 5.0 is refused even when 5 is in range.
    if (!n || *n < low || *n > high) malformed();
    return *n;
}

const StrictJSONValue::Array& list(const StrictJSONObject& object, std::string_view key) {
    const StrictJSONValue* value = object.find(key);
    if (value == nullptr || value->arrayValue() == nullptr) malformed();
    // The reference points into the object, which must outlive its use.
    return *value->arrayValue();
}

// The decimal text made here has the form integer() accepts, so the writer will not refuse it.
StrictJSONValue numberValue(std::int64_t n) { return StrictJSONValue::makeNumber(std::to_string(n)); }

}  // namespace qel::CanvasWire
