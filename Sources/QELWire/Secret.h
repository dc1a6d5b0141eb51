#pragma once

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/Bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qel {

// Owns secret bytes on the heap and overwrites them when released. Move-only;
// copies are explicit. A moved-from Secret is empty and owns no buffer. Never
// printed or converted implicitly.
class Secret {
public:
    Secret() : Secret(ByteView{}) {}
    explicit Secret(ByteView bytes) : count_(bytes.size()), base_(allocate(bytes.size())) {
        if (count_ > 0) std::copy(bytes.begin(), bytes.end(), base_.get());
    }
    // Takes the bytes and wipes the source.
    static Secret consume(Bytes& bytes) {
        Secret s{ByteView(bytes)};
        wipe(bytes);
        return s;
    }

    // Moving hands the buffer over and allocates nothing: the source is left
    // empty and holds no bytes, so nothing of the secret stays behind in it.
    Secret(Secret&& other) noexcept
        : count_(std::exchange(other.count_, 0)), base_(std::move(other.base_)) {}
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            count_ = std::exchange(other.count_, 0);
            base_ = std::move(other.base_);  // the old buffer is cleansed as it goes
        }
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() = default;

    Secret copy() const { return Secret(view()); }
    std::size_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    ByteView view() const { return {data(), count_}; }
    // Never null: a moved-from Secret points at a shared empty byte.
    const std::uint8_t* data() const {
        static constexpr std::uint8_t none = 0;
        return base_ ? base_.get() : &none;
    }

    // Overwrites a byte-string copy of a secret in place.
    static void wipe(Bytes& bytes) {
        if (!bytes.empty()) qel_crypto_cleanse(bytes.data(), bytes.size());
        bytes.clear();
    }
    // The same for a text copy.
    static void wipe(std::string& text) {
        if (!text.empty()) qel_crypto_cleanse(text.data(), text.size());
        text.clear();
    }

    // Called with the buffer just before it is returned, after cleansing.
    // Tests set it to observe that the released bytes were overwritten.
    using ReleaseHook = void (*)(const std::uint8_t* base, std::size_t length);
    static ReleaseHook& releaseHookForTesting() {
        static ReleaseHook hook = nullptr;
        return hook;
    }

private:
    struct Release {
        std::size_t length;
        void operator()(std::uint8_t* p) const {
            qel_crypto_cleanse(p, length);
            if (ReleaseHook hook = releaseHookForTesting()) hook(p, length);
            delete[] p;
        }
    };
    using Buffer = std::unique_ptr<std::uint8_t[], Release>;

    static Buffer allocate(std::size_t count) {
        const std::size_t length = count == 0 ? 1 : count;
        return Buffer(new std::uint8_t[length](), Release{length});
    }

    std::size_t count_;
    Buffer base_;
};

// Wipes a byte-string copy of a secret on every way out of its scope.
struct WipeOnExit {
    Bytes& bytes;
    ~WipeOnExit() { Secret::wipe(bytes); }
};

// The same for a text copy.
struct WipeTextOnExit {
    std::string& text;
    ~WipeTextOnExit() { Secret::wipe(text); }
};

// An allocator that overwrites every block before handing it back, for
// containers that hold plaintext while they grow and shrink: what a vector
// or string leaves behind when it moves to a larger buffer is wiped too.
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        qel_crypto_cleanse(static_cast<void*>(p), n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// Plaintext bytes and text whose storage is wiped when it is released.
using PlainBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
using PlainString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

}  // namespace qel
