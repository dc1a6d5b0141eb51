/*
 * Runs the audio of one call: a tick plays a received frame, seals a captured one and sends it
 * over UDP or through a queue that a writer coroutine empties into the tunnel. control_ guards the
 * shared state, and methods ending in Locked expect it to be held. Except in start(), devices are
 * opened, switched and closed on a lane, whose work compares deviceRevision_ to notice that it was
 * overtaken. Packets from both routes land in one playout buffer. The route is configured before
 * the start, and a closed engine cannot be started again.
 */
#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"

#include "QELActor/Actor.h"
#include "QELActor/ChannelClock.h"
#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Audio/Detail/PulseLoop.h"
#include "QELClassicAccount/Calls/UDP/ClassicVoiceUDP.h"
#include "QELWire/Secret.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qel {

namespace {

using Code = ClassicVoiceError::Code;
using TraceCode = ClassicVoiceTrace::Code;

constexpr std::uint64_t speakerPatience = 29'999'999'999ULL;
constexpr std::uint64_t proofExpiry = 2'000'000'000ULL;
constexpr std::uint64_t firstProofWait = 2'000'000'000ULL;
constexpr std::uint64_t legacySilence = 3'000'000'000ULL;
constexpr std::uint64_t announceEvery = 250'000'000ULL;

// Connecting and looking up the source draw on one deadline. An exception counts as no source; one
// that escaped would end the process, because requestMicrophone runs this on a bare std::thread.
bool offersSource(const PulseVoiceSettings& settings) {
    try {
        const detail::PulseDeadline deadline(settings.timeout, settings.clock);
        detail::PulseLoop loop;
        if (!loop.connect(settings.server, deadline.left())) return false;
        detail::PulseLoop::Locked locked(loop);
        return loop.hasSource(settings.source, deadline.left());
    } catch (...) {
        return false;
    }
}

// A clock reading before `since` counts as not elapsed. Without the first test, now 5 and since 10
// would wrap to a huge unsigned difference and pass for a long wait.
bool elapsed(std::uint64_t now, std::uint64_t since, std::uint64_t span) { return now >= since && now - since >= span; }

}  // namespace

// Suspends until finish() has run, or goes on at once if it already has. The check and the push
// happen under one lock, so a finish() in between cannot miss the waiter.
asio::awaitable<void> ClassicVoiceMedia::Drain::ended() {
    auto install = [this](Continuation<bool> resume) {
        std::unique_lock guard(lock_);
        if (done_) {
            guard.unlock();
            resume.resume(true);
            return;
        }
        waiters_.push_back([resume] { resume.resume(true); });
    };
    auto waiting = suspend<bool>(std::move(install));
    co_await std::move(waiting);
}

bool ClassicVoiceMedia::Drain::done() const {
    std::lock_guard guard(lock_);
    return done_;
}

// May be called twice: by the writer at its end and by the completion handler of its co_spawn. The
// first call takes the waiters out under the lock and runs them outside it; later calls return
// early.
void ClassicVoiceMedia::Drain::finish() {
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard guard(lock_);
        if (done_) return;
        done_ = true;
        waiters.swap(waiters_);
    }
    for (auto& waiter : waiters) waiter();
}

// With automaticClock false no tick is scheduled, and the owner moves the engine on by calling
// advance(). The engine owns the lane, so the lane's report holds it weakly; a shared pointer
// there would keep both alive.
std::shared_ptr<ClassicVoiceMedia> ClassicVoiceMedia::make(asio::any_io_executor executor, ByteView callID,
                                                           ByteView callerShare, ByteView calleeShare, bool isCaller,
                                                           bool automaticClock, Clock clock, MakeDevice makeDevice) {
    ClassicVoicePackets packets(callID, callerShare, calleeShare, isCaller);
    std::shared_ptr<ClassicVoiceMedia> media(new ClassicVoiceMedia(executor, std::move(packets), automaticClock,
                                                                   std::move(clock), std::move(makeDevice)));
    // Device work that failed where nothing waited for it (a close, a
    // suspension, a loudspeaker question), or that could not be handed to a
    // thread at all: the device is no longer to be trusted, and the engine
    // ends as for a broken device. Posted, since the lane may report under
    // the control lock of the one who pushed.
    std::weak_ptr<ClassicVoiceMedia> weak = media;
    media->lane_->setReport([weak, executor](std::exception_ptr) {
        asio::post(executor, [weak] {
            if (auto self = weak.lock()) {
                std::lock_guard guard(self->control_);
                self->failLocked();
            }
        });
    });
    return media;
}

std::shared_ptr<ClassicVoiceMedia> ClassicVoiceMedia::make(asio::any_io_executor executor, ByteView callID,
                                                           ByteView callerShare, ByteView calleeShare, bool isCaller,
                                                           PulseVoiceSettings settings, MakeDevice makeDevice) {
    auto system = std::make_shared<SystemChannelClock>();
    Clock clock = [system] { return system->now(); };
    if (!makeDevice) {
        makeDevice = [settings = std::move(settings)]() -> std::shared_ptr<VoiceDevice> {
            return std::make_shared<PulseVoiceDevice>(1600, false, settings);
        };
    }
    return make(std::move(executor), callID, callerShare, calleeShare, isCaller, true, std::move(clock),
                std::move(makeDevice));
}

void ClassicVoiceMedia::setAside(Aside aside) { lane_->setAside(std::move(aside)); }

asio::awaitable<bool> ClassicVoiceMedia::requestMicrophone(PulseVoiceSettings settings) {
    auto install = [settings = std::move(settings)](Continuation<bool> answer) {
        // The check blocks on the sound server; it owns copies of all it uses.
        std::thread([settings, answer] { answer.resume(offersSource(settings)); }).detach();
    };
    auto asking = suspend<bool>(std::move(install));
    co_return co_await std::move(asking);
}

ClassicVoiceMedia::ClassicVoiceMedia(asio::any_io_executor executor, ClassicVoicePackets packets, bool automaticClock,
                                     Clock clock, MakeDevice makeDevice)
    : executor_(executor),
      routeEvents_(asio::make_strand(executor)),
      writerStrand_(asio::make_strand(executor)),
      makeDevice_(std::move(makeDevice)),
      automaticClock_(automaticClock),
      clock_(std::move(clock)),
      packets_(std::move(packets)),
      lane_(VoiceDeviceLane::make(VoiceDeviceLane::ownThread())),
      writer_(std::make_shared<Writer>(writerStrand_)),
      tickStrand_(asio::make_strand(executor)),
      tick_(tickStrand_) {}

// weak_from_this() is already expired here, so closeLocked posts no tick cancel; destroying the
// timer ends the wait. The device close and the writer cancel are still handed over, holding their
// own references.
ClassicVoiceMedia::~ClassicVoiceMedia() {
    std::lock_guard guard(control_);
    closeLocked(true);
}

// The strand keeps callbacks in the order they were raised, and posting runs them without control_
// held, so a callback may call back into the engine.
void ClassicVoiceMedia::raise(std::function<void()> callback) { asio::post(routeEvents_, std::move(callback)); }

void ClassicVoiceMedia::record(std::shared_ptr<ClassicVoiceTrace> trace) {
    std::lock_guard guard(control_);
    trace_ = std::move(trace);
}

void ClassicVoiceMedia::setForeground(bool foreground) {
    std::lock_guard guard(control_);
    foreground_ = foreground;
}

void ClassicVoiceMedia::onSpeakerChange(SpeakerCallback callback) {
    std::lock_guard guard(control_);
    speakerCallback_ = std::move(callback);
}

void ClassicVoiceMedia::configureUDP(std::shared_ptr<ClassicVoiceUDP> udp, bool retry, bool initialUDP,
                                     Flag pathChanged, Flag receivedAudio) {
    configureRoute(std::shared_ptr<VoiceDatagramEndpoint>(std::move(udp)), retry, initialUDP,
                   std::move(pathChanged), std::move(receivedAudio));
}

void ClassicVoiceMedia::configureRoute(std::shared_ptr<VoiceDatagramEndpoint> udp, bool retry, bool initialUDP,
                                       Flag pathChanged, Flag receivedAudio) {
    std::lock_guard guard(control_);
    // A late or second call is ignored without an error. routeConfigured_ is set even if no socket
    // is kept, so a first call without one settles the route too.
    if (started_ || !packets_ || routeConfigured_) return;
    routeConfigured_ = true;
    pathChanged_ = std::move(pathChanged);
    receivedAudio_ = std::move(receivedAudio);
    // Three outcomes: with retry the call begins on the tunnel and moves to UDP after a confirmed
    // proof, even if initialUDP is set as well; with initialUDP alone it sends over UDP from the
    // first tick; with neither the socket is not kept and the tunnel carries the call.
    if (udp && (retry || initialUDP)) {
        udp_ = std::move(udp);
        if (retry) {
            retryProof_ = ClassicRelayProof{};
            packets_->setRetry();
        } else {
            sendingUDP_ = true;
        }
    }
}

// Opens the device in place with control_ held, so the caller waits for it; startAside does this
// on the lane. A failed open closes the engine for good, since closeLocked drops packets_ and a
// second start then throws alreadyStarted.
void ClassicVoiceMedia::start(bool microphone, Send send, Failed failed) {
    std::lock_guard guard(control_);
    if (!packets_ || started_ || closed_ || opening_) throw ClassicVoiceError(Code::alreadyStarted);
    permitted_ = microphone;
    reportFailure_ = std::move(failed);
    try {
        openDeviceLocked();
    } catch (...) {
        closeLocked(true);
        throw;
    }
    beginLocked(std::move(send));
}

asio::awaitable<void> ClassicVoiceMedia::startAside(bool microphone, Send send, Failed failed) {
    std::uint64_t revision = 0;
    {
        std::lock_guard guard(control_);
        if (!packets_ || started_ || closed_ || opening_) throw ClassicVoiceError(Code::alreadyStarted);
        opening_ = true;
        permitted_ = microphone;
        reportFailure_ = std::move(failed);
        revision = ++deviceRevision_;
        missingCapture_ = 0;
        deviceOpening_ = true;
        openingEvents_.clear();
    }
    // The sound server may take its whole deadline to answer: the open runs
    // on the lane, never on the caller's strand or under control_. A close
    // or the caller's cancellation ends the wait at once; the lane closes the
    // device that opens too late (openAside finds the engine closed).
    std::weak_ptr<ClassicVoiceMedia> weak = weak_from_this();
    // Leaves the continuation in openingWait_, where closeLocked can fail it without waiting for
    // the lane. A close that came before this point found no continuation there, hence the look at
    // closed_.
    auto install = [weak, lane = lane_, revision](Continuation<bool> opened) {
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->control_);
            if (self->closed_) {
                opened.fail(ClassicVoiceError(Code::alreadyStarted));
                return;
            }
            self->openingWait_ = opened;
        }
        lane->push([weak, revision, opened] {
            auto self = weak.lock();
            if (!self) {
                opened.fail(ClassicVoiceError(Code::alreadyStarted));
                return;
            }
            try {
                opened.resume(self->openAside(revision));
            } catch (...) {
                {
                    std::lock_guard guard(self->control_);
                    if (revision == self->deviceRevision_) self->deviceOpening_ = false;
                }
                opened.fail(std::current_exception());
            }
        });
    };
    std::exception_ptr failure;
    try {
        auto opening = suspend<bool>(std::move(install));
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success, failure and cancellation alike. The bool from openAside is not looked
    // at; closed_ tells whether the engine can still start.
    std::lock_guard guard(control_);
    opening_ = false;
    openingWait_ = {};
    // A mute since the adoption may have sent the device to be reopened: the
    // start goes on, and the ticks wait for the new device.
    if (!failure && closed_) failure = std::make_exception_ptr(ClassicVoiceError(Code::alreadyStarted));
    if (failure) {
        // Also moves deviceRevision_ on, so an opening still running on the lane after a cancelled
        // wait finds itself outdated and closes its device.
        closeLocked(true);
        std::rethrow_exception(failure);
    }
    beginLocked(std::move(send));
    // Comes after beginLocked, because the replay discards the kept events while started_ is
    // false.
    replayOpeningEventsLocked();
}

// Loops until a device was opened with the wishes that hold at that moment. Example: it opens with
// microphone true, the user mutes meanwhile, the comparison fails, the device is closed and the
// next pass opens one with microphone false. Returns false if a close or a newer opening took
// over; an exception from open() is passed on after the device was closed.
bool ClassicVoiceMedia::openAside(std::uint64_t revision) {
    for (;;) {
        std::shared_ptr<VoiceDevice> device;
        VoiceDevice::EventHandler handler;
        bool microphone = false;
        bool speaker = false;
        {
            std::lock_guard guard(control_);
            if (revision != deviceRevision_ || closed_) return false;
            device = makeDevice_();
            handler = deviceHandler(revision);
            microphone = permitted_ && !muted_;
            speaker = restoreSpeaker_;
        }
        try {
            device->open(microphone, speaker, handler);
        } catch (...) {
            device->close();
            throw;
        }
        const std::optional<bool> playing = device->playingOnSpeaker();
        {
            std::lock_guard guard(control_);
            const bool current = revision == deviceRevision_ && !closed_;
            // A mute asked during the opening: this device opened the
            // microphone as it was wanted before, so it is never used.
            if (current && microphone == (permitted_ && !muted_) && speaker == restoreSpeaker_) {
                device_ = std::move(device);
                deviceOpening_ = false;
                missingCapture_ = 0;
                publishSpeakerLocked(playing);
                // A start still under way handles them once it has begun.
                if (started_) replayOpeningEventsLocked();
                return true;
            }
            // What this device raised stays for the next one: an
            // interruption of the session is not reported twice.
        }
        device->close();
    }
}

// Ties the events to one device revision, so what a retired device raises late is dropped. Posting
// keeps the device's thread from waiting for control_, and the weak pointer avoids a cycle through
// the device the engine owns.
VoiceDevice::EventHandler ClassicVoiceMedia::deviceHandler(std::uint64_t revision) {
    std::weak_ptr<ClassicVoiceMedia> weak = weak_from_this();
    asio::any_io_executor executor = executor_;
    return [weak, revision, executor](VoiceDeviceEvent event) {
        asio::post(executor, [weak, revision, event] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard guard(self->control_);
            if (revision != self->deviceRevision_ || self->closed_) return;
            // Raised before the device was taken into use: kept for then.
            if (self->deviceOpening_ || (self->opening_ && !self->started_)) {
                self->openingEvents_.push_back(event);
                return;
            }
            if (!self->started_) return;
            self->handleLocked(event);
        });
    };
}

void ClassicVoiceMedia::beginLocked(Send send) {
    started_ = true;
    send_ = std::move(send);
    if (trace_) trace_->path(sendingUDP_, TraceCode::other);
    if (udp_) startRouteLocked();
    writerDrain_ = std::make_shared<Drain>();
    std::weak_ptr<ClassicVoiceMedia> weak = weak_from_this();
    auto drain = writerDrain_;
    // The writer is spawned from its strand, never from here: spawned in
    // place on a thread that runs the executor, it would start at once and
    // wait for the control lock this thread holds. Posted, it starts once
    // start() has let go; a close in between is seen by its first look.
    asio::post(writerStrand_, [weak, drain, writer = writer_, strand = writerStrand_] {
        // The handler finishes the drain even if the coroutine ends by an exception, so nobody is
        // left waiting. It also holds the writer, whose cancellation signal has to outlive the
        // slot bound here.
        asio::co_spawn(strand, write(weak, writer, drain),
                       asio::bind_cancellation_slot(writer->cancel.slot(),
                                                    [drain, writer](std::exception_ptr) { drain->finish(); }));
    });
    if (automaticClock_) {
        // The timer is armed on its own strand and cancelled there too, because an asio timer must
        // not be used from two threads at once.
        asio::post(tickStrand_, [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->tick_.expires_after(std::chrono::nanoseconds(tickNanos));
            self->scheduleTick();
        });
    }
}

// On tickStrand_: one wait of the 20 ms clock, then the next. The deadline
// advances by whole ticks, so the pace does not drift with the work.
void ClassicVoiceMedia::scheduleTick() {
    std::weak_ptr<ClassicVoiceMedia> weak = weak_from_this();
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(control_);
        // A wait that has already expired can no longer be cancelled; its handler then finds
        // tickGeneration_ moved on by the close and ends the chain by not arming another.
        generation = tickGeneration_;
    }
    tick_.async_wait([weak, generation](std::error_code error) {
        if (error) return;
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard guard(self->control_);
            if (generation != self->tickGeneration_ || !self->started_) return;
            self->advanceLocked();
        }
        // Late ticks are caught up, not skipped: a tick due at 100 ms that is handled at 130 ms
        // sets the next for 120 ms, which fires at once.
        self->tick_.expires_at(self->tick_.expiry() + std::chrono::nanoseconds(tickNanos));
        self->scheduleTick();
    });
}

// Sends the queued tunnel packets one at a time, so they leave in order. It holds the engine
// strongly while looking at its state and lets go before both waits, so an idle or slow writer
// does not keep the engine alive.
asio::awaitable<void> ClassicVoiceMedia::write(std::weak_ptr<ClassicVoiceMedia> weak, std::shared_ptr<Writer> writer,
                                               std::shared_ptr<Drain> drain) {
    for (;;) {
        auto self = weak.lock();
        if (!self) break;
        std::optional<Outgoing> item;
        bool allowed = false;
        Send send;
        {
            std::lock_guard guard(self->control_);
            if (self->writerCancelled_) break;
            if (!self->outgoing_.empty()) {
                item = std::move(self->outgoing_.front());
                self->outgoing_.pop_front();
                // Drops what was sealed before a mute, an interruption or a close. A packet queued
                // at revision 4 is taken out unsent once setMuted has made it 5.
                allowed = self->started_ && item->revision == self->revision_;
                send = self->send_;
            } else if (self->outgoingFinished_) {
                break;
            }
        }
        if (!item) {
            // The wait does not run out by itself; wakeWriter ends it by cancelling the timer. A
            // packet queued after the look above is not missed: its cancel is posted to this same
            // strand and can run only once the wait is armed.
            writer->wake.expires_at(asio::steady_timer::time_point::max());
            self.reset();
            std::error_code error;
            auto waiting = writer->wake.async_wait(asio::redirect_error(asio::use_awaitable, error));
            co_await std::move(waiting);
            auto state = co_await asio::this_coro::cancellation_state;
            if (state.cancelled() != asio::cancellation_type::none) break;
            continue;
        }
        if (!allowed || !send) continue;
        self.reset();
        bool failed = false;
        try {
            auto sending = send(std::move(item->packet));
            co_await std::move(sending);
        } catch (...) {
            failed = true;
        }
        if (failed) {
            if (auto engine = weak.lock()) {
                // A send aborted by a close ends up here too; failLocked then finds no callback
                // and does nothing.
                asio::post(engine->executor_, [weak] {
                    if (auto again = weak.lock()) {
                        std::lock_guard guard(again->control_);
                        again->failLocked();
                    }
                });
            }
            break;
        }
    }
    drain->finish();
}

void ClassicVoiceMedia::wakeWriter() {
    asio::post(writerStrand_, [writer = writer_] { writer->wake.cancel(); });
}

void ClassicVoiceMedia::enqueueLocked(Bytes packet) {
    if (outgoingFinished_) return;
    // Tagged with the current revision for the check in write(). Past tunnelQueue packets the
    // oldest go first, so a slow tunnel loses old audio instead of building up delay.
    outgoing_.push_back({revision_, std::move(packet)});
    while (outgoing_.size() > tunnelQueue) outgoing_.pop_front();
    wakeWriter();
}

void ClassicVoiceMedia::openDeviceLocked() {
    const std::uint64_t r = ++deviceRevision_;
    missingCapture_ = 0;
    std::shared_ptr<VoiceDevice> device = makeDevice_();
    auto handler = deviceHandler(r);
    try {
        device->open(permitted_ && !muted_, restoreSpeaker_, std::move(handler));
    } catch (...) {
        device->close();
        throw;
    }
    device_ = std::move(device);
    publishSpeakerLocked(device_->playingOnSpeaker());
}

// The new revision makes the old device's events void, its close is queued on the lane ahead of
// the opening, and deviceOpening_ keeps the ticks going without a device. If a second reopening
// follows, the first finds its revision outdated and leaves the device to the second.
void ClassicVoiceMedia::reopenLocked() {
    const std::uint64_t r = ++deviceRevision_;
    retireLocked();
    missingCapture_ = 0;
    deviceOpening_ = true;
    // What the device raised before a start went on (a mute in the window
    // between the adoption and the start) is still to be handled: it stays
    // for the next device.
    std::weak_ptr<ClassicVoiceMedia> weak = weak_from_this();
    lane_->push([weak, r] {
        auto self = weak.lock();
        if (!self) return;
        try {
            self->openAside(r);
        } catch (...) {
            std::lock_guard guard(self->control_);
            if (r != self->deviceRevision_) return;
            self->deviceOpening_ = false;
            self->failLocked();
        }
    });
}

void ClassicVoiceMedia::replayOpeningEventsLocked() {
    // Emptied first, so the rest can be put back in order. With interrupted, resume and
    // routeChanged kept, resume starts a reopening, and routeChanged goes back into openingEvents_
    // for openAside to replay.
    std::vector<VoiceDeviceEvent> events = std::exchange(openingEvents_, {});
    for (auto event = events.begin(); event != events.end(); ++event) {
        // One of them may have closed the engine.
        if (!started_ || closed_) return;
        // Or sent the device to be reopened: the rest wait for the next one.
        if (deviceOpening_) {
            openingEvents_.insert(openingEvents_.end(), event, events.end());
            return;
        }
        handleLocked(*event);
    }
}

// Closing runs on the lane, not under control_. The lambda takes the engine's reference along, so
// device_ is empty at once while the device lives until it has been closed.
void ClassicVoiceMedia::retireLocked() {
    if (!device_) return;
    lane_->push([device = std::move(device_)] { device->close(); });
    device_.reset();
}

void ClassicVoiceMedia::handleLocked(VoiceDeviceEvent event) {
    switch (event) {
    case VoiceDeviceEvent::interrupted:
        // The ticks go on during an interruption, without playing or capturing. The new revision
        // drops tunnel packets still queued, and the fresh playout discards audio that would be
        // stale afterwards.
        suspended_ = true;
        ++revision_;
        if (device_) lane_->push([device = device_] { device->suspend(); });
        publishSpeakerLocked(std::nullopt);
        playout_ = ClassicVoicePlayout{};
        return;
    case VoiceDeviceEvent::resume:
        suspended_ = false;
        reopenLocked();
        return;
    case VoiceDeviceEvent::reset:
        // No reopening here, because the resume that ends the interruption brings one.
        if (suspended_) return;
        reopenLocked();
        return;
    case VoiceDeviceEvent::routeChanged: {
        std::weak_ptr<ClassicVoiceMedia> weak = weak_from_this();
        lane_->push([weak, r = deviceRevision_] {
            if (auto self = weak.lock()) self->refreshSpeakerAside(r);
        });
        return;
    }
    case VoiceDeviceEvent::unavailable: failLocked(); return;
    }
}

void ClassicVoiceMedia::advance() {
    std::lock_guard guard(control_);
    advanceLocked();
}

// One tick: upkeep of the route, then playback, then capture, then one sealed packet. The frame
// stays empty while muted, suspended, not permitted or without a device, and a packet is sealed
// all the same.
void ClassicVoiceMedia::advanceLocked() {
    // While a device opens aside the ticks go on without one: the route is
    // kept up, and packets without audio tell the peer the call goes on.
    if (!started_ || (!device_ && !deviceOpening_)) return;
    const std::uint64_t now = clock_();
    maintainUDPLocked(now);
    if (!started_) return;
    Bytes frame;
    if (!suspended_) {
        Bytes out = playout_.play();
        if (out.size() == ClassicVoicePlayout::frameBytes && device_ && device_->play(out) && playout_.voiceViaUDP() &&
            trace_) {
            trace_->mark(*playout_.voiceViaUDP() ? ClassicVoiceTrace::Event::outputUDP
                                                 : ClassicVoiceTrace::Event::outputTCP);
        }
        Secret::wipe(out);
        if (playout_.missingAfterStart() && trace_) trace_->gap();
        if (device_ && permitted_ && !muted_) {
            // The limit counts misses in a row: a captured frame starts the count over, and a miss
            // below the limit is sent as a frame of zeros.
            if (auto captured = device_->capturedFrame()) {
                frame = std::move(*captured);
                missingCapture_ = 0;
            } else if (++missingCapture_ >= missingCaptureLimit) {
                failLocked();
                return;
            } else {
                frame.assign(VoiceDevice::frameBytes, 0);
            }
        }
    }
    if (packets_) {
        Bytes packet;
        try {
            packet = packets_->seal(frame);
        } catch (...) {
            Secret::wipe(frame);
            failLocked();
            return;
        }
        if (sendingUDP_ && udp_) {
            udp_->send(packet, false);
        } else {
            enqueueLocked(std::move(packet));
        }
    }
    Secret::wipe(frame);
}

// Takes packets that came through the tunnel, whichever route is used for sending. While suspended
// the frame is discarded, but the packet still counts for the lag and the answer is true.
bool ClassicVoiceMedia::receive(ByteView packet) {
    std::lock_guard guard(control_);
    if (!started_ || !packets_) return false;
    auto opened = packets_->open(packet);
    if (!opened) return false;
    if (trace_) trace_->mark(ClassicVoiceTrace::Event::tcpIn);
    lag_.accepted(opened->sequence, (packet[3] & 1U) != 0, clock_());
    if (!suspended_) playout_.insert(opened->frame, opened->sequence, false);
    Secret::wipe(opened->frame);
    return true;
}

// The microphone is chosen when a device opens, so a change means a new device. While suspended
// the wish is just recorded, and the reopening on resume reads it. Without permission there is no
// microphone to change.
void ClassicVoiceMedia::setMuted(bool muted) {
    std::lock_guard guard(control_);
    if ((!started_ && !opening_) || muted == muted_) return;
    muted_ = muted;
    ++revision_;
    // An opening under way sees the new wish before its device is used.
    if (suspended_ || !permitted_ || deviceOpening_) return;
    reopenLocked();
}

// Returns after the lane has made the switch, or throws what the switch threw. The state is tested
// here to refuse early and again in speakerAside, since the engine may be closed or interrupted
// while the request waits on the lane.
asio::awaitable<void> ClassicVoiceMedia::setSpeaker(bool on) {
    {
        std::lock_guard guard(control_);
        if (!started_ && !opening_) throw ClassicVoiceError(Code::unavailable);
    }
    std::weak_ptr<ClassicVoiceMedia> weak = weak_from_this();
    auto install = [weak, lane = lane_, on](Continuation<bool> done) {
        lane->push([weak, on, done] {
            auto self = weak.lock();
            if (!self) {
                done.fail(ClassicVoiceError(Code::unavailable));
                return;
            }
            try {
                self->speakerAside(on);
            } catch (...) {
                done.fail(std::current_exception());
                return;
            }
            done.resume(true);
        });
    };
    auto switching = suspend<bool>(std::move(install));
    co_await std::move(switching);
}

void ClassicVoiceMedia::speakerAside(bool on) {
    std::shared_ptr<VoiceDevice> device;
    std::uint64_t revision = 0;
    {
        std::lock_guard guard(control_);
        if ((!started_ && !opening_) || closed_ || suspended_) throw ClassicVoiceError(Code::unavailable);
        if (!device_) {
            if (!deviceOpening_) throw ClassicVoiceError(Code::unavailable);
            // The lane runs one piece at a time, so the opening is still to
            // come: its device opens with this choice.
            restoreSpeaker_ = on;
            requestedSpeaker_ = Request{on, clock_()};
            return;
        }
        device = device_;
        revision = deviceRevision_;
    }
    device->setSpeaker(on);
    const std::optional<bool> playing = device->playingOnSpeaker();
    std::lock_guard guard(control_);
    requestedSpeaker_ = Request{on, clock_()};
    if (revision == deviceRevision_ && device == device_) {
        publishSpeakerLocked(playing);
    } else {
        // Replaced meanwhile: the next device opens with this choice.
        restoreSpeaker_ = on;
    }
}

// Checks the revision twice: before asking, to skip outdated work, and after, because the device
// may have been replaced while it was asked without the lock.
void ClassicVoiceMedia::refreshSpeakerAside(std::uint64_t revision) {
    std::shared_ptr<VoiceDevice> device;
    {
        std::lock_guard guard(control_);
        if (revision != deviceRevision_ || !started_ || suspended_ || !device_) return;
        device = device_;
    }
    const std::optional<bool> playing = device->playingOnSpeaker();
    std::lock_guard guard(control_);
    if (revision == deviceRevision_ && device == device_ && started_) publishSpeakerLocked(playing);
}

ClassicVoiceMedia::SpeakerState ClassicVoiceMedia::speakerState() {
    std::lock_guard guard(control_);
    return {observedSpeaker_, reportSpeaker_};
}

// Keeps two values: what the device plays on, and what may be reported, which stays empty until
// the device has confirmed a request. Example: after setSpeaker(true) an answer of false leaves
// the request open; a true before it lapses confirms it, and both values become true.
void ClassicVoiceMedia::publishSpeakerLocked(std::optional<bool> playing) {
    const std::optional<bool> c = suspended_ || !device_ ? std::nullopt : playing;
    if (requestedSpeaker_) {
        const std::uint64_t now = clock_();
        if (now >= requestedSpeaker_->at && now - requestedSpeaker_->at > speakerPatience) {
            requestedSpeaker_.reset();
        } else if (c && *c == requestedSpeaker_->value) {
            mayReportSpeaker_ = true;
            requestedSpeaker_.reset();
        }
    }
    std::optional<bool> h;
    // From the first confirmation until the close, restoreSpeaker_ follows the device's answers,
    // so a reopened device starts the way the last one played. An unknown answer leaves it as it
    // was.
    if (mayReportSpeaker_ && c) {
        h = c;
        restoreSpeaker_ = *c;
    }
    if (c == observedSpeaker_ && h == reportSpeaker_) return;
    observedSpeaker_ = c;
    reportSpeaker_ = h;
    if (speakerCallback_) {
        raise([callback = speakerCallback_, c] { callback(c); });
    }
}

bool ClassicVoiceMedia::isVoiceBacklogged() {
    std::lock_guard guard(control_);
    return lag_.backlogged(clock_());
}

bool ClassicVoiceMedia::isSendingUDP() {
    std::lock_guard guard(control_);
    return sendingUDP_;
}

// On a retry route sendingUDP_ already shows that UDP works, since a confirmed proof sets it; on
// any other route, audio must have been heard over UDP.
bool ClassicVoiceMedia::canCarryCamera() {
    std::lock_guard guard(control_);
    return started_ && sendingUDP_ && (retryProof_.has_value() || heardLegacyUDP_);
}

void ClassicVoiceMedia::peerChoseTCP() {
    std::lock_guard guard(control_);
    // Ignored on a retry route, where the proofs decide. Otherwise it is final: nothing switches
    // such a call back to UDP.
    if (udp_ && !retryProof_) switchTransportLocked(false, TraceCode::peer);
}

// Reports at most once. The callback is taken out before closeLocked, which would clear it, and is
// posted so that it runs without control_ held. After a close it is empty and this returns early.
void ClassicVoiceMedia::failLocked() {
    if (!reportFailure_) return;
    Failed failed = std::move(reportFailure_);
    closeLocked(true);
    asio::post(executor_, std::move(failed));
}

void ClassicVoiceMedia::close() {
    std::lock_guard guard(control_);
    closeLocked(true);
}

// Lets a send already under way end; packets still queued are taken out unsent, as the close
// changes revision_. The drain is null if the engine was never started.
std::shared_ptr<ClassicVoiceMedia::Drain> ClassicVoiceMedia::finishCapture() {
    std::lock_guard guard(control_);
    auto drain = writerDrain_;
    closeLocked(false);
    return drain;
}

// May run again, as when close() follows finishCapture() and then cancels the writer too. The
// three counters outdate work already under way: queued packets, device events and openings, and
// expired ticks.
void ClassicVoiceMedia::closeLocked(bool cancelWriter) {
    ++revision_;
    ++deviceRevision_;
    ++tickGeneration_;
    const bool wasStarted = started_;
    started_ = false;
    closed_ = true;
    if (wasStarted) {
        std::weak_ptr<ClassicVoiceMedia> weak = weak_from_this();
        if (!weak.expired()) {
            asio::post(tickStrand_, [weak] {
                if (auto self = weak.lock()) self->tick_.cancel();
            });
        }
    }
    if (cancelWriter) {
        writerCancelled_ = true;
        outgoing_.clear();
        asio::post(writerStrand_, [writer = writer_] {
            writer->cancel.emit(asio::cancellation_type::terminal);
            writer->wake.cancel();
        });
    }
    outgoingFinished_ = true;
    // A parked writer would otherwise not notice outgoingFinished_, and the drain would not end.
    if (!cancelWriter) wakeWriter();
    reportFailure_ = nullptr;
    if (udp_) {
        udp_->close();
        udp_.reset();
    }
    retryProof_.reset();
    deafWatch_.reset();
    pathChanged_ = nullptr;
    receivedAudio_ = nullptr;
    sendingUDP_ = false;
    speakerCallback_ = nullptr;
    observedSpeaker_.reset();
    reportSpeaker_.reset();
    requestedSpeaker_.reset();
    mayReportSpeaker_ = false;
    deviceOpening_ = false;
    openingEvents_.clear();
    // A start still waiting for its device goes on at once.
    if (openingWait_) {
        openingWait_.fail(ClassicVoiceError(Code::alreadyStarted));
        openingWait_ = {};
    }
    retireLocked();
    packets_.reset();
    playout_ = ClassicVoicePlayout{};
}

// The route.

void ClassicVoiceMedia::switchTransportLocked(bool udp, TraceCode code) {
    // A repeated choice is neither traced nor reported. Tunnel packets queued before a switch to
    // UDP are still sent, because revision_ stays the same.
    if (sendingUDP_ == udp) return;
    sendingUDP_ = udp;
    if (trace_) trace_->path(udp, code);
    if (pathChanged_) raise([callback = pathChanged_, udp] { callback(udp); });
}

void ClassicVoiceMedia::startRouteLocked() {
    const std::uint64_t now = clock_();
    legacyStarted_ = now;
    if (retryProof_) deafWatch_ = VoiceDeafWatch{now, 0};
    std::weak_ptr<ClassicVoiceMedia> weak = weak_from_this();
    asio::any_io_executor executor = executor_;
    auto packet = [weak](ByteView datagram) {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard guard(self->control_);
        self->acceptUDPLocked(datagram, self->clock_());
    };
    auto down = [weak, executor] {
        asio::post(executor, [weak] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard guard(self->control_);
            if (!self->started_) return;
            if (self->retryProof_) {
                self->retryProof_->confirmed.reset();
                self->retryProof_->acknowledged = self->retryProof_->sent;
            }
            self->switchTransportLocked(false, TraceCode::nosock);
        });
    };
    // Listening starts before the first challenge goes out, so that its answer finds a listener.
    udp_->listenForPackets(std::move(packet), std::move(down));
    maintainUDPLocked(now);
}

// Withdraws a confirmed proof that was not renewed in time. Confirmed at 5'000'000'000, it still
// holds at 6'999'999'999, and at 7'000'000'000 sending goes back to the tunnel.
void ClassicVoiceMedia::expireLocked(std::uint64_t now) {
    if (!retryProof_ || !retryProof_->confirmed || !elapsed(now, *retryProof_->confirmed, proofExpiry)) return;
    if (trace_) trace_->note(ClassicVoiceTrace::Reason::of(ClassicVoiceTrace::Reason::Kind::proofExpired));
    retryProof_->confirmed.reset();
    retryProof_->acknowledged = retryProof_->sent;
    switchTransportLocked(false, TraceCode::rtx);
}

void ClassicVoiceMedia::maintainUDPLocked(std::uint64_t now) {
    if (!udp_) return;
    if (retryProof_) {
        expireLocked(now);
        if (proofAwaited_ && legacyStarted_ && elapsed(now, *legacyStarted_, firstProofWait)) {
            proofAwaited_ = false;
            if (trace_) trace_->note(ClassicVoiceTrace::Reason::of(ClassicVoiceTrace::Reason::Kind::noProofYet));
        }
        if (deafWatch_ && deafWatch_->due(now, !foreground_ || suspended_)) udp_->restart();
        if (auto challenge = retryProof_->challenge(now); challenge && packets_) {
            try {
                Bytes proof = packets_->sealProof(*challenge);
                udp_->send(proof, true);
            } catch (const ClassicVoiceError&) {
                // Nothing goes out; the next challenge follows.
            }
        }
        return;
    }
    // Without proofs, silence is the sign of a dead route. Started at 1'000'000'000 with no UDP
    // audio, the call moves to the tunnel at 4'000'000'000 and stays there, since acceptUDPLocked
    // then ignores datagrams.
    if (sendingUDP_ && !heardLegacyUDP_ && legacyStarted_ && elapsed(now, *legacyStarted_, legacySilence)) {
        if (trace_) trace_->note(ClassicVoiceTrace::Reason::of(ClassicVoiceTrace::Reason::Kind::legacySilence));
        switchTransportLocked(false, TraceCode::noudp);
    }
}

// On a retry route the sequence number sorts the datagrams: below proofBase it is audio, from
// responseBase up an answer to a challenge sent from here, in between a challenge from the peer.
// The number is read before it is authenticated, so it must match what authenticatedProof returns.
void ClassicVoiceMedia::acceptUDPLocked(ByteView packet, std::uint64_t now) {
    if (!started_ || !udp_) return;
    if (retryProof_) {
        const auto s = ClassicVoicePackets::sequence(packet);
        if (s && *s >= ClassicVoicePackets::proofBase) {
            const auto proven = packets_ ? packets_->authenticatedProof(packet) : std::nullopt;
            if (proven != s) {
                if (trace_) trace_->count(ClassicVoiceTrace::Counter::udpBad);
                return;
            }
            expireLocked(now);
            if (*s >= ClassicVoicePackets::responseBase) {
                if (retryProof_->confirm(*s, now)) {
                    proofAwaited_ = false;
                    if (deafWatch_) *deafWatch_ = VoiceDeafWatch{now, 0};
                    if (trace_) {
                        trace_->mark(ClassicVoiceTrace::Event::proofIn);
                        trace_->count(ClassicVoiceTrace::Counter::proofConfirmed);
                    }
                    switchTransportLocked(true, TraceCode::rtok);
                } else if (trace_) {
                    trace_->count(ClassicVoiceTrace::Counter::udpBad);
                }
                return;
            }
            const std::uint64_t n = *s - ClassicVoicePackets::proofBase;
            // Challenge numbers have to rise: after 7, another 7 or a 6 is counted as bad and 8 is
            // answered. peer moves on before the sealing, so a number whose answer failed is not
            // tried again.
            if (n > retryProof_->peer) {
                retryProof_->peer = n;
                try {
                    Bytes answer = packets_->sealProof(*s + 0x400000000000ULL);
                    if (deafWatch_) *deafWatch_ = VoiceDeafWatch{now, 0};
                    if (trace_) trace_->mark(ClassicVoiceTrace::Event::proofIn);
                    udp_->send(answer, true);
                    return;
                } catch (const ClassicVoiceError&) {
                    // Counted below as a datagram that did nothing.
                }
            }
            if (trace_) trace_->count(ClassicVoiceTrace::Counter::udpBad);
            return;
        }
    } else if (!sendingUDP_) {
        return;
    }
    acceptAudioLocked(packet, now, true);
}

void ClassicVoiceMedia::acceptAudioLocked(ByteView packet, std::uint64_t now, bool udp) {
    auto opened = packets_ ? packets_->open(packet) : std::nullopt;
    if (!opened) {
        if (trace_) trace_->count(ClassicVoiceTrace::Counter::udpBad);
        return;
    }
    if (!retryProof_) heardLegacyUDP_ = true;
    if (deafWatch_) *deafWatch_ = VoiceDeafWatch{now, 0};
    if (trace_) trace_->mark(ClassicVoiceTrace::Event::udpIn);
    if (!suspended_) playout_.insert(opened->frame, opened->sequence, udp);
    Secret::wipe(opened->frame);
    const bool muted = (packet[3] & 1U) != 0;
    lag_.accepted(opened->sequence, muted, now);
    // A change of the mute flag is announced at once, an unchanged one at most every
    // announceEvery. Packets 20'000'000 apart are announced at 0 and next at 260'000'000, because
    // 240'000'000 is still too early.
    if (!announcedMute_ || *announcedMute_ != muted || elapsed(now, announcedAt_, announceEvery)) {
        announcedMute_ = muted;
        announcedAt_ = now;
        if (receivedAudio_) raise([callback = receivedAudio_, muted] { callback(muted); });
    }
}

}  // namespace qel
