#pragma once

#include "TestSigner.h"

#include <array>
#include <cstddef>

namespace qel::test {

// Signers made once per test program; key generation is the slow part.
inline const TestSigner& signer(std::size_t index) {
    static const std::array<TestSigner, 4> all = {TestSigner(1), TestSigner(2), TestSigner(3),
                                                  TestSigner(4)};
    return all.at(index);
}

}  // namespace qel::test
