#pragma once

#include "QELBundleVerifier/BundleVerifier.h"
#include "QELChannel/Transport.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"
#include "QELClassicAccount/Calls/Camera/ClassicCameraSource.h"
#include "QELClassicAccount/Calls/Meeting/ClassicVoiceRelayRoute.h"
#include "QELClassicAccount/Link/ClassicServer.h"
#include "QELClassicAccount/Calls/Trace/ClassicVoiceTrace.h"
#include "QELClassicAccount/Calls/Tunnel/ClassicVoiceLine.h"
#include "QELClassicAccount/Calls/UDP/VoiceDatagramEndpoint.h"
#include "QELClassicMessaging/Calls/ClassicScreenMedia.h"
#include "QELClassicMessaging/Calls/ClassicVideoMedia.h"
#include "QELWire/Bytes.h"
#include "QELWire/SecretText.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {

class ClassicAccount;

// A call's meeting on the server's relay as the call runner drives it: the
// phone's line naming the call, the pairing, the relay's UDP grant and the
// byte stream the tunnel runs over. close() from any thread.
class ClassicVoiceRendezvous {
public:
    virtual ~ClassicVoiceRendezvous() = default;
    // The pairing secret goes on in wiping storage to the line that carries
    // it to the relay.
    virtual asio::awaitable<void> enter(std::string pair, SecretText secret, bool server) = 0;
    virtual asio::awaitable<void> paired(bool server) = 0;
    virtual std::shared_ptr<ClassicVoiceRelayRoute> relay() const = 0;
    virtual std::shared_ptr<ChannelTransport> transport() = 0;
    virtual void close() = 0;
};

// The network operations of a call, injected into the mailbox as one value.
struct ClassicVoiceNetwork {
    // A meeting connected to the relay.
    std::function<asio::awaitable<std::shared_ptr<ClassicVoiceRendezvous>>()> meeting;
    // The authenticated line over the meeting: the session, whether this side
    // is the TLS server (the callee), the expected peer and this side's
    // feature words.
    std::function<asio::awaitable<std::shared_ptr<ClassicVoiceLine>>(
        std::shared_ptr<ClassicVoiceRendezvous> meeting, UUID session, bool server, VerifiedBundle expected,
        std::vector<std::string> features)>
        authenticate;
    // The UDP path of a grant once it registered; none when it cannot carry
    // one. Never throws.
    std::function<asio::awaitable<std::shared_ptr<VoiceDatagramEndpoint>>(std::shared_ptr<ClassicVoiceRelayRoute>,
                                                                          std::shared_ptr<ClassicVoiceTrace>)>
        udp;
    // The audio engine of the call identifier and the two shares.
    std::function<std::shared_ptr<ClassicVoiceMedia>(ByteView callID, ByteView callerShare, ByteView calleeShare,
                                                     bool isCaller)>
        makeMedia;
    // The camera pipeline of an active call over its UDP path; none when the
    // path carries no camera datagrams. Unset: calls have no camera.
    std::function<std::shared_ptr<ClassicVideoMedia>(ByteView callID, ByteView callerShare, ByteView calleeShare,
                                                     bool isCaller, std::shared_ptr<VoiceDatagramEndpoint> udp)>
        makeVideo;
    // The peer's shared screen likewise; unset: no screen is watched.
    std::function<std::shared_ptr<ClassicScreenMedia>(ByteView callID, ByteView callerShare, ByteView calleeShare,
                                                      bool isCaller, std::shared_ptr<VoiceDatagramEndpoint> udp)>
        makeScreen;

    // The relay of the account's server, the call tunnel of the account's
    // call identity, the relay's UDP path, the PulseAudio engine and the
    // cameras `camera` names.
    static ClassicVoiceNetwork live(asio::any_io_executor executor, std::shared_ptr<ClassicAccount> account,
                                    ClassicServerSettings server = ClassicServerSettings::current(),
                                    ClassicCameraSettings camera = cameraSettings());
    // The camera settings of this process, read on first use: the synthetic
    // camera when QEL_CAMERA is "synthetic", the system's cameras when it is
    // unset, empty or "system". Any other value is refused on the spot
    // (std::invalid_argument) rather than silently falling back.
    static const ClassicCameraSettings& cameraSettings();
    // The same reading of one value, for the settings above and for tests.
    static ClassicCameraSettings cameraSettings(const char* value);
    // Every operation fails with ClassicAccountError unsupported.
    static ClassicVoiceNetwork unavailable();
};

// The monotonic uptime and the sleeps of a call's waits: deadlines, the
// poll for the callee's answer and the final signal's watchdog.
class ClassicVoiceClock {
public:
    virtual ~ClassicVoiceClock() = default;
    virtual std::uint64_t uptimeNanos() = 0;
    // Throws when the waiting task is cancelled.
    virtual asio::awaitable<void> sleep(std::uint64_t nanoseconds) = 0;
};

class SystemVoiceClock final : public ClassicVoiceClock {
public:
    std::uint64_t uptimeNanos() override;
    asio::awaitable<void> sleep(std::uint64_t nanoseconds) override;
};

}  // namespace qel
