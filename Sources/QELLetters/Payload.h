#pragma once

#include "QELLetters/LetterCrypto.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The feature words every direct letter announces.
namespace LetterFeatures {

inline constexpr std::string_view reply = "reply-1";
inline constexpr std::string_view edit = "edit-1";
inline constexpr std::string_view canvas = "canvas-1";
inline constexpr std::string_view remove = "delete-1";
inline constexpr std::string_view react = "react-1";

// What this client announces, in this order.
const std::vector<std::string>& classic();
// The only words a reader keeps.
bool isKnown(std::string_view word);

}  // namespace LetterFeatures

// What the plaintext of a received direct letter is, and the writers and
// readers of the payload vocabulary. Writers produce exact bytes; readers
// accept members in any order, ignore members they do not name and never
// throw.
struct Payload {
    enum class Kind { text, file, profile, sent, quiet, unsupported };

    struct File {
        PlainBytes original;  // the whole payload, its key among it: wiped when released
        std::string name;
        std::int64_t size = 0;
        std::string sha256;
        std::string blob;
        PlainString key;  // wiped when released
        std::string kind;
        std::optional<double> seconds;
        std::optional<std::string> thumbnail;
        bool operator==(const File&) const = default;
    };

    struct Edit {
        std::string reply;
        std::string text;
        bool operator==(const Edit&) const = default;
    };

    class EncodingError : public std::exception {
    public:
        enum class Code { empty, tooLarge, invalid };
        explicit EncodingError(Code code) : code_(code) {}
        Code code() const noexcept { return code_; }
        const char* what() const noexcept override;

    private:
        Code code_;
    };

    static constexpr std::size_t maxText = 4000;
    static constexpr std::int64_t maxFileSize = 17179869184;
    static constexpr std::size_t maxBytes = 65536;
    // The padded size the padding never goes past.
    static constexpr std::size_t padCeiling = 59036;

    Kind kind = Kind::unsupported;
    std::string text;                                 // text
    std::optional<File> file;                         // file
    std::map<std::string, std::string> fields;        // profile
    std::optional<Bytes> photo;                       // profile

    static Payload ofText(std::string text);
    static Payload ofFile(File file);
    static Payload ofProfile(std::map<std::string, std::string> fields, std::optional<Bytes> photo);
    static Payload of(Kind kind);
    bool operator==(const Payload&) const = default;

    // Writers.
    static Bytes textBytes(std::string_view text, const std::vector<std::string>& features,
                           const std::optional<std::string>& reply);
    static Bytes textBytes(std::string_view text, bool canvas);
    static std::optional<Bytes> fileBytes(ByteView descriptor, const std::vector<std::string>& features,
                                          const std::optional<std::string>& reply);
    static Bytes editBytes(std::string_view reply, std::string_view text, const std::vector<std::string>& features);
    static Bytes deleteBytes(std::string_view reply, const std::vector<std::string>& features);
    static Bytes deleteConsentBytes(bool on, const std::vector<std::string>& features);
    // Brings the sender's login length plus the payload length to a whole
    // number of 1024-byte steps with a "pad" member; never fails.
    static Bytes padded(ByteView payload, std::string_view login, LetterRandom& random = systemLetterRandom());

    // Readers.
    static Payload parse(ByteView data);
    static std::optional<std::string> kindOf(ByteView data);
    static std::optional<std::string> replyID(ByteView data);
    static std::vector<std::string> letterFeatures(ByteView data);
    static std::optional<Edit> edit(ByteView data);
    static std::optional<std::string> deleted(ByteView data);
    static std::optional<bool> deleteConsent(ByteView data);
    static bool quietUnknown(ByteView data);
    // 32 lower-case hex digits.
    static bool isReplyID(std::string_view text);
};

}  // namespace qel
