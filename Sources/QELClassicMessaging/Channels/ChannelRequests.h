#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELChannel/Frames.h"
#include "QELClassicMessaging/Channels/ChannelValues.h"
#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The limits and readers the mailbox's channel operations share: what the
// server's replies and events hold, and how a refusal reads.
namespace ChannelRequests {

inline constexpr std::int64_t historyPage = 100;    // posts in one history page
inline constexpr std::int64_t historyRequest = 50;  // posts asked for in one request
inline constexpr std::int64_t historyReplyLimit = 4'194'304;
inline constexpr std::int64_t syncReplyLimit = 4'194'304;
inline constexpr std::int64_t lookupReplyLimit = 1'048'576;
inline constexpr std::size_t feedPosts = 1000;  // the newest posts a feed keeps
inline constexpr std::size_t maxEventPost = 65536;
inline constexpr std::size_t maxJobs = 256;  // queued background jobs before the oldest gives way

// Throws ClassicChannelRefusal with the text.
[[noreturn]] void refuse(std::string_view text);
// The normal form of a channel name; the rule's refusal otherwise.
std::string normalized(std::string_view typed);
// Whether a refusal code means the connection is lost: "network",
// "closed", "busy", "auth".
bool transient(std::string_view code) noexcept;
// A JSON number written as a decimal integer in the 64-bit range, with an
// optional "-" and nothing else; none for any other value.
std::optional<std::int64_t> decimalInteger(const StrictJSONValue* value) noexcept;
// The card of a lookup reply; none unless its "kind" is "channel". A
// "name" that does not normalise gives way to the asked one.
std::optional<ClassicChannelInfo> lookupInfo(const StrictJSONObject& fields, const std::string& asked);

// A "post" event as the mailbox takes it: the name in its normal form, a
// seq above 0 and a body of 1 to 65,536 bytes; none for anything else.
struct PostEvent {
    std::string name;
    std::int64_t seq = 0;
    Bytes blob;
};
std::optional<PostEvent> postEvent(const ServerEvent& event);

}  // namespace ChannelRequests

}  // namespace qel
