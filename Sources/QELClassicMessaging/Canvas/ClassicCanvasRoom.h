#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELAccountKeys/VaultSession.h"
#include "QELActor/Actor.h"
#include "QELActor/ChannelClock.h"
#include "QELBundleVerifier/BundleVerifier.h"
#include "QELChannel/Transport.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELClassicAccount/ClassicVoiceScope.h"
#include "QELClassicMessaging/Canvas/CanvasBoard.h"
#include "QELClassicMessaging/Canvas/CanvasRoomTables.h"
#include "QELClassicMessaging/Canvas/CanvasSigningKey.h"
#include "QELClassicMessaging/Canvas/ClassicCanvasState.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"
#include "QELWire/SecretText.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel {

class CanvasReader;
class CanvasWriter;

// One live shared canvas with one contact, an actor on its own strand. The
// mailbox makes it holding the account's canvas slot under `id`, with a
// fresh relay connection, the room's ephemeral key and its signed hello;
// start() joins the relay room with the server's ticket. The room ends on
// its first error (fail: the phase becomes failed and `error` the error's
// text), when the user leaves or when its owner closes it; either way its
// tasks stop, its stream is closed and the slot released. Every wait is
// followed by a fresh check of the slot and of the vault borrow.
class ClassicCanvasRoom : public std::enable_shared_from_this<ClassicCanvasRoom> {
public:
    // Throws when the contact may no longer share a canvas.
    using TrustCheck = std::function<asio::awaitable<void>()>;

    struct Setup {
        UUID id;
        std::string sid;  // 32 lower-case hex digits
        Secret secret;
        VerifiedBundle own;
        VerifiedBundle peer;
        CanvasSigningKey eph;
        Bytes pid;  // 16 bytes
        StrictJSONObject hello;
        std::shared_ptr<ChannelTransport> stream;
        std::shared_ptr<ClassicVoiceScope> scope;
        std::shared_ptr<VaultBorrow> permit;
        TrustCheck checkTrust;
    };

    // A room in phase connecting, not yet started. Throws WireError
    // "format" for a sid that is not 32 lower-case hex digits and
    // CanvasError malformed for a pid that is not 16 bytes. Without a clock
    // the system's monotonic clock is used.
    static std::shared_ptr<ClassicCanvasRoom> make(asio::any_io_executor executor, Setup setup,
                                                   std::shared_ptr<ChannelClock> clock = nullptr);
    ~ClassicCanvasRoom();
    ClassicCanvasRoom(const ClassicCanvasRoom&) = delete;
    ClassicCanvasRoom& operator=(const ClassicCanvasRoom&) = delete;

    // Constant for the room's life; readable from any thread.
    const UUID& id() const noexcept { return id_; }
    const std::string& sid() const noexcept { return sid_; }
    const std::string& peerLogin() const noexcept { return peerLogin_; }
    const std::shared_ptr<ChannelTransport>& stream() const noexcept { return stream_; }
    const std::shared_ptr<ClassicVoiceScope>& scope() const noexcept { return scope_; }

    // Starts the run task (join, then the frame loop) and the one-second
    // timer; a second call does nothing.
    asio::awaitable<void> start(SecretText ticket);
    // A copy of the state, its strokes rebuilt when the board changed.
    asio::awaitable<ClassicCanvasState> snapshot();
    // While active, tells the others it leaves; then closes as
    // closeFromOwner does. Never throws.
    asio::awaitable<void> leave();
    // Ends the room without an error: phase closed.
    asio::awaitable<void> closeFromOwner();

    // The local stroke in progress, the whole of it so far: sends the
    // points not yet sent as one preview. Never throws; errors fail the room.
    asio::awaitable<void> ink(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser);
    // A finished stroke of 1...1000 points: applied to the board and sent
    // signed, split in pieces when its operation is too long.
    asio::awaitable<void> stroke(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser);
    // The next preview starts again from the stroke's first point.
    asio::awaitable<void> cancelInk();
    // The screen's drawing queue overflowed: fails the room with capacity.
    asio::awaitable<void> inputOverflow();

private:
    ClassicCanvasRoom(asio::any_io_executor executor, Setup setup, std::shared_ptr<ChannelClock> clock);

    using Date = std::optional<std::uint64_t>;  // nothing: the distant past
    bool olderThan(const Date& at, std::uint64_t nanoseconds) const;
    bool atLeast(const Date& at, std::uint64_t nanoseconds) const;

    // Life cycle.
    void checkHere();
    asio::awaitable<void> authorized();
    void fail(std::exception_ptr error);
    void failWith(std::exception_ptr error) noexcept;
    void end(ClassicCanvasState::Phase phase);
    asio::awaitable<void> run(SecretText ticket);
    asio::awaitable<void> join(SecretText ticket);
    asio::awaitable<void> tick();
    void enter(std::int64_t slot, const std::string& seat);
    void seatLeft(std::int64_t slot);

    // Outgoing.
    StrictJSONObject sign(const StrictJSONObject& op);
    StrictJSONObject control(const std::string& type, StrictJSONObject fields);
    asio::awaitable<void> send(std::int64_t destination, StrictJSONObject message);
    asio::awaitable<void> ping();

    // Receiving.
    asio::awaitable<void> receive(std::int64_t slot, Bytes data);
    asio::awaitable<bool> receiveOp(std::int64_t slot, const std::string& sender, const StrictJSONObject& message);
    bool takeInk(const std::string& sender, const StrictJSONObject& message);

    // Synchronisation.
    asio::awaitable<void> takePing(std::int64_t slot, const StrictJSONObject& message);
    asio::awaitable<void> takeNeed(std::int64_t slot, const std::string& sender, const StrictJSONObject& message);
    asio::awaitable<void> takeHave(std::int64_t slot, const std::string& sender, const StrictJSONObject& message);
    asio::awaitable<void> takeGot(std::int64_t slot, const StrictJSONObject& message);
    asio::awaitable<void> request(std::int64_t slot);
    asio::awaitable<void> dump(std::int64_t slot, std::string to);
    asio::awaitable<void> pump(std::int64_t slot);
    asio::awaitable<void> takeState(std::int64_t slot, const std::string& sender, const StrictJSONObject& message);

    // Drawing.
    asio::awaitable<void> drawInk(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser);
    asio::awaitable<void> drawStroke(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser);

    friend struct ClassicCanvasRoomProbe;

    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<ChannelClock> clock_;
    const UUID id_;
    const std::string sid_;
    const std::shared_ptr<ChannelTransport> stream_;
    const std::shared_ptr<ClassicVoiceScope> scope_;
    const std::string peerLogin_;

    // On the strand only.
    Bytes rawSID_;
    Secret secret_;
    std::shared_ptr<VaultBorrow> permit_;
    CanvasSigningKey eph_;
    Bytes rawPID_;
    std::string pid_;
    Secret sendingKey_;
    StrictJSONObject hello_;
    StrictJSONObject here_;
    std::shared_ptr<CanvasWriter> writer_;
    std::unique_ptr<CanvasReader> reader_;
    TrustCheck checkTrust_;
    std::uint64_t began_ = 0;
    std::uint64_t seq_ = 0;
    std::int64_t serial_ = 0;
    std::int64_t nextStroke_ = 0;
    CanvasRoomTables tables_;
    ClassicCanvasState state_;
    bool dirty_ = true;
    BackgroundTask task_;
    BackgroundTask timer_;
    bool started_ = false;
    std::string ownSeat_;
    std::int64_t ownSlot_ = 0;
    std::int64_t maxSlot_ = 0;
    std::optional<std::int64_t> remote_;
    bool needSnapshot_ = false;
    Date requestedAt_;
    std::int64_t requests_ = 0;
    std::set<std::int64_t> incomingParts_;
    std::int64_t partCount_ = 0;
    Date gaveAt_;
    Date summaryAt_;
    std::vector<StrictJSONObject> outgoingParts_;
    std::size_t nextPart_ = 0;
    std::set<std::int64_t> acked_;
    bool pumpActive_ = false;
    Date lastPing_;
    Date previewAt_;
    std::size_t sentInk_ = 0;
};

}  // namespace qel
