/*
 * Draws and wipes a call's key share and lets tasks wait for its worker to end. The constructor
 * draws the share before it fills in the view, so a failed draw leaves no half-made call, and the
 * destructor wipes what is still held. The worker's end is a flag plus a list of suspended
 * waiters, which finish() sets and wakes.
 */
#include "QELClassicMessaging/Calls/ClassicVoiceCall.h"

#include "QELChatStore/ChatDraftEdits.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELWire/Secret.h"

#include <sys/random.h>

#include <cerrno>

namespace qel {

ClassicVoiceCall::ClassicVoiceCall(std::string peer, bool incoming, bool microphone, std::uint64_t uptime)
    : trace(std::make_shared<ClassicVoiceTrace>(incoming)), share(random(shareLength)) {
    view.id = randomUUID();
    view.peer = std::move(peer);
    view.incoming = incoming;
    view.phase = ClassicVoicePhase::connecting;
    view.microphone = microphone;
    deadlineGeneration = randomUUID();
    lastPacket = uptime;
    visible = !incoming;
}

ClassicVoiceCall::~ClassicVoiceCall() { clearKeyShares(); }

Bytes ClassicVoiceCall::random(std::size_t count) {
    Bytes bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t n = ::getrandom(bytes.data() + filled, count - filled, 0);
        // An interrupted call delivered nothing and is simply repeated; a short read advances
        // `filled`, and the loop asks for the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Secret::wipe(bytes);
            throw ClassicAccountError(ClassicAccountError::Code::unsupported);
        }
        filled += static_cast<std::size_t>(n);
    }
    return bytes;
}

void ClassicVoiceCall::clearKeyShares() {
    Secret::wipe(share);
    if (remoteShare) {
        Bytes taken = std::move(*remoteShare);
        remoteShare.reset();
        Secret::wipe(taken);
    }
}

void ClassicVoiceDone::finish() {
    done_ = true;
    // The list is emptied before anyone is resumed, so a waiter that runs at once cannot change
    // the list being walked.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) waiter.resume(true);
}

asio::awaitable<void> ClassicVoiceDone::wait() {
    if (done_) co_return;
    auto install = [this](Continuation<bool> continuation) { waiters_.push_back(std::move(continuation)); };
    auto op = suspend<bool>(std::move(install));
    co_await std::move(op);
}

}  // namespace qel
