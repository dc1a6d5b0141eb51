#pragma once

#include <cstddef>
#include <string_view>

namespace qel::testing {

// Looks into every block handed back through operator delete while it
// watches and counts those that still hold `pattern`: plaintext a buffer
// gave back without wiping. Needs FreedMemory.cpp linked into the test
// program, which replaces the global operator new and delete; one watch at
// a time.
class FreedMemoryWatch {
public:
    explicit FreedMemoryWatch(std::string_view pattern);
    ~FreedMemoryWatch();
    FreedMemoryWatch(const FreedMemoryWatch&) = delete;
    FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

    // Stops watching and gives the count.
    std::size_t stop();
};

}  // namespace qel::testing
