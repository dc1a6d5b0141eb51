#pragma once

#include "QELServerList/ReleaseKeyset.h"
#include "QELServerList/ServerList.h"
#include "QELWire/Bytes.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qel {

// The signed list file: a magic line, a 4-byte big-endian length, the
// list's canonical JSON, then a signature bundle. The bundle is "QES2", a
// count byte and that many entries of fingerprint (32), ECDSA length (2),
// ECDSA half, ML-DSA length (2, always 4627) and ML-DSA half.
namespace ListFile {

inline constexpr std::string_view magic = "QEL-SERVERS-1\n";
inline constexpr std::size_t headerLength = 18;
inline constexpr std::size_t maxBytes = 204800;
inline constexpr std::size_t maxBundleBytes = 98304;
inline constexpr std::size_t maxBundleEntries = 16;
inline constexpr std::string_view bundleMagic = "QES2";

// The checked list of a file that every keyset accepts. WireError::size,
// "format" for the frame and the list, "signature" for the bundle and the
// threshold, "revoked" when only withdrawn keys meet a threshold.
ServerList verify(ByteView bytes, std::span<const ReleaseKeyset> releaseKeysets,
                  const std::unordered_set<Fingerprint>& revoked);

// The signatures of a bundle in bundle order; WireError::signature for a
// bundle that breaks the format or repeats a fingerprint.
std::vector<HybridSignature> entries(ByteView bundle, std::size_t byteLimit, std::size_t entryLimit);

// Returns when every keyset's threshold is met by valid signatures of its
// release keys. A signature by a keyset's revoke key, or one by a release
// key that fails, refuses at once.
void checkThreshold(ByteView message, std::span<const HybridSignature> bundle,
                    std::span<const ReleaseKeyset> keysets, const std::unordered_set<Fingerprint>& revoked);

// The bundle bytes of signatures, for writers of signed files.
Bytes bundle(std::span<const HybridSignature> signatures);
// A framed file: magic, length, document, bundle.
Bytes frame(std::string_view fileMagic, ByteView document, ByteView bundle);

}  // namespace ListFile

}  // namespace qel
