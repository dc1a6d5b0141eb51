/*
 * Sets up a ClassicPeerVideo with the shared-screen limits and closes it on destruction; the
 * decoding itself happens there.
 */
#include "QELClassicAccount/Calls/Screen/ClassicScreenViewer.h"

namespace qel {

ClassicScreenViewer::ClassicScreenViewer()
    : ClassicScreenViewer(std::make_shared<ClassicThreadQueue>("org.qel.screen.viewer"),
                          std::make_unique<ClassicAVCodecVideoDecoder>(ClassicVideoNAL::Limits::screen()),
                          std::make_shared<SystemVideoClock>()) {}

// The queue is copied into view_ and then moved into queue_. This relies on view_ being declared
// first; otherwise it would receive an emptied pointer.
ClassicScreenViewer::ClassicScreenViewer(std::shared_ptr<ClassicVideoQueue> queue,
                                         std::unique_ptr<ClassicVideoDecoding> decoder,
                                         std::shared_ptr<ClassicVideoClock> clock)
    : view_(ClassicPeerVideo::make({ClassicVideoNAL::Limits::screen().maxBytes, drawInterval, pictureSide}, queue,
                                   std::move(decoder), std::move(clock))),
      queue_(std::move(queue)) {}

// A running task can hold the view a little longer than this object, so it is closed explicitly.
ClassicScreenViewer::~ClassicScreenViewer() { view_->close(); }

}  // namespace qel
