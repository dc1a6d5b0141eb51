/*
 * Converts message contents, cached bundles, chat rows and outbox entries to JSON text and back.
 * Encoding builds a tree key by key, leaves out absent optionals and serialises it through dump.
 * Decoding parses the text into an object and picks out known keys with typed readers that refuse
 * a wrong type. Encoding throws invalid when the tree cannot be serialised, while decoding reports
 * bad input as an absent result. Byte fields travel as Base64, and the decoder accepts only its
 * canonical form. Messages and outbox entries share the content functions, so a format change
 * there affects both.
 */
#include "QELChatStore/Detail/StoreJSON.h"

#include "QELChatStore/ChatStoreError.h"
#include "QELWire/PlainJSONReader.h"
#include "QELWire/Secret.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <map>
#include <vector>

namespace qel {

namespace {

// The bodies are plaintext: the trees they are built into and read from,
// the text the writer grows and the reader's own buffers all wipe what
// they release.
using json = nlohmann::basic_json<std::map, std::vector, PlainString, bool, std::int64_t, std::uint64_t, double,
                                  WipingAllocator>;

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string dump(const json& value) {
    try {
        // The serialiser throws on strings that are not valid UTF-8, so such text is refused when
        // written instead of being stored altered.
        const PlainString text = value.dump();
        return std::string(text.data(), text.size());
    } catch (const json::exception&) {
        throw ChatStoreError(ChatStoreError::Code::invalid);
    }
}

std::string textOf(const json& value) {
    // get_ref throws when the value is not a string, so callers check is_string first.
    const PlainString& text = value.get_ref<const PlainString&>();
    return std::string(text.data(), text.size());
}

// The Base64 text of plaintext bytes, built in a buffer that wipes itself.
template <class String>
String base64Of(ByteView bytes) {
    String out;
    // Rounds up to whole groups of three: 1 to 3 bytes need 4 characters, 4 bytes need 8.
    // Reserving it all keeps the text from being moved as it grows.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits that are cut into four 6-bit indexes: 0x4D 0x61 0x6E gives 19,
        // 22, 5 and 46, which is "TWFu".
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte fills two characters and two fill three, with '=' making up the four. The
    // unused low bits are zero, as the decoder demands: 0x4D alone becomes "TQ==".
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back('=');
        out.push_back('=');
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

json base64JSON(ByteView bytes) { return json(base64Of<PlainString>(bytes)); }

// Readers of one optional key: false when the key is present with a wrong type.
bool readString(const json& object, const char* key, std::optional<std::string>& out) {
    const auto found = object.find(key);
    // An absent key is no error and leaves out untouched. Callers that require the key must
    // therefore also check that out was filled.
    if (found == object.end()) return true;
    if (!found->is_string()) return false;
    out = textOf(*found);
    return true;
}

bool readInt(const json& value, std::int64_t& out) {
    // A number can be held as unsigned or signed. Unsigned values above the int64 maximum are
    // refused, since the cast would turn them negative. Fractional numbers fail the integer test
    // below.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (!value.is_number_integer()) return false;
    out = value.get<std::int64_t>();
    return true;
}

bool readInt(const json& object, const char* key, std::optional<std::int64_t>& out) {
    const auto found = object.find(key);
    if (found == object.end()) return true;
    std::int64_t v;
    if (!readInt(*found, v)) return false;
    out = v;
    return true;
}

bool readBool(const json& object, const char* key, bool& out) {
    const auto found = object.find(key);
    // An absent key keeps the caller's value, which suits flags that are written only when true.
    if (found == object.end()) return true;
    if (!found->is_boolean()) return false;
    out = found->get<bool>();
    return true;
}

// Decodes into storage that wipes what it releases, so that the bytes
// decoded before a broken quartet go wiped with it.
std::optional<PlainBytes> plainBase64(std::string_view text);

bool readBytes(const json& object, const char* key, std::optional<Bytes>& out) {
    const auto found = object.find(key);
    if (found == object.end()) return true;
    if (!found->is_string()) return false;
    const PlainString& text = found->get_ref<const PlainString&>();
    // Text that does not decode leaves out empty, so here a present but malformed value fails,
    // unlike an absent one.
    out = base64Decode(std::string_view(text.data(), text.size()));
    return out.has_value();
}

// The same into storage that wipes what it releases: a file's descriptor
// holds its key.
bool readPlainBytes(const json& object, const char* key, std::optional<PlainBytes>& out) {
    const auto found = object.find(key);
    if (found == object.end()) return true;
    if (!found->is_string()) return false;
    const PlainString& text = found->get_ref<const PlainString&>();
    out = plainBase64(std::string_view(text.data(), text.size()));
    return out.has_value();
}

json reactionJSON(const RecordReaction& r) {
    json object = json::object();
    object["author"] = r.author;
    object["e"] = r.e;
    object["i"] = r.i;
    object["t"] = r.t;
    return object;
}

// All four keys are required. The time must be unsigned, so a negative one fails, while an empty
// "e" list is accepted.
std::optional<RecordReaction> readReaction(const json& object) {
    if (!object.is_object()) return std::nullopt;
    RecordReaction r;
    const auto author = object.find("author");
    const auto e = object.find("e");
    const auto i = object.find("i");
    const auto t = object.find("t");
    if (author == object.end() || e == object.end() || i == object.end() || t == object.end()) return std::nullopt;
    if (!author->is_string() || !e->is_array() || !i->is_string() || !t->is_number_unsigned()) return std::nullopt;
    r.author = textOf(*author);
    r.i = textOf(*i);
    r.t = t->get<std::uint64_t>();
    for (const json& scalar : *e) {
        if (!scalar.is_number_unsigned()) return std::nullopt;
        const auto v = scalar.get<std::uint64_t>();
        // Checked before narrowing to 32 bits, as 4294967296 would otherwise become 0.
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        r.e.push_back(static_cast<std::uint32_t>(v));
    }
    return r;
}

// Builds the tree for both a message and the content inside an outbox entry. Objects are kept in a
// std::map, so keys are written in sorted order whatever the order of assignment here; plainText
// depends on that.
json contentJSON(const MessageContent& c) {
    json object = json::object();
    object["kind"] = c.kind;
    if (c.text) object["text"] = *c.text;
    if (c.payload) object["payload"] = base64JSON(*c.payload);
    if (c.failure) object["failure"] = *c.failure;
    if (c.reply) object["reply"] = *c.reply;
    if (c.edited) object["edited"] = *c.edited;
    if (c.editedMS) object["editedMS"] = *c.editedMS;
    if (c.arrived) object["arrived"] = *c.arrived;
    // An empty list is still written, so it reads back as present and empty, not as absent.
    if (c.reactions) {
        json list = json::array();
        for (const RecordReaction& r : *c.reactions) list.push_back(reactionJSON(r));
        object["reactions"] = std::move(list);
    }
    return object;
}

// Only "kind" is required. Keys that are not looked up here are ignored, but a known key with a
// wrong type rejects the whole content.
std::optional<MessageContent> readContent(const json& object) {
    if (!object.is_object()) return std::nullopt;
    MessageContent c;
    const auto kind = object.find("kind");
    if (kind == object.end() || !kind->is_string()) return std::nullopt;
    c.kind = textOf(*kind);
    if (!readString(object, "text", c.text) || !readPlainBytes(object, "payload", c.payload) ||
        !readString(object, "failure", c.failure) || !readString(object, "reply", c.reply) ||
        !readInt(object, "edited", c.edited) || !readInt(object, "editedMS", c.editedMS) ||
        !readInt(object, "arrived", c.arrived)) {
        return std::nullopt;
    }
    if (const auto reactions = object.find("reactions"); reactions != object.end()) {
        if (!reactions->is_array()) return std::nullopt;
        std::vector<RecordReaction> list;
        for (const json& item : *reactions) {
            auto r = readReaction(item);
            // One bad reaction rejects the content instead of being dropped, so a partial list is
            // not passed on.
            if (!r) return std::nullopt;
            list.push_back(std::move(*r));
        }
        c.reactions = std::move(list);
    }
    return c;
}

std::optional<json> parseObject(std::string_view text) {
    std::optional<json> value = readPlainJSON<json>(text);
    // Valid JSON whose top level is an array, string or number is refused too, so callers can look
    // up keys directly.
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

}  // namespace

std::string base64Encode(ByteView bytes) { return base64Of<std::string>(bytes); }

std::optional<Bytes> base64Decode(std::string_view text) {
    const std::optional<PlainBytes> plain = plainBase64(text);
    if (!plain) return std::nullopt;
    // Decoding happens in storage that wipes itself, and only a complete result is copied into
    // ordinary bytes.
    return Bytes(plain->begin(), plain->end());
}

namespace {

// Strict decoding: the length must be a multiple of four, white space is refused, and '=' is
// accepted only as the final one or two characters. Empty text decodes to no bytes.
std::optional<PlainBytes> plainBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // The value of each byte in the alphabet, 64 for every other byte.
    static constexpr auto values = [] {
        std::array<std::uint8_t, 256> table{};
        table.fill(64);
        for (std::uint8_t k = 0; k < 64; ++k) table[static_cast<unsigned char>(alphabet[k])] = k;
        return table;
    }();
    // After the length check, text that is not empty has at least four characters, so looking at
    // the last but one is within bounds.
    const std::size_t pads = text.empty() ? 0 : text.back() != '=' ? 0 : text[text.size() - 2] == '=' ? 2 : 1;
    // Each quartet gives three bytes less the padding: "TQ==" has one quartet and two pads, so 1 *
    // 3 - 2 = 1 byte.
    PlainBytes out(text.size() / 4 * 3 - pads);
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t given = last ? 4 - pads : 4;
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Padding positions of the last quartet count as zero bits without a lookup. A '='
            // anywhere else has the table value 64 and fails the next test.
            const std::uint8_t v = k < given ? values[static_cast<unsigned char>(text[i + k])] : 0;
            if (v > 63) return std::nullopt;
            n = (n << 6) | v;
        }
        out[at++] = static_cast<std::uint8_t>(n >> 16);
        if (given > 2) out[at++] = static_cast<std::uint8_t>(n >> 8);
        if (given > 3) out[at++] = static_cast<std::uint8_t>(n);
        // Unused low bits must be zero so that the text re-encodes identically.
        if (given == 3 && (n & 0xFF) != 0) return std::nullopt;
        // "TQ==" gives n = 0x4D0000 and passes. "TR==" gives 0x4D1000, which would decode to the
        // same byte, and is refused.
        if (given == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    }
    return out;
}

}  // namespace

// Overwrites the row's private text when the scope ends, including an exit by exception. The row
// must outlive this object and is not usable for its contents afterwards.
WipeChatRowOnExit::~WipeChatRowOnExit() {
    Secret::wipe(row.login);
    for (auto* text : {&row.title, &row.fingerprint, &row.draft, &row.letterFeaturesKey}) {
        if (*text) Secret::wipe(**text);
    }
    // The canvas bytes sit in storage that wipes what it releases, so dropping them is enough.
    row.canvas.reset();
    Secret::wipe(row.pad);
}

std::string encodeJSON(const MessageContent& value) { return dump(contentJSON(value)); }

std::string encodeJSON(const CachedBundle& value) {
    json object = json::object();
    if (value.bundle) object["bundle"] = base64JSON(*value.bundle);
    if (value.pending) object["pending"] = base64JSON(*value.pending);
    json epochs = json::object();
    // Written even when there are no epochs, because decoding treats a missing "epochs" object as
    // malformed.
    for (const auto& [fingerprint, epoch] : value.epochs) epochs[PlainString(fingerprint)] = epoch;
    object["epochs"] = std::move(epochs);
    return dump(object);
}

// Optionals are left out when absent and flags when false, so a missing key means absent or false
// on reading. A new field needs a matching reader in readChatRow, or it is lost when a row is read
// and saved again.
std::string encodeJSON(const ChatRow& row) {
    json object = json::object();
    object["login"] = row.login;
    if (row.title) object["title"] = *row.title;
    if (row.fingerprint) object["fingerprint"] = *row.fingerprint;
    if (row.pinned) object["pinned"] = true;
    if (row.draft) object["draft"] = *row.draft;
    if (row.draftRevision) object["draftRevision"] = row.draftRevision->text();
    if (row.canvas) object["canvas"] = base64JSON(*row.canvas);
    if (row.letterFeatures) object["letterFeatures"] = *row.letterFeatures;
    if (row.letterFeaturesAt) object["letterFeaturesAt"] = *row.letterFeaturesAt;
    if (row.letterFeaturesKey) object["letterFeaturesKey"] = *row.letterFeaturesKey;
    if (row.consentMine) object["consentMine"] = true;
    if (row.consentTheirs) object["consentTheirs"] = *row.consentTheirs;
    if (row.consentAsked) object["consentAsked"] = true;
    if (row.consentMS) object["consentMS"] = *row.consentMS;
    if (row.consentOwe) object["consentOwe"] = true;
    object["pad"] = row.pad;
    return dump(object);
}

std::string encodeJSON(const OutboxEntry& entry) {
    json object = json::object();
    object["to"] = entry.to;
    object["content"] = contentJSON(entry.content);
    object["at"] = entry.at;
    // The binding is nested so that its three parts are present or absent together; decoding
    // rejects an object that lacks one of them.
    if (entry.prepared) {
        json binding = json::object();
        binding["sender"] = entry.prepared->sender;
        binding["recipient"] = entry.prepared->recipient;
        binding["digest"] = base64JSON(entry.prepared->digest);
        object["prepared"] = std::move(binding);
    }
    if (entry.fileAttempts) object["fileAttempts"] = *entry.fileAttempts;
    return dump(object);
}

namespace {

// The plain string at the front of text up to its closing quote, when it
// holds nothing that a JSON writer escapes.
std::optional<std::string_view> plainString(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') return text.substr(0, i);
        // A backslash starts an escape and control characters must be escaped in JSON, so either
        // sends the text to the full reader. Running out of text without a closing quote does the
        // same.
        if (c == '\\' || c < 0x20) return std::nullopt;
    }
    return std::nullopt;
}

// Most records are {"kind":"…","text":"…"} as this store writes them; read
// that form directly and leave everything else to the full reader.
std::optional<MessageContent> plainText(std::string_view text) {
    // For {"kind":"a","text":"hi"} the head is cut off, plainString yields a, the middle part is
    // matched from a's closing quote on, and plainString then yields hi. Since keys are written
    // sorted, a further key such as "reply" falls between the two and breaks the match.
    constexpr std::string_view head = R"({"kind":")";
    constexpr std::string_view middle = R"(","text":")";
    if (text.substr(0, head.size()) != head) return std::nullopt;
    text.remove_prefix(head.size());
    const auto kind = plainString(text);
    if (!kind) return std::nullopt;
    text.remove_prefix(kind->size());
    if (text.substr(0, middle.size()) != middle) return std::nullopt;
    text.remove_prefix(middle.size());
    const auto body = plainString(text);
    // What follows the body must be exactly the closing quote and brace, so further keys or
    // trailing bytes are left to the full reader.
    if (!body || text.substr(body->size()) != R"("})") return std::nullopt;
    MessageContent content;
    content.kind = std::string(*kind);
    content.text = std::string(*body);
    return content;
}

}  // namespace

template <>
std::optional<MessageContent> decodeJSON<MessageContent>(std::string_view text) {
    // No match here does not mean bad input; it only means the full parse has to decide.
    if (auto plain = plainText(text)) return plain;
    auto object = parseObject(text);
    if (!object) return std::nullopt;
    return readContent(*object);
}

template <>
std::optional<CachedBundle> decodeJSON<CachedBundle>(std::string_view text) {
    auto object = parseObject(text);
    if (!object) return std::nullopt;
    CachedBundle bundle;
    if (!readBytes(*object, "bundle", bundle.bundle) || !readBytes(*object, "pending", bundle.pending)) {
        return std::nullopt;
    }
    // Unlike "bundle" and "pending", which may be missing, this object is required. An epoch that
    // is not an integer within int64 rejects the whole bundle.
    const auto epochs = object->find("epochs");
    if (epochs == object->end() || !epochs->is_object()) return std::nullopt;
    for (const auto& [fingerprint, epoch] : epochs->items()) {
        std::int64_t v;
        if (!readInt(epoch, v)) return std::nullopt;
        bundle.epochs[std::string(fingerprint.data(), fingerprint.size())] = v;
    }
    return bundle;
}

namespace {

// Fills the caller's row directly and may stop partway, so after false the row can hold some of
// the values. The caller has to deal with those; decodeJSON below wipes them.
bool readChatRow(const json& object, ChatRow& row) {
    std::optional<std::string> login;
    std::optional<std::string> revision;
    std::optional<std::string> pad;
    // The login is the one key a row cannot do without.
    if (!readString(object, "login", login) || !login) return false;
    row.login = *login;
    // The pad is checked to be a string but not copied into the row, so padding does not survive a
    // round trip. Each reader returns true for a missing key, so the chain fails only on a wrong
    // type or malformed value.
    if (!readString(object, "title", row.title) || !readString(object, "fingerprint", row.fingerprint) ||
        !readBool(object, "pinned", row.pinned) || !readString(object, "draft", row.draft) ||
        !readString(object, "draftRevision", revision) || !readPlainBytes(object, "canvas", row.canvas) ||
        !readInt(object, "letterFeaturesAt", row.letterFeaturesAt) ||
        !readString(object, "letterFeaturesKey", row.letterFeaturesKey) ||
        !readBool(object, "consentMine", row.consentMine) || !readInt(object, "consentTheirs", row.consentTheirs) ||
        !readBool(object, "consentAsked", row.consentAsked) || !readInt(object, "consentMS", row.consentMS) ||
        !readBool(object, "consentOwe", row.consentOwe) || !readString(object, "pad", pad)) {
        return false;
    }
    // An unparsable revision rejects the row, so it is not mistaken for a draft that has none.
    if (revision) {
        row.draftRevision = UUID::parse(*revision);
        if (!row.draftRevision) return false;
    }
    if (const auto features = object.find("letterFeatures"); features != object.end()) {
        if (!features->is_array()) return false;
        std::vector<std::string> names;
        for (const json& name : *features) {
            // A single entry that is not a string rejects the row; an empty list stays present and
            // empty.
            if (!name.is_string()) return false;
            names.push_back(textOf(name));
        }
        row.letterFeatures = std::move(names);
    }
    return true;
}

}  // namespace

template <>
std::optional<ChatRow> decodeJSON<ChatRow>(std::string_view text) {
    auto object = parseObject(text);
    if (!object) return std::nullopt;
    ChatRow row;
    if (readChatRow(*object, row)) return row;
    // What was read before the member that failed (the draft, the title,
    // the canvas book with its room secrets) goes wiped.
    const WipeChatRowOnExit wipe{row};
    return std::nullopt;
}

// Requires "to", "at" and "content"; "fileAttempts" and "prepared" may be missing. The content
// goes through readContent, so it obeys the same rules as a stored message.
template <>
std::optional<OutboxEntry> decodeJSON<OutboxEntry>(std::string_view text) {
    auto object = parseObject(text);
    if (!object) return std::nullopt;
    OutboxEntry entry;
    std::optional<std::string> to;
    std::optional<std::int64_t> at;
    if (!readString(*object, "to", to) || !to || !readInt(*object, "at", at) || !at) return std::nullopt;
    entry.to = *to;
    entry.at = *at;
    const auto content = object->find("content");
    if (content == object->end()) return std::nullopt;
    auto c = readContent(*content);
    if (!c) return std::nullopt;
    entry.content = std::move(*c);
    if (!readInt(*object, "fileAttempts", entry.fileAttempts)) return std::nullopt;
    if (const auto prepared = object->find("prepared"); prepared != object->end()) {
        if (!prepared->is_object()) return std::nullopt;
        std::optional<std::string> sender, recipient;
        std::optional<Bytes> digest;
        // Once "prepared" is there, sender, recipient and digest must all be present and well
        // formed. A partial binding rejects the entry instead of passing as one not yet prepared.
        if (!readString(*prepared, "sender", sender) || !sender || !readString(*prepared, "recipient", recipient) ||
            !recipient || !readBytes(*prepared, "digest", digest) || !digest) {
            return std::nullopt;
        }
        entry.prepared = OutboxBinding{*sender, *recipient, *digest};
    }
    return entry;
}

}  // namespace qel
