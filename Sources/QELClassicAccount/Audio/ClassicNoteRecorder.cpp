/*
 * Turns the device's captured samples into one-second PCM pieces, driven by a clock task on the
 * recorder's strand. A start opens the device on the lane while the strand stays free, then
 * installs it and spawns the clock; each tick drains the capture buffer and decides whether the
 * recording goes on. Every ending passes through close(), which raises the generation so that
 * ticks, events and openings still in flight recognise themselves as stale. The pieces outlive an
 * ending until finish or cancel takes them, and a new start is refused until then.
 */
#include "QELClassicAccount/Audio/ClassicNoteRecorder.h"

#include "QELWire/Secret.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

namespace qel {

std::shared_ptr<ClassicNoteRecorder> ClassicNoteRecorder::make(asio::any_io_executor executor,
                                                               PulseVoiceSettings settings, MakeDevice makeDevice) {
    if (!makeDevice) {
        // Keeps the settings inside the factory, because each start makes a new device from them.
        makeDevice = [settings = std::move(settings)]() -> std::shared_ptr<VoiceDevice> {
            return std::make_shared<PulseVoiceDevice>(captureSamples, true, settings);
        };
    }
    // Opening waits for the sound server and the session's permission check.
    return make(std::move(executor), std::move(makeDevice), std::make_shared<SystemChannelClock>(),
                VoiceDeviceLane::ownThread());
}

std::shared_ptr<ClassicNoteRecorder> ClassicNoteRecorder::make(asio::any_io_executor executor, MakeDevice makeDevice,
                                                               std::shared_ptr<ChannelClock> clock, Aside aside) {
    // Copies the executor here, before the next statement moves it away.
    if (!aside) aside = [executor](std::function<void()> work) { asio::post(executor, std::move(work)); };
    // Uses new because the constructor is private and make_shared could not reach it.
    std::shared_ptr<ClassicNoteRecorder> recorder(
        new ClassicNoteRecorder(std::move(executor), std::move(makeDevice), std::move(clock), std::move(aside)));
    // Posted, since the lane may report under the lock of the one who pushed.
    std::weak_ptr<ClassicNoteRecorder> weak = recorder;
    // The recorder owns the lane and the lane keeps this callback, so a strong reference would
    // form a cycle and the recorder would never be destroyed.
    recorder->lane_->setReport([weak, strand = recorder->strand_](std::exception_ptr error) {
        asio::post(strand, [weak, error] {
            if (auto self = weak.lock()) self->laneFailed(error);
        });
    });
    return recorder;
}

ClassicNoteRecorder::ClassicNoteRecorder(asio::any_io_executor executor, MakeDevice makeDevice,
                                         std::shared_ptr<ChannelClock> clock, Aside aside)
    : makeDevice_(std::move(makeDevice)),
      clock_(std::move(clock)),
      strand_(asio::make_strand(std::move(executor))),
      lane_(VoiceDeviceLane::make(std::move(aside))) {}

// May run on whichever thread drops the last reference, so the cancel is posted with the task
// moved into it and needs nothing of the recorder.
ClassicNoteRecorder::~ClassicNoteRecorder() {
    // The clock task's signal may be emitted only on the strand; the task
    // also ends by itself once it finds the recorder gone.
    if (ticker_.running()) asio::post(strand_, [task = std::move(ticker_)]() mutable { task.cancel(); });
    if (device_) retire(std::move(device_));
    wipeAll();
}

asio::awaitable<void> ClassicNoteRecorder::start(std::int64_t limit, Report report, Ended ended) {
    auto self = shared_from_this();
    // The captured self keeps the recorder alive while the coroutine is suspended.
    auto body = [self, limit, report = std::move(report), ended = std::move(ended)]() mutable -> asio::awaitable<void> {
        auto starting = self->startHere(limit, std::move(report), std::move(ended));
        co_await std::move(starting);
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

asio::awaitable<void> ClassicNoteRecorder::startHere(std::int64_t limit, Report report, Ended ended) {
    // Pieces left by a recording that ended by itself also block a new start, so they cannot be
    // mixed with the next one or lost.
    if (device_ || opening_ || !pieces_.empty() || !piece_.empty() || limit < 1) {
        throw ClassicVoiceError(ClassicVoiceError::Code::alreadyStarted);
    }
    const std::uint64_t generation = ++generation_;
    openingEvent_.reset();
    // A hole of an earlier recording that left no pieces is not this one's.
    holed_ = false;
    // If the factory throws, nothing has been opened or installed yet and the recorder stays idle.
    std::shared_ptr<VoiceDevice> device = makeDevice_();
    std::weak_ptr<ClassicNoteRecorder> weak = weak_from_this();
    auto strand = strand_;
    // The handler touches no state itself: it only posts to the strand. It carries the generation
    // so that a late event of an earlier device cannot end a newer recording.
    VoiceDevice::EventHandler handler = [weak, strand, generation](VoiceDeviceEvent event) {
        asio::post(strand, [weak, generation, event] {
            if (auto self = weak.lock()) self->onEvent(generation, event);
        });
    };
    // The sound server may take its whole deadline: the strand goes on
    // meanwhile. A device that opens after its start has gone is closed where
    // it opened.
    auto install = [this, device, handler = std::move(handler)](Continuation<bool> opened) mutable {
        // Set before the push, so that a lane failure or a close() finds the waiting start and can
        // end it.
        opening_ = opened;
        lane_->push([device, handler = std::move(handler), opened]() mutable {
            try {
                device->open(true, false, std::move(handler));
            } catch (...) {
                // Closes the device here on the lane before the start learns of the error, so the
                // strand has no device left to retire.
                device->close();
                opened.fail(std::current_exception());
                return;
            }
            if (!opened.resume(true)) device->close();
        });
    };
    std::exception_ptr failure;
    try {
        auto opening = suspend<bool>(std::move(install));
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a close the generation differs, and opening_ may already belong to a newer start,
    // which must not be cleared.
    if (generation == generation_) opening_ = {};
    if (failure) std::rethrow_exception(failure);
    if (generation != generation_) {
        // Finished, cancelled or started again after the device had opened.
        retire(std::move(device));
        throw ClassicVoiceError(ClassicVoiceError::Code::alreadyStarted);
    }
    begin(limit, generation, std::move(device), std::move(report), std::move(ended));
    // What the device raised while it opened is handled as if it came now.
    if (const auto event = std::exchange(openingEvent_, std::nullopt)) {
        // Posted after begin(), when device_ is set, so an interruption during the opening ends
        // the recording through the normal path and `ended` is called.
        asio::post(strand_, [weak, generation, event = *event] {
            if (auto self = weak.lock()) self->onEvent(generation, event);
        });
    }
}

asio::awaitable<std::vector<Bytes>> ClassicNoteRecorder::finish() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<std::vector<Bytes>> {
        if (self->device_) {
            // Fetches what arrived since the last tick, still within the limit. It has to come
            // before close(), which gives the device away.
            self->drain();
            // Dropped after the last tick: the same hole as one a tick finds.
            if (self->device_->capture().dropped() > 0) self->holed_ = true;
        }
        self->close();
        // The exchange clears the mark, so after this failure the recorder can be started again.
        if (std::exchange(self->holed_, false)) {
            self->wipeAll();
            throw ClassicVoiceError(ClassicVoiceError::Code::unavailable);
        }
        co_return self->takePieces();
    };
    auto hop = onStrand(strand_, std::move(body));
    co_return co_await std::move(hop);
}

// Closes first, so nothing can add samples after the wipe.
asio::awaitable<void> ClassicNoteRecorder::cancel() {
    auto self = shared_from_this();
    auto body = [self]() -> asio::awaitable<void> {
        self->close();
        self->wipeAll();
        self->holed_ = false;
        co_return;
    };
    auto hop = onStrand(strand_, std::move(body));
    co_await std::move(hop);
}

void ClassicNoteRecorder::wipe(std::vector<Bytes>& pieces) {
    // Zeroes before clearing, since clear() alone frees the memory with the audio still in it.
    for (Bytes& piece : pieces) Secret::wipe(piece);
    pieces.clear();
}

void ClassicNoteRecorder::begin(std::int64_t limit, std::uint64_t generation, std::shared_ptr<VoiceDevice> device,
                                Report report, Ended ended) {
    std::weak_ptr<ClassicNoteRecorder> weak = weak_from_this();
    device_ = std::move(device);
    limit_ = limit;
    report_ = std::move(report);
    ended_ = std::move(ended);
    frames_ = 0;
    ticks_ = 0;
    silent_ = 0;
    peak_ = 0;
    // Reserves the whole piece up front, so that growth does not leave unwiped copies of the audio
    // in freed buffers.
    piece_.reserve(pieceBytes);

    auto clock = clock_;
    // Holds only a weak reference while it sleeps, so the clock does not keep an abandoned
    // recorder alive.
    ticker_ = BackgroundTask::spawn(strand_, [weak, clock, generation]() -> asio::awaitable<void> {
        for (;;) {
            auto sleeping = clock->sleep(clock->now() + tickNanoseconds);
            co_await std::move(sleeping);
            auto self = weak.lock();
            if (!self) co_return;
            self->onTick(generation);
            // A tick that ended the recording ends the clock with it.
            if (self->generation_ != generation) co_return;
        }
    });
}

void ClassicNoteRecorder::onEvent(std::uint64_t generation, VoiceDeviceEvent event) {
    // A route change does not disturb a recording; any other event ends it as interrupted.
    if (generation != generation_ || event == VoiceDeviceEvent::routeChanged) return;
    if (!device_) {
        // Still opening: keeps the latest event for startHere to replay. With no start waiting,
        // the event is dropped.
        if (opening_) openingEvent_ = event;
        return;
    }
    stop(End::interrupted);
}

void ClassicNoteRecorder::laneFailed(std::exception_ptr error) {
    if (opening_) {
        Continuation<bool> opening = std::exchange(opening_, {});
        opening.fail(error);
        return;
    }
    // With neither an opening nor a device, the error came from work such as a late close and
    // changes nothing.
    if (device_) stop(End::failed);
}

void ClassicNoteRecorder::onTick(std::uint64_t generation) {
    if (generation != generation_ || !device_) return;
    const std::int64_t before = frames_;
    drain();
    // Checked before the limit, so a recording that fills up with a hole in it ends as failed. The
    // mark must be set before stop() retires the device, because finish() can no longer ask it
    // then.
    ++ticks_;
    // A hole in the note is no note: said, never kept quietly, and the
    // pieces are never handed over.
    if (device_->capture().dropped() > 0) {
        holed_ = true;
        return stop(End::failed);
    }
    if (frames_ == before) {
        // Counts consecutive empty ticks: 150 of them at 20 ms make 3 s, and a single tick with
        // samples starts the count again.
        ++silent_;
        if (before >= limit_) return stop(End::limit);
        if (silent_ >= silentTicks) return stop(End::failed);
    } else {
        silent_ = 0;
        if (frames_ >= limit_) return stop(End::limit);
    }
    if (ticks_ % reportTicks == 0) {
        // The level is the loudest sample since the last report: a peak of 16384 gives 0.5.
        // Resetting the peak makes each report cover its own five ticks.
        const Progress progress{frames_, std::min(static_cast<double>(peak_) / 32768.0, 1.0)};
        peak_ = 0;
        if (report_) report_(progress);
    }
}

void ClassicNoteRecorder::drain() {
    std::array<std::int16_t, blockSamples> samples{};
    std::array<std::uint8_t, blockSamples * 2> bytes{};
    // Loops until the buffer has no more to give, so a late tick catches up on several blocks.
    while (frames_ < limit_ && device_) {
        if (device_->capture().take(samples, true) == 0) break;
        // Cuts the last block at the limit: with a limit of 16100, fifty blocks give 16000 and the
        // next contributes only 100 samples.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(limit_ - frames_, blockSamples));
        for (std::size_t i = 0; i < n; ++i) {
            // Widened to 32 bits first, because the magnitude of -32768 does not fit in 16.
            const std::int32_t magnitude = std::abs(static_cast<std::int32_t>(samples[i]));
            peak_ = std::max(peak_, magnitude);
            // Low byte first whatever the host's byte order: -2 is 0xFFFE and is stored as FE, FF.
            const auto value = static_cast<std::uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
        append(bytes.data(), 2 * n);
        // The stack buffers held recorded audio too, so they are zeroed after each block.
        qel_crypto_cleanse(samples.data(), sizeof(samples));
        qel_crypto_cleanse(bytes.data(), sizeof(bytes));
        frames_ += static_cast<std::int64_t>(n);
    }
}

// Fills the current piece up to its reserved size and starts the next one
// there, so appending never moves recorded audio to a larger buffer.
void ClassicNoteRecorder::append(const std::uint8_t* bytes, std::size_t count) {
    // A full block is 640 bytes, so fifty fill a piece exactly; input that does not fit is split
    // over two pieces.
    while (count > 0) {
        const std::size_t room = pieceBytes - piece_.size();
        const std::size_t n = std::min(room, count);
        piece_.insert(piece_.end(), bytes, bytes + n);
        bytes += n;
        count -= n;
        if (piece_.size() >= pieceBytes) {
            pieces_.push_back(std::move(piece_));
            piece_ = Bytes();
            piece_.reserve(pieceBytes);
        }
    }
}

// Ends a recording the owner did not end itself. The callbacks are taken out first because close()
// clears them, and called last, when the recorder has already let go of its device. The pieces
// remain for finish().
void ClassicNoteRecorder::stop(End reason) {
    Report report = std::move(report_);
    Ended ended = std::move(ended_);
    close();
    if (report) report(Progress{frames_, 0});
    if (ended) ended(reason);
}

// Drops the callbacks without calling them, so an owner who finishes or cancels gets no `ended`.
// With nothing running it only raises the generation.
void ClassicNoteRecorder::close() {
    ++generation_;
    ticker_.cancel();
    report_ = nullptr;
    ended_ = nullptr;
    // A start still waiting for its device ends now.
    if (opening_) {
        opening_.fail(ClassicVoiceError(ClassicVoiceError::Code::alreadyStarted));
        opening_ = {};
    }
    if (device_) retire(std::move(device_));
}

void ClassicNoteRecorder::retire(std::shared_ptr<VoiceDevice> device) {
    // The job owns its reference to the device and needs nothing of the recorder, so the
    // destructor can use it too.
    lane_->push([device = std::move(device)] { device->close(); });
}

std::vector<Bytes> ClassicNoteRecorder::takePieces() {
    // The unfinished piece goes last to keep the order. Both fields are then reset, since a later
    // start requires them empty.
    if (!piece_.empty()) pieces_.push_back(std::move(piece_));
    piece_ = Bytes();
    std::vector<Bytes> pieces = std::move(pieces_);
    pieces_ = {};
    return pieces;
}

void ClassicNoteRecorder::wipeAll() {
    // Moves the unfinished piece into the list, so the wipe below reaches its bytes as well.
    if (!piece_.empty()) pieces_.push_back(std::move(piece_));
    Secret::wipe(piece_);
    piece_ = Bytes();
    wipe(pieces_);
}

}  // namespace qel
