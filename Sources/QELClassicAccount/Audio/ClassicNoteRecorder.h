#pragma once

#include "QELActor/Actor.h"
#include "QELActor/ChannelClock.h"
#include "QELClassicAccount/Audio/ClassicNoteRecording.h"
#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Audio/PulseVoiceDevice.h"
#include "QELClassicAccount/Audio/VoiceDevice.h"
#include "QELClassicAccount/Audio/VoiceDeviceLane.h"
#include "QELWire/Bytes.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qel {

// Records the microphone for voice notes and dictation: opens an audio
// device with the microphone only, pulls its 16 kHz mono 16-bit samples every
// 20 ms into one-second pieces of little-endian PCM (32,000 bytes; only the
// last may be shorter), reports the level and length every 100 ms, and ends
// by itself at the frame limit, on an interruption, after 3 s without
// samples or as soon as the device had to drop samples (the owner fell
// behind its capture buffer, or the sound server lost some: the note would
// have a hole). The pieces stay here until finish() hands them over or
// cancel() wipes them; a note with a hole is never handed over. One recorder
// per recording is the usual use; it may be started again after finish or
// cancel.
//
// An actor: its state is touched only on strand_. The device is opened and
// closed aside, on a lane of the recorder's own, never on the strand: the
// strand shares its thread with every mailbox, and a sound server that hangs
// would hold them all. A recorder destroyed while recording has its device
// closed aside, stops its clock and wipes what it recorded.
class ClassicNoteRecorder : public ClassicNoteRecording, public std::enable_shared_from_this<ClassicNoteRecorder> {
public:
    using MakeDevice = std::function<std::shared_ptr<VoiceDevice>()>;
    using Aside = VoiceDeviceLane::Aside;

    static constexpr std::uint64_t tickNanoseconds = 20'000'000;
    static constexpr std::size_t blockSamples = 320;
    static constexpr std::size_t pieceBytes = 32000;
    static constexpr std::int64_t reportTicks = 5;
    static constexpr std::int64_t silentTicks = 150;
    // The production device's capture buffer: one second, and two of the
    // server's capture fragments more.
    static constexpr std::size_t captureSamples = 16000;

    // Records from the sound server with the system clock; the device's work
    // runs on a thread of its own. `makeDevice`, when given, makes the
    // devices instead of the sound server's.
    static std::shared_ptr<ClassicNoteRecorder> make(asio::any_io_executor executor,
                                                     PulseVoiceSettings settings = {}, MakeDevice makeDevice = {});
    // Records from the devices `makeDevice` makes, ticking on `clock`; the
    // device's work runs where `aside` puts it (empty: posted to the
    // executor).
    static std::shared_ptr<ClassicNoteRecorder> make(asio::any_io_executor executor, MakeDevice makeDevice,
                                                     std::shared_ptr<ChannelClock> clock, Aside aside = {});
    ~ClassicNoteRecorder() override;
    ClassicNoteRecorder(const ClassicNoteRecorder&) = delete;
    ClassicNoteRecorder& operator=(const ClassicNoteRecorder&) = delete;

    // Opens a device aside and starts recording at most `limit` samples (at
    // least 1). Fails with ClassicVoiceError alreadyStarted while recording
    // or opening, while pieces are waiting for finish or cancel, for a limit
    // below 1, or at once when finish or cancel come during the opening (the
    // device, once open, is closed aside); with the device's error when it
    // cannot open (the recorder stays idle).
    asio::awaitable<void> start(std::int64_t limit, Report report, Ended ended) override;
    // Ends the recording and hands over every piece in order (none when
    // nothing was recorded); the caller wipes them when done. A recording
    // whose device dropped samples at any time since the start, also after
    // the last tick, has a hole: its pieces are wiped instead and finish
    // fails with ClassicVoiceError unavailable.
    asio::awaitable<std::vector<Bytes>> finish() override;
    // Ends the recording and zeroes every recorded byte.
    asio::awaitable<void> cancel() override;

    // Zeroes every piece in place, then empties the list.
    static void wipe(std::vector<Bytes>& pieces);

private:
    ClassicNoteRecorder(asio::any_io_executor executor, MakeDevice makeDevice, std::shared_ptr<ChannelClock> clock,
                        Aside aside);

    asio::awaitable<void> startHere(std::int64_t limit, Report report, Ended ended);
    void begin(std::int64_t limit, std::uint64_t generation, std::shared_ptr<VoiceDevice> device, Report report,
               Ended ended);
    void onEvent(std::uint64_t generation, VoiceDeviceEvent event);
    // Device work that threw where nothing waited for it, or that no thread
    // could be made for: a start waiting for its device fails with it, and a
    // recording under way ends as failed.
    void laneFailed(std::exception_ptr error);
    void onTick(std::uint64_t generation);
    void drain();
    void append(const std::uint8_t* bytes, std::size_t count);
    void stop(End reason);
    void close();
    // Hands the device to the lane to be closed there.
    void retire(std::shared_ptr<VoiceDevice> device);
    std::vector<Bytes> takePieces();
    void wipeAll();

    const MakeDevice makeDevice_;
    const std::shared_ptr<ChannelClock> clock_;
    asio::strand<asio::any_io_executor> strand_;
    const std::shared_ptr<VoiceDeviceLane> lane_;

    // Touched only on strand_.
    std::shared_ptr<VoiceDevice> device_;
    // The start waiting for its device to open aside; a close ends it.
    Continuation<bool> opening_;
    // What that device raised before it was taken into use.
    std::optional<VoiceDeviceEvent> openingEvent_;
    std::vector<Bytes> pieces_;
    Bytes piece_;
    std::int64_t frames_ = 0;
    std::int64_t limit_ = 0;
    std::int32_t peak_ = 0;
    std::int64_t ticks_ = 0;
    std::int64_t silent_ = 0;
    // The device dropped samples: the pieces have a hole, and finish wipes
    // them rather than hand them over.
    bool holed_ = false;
    // Raised by every start and close, so late ticks and events do nothing.
    std::uint64_t generation_ = 0;
    BackgroundTask ticker_;
    Report report_;
    Ended ended_;
};

}  // namespace qel
