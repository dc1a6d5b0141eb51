/*
 * Writes and reads the JSON payloads carried in letters. The writers check their arguments, build
 * the text in wiped buffers and return one copy. The readers each parse the bytes afresh through
 * object(), so they can be called in any order; parse() sorts a payload into a kind with its
 * content, and the smaller readers fetch single members such as the reply id, the features or an
 * edit. fileBytes and padded change an existing payload through OrderedPayloadJSON, which keeps
 * member order and unknown members.
 */
#include "QELLetters/Payload.h"

#include "QELLetters/OrderedPayloadJSON.h"
#include "QELWire/Binary.h"
#include "QELWire/MessageText.h"
#include "QELWire/PlainJSONReader.h"
#include "QELWire/Secret.h"
#include "QELWire/UTF8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace qel {

namespace {

// A payload is plaintext: its trees, and the reader's own buffers, wipe
// what they release.
using Json = nlohmann::basic_json<std::map, std::vector, PlainString, bool, std::int64_t, std::uint64_t, double,
                                  WipingAllocator>;

// 36 characters, none of which JSON escapes, so each adds exactly one byte to a payload; padded
// counts on that.
constexpr std::string_view padAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
// Kinds that the "q" flag cannot turn quiet; see quietUnknownIn.
constexpr std::array<std::string_view, 8> takenKinds = {"text", "edit", "file", "profile", "sent", "read", "delete",
                                                        "delete-consent"};
// A file payload with another "kind", or none, is read as plain "file".
constexpr std::array<std::string_view, 5> fileKinds = {"image", "audio", "voice", "video", "circle"};
constexpr std::array<std::string_view, 5> profileFields = {"name", "surname", "birthday", "phone", "about"};
// These limits count Unicode scalars, not bytes.
constexpr std::size_t maxNameScalars = 255;
constexpr std::size_t maxThumbScalars = 11000;
constexpr std::size_t maxProfileScalars = 256;

void append(PlainBytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// The writers build in wiped buffers and hand out one exact copy.
Bytes released(const PlainBytes& plain) { return Bytes(plain.begin(), plain.end()); }

std::string_view viewOf(const PlainString& text) { return {text.data(), text.size()}; }

// The lenient object reader: at most 65,536 bytes, no 0x00, valid UTF-8,
// one JSON object.
std::optional<Json> object(ByteView data) {
    // The cheap size and zero-byte checks run before any tree is built.
    if (data.size() > Payload::maxBytes) return std::nullopt;
    if (std::find(data.begin(), data.end(), std::uint8_t{0}) != data.end()) return std::nullopt;
    std::optional<Json> value = readPlainJSON<Json>(textOf(data));
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

// The pointer leads into the tree and is null when the key is absent; integer() accepts that null,
// so the two can be chained.
const Json* member(const Json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A view into the tree, valid while it lives.
std::optional<std::string_view> stringMember(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return viewOf(v->get_ref<const PlainString&>());
}

// Takes whole numbers that fit a signed 64-bit value. A number held as a double, such as 1.0, is
// refused, as are booleans and text.
std::optional<std::int64_t> integer(const Json* v) {
    if (v == nullptr) return std::nullopt;
    // is_number_integer is also true for unsigned values, which need the range check below before
    // the cast.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

bool validHex(const std::optional<std::string_view>& text, std::size_t bytes) {
    // Two digits per byte: a 32-byte value must have 64 characters.
    if (!text || text->size() != 2 * bytes) return false;
    try {
        Bytes decoded = Hex::decode(*text, bytes);  // a file key among them
        Secret::wipe(decoded);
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
        // The lead byte gives the length of the sequence. For "aé" and a limit of 2, i goes 0, 1,
        // 3, so three bytes are kept and no character is split.
        i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ++scalars;
    }
    return std::min(i, text.size());
}

std::string firstScalars(std::string_view text, std::size_t limit) {
    return std::string(text.substr(0, prefixOfScalars(text, limit)));
}

void appendFeatureList(PlainBytes& out, const std::vector<std::string>& features) {
    out.push_back('[');
    for (std::size_t i = 0; i < features.size(); ++i) {
        if (i > 0) append(out, ", ");
        OrderedPayloadJSON::appendQuoted(out, features[i]);
    }
    out.push_back(']');
}

PlainBytes featureList(const std::vector<std::string>& features) {
    PlainBytes out;
    appendFeatureList(out, features);
    return out;
}

// Decodes one scalar of well-formed UTF-8 at i, advancing i.
char32_t decodeScalar(std::string_view text, std::size_t& i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // Keeps the payload bits of the lead byte; each following byte adds six. C3 A9 gives 3, then
    // (3 << 6) | 0x29 = 0xE9.
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
    // On a cut-off sequence i can pass the end of the text, so profileText clamps it when it works
    // out the length.
    i += n;
    return c;
}

bool isWhiteOrLineEnd(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Controls to spaces, trimmed, at most 256 scalars.
std::string profileText(std::string_view raw) {
    // Each scalar as its place in raw; a control stands for one space.
    struct Scalar {
        char32_t value;
        std::size_t start, length;
    };
    // Holds the decoded text, so it uses the wiping allocator like the trees.
    std::vector<Scalar, WipingAllocator<Scalar>> scalars;
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t start = i;
        const char32_t c = decodeScalar(raw, i);
        // Maps 0x00 to 0x20 and 0x7F to a space, so "A\tB" becomes "A B". Other white space, such
        // as 0xA0, keeps its own bytes and is only trimmed at the ends.
        scalars.push_back(Scalar{c <= 0x20 || c == 0x7F ? U' ' : c, start, std::min(i, raw.size()) - start});
    }
    std::size_t first = 0, last = scalars.size();
    while (first < last && isWhiteOrLineEnd(scalars[first].value)) ++first;
    while (last > first && isWhiteOrLineEnd(scalars[last - 1].value)) --last;
    // Cutting after the trim keeps leading blanks from using up the 256 scalars.
    last = std::min(last, first + maxProfileScalars);
    // The exact length is reserved first, so the string does not grow while it is filled and leave
    // pieces of plaintext in freed buffers.
    std::size_t length = 0;
    for (std::size_t i = first; i < last; ++i) length += scalars[i].value == U' ' ? 1 : scalars[i].length;
    std::string out;
    out.reserve(length);
    for (std::size_t i = first; i < last; ++i) {
        if (scalars[i].value == U' ') {
            out.push_back(' ');
        } else {
            out.append(raw.substr(scalars[i].start, scalars[i].length));
        }
    }
    return out;
}

bool taken(std::string_view kind) {
    return std::find(takenKinds.begin(), takenKinds.end(), kind) != takenKinds.end();
}

// True for "q": 1 with a kind that is not in takenKinds. A missing or non-text "k" counts as
// unknown too, while {"q": 1, "k": "text"} is still read as text.
bool quietUnknownIn(const Json& o) {
    const auto q = integer(member(o, "q"));
    if (!q || *q != 1) return false;
    const auto k = stringMember(o, "k");
    return !k || !taken(*k);
}

// Overwrites the plaintext a reader's result holds, for results that are
// only looked at.
void scrub(Payload& p) {
    // The kind is left alone, because kindAfterReading returns it after the scrub.
    Secret::wipe(p.text);
    if (p.file) {
        // An empty buffer may have no storage, so there is nothing to pass on for cleansing.
        if (!p.file->original.empty()) qel_crypto_cleanse(p.file->original.data(), p.file->original.size());
        p.file->original.clear();
        for (std::string* text : {&p.file->name, &p.file->sha256, &p.file->blob, &p.file->kind}) {
            Secret::wipe(*text);
        }
        if (!p.file->key.empty()) qel_crypto_cleanse(p.file->key.data(), p.file->key.size());
        p.file->key.clear();
        if (p.file->thumbnail) Secret::wipe(*p.file->thumbnail);
    }
    for (auto& [name, value] : p.fields) Secret::wipe(value);
    if (p.photo) Secret::wipe(*p.photo);
}

// Runs the full reader just for its verdict, so a descriptor is judged by the same rules that
// parse() applies.
Payload::Kind kindAfterReading(ByteView data) {
    Payload p = Payload::parse(data);
    scrub(p);
    return p.kind;
}

}  // namespace

const char* Payload::EncodingError::what() const noexcept {
    switch (code_) {
    case Code::empty: return "empty";
    case Code::tooLarge: return "tooLarge";
    case Code::invalid: return "invalid";
    }
    // Reached only for a value outside the enumerators.
    return "invalid";
}

// Built once on first use; the reference stays valid until the process ends.
const std::vector<std::string>& LetterFeatures::classic() {
    static const std::vector<std::string> words = {std::string(reply), std::string(edit), std::string(remove),
                                                   std::string(canvas), std::string(react)};
    return words;
}

bool LetterFeatures::isKnown(std::string_view word) {
    return word == reply || word == edit || word == canvas || word == remove || word == react;
}

// This and the next three builders only set the kind and its content; checking is left to parse()
// and the byte writers.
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

// Exactly 32 lowercase hex digits. Uppercase is refused, so one id has one spelling.
bool Payload::isReplyID(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Throws before anything is written. The size check comes first, so an overlong text of blanks
// reports tooLarge, not empty. For "hi" with no reply and no features the result is {"k": "text",
// "text": "hi", "f": []}.
Bytes Payload::textBytes(std::string_view text, const std::vector<std::string>& features,
                         const std::optional<std::string>& reply) {
    if (MessageText::scalarCount(text) > maxText) throw EncodingError(EncodingError::Code::tooLarge);
    if (!MessageText::hasContent(text)) throw EncodingError(EncodingError::Code::empty);
    // Ill-formed UTF-8 would seal a letter that no reader accepts.
    if (!isWellFormedUTF8(text)) throw EncodingError(EncodingError::Code::invalid);
    // An invalid reply id is an error here, whereas fileBytes answers it with nullopt.
    if (reply && !isReplyID(*reply)) throw EncodingError(EncodingError::Code::invalid);
    PlainBytes out;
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
    return released(out);
}

// Without canvas the payload still carries "f", as an empty list.
Bytes Payload::textBytes(std::string_view text, bool canvas) {
    static const std::vector<std::string> canvasOnly = {std::string(LetterFeatures::canvas)};
    return textBytes(text, canvas ? canvasOnly : std::vector<std::string>{}, std::nullopt);
}

// Turns a file descriptor into a sendable payload: old "re" and "f" members are dropped and new
// ones are appended in that order. The other members stay in place, though their spacing, escapes
// and numbers take the house form. Returns nullopt when the input or the result is not a valid
// file payload.
std::optional<Bytes> Payload::fileBytes(ByteView descriptor, const std::vector<std::string>& features,
                                        const std::optional<std::string>& reply) {
    if (kindAfterReading(descriptor) != Kind::file) return std::nullopt;
    if (reply && !isReplyID(*reply)) return std::nullopt;
    std::vector<OrderedPayloadJSON::Member> members;
    try {
        members = OrderedPayloadJSON(descriptor).object();
    } catch (...) {
        return std::nullopt;
    }
    // Member keys are stored with their quotes, so the keys to compare must be quoted as well.
    const PlainBytes re = OrderedPayloadJSON::plainQuoted("re"), f = OrderedPayloadJSON::plainQuoted("f");
    std::erase_if(members, [&](const auto& m) { return m.first == re || m.first == f; });
    if (reply) members.emplace_back(re, OrderedPayloadJSON::plainQuoted(*reply));
    members.emplace_back(f, featureList(features));
    Bytes out = OrderedPayloadJSON::encode(members);
    // The additions can push the payload over the size limit; a reply alone adds 42 bytes. Such a
    // result reads as unsupported and is wiped, not returned.
    if (kindAfterReading(out) != Kind::file) {
        Secret::wipe(out);
        return std::nullopt;
    }
    return out;
}

// Checks its text as textBytes does, but the id of the edited letter is required and is checked
// first.
Bytes Payload::editBytes(std::string_view reply, std::string_view text, const std::vector<std::string>& features) {
    if (!isReplyID(reply)) throw EncodingError(EncodingError::Code::invalid);
    if (MessageText::scalarCount(text) > maxText) throw EncodingError(EncodingError::Code::tooLarge);
    if (!MessageText::hasContent(text)) throw EncodingError(EncodingError::Code::empty);
    if (!isWellFormedUTF8(text)) throw EncodingError(EncodingError::Code::invalid);
    PlainBytes out;
    out.reserve(text.size() + 96);
    append(out, R"({"k": "edit", "re": )");
    OrderedPayloadJSON::appendQuoted(out, reply);
    append(out, R"(, "text": )");
    OrderedPayloadJSON::appendQuoted(out, text);
    append(out, R"(, "f": )");
    appendFeatureList(out, features);
    out.push_back('}');
    return released(out);
}

// Only the id is checked; the features are written as given.
Bytes Payload::deleteBytes(std::string_view reply, const std::vector<std::string>& features) {
    if (!isReplyID(reply)) throw EncodingError(EncodingError::Code::invalid);
    PlainBytes out;
    append(out, R"({"k": "delete", "re": )");
    OrderedPayloadJSON::appendQuoted(out, reply);
    append(out, R"(, "f": )");
    appendFeatureList(out, features);
    out.push_back('}');
    return released(out);
}

Bytes Payload::deleteConsentBytes(bool on, const std::vector<std::string>& features) {
    PlainBytes out;
    append(out, R"({"k": "delete-consent", "on": )");
    append(out, on ? "true" : "false");
    append(out, R"(, "f": )");
    appendFeatureList(out, features);
    out.push_back('}');
    return released(out);
}

// Sets "pad" so that login and payload lengths together reach a multiple of 1024, or until
// padCeiling stops it. A payload that is too large, already aligned or unreadable comes back
// unchanged, and no error is thrown for it. An exception from the random source passes through.
Bytes Payload::padded(ByteView payload, std::string_view login, LetterRandom& random) {
    const auto unchanged = [&] { return Bytes(payload.begin(), payload.end()); };
    if (payload.size() > maxBytes) return unchanged();
    const std::size_t r = login.size() % 1024;
    if ((r + payload.size()) % 1024 == 0) return unchanged();
    // The ordered reader stops at the closing brace, so the whole payload is judged here first.
    if (!object(payload)) return unchanged();
    std::vector<OrderedPayloadJSON::Member> members;
    try {
        members = OrderedPayloadJSON(payload).object();
    } catch (...) {
        return unchanged();
    }
    const PlainBytes padKey = OrderedPayloadJSON::plainQuoted("pad");
    auto pad = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == padKey; });
    if (pad == members.end()) {
        members.emplace_back(padKey, PlainBytes{'"', '"'});
        // emplace_back may move the members, which makes the earlier iterator invalid.
        pad = members.end() - 1;
    } else {
        // An old pad is emptied and measured anew, so padding twice does not pile up.
        pad->second = PlainBytes{'"', '"'};
    }
    // Measured on the re-encoded text with an empty pad, not on the input, because encoding
    // changes spacing: {"a":1} has 7 bytes and {"a": 1} has 8.
    const std::size_t base = OrderedPayloadJSON::plainEncoded(members).size();
    if (base > padCeiling) return unchanged();
    // With a 5-byte login and a base of 300, the rest is 305 and n is 719, giving 5 + 300 + 719 =
    // 1024. The outer modulo turns 1024 into 0 when the base is already aligned.
    const std::size_t n = std::min(padCeiling - base, (1024 - (r + base) % 1024) % 1024);
    PlainBytes value{'"'};
    value.reserve(n + 2);
    std::array<std::uint8_t, 256> draw{};
    // The opening quote is already in value, so the target is n + 1. Skipped draws can use up a
    // batch early, hence the refill.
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

// Does not throw for malformed content; it answers unsupported or quiet instead. The strings found
// are views into the tree o, so what the result keeps is copied out before o is destroyed.
Payload Payload::parse(ByteView data) {
    const auto o = object(data);
    if (!o) return of(Kind::unsupported);
    // Must come before the "k" check: a payload with "q": 1 and no "k" is quiet, not unsupported.
    if (quietUnknownIn(*o)) return of(Kind::quiet);
    const auto k = stringMember(*o, "k");
    if (!k) return of(Kind::unsupported);
    if (*k == "text") {
        const auto text = stringMember(*o, "text");
        if (!text) return of(Kind::unsupported);
        // An overlong text is cut to maxText scalars, while edit() leaves acceptance to
        // MessageText and never shortens.
        return ofText(firstScalars(*text, maxText));
    }
    if (*k == "file") {
        File file;
        const auto name = stringMember(*o, "name");
        const auto size = integer(member(*o, "size"));
        const auto sha = stringMember(*o, "sha256"), blob = stringMember(*o, "blob"), key = stringMember(*o, "key");
        // These members are required, and one bad value rejects the whole file. The optional ones
        // below fall back or are left out instead.
        if (!name || !size || *size < 0 || *size > maxFileSize || !validHex(sha, 32) || !validHex(blob, 16) ||
            !validHex(key, 32)) {
            return of(Kind::unsupported);
        }
        const auto kind = stringMember(*o, "kind");
        file.kind = std::string(kind && std::find(fileKinds.begin(), fileKinds.end(), *kind) != fileKinds.end()
                                    ? *kind
                                    : std::string_view("file"));
        if (const Json* s = member(*o, "seconds"); s != nullptr && s->is_number()) file.seconds = s->get<double>();
        // A thumbnail that is too long is dropped, since a cut one would be useless.
        if (const auto thumb = stringMember(*o, "thumb"); thumb && MessageText::scalarCount(*thumb) <= maxThumbScalars) {
            file.thumbnail = std::string(*thumb);
        }
        // Keeps the payload byte for byte, including members that this reader does not know.
        file.original.assign(data.begin(), data.end());
        file.name = firstScalars(*name, maxNameScalars);
        file.size = *size;
        file.sha256 = std::string(*sha);
        file.blob = std::string(*blob);
        file.key.assign(key->data(), key->size());
        return ofFile(std::move(file));
    }
    if (*k == "profile") {
        std::map<std::string, std::string> fields;
        if (const Json* f = member(*o, "fields"); f != nullptr && f->is_object()) {
            // Only the listed names are looked up; other fields are ignored, and a value that is
            // blank after cleaning is left out.
            for (std::string_view name : profileFields) {
                const auto value = stringMember(*f, name);
                if (!value) continue;
                std::string clean = profileText(*value);
                if (!clean.empty()) fields.emplace(std::string(name), std::move(clean));
            }
        }
        std::optional<Bytes> photo;
        if (const auto text = stringMember(*o, "photo")) {
            // A photo that does not decode is left out, and the rest of the profile is still
            // returned.
            try {
                Bytes decoded = Base64::decode(*text);
                if (!decoded.empty() && decoded.size() <= maxBytes) {
                    photo = std::move(decoded);
                } else {
                    Secret::wipe(decoded);
                }
            } catch (...) {
            }
        }
        return ofProfile(std::move(fields), std::move(photo));
    }
    if (*k == "sent") return of(Kind::sent);
    // These kinds show nothing by themselves; edits, deletions and consent have their own readers
    // below.
    static constexpr std::array<std::string_view, 7> quietKinds = {"read", "edit", "delete", "delete-consent",
                                                                   "group-invite", "group-key", "secret"};
    if (std::find(quietKinds.begin(), quietKinds.end(), *k) != quietKinds.end()) return of(Kind::quiet);
    return of(Kind::unsupported);
}

// Returns the raw "k", even for kinds that parse() calls unsupported.
std::optional<std::string> Payload::kindOf(ByteView data) {
    const auto o = object(data);
    if (!o) return std::nullopt;
    const auto k = stringMember(*o, "k");
    return k ? std::optional<std::string>(std::string(*k)) : std::nullopt;
}

// Works for payloads of any kind; a malformed id counts as no id.
std::optional<std::string> Payload::replyID(ByteView data) {
    const auto o = object(data);
    if (!o) return std::nullopt;
    const auto re = stringMember(*o, "re");
    return re && isReplyID(*re) ? std::optional<std::string>(std::string(*re)) : std::nullopt;
}

// One malformed word voids the whole list, while a well-formed but unknown word is merely skipped.
// Repeats are kept once, in order of first appearance, so a known word listed twice comes back
// once. An empty result can therefore mean no list, a bad list or no known word.
std::vector<std::string> Payload::letterFeatures(ByteView data) {
    const auto o = object(data);
    if (!o) return {};
    const Json* f = member(*o, "f");
    if (f == nullptr || !f->is_array() || f->empty() || f->size() > 64) return {};
    std::vector<std::string> kept;
    for (const Json& word : *f) {
        if (!word.is_string()) return {};
        const std::string_view text = viewOf(word.get_ref<const PlainString&>());
        if (text.empty() || text.size() > 32) return {};
        for (char c : text) {
            if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return {};
        }
        if (LetterFeatures::isKnown(text) && std::find(kept.begin(), kept.end(), text) == kept.end()) {
            kept.emplace_back(text);
        }
    }
    return kept;
}

std::optional<Payload::Edit> Payload::edit(ByteView data) {
    const auto o = object(data);
    // An empty optional also differs from "edit", so a missing or non-text "k" is refused here
    // too.
    if (!o || stringMember(*o, "k") != "edit") return std::nullopt;
    const auto re = stringMember(*o, "re");
    const auto text = stringMember(*o, "text");
    if (!re || !isReplyID(*re) || !text || !MessageText::isAcceptable(*text)) return std::nullopt;
    return Edit{std::string(*re), std::string(*text)};
}

// Returns the id of the letter to delete, or nullopt when the kind or the id is wrong.
std::optional<std::string> Payload::deleted(ByteView data) {
    const auto o = object(data);
    if (!o || stringMember(*o, "k") != "delete") return std::nullopt;
    const auto re = stringMember(*o, "re");
    return re && isReplyID(*re) ? std::optional<std::string>(std::string(*re)) : std::nullopt;
}

// The three answers must be kept apart: nullopt means no valid consent payload, while false is an
// explicit refusal. "on" must be a JSON boolean, so 1 does not count.
std::optional<bool> Payload::deleteConsent(ByteView data) {
    const auto o = object(data);
    if (!o || stringMember(*o, "k") != "delete-consent") return std::nullopt;
    const Json* on = member(*o, "on");
    if (on == nullptr || !on->is_boolean()) return std::nullopt;
    return on->get<bool>();
}

// Unreadable data gives false, so it is not taken for a quiet payload.
bool Payload::quietUnknown(ByteView data) {
    const auto o = object(data);
    return o && quietUnknownIn(*o);
}

}  // namespace qel
