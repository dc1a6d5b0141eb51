#include "QELLetters/Payload.h"

#include "QELLetters/OrderedPayloadJSON.h"
#include "QELWire/Binary.h"
#include "QELWire/MessageText.h"
#include "QELWire/UTF8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace qel {

namespace {

using Json = nlohmann::json;

constexpr std::string_view padAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::array<std::string_view, 8> takenKinds = {"text", "edit", "file", "profile", "sent", "read", "delete",
                                                        "delete-consent"};
constexpr std::array<std::string_view, 5> fileKinds = {"image", "audio", "voice", "video", "circle"};
constexpr std::array<std::string_view, 5> profileFields = {"name", "surname", "birthday", "phone", "about"};
constexpr std::size_t maxNameScalars = 255;
constexpr std::size_t maxThumbScalars = 11000;
constexpr std::size_t maxProfileScalars = 256;

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// The lenient object reader: at most 65,536 bytes, no 0x00, valid UTF-8,
// one JSON object.
std::optional<Json> object(ByteView data) {
    if (data.size() > Payload::maxBytes) return std::nullopt;
    if (std::find(data.begin(), data.end(), std::uint8_t{0}) != data.end()) return std::nullopt;
    Json value = Json::parse(data.begin(), data.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

const Json* member(const Json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> stringMember(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::int64_t> integer(const Json* v) {
    if (v == nullptr) return std::nullopt;
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

bool validHex(const std::optional<std::string>& text, std::size_t bytes) {
    if (!text || text->size() != 2 * bytes) return false;
    try {
        (void)Hex::decode(*text, bytes);
        return true;
    } catch (...) {
        return false;
    }
}

// Byte length of the first `limit` scalars of well-formed UTF-8.
std::size_t prefixOfScalars(std::string_view text, std::size_t limit) {
    std::size_t i = 0, scalars = 0;
    while (i < text.size() && scalars < limit) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ++scalars;
    }
    return std::min(i, text.size());
}

std::string firstScalars(const std::string& text, std::size_t limit) {
    return text.substr(0, prefixOfScalars(text, limit));
}

void appendFeatureList(Bytes& out, const std::vector<std::string>& features) {
    out.push_back('[');
    for (std::size_t i = 0; i < features.size(); ++i) {
        if (i > 0) append(out, ", ");
        OrderedPayloadJSON::appendQuoted(out, features[i]);
    }
    out.push_back(']');
}

Bytes featureList(const std::vector<std::string>& features) {
    Bytes out;
    appendFeatureList(out, features);
    return out;
}

// Decodes one scalar of well-formed UTF-8 at i, advancing i.
char32_t decodeScalar(std::string_view text, std::size_t& i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
    i += n;
    return c;
}

bool isWhiteOrLineEnd(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Controls to spaces, trimmed, at most 256 scalars.
std::string profileText(const std::string& raw) {
    std::vector<std::pair<char32_t, std::string>> scalars;
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t start = i;
        const char32_t c = decodeScalar(raw, i);
        if (c <= 0x20 || c == 0x7F) {
            scalars.emplace_back(U' ', " ");
        } else {
            scalars.emplace_back(c, raw.substr(start, i - start));
        }
    }
    std::size_t first = 0, last = scalars.size();
    while (first < last && isWhiteOrLineEnd(scalars[first].first)) ++first;
    while (last > first && isWhiteOrLineEnd(scalars[last - 1].first)) --last;
    std::string out;
    for (std::size_t i = first; i < last && i - first < maxProfileScalars; ++i) out += scalars[i].second;
    return out;
}

bool taken(const std::string& kind) {
    return std::find(takenKinds.begin(), takenKinds.end(), kind) != takenKinds.end();
}

bool quietUnknownIn(const Json& o) {
    const auto q = integer(member(o, "q"));
    if (!q || *q != 1) return false;
    const auto k = stringMember(o, "k");
    return !k || !taken(*k);
}

}  // namespace

const char* Payload::EncodingError::what() const noexcept {
    switch (code_) {
    case Code::empty: return "empty";
    case Code::tooLarge: return "tooLarge";
    case Code::invalid: return "invalid";
    }
    return "invalid";
}

const std::vector<std::string>& LetterFeatures::classic() {
    static const std::vector<std::string> words = {std::string(reply), std::string(edit), std::string(remove),
                                                   std::string(canvas), std::string(react)};
    return words;
}

bool LetterFeatures::isKnown(std::string_view word) {
    return word == reply || word == edit || word == canvas || word == remove || word == react;
}

Payload Payload::ofText(std::string text) {
    Payload p;
    p.kind = Kind::text;
    p.text = std::move(text);
    return p;
}

Payload Payload::ofFile(File file) {
    Payload p;
    p.kind = Kind::file;
    p.file = std::move(file);
    return p;
}

Payload Payload::ofProfile(std::map<std::string, std::string> fields, std::optional<Bytes> photo) {
    Payload p;
    p.kind = Kind::profile;
    p.fields = std::move(fields);
    p.photo = std::move(photo);
    return p;
}

Payload Payload::of(Kind kind) {
    Payload p;
    p.kind = kind;
    return p;
}

bool Payload::isReplyID(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Bytes Payload::textBytes(std::string_view text, const std::vector<std::string>& features,
                         const std::optional<std::string>& reply) {
    if (MessageText::scalarCount(text) > maxText) throw EncodingError(EncodingError::Code::tooLarge);
    if (!MessageText::hasContent(text)) throw EncodingError(EncodingError::Code::empty);
    // Ill-formed UTF-8 would seal a letter that no reader accepts.
    if (!isWellFormedUTF8(text)) throw EncodingError(EncodingError::Code::invalid);
    if (reply && !isReplyID(*reply)) throw EncodingError(EncodingError::Code::invalid);
    Bytes out;
    out.reserve(text.size() + 64);
    append(out, R"({"k": "text", "text": )");
    OrderedPayloadJSON::appendQuoted(out, text);
    if (reply) {
        append(out, R"(, "re": )");
        OrderedPayloadJSON::appendQuoted(out, *reply);
    }
    append(out, R"(, "f": )");
    appendFeatureList(out, features);
    out.push_back('}');
    return out;
}

Bytes Payload::textBytes(std::string_view text, bool canvas) {
    static const std::vector<std::string> canvasOnly = {std::string(LetterFeatures::canvas)};
    return textBytes(text, canvas ? canvasOnly : std::vector<std::string>{}, std::nullopt);
}

std::optional<Bytes> Payload::fileBytes(ByteView descriptor, const std::vector<std::string>& features,
                                        const std::optional<std::string>& reply) {
    if (parse(descriptor).kind != Kind::file) return std::nullopt;
    if (reply && !isReplyID(*reply)) return std::nullopt;
    std::vector<OrderedPayloadJSON::Member> members;
    try {
        members = OrderedPayloadJSON(descriptor).object();
    } catch (...) {
        return std::nullopt;
    }
    const Bytes re = OrderedPayloadJSON::quoted("re"), f = OrderedPayloadJSON::quoted("f");
    std::erase_if(members, [&](const auto& m) { return m.first == re || m.first == f; });
    if (reply) members.emplace_back(re, OrderedPayloadJSON::quoted(*reply));
    members.emplace_back(f, featureList(features));
    Bytes out = OrderedPayloadJSON::encode(members);
    if (parse(out).kind != Kind::file) return std::nullopt;
    return out;
}

Bytes Payload::editBytes(std::string_view reply, std::string_view text, const std::vector<std::string>& features) {
    if (!isReplyID(reply)) throw EncodingError(EncodingError::Code::invalid);
    if (MessageText::scalarCount(text) > maxText) throw EncodingError(EncodingError::Code::tooLarge);
    if (!MessageText::hasContent(text)) throw EncodingError(EncodingError::Code::empty);
    if (!isWellFormedUTF8(text)) throw EncodingError(EncodingError::Code::invalid);
    Bytes out;
    append(out, R"({"k": "edit", "re": )");
    OrderedPayloadJSON::appendQuoted(out, reply);
    append(out, R"(, "text": )");
    OrderedPayloadJSON::appendQuoted(out, text);
    append(out, R"(, "f": )");
    appendFeatureList(out, features);
    out.push_back('}');
    return out;
}

Bytes Payload::deleteBytes(std::string_view reply, const std::vector<std::string>& features) {
    if (!isReplyID(reply)) throw EncodingError(EncodingError::Code::invalid);
    Bytes out;
    append(out, R"({"k": "delete", "re": )");
    OrderedPayloadJSON::appendQuoted(out, reply);
    append(out, R"(, "f": )");
    appendFeatureList(out, features);
    out.push_back('}');
    return out;
}

Bytes Payload::deleteConsentBytes(bool on, const std::vector<std::string>& features) {
    Bytes out;
    append(out, R"({"k": "delete-consent", "on": )");
    append(out, on ? "true" : "false");
    append(out, R"(, "f": )");
    appendFeatureList(out, features);
    out.push_back('}');
    return out;
}

Bytes Payload::padded(ByteView payload, std::string_view login, LetterRandom& random) {
    const Bytes given(payload.begin(), payload.end());
    if (payload.size() > maxBytes) return given;
    const std::size_t r = login.size() % 1024;
    if ((r + payload.size()) % 1024 == 0) return given;
    if (!object(payload)) return given;
    std::vector<OrderedPayloadJSON::Member> members;
    try {
        members = OrderedPayloadJSON(payload).object();
    } catch (...) {
        return given;
    }
    const Bytes padKey = OrderedPayloadJSON::quoted("pad");
    auto pad = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == padKey; });
    if (pad == members.end()) {
        members.emplace_back(padKey, Bytes{'"', '"'});
        pad = members.end() - 1;
    } else {
        pad->second = Bytes{'"', '"'};
    }
    const std::size_t base = OrderedPayloadJSON::encode(members).size();
    if (base > padCeiling) return given;
    const std::size_t n = std::min(padCeiling - base, (1024 - (r + base) % 1024) % 1024);
    Bytes value{'"'};
    value.reserve(n + 2);
    std::array<std::uint8_t, 256> draw{};
    while (value.size() < n + 1) {
        random.fill(draw);
        for (std::uint8_t b : draw) {
            if (value.size() == n + 1) break;
            if (b >= 252) continue;  // 252 = 7 * 36 keeps the draw uniform
            value.push_back(static_cast<std::uint8_t>(padAlphabet[b % 36]));
        }
    }
    value.push_back('"');
    pad->second = std::move(value);
    return OrderedPayloadJSON::encode(members);
}

Payload Payload::parse(ByteView data) {
    const auto o = object(data);
    if (!o) return of(Kind::unsupported);
    if (quietUnknownIn(*o)) return of(Kind::quiet);
    const auto k = stringMember(*o, "k");
    if (!k) return of(Kind::unsupported);
    if (*k == "text") {
        const auto text = stringMember(*o, "text");
        if (!text) return of(Kind::unsupported);
        return ofText(firstScalars(*text, maxText));
    }
    if (*k == "file") {
        File file;
        const auto name = stringMember(*o, "name");
        const auto size = integer(member(*o, "size"));
        const auto sha = stringMember(*o, "sha256"), blob = stringMember(*o, "blob"), key = stringMember(*o, "key");
        if (!name || !size || *size < 0 || *size > maxFileSize || !validHex(sha, 32) || !validHex(blob, 16) ||
            !validHex(key, 32)) {
            return of(Kind::unsupported);
        }
        const auto kind = stringMember(*o, "kind");
        file.kind = kind && std::find(fileKinds.begin(), fileKinds.end(), *kind) != fileKinds.end() ? *kind : "file";
        if (const Json* s = member(*o, "seconds"); s != nullptr && s->is_number()) file.seconds = s->get<double>();
        if (const auto thumb = stringMember(*o, "thumb"); thumb && MessageText::scalarCount(*thumb) <= maxThumbScalars) {
            file.thumbnail = thumb;
        }
        file.original.assign(data.begin(), data.end());
        file.name = firstScalars(*name, maxNameScalars);
        file.size = *size;
        file.sha256 = *sha;
        file.blob = *blob;
        file.key = *key;
        return ofFile(std::move(file));
    }
    if (*k == "profile") {
        std::map<std::string, std::string> fields;
        if (const Json* f = member(*o, "fields"); f != nullptr && f->is_object()) {
            for (std::string_view name : profileFields) {
                const auto value = stringMember(*f, name);
                if (!value) continue;
                std::string clean = profileText(*value);
                if (!clean.empty()) fields.emplace(std::string(name), std::move(clean));
            }
        }
        std::optional<Bytes> photo;
        if (const auto text = stringMember(*o, "photo")) {
            try {
                Bytes decoded = Base64::decode(*text);
                if (!decoded.empty() && decoded.size() <= maxBytes) photo = std::move(decoded);
            } catch (...) {
            }
        }
        return ofProfile(std::move(fields), std::move(photo));
    }
    if (*k == "sent") return of(Kind::sent);
    static constexpr std::array<std::string_view, 7> quietKinds = {"read", "edit", "delete", "delete-consent",
                                                                   "group-invite", "group-key", "secret"};
    if (std::find(quietKinds.begin(), quietKinds.end(), *k) != quietKinds.end()) return of(Kind::quiet);
    return of(Kind::unsupported);
}

std::optional<std::string> Payload::kindOf(ByteView data) {
    const auto o = object(data);
    return o ? stringMember(*o, "k") : std::nullopt;
}

std::optional<std::string> Payload::replyID(ByteView data) {
    const auto o = object(data);
    if (!o) return std::nullopt;
    auto re = stringMember(*o, "re");
    return re && isReplyID(*re) ? re : std::nullopt;
}

std::vector<std::string> Payload::letterFeatures(ByteView data) {
    const auto o = object(data);
    if (!o) return {};
    const Json* f = member(*o, "f");
    if (f == nullptr || !f->is_array() || f->empty() || f->size() > 64) return {};
    std::vector<std::string> kept;
    for (const Json& word : *f) {
        if (!word.is_string()) return {};
        const auto& text = word.get_ref<const std::string&>();
        if (text.empty() || text.size() > 32) return {};
        for (char c : text) {
            if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return {};
        }
        if (LetterFeatures::isKnown(text) && std::find(kept.begin(), kept.end(), text) == kept.end()) {
            kept.push_back(text);
        }
    }
    return kept;
}

std::optional<Payload::Edit> Payload::edit(ByteView data) {
    const auto o = object(data);
    if (!o || stringMember(*o, "k") != "edit") return std::nullopt;
    const auto re = stringMember(*o, "re");
    const auto text = stringMember(*o, "text");
    if (!re || !isReplyID(*re) || !text || !MessageText::isAcceptable(*text)) return std::nullopt;
    return Edit{*re, *text};
}

std::optional<std::string> Payload::deleted(ByteView data) {
    const auto o = object(data);
    if (!o || stringMember(*o, "k") != "delete") return std::nullopt;
    auto re = stringMember(*o, "re");
    return re && isReplyID(*re) ? re : std::nullopt;
}

std::optional<bool> Payload::deleteConsent(ByteView data) {
    const auto o = object(data);
    if (!o || stringMember(*o, "k") != "delete-consent") return std::nullopt;
    const Json* on = member(*o, "on");
    if (on == nullptr || !on->is_boolean()) return std::nullopt;
    return on->get<bool>();
}

bool Payload::quietUnknown(ByteView data) {
    const auto o = object(data);
    return o && quietUnknownIn(*o);
}

}  // namespace qel
