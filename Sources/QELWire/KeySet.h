#pragma once

#include "QELWire/Bytes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {

// The keys of one object being read, to tell a repeated key in time linear
// in their number. The set keeps no bytes of its own: each key stays with
// the caller under the number the caller gives it, and the set asks for a
// key's bytes only when two hashes are equal. The hash is SipHash-1-3 under
// a key drawn once per process, so keys cannot be chosen beforehand to meet
// in one slot. Not for use by two threads at once.
class KeySet {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The number of the key already in the set with the same bytes as
    // `key`; otherwise `key` goes in under `number` and the answer is npos.
    // `bytesOf(n)` gives the bytes of the key numbered n.
    template <class BytesOf>
    std::size_t add(ByteView key, std::size_t number, const BytesOf& bytesOf) {
        const std::uint64_t h = hash(key);
        if (table_.empty()) {
            for (std::size_t i = 0; i < size_; ++i) {
                ++probes_;
                if (few_[i].hash == h && same(bytesOf(few_[i].number), key)) return few_[i].number;
            }
            if (size_ < few_.size()) {
                few_[size_++] = Entry{h, number};
                return npos;
            }
            spread();
        } else if ((size_ + 1) * 2 > table_.size()) {
            rebuild(table_.size() * 2);
        }
        const std::size_t mask = table_.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(h) & mask;; at = (at + 1) & mask) {
            ++probes_;
            Slot& slot = table_[at];
            if (slot.number == 0) {
                slot = Slot{h, number + 1};
                ++size_;
                return npos;
            }
            if (slot.hash == h && same(bytesOf(slot.number - 1), key)) return slot.number - 1;
        }
    }

    // The number of the key with the same bytes as `key`, or npos.
    template <class BytesOf>
    std::size_t find(ByteView key, const BytesOf& bytesOf) const {
        const std::uint64_t h = hash(key);
        if (table_.empty()) {
            for (std::size_t i = 0; i < size_; ++i) {
                if (few_[i].hash == h && same(bytesOf(few_[i].number), key)) return few_[i].number;
            }
            return npos;
        }
        const std::size_t mask = table_.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(h) & mask;; at = (at + 1) & mask) {
            const Slot& slot = table_[at];
            if (slot.number == 0) return npos;
            if (slot.hash == h && same(bytesOf(slot.number - 1), key)) return slot.number - 1;
        }
    }

    std::size_t size() const noexcept { return size_; }
    // The entries looked at so far over every add: tests show with it that
    // the work grows with the number of keys, not with its square.
    std::uint64_t probes() const noexcept { return probes_; }

    // SipHash-1-3 of `bytes` under this process's key.
    static std::uint64_t hash(ByteView bytes) noexcept;
    // SipHash-1-3 of `bytes` under the key (k0, k1).
    static std::uint64_t hash(ByteView bytes, std::uint64_t k0, std::uint64_t k1) noexcept;

private:
    struct Entry {
        std::uint64_t hash;
        std::size_t number;
    };
    struct Slot {
        std::uint64_t hash;
        std::size_t number;  // the key's number + 1; 0 is a free slot
    };

    static bool same(ByteView a, ByteView b) noexcept { return std::ranges::equal(a, b); }
    void spread();
    void rebuild(std::size_t slots);

    // The first keys are compared in a row; past them, a table with open
    // addressing at most half full.
    std::array<Entry, 8> few_{};
    std::vector<Slot> table_;
    std::size_t size_ = 0;
    std::uint64_t probes_ = 0;
};

}  // namespace qel
