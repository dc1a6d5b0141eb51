#include "QELPrivateCloud/Archive/CloudContents.h"

#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/StrictJSON.h"
#include "QELPrivateCloud/Archive/CloudFormatError.h"
#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELWire/Secret.h"

#include "CQELCrypto/qel_crypto.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <set>
#include <tuple>

namespace qel {

namespace {

using Code = CloudFormatError::Code;
using Value = StrictJSONValue;
using Object = StrictJSONObject;

constexpr std::size_t filePiece = 65536;

[[noreturn]] void manifestError() { throw CloudFormatError(Code::manifest); }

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

// The object's members when its key set is exactly `keys`.
const Object& exactly(const Value& value, std::initializer_list<std::string_view> keys) {
    const Object* object = value.objectValue();
    if (object == nullptr || object->size() != keys.size()) manifestError();
    for (std::string_view key : keys) {
        if (!object->contains(key)) manifestError();
    }
    return *object;
}

const std::string& stringAt(const Object& object, std::string_view key) {
    const std::string* text = object.find(key)->stringValue();
    if (text == nullptr) manifestError();
    return *text;
}

std::int64_t integerAt(const Object& object, std::string_view key) {
    const std::string* literal = object.find(key)->numberText();
    if (literal == nullptr) manifestError();
    const char* begin = literal->data();
    const char* end = begin + literal->size();
    // from_chars takes a leading minus, digits only: no fraction or exponent.
    std::int64_t value = 0;
    const auto [at, error] = std::from_chars(begin, end, value, 10);
    if (error != std::errc{} || at != end || literal->empty()) manifestError();
    return value;
}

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
        if (byte == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return false;
        }
    }
    return true;
}

void CloudContents::checkTreeBudget(ByteView manifest) {
    std::size_t count = 0;
    bool inString = false;
    for (std::size_t i = 0; i < manifest.size(); ++i) {
        const std::uint8_t byte = manifest[i];
        if (inString) {
            if (byte == '"') {
                inString = false;
            } else if (byte == '\\') {
                ++i;
            }
            continue;
        }
        if (byte == '"') {
            inString = true;
        } else if (byte == ',' || byte == ':' || byte == '[' || byte == '{') {
            if (++count > maxStructural) throw CloudFormatError(Code::size);
        }
    }
}

CloudContents CloudContents::parse(ByteView manifest) {
    checkTreeBudget(manifest);
    Object top;
    try {
        top = StrictJSON::object(manifest, manifestDepth);
    } catch (const GreetingError&) {
        manifestError();
    }
    const Value topValue = Value::makeObject(std::move(top));
    const Object& root = exactly(topValue, {"v", "messages", "files"});
    const std::string* version = root.find("v")->numberText();
    if (version == nullptr || *version != "1") manifestError();
    const Value::Array* messages = root.find("messages")->arrayValue();
    const Value::Array* files = root.find("files")->arrayValue();
    if (messages == nullptr || files == nullptr) manifestError();

    CloudContents contents;
    std::set<std::string> fileIDs;
    contents.files.reserve(files->size());
    for (const Value& element : *files) {
        const Object& file = exactly(element, {"id", "name", "size", "sha256"});
        File entry;
        entry.size = integerAt(file, "size");
        const auto digest = hexHash(stringAt(file, "sha256"));
        if (!digest) manifestError();
        entry.sha256 = *digest;
        entry.id = stringAt(file, "id");
        if (!validID(entry.id) || !fileIDs.insert(entry.id).second) manifestError();
        entry.name = stringAt(file, "name");
        contents.files.push_back(std::move(entry));
    }
    std::set<std::tuple<std::string, std::string, std::string>> messageIDs;
    contents.messages.reserve(messages->size());
    for (const Value& element : *messages) {
        const Object& message = exactly(element, {"chat", "id", "direction", "time", "text", "file_ids"});
        Message entry;
        entry.time = integerAt(message, "time");
        const Value::Array* listed = message.find("file_ids")->arrayValue();
        if (listed == nullptr) manifestError();
        entry.chat = stringAt(message, "chat");
        entry.id = stringAt(message, "id");
        entry.direction = stringAt(message, "direction");
        const std::size_t colon = entry.chat.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == entry.chat.size()) manifestError();
        if (!validID(entry.chat) || !validID(entry.id)) manifestError();
        if (entry.direction != "in" && entry.direction != "out") manifestError();
        if (!messageIDs.emplace(entry.chat, entry.id, entry.direction).second) manifestError();
        entry.fileIDs.reserve(listed->size());
        for (const Value& id : *listed) {
            const std::string* text = id.stringValue();
            if (text == nullptr || !fileIDs.contains(*text)) manifestError();
            entry.fileIDs.push_back(*text);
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
        const std::size_t wanted = length - manifest.size();
        const ByteView piece = read(wanted);
        if (piece.empty() || piece.size() > wanted) throw CloudFormatError(Code::size);
        manifest.insert(manifest.end(), piece.begin(), piece.end());
    }
    CloudContents contents = parse(ByteView(manifest.data(), manifest.size()));

    std::uint64_t budget = 4294967292ull - length;
    for (const File& file : contents.files) {
        const auto size = static_cast<std::uint64_t>(file.size);
        if (size > budget) throw CloudFormatError(Code::size);
        budget -= size;
    }
    for (const File& file : contents.files) {
        CloudCrypto::Hash hash;
        auto remaining = static_cast<std::uint64_t>(file.size);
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
    if (!read(1).empty()) throw CloudFormatError(Code::integrity);
    return contents;
}

}  // namespace qel
