#pragma once

#include "QELClassicMessaging/Channels/ChannelPostCrypto.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupReceiving.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// One post of a history reply: its sequence number in the channel and the
// signed post.
struct ChannelHistoryPost {
    std::int64_t seq = 0;
    Bytes blob;
    friend bool operator==(const ChannelHistoryPost&, const ChannelHistoryPost&) = default;
};

// A history page as the reading layer answers it: the posts, or `wait` (ask
// again later), or `failed` (the server refused the page).
struct ChannelHistoryPage {
    enum class Kind { posts, wait, failed };
    Kind kind = Kind::posts;
    std::vector<ChannelHistoryPost> posts;

    static ChannelHistoryPage of(std::vector<ChannelHistoryPost> posts) { return {Kind::posts, std::move(posts)}; }
    static ChannelHistoryPage waiting() { return {Kind::wait, {}}; }
    static ChannelHistoryPage refused() { return {Kind::failed, {}}; }
    friend bool operator==(const ChannelHistoryPage&, const ChannelHistoryPage&) = default;
};

// A post to show as a record of the channel's feed.
struct ChannelShownRecord {
    std::string id;         // the message id, 32 lower-case hex digits
    std::string direction;  // "out" for the user's own post, else "in"
    GroupJSON body;
    std::uint64_t timeMS = 0;
    friend bool operator==(const ChannelShownRecord& a, const ChannelShownRecord& b) {
        return a.id == b.id && a.direction == b.direction && a.body == b.body && a.timeMS == b.timeMS;
    }
};

// What became of one arriving post.
struct ChannelPostOutcome {
    enum class Kind { shown, refused, taken, ignored, wait };
    Kind kind = Kind::ignored;
    std::optional<ChannelShownRecord> record;  // for `shown`

    static ChannelPostOutcome of(Kind kind) { return {kind, std::nullopt}; }
    static ChannelPostOutcome shown(ChannelShownRecord record) { return {Kind::shown, std::move(record)}; }
    friend bool operator==(const ChannelPostOutcome&, const ChannelPostOutcome&) = default;
};

// The channel rules that touch neither network nor storage: cleaning titles
// and descriptions, cutting a history reply into posts, who may write (the
// owner and the admins the owner named in a signed post), and the admission
// of one arriving post. Pure functions; the channel entry is a value passed
// in and out, and two lookups answer keys and history from what the reading
// layer holds.
class ChannelPostRules {
public:
    static constexpr int page = 100;
    static constexpr int pages = 11;
    static constexpr std::size_t titleMax = 64;
    static constexpr std::size_t aboutMax = 256;

    // The signal of the key resolver: the author's keys are not known yet.
    class Pause : public std::exception {
    public:
        const char* what() const noexcept override { return "wait"; }
    };

    using Keys = std::function<GroupServerKeys(const std::string& login)>;
    using History = std::function<ChannelHistoryPage(std::int64_t before, int limit)>;

    // The words of a string joined by one space, cut to 64 scalars; "" for
    // anything but a string.
    static std::string cleanTitle(const GroupJSON* value);
    // Control characters but the line feed made spaces, blank scalars
    // trimmed at both ends, cut to 256 scalars; "" for anything but a string.
    static std::string cleanAbout(const GroupJSON* value);
    // The records of a history reply body, in order; a record cut short by
    // the end keeps what remains.
    static std::vector<ChannelHistoryPost> historyPosts(ByteView body);
    // The string elements of the entry's "admins" array.
    static std::vector<std::string> admins(const GroupJSON& entry);
    // Walks back from `before` for the owner's admins post, at most 11 pages
    // of 100: its logins and seq; ([], 0) when there is none or the server
    // refused a page; none when a page has to be waited for.
    static std::optional<std::pair<std::vector<std::string>, std::int64_t>> writers(
        std::string_view name, const std::optional<std::string>& owner, std::int64_t before, const Keys& keys,
        const History& history);
    // An owner's "admins" or "meta" post applied to the entry.
    static ChannelPostOutcome ownerWord(std::int64_t seq, const ChannelPostOpened& post, GroupJSON& entry,
                                        std::string_view kind, const GroupJSON& payload);
    // The admission of one post. Throws only what the check throws besides
    // its refusals, before the entry changed.
    static ChannelPostOutcome take(std::string_view name, std::int64_t seq, ByteView blob, GroupJSON& entry,
                                   std::string_view me, std::uint64_t nowMS, const Keys& keys,
                                   const History& history);

    // The check's resolver over `keys`: unknown logins have no keys, and a
    // wait throws Pause.
    static GroupLetterResolve resolver(const Keys& keys);
};

}  // namespace qel
