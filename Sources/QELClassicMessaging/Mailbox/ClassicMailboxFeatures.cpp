// The entry points through which the features extend the mailbox. This
// version carries none of them, so each answers as a client without that
// feature: letters for it are kept in the classic inbox with their label and
// acknowledged, so that a later version replays them; nothing is sent for
// it. Calls live in Calls/.
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Receiving/ClassicRetainedCopy.h"

namespace qel {

bool ClassicMailbox::callOrCanvasLive() const {
    return (voice_ && voice_->phase() != ClassicVoicePhase::ended) || sharedCanvas_.has_value();
}

// Groups: the group work, group letters and group events.
void ClassicMailbox::scheduleGroupWork() { groupWorkAgain_ = false; }
ClassicDisposition ClassicMailbox::groupLetterReceived(const ClassicEnvelope::Group& letter) {
    return ClassicDisposition::taken(letter.sequence, true, std::string(ClassicRetainedCopy::event("group")));
}
ClassicDisposition ClassicMailbox::groupEventReceived(std::int64_t seq, const GroupEventLetter& letter) {
    const std::optional<std::string> what = letter.what;
    return ClassicDisposition::taken(seq, true, std::string(ClassicRetainedCopy::system(what, true)));
}

// Group keys arriving as direct letters; anything else is not a feature
// letter.
std::optional<ClassicDisposition> ClassicMailbox::directFeature(std::int64_t seq,
                                                                const std::optional<std::string>& kind) {
    if (!kind) return std::nullopt;
    static constexpr std::string_view features[] = {"group-invite", "group-key"};
    for (const std::string_view feature : features) {
        if (*kind == feature) {
            return ClassicDisposition::taken(seq, true, std::string(ClassicRetainedCopy::direct(*kind)));
        }
    }
    return std::nullopt;
}

// The shared canvas: no payload is a canvas letter here.
asio::awaitable<bool> ClassicMailbox::observeCanvas(const OpenedLetter&, const std::string&, const std::string&,
                                                    const std::shared_ptr<VaultBorrow>&) {
    co_return false;
}

}  // namespace qel
