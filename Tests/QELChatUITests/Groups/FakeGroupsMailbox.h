/*
 * Answers the groups page from plain public fields that a test fills and inspects. Each mailbox
 * coroutine first passes one gate, which records the call, may park it and may throw; only then
 * does the call read or change the fields. A held or failed call has therefore changed nothing,
 * and a test can still alter the answer while the call waits. The free functions build the
 * records, feeds and invitations for those fields. Nothing is locked, so the test and the calls
 * must share a thread.
 */
#pragma once

// A scripted mailbox for the groups page: every call is recorded, a call of
// a held operation waits until the test releases it, and an operation can
// be made to fail. A scripted disk beside it holds the chosen files and
// the saved ones.

#include "FakeClientClock.h"
#include "QELActor/Actor.h"
#include "QELChatUI/Groups/GroupFileDisk.h"
#include "QELChatUI/Groups/GroupsMailbox.h"

#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

inline ClassicGroupRecord groupText(std::string id, std::string author, std::string text, std::int64_t at = 0,
                                    bool outgoing = false,
                                    ClassicGroupRecord::Status status = ClassicGroupRecord::Status::received) {
    return ClassicGroupRecord(std::move(id), std::move(author), outgoing, "text", std::move(text), std::nullopt, at,
                              status);
}

inline ClassicGroupRecord groupFile(std::string id, std::string author, std::string name,
                                    std::optional<std::int64_t> size, std::int64_t at = 0) {
    // The file's name travels as the record's text. The record is built as a received one;
    // sendGroupFile changes that afterwards for the user's own files.
    return ClassicGroupRecord(std::move(id), std::move(author), false, "file", std::move(name), size, at,
                              ClassicGroupRecord::Status::received);
}

inline ClassicGroupRecord groupNote(std::string id, std::string text, std::int64_t at = 0) {
    return ClassicGroupRecord(std::move(id), "", false, "note", std::move(text), std::nullopt, at,
                              ClassicGroupRecord::Status::note);
}

inline ClassicGroupFeed groupFeedOf(std::string group, std::string title, std::vector<ClassicGroupRecord> records = {}) {
    ClassicGroupFeed feed;
    feed.group = std::move(group);
    feed.title = std::move(title);
    feed.records = std::move(records);
    return feed;
}

inline ClassicGroupInvitation invitationOf(std::string key, std::string group, std::string title, std::string by,
                                           std::string owner, bool vouched = true) {
    ClassicGroupInvitation i;
    i.key = std::move(key);
    i.group = std::move(group);
    i.title = std::move(title);
    i.by = std::move(by);
    i.owner = std::move(owner);
    i.ownerFP = "aa11 bb22";
    // Compares the fields, since the parameters were moved from above. With by and owner both
    // "ann" the two fingerprints are "aa11 bb22"; with by "bob" the inviter gets "cc33 dd44".
    i.byFP = i.by == i.owner ? i.ownerFP : "cc33 dd44";
    i.vouched = vouched;
    return i;
}

class FakeGroupsMailbox final : public GroupsMailbox {
public:
    std::vector<std::string> calls;
    // Operation names without their detail: "join" holds every join, whatever the key, until
    // release or releaseAll.
    std::set<std::string> held;
    // Also by operation name. An entry is not used up: the operation throws on each call until the
    // test erases it.
    std::map<std::string, std::exception_ptr> failing;
    std::string login = "me";
    std::optional<std::string> notice;
    std::vector<ClassicGroupInvitation> invitations;
    std::vector<ClassicGroupSummary> groups;
    std::map<std::string, ClassicGroupFeed> feeds;
    std::map<std::string, ClassicGroupMembers> members;
    std::map<std::string, Bytes> files;  // by record id
    // The id createGroup gives out. A test that creates two groups must change it in between, or
    // the second feed replaces the first.
    std::string created = "g-new";
    std::optional<std::string> inviteMessage;
    // What the calls carried.
    std::vector<std::string> createdMembers;
    std::string createdTitle;
    std::vector<std::pair<std::string, Bytes>> sentFiles;  // name, bytes
    std::vector<std::optional<std::uint32_t>> reactions;

    // Lets every waiting call of `op` go on; how many there were.
    int release(const std::string& op) {
        // The hold goes first, so a resumed step that calls the same operation again passes
        // instead of parking.
        held.erase(op);
        std::vector<Continuation<bool>> now;
        // Taking the list out leaves an empty one behind, so a call parked during the loop cannot
        // disturb the iteration.
        now.swap(waiting_[op]);
        int woken = 0;
        for (auto& c : now) woken += c.resume(true) ? 1 : 0;
        return woken;
    }
    // Lets every held call go on, so no step is left waiting at teardown.
    void releaseAll() {
        held.clear();
        // Each pass releases one operation and starts over, because resumed steps may add entries
        // to waiting_ while it is being walked. The loop ends on a pass that finds no waiting
        // call.
        for (bool again = true; again;) {
            again = false;
            for (const auto& [op, waiting] : waiting_) {
                if (waiting.empty()) continue;
                release(std::string(op));
                again = true;
                break;
            }
        }
    }
    // Matches the whole entry, operation and detail: after one post of "ответ" to g1, "post g1
    // ответ" counts 1 and "post" counts 0.
    int count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls) n += c == call ? 1 : 0;
        return n;
    }

    std::string ownLogin() override { return login; }
    asio::awaitable<std::optional<std::string>> takeGroupNotice() override {
        co_await gate("notice", "");
        // The notice is handed out once, then there is none until the test sets another. A failure
        // at the gate leaves it in place.
        co_return std::exchange(notice, std::nullopt);
    }
    asio::awaitable<std::vector<ClassicGroupInvitation>> groupInvitations() override {
        co_await gate("invitations", "");
        co_return invitations;
    }
    asio::awaitable<std::vector<ClassicGroupSummary>> groupList() override {
        co_await gate("list", "");
        co_return groups;
    }
    asio::awaitable<ClassicGroupFeed> groupFeed(std::string group) override {
        co_await gate("feed", group);
        // A group without a prepared feed makes at() throw std::out_of_range, which the caller
        // sees as a failed call.
        co_return feeds.at(group);
    }
    asio::awaitable<void> joinGroup(ClassicGroupInvitation invitation) override {
        co_await gate("join", invitation.key);
        // Matches by group, so joining through k2 also drops k1 when both invite to g9;
        // declineGroup matches by key and leaves the other card.
        std::erase_if(invitations, [&](const ClassicGroupInvitation& i) { return i.group == invitation.group; });
        groups.push_back(ClassicGroupSummary{invitation.group, invitation.title, {}, {}, {}, 0, 2});
        if (feeds.count(invitation.group) == 0) feeds[invitation.group] = groupFeedOf(invitation.group, invitation.title);
    }
    asio::awaitable<void> declineGroup(ClassicGroupInvitation invitation) override {
        co_await gate("decline", invitation.key);
        std::erase_if(invitations, [&](const ClassicGroupInvitation& i) { return i.key == invitation.key; });
    }
    asio::awaitable<std::string> createGroup(std::string title, std::vector<std::string> logins) override {
        co_await gate("create", title);
        createdTitle = title;
        createdMembers = logins;
        groups.push_back(ClassicGroupSummary{created, title, {}, {}, {}, 0, 1});
        feeds[created] = groupFeedOf(created, title);
        co_return created;
    }
    asio::awaitable<ClassicGroupFeed> postToGroup(std::string group, std::string text) override {
        co_await gate("post", group + " " + text);
        ClassicGroupFeed& feed = feeds.at(group);
        // The id uses the record count before the append: a post to a group of 1000 records
        // becomes "p1000".
        feed.records.push_back(groupText("p" + std::to_string(feed.records.size()), login, text, 1000, true,
                                         ClassicGroupRecord::Status::sent));
        co_return feed;
    }
    asio::awaitable<ClassicGroupFeed> sendGroupFile(std::string group, Bytes data, std::string name,
                                                    std::string kind) override {
        co_await gate("file", group + " " + name + " " + kind);
        sentFiles.emplace_back(name, data);
        ClassicGroupFeed& feed = feeds.at(group);
        feed.records.push_back(groupFile("f" + std::to_string(feed.records.size()), login, name,
                                         static_cast<std::int64_t>(data.size()), 1000));
        feed.records.back().outgoing = true;
        feed.records.back().status = ClassicGroupRecord::Status::sent;
        co_return feed;
    }
    asio::awaitable<Bytes> groupFileBytes(std::string group, std::string id) override {
        co_await gate("bytes", group + " " + id);
        co_return files.at(id);
    }
    asio::awaitable<void> reactInGroup(std::string group, std::string id, std::optional<std::uint32_t> toggle) override {
        co_await gate("react", group + " " + id);
        reactions.push_back(toggle);
    }
    asio::awaitable<ClassicGroupMembers> groupMembers(std::string group) override {
        co_await gate("members", group);
        co_return members.at(group);
    }
    asio::awaitable<std::optional<std::string>> inviteToGroup(std::string group, std::string who) override {
        co_await gate("invite", group + " " + who);
        co_return inviteMessage;
    }
    asio::awaitable<void> removeFromGroup(std::string group, std::string who) override {
        // Only the request is recorded, as with an invite or a role change; a test that wants
        // other members to show edits the members map itself.
        co_await gate("remove", group + " " + who);
    }
    asio::awaitable<void> setGroupRole(std::string group, std::string who, bool admin) override {
        co_await gate("role", group + " " + who + (admin ? " admin" : " member"));
    }
    asio::awaitable<void> renameGroup(std::string group, std::string title) override {
        co_await gate("rename", group + " " + title);
        // Only the feed's title changes; the summary in groups keeps the old one.
        feeds.at(group).title = title;
    }
    asio::awaitable<void> leaveGroup(std::string group) override {
        co_await gate("leave", group);
        // The feed and the group's summary both stay; the text in ended is the only mark of
        // leaving.
        feeds.at(group).ended = "Вы вышли из группы";
    }
    asio::awaitable<void> deleteGroup(std::string group) override {
        co_await gate("delete", group);
        feeds.at(group).ended = "Группа удалена";
    }

private:
    // Both strings are taken by reference, so a caller must await the gate in the same expression,
    // which keeps its temporaries alive across the wait.
    asio::awaitable<void> gate(const std::string& op, const std::string& detail) {
        calls.push_back(detail.empty() ? op : op + " " + detail);
        if (held.count(op) != 0) {
            auto install = [this, op](Continuation<bool> c) { waiting_[op].push_back(std::move(c)); };
            co_await suspend<bool>(std::move(install));
        }
        // Looked up after the wait, so a failure set while the call is held still applies on
        // release.
        const auto failure = failing.find(op);
        if (failure != failing.end()) std::rethrow_exception(failure->second);
    }

    std::map<std::string, std::vector<Continuation<bool>>> waiting_;
};

class FakeGroupFileDisk final : public GroupFileDisk {
public:
    std::map<std::string, Bytes> chosen;  // by path
    struct Saved {
        Bytes bytes;
        std::string name;
        std::string target;
    };
    std::vector<Saved> saved;
    bool saveFails = false;

    // The largest file it was asked to read, as the page passed it.
    std::optional<std::int64_t> most;
    asio::awaitable<GroupFileRead> read(std::filesystem::path file, std::int64_t limit) override {
        most = limit;
        const auto found = chosen.find(file.string());
        if (found == chosen.end()) co_return GroupFileRead{};
        // A file exactly at the limit is read: 10 bytes pass a limit of 10, while a limit of 9
        // gives tooLarge and no bytes.
        if (static_cast<std::int64_t>(found->second.size()) > limit) {
            co_return GroupFileRead{GroupFileRead::Outcome::tooLarge, {}};
        }
        co_return GroupFileRead{GroupFileRead::Outcome::read, found->second};
    }
    bool save(const Bytes& bytes, const std::string& name, const std::filesystem::path& target) override {
        // A failing save adds nothing to saved, so its size counts successes only.
        if (saveFails) return false;
        saved.push_back({bytes, name, target.string()});
        return true;
    }
};

}  // namespace qel::test
