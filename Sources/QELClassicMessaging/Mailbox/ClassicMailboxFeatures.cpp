// What the mailbox asks of the live features it hosts: whether a call or a
// shared canvas room holds the line. Calls live in Calls/.
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Receiving/ClassicRetainedCopy.h"

namespace qel {

bool ClassicMailbox::callOrCanvasLive() const {
    // A room that ended by itself has given the canvas slot back: it stays
    // in sharedCanvas_ for the screen, but nothing waits for it any more.
    const bool canvas = sharedCanvas_ && session_.canvasScope->current(sharedCanvas_->id());
    return (voice_ && voice_->phase() != ClassicVoicePhase::ended) || canvas;
}

}  // namespace qel
