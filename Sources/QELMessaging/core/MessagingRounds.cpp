/*
 * Picks a server by racing transport attempts over the current target list, and spaces out the
 * retries when none succeeds. The path runs from mayStart through startRound, which fills the
 * queue, to launch, which spawns attempts that report to attemptEnded. That either hands a winner
 * to the host or calls launch again, until nothing is left and roundFailed schedules a wait whose
 * end leads back to mayStart. Calls must come on the strand, since the state has no lock. Attempt
 * numbers and wait serials tell current reports from stale ones.
 */
#include "QELMessaging/core/MessagingRounds.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace qel {

// The constructor is private so that a shared_ptr owns the object from the start; launch and
// scheduleBackoff call shared_from_this, which throws without such an owner.
std::shared_ptr<MessagingRounds> MessagingRounds::make(asio::strand<asio::any_io_executor> strand,
                                                       std::shared_ptr<ChannelOpener> opener,
                                                       std::shared_ptr<MessagingTimer> timer,
                                                       std::shared_ptr<MessagingRandom> random,
                                                       std::shared_ptr<TargetSource> targets, std::weak_ptr<Host> host) {
    return std::shared_ptr<MessagingRounds>(new MessagingRounds(std::move(strand), std::move(opener), std::move(timer),
                                                                std::move(random), std::move(targets), std::move(host)));
}

MessagingRounds::MessagingRounds(asio::strand<asio::any_io_executor> strand, std::shared_ptr<ChannelOpener> opener,
                                 std::shared_ptr<MessagingTimer> timer, std::shared_ptr<MessagingRandom> random,
                                 std::shared_ptr<TargetSource> targets, std::weak_ptr<Host> host)
    : strand_(std::move(strand)),
      opener_(std::move(opener)),
      timer_(std::move(timer)),
      random_(std::move(random)),
      targets_(std::move(targets)),
      host_(std::move(host)) {}

void MessagingRounds::mayStart() {
    const std::shared_ptr<Host> host = host_.lock();
    if (!host || !host->canConnect() || round_ || host->hasSession() || waiting()) return;
    startRound();
}

void MessagingRounds::startRound() {
    const std::shared_ptr<Host> host = host_.lock();
    if (!targets_ || !host) return;
    listsUnavailable_ = false;
    const TargetList list = targets_->targets();
    if (std::holds_alternative<TargetList::Unavailable>(list.value)) {
        listsUnavailable_ = true;
        scheduleBackoff(0);
    } else if (std::holds_alternative<TargetList::Damaged>(list.value)) {
        // Damaged lists stop the host and schedule no wait, unlike unavailable or empty ones,
        // which are tried again after a backoff.
        host->halt(HaltReason::of(HaltReason::Kind::listsDamaged));
    } else {
        const auto& found = std::get<TargetList::Targets>(list.value);
        clockBehind_ = found.clockBehind;
        const std::vector<MessagingTarget> ordered = MessagingVerdict::avoiding(found.targets, avoid_);
        if (ordered.empty()) {
            scheduleBackoff(0);
        } else {
            round_.emplace();
            round_->queue.assign(ordered.begin(), ordered.end());
            round_->listSeq = found.listSeq;
            launch();
        }
    }
    host->publish();
}

void MessagingRounds::launch() {
    if (!round_) return;
    Round& r = *round_;
    // With five targets and a limit of three, the first runs alone; its failure lets the next
    // three start together, and the fifth starts when one of those fails.
    const std::size_t allowed = r.failedOnce ? static_cast<std::size_t>(MessagingVerdict::attemptsAtOnce) : 1;
    if (r.winner || r.running.size() >= allowed) return;
    while (!r.queue.empty() && r.running.size() < allowed) {
        MessagingTarget target = r.queue.front();
        r.queue.pop_front();
        // Numbers keep counting across rounds and are not reused, so a late report from a dropped
        // round can't match an attempt of the next one.
        const std::uint64_t number = ++generation_;
        auto self = shared_from_this();
        auto opener = opener_;
        auto body = [self, opener, target, number]() -> asio::awaitable<void> {
            std::shared_ptr<MessagingLink> link;
            std::optional<AccountTLSPeer> peer;
            std::exception_ptr error;
            try {
                auto connecting = opener->connect(target);
                link = co_await std::move(connecting);
                try {
                    auto verifying = link->verifiedPeer();
                    peer = co_await std::move(verifying);
                } catch (...) {
                    // A link whose peer can't be verified is closed here, because the report then
                    // carries only the error and attemptEnded would have nothing to close.
                    link->close();
                    link.reset();
                    throw;
                }
            } catch (...) {
                error = std::current_exception();
            }
            // A cancelled attempt still reports; it is no longer running then.
            asio::post(self->strand_, [self, number, link, peer, error]() mutable {
                self->attemptEnded(number, std::move(link), std::move(peer), error);
            });
        };
        // Attempts run beside the core, side by side, and hop onto it to report.
        r.running.emplace(number, std::make_pair(target, CoreTask::spawnBeside(strand_, body)));
    }
    // Reached when the last attempt has failed with no target left. It destroys the round, so
    // callers must not use a reference into it after launch returns.
    if (!r.winner && r.queue.empty() && r.running.empty()) roundFailed(0);
}

void MessagingRounds::attemptEnded(std::uint64_t number, std::shared_ptr<MessagingLink> link,
                                   std::optional<AccountTLSPeer> peer, std::exception_ptr error) {
    const bool passed = link && peer && !error;
    // Held to the end of the report, whatever releases the host meanwhile.
    const std::shared_ptr<Host> host = host_.lock();
    if (!host) {
        if (link) link->close();
        return;
    }
    if (!round_ || round_->running.find(number) == round_->running.end()) {
        if (link) link->close();
        host->publish();
        return;
    }
    Round& r = *round_;
    // Copied, not referenced, because the erase below destroys the entry. Erasing first also frees
    // the slot that launch counts.
    const MessagingTarget target = r.running.at(number).first;
    r.running.erase(number);
    if (!passed) {
        if (MessagingVerdict::isUnconfirmed(error) && !r.unconfirmed) r.unconfirmed = target.id;
        r.failedOnce = true;
        launch();
    } else if (r.winner || !targets_) {
        link->close();
    } else {
        std::optional<Bytes> tls;
        try {
            tls = targets_->acceptTransport(target, link->port(), *peer);
        } catch (...) {
            tls.reset();
        }
        // A refused transport counts as a failed attempt: it lifts the one-at-a-time limit and the
        // next targets are tried. Only the first unconfirmed target of a round is remembered.
        if (!tls) {
            link->close();
            if (!r.unconfirmed) r.unconfirmed = target.id;
            r.failedOnce = true;
            launch();
        } else {
            r.winner = number;
            // The others go back to the front of the queue in attempt order.
            std::vector<MessagingTarget> back;
            // The map is sorted by number, so if 4, 5 and 6 run and 5 wins, the queue begins with
            // the targets of 4 and 6. Clearing the map makes their later reports stale, which
            // closes any link they still bring.
            for (auto& [other, attempt] : r.running) {
                attempt.second.cancel();
                back.push_back(attempt.first);
            }
            r.running.clear();
            r.queue.insert(r.queue.begin(), back.begin(), back.end());
            host->beginSession(number, target, std::move(link), std::move(*tls), r.listSeq);
        }
    }
    host->publish();
}

void MessagingRounds::cancelRunning() {
    if (!round_) return;
    for (auto& [number, attempt] : round_->running) attempt.second.cancel();
}

void MessagingRounds::roundFailed(double seconds) {
    if (round_) {
        cancelRunning();
        round_.reset();
    }
    scheduleBackoff(seconds);
}

// Leaves a pending wait and the failure count as they are; only the round and the host's session
// are affected.
void MessagingRounds::abandonRound() {
    if (round_) {
        cancelRunning();
        round_.reset();
    }
    if (const std::shared_ptr<Host> host = host_.lock()) host->abandonSession();
}

void MessagingRounds::stopWait() {
    waitTask_.cancel();
    waitTask_ = CoreTask();
    waitingSeconds_.reset();
    // Cancelling can't recall a waitEnded that is already posted, so the new serial makes it
    // stale.
    waitSerial_ += 1;
}

void MessagingRounds::scheduleBackoff(double atLeast) {
    stopWait();
    const double unit = random_ ? random_->unit() : 0.5;
    // The count is passed before it is raised: after a reset the first backoff gets 0, the second
    // 1. Unavailable and empty lists raise it too.
    const double delay = MessagingVerdict::backoff(failedRounds_, unit, atLeast);
    failedRounds_ += 1;
    waitSerial_ += 1;
    const std::uint64_t serial = waitSerial_;
    waitingSeconds_ = delay;
    auto self = shared_from_this();
    auto timer = timer_;
    auto body = [self, timer, delay, serial]() -> asio::awaitable<void> {
        try {
            auto sleeping = timer->sleep(delay);
            co_await std::move(sleeping);
        } catch (...) {
            // A cancelled sleep ends without a report, so it starts no round.
            co_return;
        }
        asio::post(self->strand_, [self, serial] { self->waitEnded(serial); });
    };
    // The wait sleeps beside the core and hops onto it when it ends.
    waitTask_ = CoreTask::spawnBeside(strand_, body);
}

void MessagingRounds::waitEnded(std::uint64_t serial) {
    const std::shared_ptr<Host> host = host_.lock();
    if (serial != waitSerial_ || !host) return;
    // The task must be cleared before mayStart, which returns early while waiting() is true.
    waitTask_ = CoreTask();
    waitingSeconds_.reset();
    mayStart();
    host->publish();
}

// Also drops a pending wait without starting a round, so the caller has to call mayStart if one is
// wanted.
void MessagingRounds::resetBackoff() {
    failedRounds_ = 0;
    stopWait();
}

}  // namespace qel
