#pragma once

#include "QELClassicMessaging/Channels/ChannelPostRules.h"
#include "QELClassicMessaging/Channels/ChannelSyncReply.h"
#include "QELClassicMessaging/Channels/ChannelValues.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel {

// Where a reading reaches the server: the page of posts before a sequence
// number (0 for the newest) and the signing keys of a login. Neither
// throws: trouble is a `wait`, `failed` or `unknown` answer.
struct ChannelSource {
    std::function<asio::awaitable<ChannelHistoryPage>(std::int64_t before)> history;
    std::function<asio::awaitable<GroupServerKeys>(std::string login)> keys;
};

// Turns a channel's history and pushed posts into settled posts while the
// cursor moves on. The admission rules decide each post; this drives them,
// answering their questions from the reading's caches and fetching the
// first thing they missed, within fixed fetch limits. No state of its own;
// nothing here throws.
class ChannelReading {
public:
    static constexpr int postFetches = 65;
    static constexpr int writerFetches = 256;

    // The caches of one reading, by the "before" asked for and by login.
    using Pages = std::map<std::int64_t, ChannelHistoryPage>;
    using Keyring = std::map<std::string, GroupServerKeys>;
    using Writers = std::pair<std::vector<std::string>, std::int64_t>;

    // Reads the channel from the entry's cursor (or afresh, the newest 100
    // posts) and settles what it finds; at most 11 pages.
    static asio::awaitable<ChannelPass> catchUp(std::string name, GroupJSON entry, bool recent, std::string me,
                                                std::uint64_t nowMS, ChannelSource source);
    // One pushed post: none when it was read already; a catch-up when posts
    // are missing before it or the channel is read afresh.
    static asio::awaitable<std::optional<ChannelPass>> arrived(std::string name, std::int64_t seq, Bytes blob,
                                                               GroupJSON entry, bool recent, std::string me,
                                                               std::uint64_t nowMS, ChannelSource source);
    // Settles one post into `pass`; false when it must wait.
    static asio::awaitable<bool> take(ChannelHistoryPost post, std::string name, std::string me, std::uint64_t nowMS,
                                      ChannelSource source, ChannelPass& pass, Pages& pages, Keyring& keyring);
    // The admins as the owner last named them, with that post's seq; none
    // when they cannot be resolved now.
    static asio::awaitable<std::optional<Writers>> writers(std::string name, std::optional<std::string> owner,
                                                           ChannelSource source);
    // The names whose latest sequence number on the server is above the
    // local cursor, sorted; none for a reply that does not read.
    static std::optional<std::vector<std::string>> behind(ByteView data,
                                                          const std::function<std::int64_t(const std::string&)>& cursor) {
        return ChannelSyncReply::behind(data, cursor);
    }
    // Whether `me` may write by the entry: the owner may; with the admins
    // known, an admin may; none when the admins must be resolved first.
    static std::optional<bool> mayWrite(std::string_view me, const GroupJSON& entry);
    // The feed's post of a settled post.
    static ClassicChannelPost post(const ChannelShownPost& shown);
    // An entry's "cursor" as a reading starts from it: 0 unless a
    // non-negative integer.
    static std::int64_t cursorOf(const GroupJSON& entry);
};

}  // namespace qel
