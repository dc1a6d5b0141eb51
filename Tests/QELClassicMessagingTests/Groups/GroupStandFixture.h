#pragma once

// What the groups' end-to-end tests share: clients against a real stand
// with a group store of their own under the device's folder, contacts made
// and confirmed through the mailbox, signing in again, the seat as JSON, the
// texts of a feed, the refusal text of an operation, and a probe connection
// that collects the letters the stand writes to one account.

#include "../StandMailboxClient.h"
#include "Leading/GroupLeadProbe.h"

#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace qel::testing {

// The group store of one device: made on first use, the same one for every
// mailbox of that device, so that a later session finds what an earlier one
// kept.
inline StandMailboxClient::Adjust ownGroupStore(std::shared_ptr<std::shared_ptr<GroupStore>> kept = nullptr) {
    if (!kept) kept = std::make_shared<std::shared_ptr<GroupStore>>();
    return [kept](ClassicMailboxSettings& settings, StandMailboxClient& client) {
        if (!*kept) {
            *kept = std::make_shared<GroupStore>(client.device.dir.path() / "groups", client.login,
                                                 client.device.keychain);
        }
        settings.groupFiles = [store = *kept](const std::string&) { return store; };
    };
}

// Adds each other as contacts and confirms each other's keys.
inline void befriend(asio::io_context& io, StandMailboxClient& a, StandMailboxClient& b) {
    runToEnd(io, a.mailbox->addContact(b.login));
    runToEnd(io, b.mailbox->addContact(a.login));
    runToEnd(io, a.mailbox->confirm(b.login, b.session->fingerprint));
    runToEnd(io, b.mailbox->confirm(a.login, a.session->fingerprint));
}

// Signs the client out and in again and gives it a new mailbox on the same
// device, with the same group store.
inline void signInAgain(asio::io_context& io, StandMailboxClient& client, const StandMailboxClient::Adjust& adjust) {
    runToEnd(io, client.mailbox->stop());
    client.mailbox.reset();
    runToEnd(io, client.device.account->lock());
    runToEnd(io, client.device.account->signIn(client.login, standPassword));
    client.session = std::make_unique<ClassicSession>(runToEnd(io, client.device.account->session()));
    ClassicMailboxSettings settings;
    settings.clock = std::make_shared<AccountTime>(client.device.clock);
    adjust(settings, client);
    client.mailbox = ClassicMailbox::create(io.get_executor(), std::make_shared<LiveMailboxAccount>(client.device.account),
                                            *client.session, settings);
    client.store = client.session->store;
    runToEnd(io, client.mailbox->start());
}

// The client's seat of `group` as JSON; null without one.
inline nlohmann::json seatOf(asio::io_context& io, StandMailboxClient& client, const std::string& group) {
    const GroupJSON vault = runToEnd(io, ClassicGroupLeadProbe::vault(*client.mailbox));
    const GroupJSON* seat = GroupVault::seat(vault, group);
    return seat ? nlohmann::json::parse(seat->text(GroupJSON::vaultForm)) : nlohmann::json();
}

// The texts of a feed's text records, in order.
inline std::vector<std::string> texts(const ClassicGroupFeed& feed) {
    std::vector<std::string> out;
    for (const ClassicGroupRecord& record : feed.records) {
        if (record.kind == "text") out.push_back(record.text);
    }
    return out;
}

// The notes of a feed, in order.
inline std::vector<std::string> notes(const ClassicGroupFeed& feed) {
    std::vector<std::string> out;
    for (const ClassicGroupRecord& record : feed.records) {
        if (record.kind == "note") out.push_back(record.text);
    }
    return out;
}

// The record `id` of the client's feed of `group`, once it is there.
inline std::optional<ClassicGroupRecord> recordOnceThere(asio::io_context& io, StandMailboxClient& client,
                                                         const std::string& group, const std::string& id) {
    std::optional<ClassicGroupRecord> found;
    until(io, [&] {
        for (const ClassicGroupRecord& r : runToEnd(io, client.mailbox->groupFeedNow(group)).records) {
            if (r.id == id) found = r;
        }
        return found.has_value();
    });
    return found;
}

// The text of the ClassicGroupRefusal an operation ends with; a failure of
// the test when it ends otherwise.
template <class Awaitable>
std::string refusalOf(asio::io_context& io, Awaitable op) {
    try {
        runToEnd(io, std::move(op));
    } catch (const ClassicGroupRefusal& refusal) {
        return refusal.message();
    }
    ADD_FAILURE() << "the operation was not refused";
    return {};
}

// A probe connection signed in as `login` on its current device: it gets
// every letter the stand writes to that account and acknowledges none.
class LetterTap {
public:
    LetterTap(asio::io_context& io, const LiveStand& stand, const std::string& login)
        : link_(stand.probe(io)), seen_(std::make_shared<std::vector<ServerEvent>>()) {
        if (!ask(io, link_, "test_session_as", {{"login", CanonicalValue(login)}}).reply) {
            throw std::runtime_error("test_session_as refused");
        }
        auto events = link_.channel->events();
        asio::co_spawn(
            io,
            [events, seen = seen_]() -> asio::awaitable<void> {
                for (;;) {
                    auto next = events->next();
                    std::optional<ServerEvent> event = co_await std::move(next);
                    if (!event) co_return;
                    seen->push_back(std::move(*event));
                }
            },
            asio::detached);
    }
    ~LetterTap() { link_.channel->close(); }
    LetterTap(const LetterTap&) = delete;
    LetterTap& operator=(const LetterTap&) = delete;

    // The bodies of the group letters of `group` from `from` seen so far.
    std::vector<Bytes> groupLetters(const std::string& group, const std::string& from) const {
        std::vector<Bytes> out;
        for (const ServerEvent& event : *seen_) {
            if (event.name != "letter" || !event.body) continue;
            const StrictJSONValue* kind = event.fields.find("kind");
            const StrictJSONValue* in = event.fields.find("group");
            const StrictJSONValue* sender = event.fields.find("from");
            if (kind && kind->stringValue() && *kind->stringValue() == "group" && in && in->stringValue() &&
                *in->stringValue() == group && sender && sender->stringValue() && *sender->stringValue() == from) {
                out.push_back(*event.body);
            }
        }
        return out;
    }

    // The sequence numbers of the letters seen so far, in the order seen.
    std::vector<std::int64_t> sequences() const {
        std::vector<std::int64_t> out;
        for (const ServerEvent& event : *seen_) {
            const StrictJSONValue* seq = event.fields.find("seq");
            if (event.name == "letter" && seq && seq->numberText()) out.push_back(std::stoll(*seq->numberText()));
        }
        return out;
    }

private:
    ClassicLink link_;
    std::shared_ptr<std::vector<ServerEvent>> seen_;
};

}  // namespace qel::testing
