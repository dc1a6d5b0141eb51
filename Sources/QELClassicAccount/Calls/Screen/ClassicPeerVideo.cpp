/*
 * Takes encoded frames from any thread, decodes them on queue_ and keeps the latest picture.
 * decode() queues a frame under lock_ and posts a drain if none is pending; drain() decodes with
 * the lock released and passes images to output(), which publishes at the drawing rate. Each
 * posted drain carries the epoch it was made for and gives up once epoch_ has moved on. The
 * decoder and lastDraw_ belong to queue_, which is why resets are posted and not done in place.
 */
#include "QELClassicAccount/Calls/Screen/ClassicPeerVideo.h"

#include <algorithm>
#include <limits>

namespace qel {

std::shared_ptr<ClassicPeerVideo> ClassicPeerVideo::make(Settings settings, std::shared_ptr<ClassicVideoQueue> queue,
                                                         std::unique_ptr<ClassicVideoDecoding> decoder,
                                                         std::shared_ptr<ClassicVideoClock> clock) {
    return std::shared_ptr<ClassicPeerVideo>(
        new ClassicPeerVideo(settings, std::move(queue), std::move(decoder), std::move(clock)));
}

// With the last draw at minus infinity the elapsed time is infinite, so the first image is due at
// once.
ClassicPeerVideo::ClassicPeerVideo(Settings settings, std::shared_ptr<ClassicVideoQueue> queue,
                                   std::unique_ptr<ClassicVideoDecoding> decoder,
                                   std::shared_ptr<ClassicVideoClock> clock)
    : settings_(settings),
      queue_(std::move(queue)),
      clock_(std::move(clock)),
      decoder_(std::move(decoder)),
      lastDraw_(-std::numeric_limits<double>::infinity()) {}

void ClassicPeerVideo::postReset(bool forgetDraw) {
    // The weak pointer keeps a waiting task from prolonging the object's life; it does nothing if
    // the object is gone.
    queue_->post([weak = weak_from_this(), forgetDraw] {
        auto self = weak.lock();
        if (!self) return;
        self->decoder_->reset();
        if (forgetDraw) self->lastDraw_ = -std::numeric_limits<double>::infinity();
    });
}

void ClassicPeerVideo::startWatching() {
    {
        std::lock_guard guard(lock_);
        if (closed_ || viewing_) return;
        viewing_ = true;
        needsIDR_ = true;
        ++epoch_;
    }
    // Forgets the last draw too, so a new session's first picture does not wait out the interval
    // of the previous one.
    postReset(true);
}

void ClassicPeerVideo::restart() {
    {
        std::lock_guard guard(lock_);
        if (!viewing_ || closed_) return;
        // latest_ is left alone, so the last picture stays available until a new one replaces it.
        ++epoch_;
        queued_.clear();
        needsIDR_ = true;
        // A drain queued for the old epoch ends without clearing this; left
        // set, no drain would ever be posted again.
        scheduled_ = false;
    }
    postReset(false);
}

// The caller holds lock_. The own preview and the frame count survive a stop.
void ClassicPeerVideo::stopLocked() {
    ++epoch_;
    latest_.reset();
    queued_.clear();
    scheduled_ = false;
    viewing_ = false;
    needsIDR_ = true;
}

void ClassicPeerVideo::stopWatching() {
    {
        std::lock_guard guard(lock_);
        stopLocked();
    }
    postReset(false);
}

void ClassicPeerVideo::close() {
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        closed_ = true;
        renderers_.clear();
        // Makes tickets already handed out stale, so a preview still being prepared is not stored.
        ++renderGeneration_;
        local_.reset();
        stopLocked();
    }
    postReset(false);
}

void ClassicPeerVideo::decode(ByteView frame, bool keyframe) {
    if (frame.empty() || frame.size() > settings_.maxFrameBytes) return;
    std::lock_guard guard(lock_);
    if (!viewing_ || closed_) return;
    // A fourth waiting frame empties the queue. If it is a key frame it starts the new queue;
    // otherwise it is dropped too, since the frames it builds on are gone.
    if (queued_.size() >= 3) {
        queued_.clear();
        needsIDR_ = true;
    }
    if (needsIDR_ && !keyframe) return;
    needsIDR_ = false;
    queued_.push_back({Bytes(frame.begin(), frame.end()), keyframe});
    // One drain serves all frames that arrive while it runs, so a second is not posted.
    if (!scheduled_) {
        scheduled_ = true;
        queue_->post([weak = weak_from_this(), epoch = epoch_] {
            if (auto self = weak.lock()) self->drain(epoch);
        });
    }
}

void ClassicPeerVideo::drain(std::uint64_t epoch) {
    std::unique_lock guard(lock_);
    // Leaves scheduled_ alone: it may already describe a drain of the newer epoch.
    if (epoch != epoch_) return;
    while (viewing_ && !closed_) {
        if (queued_.empty()) {
            // Cleared under the same lock as the emptiness check, so a frame arriving next posts
            // its own drain and is not stranded.
            scheduled_ = false;
            return;
        }
        Queued next = std::move(queued_.front());
        queued_.pop_front();
        // output() takes lock_ during the decode, and the mutex is not recursive, so holding it
        // here would deadlock. It also lets decode() go on queueing.
        guard.unlock();
        const bool decoded =
            decoder_->decode(next.data, next.key, [&](const ClassicVideoImage& image) { output(image, epoch); });
        guard.lock();
        // The epoch may have changed during the decode; the queue then belongs to newer work.
        if (epoch != epoch_) return;
        if (!decoded) {
            // After a failure, resumes at the next waiting key frame: delta, delta, key, delta
            // becomes key, delta. With no key waiting, everything goes and decode() waits for one.
            const auto key = std::find_if(queued_.begin(), queued_.end(), [](const Queued& q) { return q.key; });
            if (key == queued_.end()) {
                queued_.clear();
                needsIDR_ = true;
            } else {
                queued_.erase(queued_.begin(), key);
            }
        }
    }
}

void ClassicPeerVideo::output(const ClassicVideoImage& image, std::uint64_t epoch) {
    const double now = clock_->now();
    std::optional<ClassicVideoPicture> picture;
    std::uint64_t ticket = 0;
    // With an interval of 1/15 s, an image 40 ms after the last draw still counts as decoded but
    // yields no picture.
    if (now - lastDraw_ >= settings_.drawInterval) {
        bool wanted = false;
        {
            std::lock_guard guard(lock_);
            wanted = !renderers_.empty() && !closed_;
            ticket = renderGeneration_;
        }
        if (wanted) {
            picture = makeVideoPicture(image, false, settings_.pictureSide);
            // Converted without the lock. A failed conversion leaves lastDraw_ as it was, so the
            // next image may try at once.
            if (picture) lastDraw_ = now;
        }
    }
    std::lock_guard guard(lock_);
    if (closed_ || !viewing_ || epoch != epoch_) return;
    ++frames_;
    // The ticket differs if the last renderer left during the conversion, even if another has
    // attached since; the picture is then dropped.
    if (picture && ticket == renderGeneration_ && !renderers_.empty()) latest_ = std::move(picture);
}

bool ClassicPeerVideo::awaitingKeyframe() const {
    std::lock_guard guard(lock_);
    return viewing_ && !closed_ && needsIDR_;
}

std::uint64_t ClassicPeerVideo::decodedFrameCount() const {
    std::lock_guard guard(lock_);
    return frames_;
}

ClassicVideoResourceID ClassicPeerVideo::attachRenderer() {
    const ClassicVideoResourceID id = newVideoResourceID();
    std::lock_guard guard(lock_);
    // After close() the caller still gets an id, but it is not registered.
    if (!closed_) renderers_.insert(id);
    return id;
}

void ClassicPeerVideo::detachRenderer(ClassicVideoResourceID id) {
    std::lock_guard guard(lock_);
    renderers_.erase(id);
    // With nobody left to draw, both pictures are freed and outstanding tickets end.
    if (renderers_.empty()) {
        ++renderGeneration_;
        latest_.reset();
        local_.reset();
    }
}

std::optional<ClassicVideoPicture> ClassicPeerVideo::picture(bool local) const {
    std::lock_guard guard(lock_);
    return local ? local_ : latest_;
}

std::optional<std::uint64_t> ClassicPeerVideo::renderTicket() const {
    std::lock_guard guard(lock_);
    if (renderers_.empty() || closed_) return std::nullopt;
    return renderGeneration_;
}

void ClassicPeerVideo::publishLocal(ClassicVideoPicture picture, std::uint64_t ticket,
                                    const std::function<bool()>& stillWanted) {
    std::lock_guard guard(lock_);
    if (closed_ || ticket != renderGeneration_ || renderers_.empty()) return;
    // Runs with lock_ held, so the callback must not call back into this object.
    if (stillWanted && !stillWanted()) return;
    local_ = std::move(picture);
}

void ClassicPeerVideo::clearLocal() {
    std::lock_guard guard(lock_);
    local_.reset();
}

bool ClassicPeerVideo::closed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

}  // namespace qel
