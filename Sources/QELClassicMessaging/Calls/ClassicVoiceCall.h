#pragma once

#include "QELActor/Actor.h"
#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"
#include "QELClassicAccount/Calls/Permits/ClassicVideoForeground.h"
#include "QELClassicAccount/Calls/Trace/ClassicVoiceTrace.h"
#include "QELClassicAccount/Calls/Tunnel/ClassicVoiceLine.h"
#include "QELClassicAccount/Calls/UDP/VoiceDatagramEndpoint.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"
#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel {

class ClassicCallScreen;
class ClassicCallVideo;

// Whether a call's worker has ended; on the mailbox's strand only.
class ClassicVoiceDone {
public:
    void finish();
    bool done() const noexcept { return done_; }
    // Returns once finish() has run; throws when the waiting task is cancelled.
    asio::awaitable<void> wait();

private:
    bool done_ = false;
    std::vector<Continuation<bool>> waiters_;
};

// The mailbox's one call: what the interface sees, the key shares until
// activation, the server's pairing token, the tasks working for the call
// and its line, UDP path and audio engine. Touched only on the mailbox's
// strand.
class ClassicVoiceCall {
public:
    static constexpr std::size_t shareLength = 32;
    static constexpr std::size_t maxEarlyStates = 8;

    // A call in phase connecting with a fresh random key share; `uptime` is
    // the first sign of life. Throws ClassicAccountError unsupported when no
    // random bytes could be drawn.
    ClassicVoiceCall(std::string peer, bool incoming, bool microphone, std::uint64_t uptime);
    ~ClassicVoiceCall();
    ClassicVoiceCall(const ClassicVoiceCall&) = delete;
    ClassicVoiceCall& operator=(const ClassicVoiceCall&) = delete;

    // `count` bytes of the system's secure random source; partial bytes are
    // wiped and ClassicAccountError unsupported thrown on failure.
    static Bytes random(std::size_t count);
    // Overwrites the own share and drops the peer's, overwritten too.
    void clearKeyShares();
    const UUID& id() const noexcept { return view.id; }
    bool incoming() const noexcept { return view.incoming; }
    ClassicVoicePhase phase() const noexcept { return view.phase; }

    ClassicVoiceSnapshot view;
    const std::shared_ptr<ClassicVoiceTrace> trace;
    Bytes share;
    std::optional<Bytes> remoteShare;
    std::optional<std::string> wireID;  // 32 lower-case hex digits
    std::optional<std::string> pair;    // 64 lower-case hex digits
    std::map<std::string, std::string> earlyStates;
    BackgroundTask worker;
    const std::shared_ptr<ClassicVoiceDone> workerDone = std::make_shared<ClassicVoiceDone>();
    BackgroundTask timer;
    UUID deadlineGeneration;
    std::shared_ptr<ClassicVoiceLine> line;
    std::shared_ptr<ClassicVoiceMedia> media;
    std::shared_ptr<VoiceDatagramEndpoint> udp;
    std::shared_ptr<ClassicCallVideo> camera;  // with a camera pipeline only
    std::shared_ptr<ClassicCallScreen> sharedScreen;  // with a screen pipeline only
    bool screenNegotiated = false;
    bool peerRetryFeature = false;
    bool videoNegotiated = false;
    bool retryAgreed = false;
    bool peerForcedTCP = false;
    bool sceneActive = true;
    std::uint64_t sceneAt = 0;
    bool answering = false;
    std::optional<bool> reportedSpeaker;
    std::uint64_t lastPacket = 0;
    bool ending = false;
    std::set<std::string> deferredRefreshIDs;
    bool visible = false;
};

}  // namespace qel
