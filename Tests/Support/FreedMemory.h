#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

    // Watches for every one of `patterns` at once (at most 64 of them); the
    // caller keeps them, so that the list is not freed while it watches.
    // With `hold`, the blocks freed while it watches are kept as they were
    // given back (up to a bound) until the watch ends, so that secrets made
    // while it watched (a new key) can be looked for in them once it has
    // stopped.
    explicit FreedMemoryWatch(const std::vector<std::string>& patterns, bool hold = false);

    // The number of held blocks that hold `pattern`.
    std::size_t heldWith(std::string_view pattern) const;
    // Whether every block freed while it watched was held.
    bool heldAll() const;

    // Stops watching (and holding) and gives the count.
    std::size_t stop();
    // Stops watching and gives, for each pattern in order, the number of
    // freed blocks that held it.
    std::vector<std::size_t> stopEach();

private:
    static void begin(const std::string_view* texts, std::size_t count, bool hold);
};

}  // namespace qel::testing
