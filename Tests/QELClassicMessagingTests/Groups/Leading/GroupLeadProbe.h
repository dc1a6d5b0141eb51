/*
 * Hands the mailbox's leader steps to ClassicGroupProbe::on and returns the awaitable it gives
 * back. The helpers take their arguments by value and capture them by copy, so the lambda still
 * owns its data after the caller's temporaries are gone. JSON arguments arrive as text and are
 * parsed inside the lambda. The three plain accessors at the end read mailbox fields directly,
 * without on.
 */
#pragma once

// Reaches the mailbox's leader steps for the tests, each on its strand.

#include "../Membership/GroupProbe.h"

#include "QELClassicMessaging/Groups/Leading/GroupLeading.h"

namespace qel {

struct ClassicGroupLeadProbe {
    template <class T, class Body>
    static asio::awaitable<T> on(ClassicMailbox& m, Body body) {
        return ClassicGroupProbe::on<T>(m, std::move(body));
    }
    static asio::awaitable<std::optional<Reply>> ask(ClassicMailbox& m, std::string op,
                                                     std::map<std::string, std::string> texts,
                                                     std::set<std::string> passing) {
        // The request names group "g" and passes nullopt as third argument; op, texts and passing
        // are what a test varies.
        return on<std::optional<Reply>>(m, [op, texts, passing](ClassicMailbox& self) {
            return self.groupAsk(op, {{"group", CanonicalValue("g")}}, std::nullopt, texts, passing);
        });
    }
    static asio::awaitable<std::vector<std::string>> letters(ClassicMailbox& m, std::string group,
                                                             std::vector<GroupKeyTarget> to, std::string payload) {
        return on<std::vector<std::string>>(m, [group, to, payload](ClassicMailbox& self) {
            return self.sendGroupLettersLocked(group, to, GroupJSON::parse(payload));
        });
    }
    static asio::awaitable<void> withhold(ClassicMailbox& m, std::string group, std::vector<GroupWithheld> pairs) {
        return on<void>(m, [group, pairs](ClassicMailbox& self) { return self.withholdLocked(group, pairs); });
    }
    static asio::awaitable<GroupRosterSnapshot> issue(ClassicMailbox& m, std::string group, GroupRosterChange change) {
        return on<GroupRosterSnapshot>(m, [group, change](ClassicMailbox& self) {
            return self.issueLocked(group, change);
        });
    }
    static asio::awaitable<void> mark(ClassicMailbox& m, std::string group, std::optional<std::int64_t> epoch) {
        return on<void>(m, [group, epoch](ClassicMailbox& self) { return self.markRenewalLocked(group, epoch); });
    }
    static asio::awaitable<void> renew(ClassicMailbox& m) {
        // The lambda is itself a coroutine and captures nothing, because captures would live in
        // the closure and not in the coroutine frame. The shared pointer is a local in that frame,
        // so the mailbox stays alive until renewGroups has finished.
        return on<void>(m, [](ClassicMailbox& box) -> asio::awaitable<void> {
            std::shared_ptr<ClassicMailbox> self = box.shared_from_this();
            co_await box.renewGroups(self);
        });
    }
    static asio::awaitable<GroupJSON> vault(ClassicMailbox& m) {
        return on<GroupJSON>(m, [](ClassicMailbox& self) { return self.groupVault(); });
    }
    // Not taken through on, so read it while nothing else is running the mailbox.
    static bool timerArmed(const ClassicMailbox& m) { return m.groupRenewTimer_.running(); }
    static bool working(const ClassicMailbox& m) { return m.groupWork_.running(); }
    static std::optional<std::string> notice(const ClassicMailbox& m) { return m.groupNoticeText_; }
};

}  // namespace qel
