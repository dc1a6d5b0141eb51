#pragma once

#include "QELAccountKeys/Backend.h"
#include "QELWire/Keys.h"

#include <filesystem>

namespace qel::stand {

// A hybrid key pair of the stand kept as its two secret halves (P-256
// scalar and ML-DSA-87 seed, hex, one a line) in a file only its owner may
// read. The file is made with fresh random halves when it is missing; the
// halves are never printed.
HybridSigner keyFile(const std::filesystem::path& path, KeyRole role);

}  // namespace qel::stand
