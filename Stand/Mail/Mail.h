#pragma once

#include "Logins.h"
#include "Party.h"
#include "StandOptions.h"

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qel::stand {

class Hub;

// The classic mail: "send" commits a letter to the recipient's queue under
// the next sequence number of that account (never used twice), "ack" takes
// one out and queues the delivery notice for its sender. Every signed-in
// connection of an account is given every letter still in its queue in
// sequence order, then each new one, one letter at a time as the socket
// drains: a client that reads slowly is waited for, never cut off, and
// nothing is dropped or reordered. DESIGN.md says what the frames carry.
class Mail final : public Party {
public:
    static constexpr std::size_t maxLetter = 65536;

    // Watches the hub's sign-ins from here on.
    Mail(Hub& hub, Logins& logins, const StandOptions& options);

    std::string name() const override { return "mail"; }
    std::vector<std::string> migrations() const override;
    void attach(Dispatch& table, Tables tables) override;

    // Queues a system letter for `login` (another party's notice) and wakes
    // its readers; on the hub's strand.
    void tell(const std::string& login, const std::string& notice);
    // Whether `login`'s queue is at its limit (a letter to it would be refused).
    bool full(const std::string& login);
    // Queues a group letter for `login` (kind "group", with the group's id
    // and the sender) and wakes its readers; on the hub's strand.
    void deliverGroup(const std::string& login, const std::string& group, const std::string& from,
                      const std::string& body);

    Answer send(const Call& call);
    Answer ack(const Call& call);
    // Test mode: writes one raw frame (the "line" as given, then the body) to
    // every connection signed in as "login".
    Answer testLetter(const Call& call);
    // Test mode: queues again, unchanged, a direct letter "from" sent to
    // "login" — the newest, or the one "back" places before it — as a
    // server that delivers one letter twice would.
    Answer testRepeat(const Call& call);
    // Test mode: "login" and the flag "on": while on, that account's direct
    // letters stay queued and unwritten (its other letters go on); once off,
    // the held ones follow in their order.
    Answer testHold(const Call& call);

private:
    struct Letter {
        std::int64_t seq;
        std::string frame;
    };
    // The letters of one signed-in connection; lives on the hub's strand.
    struct Reader {
        Reader(std::shared_ptr<Link> l, Session s, asio::steady_timer t)
            : link(std::move(l)), session(std::move(s)), timer(std::move(t)) {}
        std::shared_ptr<Link> link;
        Session session;
        asio::steady_timer timer;  // never expires; cancelled to wake
        std::int64_t after = 0;    // the last sequence number written
        // While direct letters are held back: the number below which
        // everything was written; the held ones above it are owed.
        std::optional<std::int64_t> heldFrom;
        bool woken = false;
        bool stopped = false;
    };

    void watch(const std::shared_ptr<Link>& link);
    void wake(const std::string& login);
    static asio::awaitable<void> stream(Mail& mail, std::shared_ptr<Reader> reader);
    std::optional<Letter> next(Reader& reader);
    static Letter letterOf(Statement& row);
    // How many of `login`'s queued letters are numbered `upTo` or lower.
    std::int64_t unacknowledged(const std::string& login, std::int64_t upTo);
    // Commits one letter to `login`'s queue; its sequence number.
    std::int64_t queue(const std::string& login, std::string_view kind, std::string_view from, std::string_view id,
                       std::string_view body, std::string_view group = {});

    Hub& hub_;
    Logins& logins_;
    const StandOptions& options_;
    std::optional<Tables> tables_;
    // Touched only on the hub's strand: the reader of each signed-in connection.
    std::map<std::uint64_t, std::shared_ptr<Reader>> readers_;
    // Test mode: the direct letters each login was sent, newest last.
    struct Copy {
        std::string sender;
        std::string id;
        std::string body;
    };
    static constexpr std::size_t keptCopies = 64;
    std::map<std::string, std::deque<Copy>> copies_;
    // Test mode: the accounts whose direct letters are held back.
    std::set<std::string> held_;
};

}  // namespace qel::stand
