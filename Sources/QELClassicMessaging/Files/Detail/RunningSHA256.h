#pragma once

#include "QELWire/Bytes.h"

#include <array>
#include <cstdint>

namespace qel {

// SHA-256 over bytes that arrive piece by piece, so a file of any size is
// hashed while it is read, never held whole. The one-shot digest of the
// crypto interface answers the same for the same bytes.
class RunningSHA256 {
public:
    RunningSHA256();
    void update(ByteView bytes);
    // The 32-byte digest; the hasher must not be fed afterwards.
    Bytes finish();

private:
    void block(const std::uint8_t* data);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingLength_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace qel
