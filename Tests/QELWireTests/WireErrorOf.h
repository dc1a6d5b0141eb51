#pragma once

#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <utility>

namespace qel::test {

// The WireError a call throws, or WireError("none") when it returns.
template <typename F>
WireError errorOf(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const WireError& e) {
        return e;
    }
    return WireError("none");
}

template <typename F>
void expectFormat(F&& f) {
    EXPECT_EQ(errorOf(std::forward<F>(f)), WireError::format);
}

}  // namespace qel::test
