/*
 * Checks the plaintext contents of an archive: a length field, a JSON manifest, then the bytes of
 * the listed files in manifest order. validate collects the manifest, has parse turn it into
 * checked files and messages, and then hashes each file against its listed digest without keeping
 * the bytes. parse scans the raw text with shapeOf first, because limits on size and nesting must
 * hold before a tree is built, and repeated keys no longer show once it is.
 */
#include "QELPrivateCloud/Archive/CloudContents.h"

#include "QELPrivateCloud/Archive/CloudFormatError.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELWire/PlainJSON.h"
#include "QELWire/Secret.h"

#include "CQELCrypto/qel_crypto.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <set>
#include <tuple>

namespace qel {

namespace {

using Code = CloudFormatError::Code;
// The manifest holds the texts of the archived messages: it is read into a
// tree that wipes what it releases.
using Value = PlainJSON;

constexpr std::size_t filePiece = 65536;

[[noreturn]] void manifestError() { throw CloudFormatError(Code::manifest); }

// What a look at the manifest's bytes outside strings tells: its structural
// characters, its members (one colon each) and how deep its objects and
// arrays nest.
struct Shape {
    std::size_t structural = 0;
    std::size_t members = 0;
    int depth = 0;
};

// Counts without validating, so malformed JSON is left to the reader. For {"a":[1,2]} it finds
// four structural characters (brace, colon, bracket, comma), one member and depth 2.
Shape shapeOf(ByteView manifest) {
    Shape shape;
    int open = 0;
    bool inString = false;
    for (std::size_t i = 0; i < manifest.size(); ++i) {
        const std::uint8_t byte = manifest[i];
        if (inString) {
            if (byte == '"') {
                inString = false;
            } else if (byte == '\\') {
                // Skips the escaped byte, so that an escaped quote does not end the string and a
                // doubled backslash does not escape what follows it.
                ++i;
            }
            continue;
        }
        if (byte == '"') {
            inString = true;
        } else if (byte == ',' || byte == ':' || byte == '[' || byte == '{') {
            // Throws at the first character over the limit, before any tree is allocated for the
            // text.
            if (++shape.structural > CloudContents::maxStructural) throw CloudFormatError(Code::size);
            if (byte == ':') ++shape.members;
            if (byte == '[' || byte == '{') shape.depth = std::max(shape.depth, ++open);
        } else if (byte == ']' || byte == '}') {
            --open;
        }
    }
    return shape;
}

void takeExactly(const CloudContents::Read& read, std::uint8_t* out, std::size_t count) {
    std::size_t have = 0;
    while (have < count) {
        const std::size_t wanted = count - have;
        const ByteView piece = read(wanted);
        if (piece.empty() || piece.size() > wanted) throw CloudFormatError(Code::size);
        std::memcpy(out + have, piece.data(), piece.size());
        have += piece.size();
    }
}

// The object when its key set is exactly `keys`.
const Value& exactly(const Value& value, std::initializer_list<std::string_view> keys) {
    // Equal size together with the presence of each key means there can be no extra key, provided
    // `keys` itself has no repeats.
    if (!value.is_object() || value.size() != keys.size()) manifestError();
    for (std::string_view key : keys) {
        if (value.find(key) == value.end()) manifestError();
    }
    return value;
}

// Dereferences without a check, so the object must have passed `exactly` with this key in its
// list.
const Value& at(const Value& object, std::string_view key) { return *object.find(key); }

std::string stringAt(const Value& object, std::string_view key) {
    const Value& value = at(object, key);
    if (!value.is_string()) manifestError();
    return std::string(plainText(value));
}

// An integer written without fraction or exponent, within 64 signed bits.
std::int64_t integerAt(const Value& object, std::string_view key) {
    const Value& value = at(object, key);
    // Unsigned values also count as integers, so this test picks out the signed ones, which is how
    // negatives arrive. Others must be unsigned and at most 9223372036854775807; 1.0 and 1e3 are
    // neither and are refused.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (!value.is_number_unsigned()) manifestError();
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) manifestError();
    return static_cast<std::int64_t>(number);
}

// Accepts exactly 64 lowercase digits; uppercase is refused. Each byte is built from two digits,
// high one first: "a7" gives 0x0a and then 0xa7.
std::optional<std::array<std::uint8_t, 32>> hexHash(std::string_view text) noexcept {
    if (text.size() != 64) return std::nullopt;
    std::array<std::uint8_t, 32> out{};
    for (std::size_t i = 0; i < 64; ++i) {
        const char c = text[i];
        int nibble = -1;
        if (c >= '0' && c <= '9') nibble = c - '0';
        if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
        if (nibble < 0) return std::nullopt;
        out[i / 2] = static_cast<std::uint8_t>((out[i / 2] << 4) | nibble);
    }
    return out;
}

}  // namespace

bool CloudContents::validID(std::string_view text) noexcept {
    if (text.empty()) return false;
    // The text is valid UTF-8 (the strict reader checked it); only the C1
    // controls U+0080...U+009F need a look at two-byte sequences.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) return false;
        // U+0085 is encoded as c2 85 and refused, while c2 a0, the first character after the C1
        // range, is accepted.
        if (byte == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return false;
        }
    }
    return true;
}

// Runs the scan for its exception alone; the depth it finds is not judged here.
void CloudContents::checkTreeBudget(ByteView manifest) { shapeOf(manifest); }

CloudContents CloudContents::parse(ByteView manifest) {
    const Shape shape = shapeOf(manifest);
    // The reader skips a leading byte-order mark and lets the last of
    // repeated keys count; the manifest allows neither. Repeats show as
    // more colons than the accepted tree has members.
    if (shape.depth > manifestDepth || textOf(manifest).starts_with("\xEF\xBB\xBF")) manifestError();
    const std::optional<Value> top = readPlainDocument(manifest);
    if (!top) manifestError();
    const Value& root = exactly(*top, {"v", "messages", "files"});
    const Value& version = at(root, "v");
    if (!version.is_number_unsigned() || version.get<std::uint64_t>() != 1) manifestError();
    const Value& messages = at(root, "messages");
    const Value& files = at(root, "files");
    if (!messages.is_array() || !files.is_array()) manifestError();
    // Three members at the root, four per file and six per message: 2 files and 5 messages need 3
    // + 8 + 30 = 41 colons. A key repeated in one message makes 42 and is refused, although the
    // tree looks complete.
    if (shape.members != 3 + 4 * files.size() + 6 * messages.size()) manifestError();

    CloudContents contents;
    std::set<std::string> fileIDs;
    contents.files.reserve(files.size());
    // Files come before messages because the messages' file ids are looked up in the set filled
    // here.
    for (const Value& element : files) {
        const Value& file = exactly(element, {"id", "name", "size", "sha256"});
        File entry;
        entry.size = integerAt(file, "size");
        const Value& hash = at(file, "sha256");
        if (!hash.is_string()) manifestError();
        const auto digest = hexHash(plainText(hash));
        if (!digest) manifestError();
        entry.sha256 = *digest;
        entry.id = stringAt(file, "id");
        if (!validID(entry.id) || !fileIDs.insert(entry.id).second) manifestError();
        entry.name = stringAt(file, "name");
        contents.files.push_back(std::move(entry));
    }
    std::set<std::tuple<std::string, std::string, std::string>> messageIDs;
    contents.messages.reserve(messages.size());
    for (const Value& element : messages) {
        const Value& message = exactly(element, {"chat", "id", "direction", "time", "text", "file_ids"});
        Message entry;
        entry.time = integerAt(message, "time");
        const Value& listed = at(message, "file_ids");
        if (!listed.is_array()) manifestError();
        entry.chat = stringAt(message, "chat");
        entry.id = stringAt(message, "id");
        entry.direction = stringAt(message, "direction");
        // Only the first colon is looked at, and it needs text on both sides: "a:b" passes, ":b"
        // and "a:" do not.
        const std::size_t colon = entry.chat.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == entry.chat.size()) manifestError();
        if (!validID(entry.chat) || !validID(entry.id)) manifestError();
        if (entry.direction != "in" && entry.direction != "out") manifestError();
        // A message is identified by chat, id and direction together, so the same id may occur
        // once as "in" and once as "out".
        if (!messageIDs.emplace(entry.chat, entry.id, entry.direction).second) manifestError();
        entry.fileIDs.reserve(listed.size());
        for (const Value& id : listed) {
            if (!id.is_string()) manifestError();
            std::string text(plainText(id));
            // A message can refer only to files the manifest lists. Naming one file twice in a
            // message is accepted.
            if (!fileIDs.contains(text)) manifestError();
            entry.fileIDs.push_back(std::move(text));
        }
        entry.text = stringAt(message, "text");
        contents.messages.push_back(std::move(entry));
    }
    return contents;
}

CloudContents CloudContents::validate(const Read& read) {
    std::array<std::uint8_t, 4> lengthField{};
    takeExactly(read, lengthField.data(), lengthField.size());
    const std::uint32_t length = CloudCrypto::getU32(lengthField.data());
    if (length < 1 || length > maxManifest) throw CloudFormatError(Code::size);
    // Grows with what arrives, so a stream that claims a long manifest and
    // ends early costs only what it delivered.
    PlainBytes manifest;
    manifest.reserve(std::min<std::size_t>(length, filePiece));
    while (manifest.size() < length) {
        // Asks for no more than is missing, so the reader is never led into the file bytes that
        // follow the manifest.
        const std::size_t wanted = length - manifest.size();
        const ByteView piece = read(wanted);
        if (piece.empty() || piece.size() > wanted) throw CloudFormatError(Code::size);
        manifest.insert(manifest.end(), piece.begin(), piece.end());
    }
    CloudContents contents = parse(ByteView(manifest.data(), manifest.size()));

    // The starting value equals CloudArchive::maxPlaintext less the 4 bytes of the length field.
    std::uint64_t budget = 4294967292ull - length;
    for (const File& file : contents.files) {
        // A negative size becomes a huge unsigned value here, -1 turning into
        // 18446744073709551615, and so fails the budget.
        const auto size = static_cast<std::uint64_t>(file.size);
        // Comparing with what is left and then subtracting avoids a running sum that could
        // overflow. All sizes are checked before the first file is read.
        if (size > budget) throw CloudFormatError(Code::size);
        budget -= size;
    }
    for (const File& file : contents.files) {
        CloudCrypto::Hash hash;
        auto remaining = static_cast<std::uint64_t>(file.size);
        // A file of size zero reads nothing and must carry the SHA-256 of empty input.
        while (remaining > 0) {
            // Hashed where the reader hands it out, at most a piece at a time.
            const std::size_t wanted = remaining < filePiece ? static_cast<std::size_t>(remaining) : filePiece;
            const ByteView piece = read(wanted);
            if (piece.empty() || piece.size() > wanted) throw CloudFormatError(Code::size);
            hash.add(piece);
            remaining -= piece.size();
        }
        const CloudCrypto::Digest digest = hash.finish();
        if (!qel_crypto_equal32(digest.data(), file.sha256.data())) throw CloudFormatError(Code::integrity);
    }
    // The stream has to end with the last file; a single further byte is an integrity error.
    if (!read(1).empty()) throw CloudFormatError(Code::integrity);
    return contents;
}

}  // namespace qel
