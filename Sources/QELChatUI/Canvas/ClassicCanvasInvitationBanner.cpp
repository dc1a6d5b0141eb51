/*
 * Polls the mailbox for a contact's canvas invitation and for an open room with that contact, and
 * signals when either answer changes. appear() starts the loop and disappear() stops it. Both
 * raise generation_, which the loop compares after its reads, so a cancelled loop that still
 * resumes writes nothing. The last values found stay in place between visits.
 */
#include "QELChatUI/Canvas/ClassicCanvasInvitationBanner.h"

#include "QELChatUI/Tasks/MainExecutor.h"

#include <utility>

namespace qel {

ClassicCanvasInvitationBanner::ClassicCanvasInvitationBanner(std::shared_ptr<SharedCanvasMailbox> box,
                                                             std::string peer,
                                                             std::shared_ptr<ClassicClientClock> clock,
                                                             QObject* parent)
    : QObject(parent), box_(std::move(box)), peer_(std::move(peer)), clock_(std::move(clock)) {}

ClassicCanvasInvitationBanner::~ClassicCanvasInvitationBanner() { polling_.cancel(); }

std::string ClassicCanvasInvitationBanner::title() const {
    if (!invitation_) return {};
    // A room without an invitation gives no title, as the check above comes first.
    return invitation_->host || hasRoom_ ? returnTitle : joinTitle;
}

void ClassicCanvasInvitationBanner::appear() {
    polling_.cancel();
    const std::uint64_t generation = ++generation_;
    polling_ = BackgroundTask::spawn(MainExecutor(), [self = Self(this), generation] { return run(self, generation); });
}

void ClassicCanvasInvitationBanner::disappear() {
    polling_.cancel();
    polling_ = BackgroundTask();
    ++generation_;
}

void ClassicCanvasInvitationBanner::open() {
    if (invitation_) Q_EMIT opened();
}

asio::awaitable<void> ClassicCanvasInvitationBanner::run(Self self, std::uint64_t generation) {
    const auto current = [&] { return self && self->generation_ == generation; };
    if (!current()) co_return;
    // Copies held by the coroutine, so that no member is reached through self while a read or a
    // sleep is pending and the banner may be destroyed.
    const std::shared_ptr<SharedCanvasMailbox> box = self->box_;
    const std::shared_ptr<ClassicClientClock> clock = self->clock_;
    const std::string peer = self->peer_;
    for (;;) {
        if (!current()) co_return;
        std::optional<SharedCanvasMailbox::Invitation> invitation;
        try {
            auto op = box->canvasInvitation(peer);
            invitation = co_await std::move(op);
        } catch (...) {
            // A failed read counts as no invitation and hides the banner until a later round
            // succeeds.
            invitation.reset();
        }
        bool present = false;
        try {
            auto op = box->currentCanvas(peer);
            std::shared_ptr<SharedCanvasRoom> room = co_await std::move(op);
            present = room != nullptr;
        } catch (...) {
            present = false;
        }
        if (!current()) co_return;
        // Both answers are in before either is stored, so a round signals at most once and the
        // title is not built from a new invitation and an old room.
        if (self->invitation_ != invitation || self->hasRoom_ != present) {
            self->invitation_ = std::move(invitation);
            self->hasRoom_ = present;
            Q_EMIT self->changed();
        }
        try {
            auto sleep = clock->sleep(pollNanoseconds);
            co_await std::move(sleep);
        } catch (...) {
            // A sleep that throws ends the loop, unlike the failed reads above.
            co_return;
        }
    }
}

}  // namespace qel
