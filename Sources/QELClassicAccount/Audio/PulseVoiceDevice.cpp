/*
 * Runs a call's microphone and playback as PulseAudio streams, with libpulse's callbacks moving
 * samples between the server and two sample buffers. Opening builds the connection in a local
 * object and hands it to the device only after its streams are ready; a failure on the way goes
 * through the same teardown as closing. Lost streams and a lost server go straight to the owner's
 * handler, while moved streams, port changes and cork requests pass through the shared audio
 * session, whose observer turns them into device events and resets the loudspeaker boost. Where
 * both locks are needed, the device's own is taken before the loop's.
 */
#include "QELClassicAccount/Audio/PulseVoiceDevice.h"

#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Audio/Detail/PulseCaptureFeed.h"
#include "QELClassicAccount/Audio/Detail/PulseLoop.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qel {

namespace {

using Code = ClassicVoiceError::Code;
using Reason = ClassicAudioNotice::RouteReason;

// At this rate 20 ms is 320 samples, which at two bytes each gives the 640 below, so the two
// constants have to change together.
constexpr std::uint32_t sampleRate = 16000;
// One 20 ms block of 16-bit samples.
constexpr std::uint32_t fragmentBytes = 640;

// The port's type decides when it is one of those listed; the name is looked at only for the rest.
// A port of unknown type called "analog-output-speaker" is thus the built-in speaker, while a
// headphones port stays headphones whatever its name says. The name search is case-sensitive, and
// "speaker" wins over "headphone" if both occur.
ClassicAudioPort::Kind kindOf(std::uint32_t type, const std::string& name) {
    switch (type) {
    case PA_DEVICE_PORT_TYPE_SPEAKER: return ClassicAudioPort::Kind::builtInSpeaker;
    case PA_DEVICE_PORT_TYPE_HEADPHONES:
    case PA_DEVICE_PORT_TYPE_HEADSET:
    case PA_DEVICE_PORT_TYPE_EARPIECE:
    case PA_DEVICE_PORT_TYPE_HANDSET: return ClassicAudioPort::Kind::headphones;
    case PA_DEVICE_PORT_TYPE_BLUETOOTH:
    case PA_DEVICE_PORT_TYPE_HANDSFREE: return ClassicAudioPort::Kind::bluetooth;
    case PA_DEVICE_PORT_TYPE_LINE: return ClassicAudioPort::Kind::lineOut;
    default: break;
    }
    // Older drivers leave the type unknown; their port names still say it.
    if (name.find("speaker") != std::string::npos) return ClassicAudioPort::Kind::builtInSpeaker;
    if (name.find("headphone") != std::string::npos) return ClassicAudioPort::Kind::headphones;
    return ClassicAudioPort::Kind::other;
}

// What one sink query found: the outputs and, for the loudspeaker, the name
// of a port that is the speaker.
struct SinkQuery {
    // The callback gets a single pointer as userdata, so the query carries the loop that must be
    // signalled once `done` is set.
    explicit SinkQuery(detail::PulseLoop* owner) : loop(owner) {}
    detail::PulseLoop* loop;
    bool done = false;
    bool found = false;
    std::uint32_t index = PA_INVALID_INDEX;
    std::vector<ClassicAudioPort> outputs;
    std::string speakerPort;
};

// libpulse calls this with eol 0 and an info for a sink, then once more with a nonzero eol and no
// info, at the end of the list or on an error. A failed question therefore ends with `done` true
// and `found` false. Later sinks are ignored once one was found.
void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<SinkQuery*>(userdata);
    if (info != nullptr && !query->found) {
        query->found = true;
        query->index = info->index;
        // A sink may have no ports at all, as virtual ones do; its own name then stands in for the
        // port's.
        if (info->active_port != nullptr) {
            const std::string name = info->active_port->name != nullptr ? info->active_port->name : "";
            query->outputs.push_back({kindOf(info->active_port->type, name), name});
        } else {
            const std::string name = info->name != nullptr ? info->name : "";
            // Searching backwards from position 0 can match only at the start, so "bluez_" further
            // inside a name does not count.
            const bool bluetooth = name.rfind("bluez_", 0) == 0;
            query->outputs.push_back(
                {bluetooth ? ClassicAudioPort::Kind::bluetooth : ClassicAudioPort::Kind::other, name});
        }
        // Looks through the ports that could be switched to, not just the active one, because the
        // result is what open and setSpeaker select. A port whose availability is unknown is
        // accepted, since many drivers cannot sense whether something is plugged in.
        for (std::uint32_t i = 0; i < info->n_ports; ++i) {
            const pa_sink_port_info* port = info->ports[i];
            const std::string name = port->name != nullptr ? port->name : "";
            if (port->available != PA_PORT_AVAILABLE_NO &&
                kindOf(port->type, name) == ClassicAudioPort::Kind::builtInSpeaker) {
                query->speakerPort = name;
                break;
            }
        }
    }
    if (eol != 0) {
        query->done = true;
        query->loop->signal();
    }
}

// Ignores whether the request succeeded; it only wakes a waiting thread, which then checks its own
// condition again. The userdata must be the loop itself, not a Live.
void onDone(pa_context*, int, void* userdata) { static_cast<detail::PulseLoop*>(userdata)->signal(); }

// The caller owns the list and must free it. The echo canceller is only a request: the stream also
// works on a server that does not apply the filter.
pa_proplist* phoneProperties() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
    pa_proplist_sets(properties, PA_PROP_FILTER_WANT, "echo-cancel");
    return properties;
}

}  // namespace

// One opening. Everything below is touched with the loop locked or from the
// loop's callbacks, which run with it locked.
struct PulseVoiceDevice::Live {
    Live(VoiceSampleFIFO& in, VoiceSampleFIFO& out, VoiceSpeakerBoost& speakerBoost, ClassicAudioSession& audio,
         std::shared_ptr<detail::PulseSinkQuestions> sinkQuestions)
        : capture(in),
          output(out),
          boost(speakerBoost),
          session(audio),
          questions(std::move(sinkQuestions)),
          feed(in) {}

    // Holding the loop's lock means that no callback is halfway through while the hooks are
    // removed. The lock is a local, so it is released before the members, the loop among them, are
    // destroyed.
    ~Live() {
        detail::PulseLoop::Locked locked(loop);
        handler = nullptr;
        // The members after the loop go before the loop itself: a server lost
        // in between must not reach them.
        loop.lost = nullptr;
        pa_context_set_subscribe_callback(loop.context(), nullptr, nullptr);
        // A sink answer still on its way must not reach this object.
        dropSinkAsk();
        // Goes through the addresses of the members so that each can be set to null. Either may
        // already be null: `record` without a microphone, both after an opening that failed early.
        for (pa_stream** stream : {&record, &playback}) {
            if (*stream == nullptr) continue;
            // The callbacks go before the disconnect, which moves the stream to the terminated
            // state; onStreamState would otherwise report this intended end as a lost device.
            pa_stream_set_state_callback(*stream, nullptr, nullptr);
            pa_stream_set_read_callback(*stream, nullptr, nullptr);
            pa_stream_set_write_callback(*stream, nullptr, nullptr);
            pa_stream_set_moved_callback(*stream, nullptr, nullptr);
            pa_stream_set_event_callback(*stream, nullptr, nullptr);
            pa_stream_disconnect(*stream);
            pa_stream_unref(*stream);
            *stream = nullptr;
        }
    }

    void notify(VoiceDeviceEvent event) {
        // One lost server can show up several times, through the loop's `lost` hook and through
        // the state of both streams; the flag lets only the first report out. Other events may
        // repeat.
        if (event == VoiceDeviceEvent::unavailable) {
            if (lostReported) return;
            lostReported = true;
        }
        if (handler) handler(event);
    }

    static void onStreamState(pa_stream* stream, void* userdata) {
        auto* live = static_cast<Live*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // Until `ready` is set, a failing stream only wakes the thread in awaitReady, and the
        // opening itself throws. Afterwards nobody waits for the state, so the owner must be told.
        if (live->ready && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
            live->notify(VoiceDeviceEvent::unavailable);
        }
        live->loop.signal();
    }

    static void onRead(pa_stream* stream, std::size_t, void* userdata) {
        auto* live = static_cast<Live*>(userdata);
        for (;;) {
            const void* data = nullptr;
            std::size_t count = 0;
            // A count of 0 means that the queue is empty, and then there is nothing to drop. A
            // hole has a count but no data and must still be dropped below, or the next peek would
            // return it again.
            if (pa_stream_peek(stream, &data, &count) < 0 || count == 0) return;
            // A hole (no data for `count` bytes) counts as samples lost.
            live->feed.chunk(data, count);
            pa_stream_drop(stream);
        }
    }

    // Plays what the output buffer holds, the rest of the request silence;
    // the buffer memory is the server's own pool.
    static void onWrite(pa_stream* stream, std::size_t requested, void* userdata) {
        auto* live = static_cast<Live*>(userdata);
        while (requested >= 2) {
            void* data = nullptr;
            // Clears the lowest bit so that only whole 16-bit samples are written: 641 bytes
            // become 640. The server may then lower the size further, which is why the request is
            // served in a loop.
            std::size_t size = requested & ~std::size_t{1};
            if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr || size < 2) return;
            const std::size_t n = size / 2;
            auto* samples = static_cast<std::int16_t*>(data);
            // Fewer samples than asked for is normal here. With 320 wanted and 200 taken, the
            // first 200 go through the boost and the other 120 are zeroed, so no leftover pool
            // memory is played.
            const std::size_t taken = live->output.take(std::span<std::int16_t>(samples, n), false);
            live->boost.render(samples, taken);
            std::memset(samples + taken, 0, (n - taken) * 2);
            if (pa_stream_write(stream, data, n * 2, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            // Subtracts what was written, capped so that the unsigned count cannot wrap. A request
            // for 1280 bytes answered with a 640-byte block leaves 640 for the next round.
            requested -= std::min(requested, n * 2);
        }
    }

    // A moved microphone does not change the outputs, so this posts a route change directly
    // without asking the sink anything.
    static void onRecordMoved(pa_stream*, void* userdata) {
        static_cast<Live*>(userdata)->session.post(
            {ClassicAudioNotice::Kind::routeChange, false, Reason::routeConfigurationChange});
    }

    static void onPlaybackMoved(pa_stream* stream, void* userdata) {
        auto* live = static_cast<Live*>(userdata);
        // The index is updated before the question, because askSink asks about this index and
        // onSubscription compares its events with it.
        live->sinkIndex = pa_stream_get_device_index(stream);
        live->askSink(Reason::newDeviceAvailable);
    }

    // Another phone stream asks this one to pause, and later to go on.
    static void onStreamEvent(pa_stream*, const char* name, pa_proplist*, void* userdata) {
        auto* live = static_cast<Live*>(userdata);
        // Only posts to the session and leaves the stream running. The observer reports the start
        // as interrupted and the end, posted here with its resume flag true, as resume; corking is
        // done by suspend().
        if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0) {
            live->session.post({ClassicAudioNotice::Kind::interruptionBegan, false, Reason::unknown});
        } else if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_UNCORK) == 0) {
            live->session.post({ClassicAudioNotice::Kind::interruptionEnded, true, Reason::unknown});
        }
    }

    static void onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
        auto* live = static_cast<Live*>(userdata);
        // One value packs both what changed and how, so each is masked out. Changes of other sinks
        // are ignored, but any change of this one, a new volume included, leads to a question.
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_CHANGE && index == live->sinkIndex) {
            live->askSink(Reason::routeConfigurationChange);
        }
    }

    // From a callback: asks for the sink's ports without waiting; the answer
    // updates the session's route.
    // A newer question replaces one still unanswered.
    void askSink(Reason reason) {
        // There is no sink to ask about until the playback stream has been given one.
        if (sinkIndex == PA_INVALID_INDEX) return;
        // The answer does not say why it was asked for, so the reason waits here for onSinkAnswer.
        // It belongs to the newest question only, as the older one is dropped on the next line.
        pending = reason;
        dropSinkAsk();
        // The callback gets `this`, which is why the destructor has to drop a question still open.
        sinkAsk = questions->ask(loop.context(), sinkIndex, &onSinkAnswer, this);
    }

    // With the loop locked: cancels the sink question still running, so its
    // callback is never called, and lets go of it.
    void dropSinkAsk() {
        if (!sinkAsk) return;
        sinkAsk->cancel();
        sinkAsk.reset();
    }

    static void onSinkAnswer(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* live = static_cast<Live*>(userdata);
        // The end marker and errors carry no sink, so a failed question leaves the session's route
        // as it was.
        if (eol != 0 || info == nullptr) return;
        // Reuses the rules of the waiting query for naming the output. The eol of 0 passed on
        // keeps onSinkInfo from signalling the loop, as nobody waits for this answer.
        SinkQuery query{&live->loop};
        onSinkInfo(nullptr, info, 0, &query);
        live->session.setRoute(std::move(query.outputs), live->pending);
    }

    // These four refer to the device's members and its session. The device declares its live_
    // after them, so they are still there when a Live is destroyed.
    VoiceSampleFIFO& capture;
    VoiceSampleFIFO& output;
    VoiceSpeakerBoost& boost;
    ClassicAudioSession& session;
    const std::shared_ptr<detail::PulseSinkQuestions> questions;
    detail::PulseLoop loop;
    pa_stream* record = nullptr;
    pa_stream* playback = nullptr;
    std::uint32_t sinkIndex = PA_INVALID_INDEX;
    // Its callback holds a pointer to this object, so it must be cancelled, not just forgotten,
    // before the object goes.
    std::unique_ptr<detail::PulseQuestion> sinkAsk;  // the sink question asked last, until dropped
    Reason pending = Reason::unknown;
    EventHandler handler;
    detail::PulseCaptureFeed feed;
    // Set at the end of the opening, under the loop's lock; it decides whether a failed stream is
    // reported as an event.
    bool ready = false;
    bool lostReported = false;
    bool corked = false;
};

namespace {

// With the loop locked, once the capture stream is ready: how many samples
// the server sends at a time. A source without dynamic latency grants far
// more than the 20 ms asked for (2 s is common); one that grants more than
// `longest` cannot be told from a microphone that went silent, and throws
// audio with PA_ERR_TOOLARGE.
std::size_t grantedFragment(pa_stream* stream, std::size_t longest) {
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
    if (granted == nullptr) throw ClassicVoiceError::audio(PA_ERR_NOTSUPPORTED);
    std::uint32_t bytes = granted->fragsize;
    // A missing or smaller value counts as one 640-byte block, so the result is at least 320
    // samples. A grant of 2 s is 64000 bytes or 32000 samples, which passes the default limit of
    // 40000; 3 s would be 48000 samples and throws.
    if (bytes == static_cast<std::uint32_t>(-1) || bytes < fragmentBytes) bytes = fragmentBytes;
    const std::size_t samples = bytes / 2;
    if (samples > longest) throw ClassicVoiceError::audio(PA_ERR_TOOLARGE);
    return samples;
}

// With the loop locked: waits until the stream is ready, or throws audio.
void awaitReady(detail::PulseLoop& loop, pa_stream* stream, std::chrono::milliseconds timeout) {
    // A failed or terminated stream counts as settled too, so a refusal ends the wait at once
    // instead of using up the timeout.
    auto settled = [stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    loop.waitFor(settled, timeout);
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
        // With no error on the context the stream was just too slow, which is reported as a
        // timeout.
        const int status = pa_context_errno(loop.context());
        throw ClassicVoiceError::audio(status != 0 ? status : PA_ERR_TIMEOUT);
    }
    // The callbacks and grantedFragment count two bytes to a sample and one channel, so any other
    // format has to be refused here.
    const pa_sample_spec* got = pa_stream_get_sample_spec(stream);
    if (got == nullptr || got->format != PA_SAMPLE_S16LE || got->rate != sampleRate || got->channels != 1) {
        throw ClassicVoiceError::audio(PA_ERR_NOTSUPPORTED);
    }
}

// Returns a reference the caller owns. The callers store it in Live straight away, whose
// destructor then releases it even if a later step throws. The property list can be freed at once
// because the stream keeps its own copy.
pa_stream* makeStream(pa_context* context, const char* name) {
    const pa_sample_spec format{PA_SAMPLE_S16LE, sampleRate, 1};
    pa_proplist* properties = phoneProperties();
    pa_stream* stream = pa_stream_new_with_proplist(context, name, &format, nullptr, properties);
    pa_proplist_free(properties);
    if (stream == nullptr) throw ClassicVoiceError::audio(pa_context_errno(context));
    return stream;
}

// With the loop locked: the sink's ports, waiting for the answer.
SinkQuery querySink(detail::PulseLoop& loop, detail::PulseSinkQuestions& questions, std::uint32_t index,
                    std::chrono::milliseconds timeout) {
    SinkQuery query{&loop};
    if (index == PA_INVALID_INDEX) return query;
    const std::unique_ptr<detail::PulseQuestion> question = questions.ask(loop.context(), index, &onSinkInfo, &query);
    if (!question) return query;
    // The callback writes into `query` on this stack frame, so a question that ran out of time
    // must be cancelled before returning. The caller then gets whatever had arrived, possibly
    // nothing, and has to check `found` or the fields it uses.
    if (!loop.waitFor([&query] { return query.done; }, timeout)) question->cancel();
    return query;
}

}  // namespace

// Makes no contact with the server; that waits for open. The owner's wish is stored apart from the
// buffer so that each opening adds the granted fragments to the same base. The session is held by
// reference and must outlive the device.
PulseVoiceDevice::PulseVoiceDevice(std::size_t captureSamples, bool yieldsSession, PulseVoiceSettings settings,
                                   ClassicAudioSession* session)
    : settings_(std::move(settings)),
      yieldsSession_(yieldsSession),
      session_(session != nullptr ? *session : ClassicAudioSession::shared()),
      captureSamples_(std::max<std::size_t>(captureSamples, 1)),
      capture_(captureSamples),
      output_(outputSamples) {}

PulseVoiceDevice::~PulseVoiceDevice() { close(); }

// The device's lock is held for the whole opening, so close, suspend and the route questions wait
// for its outcome and do not meet a half-built connection.
void PulseVoiceDevice::open(bool microphone, bool speaker, EventHandler event) {
    using Category = ClassicAudioSession::Category;
    // Every step below waits only for what is left of this.
    const detail::PulseDeadline deadline(settings_.timeout, settings_.clock);
    std::unique_lock guard(lock_);
    // This check and the next stand outside the try block: its handler calls close(), which would
    // tear down the device that is already running.
    if (live_) throw ClassicVoiceError(Code::alreadyStarted);
    if (microphone && session_.recordPermission() != ClassicAudioSession::Permission::granted) {
        throw ClassicVoiceError(Code::unavailable);
    }
    try {
        session_.setCategory(Category::playAndRecord, ClassicAudioSession::Mode::voiceChat,
                             ClassicAudioSession::allowBluetooth);
        session_.setActive(true);
        // Set as soon as the session is active, so that a failure in any later step makes close()
        // give it back. If the activation itself throws, there is nothing to give back.
        active_ = true;
        if (speaker) {
            try {
                session_.overrideOutputToSpeaker(true);
            } catch (const ClassicAudioSessionError&) {
                // The loudspeaker is a wish here; the call goes on without it.
            }
        }
        std::shared_ptr<detail::PulseSinkQuestions> questions = settings_.sinkQuestions;
        if (!questions) questions = std::make_shared<detail::PulseServerSinkQuestions>();
        auto live = std::make_unique<Live>(capture_, output_, boost_, session_, std::move(questions));
        if (!live->loop.connect(settings_.server, deadline.left())) throw ClassicVoiceError(Code::unavailable);
        {
            // This block ends the lock before `live` can be destroyed or handed over, since ~Live
            // takes the lock itself and then the loop is destroyed.
            detail::PulseLoop::Locked locked(live->loop);
            pa_context* context = live->loop.context();
            if (microphone) {
                // Asked beforehand so that a missing microphone is reported as unavailable and not
                // as a stream error with a PulseAudio code.
                if (!live->loop.hasSource(settings_.source, deadline.left())) {
                    throw ClassicVoiceError(Code::unavailable);
                }
                live->record = makeStream(context, "Voice capture");
                pa_stream_set_state_callback(live->record, &Live::onStreamState, live.get());
                pa_stream_set_read_callback(live->record, &Live::onRead, live.get());
                pa_stream_set_moved_callback(live->record, &Live::onRecordMoved, live.get());
                pa_stream_set_event_callback(live->record, &Live::onStreamEvent, live.get());
                pa_buffer_attr attributes{};
                // The value -1 leaves a field to the server. For recording only the fragment size
                // matters, and the latency flag below asks the source to adapt to it.
                attributes.maxlength = static_cast<std::uint32_t>(-1);
                attributes.tlength = static_cast<std::uint32_t>(-1);
                attributes.prebuf = static_cast<std::uint32_t>(-1);
                attributes.minreq = static_cast<std::uint32_t>(-1);
                attributes.fragsize = fragmentBytes;
                const char* source = settings_.source.empty() ? nullptr : settings_.source.c_str();
                // Corked until the device is open: the first fragment may
                // come as soon as the stream is ready, and nobody takes
                // samples while the playback connects and the sink is asked.
                if (pa_stream_connect_record(live->record, source, &attributes,
                                             static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                                            PA_STREAM_START_CORKED)) < 0) {
                    throw ClassicVoiceError::audio(pa_context_errno(context));
                }
                awaitReady(live->loop, live->record, deadline.left());
                // Room for the owner's wish and two of the server's
                // fragments: one still being taken when the next arrives.
                capture_.grow(captureSamples_ + 2 * grantedFragment(live->record, settings_.longestFragment));
            }
            live->playback = makeStream(context, "Voice playback");
            pa_stream_set_state_callback(live->playback, &Live::onStreamState, live.get());
            pa_stream_set_write_callback(live->playback, &Live::onWrite, live.get());
            pa_stream_set_moved_callback(live->playback, &Live::onPlaybackMoved, live.get());
            pa_stream_set_event_callback(live->playback, &Live::onStreamEvent, live.get());
            pa_buffer_attr attributes{};
            attributes.maxlength = static_cast<std::uint32_t>(-1);
            // Aims for 1280 bytes, or 40 ms, queued at the server. Playback starts once 20 ms are
            // there, and the server asks for more in steps of at least 20 ms.
            attributes.tlength = 2 * fragmentBytes;
            attributes.prebuf = fragmentBytes;
            attributes.minreq = fragmentBytes;
            attributes.fragsize = static_cast<std::uint32_t>(-1);
            const char* sink = settings_.sink.empty() ? nullptr : settings_.sink.c_str();
            if (pa_stream_connect_playback(live->playback, sink, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                           nullptr) < 0) {
                throw ClassicVoiceError::audio(pa_context_errno(context));
            }
            awaitReady(live->loop, live->playback, deadline.left());
            live->sinkIndex = pa_stream_get_device_index(live->playback);
            // Subscribing comes before the query, so a port that changes in between is not missed:
            // it brings an event, which asks again. The sink's index must already be known,
            // because onSubscription filters by it.
            pa_context_set_subscribe_callback(context, &Live::onSubscription, live.get());
            pa_operation* subscribing = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, &onDone, &live->loop);
            // Releasing the reference does not cancel the request; it only means that nobody here
            // follows its progress.
            if (subscribing != nullptr) pa_operation_unref(subscribing);
            SinkQuery sinkNow = querySink(live->loop, *live->questions, live->sinkIndex, deadline.left());
            // The switch is not waited for, so the outputs stored below are those from before it.
            // The sink's change event then leads to a new question that corrects the route. An
            // unanswered query gives no speaker port, and the opening goes on.
            if (speaker && !sinkNow.speakerPort.empty()) {
                pa_operation* choosing = pa_context_set_sink_port_by_index(context, live->sinkIndex,
                                                                           sinkNow.speakerPort.c_str(), nullptr, nullptr);
                if (choosing != nullptr) pa_operation_unref(choosing);
            }
            session_.setRoute(std::move(sinkNow.outputs), Reason::newDeviceAvailable);
            // A stream or the server lost meanwhile reported nothing (the
            // device was not open yet): it fails the opening instead.
            if (pa_context_get_state(context) != PA_CONTEXT_READY) throw ClassicVoiceError(Code::unavailable);
            for (pa_stream* stream : {live->record, live->playback}) {
                if (stream != nullptr && pa_stream_get_state(stream) != PA_STREAM_READY) {
                    const int status = pa_context_errno(context);
                    throw ClassicVoiceError::audio(status != 0 ? status : PA_ERR_KILLED);
                }
            }
            if (live->record != nullptr) {
                // The recording starts here, with nothing queued or dropped
                // before it.
                capture_.clear();
                pa_operation* uncorking = pa_stream_cork(live->record, 0, nullptr, nullptr);
                if (uncorking == nullptr) throw ClassicVoiceError::audio(pa_context_errno(context));
                pa_operation_unref(uncorking);
            }
            // The flag, the hook and the handler are set under one hold of the loop's lock, so no
            // callback sees just some of them.
            live->ready = true;
            // The plain pointer stays valid when the unique_ptr moves into live_, as the object
            // itself does not move, and ~Live clears the hook before the object goes.
            Live* raw = live.get();
            live->loop.lost = [raw] { raw->notify(VoiceDeviceEvent::unavailable); };
            live->handler = event;
        }
        live_ = std::move(live);
        // Captures `this`, so close() has to remove the observer before the device is gone.
        observer_ = session_.addObserver([this, event](const ClassicAudioNotice& notice) { observe(notice, event); });
        // The route was set above before there was an observer to react to it, so the boost is
        // settled here once.
        followRoute();
    } catch (...) {
        // close() locks the same non-recursive mutex and would deadlock if it were still held. The
        // local `live` is already destroyed at this point.
        guard.unlock();
        close();
        throw;
    }
}

// Works without the device's lock: open and refreshRoute call into the session while holding it,
// and a notice delivered on their thread would block for good. That is why active_ is atomic.
void PulseVoiceDevice::observe(const ClassicAudioNotice& notice, const EventHandler& event) {
    using Kind = ClassicAudioNotice::Kind;
    switch (notice.kind) {
    case Kind::interruptionBegan:
        // The boost stays off after an interruption or reset until followRoute next finds the
        // loudspeaker in use.
        boost_.want(false);
        if (event) event(VoiceDeviceEvent::interrupted);
        return;
    case Kind::interruptionEnded:
        boost_.want(false);
        if (event) event(notice.shouldResume ? VoiceDeviceEvent::resume : VoiceDeviceEvent::unavailable);
        return;
    case Kind::mediaServicesReset:
        boost_.want(false);
        if (event) event(VoiceDeviceEvent::reset);
        return;
    case Kind::routeChange:
        // The boost follows each route change, whatever the reason, but only the reasons listed
        // below reach the owner; one posted as unknown adjusts the boost silently.
        followRoute();
        switch (notice.reason) {
        case Reason::newDeviceAvailable:
        case Reason::oldDeviceUnavailable:
        case Reason::categoryChange:
        case Reason::override:
        case Reason::wakeFromSleep:
        case Reason::routeConfigurationChange:
            if (event) event(VoiceDeviceEvent::routeChanged);
            return;
        default: return;
        }
    }
}

// Works the wish out afresh from the current state, so it can be called after any change and any
// number of times.
void PulseVoiceDevice::followRoute() { boost_.want(active_ && session_.active() && session_.onlySpeaker()); }

bool PulseVoiceDevice::boostWanted() {
    std::lock_guard guard(boost_.lock);
    return boost_.wanted;
}

void PulseVoiceDevice::refreshRoute(Reason reason, std::chrono::milliseconds timeout) {
    // Held during the whole question so that close() cannot take the connection away meanwhile.
    // Callers must not hold it already; setSpeaker ends its own block first for that reason.
    std::lock_guard guard(lock_);
    if (!live_) return;
    detail::PulseLoop::Locked locked(live_->loop);
    SinkQuery query = querySink(live_->loop, *live_->questions, live_->sinkIndex, timeout);
    // Without an answer the last known route is kept, not replaced by an empty one.
    if (query.found) session_.setRoute(std::move(query.outputs), reason);
}

bool PulseVoiceDevice::play(ByteView frame) {
    if (frame.size() != frameBytes) return false;
    std::array<std::int16_t, frameSamples> samples{};
    for (std::size_t i = 0; i < frameSamples; ++i) {
        // Puts together the low byte first: 0x34 0x12 becomes 0x1234, and 0xFF 0xFF becomes 65535
        // and then -1. This makes the result independent of the machine's byte order.
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(frame[2 * i] | (frame[2 * i + 1] << 8)));
    }
    // False means that the output buffer did not take the whole frame, or, above, that the frame
    // had the wrong length.
    const bool all = output_.put(samples) == frameSamples;
    samples.fill(0);
    return all;
}

void PulseVoiceDevice::setSpeaker(bool on) {
    // The questions below share one deadline, as an opening's steps do.
    const detail::PulseDeadline deadline(settings_.timeout, settings_.clock);
    // Turned off before the route changes, so that no boosted samples reach headphones. An error
    // of the session on the next line goes to the caller, unlike in open, and the remaining steps
    // are skipped.
    if (!on) boost_.want(false);
    session_.overrideOutputToSpeaker(on);
    {
        std::lock_guard guard(lock_);
        if (live_ && on) {
            detail::PulseLoop::Locked locked(live_->loop);
            SinkQuery query = querySink(live_->loop, *live_->questions, live_->sinkIndex, deadline.left());
            if (!query.speakerPort.empty()) {
                pa_operation* choosing = pa_context_set_sink_port_by_index(
                    live_->loop.context(), live_->sinkIndex, query.speakerPort.c_str(), &onDone, &live_->loop);
                if (choosing != nullptr) {
                    // Waits until the server has carried out the switch, as refreshRoute below
                    // would otherwise read the old port. onDone's signal wakes this wait.
                    live_->loop.waitFor([choosing] { return pa_operation_get_state(choosing) != PA_OPERATION_RUNNING; },
                                        deadline.left());
                    pa_operation_unref(choosing);
                }
            }
        }
    }
    refreshRoute(Reason::override, deadline.left());
    // Needed even after the refresh, which changes nothing if the server gave no answer.
    followRoute();
}

// Asks the server first, so it can block for up to the timeout. No value means that the session is
// inactive or no output is known. One loudspeaker among several outputs is enough for true here,
// while the boost requires it to be the only one.
std::optional<bool> PulseVoiceDevice::playingOnSpeaker() {
    refreshRoute(Reason::routeConfigurationChange, settings_.timeout);
    followRoute();
    if (!active_ || !session_.active()) return std::nullopt;
    const auto outputs = session_.outputs();
    if (outputs.empty()) return std::nullopt;
    return std::any_of(outputs.begin(), outputs.end(), [](const ClassicAudioPort& port) {
        return port.kind == ClassicAudioPort::Kind::builtInSpeaker;
    });
}

void PulseVoiceDevice::suspend() {
    {
        std::lock_guard guard(lock_);
        if (live_) {
            detail::PulseLoop::Locked locked(live_->loop);
            // Pauses the streams but keeps the connection, so open still fails with alreadyStarted
            // until close() is called.
            for (pa_stream* stream : {live_->record, live_->playback}) {
                if (stream == nullptr) continue;
                pa_operation* corking = pa_stream_cork(stream, 1, nullptr, nullptr);
                if (corking != nullptr) pa_operation_unref(corking);
            }
            live_->corked = true;
            // The loop is locked, so the playback callback is not running.
            boost_.clear();
        } else {
            boost_.clear();
        }
    }
    capture_.clear();
    output_.clear();
}

// May be called repeatedly and after a failed opening: the state is moved out under the lock, so a
// second call finds nothing to tear down and just clears the buffers. The teardown runs after the
// lock is released, so its wait for the loop holds up no other method.
void PulseVoiceDevice::close() {
    std::optional<ClassicAudioSession::ObserverID> observer;
    std::unique_ptr<Live> live;
    {
        std::lock_guard guard(lock_);
        observer = std::exchange(observer_, std::nullopt);
        live = std::move(live_);
    }
    // The observer goes first, so that notices posted during the rest of the teardown no longer
    // reach the owner.
    if (observer) session_.removeObserver(*observer);
    live.reset();
    // No playback thread is left to read the boost.
    boost_.clear();
    // The exchange lets only one of two concurrent calls give the session back.
    if (active_.exchange(false)) {
        const bool keep =
            yieldsSession_ && session_.category() != ClassicAudioSession::Category::playAndRecord;
        if (!keep) {
            try {
                session_.setActive(false, true);
            } catch (const ClassicAudioSessionError&) {
                // Giving the session back is a courtesy; nothing depends on it.
            }
        }
    }
    capture_.clear();
    output_.clear();
}

}  // namespace qel
