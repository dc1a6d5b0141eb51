#pragma once

// One archive of chat copies as the private cloud handles it: the scope it
// belongs to, its identifier, the key tag of the code that sealed it, the
// digest and the sealed bytes; and what goes into an archive. A selection is
// sealed into an archive (`make`) and an archive opened back into one
// (`open`); typed codes are checked against a key tag without revealing them.

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// JSON the device stored for itself that does not decode (the archive's
// stored form, the release records).
class CloudDecodingError : public std::runtime_error {
public:
    explicit CloudDecodingError(const std::string& what) : std::runtime_error(what) {}
};

// One chat message placed in an archive.
struct CloudR1Message {
    std::string chat;
    std::string id;
    std::string direction;  // "in" or "out"
    std::int64_t time = 0;  // seconds since 1970
    std::string text;
    std::vector<std::string> fileIDs;

    friend bool operator==(const CloudR1Message&, const CloudR1Message&) = default;
};

// One attached file placed in an archive; its bytes are plaintext.
struct CloudR1File {
    std::string id;
    std::string name;
    PlainBytes bytes;

    friend bool operator==(const CloudR1File&, const CloudR1File&) = default;
};

// What goes into, or comes out of, one archive, each list in its own order.
struct CloudR1Selection {
    std::vector<CloudR1Message> messages;
    std::vector<CloudR1File> files;

    friend bool operator==(const CloudR1Selection&, const CloudR1Selection&) = default;
};

struct CloudR1Archive {
    static constexpr std::int64_t largest = 8388608;
    static constexpr std::size_t piece = 65536;

    std::string scope;   // 32 lower-case hex characters, as given to make
    std::string id;      // 32 lower-case hex characters
    std::string keyTag;  // 32 lower-case hex characters
    Bytes digest;        // SHA-256 of bytes
    Bytes bytes;         // the sealed stream, at most `largest`

    // A fresh code's text.
    static Secret newRecoveryCode();
    // The secret a code text spells; CloudR1Error wrongCode when it does not parse.
    static Secret secret(std::string_view code);
    // The code text of a secret; CloudR1Error wrongCode unless it is 32 bytes.
    static Secret code(ByteView secret);
    // The key tag of a code for a scope, as lower-case hex.
    static std::string tag(std::string_view recovery, std::string_view scope);
    // Both exactly 32 bytes and equal, compared without early exit.
    static bool match(std::string_view a, std::string_view b) noexcept;
    // Whether a code gives the reported tag for the scope.
    static bool opens(std::string_view recovery, std::string_view scope, std::string_view tag);

    // Seals a selection; the bytes stay within the smaller of `limit` and `largest`.
    static CloudR1Archive make(const CloudR1Selection& selection, std::string_view scope,
                               std::string_view recovery, std::int64_t limit);
    // The messages and files of this archive.
    CloudR1Selection open(std::string_view recovery) const;
    // Downloaded parts as an archive, only when they open under the code.
    static CloudR1Archive received(std::string scope, std::string id, std::string_view recovery, Bytes digest,
                                   Bytes bytes);

    // The stored form: JSON with "scope", "id", "keyTag", "digest" and
    // "bytes", the byte fields in standard Base64.
    std::string storedJSON() const;
    // Reads the stored form, checking only the JSON types (and the Base64);
    // CloudDecodingError otherwise.
    static CloudR1Archive fromStoredJSON(std::string_view json);

    friend bool operator==(const CloudR1Archive&, const CloudR1Archive&) = default;
};

}  // namespace qel
