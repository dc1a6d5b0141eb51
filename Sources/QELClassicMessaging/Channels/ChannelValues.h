#pragma once

#include "QELClassicMessaging/Channels/ChannelPostRules.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Receiving/ClassicEnvelope.h"  // ChannelEvent, read from system letters

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qel {

// A channel as a lookup describes it.
struct ClassicChannelInfo {
    std::string name;  // normalised
    std::string title;
    std::string about;
    std::optional<std::string> owner;
    std::int64_t subscribers = 0;  // never negative
    bool subscribed = false;
    friend bool operator==(const ClassicChannelInfo&, const ClassicChannelInfo&) = default;
};

// One row of the subscription list.
struct ClassicChannelSubscription {
    std::string name;
    std::string title;
    friend bool operator==(const ClassicChannelSubscription&, const ClassicChannelSubscription&) = default;
};

// One post of a feed.
struct ClassicChannelPost {
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct File {
        std::string name;
        std::int64_t size = 0;
        friend bool operator==(const File&, const File&) = default;
    };
    struct Unsupported {
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    using Content = std::variant<Text, File, Unsupported>;

    std::string id;  // the message id, 32 lower-case hex digits
    std::int64_t seq = 0;
    std::string author;
    bool outgoing = false;
    std::uint64_t timeMS = 0;
    Content content;
    friend bool operator==(const ClassicChannelPost&, const ClassicChannelPost&) = default;
};

// A channel's feed: its card fields and posts ascending by seq.
struct ClassicChannelFeed {
    std::string name;
    std::string title;
    std::string about;
    std::optional<std::string> owner;
    std::vector<ClassicChannelPost> posts;
    std::optional<std::string> notice;

    // A copy without the posts of that seq.
    ClassicChannelFeed removing(std::int64_t seq) const;
    friend bool operator==(const ClassicChannelFeed&, const ClassicChannelFeed&) = default;
};

// One subscription as read from the vault; the entry is always an object.
struct ChannelVaultEntry {
    std::string name;
    GroupJSON entry;
    friend bool operator==(const ChannelVaultEntry& a, const ChannelVaultEntry& b) {
        return a.name == b.name && a.entry == b.entry;
    }
};

// A post a reading settled as shown.
struct ChannelShownPost {
    std::int64_t seq = 0;
    ChannelShownRecord record;
    friend bool operator==(const ChannelShownPost&, const ChannelShownPost&) = default;
};

// The result of one reading of a channel.
struct ChannelPass {
    enum class End {
        done,    // every post reached was settled
        wait,    // the reading stopped at a post or page that must wait
        failed,  // a history page was refused for good
    };

    ChannelPass() = default;  // an empty entry; asio wants a default for a result
    ChannelPass(GroupJSON start, std::int64_t at) : entry(std::move(start)), cursor(at) {}

    GroupJSON entry;
    std::int64_t cursor = 0;
    std::vector<ChannelShownPost> shown;
    std::int64_t rejected = 0;
    End end = End::done;
};

}  // namespace qel
