#pragma once

// The plaintext of a sealed archive: a 4-byte manifest length, the manifest
// (one JSON object listing messages and files) and then the bytes of every
// file in the manifest's order. `validate` is the strict reader: it bounds
// every length before reading, pre-scans the manifest's JSON for the size
// of its tree and hashes file bytes in pieces.

#include "QELWire/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct CloudContents {
    struct Message {
        std::string chat;
        std::string id;
        std::string direction;  // "in" or "out"
        std::int64_t time = 0;
        std::string text;
        std::vector<std::string> fileIDs;

        friend bool operator==(const Message&, const Message&) = default;
    };
    struct File {
        std::string id;
        std::string name;
        std::int64_t size = 0;
        std::array<std::uint8_t, 32> sha256{};

        friend bool operator==(const File&, const File&) = default;
    };

    static constexpr std::uint32_t maxManifest = 16777216;
    static constexpr std::size_t maxStructural = 524288;
    static constexpr int manifestDepth = 6;

    // Given the count still wanted, returns 1...count bytes, none at the
    // end; the bytes stay valid until the next call.
    using Read = std::function<ByteView(std::size_t)>;

    // Reads a whole plaintext; CloudFormatError size, manifest or integrity,
    // or the reader's own error.
    static CloudContents validate(const Read& read);
    // The manifest's messages and files; CloudFormatError manifest or size.
    static CloudContents parse(ByteView manifest);
    // Fails with CloudFormatError size past maxStructural structural
    // characters outside strings.
    static void checkTreeBudget(ByteView manifest);
    // Non-empty, no scalar below U+0020 nor in U+007F...U+009F.
    static bool validID(std::string_view text) noexcept;

    std::vector<Message> messages;
    std::vector<File> files;

    friend bool operator==(const CloudContents&, const CloudContents&) = default;
};

}  // namespace qel
