#include "QELClassicAccount/Audio/PulseVoiceDevice.h"

#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Audio/Detail/PulseLoop.h"
#include "QELWire/Secret.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace qel {

namespace {

constexpr std::uint32_t captureRate = 16000;
// One 20 ms block of 16-bit samples per read.
constexpr std::uint32_t fragmentBytes = 640;

}  // namespace

// One open stream. Everything below is touched with the loop locked or from
// the loop's callbacks.
struct PulseVoiceDevice::Live {
    explicit Live(VoiceSampleFIFO& buffer) : capture(buffer) {}

    ~Live() {
        detail::PulseLoop::Locked locked(loop);
        handler = nullptr;
        if (stream != nullptr) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_moved_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    }

    void notify(VoiceDeviceEvent event) {
        if (event == VoiceDeviceEvent::unavailable) {
            if (lostReported) return;
            lostReported = true;
        }
        if (handler) handler(event);
    }

    // Puts little-endian 16-bit samples into the capture buffer, keeping an
    // odd last byte for the next read.
    void feed(const std::uint8_t* bytes, std::size_t count) {
        std::array<std::int16_t, 512> samples{};
        std::size_t filled = 0;
        auto flush = [&] {
            capture.put(std::span<const std::int16_t>(samples.data(), filled));
            filled = 0;
        };
        std::size_t i = 0;
        if (carry && count > 0) {
            samples[filled++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(*carry | (bytes[0] << 8)));
            carry.reset();
            i = 1;
        }
        for (; i + 1 < count; i += 2) {
            samples[filled++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
            if (filled == samples.size()) flush();
        }
        if (i < count) carry = bytes[i];
        flush();
        qel_crypto_cleanse(samples.data(), sizeof(samples));
    }

    static void onStreamState(pa_stream* stream, void* userdata) {
        auto* live = static_cast<Live*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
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
            if (pa_stream_peek(stream, &data, &count) < 0 || count == 0) return;
            // A hole (no data for `count` bytes) adds nothing.
            if (data != nullptr) live->feed(static_cast<const std::uint8_t*>(data), count);
            pa_stream_drop(stream);
        }
    }

    static void onMoved(pa_stream*, void* userdata) {
        static_cast<Live*>(userdata)->notify(VoiceDeviceEvent::routeChanged);
    }

    VoiceSampleFIFO& capture;
    detail::PulseLoop loop;
    pa_stream* stream = nullptr;
    EventHandler handler;
    std::optional<std::uint8_t> carry;
    bool ready = false;
    bool lostReported = false;
};

PulseVoiceDevice::PulseVoiceDevice(std::size_t captureSamples, PulseVoiceSettings settings)
    : settings_(std::move(settings)), capture_(captureSamples) {}

PulseVoiceDevice::~PulseVoiceDevice() { close(); }

void PulseVoiceDevice::open(bool microphone, bool speaker, EventHandler event) {
    using Code = ClassicVoiceError::Code;
    std::lock_guard guard(lock_);
    if (live_) throw ClassicVoiceError(Code::alreadyStarted);
    if (speaker) throw ClassicVoiceError(Code::unavailable);
    auto live = std::make_unique<Live>(capture_);
    if (!live->loop.connect(settings_.server, settings_.timeout)) throw ClassicVoiceError(Code::unavailable);
    {
        detail::PulseLoop::Locked locked(live->loop);
        pa_context* context = live->loop.context();
        if (microphone) {
            if (!live->loop.hasSource(settings_.source, settings_.timeout)) throw ClassicVoiceError(Code::unavailable);
            const pa_sample_spec format{PA_SAMPLE_S16LE, captureRate, 1};
            live->stream = pa_stream_new(context, "Voice recording", &format, nullptr);
            if (live->stream == nullptr) throw ClassicVoiceError::audio(pa_context_errno(context));
            pa_stream_set_state_callback(live->stream, &Live::onStreamState, live.get());
            pa_stream_set_read_callback(live->stream, &Live::onRead, live.get());
            pa_stream_set_moved_callback(live->stream, &Live::onMoved, live.get());
            pa_buffer_attr attributes{};
            attributes.maxlength = static_cast<std::uint32_t>(-1);
            attributes.tlength = static_cast<std::uint32_t>(-1);
            attributes.prebuf = static_cast<std::uint32_t>(-1);
            attributes.minreq = static_cast<std::uint32_t>(-1);
            attributes.fragsize = fragmentBytes;
            const char* source = settings_.source.empty() ? nullptr : settings_.source.c_str();
            if (pa_stream_connect_record(live->stream, source, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
                throw ClassicVoiceError::audio(pa_context_errno(context));
            }
            pa_stream* stream = live->stream;
            auto settled = [stream] {
                const pa_stream_state_t state = pa_stream_get_state(stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            };
            live->loop.waitFor(settled, settings_.timeout);
            if (pa_stream_get_state(stream) != PA_STREAM_READY) {
                const int status = pa_context_errno(context);
                throw ClassicVoiceError::audio(status != 0 ? status : PA_ERR_TIMEOUT);
            }
            const pa_sample_spec* got = pa_stream_get_sample_spec(stream);
            if (got == nullptr || got->format != PA_SAMPLE_S16LE || got->rate != captureRate || got->channels != 1) {
                throw ClassicVoiceError::audio(PA_ERR_NOTSUPPORTED);
            }
            live->ready = true;
        }
        Live* raw = live.get();
        live->loop.lost = [raw] { raw->notify(VoiceDeviceEvent::unavailable); };
        live->handler = std::move(event);
    }
    live_ = std::move(live);
}

void PulseVoiceDevice::close() {
    std::unique_ptr<Live> live;
    {
        std::lock_guard guard(lock_);
        live = std::move(live_);
    }
    live.reset();
    capture_.clear();
}

}  // namespace qel
