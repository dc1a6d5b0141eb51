#pragma once

#include "QELLetters/Payload.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Why a stored descriptor does not read: its JSON does not decode as a
// descriptor (format), or it breaks the rules of a stored one (damaged).
class ClassicFileDescriptorError : public std::exception {
public:
    enum class Code { format, damaged };
    explicit ClassicFileDescriptorError(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override { return code_ == Code::format ? "format" : "damaged"; }
    friend bool operator==(const ClassicFileDescriptorError& a, const ClassicFileDescriptorError& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

// Everything about one attachment but its bytes, kept as JSON with every
// file record. Members in their JSON names and written in this order;
// readers accept any order and ignore members of other names.
struct ClassicFileDescriptor {
    static constexpr std::size_t maxName = 240;           // user-perceived characters
    static constexpr std::int64_t maxSize = 17179869184;  // the largest size a file letter may announce
    static constexpr std::size_t maxThumbnail = 8192;     // decoded bytes
    static constexpr double maxSeconds = 86400;

    std::string k = "file";
    std::string name;
    std::int64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
    std::string kind;    // "file", "image", "voice"; a received one as sent
    PlainString key;     // 64 lower-case hex digits, in wiping storage
    std::optional<std::string> blob;   // 32 lower-case hex digits once uploaded
    std::optional<std::string> thumb;  // Base64 of at most 8192 bytes
    std::vector<std::string> f;
    std::optional<double> seconds;
    friend bool operator==(const ClassicFileDescriptor&, const ClassicFileDescriptor&) = default;

    // The descriptor of a received file letter (its members already
    // checked by the payload reader); never fails: a thumbnail that is not
    // Base64 of at most 8192 bytes and a duration outside 0...86400 s are
    // dropped, hex is lower-cased, and the feature list is empty.
    static ClassicFileDescriptor received(const Payload::File& file);

    // The descriptor of a file held in memory, with a fresh file key and
    // the feature list ["canvas-1"]. ClassicAttachmentError tooLarge above
    // 32 MiB (before anything else), damaged for a kind other than "file"
    // or "image" or a thumbnail above 8192 bytes. Voice notes need the
    // voice-note reader and are refused as damaged until it is there.
    static ClassicFileDescriptor inMemory(ByteView bytes, std::string_view name, const std::string& kind,
                                          const std::optional<Bytes>& thumbnail);
    // The descriptor of a file staged part by part, of kind "file":
    // ClassicAttachmentError damaged for a size outside 0...maxSize or a
    // digest that is not 32 bytes.
    static ClassicFileDescriptor streamed(std::int64_t size, ByteView digest, std::string_view name);

    // The name rule: the last piece after "/" or "\", its first 240
    // characters, every separator, control, format, private-use or
    // unassigned scalar as "_", trimmed of white space; "файл" when nothing
    // but dots (or nothing) is left.
    static std::string clean(std::string_view name);

    // One compact JSON object, in storage that wipes what it releases (it
    // holds the key); ClassicLocalError encoding for a text that is not
    // UTF-8 or a duration that is not finite.
    PlainBytes encode() const;
    // Reads by member name; ClassicFileDescriptorError format when a
    // required member (k, name, size, sha256, kind, key, f) is missing or of
    // the wrong type, or the bytes are not one JSON object.
    static ClassicFileDescriptor decode(ByteView json);
    // A stored descriptor: decode, then "k" is "file", "size" 0...maxSize,
    // "key" and "sha256" 32 bytes of lower-case hex, "blob" 16 when present;
    // ClassicFileDescriptorError damaged otherwise.
    static ClassicFileDescriptor stored(ByteView json);
};

}  // namespace qel
