#pragma once

#include "Frames.h"
#include "Link.h"
#include "Party.h"
#include "StandState.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qel::stand {

// Where the parties live: the one dispatch table, the state database and the
// signed-in connections, all touched only on one strand. Every handler runs
// there, so the database is used by one handler at a time and a handler's
// statements are never interleaved with another's.
class MeetingPlace;

class Hub {
public:
    Hub(asio::any_io_executor executor, StandState& state);
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    const asio::strand<asio::any_io_executor>& strand() const { return strand_; }
    StandState& state() { return state_; }
    const Dispatch& table() const { return table_; }

    // Brings a party in before the stand starts: runs its migration steps
    // and lets it register its rows.
    void join(Party& party);

    // Answers one request on the strand and hands the answer back on the
    // caller's executor. An unknown operation is refused with "unknown_op";
    // a handler that throws ends the connection (and says so in the log).
    asio::awaitable<Answer> handle(std::shared_ptr<Link> from, RequestFrame request);

    // On the strand: fills a connection's session slot (a connection that
    // has ended stays out), empties it, and finds a login's connections.
    void signIn(const std::shared_ptr<Link>& link, Session session);
    void signOut(const std::shared_ptr<Link>& link);
    std::vector<std::shared_ptr<Link>> signedIn(std::string_view login) const;
    // On the strand: sends one frame to every connection of a login; how many.
    std::size_t push(std::string_view login, const std::string& frame);
    // Before the stand starts: `watcher` runs on the strand after every change
    // of a connection's session slot (signed in, or out when it is empty).
    void watchSessions(std::function<void(const std::shared_ptr<Link>&)> watcher) {
        watchers_.push_back(std::move(watcher));
    }

    // Before the stand starts: where connections that open with a meeting
    // line go (none: they are closed).
    void openMeetings(MeetingPlace& place) { meetings_ = &place; }
    MeetingPlace* meetings() const { return meetings_; }

    // Any thread: the transport's word that a connection ended.
    void ended(std::shared_ptr<Link> link);

    // Before the stand starts: rows answered only on connections that came
    // in on the listener at `port`; a request is looked up there first, then
    // in the one table (the sign-in rule is the row's own table's).
    Dispatch& listenerTable(std::uint16_t port) { return byListener_[port]; }

    // Any thread: a connection id no other listener of the stand hands out.
    std::uint64_t nextLinkId() { return ++linkIds_; }

    // On the strand, before the connection's first request: the port of the
    // listener it came in on; 0 for a connection never noted.
    void noteListener(const Link* link, std::uint16_t port) { listeners_[link] = port; }
    std::uint16_t listenerOf(const Link* link) const {
        const auto found = listeners_.find(link);
        return found == listeners_.end() ? 0 : found->second;
    }

private:
    Answer answer(const std::shared_ptr<Link>& from, const RequestFrame& request);

    asio::strand<asio::any_io_executor> strand_;
    // Touched only on strand_ once the stand runs.
    StandState& state_;
    Dispatch table_;
    std::map<std::string, std::vector<std::shared_ptr<Link>>, std::less<>> byLogin_;
    std::vector<std::function<void(const std::shared_ptr<Link>&)>> watchers_;
    MeetingPlace* meetings_ = nullptr;
    // A connection's listener port until it ends.
    std::map<const Link*, std::uint16_t> listeners_;
    // The rows of single listeners, by port; filled before the stand starts.
    std::map<std::uint16_t, Dispatch> byListener_;
    std::atomic<std::uint64_t> linkIds_{0};
};

}  // namespace qel::stand
