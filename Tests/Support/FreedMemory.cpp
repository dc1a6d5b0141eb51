#include "FreedMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Nothing here allocates: it runs inside operator delete.
constexpr std::size_t maxPattern = 512;
char pattern[maxPattern];
std::size_t patternLength = 0;
std::atomic<bool> watching{false};
std::atomic<std::size_t> found{0};

void look(void* block) noexcept {
    if (block == nullptr || !watching.load(std::memory_order_acquire)) return;
    const std::size_t size = malloc_usable_size(block);
    if (::memmem(block, size, pattern, patternLength) != nullptr) found.fetch_add(1);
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

void release(void* block) noexcept {
    look(block);
    std::free(block);
}

}  // namespace

namespace qel::testing {

FreedMemoryWatch::FreedMemoryWatch(std::string_view text) {
    if (text.empty() || text.size() > maxPattern) throw std::invalid_argument("pattern");
    std::memcpy(pattern, text.data(), text.size());
    patternLength = text.size();
    found.store(0);
    watching.store(true, std::memory_order_release);
}

FreedMemoryWatch::~FreedMemoryWatch() { watching.store(false, std::memory_order_release); }

std::size_t FreedMemoryWatch::stop() {
    watching.store(false, std::memory_order_release);
    return found.load();
}

}  // namespace qel::testing

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return cleared(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return cleared(std::malloc(size == 0 ? 1 : size));
}
void* operator new(std::size_t size, std::align_val_t align) { return allocate(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, align);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, align);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
