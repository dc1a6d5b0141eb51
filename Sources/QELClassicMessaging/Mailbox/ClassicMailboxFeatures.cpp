// The entry points through which the features extend the mailbox. This
// version carries none of them, so each answers as a client without that
// feature: letters for it are kept in the classic inbox with their label and
// acknowledged, so that a later version replays them; nothing is sent for
// it. Calls live in Calls/.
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
