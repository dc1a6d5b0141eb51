#pragma once

#include "QELAccountTLS/Connection.h"
#include "QELActor/Actor.h"
#include "QELMessaging/core/CoreTask.h"
#include "QELMessaging/core/MessagingSeams.h"
#include "QELMessaging/core/MessagingState.h"
#include "QELMessaging/core/MessagingVerdict.h"

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qel {

// The core's connection rounds and the backoff between them, on the core's
// strand. A round takes the targets of the list in force and opens
// transports, one at a time until the first failure and then up to three at
// once; the first transport whose pin the target source accepts wins and
// its attempt number becomes the session's generation. Attempts and waits
// run as tasks on the strand, side by side at their waits, and report back
// with their number or serial; a report that is no longer current changes
// nothing (a link it brings is closed). The session flow that follows a
// win, and the verdict on a failed session, belong to the core. The rounds
// hold their host weakly and keep it for the length of each call into it:
// a report or a wait that ends after the host is gone changes nothing and
// closes the link it brings.
class MessagingRounds : public std::enable_shared_from_this<MessagingRounds> {
public:
    // What the core offers the rounds; called on the strand.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool canConnect() const = 0;
        virtual bool hasSession() const = 0;
        // The winner of a round: the session flow starts on it.
        virtual void beginSession(std::uint64_t generation, MessagingTarget target, std::shared_ptr<MessagingLink> link,
                                  Bytes tls, std::int64_t listSeq) = 0;
        // Ends a session that has not logged in (a logged-in one is kept).
        virtual void abandonSession() = 0;
        virtual void halt(HaltReason reason) = 0;
        virtual void publish() = 0;
    };

    // The running round.
    struct Round {
        std::deque<MessagingTarget> queue;
        std::int64_t listSeq = 0;
        std::map<std::uint64_t, std::pair<MessagingTarget, CoreTask>> running;
        bool failedOnce = false;
        std::optional<std::uint64_t> winner;
        std::optional<std::string> unconfirmed;
    };

    static std::shared_ptr<MessagingRounds> make(asio::strand<asio::any_io_executor> strand,
                                                 std::shared_ptr<ChannelOpener> opener,
                                                 std::shared_ptr<MessagingTimer> timer,
                                                 std::shared_ptr<MessagingRandom> random,
                                                 std::shared_ptr<TargetSource> targets, std::weak_ptr<Host> host);

    // Starts a round when the host may connect and no round, session or
    // wait is there.
    void mayStart();
    void startRound();
    void launch();
    // An attempt's report; `link` and `peer` when it passed, else `error`.
    void attemptEnded(std::uint64_t number, std::shared_ptr<MessagingLink> link, std::optional<AccountTLSPeer> peer,
                      std::exception_ptr error);
    // Cancels the round and backs off at least `seconds`.
    void roundFailed(double seconds);
    // Drops the round and a session that has not logged in, without backing off.
    void abandonRound();
    void scheduleBackoff(double atLeast);
    void waitEnded(std::uint64_t serial);
    void resetBackoff();
    void stopWait();

    const std::optional<Round>& round() const noexcept { return round_; }
    std::optional<Round>& round() noexcept { return round_; }
    std::uint64_t generation() const noexcept { return generation_; }
    std::optional<std::string>& avoid() noexcept { return avoid_; }
    std::int64_t failedRounds() const noexcept { return failedRounds_; }
    void clearFailedRounds() noexcept { failedRounds_ = 0; }
    std::uint64_t waitSerial() const noexcept { return waitSerial_; }
    const std::optional<double>& waitingSeconds() const noexcept { return waitingSeconds_; }
    bool waiting() const noexcept { return static_cast<bool>(waitTask_); }
    bool clockBehind() const noexcept { return clockBehind_; }
    bool listsUnavailable() const noexcept { return listsUnavailable_; }

private:
    MessagingRounds(asio::strand<asio::any_io_executor> strand, std::shared_ptr<ChannelOpener> opener,
                    std::shared_ptr<MessagingTimer> timer, std::shared_ptr<MessagingRandom> random,
                    std::shared_ptr<TargetSource> targets, std::weak_ptr<Host> host);
    void cancelRunning();

    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<ChannelOpener> opener_;
    std::shared_ptr<MessagingTimer> timer_;
    std::shared_ptr<MessagingRandom> random_;
    std::shared_ptr<TargetSource> targets_;
    std::weak_ptr<Host> host_;

    std::uint64_t generation_ = 0;
    std::optional<Round> round_;
    std::optional<std::string> avoid_;
    std::int64_t failedRounds_ = 0;
    std::uint64_t waitSerial_ = 0;
    CoreTask waitTask_;
    std::optional<double> waitingSeconds_;
    bool clockBehind_ = false;
    bool listsUnavailable_ = false;
};

}  // namespace qel
