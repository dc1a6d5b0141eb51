/*
 * Gives a test blocking calls to a PulseAudio server over the asynchronous client API. The
 * constructor connects and runs the loop until the context is ready. A request then passes a
 * callback and the address of a local variable, and wait() runs the loop until the operation is
 * over, so the local is filled before it is read. Callbacks run only while a method iterates the
 * loop, so everything stays on the calling thread.
 */
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::testing {

// A second client of the test's sound server that does what a user's mixer
// would: load a sink, move a recording or a playback, stop the server. Blocking, on a
// mainloop of its own.
class PulseControl {
public:
    explicit PulseControl(const std::string& server) : loop_(pa_mainloop_new()) {
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "QEL test control");
        // This only begins the connection; the loop below completes it. PA_CONTEXT_NOAUTOSPAWN
        // makes a missing server an error instead of starting a new one.
        if (pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            throw std::runtime_error("control cannot connect");
        }
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) throw std::runtime_error("control cannot connect");
            pa_mainloop_iterate(loop_, 1, nullptr);
        }
    }
    ~PulseControl() {
        // The context works through the loop's API, so it has to go before the loop is freed.
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_mainloop_free(loop_);
    }
    PulseControl(const PulseControl&) = delete;
    PulseControl& operator=(const PulseControl&) = delete;

    std::uint32_t loadModule(const std::string& name, const std::string& arguments) {
        Answer answer;
        wait(pa_context_load_module(context_, name.c_str(), arguments.c_str(), &onIndex, &answer));
        // The index keeps its initial invalid value if no answer came, so a lost connection and a
        // refused module both end here.
        if (answer.index == PA_INVALID_INDEX) throw std::runtime_error("module did not load");
        return answer.index;
    }
    // Without userdata the server's verdict is discarded: a refused unload goes unnoticed, and
    // only a request that could not be issued throws.
    void unloadModule(std::uint32_t index) { wait(pa_context_unload_module(context_, index, &onSuccess, nullptr)); }

    // The indexes of the recording streams now open.
    std::vector<std::uint32_t> recordings() {
        std::vector<std::uint32_t> found;
        wait(pa_context_get_source_output_info_list(context_, &onSourceOutput, &found));
        return found;
    }
    bool moveRecording(std::uint32_t index, const std::string& source) {
        // Starts as refused, so an operation that ends without an answer returns false.
        int ok = 0;
        wait(pa_context_move_source_output_by_name(context_, index, source.c_str(), &onSuccess, &ok));
        return ok != 0;
    }
    // Ends a recording stream as a mixer's "kill" does.
    bool killRecording(std::uint32_t index) {
        int ok = 0;
        wait(pa_context_kill_source_output(context_, index, &onSuccess, &ok));
        return ok != 0;
    }
    // The indexes of the playback streams now open.
    std::vector<std::uint32_t> playbacks() {
        std::vector<std::uint32_t> found;
        wait(pa_context_get_sink_input_info_list(context_, &onSinkInput, &found));
        return found;
    }
    bool movePlayback(std::uint32_t index, const std::string& sink) {
        int ok = 0;
        wait(pa_context_move_sink_input_by_name(context_, index, sink.c_str(), &onSuccess, &ok));
        return ok != 0;
    }
    void stopServer() {
        pa_operation* operation = pa_context_exit_daemon(context_, &onSuccess, nullptr);
        // Dropping the reference does not cancel the request. The loop below sends it and returns
        // once the context leaves the ready state, after which further requests on this object are
        // refused.
        if (operation != nullptr) pa_operation_unref(operation);
        // The server leaves without answering; the request only has to go out.
        while (pa_context_get_state(context_) == PA_CONTEXT_READY) pa_mainloop_iterate(loop_, 1, nullptr);
    }

private:
    struct Answer {
        std::uint32_t index = PA_INVALID_INDEX;
    };
    static void onIndex(pa_context*, std::uint32_t index, void* userdata) { static_cast<Answer*>(userdata)->index = index; }
    static void onSuccess(pa_context*, int success, void* userdata) {
        if (userdata != nullptr) *static_cast<int*>(userdata) = success;
    }
    // Called once per stream and once more with a nonzero eol and no info, so two open streams
    // mean three calls and two stored indexes.
    static void onSourceOutput(pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
        if (eol == 0 && info != nullptr) static_cast<std::vector<std::uint32_t>*>(userdata)->push_back(info->index);
    }

    static void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        if (eol == 0 && info != nullptr) static_cast<std::vector<std::uint32_t>*>(userdata)->push_back(info->index);
    }

    // Takes over the caller's reference to the operation. It also returns when the operation was
    // cancelled, as on a lost connection, or when the loop fails, so callers must give their
    // result variables a value that means failure beforehand.
    void wait(pa_operation* operation) {
        if (operation == nullptr) throw std::runtime_error("operation refused");
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) break;
        }
        pa_operation_unref(operation);
    }

    pa_mainloop* loop_;
    pa_context* context_;
};

}  // namespace qel::testing
