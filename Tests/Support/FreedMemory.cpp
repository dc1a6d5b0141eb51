#include "FreedMemory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Nothing here allocates: it runs inside operator delete.
constexpr std::size_t maxPattern = 512;
constexpr std::size_t maxPatterns = 64;
char patterns[maxPatterns][maxPattern];
std::size_t patternLengths[maxPatterns];
std::size_t patternCount = 0;
std::atomic<bool> watching{false};
std::atomic<std::size_t> found[maxPatterns];

// Blocks kept back while a holding watch runs, up to a count and a size.
constexpr std::size_t maxHeld = std::size_t{1} << 22;
constexpr std::size_t maxHeldBytes = std::size_t{1} << 31;
void* held[maxHeld];
std::atomic<bool> holding{false};
std::atomic<std::size_t> heldCount{0};
std::atomic<std::size_t> heldBytes{0};
std::atomic<bool> overflowed{false};

// Whether the block was kept back instead of freed.
bool hold(void* block, std::size_t size) noexcept {
    if (!holding.load(std::memory_order_acquire)) return false;
    if (heldBytes.fetch_add(size) + size > maxHeldBytes) {
        heldBytes.fetch_sub(size);
        overflowed.store(true);
        return false;
    }
    const std::size_t at = heldCount.fetch_add(1);
    if (at >= maxHeld) {
        heldCount.fetch_sub(1);
        heldBytes.fetch_sub(size);
        overflowed.store(true);
        return false;
    }
    held[at] = block;
    return true;
}

// A debugger stops here to see who gives a block back with a secret in it
// ("break qelFreedMemoryFound").
extern "C" [[gnu::noinline]] void qelFreedMemoryFound(std::size_t pattern) noexcept { asm volatile("" ::"r"(pattern)); }

void look(void* block) noexcept {
    if (block == nullptr || !watching.load(std::memory_order_acquire)) return;
    const std::size_t size = malloc_usable_size(block);
    for (std::size_t i = 0; i < patternCount; ++i) {
        if (::memmem(block, size, patterns[i], patternLengths[i]) != nullptr) {
            found[i].fetch_add(1);
            qelFreedMemoryFound(i);
        }
    }
}

// Every block starts out zeroed to its full usable size, so what a block
// holds when it comes back was written by its own owner, not left over from
// an earlier block in the same place.
void* cleared(void* block) noexcept {
    if (block != nullptr) std::memset(block, 0, malloc_usable_size(block));
    return block;
}

void* allocate(std::size_t size) {
    if (void* p = cleared(std::malloc(size == 0 ? 1 : size))) return p;
    throw std::bad_alloc();
}

void* allocate(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = cleared(std::aligned_alloc(a, rounded == 0 ? a : rounded))) return p;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept { return cleared(std::malloc(size == 0 ? 1 : size)); }

void release(void* block) noexcept {
    look(block);
    if (block != nullptr && hold(block, malloc_usable_size(block))) return;
    std::free(block);
}

void releaseHeld() noexcept {
    holding.store(false, std::memory_order_release);
    const std::size_t count = std::min(heldCount.load(), maxHeld);
    for (std::size_t i = 0; i < count; ++i) std::free(held[i]);
    heldCount.store(0);
    heldBytes.store(0);
}

}  // namespace

namespace qel::testing {

// Nothing here may allocate once watching is on: a block the watch's own
// arguments free would count.
void FreedMemoryWatch::begin(const std::string_view* texts, std::size_t count, bool keep) {
    if (count == 0 || count > maxPatterns) throw std::invalid_argument("patterns");
    for (std::size_t i = 0; i < count; ++i) {
        if (texts[i].empty() || texts[i].size() > maxPattern) throw std::invalid_argument("pattern");
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(patterns[i], texts[i].data(), texts[i].size());
        patternLengths[i] = texts[i].size();
        found[i].store(0);
    }
    patternCount = count;
    overflowed.store(false);
    holding.store(keep, std::memory_order_release);
    watching.store(true, std::memory_order_release);
}

FreedMemoryWatch::FreedMemoryWatch(std::string_view text) { begin(&text, 1, false); }

FreedMemoryWatch::FreedMemoryWatch(const std::vector<std::string>& texts, bool keep) {
    std::string_view views[maxPatterns];
    if (texts.size() > maxPatterns) throw std::invalid_argument("patterns");
    for (std::size_t i = 0; i < texts.size(); ++i) views[i] = texts[i];
    begin(views, texts.size(), keep);
}

FreedMemoryWatch::~FreedMemoryWatch() {
    watching.store(false, std::memory_order_release);
    releaseHeld();
}

std::size_t FreedMemoryWatch::heldWith(std::string_view text) const {
    if (text.empty()) throw std::invalid_argument("pattern");
    const std::size_t count = std::min(heldCount.load(), maxHeld);
    std::size_t out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (::memmem(held[i], malloc_usable_size(held[i]), text.data(), text.size()) != nullptr) ++out;
    }
    return out;
}

bool FreedMemoryWatch::heldAll() const { return !overflowed.load(); }

std::size_t FreedMemoryWatch::stop() {
    std::size_t total = 0;
    for (const std::size_t count : stopEach()) total += count;
    return total;
}

std::vector<std::size_t> FreedMemoryWatch::stopEach() {
    watching.store(false, std::memory_order_release);
    holding.store(false, std::memory_order_release);
    std::vector<std::size_t> out;
    out.reserve(patternCount);
    for (std::size_t i = 0; i < patternCount; ++i) out.push_back(found[i].load());
    return out;
}

}  // namespace qel::testing

#include "ReplacedOperators.inc"
