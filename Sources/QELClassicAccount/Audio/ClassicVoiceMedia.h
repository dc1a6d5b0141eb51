#pragma once

#include "QELActor/Actor.h"
#include "QELClassicAccount/Audio/PulseVoiceDevice.h"
#include "QELClassicAccount/Audio/VoiceDevice.h"
#include "QELClassicAccount/Audio/VoiceDeviceLane.h"
#include "QELClassicAccount/Calls/Trace/ClassicVoiceTrace.h"
#include "QELClassicAccount/Calls/UDP/VoiceDatagramEndpoint.h"
#include "QELClassicAccount/Calls/Voice/ClassicRelayProof.h"
#include "QELClassicAccount/Calls/Voice/ClassicVoiceLag.h"
#include "QELClassicAccount/Calls/Voice/ClassicVoicePackets.h"
#include "QELClassicAccount/Calls/Voice/ClassicVoicePlayout.h"
#include "QELWire/Bytes.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qel {

class ClassicVoiceUDP;

// The audio engine of one active call. Every 20 ms it plays one frame of the
// peer's audio from the playout buffer, takes one frame from the
// microphone, seals it and sends it over the call's UDP path or, through a
// queue of the newest 8 packets and one writer task, to the send function
// that carries it through the call tunnel. The route between the two (proof
// mode: the tunnel until a proof answer comes back over UDP, back after 2 s
// without one; legacy mode: UDP, the tunnel for good after 3 s of UDP
// silence) and the deaf watch live here too. A broken device (also device
// work that fails aside, or that no thread could be made for), a failing
// tunnel send or 3 s without microphone frames end the engine, reported
// once through the failure callback.
//
// All state sits under one control lock; public operations take it, so
// none may be called from the engine's own callbacks. Device events and the
// UDP down listener hop onto the executor; pathChanged, receivedAudio and
// the loudspeaker callback run one after the other on a strand of it; the
// failure callback is posted to it. Everything that may wait on the sound
// server (opening, reopening after a mute, a resume or a reset, closing,
// suspending, the loudspeaker switch and its questions) runs aside, one
// piece after another, never under the control lock nor on the caller's
// thread; meanwhile the ticks go on without a device.
class ClassicVoiceMedia : public std::enable_shared_from_this<ClassicVoiceMedia> {
public:
    using Clock = std::function<std::uint64_t()>;
    using MakeDevice = std::function<std::shared_ptr<VoiceDevice>()>;
    using Send = std::function<asio::awaitable<void>(Bytes packet)>;
    using Failed = std::function<void()>;
    using Flag = std::function<void(bool)>;
    using SpeakerCallback = std::function<void(std::optional<bool>)>;

    static constexpr std::uint64_t tickNanos = 20'000'000ULL;
    static constexpr int missingCaptureLimit = 150;
    static constexpr std::size_t tunnelQueue = 8;

    struct SpeakerState {
        std::optional<bool> local;
        std::optional<bool> report;
    };

    // The writer task of a finished capture: ended() returns once the
    // writer has ended (a send in progress has gone or failed; packets still
    // queued are dropped).
    class Drain {
    public:
        asio::awaitable<void> ended();
        bool done() const;
        // From the writer, once.
        void finish();

    private:
        mutable std::mutex lock_;
        bool done_ = false;
        std::vector<std::function<void()>> waiters_;
    };

    // Throws ClassicVoiceError invalidFrame for a call identifier that is not
    // 16 bytes or shares that are not 32. Without `automaticClock` nothing
    // ticks by itself: the owner calls advance(). The device's work runs on a
    // thread of its own unless setAside() says otherwise.
    static std::shared_ptr<ClassicVoiceMedia> make(asio::any_io_executor executor, ByteView callID,
                                                   ByteView callerShare, ByteView calleeShare, bool isCaller,
                                                   bool automaticClock, Clock clock, MakeDevice makeDevice);
    // The production engine: the system clock ticking every 20 ms and a
    // PulseAudio device with 100 ms of capture (and two of the server's
    // capture fragments more) that does not yield the audio session. Past
    // that the device drops the oldest samples, which keeps the delay of a
    // microphone that runs ahead of the ticks bounded. `makeDevice`, when
    // given, makes the devices instead of the sound server's.
    static std::shared_ptr<ClassicVoiceMedia> make(asio::any_io_executor executor, ByteView callID,
                                                   ByteView callerShare, ByteView calleeShare, bool isCaller,
                                                   PulseVoiceSettings settings = {}, MakeDevice makeDevice = {});

    // Whether the microphone may be used: true when the sound server answers
    // and offers the settings' capture source (its default source when none
    // is named). Never fails: a server that cannot be reached within the
    // settings' timeout gives false. The answer comes on the caller's
    // executor; the check runs on a thread of its own.
    static asio::awaitable<bool> requestMicrophone(PulseVoiceSettings settings = {});
    // The sequence of a well-formed audio packet, without cryptography.
    static std::optional<std::uint64_t> sequence(ByteView packet) { return ClassicVoicePackets::sequence(packet); }

    ~ClassicVoiceMedia();
    ClassicVoiceMedia(const ClassicVoiceMedia&) = delete;
    ClassicVoiceMedia& operator=(const ClassicVoiceMedia&) = delete;

    void record(std::shared_ptr<ClassicVoiceTrace> trace);
    void setForeground(bool foreground);
    void onSpeakerChange(SpeakerCallback callback);
    // Route set-up, before start(); a second call or one after start does
    // nothing. With `retry` the proof mode, else with `initialUDP` the
    // legacy mode; otherwise the endpoint is not kept and audio uses the
    // tunnel only.
    void configureUDP(std::shared_ptr<ClassicVoiceUDP> udp, bool retry, bool initialUDP, Flag pathChanged,
                      Flag receivedAudio);
    void configureRoute(std::shared_ptr<VoiceDatagramEndpoint> udp, bool retry, bool initialUDP, Flag pathChanged,
                        Flag receivedAudio);
    // Opens the device and starts ticking. Throws alreadyStarted when
    // started or closed, and the device's own error (the engine is then
    // closed).
    void start(bool microphone, Send send, Failed failed);
    // The same, with the device opened aside, so that a sound server that
    // hangs holds up neither the caller's strand nor the engine's lock. Closed
    // meanwhile, it throws alreadyStarted at once, without waiting for the
    // device; cancelled, it throws operation_aborted at once and the engine
    // is closed. Either way the device, once it has opened, is closed aside. A
    // mute or a loudspeaker choice asked while the device opens is applied to
    // it before it is used, and what the device reports meanwhile is handled
    // once the engine has started (so also for a reopening, and for a mute
    // asked after the device opened but before the start went on).
    asio::awaitable<void> startAside(bool microphone, Send send, Failed failed);
    // Where the device's work runs, one piece after another: a thread of its
    // own unless set, since the sound server may take its whole deadline.
    using Aside = VoiceDeviceLane::Aside;
    void setAside(Aside aside);
    // One audio packet that came through the tunnel; false when it does not
    // open (foreign, forged, repeated, too old) or the engine is not started.
    bool receive(ByteView packet);
    // Returns at once; the device reopens aside (the microphone stays unread
    // while muted). Ignored before start.
    void setMuted(bool muted);
    // Ends once the device has taken the request and been asked where it now
    // plays, on the caller's executor. Throws unavailable before start, while
    // interrupted or without a device; the device's error unchanged. Asked
    // while a device opens, it is applied to that device.
    asio::awaitable<void> setSpeaker(bool on);
    SpeakerState speakerState();
    // The peer's audio has lagged more than 5 s for 5 s.
    bool isVoiceBacklogged();
    bool isSendingUDP();
    bool canCarryCamera();
    // The peer sends its audio through the tunnel: the legacy mode leaves
    // UDP for good; the proof mode lets the proofs decide.
    void peerChoseTCP();
    // One 20 ms tick; the automatic clock calls it on its own.
    void advance();
    // Ends everything, the device closing aside; also done when the engine
    // is released.
    void close();
    // Stops the engine but lets the writer send what is queued; none when
    // the engine never started.
    std::shared_ptr<Drain> finishCapture();

private:
    struct Outgoing {
        std::uint64_t revision;
        Bytes packet;
    };

    ClassicVoiceMedia(asio::any_io_executor executor, ClassicVoicePackets packets, bool automaticClock, Clock clock,
                      MakeDevice makeDevice);

    // All with control_ held.
    bool startedLocked() const { return started_; }
    // The rest of a start once the device is open.
    void beginLocked(Send send);
    VoiceDevice::EventHandler deviceHandler(std::uint64_t revision);
    // start()'s own opening, in place.
    void openDeviceLocked();
    // Lets go of the device (closed aside) and opens another aside.
    void reopenLocked();
    // Handles what the device raised while it opened, now that it is in use.
    void replayOpeningEventsLocked();
    // Hands the device to the lane to be closed there.
    void retireLocked();
    void handleLocked(VoiceDeviceEvent event);
    void advanceLocked();
    void failLocked();
    void closeLocked(bool cancelWriter);
    // `playing`: what the device said of the loudspeaker just now.
    void publishSpeakerLocked(std::optional<bool> playing);

    // On the lane, without control_. Opens a device for the device revision
    // `revision` with the microphone as the engine wants it, again while that
    // changes during the opening, and adopts it; false when the revision is
    // stale (the device is then closed). Throws the device's error.
    bool openAside(std::uint64_t revision);
    void speakerAside(bool on);
    void refreshSpeakerAside(std::uint64_t revision);
    void switchTransportLocked(bool udp, ClassicVoiceTrace::Code code);
    void startRouteLocked();
    void maintainUDPLocked(std::uint64_t now);
    void acceptUDPLocked(ByteView packet, std::uint64_t now);
    void expireLocked(std::uint64_t now);
    void acceptAudioLocked(ByteView packet, std::uint64_t now, bool udp);
    void enqueueLocked(Bytes packet);
    void raise(std::function<void()> callback);

    // What the writer waits on, shared with it so that it outlives the
    // engine; touched only on writerStrand_.
    struct Writer {
        explicit Writer(asio::strand<asio::any_io_executor> strand) : wake(std::move(strand)) {}
        asio::steady_timer wake;
        asio::cancellation_signal cancel;
    };

    // The writer, on writerStrand_.
    static asio::awaitable<void> write(std::weak_ptr<ClassicVoiceMedia> weak, std::shared_ptr<Writer> writer,
                                       std::shared_ptr<Drain> drain);
    void wakeWriter();
    void scheduleTick();

    const asio::any_io_executor executor_;
    const asio::strand<asio::any_io_executor> routeEvents_;
    const asio::strand<asio::any_io_executor> writerStrand_;
    const MakeDevice makeDevice_;
    const bool automaticClock_;
    const Clock clock_;

    mutable std::mutex control_;
    // Everything below is guarded by control_, except the two timers, which
    // live on their strands.
    std::optional<ClassicVoicePackets> packets_;
    std::shared_ptr<ClassicVoiceTrace> trace_;
    ClassicVoiceLag lag_;
    ClassicVoicePlayout playout_;
    std::shared_ptr<VoiceDevice> device_;
    bool started_ = false;
    bool opening_ = false;  // while startAside() opens the device
    // A device is being opened aside and will be adopted unless stale.
    bool deviceOpening_ = false;
    // Events of the current device raised before it was taken into use.
    std::vector<VoiceDeviceEvent> openingEvents_;
    // The start waiting for its device while startAside() opens it; a close
    // ends the wait at once.
    Continuation<bool> openingWait_;
    const std::shared_ptr<VoiceDeviceLane> lane_;
    bool closed_ = false;
    std::deque<Outgoing> outgoing_;
    bool outgoingFinished_ = false;
    bool writerCancelled_ = false;
    std::shared_ptr<Drain> writerDrain_;
    Send send_;
    Failed reportFailure_;
    bool permitted_ = false;
    bool muted_ = false;
    bool restoreSpeaker_ = false;
    std::optional<bool> observedSpeaker_;
    std::optional<bool> reportSpeaker_;
    struct Request {
        bool value;
        std::uint64_t at;
    };
    std::optional<Request> requestedSpeaker_;
    bool mayReportSpeaker_ = false;
    SpeakerCallback speakerCallback_;
    bool suspended_ = false;
    std::uint64_t revision_ = 0;
    std::uint64_t deviceRevision_ = 0;
    std::uint64_t tickGeneration_ = 0;
    int missingCapture_ = 0;
    // The route.
    std::shared_ptr<VoiceDatagramEndpoint> udp_;
    std::optional<ClassicRelayProof> retryProof_;
    bool sendingUDP_ = false;
    std::optional<std::uint64_t> legacyStarted_;
    bool proofAwaited_ = true;
    std::optional<VoiceDeafWatch> deafWatch_;
    bool foreground_ = true;
    bool heardLegacyUDP_ = false;
    std::optional<bool> announcedMute_;
    std::uint64_t announcedAt_ = 0;
    bool routeConfigured_ = false;
    Flag pathChanged_;
    Flag receivedAudio_;

    const std::shared_ptr<Writer> writer_;
    // On executor_'s tick strand.
    asio::strand<asio::any_io_executor> tickStrand_;
    asio::steady_timer tick_;
};

}  // namespace qel
