#pragma once

#include "QELClassicAccount/Calls/Permits/ClassicVideoForeground.h"
#include "QELClassicAccount/Calls/Video/ClassicH264Codec.h"
#include "QELClassicAccount/Calls/Video/ClassicVideoSupport.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace qel {

// Decodes a peer's video one frame at a time on its own serial queue and
// keeps the latest picture for the renderers attached to it: at most three
// waiting frames, and whenever it cannot decode it throws frames away until
// the next key frame. Every start, restart and stop bumps an epoch, so work
// queued for an earlier one changes nothing. Shared by the peer side of the
// camera device and by the screen viewer; it also keeps the camera's own
// preview, which shares the renderers.
class ClassicPeerVideo : public std::enable_shared_from_this<ClassicPeerVideo> {
public:
    struct Settings {
        std::size_t maxFrameBytes = 0;
        double drawInterval = 0;  // seconds between published pictures
        int pictureSide = 0;      // longest side of a published picture
    };

    static std::shared_ptr<ClassicPeerVideo> make(Settings settings, std::shared_ptr<ClassicVideoQueue> queue,
                                                  std::unique_ptr<ClassicVideoDecoding> decoder,
                                                  std::shared_ptr<ClassicVideoClock> clock);

    void startWatching();
    // While watching: forgets queued frames and waits for a key frame.
    void restart();
    void stopWatching();
    // Final: renderers gone, watching stopped, nothing published again.
    void close();
    void decode(ByteView frame, bool keyframe);
    bool awaitingKeyframe() const;
    std::uint64_t decodedFrameCount() const;

    ClassicVideoResourceID attachRenderer();
    void detachRenderer(ClassicVideoResourceID id);
    // The latest peer picture, or the own preview.
    std::optional<ClassicVideoPicture> picture(bool local = false) const;

    // The render generation while renderers are attached and the view is
    // open; none otherwise.
    std::optional<std::uint64_t> renderTicket() const;
    // Stores the own preview when the ticket is still current; `stillWanted`
    // runs under the lock and may veto it.
    void publishLocal(ClassicVideoPicture picture, std::uint64_t ticket, const std::function<bool()>& stillWanted);
    void clearLocal();
    bool closed() const;

private:
    struct Queued {
        Bytes data;
        bool key = false;
    };

    ClassicPeerVideo(Settings settings, std::shared_ptr<ClassicVideoQueue> queue,
                     std::unique_ptr<ClassicVideoDecoding> decoder, std::shared_ptr<ClassicVideoClock> clock);
    void stopLocked();
    void postReset(bool forgetDraw);
    void drain(std::uint64_t epoch);
    void output(const ClassicVideoImage& image, std::uint64_t epoch);

    const Settings settings_;
    std::shared_ptr<ClassicVideoQueue> queue_;
    std::shared_ptr<ClassicVideoClock> clock_;

    mutable std::mutex lock_;
    // Guarded by lock_.
    bool closed_ = false;
    bool viewing_ = false;
    bool needsIDR_ = true;
    bool scheduled_ = false;
    std::uint64_t epoch_ = 0;
    std::deque<Queued> queued_;
    std::optional<ClassicVideoPicture> latest_;
    std::optional<ClassicVideoPicture> local_;
    std::set<ClassicVideoResourceID> renderers_;
    std::uint64_t renderGeneration_ = 0;
    std::uint64_t frames_ = 0;

    // Touched only on queue_.
    std::unique_ptr<ClassicVideoDecoding> decoder_;
    double lastDraw_;
};

}  // namespace qel
