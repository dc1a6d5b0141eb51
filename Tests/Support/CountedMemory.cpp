/*
 * Keeps the total of live heap bytes and its peak in two atomics. The allocating helpers pass each
 * block through counted(), which adds its size, and release() subtracts the same figure before
 * freeing, while malloc_usable_size can still be asked.
 */
#include "CountedMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};
constexpr std::size_t blockHeader = 8;

void* counted(void* block) {
    if (block == nullptr) return block;
    const auto size = static_cast<std::int64_t>(malloc_usable_size(block) + blockHeader);
    const std::int64_t now = liveBytes.fetch_add(size) + size;
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this total is stored or another
    // thread's is at least as high.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return block;
}

void* allocate(std::size_t size) {
    if (void* p = counted(std::malloc(size == 0 ? 1 : size))) return p;
    throw std::bad_alloc();
}

void* allocate(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    // Rounds up to a multiple of the alignment: 20 bytes at 16 become 35 / 16 * 16 = 32.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = counted(std::aligned_alloc(a, rounded == 0 ? a : rounded))) return p;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept { return counted(std::malloc(size == 0 ? 1 : size)); }

void release(void* block) noexcept {
    if (block == nullptr) return;
    liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block) + blockHeader));
    std::free(block);
}

}  // namespace

#include "ReplacedOperators.inc"

namespace qel::testing {

std::int64_t liveHeapBytes() { return liveBytes.load(); }
std::int64_t heapPeakBytes() { return peakBytes.load(); }
void resetHeapPeak() { peakBytes.store(liveBytes.load()); }

}  // namespace qel::testing
