#pragma once

#include "QELClassicMessaging/Channels/ChannelValues.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELWire/Bytes.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// The "channels" member of the account vault: an object of channel entries
// keyed by normal names. Edits keep every other member of the vault, its
// place and its number spelling, and return the very input bytes when
// nothing changed.
struct ChannelVault {
    // Every valid subscription sorted by name; an unreadable vault has none.
    static std::vector<ChannelVaultEntry> entries(ByteView vault);
    // The entry object of one channel, by its exact name.
    static std::optional<GroupJSON> entry(ByteView vault, std::string_view name);
    // The entry with "title" and "owner" (or null) set, from {"cursor": 0}
    // when there is none.
    static GroupJSON subscribing(const std::optional<GroupJSON>& entry, std::string_view title,
                                 const std::optional<std::string>& owner);
    // The vault with the channel's entry made or refreshed. GroupJSONError
    // for bytes that are not JSON; ClassicMailboxError invalid for a vault,
    // "channels" or entry of the wrong type.
    static Bytes subscribed(ByteView vault, std::string_view name, std::string_view title,
                            const std::optional<std::string>& owner);
    // The vault without the channel's entry; the input bytes when there was
    // none. The same errors as `subscribed`.
    static Bytes removed(ByteView vault, std::string_view name);
};

// The session's working copy of each subscribed channel's entry, with the
// reading cursor and the known writers. Never written to the vault; changed
// only on the mailbox's strand.
class ChannelMemory {
public:
    struct Start {
        GroupJSON entry;
        bool recent = false;  // read afresh from the newest posts
    };

    Start start(const std::string& name, const GroupJSON& saved) const;
    void keep(const std::string& name, const ChannelPass& pass);
    std::optional<std::int64_t> cursor(const std::string& name) const;
    std::optional<GroupJSON> entry(const std::string& name) const;
    void forget(const std::string& name);
    void remember(const std::string& name, const std::vector<std::string>& admins, std::int64_t seq);

    std::map<std::string, GroupJSON> entries;
};

}  // namespace qel
