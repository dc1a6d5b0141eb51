/*
 * Runs a libpulse context on a mainloop thread and turns its asynchronous answers into waits with
 * a time limit. The callbacks record what happened and signal; waitFor(), called with the loop
 * locked, then checks its condition again. connect() starts the thread and comes before
 * hasSource(), which needs a ready context. Sink questions do not wait: they hand back a handle at
 * once and leave the answer to the caller's callback.
 */
#include "QELClassicAccount/Audio/Detail/PulseLoop.h"

#include "QELClassicAccount/Audio/ClassicVoiceError.h"

#include <pulse/rtclock.h>

#include <algorithm>
#include <utility>

namespace qel::detail {

namespace {

struct Timer {
    pa_threaded_mainloop* loop;
    bool fired = false;
};

void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* timer = static_cast<Timer*>(userdata);
    timer->fired = true;
    pa_threaded_mainloop_signal(timer->loop, 0);
}

struct SourceQuery {
    PulseLoop* loop;
    bool found = false;
    bool done = false;
};

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<SourceQuery*>(userdata);
    if (info != nullptr) query->found = true;
    // Nonzero covers both the end of the list and an error (negative), so a name the server does
    // not know ends the wait with `found` still false.
    if (eol != 0) {
        query->done = true;
        query->loop->signal();
    }
}

}  // namespace

PulseDeadline::PulseDeadline(std::chrono::milliseconds budget, Clock clock) : clock_(std::move(clock)) {
    at_ = now() + budget;
}

std::chrono::steady_clock::time_point PulseDeadline::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::chrono::milliseconds PulseDeadline::left() const {
    // Rounds down: with 0.9 ms left this gives 0, and waitFor() then does not wait.
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - now());
    return std::max(rest, std::chrono::milliseconds(0));
}

PulseLoop::PulseLoop() : loop_(pa_threaded_mainloop_new()) {
    if (loop_ == nullptr) throw ClassicVoiceError(ClassicVoiceError::Code::unavailable);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "QEL");
    if (context_ == nullptr) {
        // The destructor does not run when the constructor throws, so the loop is freed here.
        pa_threaded_mainloop_free(loop_);
        throw ClassicVoiceError(ClassicVoiceError::Code::unavailable);
    }
    pa_context_set_state_callback(context_, &PulseLoop::onContextState, this);
}

PulseLoop::~PulseLoop() {
    if (started_) pa_threaded_mainloop_lock(loop_);
    // Cleared before the disconnect, which would otherwise bring a terminated state and report an
    // intended end as a loss.
    lost = nullptr;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    if (started_) {
        // Stopping joins the loop's thread, which may need the lock to finish, so it is released
        // first.
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
    }
    pa_threaded_mainloop_free(loop_);
}

void PulseLoop::onContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseLoop*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        self->ready_ = true;
    } else if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && self->ready_) {
        // Cleared first, so one loss is reported once; a context that fails before it was ready
        // only makes connect() return false.
        self->ready_ = false;
        if (self->lost) self->lost();
    }
    self->signal();
}

bool PulseLoop::connect(const std::string& server, std::chrono::milliseconds timeout) {
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    // Set before the connection is tried, so that the destructor also stops the thread after a
    // failed one.
    started_ = true;
    Locked locked(*this);
    if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    auto settled = [this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    waitFor(settled, timeout);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

// The mainloop wait gives up the lock while it sleeps, so callbacks can run and change what `done`
// reads. It may also wake for an unrelated signal, hence the repeated check.
bool PulseLoop::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) return true;
    if (timeout <= std::chrono::milliseconds(0)) return false;
    Timer timer{loop_};
    const auto span = static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    pa_time_event* event = pa_context_rttime_new(context_, pa_rtclock_now() + span, &onTimer, &timer);
    // Without a timer nothing bounds the wait, so it does not begin.
    if (event == nullptr) return done();
    while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
    // The event points at the timer on this stack, so it must go before the return.
    pa_threaded_mainloop_get_api(loop_)->time_free(event);
    return done();
}

bool PulseLoop::hasSource(const std::string& name, std::chrono::milliseconds timeout) {
    SourceQuery query{this};
    pa_operation* operation = pa_context_get_source_info_by_name(
        context_, name.empty() ? "@DEFAULT_SOURCE@" : name.c_str(), &onSourceInfo, &query);
    if (operation == nullptr) return false;
    const bool done = waitFor([&query] { return query.done; }, timeout);
    // After a timeout the answer could still arrive and write to the query on this stack.
    if (!done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done && query.found;
}

namespace {

// One libpulse operation, let go of when the question goes.
class PulseOperation final : public PulseQuestion {
public:
    explicit PulseOperation(pa_operation* operation) : operation_(operation) {}
    ~PulseOperation() override { pa_operation_unref(operation_); }
    PulseOperation(const PulseOperation&) = delete;
    PulseOperation& operator=(const PulseOperation&) = delete;
    void cancel() override {
        // Only a running operation has an answer left to stop.
        if (pa_operation_get_state(operation_) == PA_OPERATION_RUNNING) pa_operation_cancel(operation_);
    }

private:
    pa_operation* operation_;
};

}  // namespace

std::unique_ptr<PulseQuestion> PulseServerSinkQuestions::ask(pa_context* context, std::uint32_t index,
                                                             pa_sink_info_cb_t answer, void* userdata) {
    pa_operation* operation = pa_context_get_sink_info_by_index(context, index, answer, userdata);
    if (operation == nullptr) return nullptr;
    return std::make_unique<PulseOperation>(operation);
}

}  // namespace qel::detail
