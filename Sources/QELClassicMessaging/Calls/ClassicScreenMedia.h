#pragma once

#include "QELActor/Actor.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELClassicAccount/Calls/Screen/ClassicScreenViewer.h"
#include "QELClassicAccount/Calls/UDP/ClassicCallDatagrams.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoPackets.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoSupport.h"
#include "QELClassicMessaging/Calls/ClassicVideoMedia.h"
#include "QELWire/Bytes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qel {

// The peer's shared screen during one active call: opens every screen
// datagram, and while the peer has announced its screen and the user
// watches, reassembles whole frames and hands them to the viewer. It sends
// nothing: this side never shares its screen.
//
// Threads: the mailbox calls the public operations, the UDP path calls
// back on its receiving thread, a foreground permit may stop watching from
// another, and every use of the packets runs on `crypto`. `lock_` guards the
// three flags and is held while calling the viewer; `transitions_` orders
// whole changes and is taken first.
class ClassicScreenMedia final : public std::enable_shared_from_this<ClassicScreenMedia> {
public:
    using Feedback = ClassicVideoMedia::Feedback;

    struct Parts {
        std::shared_ptr<ClassicScreenDatagrams> udp;
        std::shared_ptr<ClassicScreenPackets> packets;
        std::shared_ptr<ClassicScreenDevice> device;
        std::shared_ptr<ClassicVideoQueue> crypto;  // default: a thread of its own
        std::shared_ptr<ClassicVideoClock> clock;   // default: the uptime clock
    };

    static constexpr int receiveSlots = 128;

    static std::shared_ptr<ClassicScreenMedia> make(Parts parts);
    ClassicScreenMedia(const ClassicScreenMedia&) = delete;
    ClassicScreenMedia& operator=(const ClassicScreenMedia&) = delete;

    // The peer started (or restarted) sharing.
    void announce();
    // The peer changed the quality of its shared screen.
    void requalify();
    // The peer stopped sharing; this also ends the watching session.
    void withdraw();
    // A second start while a session runs does nothing.
    void startWatching(const UUID& generation);
    // With a generation, only when it names the running session.
    void stopWatching(const std::optional<UUID>& generation);
    void feedback(double now, std::function<void(Feedback)> done);
    asio::awaitable<Feedback> feedback(double now);
    void close();

    ClassicScreenDevice& device() const { return *device_; }
    const std::shared_ptr<ClassicScreenDevice>& deviceHandle() const { return device_; }

    // The UDP path's receiving function.
    void receive(ByteView datagram);

private:
    explicit ClassicScreenMedia(Parts parts);
    void onCrypto(const std::function<void()>& work);

    const std::shared_ptr<ClassicScreenDatagrams> udp_;
    const std::shared_ptr<ClassicScreenPackets> packets_;
    const std::shared_ptr<ClassicScreenDevice> device_;
    const std::shared_ptr<ClassicVideoQueue> crypto_;
    const std::shared_ptr<ClassicVideoClock> clock_;
    std::atomic<int> freeSlots_{receiveSlots};

    std::mutex transitions_;
    std::mutex lock_;
    // Guarded by lock_.
    bool closed_ = false;
    bool announced_ = false;
    std::optional<UUID> watchID_;
};

}  // namespace qel
