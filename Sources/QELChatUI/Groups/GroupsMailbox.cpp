/*
 * Passes each group operation straight on to the session's mailbox, adding no checks, caching or
 * error handling of its own. An operation takes its arguments by value, moves them into the
 * mailbox call and awaits the result, so an exception from the mailbox reaches the page unchanged.
 * The mailbox is held by shared pointer, which keeps it alive as long as this adapter.
 */
#include "QELChatUI/Groups/GroupsMailbox.h"

#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <utility>

namespace qel {

// The pointer is dereferenced without a test in the operations below, so it must not be null.
ClassicGroupsMailbox::ClassicGroupsMailbox(std::shared_ptr<ClassicMailbox> mailbox) : mailbox_(std::move(mailbox)) {}

std::string ClassicGroupsMailbox::ownLogin() { return mailbox_->ownLogin(); }

// Being a coroutine, this runs nothing until it is awaited, and it then reaches mailbox_ through
// this. The adapter therefore has to be alive when the awaitable starts, not just when the method
// is called. The same holds for the other coroutines here.
asio::awaitable<std::optional<std::string>> ClassicGroupsMailbox::takeGroupNotice() {
    auto op = mailbox_->takeGroupNotice();
    co_return co_await std::move(op);
}

asio::awaitable<std::vector<ClassicGroupInvitation>> ClassicGroupsMailbox::groupInvitations() {
    auto op = mailbox_->groupInvitations();
    co_return co_await std::move(op);
}

asio::awaitable<std::vector<ClassicGroupSummary>> ClassicGroupsMailbox::groupList() {
    auto op = mailbox_->groupList();
    co_return co_await std::move(op);
}

// The group is taken by value because the body runs later than the call: the coroutine frame keeps
// its own copy, where a reference to a caller's temporary would dangle.
asio::awaitable<ClassicGroupFeed> ClassicGroupsMailbox::groupFeed(std::string group) {
    auto op = mailbox_->groupFeed(std::move(group));
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicGroupsMailbox::joinGroup(ClassicGroupInvitation invitation) {
    auto op = mailbox_->joinGroup(std::move(invitation));
    co_await std::move(op);
}

asio::awaitable<void> ClassicGroupsMailbox::declineGroup(ClassicGroupInvitation invitation) {
    auto op = mailbox_->declineGroup(std::move(invitation));
    co_await std::move(op);
}

asio::awaitable<std::string> ClassicGroupsMailbox::createGroup(std::string title, std::vector<std::string> members) {
    auto op = mailbox_->createGroup(std::move(title), std::move(members));
    co_return co_await std::move(op);
}

asio::awaitable<ClassicGroupFeed> ClassicGroupsMailbox::postToGroup(std::string group, std::string text) {
    auto op = mailbox_->postToGroup(std::move(group), std::move(text));
    co_return co_await std::move(op);
}

asio::awaitable<ClassicGroupFeed> ClassicGroupsMailbox::sendGroupFile(std::string group, Bytes data, std::string name,
                                                                      std::string kind) {
    // Moving data hands over the buffer of the whole file instead of duplicating it.
    auto op = mailbox_->sendGroupFile(std::move(group), std::move(data), std::move(name), std::move(kind));
    co_return co_await std::move(op);
}

asio::awaitable<Bytes> ClassicGroupsMailbox::groupFileBytes(std::string group, std::string id) {
    auto op = mailbox_->groupFileBytes(std::move(group), std::move(id));
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicGroupsMailbox::reactInGroup(std::string group, std::string id,
                                                         std::optional<std::uint32_t> toggle) {
    // An empty toggle is passed on as it is, since it has a meaning of its own for the mailbox.
    auto op = mailbox_->reactInGroup(std::move(group), std::move(id), toggle);
    co_await std::move(op);
}

asio::awaitable<ClassicGroupMembers> ClassicGroupsMailbox::groupMembers(std::string group) {
    auto op = mailbox_->groupMembers(std::move(group));
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> ClassicGroupsMailbox::inviteToGroup(std::string group, std::string login) {
    auto op = mailbox_->inviteToGroup(std::move(group), std::move(login));
    // The optional text is a result, not an error: a failed invitation arrives as an exception
    // instead.
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicGroupsMailbox::removeFromGroup(std::string group, std::string login) {
    auto op = mailbox_->removeFromGroup(std::move(group), std::move(login));
    // Nothing is returned, so normal completion is the only sign of success; the page has to ask
    // for the members again to see the change.
    co_await std::move(op);
}

asio::awaitable<void> ClassicGroupsMailbox::setGroupRole(std::string group, std::string login, bool admin) {
    auto op = mailbox_->setGroupRole(std::move(group), std::move(login), admin);
    co_await std::move(op);
}

asio::awaitable<void> ClassicGroupsMailbox::renameGroup(std::string group, std::string title) {
    auto op = mailbox_->renameGroup(std::move(group), std::move(title));
    co_await std::move(op);
}

asio::awaitable<void> ClassicGroupsMailbox::leaveGroup(std::string group) {
    auto op = mailbox_->leaveGroup(std::move(group));
    co_await std::move(op);
}

asio::awaitable<void> ClassicGroupsMailbox::deleteGroup(std::string group) {
    auto op = mailbox_->deleteGroup(std::move(group));
    co_await std::move(op);
}

}  // namespace qel
