#pragma once

// The shared canvas of qel-mail-peer, driven by lines on its standard input:
//
//     confirm FP    confirms the peer's key fingerprint FP
//     host          opens a new shared canvas with the peer
//     join          enters the peer's open invitation
//     draw N TAG    draws N strokes one after the other (TAG sets where)
//     ink N TAG     shows a stroke in progress, growing by 10 points every
//                   200 ms up to N (at most 1,000), and never finishes it
//     close         closes the canvas (the host's close tells the peer)
//
// and reporting, one line per change, flushed:
//
//     fingerprint FP                     (the own one, at every attach)
//     confirmed                          canvas opened SID
//     invitation SID host|guest          invitation none
//     canvas phase=P strokes=N digest=D hash=H parts=K pid=PID here=0|1 preview=M
//     canvas error TEXT                  drew N             inked N
//     note canvas: TEXT                  (a command that failed)
//
// "digest" is the room's board digest, the one its pings carry; "hash" is a
// hash of the strokes the screen would show; "parts" is the number of parts
// of the last board copy taken; "preview" the points of the contact's stroke
// in progress (0 for none).

#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class CanvasPeerCommands {
public:
    using Say = std::function<void(const std::string&)>;

    CanvasPeerCommands(asio::any_io_executor executor, std::string peer, Say say);

    // Queues one input line for the next step.
    void command(std::string line) { commands_.push_back(std::move(line)); }
    // Runs the queued commands against `mailbox`, then reports what changed.
    asio::awaitable<void> step(std::shared_ptr<ClassicMailbox> mailbox);
    // A new mailbox: the own fingerprint is said again.
    void attached(const std::string& fingerprint);

private:
    asio::awaitable<void> run(std::shared_ptr<ClassicMailbox> mailbox, const std::string& line);
    asio::awaitable<void> report(const std::shared_ptr<ClassicMailbox>& mailbox);
    void draw(int count, const std::string& tag);
    void ink(int count, const std::string& tag);

    asio::any_io_executor executor_;
    const std::string peer_;
    Say say_;
    std::deque<std::string> commands_;
    std::shared_ptr<ClassicCanvasRoom> room_;
    std::optional<std::string> invitation_;
    bool invitationSaid_ = false;
    std::string lastState_;
    std::optional<std::string> lastError_;
};

}  // namespace qel
