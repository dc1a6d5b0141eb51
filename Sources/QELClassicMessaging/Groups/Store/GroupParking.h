#pragma once

#include "QELWire/Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// A group letter held until the group operations can try it again.
struct GroupParkedLetter {
    std::string id;      // made when parked; removal matches on it
    std::string group;   // the group it belongs to
    std::string sender;
    Bytes body;          // the sealed letter as received
    std::string why;     // why it is held; "unknown" and "key" give way first
    std::string digest;  // what the reason was recorded with
    std::uint32_t epoch = 0;
    std::int64_t at = 0;  // parked at, in milliseconds

    // Its weight in the byte budget: 4n/3 + 256 for a body of n bytes.
    std::int64_t cost() const noexcept;
    friend bool operator==(const GroupParkedLetter&, const GroupParkedLetter&) = default;
};

// The limits of the held letters and the rule that makes room.
struct GroupParking {
    static constexpr std::size_t perGroup = 32;
    static constexpr std::size_t all = 256;
    static constexpr std::int64_t bytes = 4'194'304;
    static constexpr std::int64_t keepMS = 2'678'400'000;  // 31 days

    struct Result {
        bool kept = false;
        std::int64_t dropped = 0;
        friend bool operator==(const Result&, const Result&) = default;
    };
    // Adds the letter, removing held letters where the limits demand it:
    // within a full group that group's, else any; those held for "unknown"
    // or "key" first, the oldest first; such a letter never pushes out one
    // held for another reason. Removals made before a refusal stay made.
    static Result park(GroupParkedLetter letter, std::vector<GroupParkedLetter>& list);

    // The stored list as this store writes it: a JSON array of objects
    // under the field names, the body in standard Base64.
    static std::string encode(const std::vector<GroupParkedLetter>& list);
    // The inverse; GroupStoreError storage for anything else (a missing
    // field, a wrong type, a bad value). Unknown members are ignored.
    static std::vector<GroupParkedLetter> decode(std::string_view text);
};

}  // namespace qel
