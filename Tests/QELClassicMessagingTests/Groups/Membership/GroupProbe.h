/*
 * Wraps the group steps of a ClassicMailbox as awaitables that a test can run to their end. A call
 * takes a shared pointer to the mailbox, hands a coroutine to onStrandDo and awaits it, so the
 * mailbox lives as long as the step. Calls with a result go through one template, and the void
 * ones follow the same pattern by hand. The last two functions touch the mailbox's fields
 * directly, without the strand, so they belong where no mailbox work is running.
 */
#pragma once

// Reaches the mailbox's group state steps for the tests: each runs on the
// mailbox's strand.

#include "QELClassicMessaging/Groups/Membership/GroupServerInfo.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qel {

struct ClassicGroupProbe {
    using Change = ClassicMailboxAccount::VaultChange;
    template <class T, class Body>
    static asio::awaitable<T> on(ClassicMailbox& m, Body body) {
        // The mailbox must already be owned by a shared_ptr, otherwise shared_from_this throws.
        auto self = m.shared_from_this();
        // The body is moved into the closure because its captures are not copied into the
        // coroutine it returns; they must stay alive until the inner co_await ends.
        auto op = m.onStrandDo([self, body = std::move(body)]() mutable -> asio::awaitable<T> {
            co_return co_await body(*self);
        });
        co_return co_await std::move(op);
    }
    static asio::awaitable<Reply> request(ClassicMailbox& m, std::string op, std::shared_ptr<VaultBorrow> permit = {}) {
        return ask(m, std::move(op), {{"group", CanonicalValue("g")}}, std::move(permit));
    }
    static asio::awaitable<Reply> ask(ClassicMailbox& m, std::string op, CanonicalValue::Object fields,
                                      std::shared_ptr<VaultBorrow> permit = {}) {
        return on<Reply>(m, [op, fields, permit](ClassicMailbox& self) {
            return self.groupRequest(op, fields, std::nullopt, 0, permit, ChannelPriority::service);
        });
    }
    static asio::awaitable<void> save(ClassicMailbox& m, Change change) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, change]() -> asio::awaitable<void> { co_await self->saveGroupsLocked(change); });
        co_await std::move(op);
    }
    static asio::awaitable<GroupInfoAnswer> info(ClassicMailbox& m, std::string group) {
        return on<GroupInfoAnswer>(m, [group](ClassicMailbox& self) { return self.groupInfo(group); });
    }
    static asio::awaitable<std::optional<GroupPlace>> place(ClassicMailbox& m, std::string group, std::string login) {
        return on<std::optional<GroupPlace>>(m, [group, login](ClassicMailbox& self) {
            return self.groupPlace(group, login);
        });
    }
    static asio::awaitable<GroupServerKeys> keys(ClassicMailbox& m, std::string login) {
        return on<GroupServerKeys>(m, [login](ClassicMailbox& self) { return self.groupKeys(login); });
    }
    static asio::awaitable<std::shared_ptr<GroupStore>> store(ClassicMailbox& m) {
        // groupStore() gives a plain value, so this lambda is itself a coroutine, to fit a body
        // that returns an awaitable.
        return on<std::shared_ptr<GroupStore>>(m, [](ClassicMailbox& self) -> asio::awaitable<std::shared_ptr<GroupStore>> {
            co_return self.groupStore();
        });
    }
    // Empties the keyring of members' keys, so that the next letter asks
    // the server for its sender's keys.
    static asio::awaitable<void> forgetKeys(ClassicMailbox& m) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self]() -> asio::awaitable<void> {
            self->groupKeyring_.clear();
            co_return;
        });
        co_await std::move(op);
    }
    static void setNotice(ClassicMailbox& m, std::string text) { m.groupNoticeText_ = std::move(text); }
    // The reference is to the live map: later group work shows through it, and it must not outlive
    // the mailbox.
    static const std::map<std::string, GroupServerInfo>& rosters(const ClassicMailbox& m) { return m.groupRosters_; }
};

}  // namespace qel
