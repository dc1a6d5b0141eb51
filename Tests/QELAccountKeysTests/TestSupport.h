#pragma once

#include "MemoryKeychain.h"

#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELAccountKeys/Phrase.h"
#include "QELWire/Bytes.h"
#include "QELWire/WireError.h"

#include <cstdlib>
#include <string>

#include "TestPaths.h"

namespace qel::test {

// The reject code a call throws: "none" when it returns, "other" for any
// exception that is not a WireError.
template <typename F>
std::string wireCode(F&& f) {
    try {
        f();
    } catch (const WireError& e) {
        return e.reject();
    } catch (...) {
        return "other";
    }
    return "none";
}

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes filled(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

// Points the word-list loader at the source resource before first use.
inline void useSourceWordList() {
    ::setenv("QEL_PHRASE_WORDS", QEL_PHRASE_WORDS_FILE, 0);
}

}  // namespace qel::test
