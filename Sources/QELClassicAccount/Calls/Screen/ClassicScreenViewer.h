#pragma once

#include "QELClassicAccount/Calls/Screen/ClassicPeerVideo.h"

#include <memory>

namespace qel {

// What the screen-share pipeline needs of the screen viewer.
class ClassicScreenDevice {
public:
    virtual ~ClassicScreenDevice() = default;
    // Starts accepting frames and waits for a key frame.
    virtual void startWatching() = 0;
    // While watching, forgets queued frames and waits for a key frame.
    virtual void restart() = 0;
    // Stops accepting frames and drops the picture.
    virtual void stopWatching() = 0;
    // Ends everything for good.
    virtual void close() = 0;
    virtual void decode(ByteView frame, bool keyframe) = 0;
    virtual bool awaitingKeyframe() const = 0;
    virtual std::uint64_t decodedFrameCount() const = 0;
};

// Decodes the peer's shared screen during a call and keeps the latest
// picture (at most 1,920 on its longer side, at most 15 a second, only
// while a renderer is attached) for the full-screen viewer. This side only
// watches; it never shares its own screen.
class ClassicScreenViewer final : public ClassicScreenDevice {
public:
    static constexpr int pictureSide = 1920;
    static constexpr double drawInterval = 1.0 / 15.0;

    // The production viewer: its own queue "org.qel.screen.viewer", a
    // libavcodec decoder under the shared-screen limits, the uptime clock.
    ClassicScreenViewer();
    ClassicScreenViewer(std::shared_ptr<ClassicVideoQueue> queue, std::unique_ptr<ClassicVideoDecoding> decoder,
                        std::shared_ptr<ClassicVideoClock> clock);
    ~ClassicScreenViewer() override;

    void startWatching() override { view_->startWatching(); }
    void restart() override { view_->restart(); }
    void stopWatching() override { view_->stopWatching(); }
    void close() override { view_->close(); }
    void decode(ByteView frame, bool keyframe) override { view_->decode(frame, keyframe); }
    bool awaitingKeyframe() const override { return view_->awaitingKeyframe(); }
    std::uint64_t decodedFrameCount() const override { return view_->decodedFrameCount(); }

    std::optional<ClassicVideoPicture> picture() const { return view_->picture(); }
    ClassicVideoResourceID attachRenderer() { return view_->attachRenderer(); }
    void detachRenderer(ClassicVideoResourceID id) { view_->detachRenderer(id); }

private:
    std::shared_ptr<ClassicPeerVideo> view_;
    std::shared_ptr<ClassicVideoQueue> queue_;
};

}  // namespace qel
