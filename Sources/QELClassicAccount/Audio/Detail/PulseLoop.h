#pragma once

// Only the audio device's own sources include this header: it is the one
// place that names libpulse.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qel::detail {

// What is left of one deadline on a monotonic clock: several waits that
// share it take no longer together than the deadline allows.
class PulseDeadline {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // From now on for `budget`; an empty clock is the system's.
    explicit PulseDeadline(std::chrono::milliseconds budget, Clock clock = {});
    // Never below zero.
    std::chrono::milliseconds left() const;

private:
    std::chrono::steady_clock::time_point now() const;

    Clock clock_;
    std::chrono::steady_clock::time_point at_;
};

// A libpulse threaded mainloop with one context. The context and every
// stream made on it are touched only with the loop locked (`Locked`) or from
// the loop's own callbacks, which run with the lock held.
class PulseLoop {
public:
    // Throws ClassicVoiceError unavailable when libpulse cannot make a loop.
    PulseLoop();
    // Disconnects and stops the loop; must not run on the loop's thread.
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    class Locked {
    public:
        explicit Locked(PulseLoop& loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_.loop_); }
        ~Locked() { pa_threaded_mainloop_unlock(loop_.loop_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        PulseLoop& loop_;
    };

    // Starts the loop and connects to `server` (empty: the user's default
    // server) without autospawning one; false when it is not ready within
    // `timeout`. Called once, without the lock.
    bool connect(const std::string& server, std::chrono::milliseconds timeout);

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }

    // With the lock held: waits until `done` holds or `timeout` has passed,
    // woken by signal(); gives `done` at the end. A timeout of zero does not
    // wait at all.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Wakes waitFor; from the loop's callbacks.
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }

    // With the lock held: whether the server has a source of that name
    // (empty: its default source).
    bool hasSource(const std::string& name, std::chrono::milliseconds timeout);

    // Runs on the loop's thread when a ready context fails or ends: the
    // server is gone. Set with the lock held.
    std::function<void()> lost;

private:
    static void onContextState(pa_context* context, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
    bool ready_ = false;
};

// A question to the sound server still on its way. Letting go of it does
// not stop it; cancel() does, after which its answer never comes.
class PulseQuestion {
public:
    virtual ~PulseQuestion() = default;
    // With the loop locked.
    virtual void cancel() = 0;
};

// The device's questions about a sink (its ports, the active one), asked
// without waiting: `answer` runs on the loop's thread with the lock held,
// once per sink found and once at the end (eol 1), unless the question is
// cancelled first. With the loop locked; none when it could not be asked.
class PulseSinkQuestions {
public:
    virtual ~PulseSinkQuestions() = default;
    virtual std::unique_ptr<PulseQuestion> ask(pa_context* context, std::uint32_t index, pa_sink_info_cb_t answer,
                                               void* userdata) = 0;
};

// The server's own: pa_context_get_sink_info_by_index.
class PulseServerSinkQuestions final : public PulseSinkQuestions {
public:
    std::unique_ptr<PulseQuestion> ask(pa_context* context, std::uint32_t index, pa_sink_info_cb_t answer,
                                       void* userdata) override;
};

}  // namespace qel::detail
