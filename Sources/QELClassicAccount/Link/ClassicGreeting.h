#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qel {

// The classic server's greeting as the account session reads it: feature
// words and limits. Plain functions without suspension, so that the fuzz
// build can reach them.
namespace ClassicGreeting {

inline constexpr std::size_t maxFeatures = 16;
inline constexpr std::int64_t defaultChunk = 1048576;
inline constexpr std::int64_t maxChunk = 1048576;
inline constexpr std::int64_t defaultBlob = 33554432;
inline constexpr std::int64_t defaultTTSChars = 5000;

struct Limits {
    std::int64_t attachmentChunk;                   // 1...1048576
    std::int64_t attachmentLimit;                   // at least 1
    std::optional<std::int64_t> advertisedTTSChars;  // at least 1 when present
};

// Parses the greeting line (strict JSON, depth 64; its errors pass) and
// refuses with ClassicAccountError unsupported: no members, no "features"
// array, an empty array or feature set, more than 16 words, no "users-1",
// or "servers-1" or "devices-1" among the words.
StrictJSONObject checkFeatures(ByteView line, const std::set<std::string>& features);
// The limits of the parsed greeting; a malformed "chunk" or "blob" is
// unsupported, a malformed "tts_chars" gives none.
Limits readLimits(const StrictJSONObject& greeting);
// One member of "limits": the fallback when it or "limits" is missing or
// "limits" is not an object; unsupported for anything but a positive decimal
// integer in the signed 64-bit range.
std::int64_t advertisedLimit(std::string_view key, const StrictJSONObject& greeting, std::int64_t fallback);

// The fields of an entering request ("login", "resume", "register"): the
// caller's, "version" when the server names "client-version-1",
// "private_cloud" 1 when offerCloud, and "cloud_proof" 1 only with both
// flags; unsupported on a server that names "servers-1" or "devices-1".
CanonicalValue::Object helloFields(const std::set<std::string>& features, const std::optional<std::string>& build,
                                   CanonicalValue::Object fields, bool offerCloud, bool offerProof);

}  // namespace ClassicGreeting

// Reply members the account session reads, checked strictly. Each gives
// nothing when the member is missing or malformed.
namespace ClassicReplyFields {

// A string that is the lower-case hex of exactly `count` bytes.
std::optional<Bytes> hex(const StrictJSONObject& fields, std::string_view key, std::size_t count);
// A JSON number written canonically (no sign, fraction, exponent or leading
// zero) from 0 to 2^53 - 1.
std::optional<std::int64_t> revision(const StrictJSONObject& fields);

}  // namespace ClassicReplyFields

}  // namespace qel
