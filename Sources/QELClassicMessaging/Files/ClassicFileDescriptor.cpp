/*
 * Builds the record that describes one attachment, writes it as JSON and reads it back. New files
 * enter through inMemory or streamed, which clean the name and draw a fresh key; incoming letters
 * enter through received, which drops or normalises optional values instead of refusing them. The
 * record carries the file key, so encode and decode move it into wiping storage and clear the
 * copies they pass through. decode checks shape and types only; stored runs it first and then adds
 * the rules on values. The two builders for new files leave blob unset.
 */
#include "QELClassicMessaging/Files/ClassicFileDescriptor.h"

#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELWire/Binary.h"
#include "QELWire/OrderedJSON.h"
#include "QELWire/Secret.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace qel {

namespace {

// Changes ASCII A to Z only, whatever the locale. Other bytes pass through untouched, so text that
// is not hex is not detected here.
std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Decides by Unicode general category. Plain spaces are absent from the list because they may
// stand inside a name; trimmed deals with them at the ends.
bool replaced(UChar32 scalar) {
    switch (u_charType(scalar)) {
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: return true;
    default: return false;
    }
}

bool trimmed(UChar32 scalar) {
    return u_charType(scalar) == U_SPACE_SEPARATOR || (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85;
}

// The first `count` extended grapheme clusters.
icu::UnicodeString firstCharacters(const icu::UnicodeString& text, std::size_t count) {
    // Cuts on cluster boundaries, so a letter with its combining marks or a joined emoji is kept
    // or dropped whole. When ICU cannot supply an iterator the text comes back uncut, so the
    // length bound then does not apply.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return text;
    breaks->setText(text);
    std::int32_t end = breaks->first();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t next = breaks->next();
        // The text ran out before `count` clusters were passed, so there is nothing to cut.
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    return text.tempSubString(0, end);
}

// Being noreturn lets callers dereference a pointer right after testing it for null.
[[noreturn]] void undecodable() { throw ClassicFileDescriptorError(ClassicFileDescriptorError::Code::format); }

// A JSON null counts as absent for an optional member. For a required one the null value itself is
// returned, and the caller's type check then rejects it; a required lookup therefore never yields
// nullptr.
const StrictJSONValue* member(const StrictJSONObject& object, std::string_view key, bool required) {
    const StrictJSONValue* value = object.find(key);
    if (value != nullptr && value->isNull() && !required) return nullptr;
    if (value == nullptr && required) undecodable();
    return value;
}

std::string requiredString(const StrictJSONObject& object, std::string_view key) {
    const std::string* text = member(object, key, true)->stringValue();
    if (text == nullptr) undecodable();
    return *text;
}

std::optional<std::string> optionalString(const StrictJSONObject& object, std::string_view key) {
    const StrictJSONValue* value = member(object, key, false);
    if (value == nullptr) return std::nullopt;
    if (value->stringValue() == nullptr) undecodable();
    return *value->stringValue();
}

// to_chars gives the shortest text that reads back to the same double and ignores the locale, so
// 2.5 becomes "2.5" and never "2,5". Its longest output for a double fits in 32 characters.
std::string numberText(double value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) throw ClassicLocalError(ClassicLocalError::Code::encoding);
    return std::string(buffer, end);
}

// Checked without decoding: the text may be a file key.
bool isHex(std::string_view text, std::size_t bytes) {
    // Two digits per byte: 32 bytes need exactly 64 characters, 16 need 32. Upper case fails,
    // which is why received lowers its hex before the descriptor is kept.
    return text.size() == 2 * bytes &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// 32 fresh bytes of the system's generator as lower-case hex.
PlainString freshKey() {
    Bytes key(32);
    qel_crypto_ctx* context = qel_crypto_create();
    // A missing context takes the value -1 so that it shares the failure path of the generator,
    // where anything but 1 counts as failure.
    const int result = context == nullptr ? -1 : qel_crypto_random(context, key.data(), key.size());
    qel_crypto_destroy(context);
    if (result != 1) throw WireError::backend;
    PlainString text = Hex::encodePlain(key);
    // The raw bytes are wiped once encoded, leaving the returned wiping string as the key's
    // holder.
    Secret::wipe(key);
    return text;
}

[[noreturn]] void refused(ClassicAttachmentError::Code code) { throw ClassicAttachmentError(code); }

}  // namespace

ClassicFileDescriptor ClassicFileDescriptor::inMemory(ByteView bytes, std::string_view name, const std::string& kind,
                                                      const std::optional<Bytes>& thumbnail) {
    using Code = ClassicAttachmentError::Code;
    // Tested before the hash and the key, so an oversized input costs no work.
    if (bytes.size() > static_cast<std::size_t>(ClassicFileLimits::memory)) refused(Code::tooLarge);
    if (kind != "file" && kind != "image" && kind != "voice") refused(Code::damaged);
    if (thumbnail && thumbnail->size() > maxThumbnail) refused(Code::damaged);
    ClassicFileDescriptor d;
    // A voice note is a 16 kHz mono 16-bit WAV of 0.5 to 300 s.
    if (kind == "voice") d.seconds = ClassicVoiceNote::voiceSeconds(bytes);
    d.name = clean(name);
    d.size = static_cast<std::int64_t>(bytes.size());
    d.sha256 = Hex::encode(WireHash::sha256(bytes));
    d.kind = kind;
    d.key = freshKey();
    // The bound above applies to the raw bytes; the stored Base64 text is about a third longer.
    if (thumbnail) d.thumb = Base64::encode(*thumbnail);
    d.f = {"canvas-1"};
    return d;
}

ClassicFileDescriptor ClassicFileDescriptor::streamed(std::int64_t size, ByteView digest, std::string_view name) {
    // The digest is taken on trust from the caller, who hashed the parts while staging them; only
    // its length can be checked here.
    if (size < 0 || size > maxSize || digest.size() != 32) refused(ClassicAttachmentError::Code::damaged);
    ClassicFileDescriptor d;
    d.name = clean(name);
    d.size = size;
    d.sha256 = Hex::encode(digest);
    d.kind = "file";
    d.key = freshKey();
    d.f = {"canvas-1"};
    return d;
}

// The steps run in a fixed order: cut the path, limit the length, replace scalars, trim. For
// example "docs/ a.txt " loses "docs/", leaving " a.txt ", and trimming gives "a.txt". Since
// trimming comes last, the result can be shorter than the limit even when the input was longer.
std::string ClassicFileDescriptor::clean(std::string_view name) {
    const std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    const icu::UnicodeString whole = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    const icu::UnicodeString head = firstCharacters(whole, maxName);
    std::vector<UChar32> scalars;
    for (std::int32_t i = 0; i < head.length();) {
        const UChar32 scalar = head.char32At(i);
        scalars.push_back(replaced(scalar) ? U'_' : scalar);
        // Advances by the length of the original scalar, not of its replacement: one outside the
        // basic plane takes two UTF-16 units, while "_" takes one.
        i += U16_LENGTH(scalar);
    }
    auto first = std::find_if_not(scalars.begin(), scalars.end(), trimmed);
    // The backward search stops at `first`. If everything is white space, `first` is the end, the
    // range is empty and `last` equals `first`, so the result is empty.
    auto last = std::find_if_not(scalars.rbegin(), std::make_reverse_iterator(first), trimmed).base();
    icu::UnicodeString result;
    for (auto it = first; it != last; ++it) result.append(*it);
    std::string out;
    result.toUTF8String(out);
    // all_of is true for an empty string too, so "", "." and ".." all get the fallback name, and
    // no result can mean a current or parent folder.
    if (std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; })) return "файл";
    return out;
}

ClassicFileDescriptor ClassicFileDescriptor::received(const Payload::File& file) {
    ClassicFileDescriptor d;
    d.name = clean(file.name);
    d.size = file.size;
    d.sha256 = lowered(file.sha256);
    d.kind = file.kind;
    d.key = file.key;
    // Lowered in place, because lowered() would put the key into an ordinary string that is not
    // wiped.
    for (char& c : d.key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    d.blob = lowered(file.blob);
    if (file.thumbnail) {
        try {
            // Decoded only to measure it; the text is kept as it was sent.
            if (Base64::decode(*file.thumbnail).size() <= maxThumbnail) d.thumb = *file.thumbnail;
        } catch (const WireError&) {
            // Not Base64: the descriptor goes without a thumbnail.
        }
    }
    if (file.seconds && std::isfinite(*file.seconds) && *file.seconds >= 0 && *file.seconds <= maxSeconds) {
        d.seconds = file.seconds;
    }
    return d;
}

PlainBytes ClassicFileDescriptor::encode() const {
    try {
        OrderedJSON object;
        object.setString("k", k);
        object.setString("name", name);
        object.setInteger("size", size);
        object.setString("sha256", sha256);
        object.setString("kind", kind);
        object.setString("key", key);
        // Absent optional members are left out rather than written as null.
        if (blob) object.setString("blob", *blob);
        if (thumb) object.setString("thumb", *thumb);
        Bytes features{'['};
        for (const std::string& feature : f) {
            // A size above 1 means an element already follows the bracket, so a comma is due. No
            // features give [], one gives ["canvas-1"].
            if (features.size() > 1) features.push_back(',');
            const Bytes quoted = OrderedJSON::quoted(feature);
            features.insert(features.end(), quoted.begin(), quoted.end());
        }
        features.push_back(']');
        object.set("f", features);
        if (seconds) {
            // JSON has no spelling for infinity or NaN, so such a value must stop here.
            if (!std::isfinite(*seconds)) throw ClassicLocalError(ClassicLocalError::Code::encoding);
            object.set("seconds", bytesOf(numberText(*seconds)));
        }
        // Written at its exact size, so that one plain copy is made and wiped.
        Bytes text = object.encode();
        PlainBytes out(text.begin(), text.end());
        Secret::wipe(text);
        return out;
    } catch (const WireError&) {
        // Wire-level failures leave as the local encoding error, the type callers of encode are
        // promised.
        throw ClassicLocalError(ClassicLocalError::Code::encoding);
    }
}

ClassicFileDescriptor ClassicFileDescriptor::decode(ByteView json) {
    StrictJSONObject object;
    try {
        // Any parser exception becomes the format error, so callers handle one type for unreadable
        // JSON.
        object = StrictJSON::object(json, 4);
    } catch (const std::exception&) {
        undecodable();
    }
    ClassicFileDescriptor d;
    d.k = requiredString(object, "k");
    d.name = requiredString(object, "name");
    const std::string* size = member(object, "size", true)->numberText();
    if (size == nullptr || !GroupJSON::isIntegerSpelling(*size)) undecodable();
    const auto [end, ec] = std::from_chars(size->data(), size->data() + size->size(), d.size);
    // from_chars stops quietly at the first character it cannot use and reports values beyond 64
    // bits through ec. Both tests are needed to accept only a number that was read whole.
    if (ec != std::errc() || end != size->data() + size->size()) undecodable();
    d.sha256 = requiredString(object, "sha256");
    d.kind = requiredString(object, "kind");
    // The key's text in the reader's tree is wiped once copied.
    if (const std::string* key = member(object, "key", true)->stringValue()) {
        d.key.assign(key->data(), key->size());
        Secret::wipe(*const_cast<std::string*>(key));
    } else {
        undecodable();
    }
    d.blob = optionalString(object, "blob");
    d.thumb = optionalString(object, "thumb");
    // The array must be present but may be empty, as it is for a received file.
    const StrictJSONValue::Array* features = member(object, "f", true)->arrayValue();
    if (features == nullptr) undecodable();
    for (const StrictJSONValue& feature : *features) {
        if (feature.stringValue() == nullptr) undecodable();
        d.f.push_back(*feature.stringValue());
    }
    if (const StrictJSONValue* seconds = member(object, "seconds", false)) {
        const std::string* text = seconds->numberText();
        if (text == nullptr) undecodable();
        double value = 0;
        const auto [last, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        // Same whole-text rule as for size; the range of the duration is not judged here.
        if (error != std::errc() || last != text->data() + text->size()) undecodable();
        d.seconds = value;
    }
    return d;
}

ClassicFileDescriptor ClassicFileDescriptor::stored(ByteView json) {
    ClassicFileDescriptor d = decode(json);
    // Format errors from decode pass through unchanged, so damaged means the JSON was readable but
    // a value broke a rule. The size is tested here because decode accepts any 64-bit integer,
    // negative ones included.
    const bool valid = d.k == "file" && d.size >= 0 && d.size <= maxSize && isHex(d.key, 32) && isHex(d.sha256, 32) &&
                       (!d.blob || isHex(*d.blob, 16));
    if (!valid) throw ClassicFileDescriptorError(ClassicFileDescriptorError::Code::damaged);
    return d;
}

}  // namespace qel
