#pragma once

#include "QELChannel/Frames.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace qel {

// A channel system letter: {name, what, seq?}.
struct ChannelEvent {
    std::string name;
    std::string what;
    std::optional<std::int64_t> seq;
    friend bool operator==(const ChannelEvent&, const ChannelEvent&) = default;
};

// A system letter about a group.
struct GroupEventLetter {
    std::string group;
    std::string what;
    std::string who;
    std::optional<std::string> by;
    std::optional<std::int64_t> epoch;
    std::optional<std::string> role;
    friend bool operator==(const GroupEventLetter&, const GroupEventLetter&) = default;
};

// What a server event holds, read from its fields before anything is
// opened. Every case but `Other` carries the letter's "seq".
class ClassicEnvelope {
public:
    static constexpr std::size_t maxBody = 65536;  // direct and group bodies
    static constexpr int systemDepth = 32;

    struct Direct {
        std::int64_t sequence;
        std::string from;
        Bytes body;  // the sealed letter, 1...65536 bytes
        friend bool operator==(const Direct&, const Direct&) = default;
    };
    struct Delivered {
        std::int64_t sequence;
        std::string to;
        Bytes id;  // 16 bytes
        friend bool operator==(const Delivered&, const Delivered&) = default;
    };
    struct Retained {
        std::int64_t sequence;
        std::string label;
        friend bool operator==(const Retained&, const Retained&) = default;
    };
    struct Channel {
        std::int64_t sequence;
        ChannelEvent event;
        friend bool operator==(const Channel&, const Channel&) = default;
    };
    struct Group {
        std::int64_t sequence;
        std::string group;
        std::optional<std::string> from;
        Bytes body;
        friend bool operator==(const Group&, const Group&) = default;
    };
    struct GroupEvent {
        std::int64_t sequence;
        GroupEventLetter letter;
        friend bool operator==(const GroupEvent&, const GroupEvent&) = default;
    };
    struct Other {
        friend bool operator==(const Other&, const Other&) = default;
    };
    using Case = std::variant<Direct, Delivered, Retained, Channel, Group, GroupEvent, Other>;

    // Reads a server event. Throws ClassicMailboxError invalid, or the error
    // of the login rule (WireError "login_invalid"), of Hex::decode
    // (WireError "format") or of the strict reader (GreetingError) where
    // those are used.
    explicit ClassicEnvelope(const ServerEvent& event);

    const Case& value() const noexcept { return value_; }
    template <class T>
    const T* as() const noexcept {
        return std::get_if<T>(&value_);
    }
    // The letter's "seq"; nothing for Other.
    std::optional<std::int64_t> sequence() const noexcept;

    // The "seq" of a letter event: a number spelled exactly as an integer
    // 1...2^53-1 (no sign, leading zero, fraction or exponent); nothing for
    // anything else.
    static std::optional<std::int64_t> sequence(const ServerEvent& event);

    // A group identifier: exactly 32 characters of 0-9 and a-f.
    static bool isGroupID(std::string_view text) noexcept;

private:
    Case value_;
};

}  // namespace qel
