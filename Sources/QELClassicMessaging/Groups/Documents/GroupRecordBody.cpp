/*
 * Turns a letter's or post's payload into the body that is stored and shown, copying only the
 * fields it knows and has checked. payload and kind accept any input and fall back to an empty
 * object and "unknown"; body then picks the fields by kind and gives a placeholder where a
 * required one is missing or malformed. isPublic decides whether a reply id and a file key may
 * appear. heldTime and GroupPin::fromJSON stand apart: one limits a sender's clock, the other
 * reads a stored pin for GroupReceiving::seatFingerprint.
 */
#include "QELClassicMessaging/Groups/Documents/GroupRecordBody.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qel {
namespace {

bool isContinuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Each scalar in UTF-8 has exactly one byte that is not a continuation byte, so counting those
// counts scalars.
std::size_t scalarCount(std::string_view text) noexcept {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !isContinuation(c); }));
}

// The first `count` scalars of well-formed UTF-8.
std::string_view firstScalars(std::string_view text, std::size_t count) noexcept {
    std::size_t scalars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuation(text[i])) continue;
        // Cuts just before the first byte of the next scalar, so no character is split: for "aé"
        // and a count of 1 the cut falls at byte 1 and leaves "a". The result is a view into the
        // argument and must not outlive it.
        if (scalars == count) return text.substr(0, i);
        ++scalars;
    }
    return text;
}

// A string of exactly `length` lower-case hex digits.
const std::string* lowerHex(const GroupJSON* value, std::size_t length) noexcept {
    if (value == nullptr) return nullptr;
    // The returned pointer refers to the string inside the value, so it is good only while the
    // payload lives; callers copy from it.
    const std::string* text = value->stringValue();
    if (text == nullptr || text->size() != length) return nullptr;
    const bool hex = std::all_of(text->begin(), text->end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return hex ? text : nullptr;
}

void add(GroupJSON::Fields& fields, std::string key, GroupJSON value) {
    fields.push_back(GroupJSONField{std::move(key), std::move(value)});
}

GroupJSON unsupported() {
    GroupJSON::Fields fields;
    add(fields, "k", GroupJSON::string("unsupported"));
    return GroupJSON::object(std::move(fields));
}

// Appends the reply's message id when the letter names one properly.
GroupJSON withReply(GroupJSON::Fields fields, const GroupJSON& payload, bool isPublic) {
    if (!isPublic) {
        // A malformed "re" is dropped and the record is still shown, since the reply is an extra
        // and not a required field.
        if (const std::string* re = lowerHex(payload["re"], 32)) add(fields, "re", GroupJSON::string(*re));
    }
    return GroupJSON::object(std::move(fields));
}

// Text that is not a string still gets a rendering: true becomes "True", a number its numeral,
// while false, zero, null, lists and objects become empty. Strings and numerals are cut to maxText
// scalars.
std::string shownText(const GroupJSON& payload) {
    const GroupJSON* text = payload["text"];
    if (text == nullptr) return {};
    switch (text->kind()) {
    case GroupJSON::Kind::string:
        return std::string(firstScalars(*text->stringValue(), GroupRecordBody::maxText));
    case GroupJSON::Kind::boolean:
        return *text->boolValue() ? "True" : "";
    case GroupJSON::Kind::number:
        if (text->doubleValue() == 0.0) return {};
        return std::string(firstScalars(*text->numberText(), GroupRecordBody::maxText));
    default:
        return {};
    }
}

// The shortest text that reads back as the same double, with a fraction
// shown where the digits are plain: 3 gives 3.0, 12.5 stays 12.5.
std::string secondsText(double seconds) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // An exponent form such as 1e+30 already reads as a fraction type and stays as it is. Infinity
    // and NaN would come out as "inf.0" and "nan.0", so the caller must keep them away.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Name, size, both hashes and, in a private letter, the key are required: one bad value turns the
// whole record into the placeholder. Kind, seconds, thumb and reply are optional, and a bad one is
// replaced or left out. All checks on required fields come before the first field is added, so no
// partial body can result.
GroupJSON fileBody(const GroupJSON& payload, bool isPublic) {
    if (!payload.isObject()) return unsupported();
    const GroupJSON* name = payload["name"];
    if (name == nullptr || name->stringValue() == nullptr) return unsupported();
    const GroupJSON* size = payload["size"];
    const std::optional<std::int64_t> bytes = size == nullptr ? std::nullopt : size->integerValue();
    if (!bytes || *bytes < 0 || *bytes > GroupRecordBody::maxFile) return unsupported();
    const std::string* sha = lowerHex(payload["sha256"], 64);
    const std::string* blob = lowerHex(payload["blob"], 32);
    if (sha == nullptr || blob == nullptr) return unsupported();
    const std::string* key = nullptr;
    if (isPublic) {
        // In a public post the mere presence of "key", even with a malformed value, refuses the
        // file, so a file key is never copied into a public body.
        if (payload["key"] != nullptr) return unsupported();
    } else {
        key = lowerHex(payload["key"], 64);
        if (key == nullptr) return unsupported();
    }

    GroupJSON::Fields fields;
    // An overlong name is shortened, unlike an overlong thumb further down, which is left out
    // whole.
    add(fields, "name", GroupJSON::string(std::string(firstScalars(*name->stringValue(), GroupRecordBody::maxFileName))));
    add(fields, "size", GroupJSON::integer(*bytes));
    add(fields, "sha256", GroupJSON::string(*sha));
    add(fields, "blob", GroupJSON::string(*blob));
    if (key != nullptr) add(fields, "key", GroupJSON::string(*key));
    add(fields, "k", GroupJSON::string("file"));
    // A missing or unlisted kind falls back to a plain file, so the stored value is this default
    // or one from fileKinds.
    std::string fileKind = "file";
    if (const GroupJSON* kind = payload["kind"]; kind != nullptr && kind->stringValue() != nullptr) {
        const std::string& named = *kind->stringValue();
        if (std::find(GroupRecordBody::fileKinds.begin(), GroupRecordBody::fileKinds.end(), named) !=
            GroupRecordBody::fileKinds.end()) {
            fileKind = named;
        }
    }
    add(fields, "kind", GroupJSON::string(std::move(fileKind)));
    if (const GroupJSON* seconds = payload["seconds"]) {
        const std::optional<double> value = seconds->doubleValue();
        // Only finite values may reach secondsText; the number is written anew from the double and
        // not copied as the sender spelled it.
        if (value && std::isfinite(*value)) add(fields, "seconds", GroupJSON::number(secondsText(*value)));
    }
    if (const GroupJSON* thumb = payload["thumb"]; thumb != nullptr && thumb->stringValue() != nullptr &&
                                                   scalarCount(*thumb->stringValue()) <= GroupRecordBody::maxThumb) {
        add(fields, "thumb", GroupJSON::string(*thumb->stringValue()));
    }
    return withReply(std::move(fields), payload, isPublic);
}

}  // namespace

// Parse errors and valid JSON that is not an object end alike in an empty object, so callers can
// look up members without a check of their own.
GroupJSON GroupRecordBody::payload(ByteView bytes) {
    try {
        GroupJSON value = GroupJSON::parse(bytes);
        if (value.isObject()) return value;
    } catch (const GroupJSONError&) {
    }
    return GroupJSON::object();
}

std::string GroupRecordBody::kind(const GroupJSON& payload) {
    const GroupJSON* k = payload["k"];
    if (k == nullptr || k->stringValue() == nullptr) return "unknown";
    return *k->stringValue();
}

// The kind is passed in apart from the payload, and fields that no branch names are not copied, so
// a sender cannot put extra members into a stored body.
GroupJSON GroupRecordBody::body(std::string_view kind, const GroupJSON& payload, bool isPublic) {
    // A payload naming the placeholder's kind gets the placeholder itself,
    // which never carries a reply.
    if (kind == "timer" || kind == "unsupported") return unsupported();
    if (kind == "file") return fileBody(payload, isPublic);
    GroupJSON::Fields fields;
    if (kind == "meme") {
        const std::string* sha = lowerHex(payload["sha"], 64);
        if (sha == nullptr) return unsupported();
        add(fields, "k", GroupJSON::string("meme"));
        add(fields, "sha", GroupJSON::string(*sha));
        return withReply(std::move(fields), payload, isPublic);
    }
    // A kind without a branch of its own keeps its name but loses its content: {"k": "poll", "x":
    // 1} is stored as {"k": "poll"}, plus a proper reply id in a private letter.
    add(fields, "k", GroupJSON::string(std::string(kind)));
    if (kind == "text") add(fields, "text", GroupJSON::string(shownText(payload)));
    return withReply(std::move(fields), payload, isPublic);
}

std::uint64_t GroupRecordBody::heldTime(std::uint64_t timeMS, std::uint64_t nowMS) noexcept {
    // Near the top of the 64-bit range nowMS + maxAheadMS would wrap to a small number and pull
    // the letter far into the past, so there the time is left alone. Otherwise only times too far
    // ahead are changed: with now at 1,000,000 and a limit of 300,000, a time of 2,000,000 becomes
    // 1,300,000, while 400,000 stays.
    if (nowMS > std::numeric_limits<std::uint64_t>::max() - maxAheadMS) return timeMS;
    return std::min(timeMS, nowMS + maxAheadMS);
}

// Only a missing or non-object value gives no pin; an object with no usable members gives a pin
// with every flag false. That differs for seatFingerprint, which on a signed seat skips the pin
// checks when there is no pin.
std::optional<GroupPin> GroupPin::fromJSON(const GroupJSON* json) {
    if (json == nullptr || !json->isObject()) return std::nullopt;
    const auto text = [json](std::string_view key) -> std::optional<std::string> {
        const GroupJSON* value = (*json)[key];
        if (value == nullptr || value->stringValue() == nullptr) return std::nullopt;
        // An empty string is kept as a present value, because seatFingerprint treats an empty
        // "pending" differently from a missing one.
        return *value->stringValue();
    };
    const auto flag = [json](std::string_view key) {
        const GroupJSON* value = (*json)[key];
        // Only a JSON boolean true sets a flag, so a damaged value cannot mark a pin as verified.
        return value != nullptr && value->boolValue().value_or(false);
    };
    GroupPin pin;
    pin.fp = text("fp");
    pin.verified = flag("verified");
    pin.proved = flag("proved");
    pin.confirmed = flag("confirmed");
    pin.pending = text("pending");
    pin.conflict = flag("conflict");
    return pin;
}

}  // namespace qel
