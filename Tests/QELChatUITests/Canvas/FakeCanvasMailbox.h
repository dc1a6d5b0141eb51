/*
 * Calls are recorded before anything else happens, then either finish at once or park a
 * Continuation that the test resumes by hand. Failure and result fields are read after a parked
 * call resumes, so a test may change the answer while the call waits. Opening ties the two classes
 * together: the mailbox reuses or makes a room, publishes it as the current one and, when no sid
 * was given, writes the invitation that later reads return. Nothing here locks, so the test and
 * the coroutines must share one thread.
 */
#pragma once

// A scripted room and mailbox for the shared canvas screen and banner: the
// room hands out the state the test sets and records every drawing call,
// optionally holding each until the test lets it go; the mailbox answers
// from fields and logs what it was asked.

#include "QELActor/Actor.h"
#include "QELChatUI/Canvas/SharedCanvasMailbox.h"

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::test {

class FakeCanvasRoom final : public SharedCanvasRoom {
public:
    struct Call {
        std::string kind;  // "ink", "stroke", "cancel", "overflow", "leave"
        std::vector<ClassicCanvasPoint> points;
        std::uint32_t color = 0;
        bool eraser = false;
    };

    FakeCanvasRoom(std::string id, std::string sid) : id_(std::move(id)), sid_(std::move(sid)) {}

    std::string id() const override { return id_; }
    std::string sid() const override { return sid_; }
    // The body starts when the awaitable is awaited, so the count shows polls that really ran. It
    // ignores hold, which lets polling go on while a drawing call is parked.
    asio::awaitable<ClassicCanvasState> snapshot() override {
        ++snapshots;
        ClassicCanvasState copy = state;
        co_return copy;
    }
    asio::awaitable<void> ink(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser) override {
        calls.push_back({"ink", std::move(points), color, eraser});
        co_await wait();
    }
    asio::awaitable<void> stroke(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser) override {
        calls.push_back({"stroke", std::move(points), color, eraser});
        co_await wait();
    }
    asio::awaitable<void> cancelInk() override {
        calls.push_back({"cancel", {}, 0, false});
        co_await wait();
    }
    asio::awaitable<void> inputOverflow() override {
        calls.push_back({"overflow", {}, 0, false});
        // A later snapshot carries the failure to the screen; hold is ignored, so the overflow
        // completes even while a stroke is parked.
        state.phase = ClassicCanvasState::Phase::failed;
        state.error = "Достигнут предел общего холста.";
        co_return;
    }
    asio::awaitable<void> leave() override {
        calls.push_back({"leave", {}, 0, false});
        co_return;
    }

    // Lets the oldest held call finish; false when none waits.
    bool release() {
        while (!held_.empty()) {
            Continuation<bool> c = held_.front();
            // Taken off the queue before resuming, so a call parked by the resumed code joins a
            // consistent queue. A continuation that answers false is dropped and the next one
            // tried.
            held_.pop_front();
            if (c.resume(true)) return true;
        }
        return false;
    }
    std::size_t heldCount() const { return held_.size(); }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.kind);
        return out;
    }

    ClassicCanvasState state;
    // Read when a drawing call starts to wait; clearing it does not free calls already parked,
    // which still need release().
    bool hold = false;
    int snapshots = 0;
    std::vector<Call> calls;

private:
    asio::awaitable<void> wait() {
        if (!hold) co_return;
        auto install = [this](Continuation<bool> c) { held_.push_back(std::move(c)); };
        co_await suspend<bool>(std::move(install));
    }

    std::string id_;
    std::string sid_;
    std::deque<Continuation<bool>> held_;
};

class FakeCanvasMailbox final : public SharedCanvasMailbox {
public:
    asio::awaitable<std::optional<Invitation>> canvasInvitation(std::string peer) override {
        log.push_back("invitation " + peer);
        if (holdReads) {
            auto install = [this](Continuation<bool> c) { heldReads.push_back(std::move(c)); };
            co_await suspend<bool>(std::move(install));
        }
        if (invitationFailure) std::rethrow_exception(invitationFailure);
        std::optional<Invitation> copy = invitation;
        co_return copy;
    }
    asio::awaitable<std::shared_ptr<SharedCanvasRoom>> currentCanvas(std::string peer) override {
        log.push_back("current " + peer);
        std::shared_ptr<SharedCanvasRoom> room = current;
        co_return room;
    }
    asio::awaitable<std::shared_ptr<SharedCanvasRoom>> openCanvas(std::string peer,
                                                                  std::optional<std::string> sid) override {
        log.push_back("open " + peer + " " + sid.value_or("-"));
        if (hold) {
            auto install = [this](Continuation<bool> c) { held.push_back(std::move(c)); };
            co_await suspend<bool>(std::move(install));
        }
        // Thrown ahead of the assignments below, so a failed open leaves the invitation and the
        // current room as they were.
        if (openFailure) std::rethrow_exception(openFailure);
        // A room set by the test, or left from an earlier open, is handed out whatever sid was
        // asked for. Otherwise one is made with an id from the log length: opened as the fourth
        // logged call, it is room-4.
        if (!opened) opened = std::make_shared<FakeCanvasRoom>("room-" + std::to_string(log.size()), sid.value_or("s-new"));
        // The mailbox records a hosted invitation for a new room.
        if (!sid) invitation = Invitation{opened->sid(), true};
        current = opened;
        std::shared_ptr<SharedCanvasRoom> room = opened;
        co_return room;
    }
    asio::awaitable<void> closeCanvas(std::string peer, std::string sid, bool decline) override {
        log.push_back("close " + peer + " " + sid + (decline ? " decline" : " leave"));
        // A failing close keeps the current room; a successful one clears it but leaves the
        // invitation in place.
        if (closeFailure) std::rethrow_exception(closeFailure);
        current.reset();
        co_return;
    }
    asio::awaitable<std::string> lookup(std::string peer) override {
        log.push_back("lookup " + peer);
        std::string fingerprint = lookupResult;
        co_return fingerprint;
    }
    asio::awaitable<void> confirm(std::string peer, std::string fingerprint) override {
        log.push_back("confirm " + peer + " " + fingerprint);
        if (confirmFailure) std::rethrow_exception(confirmFailure);
        co_return;
    }

    // Lets the oldest held invitation read finish; false when none waits.
    bool releaseRead() {
        if (heldReads.empty()) return false;
        Continuation<bool> c = heldReads.front();
        heldReads.erase(heldReads.begin());
        return c.resume(true);
    }

    // Resumes the oldest parked open, which then still passes the failure check before a room is
    // handed out.
    bool releaseOpen() {
        if (held.empty()) return false;
        Continuation<bool> c = held.front();
        held.erase(held.begin());
        return c.resume(true);
    }

    std::optional<Invitation> invitation;
    std::exception_ptr invitationFailure;
    std::shared_ptr<FakeCanvasRoom> current;
    std::shared_ptr<FakeCanvasRoom> opened;
    std::exception_ptr openFailure;
    std::exception_ptr closeFailure;
    std::exception_ptr confirmFailure;
    std::string lookupResult = "AB12 CD34";
    bool hold = false;
    std::vector<Continuation<bool>> held;
    // Each invitation read waits until the test lets it go.
    bool holdReads = false;
    std::vector<Continuation<bool>> heldReads;
    // One line per call in call order, the verb first and the arguments after it. Tests compare
    // whole lines and prefixes, so the wording is part of the contract.
    std::vector<std::string> log;
};

}  // namespace qel::test
