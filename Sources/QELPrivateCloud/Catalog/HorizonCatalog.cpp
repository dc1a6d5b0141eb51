/*
 * Keeps the list of cloud copies in memory and turns it into sealed bytes and back. Listing pages
 * flow in through take, one per call, and finish then drops what the walk did not see; record and
 * remove handle single copies. The functions that add or replace copies sort again before
 * returning, so the list stays newest first. Outwards, json feeds sealed, which encrypts under a
 * key derived from the secret and the scope; open reverses this and hands the plaintext to
 * fromJSON. Nothing here locks, so callers must not change one catalog from two threads at once.
 */
#include "QELPrivateCloud/Catalog/HorizonCatalog.h"

#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELWire/PlainJSON.h"
#include "QELWire/Binary.h"
#include "QELWire/Secret.h"
#include "QELWire/WireError.h"

#include <nlohmann/json.hpp>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace qel {

namespace {

using json = nlohmann::json;
// The decrypted catalog (texts, names, thumbnails) is read into a tree that
// wipes what it releases.
using Read = PlainJSON;
using Code = CloudR1Error::Code;

// Written at the front of the sealed bytes and repeated in the associated data, so the tag covers
// it as well.
constexpr std::string_view magic = "QEH1";
// Goes into the key derivation as the HKDF info. Another label gives another key, and catalogs
// sealed before the change would no longer open.
constexpr std::string_view keyLabel = "QEL-horizon-catalog-v1";
constexpr std::size_t nonceLength = 12;
constexpr std::size_t tagLength = 16;

struct BreakClose {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
};
struct TextClose {
    void operator()(UText* t) const { utext_close(t); }
};

// The first `count` user-perceived characters of valid UTF-8 text.
std::string prefixCharacters(const std::string& text, std::size_t count) {
    // ICU walks the UTF-8 in place through a UText, so its boundaries are byte offsets into the
    // string and can be passed to substr. Counting user-perceived characters keeps a base letter
    // and its combining marks together: "e" plus a combining acute is one character of three
    // bytes. Any ICU failure gives an empty string.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, TextClose> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status)) return text.substr(0, 0);
    // Declared after the UText so that it is closed first; the iterator refers to that text while
    // it lives.
    std::unique_ptr<UBreakIterator, BreakClose> breaks(ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status));
    if (U_FAILURE(status)) return text.substr(0, 0);
    ubrk_setUText(breaks.get(), utext.get(), &status);
    if (U_FAILURE(status)) return text.substr(0, 0);
    std::int32_t end = ubrk_first(breaks.get());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t next = ubrk_next(breaks.get());
        // The text ran out before the count was reached, so it is returned whole. Empty text ends
        // here in the first round.
        if (next == UBRK_DONE) return text;
        end = next;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

// Sorts by descending commit time, then ascending id, so copies committed at the same moment have
// one fixed order whatever order they were listed in.
bool before(const HorizonCopy& a, const HorizonCopy& b) {
    if (a.committedAt != b.committedAt) return a.committedAt > b.committedAt;
    return a.id < b.id;
}

void order(std::vector<HorizonCopy>& copies) { std::stable_sort(copies.begin(), copies.end(), before); }

// The scope is the HKDF salt, so one secret yields a different 32-byte AES-256 key for each scope.
Secret catalogKey(ByteView secret, ByteView scope) {
    return CloudCrypto::hkdf(secret, scope, bytesOf(keyLabel), 32);
}

// Four magic bytes and sixteen scope bytes fill the array exactly. The scope must already be
// decoded to 16 bytes, because the copy has no bound of its own.
std::array<std::uint8_t, 20> associated(ByteView scope) {
    std::array<std::uint8_t, 20> aad{};
    std::memcpy(aad.data(), magic.data(), magic.size());
    std::copy(scope.begin(), scope.end(), aad.begin() + 4);
    return aad;
}

template <class T>
void putOptional(json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

// An absent key and an explicit null both read as nothing. A value of another type makes get
// throw, which fromJSON turns into CloudDecodingError.
std::optional<std::string> optionalString(const Read& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> optionalInteger(const Read& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    // The type is tested first because get would quietly convert a number such as 1.5 to 1 instead
    // of refusing it.
    if (!it->is_number_integer()) throw CloudDecodingError(std::string("catalog: ") + key);
    return it->get<std::int64_t>();
}

std::int64_t integer(const Read& object, const char* key) {
    const Read& value = object.at(key);
    if (!value.is_number_integer()) throw CloudDecodingError(std::string("catalog: ") + key);
    return value.get<std::int64_t>();
}

json entryJSON(const HorizonEntry& e) {
    json out = json::object();
    putOptional(out, "file", e.file);
    out["name"] = e.name;
    out["size"] = e.size;
    putOptional(out, "chat", e.chat);
    putOptional(out, "message", e.message);
    putOptional(out, "direction", e.direction);
    out["time"] = e.time;
    putOptional(out, "text", e.text);
    if (e.thumbnail) out["thumbnail"] = Base64::encode(*e.thumbnail);
    return out;
}

HorizonEntry entryOf(const Read& j) {
    if (!j.is_object()) throw CloudDecodingError("catalog: entry");
    HorizonEntry e;
    e.file = optionalString(j, "file");
    e.name = j.at("name").get<std::string>();
    e.size = integer(j, "size");
    e.chat = optionalString(j, "chat");
    e.message = optionalString(j, "message");
    e.direction = optionalString(j, "direction");
    e.time = integer(j, "time");
    e.text = optionalString(j, "text");
    if (const auto thumbnail = optionalString(j, "thumbnail")) e.thumbnail = Base64::decode(*thumbnail);
    return e;
}

}  // namespace

HorizonCopy HorizonCopy::of(const CloudR1Item& item, bool own, std::optional<std::vector<HorizonEntry>> entries) {
    HorizonCopy copy;
    copy.id = item.id;
    copy.revision = item.revision;
    copy.size = item.size;
    copy.digest = item.digest;
    copy.kind = item.kind == CloudR1Kind::permanent ? "permanent" : "temp";
    copy.committedAt = item.committedAt;
    copy.expiresAt = item.expiresAt;
    copy.own = own;
    copy.entries = std::move(entries);
    return copy;
}

// Text other than the two known kinds has no enum value, and the result is then empty rather than
// a guess.
std::optional<CloudR1Item> HorizonCopy::item() const {
    std::optional<CloudR1Kind> itemKind;
    if (kind == "temp") itemKind = CloudR1Kind::temp;
    if (kind == "permanent") itemKind = CloudR1Kind::permanent;
    if (!itemKind) return std::nullopt;
    return CloudR1Item{id, revision, size, digest, *itemKind, committedAt, expiresAt};
}

const HorizonCopy* HorizonCatalog::copy(std::string_view id) const noexcept {
    for (const HorizonCopy& c : copies) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// Merges by id and never deletes, since an id missing from one page may be on another; finish does
// the removal. An empty page leaves everything unchanged and so returns the value of complete.
bool HorizonCatalog::take(const std::vector<CloudR1Item>& page) {
    bool changed = false;
    for (const CloudR1Item& item : page) {
        const auto found = std::find_if(copies.begin(), copies.end(), [&](const HorizonCopy& c) { return c.id == item.id; });
        if (found == copies.end()) {
            // An item first met in a listing is not marked as own and has no entries, because a
            // listing does not tell what is inside. Appending at once lets a repeated id later in
            // the page find this copy.
            copies.push_back(HorizonCopy::of(item, false));
            changed = true;
            continue;
        }
        // An empty optional equals no item, so a stored copy with an unknown kind is always
        // replaced by the listed one.
        if (found->item() == item) continue;
        const bool sameContents = found->digest == item.digest && found->size == item.size;
        HorizonCopy updated = HorizonCopy::of(item, found->own);
        // Entries describe the contents, so they survive only while digest and size both match. A
        // move from revision 3 to 4 with the same digest and size keeps them; a new digest leaves
        // them absent.
        if (sameContents) updated.entries = std::move(found->entries);
        *found = std::move(updated);
        changed = true;
    }
    order(copies);
    return !changed && complete;
}

// Call this only after the last page, with the ids of the whole walk: a partial set would delete
// copies that still exist. Erasing keeps the remaining order, so no sort is needed.
void HorizonCatalog::finish(const std::set<std::string>& seen, std::int64_t at) {
    std::erase_if(copies, [&](const HorizonCopy& c) { return !seen.contains(c.id); });
    complete = true;
    walkedAt = at;
}

// Replaces the whole copy, including own and entries; unlike take, it carries nothing over from
// the old one. The sort follows because the commit time may differ.
void HorizonCatalog::record(HorizonCopy copy) {
    const auto found = std::find_if(copies.begin(), copies.end(), [&](const HorizonCopy& c) { return c.id == copy.id; });
    if (found == copies.end()) {
        copies.push_back(std::move(copy));
    } else {
        *found = std::move(copy);
    }
    order(copies);
}

void HorizonCatalog::remove(std::string_view id) {
    std::erase_if(copies, [&](const HorizonCopy& c) { return c.id == id; });
}

std::vector<HorizonEntry> HorizonCatalog::entries(const CloudR1Selection& selection, std::int64_t at,
                                                  const Picture& picture) {
    std::map<std::string, const CloudR1Message*> owner;
    for (const CloudR1Message& m : selection.messages) {
        // emplace keeps the first message when several name the same file. The stored pointers
        // lead into the selection, which outlives this map.
        for (const std::string& id : m.fileIDs) owner.emplace(id, &m);
    }
    std::vector<HorizonEntry> out;
    for (const CloudR1File& file : selection.files) {
        HorizonEntry e;
        e.file = file.id;
        e.name = file.name;
        e.size = static_cast<std::int64_t>(file.bytes.size());
        const auto found = owner.find(file.id);
        if (found != owner.end()) {
            e.chat = found->second->chat;
            e.message = found->second->id;
            e.direction = found->second->direction;
            e.time = found->second->time;
        } else {
            // A file that no message refers to takes the caller's time and has no chat, message or
            // direction.
            e.time = at;
        }
        std::optional<Bytes> thumbnail = picture ? picture(file) : std::nullopt;
        // A picture above the limit is left out without an error: 8,192 bytes are kept, 8,193 are
        // not. An empty callback gives no thumbnails at all.
        if (thumbnail && thumbnail->size() <= thumbnailLimit) e.thumbnail = std::move(thumbnail);
        out.push_back(std::move(e));
    }
    for (const CloudR1Message& m : selection.messages) {
        // A message with files is already represented by its file entries, so its text gets no
        // entry of its own.
        if (!m.fileIDs.empty()) continue;
        HorizonEntry e;
        e.text = prefixCharacters(m.text, textLimit);
        e.name = prefixCharacters(m.text, nameLimit);
        // Counts the bytes of the full text, not of the shortened one. For 5,000 times "é" in
        // two-byte form, text holds 4,000 characters, name 60, and size is 10,000.
        e.size = static_cast<std::int64_t>(m.text.size());
        e.chat = m.chat;
        e.message = m.id;
        e.direction = m.direction;
        e.time = m.time;
        out.push_back(std::move(e));
    }
    return out;
}

std::string HorizonCatalog::json() const {
    // The full type name is needed inside this member, where plain json means the function itself.
    nlohmann::json list = nlohmann::json::array();
    for (const HorizonCopy& c : copies) {
        nlohmann::json copy = {{"id", c.id},
                               {"revision", c.revision},
                               {"size", c.size},
                               {"digest", Base64::encode(c.digest)},
                               {"kind", c.kind},
                               {"committedAt", c.committedAt},
                               {"own", c.own}};
        putOptional(copy, "expiresAt", c.expiresAt);
        // Unknown contents and known but empty contents stay distinct: the first writes no key,
        // the second an empty array, and fromJSON restores each as it was.
        if (c.entries) {
            nlohmann::json entries = nlohmann::json::array();
            for (const HorizonEntry& e : *c.entries) entries.push_back(entryJSON(e));
            copy["entries"] = std::move(entries);
        }
        list.push_back(std::move(copy));
    }
    const nlohmann::json top = {{"copies", std::move(list)}, {"complete", complete}, {"walkedAt", walkedAt}};
    try {
        return top.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written as JSON.
        throw CloudDecodingError("catalog: text is not UTF-8");
    }
}

HorizonCatalog HorizonCatalog::fromJSON(std::string_view text) {
    try {
        const std::optional<Read> parsed = readPlainJSON<Read>(text);
        if (!parsed) throw CloudDecodingError("catalog: not JSON");
        const Read& top = *parsed;
        if (!top.is_object()) throw CloudDecodingError("catalog: not an object");
        HorizonCatalog catalog;
        const Read& list = top.at("copies");
        if (!list.is_array()) throw CloudDecodingError("catalog: copies");
        for (const Read& c : list) {
            if (!c.is_object()) throw CloudDecodingError("catalog: copy");
            HorizonCopy copy;
            copy.id = c.at("id").get<std::string>();
            copy.revision = integer(c, "revision");
            copy.size = integer(c, "size");
            copy.digest = Base64::decode(c.at("digest").get<std::string>());
            copy.kind = c.at("kind").get<std::string>();
            copy.committedAt = integer(c, "committedAt");
            copy.expiresAt = optionalInteger(c, "expiresAt");
            copy.own = c.at("own").get<bool>();
            const auto entries = c.find("entries");
            if (entries != c.end() && !entries->is_null()) {
                if (!entries->is_array()) throw CloudDecodingError("catalog: entries");
                std::vector<HorizonEntry> read;
                for (const Read& e : *entries) read.push_back(entryOf(e));
                copy.entries = std::move(read);
            }
            // Copies keep the order of the text; nothing is sorted while reading.
            catalog.copies.push_back(std::move(copy));
        }
        catalog.complete = top.at("complete").get<bool>();
        catalog.walkedAt = integer(top, "walkedAt");
        return catalog;
    } catch (const nlohmann::json::exception& e) {
        // A missing key in at or a wrong type in get arrives here, so callers see one error type
        // instead of the JSON library's own.
        throw CloudDecodingError(std::string("catalog: ") + e.what());
    } catch (const WireError&) {
        throw CloudDecodingError("catalog: bad Base64");
    }
}

Bytes HorizonCatalog::sealed(ByteView secret, std::string_view scope) const {
    if (secret.size() != 32) throw CloudR1Error(Code::wrongCode);
    const Bytes scopeBytes = Hex::decode(scope, 16);
    std::string plain = json();
    WipeTextOnExit wipe{plain};
    // The limit covers nonce, ciphertext and tag but not the magic, so the longest JSON is
    // 16,777,216 - 28 = 16,777,188 bytes. The upper bound in open adds the magic to match.
    if (nonceLength + plain.size() + tagLength > bodyMax) throw CloudR1Error(Code::tooLarge);
    const Secret key = catalogKey(secret, scopeBytes);
    // The key is the same for each sealing under one secret and scope, so the nonce must be fresh
    // every time; GCM loses its protection when a key and nonce pair repeats.
    const Bytes nonce = CloudCrypto::random(nonceLength);
    // Magic at 0, nonce at 4, ciphertext at 16, then the tag. A JSON of 100 bytes gives 4 + 12 +
    // 100 + 16 = 132 bytes.
    Bytes out(magic.size() + nonceLength + plain.size() + tagLength);
    std::memcpy(out.data(), magic.data(), magic.size());
    std::copy(nonce.begin(), nonce.end(), out.begin() + 4);
    const ByteView plainBytes(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
    CloudCrypto::seal(key.view(), nonce, associated(scopeBytes), plainBytes, out.data() + 4 + nonceLength);
    return out;
}

HorizonCatalog HorizonCatalog::open(ByteView sealed, ByteView secret, std::string_view scope) {
    try {
        if (secret.size() != 32) throw CloudR1Error(Code::wrongCode);
        // The length is tested before memcmp reads the four magic bytes, and oversized input is
        // refused before any key is derived.
        if (sealed.size() <= magic.size() || sealed.size() > magic.size() + bodyMax) throw CloudR1Error(Code::wrongCode);
        if (std::memcmp(sealed.data(), magic.data(), magic.size()) != 0) throw CloudR1Error(Code::wrongCode);
        const Bytes scopeBytes = Hex::decode(scope, 16);
        const ByteView body = sealed.subspan(magic.size());
        // Guarantees at least 28 bytes, so the subtraction that sizes the plaintext buffer below
        // cannot wrap around.
        if (body.size() < nonceLength + tagLength) throw CloudR1Error(Code::wrongCode);
        const Secret key = catalogKey(secret, scopeBytes);
        const ByteView boxed = body.subspan(nonceLength);
        PlainBytes plain(boxed.size() - tagLength);
        // The buffer is parsed only after the tag has authenticated. A different secret, scope or
        // altered byte ends here.
        if (!CloudCrypto::open(key.view(), body.first(nonceLength), associated(scopeBytes), boxed, plain.data())) {
            throw CloudR1Error(Code::wrongCode);
        }
        return fromJSON(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    } catch (const CloudR1Error&) {
        throw;
    } catch (const std::exception&) {
        // A malformed scope or unreadable JSON is reported just like a wrong secret, so callers
        // have a single failure to handle.
        throw CloudR1Error(Code::wrongCode);
    }
}

}  // namespace qel
