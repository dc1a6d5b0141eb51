#pragma once

// The sealed archive stream "QEC1": a 72-byte header (magic, scope, archive
// id, salt, record count) and then records of a 4-byte length, AES-256-GCM
// ciphertext and tag. Each record's nonce is its index; its associated data
// are the header, the index and the length field. Both sides hold at most
// one record and compute the SHA-256 of the whole stream on the way.

#include "QELPrivateCloud/Archive/CloudRecoveryCode.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace qel {

namespace CloudArchive {

inline constexpr std::string_view magic = "QEC1";
inline constexpr std::size_t headerLength = 72;
inline constexpr std::size_t recordOverhead = 20;
inline constexpr std::uint32_t maxRecords = 65536;
inline constexpr std::size_t maxRecord = 65536;
inline constexpr std::uint64_t maxPlaintext = 4294967296ull;

// Gives the next plaintext record; the bytes stay valid until the next call.
using Next = std::function<ByteView()>;
// Takes sealed bytes to append.
using Write = std::function<void(ByteView)>;
// Given the count still wanted, returns 1...count bytes, none at the end;
// the bytes stay valid until the next call.
using Read = std::function<ByteView(std::size_t)>;
// Takes one authenticated record's plaintext.
using Stage = std::function<void(ByteView)>;

struct Sealed {
    std::array<std::uint8_t, 16> id{};
    std::array<std::uint8_t, 32> sha256{};
};

// Seals under a fresh id and salt; returns the id and the stream digest.
Sealed seal(const CloudRecoveryCode& code, ByteView scope, std::uint32_t recordCount, const Next& next,
            const Write& write);
// Seals under the given id and salt; returns the stream digest.
std::array<std::uint8_t, 32> seal(const CloudRecoveryCode& code, ByteView scope, ByteView id, ByteView salt,
                                  std::uint32_t recordCount, const Next& next, const Write& write);
// Reads and authenticates a whole stream, staging each record in order.
// Staged plaintext counts only once this returns.
void open(const CloudRecoveryCode& code, ByteView scope, ByteView id, ByteView sha256, const Read& read,
          const Stage& stage);

}  // namespace CloudArchive

}  // namespace qel
