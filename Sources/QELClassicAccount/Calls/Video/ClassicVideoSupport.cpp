/*
 * Runs posted work on a dedicated thread, reads the steady clock in seconds and shrinks RGBA
 * pictures. Work travels from post() through a locked deque to run(), which takes it out one task
 * at a time. The queue object and its thread share ownership of that state, so the thread can
 * outlive the object. The picture scaling uses neither the queue nor the clock.
 */
#include "QELClassicAccount/Calls/Video/ClassicVideoSupport.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace qel {

// The lambda holds its own reference to the state, which lets run() go on after the queue object
// is destroyed.
ClassicThreadQueue::ClassicThreadQueue(std::string name) : thread_([state = state_] { run(state); }) {
    // Linux refuses thread names longer than 15 characters plus the terminator.
    name.resize(std::min<std::size_t>(name.size(), 15));
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

ClassicThreadQueue::~ClassicThreadQueue() {
    {
        // Set under the lock so that the worker cannot test its wait condition, miss the flag and
        // then sleep through the notification.
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    // A thread cannot join itself; this happens when a task releases the last owner.
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();
    } else if (thread_.joinable()) {
        thread_.join();
    }
}

void ClassicThreadQueue::post(std::function<void()> work) {
    {
        std::lock_guard guard(state_->lock);
        if (state_->stopping) return;
        state_->work.push_back(std::move(work));
    }
    state_->wake.notify_one();
}

void ClassicThreadQueue::run(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock guard(state->lock);
            state->wake.wait(guard, [&] { return state->stopping || !state->work.empty(); });
            // Stopping alone does not end the loop: the thread leaves only once the deque is
            // empty, so queued tasks still run.
            if (state->work.empty()) return;
            next = std::move(state->work.front());
            state->work.pop_front();
        }
        // Called without the lock, so a task may itself call post().
        next();
    }
}

double SystemVideoClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::optional<ClassicVideoPicture> makeVideoPicture(const ClassicVideoImage& image, bool mirrored, int maxSide) {
    if (!image.valid() || maxSide < 1) return std::nullopt;
    const double scale = std::min(static_cast<double>(maxSide) / std::max(image.width, image.height), 1.0);
    ClassicVideoPicture picture;
    picture.mirrored = mirrored;
    if (scale >= 1.0) {
        picture.image = image;
        return picture;
    }
    // For 1280 x 720 and a maxSide of 640 the scale is 0.5, giving 640 x 360; a very thin picture
    // keeps at least one pixel.
    const int w = std::max(1, static_cast<int>(std::floor(image.width * scale)));
    const int h = std::max(1, static_cast<int>(std::floor(image.height * scale)));
    SwsContext* scaler = sws_getContext(image.width, image.height, AV_PIX_FMT_RGBA, w, h, AV_PIX_FMT_RGBA,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler == nullptr) return std::nullopt;
    picture.image.width = w;
    picture.image.height = h;
    // Room for the scaler's vector writes past the last row.
    picture.image.rgba.resize(static_cast<std::size_t>(w) * h * 4 + 256);
    const std::uint8_t* source[1] = {image.rgba.data()};
    const int sourceStride[1] = {image.width * 4};
    std::uint8_t* target[1] = {picture.image.rgba.data()};
    const int targetStride[1] = {w * 4};
    const int rows = sws_scale(scaler, source, sourceStride, 0, image.height, target, targetStride);
    sws_freeContext(scaler);
    // valid() demands exactly w x h x 4 bytes, so the spare room has to go.
    picture.image.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    if (rows != h) return std::nullopt;
    return picture;
}

}  // namespace qel
