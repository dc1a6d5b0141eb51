#pragma once

// What the groups page asks of the session's mailbox. Every operation hops
// to the mailbox's strand; errors are those of the mailbox's group
// operations (a ClassicGroupRefusal, GroupEditRefusal or
// ClassicReactionRefusal carries its own user text).

#include "QELClassicMessaging/Groups/Membership/ClassicGroupViews.h"
#include "QELClassicMessaging/Groups/Vault/GroupInvitations.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class ClassicMailbox;

class GroupsMailbox {
public:
    virtual ~GroupsMailbox() = default;
    // The signed-in login; a plain read, no suspension.
    virtual std::string ownLogin() = 0;
    // The pending group notice, handed out once.
    virtual asio::awaitable<std::optional<std::string>> takeGroupNotice() = 0;
    virtual asio::awaitable<std::vector<ClassicGroupInvitation>> groupInvitations() = 0;
    virtual asio::awaitable<std::vector<ClassicGroupSummary>> groupList() = 0;
    virtual asio::awaitable<ClassicGroupFeed> groupFeed(std::string group) = 0;
    virtual asio::awaitable<void> joinGroup(ClassicGroupInvitation invitation) = 0;
    virtual asio::awaitable<void> declineGroup(ClassicGroupInvitation invitation) = 0;
    // The logins as typed: the mailbox normalises and checks them.
    virtual asio::awaitable<std::string> createGroup(std::string title, std::vector<std::string> members) = 0;
    virtual asio::awaitable<ClassicGroupFeed> postToGroup(std::string group, std::string text) = 0;
    virtual asio::awaitable<ClassicGroupFeed> sendGroupFile(std::string group, Bytes data, std::string name,
                                                            std::string kind) = 0;
    virtual asio::awaitable<Bytes> groupFileBytes(std::string group, std::string id) = 0;
    // None takes every own reaction off the record.
    virtual asio::awaitable<void> reactInGroup(std::string group, std::string id,
                                               std::optional<std::uint32_t> toggle) = 0;
    virtual asio::awaitable<ClassicGroupMembers> groupMembers(std::string group) = 0;
    // A text for the leader when the invitee's key could not be sent.
    virtual asio::awaitable<std::optional<std::string>> inviteToGroup(std::string group, std::string login) = 0;
    virtual asio::awaitable<void> removeFromGroup(std::string group, std::string login) = 0;
    virtual asio::awaitable<void> setGroupRole(std::string group, std::string login, bool admin) = 0;
    virtual asio::awaitable<void> renameGroup(std::string group, std::string title) = 0;
    virtual asio::awaitable<void> leaveGroup(std::string group) = 0;
    virtual asio::awaitable<void> deleteGroup(std::string group) = 0;
};

// The session's mailbox itself.
class ClassicGroupsMailbox final : public GroupsMailbox {
public:
    explicit ClassicGroupsMailbox(std::shared_ptr<ClassicMailbox> mailbox);

    std::string ownLogin() override;
    asio::awaitable<std::optional<std::string>> takeGroupNotice() override;
    asio::awaitable<std::vector<ClassicGroupInvitation>> groupInvitations() override;
    asio::awaitable<std::vector<ClassicGroupSummary>> groupList() override;
    asio::awaitable<ClassicGroupFeed> groupFeed(std::string group) override;
    asio::awaitable<void> joinGroup(ClassicGroupInvitation invitation) override;
    asio::awaitable<void> declineGroup(ClassicGroupInvitation invitation) override;
    asio::awaitable<std::string> createGroup(std::string title, std::vector<std::string> members) override;
    asio::awaitable<ClassicGroupFeed> postToGroup(std::string group, std::string text) override;
    asio::awaitable<ClassicGroupFeed> sendGroupFile(std::string group, Bytes data, std::string name,
                                                    std::string kind) override;
    asio::awaitable<Bytes> groupFileBytes(std::string group, std::string id) override;
    asio::awaitable<void> reactInGroup(std::string group, std::string id,
                                       std::optional<std::uint32_t> toggle) override;
    asio::awaitable<ClassicGroupMembers> groupMembers(std::string group) override;
    asio::awaitable<std::optional<std::string>> inviteToGroup(std::string group, std::string login) override;
    asio::awaitable<void> removeFromGroup(std::string group, std::string login) override;
    asio::awaitable<void> setGroupRole(std::string group, std::string login, bool admin) override;
    asio::awaitable<void> renameGroup(std::string group, std::string title) override;
    asio::awaitable<void> leaveGroup(std::string group) override;
    asio::awaitable<void> deleteGroup(std::string group) override;

    const std::shared_ptr<ClassicMailbox>& mailbox() const noexcept { return mailbox_; }

private:
    std::shared_ptr<ClassicMailbox> mailbox_;
};

}  // namespace qel
