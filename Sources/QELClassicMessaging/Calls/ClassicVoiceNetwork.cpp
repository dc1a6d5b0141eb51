/*
 * Supplies the functions a call uses to reach the network and its media, either working ones or
 * ones that refuse. In a live call the order follows from the arguments: the meeting comes first,
 * the tunnel runs over the meeting's transport, the UDP path needs a relay route, and camera and
 * screen are built on that UDP path. The functions share the executor, account, clock and UDP
 * network through their captures. The system clock at the end provides uptime and sleeps that can
 * be cancelled.
 */
#include "QELClassicMessaging/Calls/ClassicVoiceNetwork.h"

#include "QELActor/ChannelClock.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/Calls/Meeting/ClassicVoiceMeeting.h"
#include "QELClassicAccount/Calls/Tunnel/ClassicVoiceTunnel.h"
#include "QELClassicAccount/Calls/UDP/ClassicVoiceUDP.h"

#include <asio/cancellation_state.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace qel {

namespace {

// The relay meeting of the account's server as the runner drives it.
class LiveRendezvous final : public ClassicVoiceRendezvous {
public:
    // Forwards each call to the meeting it holds. The shared pointer keeps that meeting alive for
    // as long as the runner holds this wrapper.
    explicit LiveRendezvous(std::shared_ptr<ClassicVoiceMeeting> meeting) : meeting_(std::move(meeting)) {}

    asio::awaitable<void> enter(std::string pair, SecretText secret, bool server) override {
        auto op = meeting_->enter(std::move(pair), std::move(secret), server);
        co_await std::move(op);
    }
    asio::awaitable<void> paired(bool server) override {
        auto op = meeting_->paired(server);
        co_await std::move(op);
    }
    std::shared_ptr<ClassicVoiceRelayRoute> relay() const override { return meeting_->relay(); }
    // The meeting is itself the byte stream, so a tunnel holding this pointer keeps the meeting
    // alive even after the wrapper is gone.
    std::shared_ptr<ChannelTransport> transport() override { return meeting_; }
    void close() override { meeting_->close(); }

private:
    const std::shared_ptr<ClassicVoiceMeeting> meeting_;
};

[[noreturn]] void unsupported() { throw ClassicAccountError(ClassicAccountError::Code::unsupported); }

}  // namespace

ClassicCameraSettings ClassicVoiceNetwork::cameraSettings(const char* value) {
    ClassicCameraSettings settings;
    // A null pointer, as getenv gives for an unset variable, becomes empty text and so selects the
    // default settings. The comparison is exact: "Synthetic" with a capital throws.
    const std::string_view text = value == nullptr ? std::string_view() : std::string_view(value);
    if (text == "synthetic") {
        settings.synthetic = true;
    } else if (!text.empty() && text != "system") {
        throw std::invalid_argument("QEL_CAMERA must be \"system\" or \"synthetic\"");
    }
    return settings;
}

const ClassicCameraSettings& ClassicVoiceNetwork::cameraSettings() {
    // The environment is read once, and later changes to the variable have no effect. If the value
    // is refused, the static stays uninitialised and the next call reads and throws again.
    static const ClassicCameraSettings settings = cameraSettings(std::getenv("QEL_CAMERA"));
    return settings;
}

// Builds the working set of functions; nothing connects until one of them is called and awaited.
// The coroutine lambdas read their captures from the closure stored in the returned value, so that
// value must still exist when their awaitables start running.
ClassicVoiceNetwork ClassicVoiceNetwork::live(asio::any_io_executor executor, std::shared_ptr<ClassicAccount> account,
                                              ClassicServerSettings server, ClassicCameraSettings camera) {
    ClassicVoiceNetwork network;
    // The relay's configuration is made when a call meets, so settings the
    // relay cannot use fail that call and never the mailbox.
    network.meeting = [executor, server]() -> asio::awaitable<std::shared_ptr<ClassicVoiceRendezvous>> {
        auto op = ClassicVoiceMeeting::open(executor, ClassicVoiceMeeting::configuration(server));
        std::shared_ptr<ClassicVoiceMeeting> meeting = co_await std::move(op);
        co_return std::make_shared<LiveRendezvous>(std::move(meeting));
    };
    // One clock serves every tunnel opened through this value.
    const std::shared_ptr<ChannelClock> clock = std::make_shared<SystemChannelClock>();
    network.authenticate = [executor, account, clock](std::shared_ptr<ClassicVoiceRendezvous> meeting, UUID session,
                                                      bool isServer, VerifiedBundle expected,
                                                      std::vector<std::string> features)
        -> asio::awaitable<std::shared_ptr<ClassicVoiceLine>> {
        // `meeting` is a by-value parameter and therefore lives in the coroutine frame, which
        // keeps the rendezvous alive until the tunnel has opened or failed.
        auto op = ClassicVoiceTunnel::open(executor, meeting->transport(), account, session, isServer,
                                           std::move(expected), std::move(features), clock);
        std::shared_ptr<ClassicVoiceTunnel> tunnel = co_await std::move(op);
        co_return tunnel;
    };
    // Made once here and captured, so all calls through this value share one UDP network object.
    const std::shared_ptr<VoiceUDPNetwork> udp = makeAsioVoiceUDPNetwork(executor);
    network.udp = [udp](std::shared_ptr<ClassicVoiceRelayRoute> route, std::shared_ptr<ClassicVoiceTrace> trace)
        -> asio::awaitable<std::shared_ptr<VoiceDatagramEndpoint>> {
        auto op = ClassicVoiceUDP::open(std::move(route), std::move(trace), udp);
        std::shared_ptr<ClassicVoiceUDP> path = co_await std::move(op);
        co_return path;
    };
    network.makeMedia = [executor](ByteView callID, ByteView callerShare, ByteView calleeShare, bool isCaller) {
        return ClassicVoiceMedia::make(executor, callID, callerShare, calleeShare, isCaller);
    };
    network.makeVideo = [camera](ByteView callID, ByteView callerShare, ByteView calleeShare, bool isCaller,
                           std::shared_ptr<VoiceDatagramEndpoint> endpoint) -> std::shared_ptr<ClassicVideoMedia> {
        // The cast asks whether this endpoint can also carry camera datagrams. A null endpoint
        // fails it as well, so a call without a UDP path gets no camera pipeline, and no device is
        // made for it.
        std::shared_ptr<ClassicCameraDatagrams> path = std::dynamic_pointer_cast<ClassicCameraDatagrams>(endpoint);
        if (!path) return nullptr;
        ClassicVideoMedia::Parts parts;
        parts.udp = std::move(path);
        parts.packets = std::make_shared<ClassicVideoPackets>(callID, callerShare, calleeShare, isCaller);
        parts.device = ClassicVideoDevice::make(camera);
        return ClassicVideoMedia::make(std::move(parts));
    };
    network.makeScreen = [](ByteView callID, ByteView callerShare, ByteView calleeShare, bool isCaller,
                            std::shared_ptr<VoiceDatagramEndpoint> endpoint) -> std::shared_ptr<ClassicScreenMedia> {
        // Same test as for the camera, but against the screen interface: a path may support one
        // and not the other. The device here is a viewer, and no camera settings are involved.
        std::shared_ptr<ClassicScreenDatagrams> path = std::dynamic_pointer_cast<ClassicScreenDatagrams>(endpoint);
        if (!path) return nullptr;
        ClassicScreenMedia::Parts parts;
        parts.udp = std::move(path);
        parts.packets = std::make_shared<ClassicScreenPackets>(callID, callerShare, calleeShare, isCaller);
        parts.device = std::make_shared<ClassicScreenViewer>();
        return ClassicScreenMedia::make(std::move(parts));
    };
    return network;
}

// The camera and screen functions stay unset, so they must be tested before use; calling an empty
// std::function throws std::bad_function_call.
ClassicVoiceNetwork ClassicVoiceNetwork::unavailable() {
    ClassicVoiceNetwork network;
    network.meeting = []() -> asio::awaitable<std::shared_ptr<ClassicVoiceRendezvous>> {
        unsupported();
        // Never reached, but the co_return makes the lambda a coroutine. The exception therefore
        // surfaces when the result is awaited, not when the function is called.
        co_return nullptr;
    };
    network.authenticate = [](std::shared_ptr<ClassicVoiceRendezvous>, UUID, bool, VerifiedBundle,
                              std::vector<std::string>) -> asio::awaitable<std::shared_ptr<ClassicVoiceLine>> {
        unsupported();
        co_return nullptr;
    };
    network.udp = [](std::shared_ptr<ClassicVoiceRelayRoute>,
                     std::shared_ptr<ClassicVoiceTrace>) -> asio::awaitable<std::shared_ptr<VoiceDatagramEndpoint>> {
        // Answers with no path where its neighbours throw, because this operation is declared
        // never to throw.
        co_return nullptr;
    };
    // A plain function, not a coroutine, so this one throws directly at the call.
    network.makeMedia = [](ByteView, ByteView, ByteView, bool) -> std::shared_ptr<ClassicVoiceMedia> { unsupported(); };
    return network;
}

std::uint64_t SystemVoiceClock::uptimeNanos() {
    // The steady clock does not jump when the wall clock is set, so differences between two
    // readings are usable as durations.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

asio::awaitable<void> SystemVoiceClock::sleep(std::uint64_t nanoseconds) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)));
    co_await timer.async_wait(asio::use_awaitable);
    // A timer that has already expired can complete its wait normally although cancellation
    // arrived meanwhile. Checking the state afterwards turns that case into the same
    // operation_aborted error as an interrupted wait.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
}

}  // namespace qel
