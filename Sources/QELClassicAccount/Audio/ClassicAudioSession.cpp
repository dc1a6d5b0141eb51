/*
 * Keeps the process's audio state behind one mutex and tells observers when the route changes. A
 * setter that needs the system's consent asks it first, under the lock, and stores the new values
 * only if it agrees. Notices go out after the lock is released, to a snapshot of the observer
 * list, and a flag in each entry makes removal final even for a post already under way. The
 * PulseAudio backend answers permission questions from the server and accepts all other steps.
 */
#include "QELClassicAccount/Audio/ClassicAudioSession.h"

#include "QELClassicAccount/Audio/Detail/PulseLoop.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qel {

// The names are string literals, so the pointer stays valid after the exception is gone. The last
// return serves a value outside the three enumerators.
const char* ClassicAudioSessionError::what() const noexcept {
    switch (code_) {
    case Code::category: return "category";
    case Code::activation: return "activation";
    case Code::override: return "override";
    }
    return "audio session";
}

namespace {

// The sound server has no session of its own: category and activation are
// the process's bookkeeping, and the microphone may be used exactly when the
// server offers a capture source.
class PulseAudioSystem final : public ClassicAudioSystem {
public:
    // Opens a new connection for each question, so the answer follows the server's present state.
    // A failed connection, a missing source and an exception all become denied; undetermined is
    // never returned.
    Permission recordPermission() override {
        try {
            // Connecting and the question share one deadline.
            const detail::PulseDeadline deadline(timeout);
            detail::PulseLoop loop;
            if (!loop.connect({}, deadline.left())) return Permission::denied;
            // Declared after the loop, so the lock is released before the loop is destroyed.
            detail::PulseLoop::Locked locked(loop);
            return loop.hasSource({}, deadline.left()) ? Permission::granted : Permission::denied;
        } catch (...) {
            return Permission::denied;
        }
    }
    // There is nobody to prompt here, so this blocks just as long as the plain question does.
    bool requestRecordPermission() override { return recordPermission() == Permission::granted; }
    // Since this and the next two accept everything, over this system the session throws only for
    // an override outside play-and-record.
    bool applyCategory(int, int, std::uint32_t) override { return true; }
    bool applyActive(bool, bool) override { return true; }
    bool applyOverride(bool) override { return true; }

private:
    static constexpr std::chrono::milliseconds timeout{5000};
};

}  // namespace

// Shared between the list and any post in progress, so an entry erased from the list lives until
// that post has passed it.
struct ClassicAudioSession::Entry {
    ObserverID id;
    Observer observer;
    // Held while the observer runs; `alive` is cleared under it.
    std::mutex running;
    bool alive = true;
};

ClassicAudioSession::ClassicAudioSession(std::shared_ptr<ClassicAudioSystem> system) : system_(std::move(system)) {}

ClassicAudioSession::~ClassicAudioSession() = default;

ClassicAudioSession& ClassicAudioSession::shared() {
    static ClassicAudioSession session(std::make_shared<PulseAudioSystem>());
    return session;
}

void ClassicAudioSession::setCategory(Category category, Mode mode, std::uint32_t options) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        // The system sees the enumerators' positions: playback with voiceChat arrives as 2 and 1,
        // so reordering either enum changes what it is told.
        if (!system_->applyCategory(static_cast<int>(category), static_cast<int>(mode), options)) {
            throw ClassicAudioSessionError(ClassicAudioSessionError::Code::category);
        }
        // Only the category counts: a new mode or new options alone are stored without a notice.
        changed = category != category_;
        category_ = category;
        mode_ = mode;
        options_ = options;
        // Leaving play-and-record ends an override the way the system does.
        if (category != Category::playAndRecord) speaker_ = false;
    }
    // Posted outside the block because lock_ is not recursive: an observer that reads the session
    // would otherwise block on it.
    if (changed) {
        post({ClassicAudioNotice::Kind::routeChange, false, ClassicAudioNotice::RouteReason::categoryChange});
    }
}

ClassicAudioSession::Category ClassicAudioSession::category() const {
    std::lock_guard guard(lock_);
    return category_;
}

ClassicAudioSession::Mode ClassicAudioSession::mode() const {
    std::lock_guard guard(lock_);
    return mode_;
}

std::uint32_t ClassicAudioSession::options() const {
    std::lock_guard guard(lock_);
    return options_;
}

void ClassicAudioSession::setActive(bool active, bool notifyOthers) {
    std::lock_guard guard(lock_);
    if (!system_->applyActive(active, notifyOthers)) {
        throw ClassicAudioSessionError(ClassicAudioSessionError::Code::activation);
    }
    active_ = active;
}

bool ClassicAudioSession::active() const {
    std::lock_guard guard(lock_);
    return active_;
}

// Runs without lock_, since the system may block for its whole timeout and would hold up every
// other caller. system_ itself is const.
ClassicAudioSession::Permission ClassicAudioSession::recordPermission() const { return system_->recordPermission(); }

bool ClassicAudioSession::requestRecordPermission() { return system_->requestRecordPermission(); }

void ClassicAudioSession::overrideOutputToSpeaker(bool speaker) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        // The category is tested first, so outside play-and-record the system is not asked, and
        // even switching the override off throws.
        if (category_ != Category::playAndRecord || !system_->applyOverride(speaker)) {
            throw ClassicAudioSessionError(ClassicAudioSessionError::Code::override);
        }
        changed = speaker != speaker_;
        speaker_ = speaker;
    }
    if (changed) post({ClassicAudioNotice::Kind::routeChange, false, ClassicAudioNotice::RouteReason::override});
}

bool ClassicAudioSession::outputOverriddenToSpeaker() const {
    std::lock_guard guard(lock_);
    return speaker_;
}

std::vector<ClassicAudioPort> ClassicAudioSession::outputs() const {
    std::lock_guard guard(lock_);
    return outputs_;
}

bool ClassicAudioSession::onlySpeaker() const {
    std::lock_guard guard(lock_);
    // all_of is true for an empty list, so an unknown route has to be ruled out separately.
    return !outputs_.empty() && std::all_of(outputs_.begin(), outputs_.end(), [](const ClassicAudioPort& port) {
        return port.kind == ClassicAudioPort::Kind::builtInSpeaker;
    });
}

void ClassicAudioSession::setRoute(std::vector<ClassicAudioPort> outputs, ClassicAudioNotice::RouteReason reason) {
    {
        std::lock_guard guard(lock_);
        // Compares kind, name and order: the same ports listed in another order count as a new
        // route.
        if (outputs == outputs_) return;
        outputs_ = std::move(outputs);
    }
    post({ClassicAudioNotice::Kind::routeChange, false, reason});
}

ClassicAudioSession::ObserverID ClassicAudioSession::addObserver(Observer observer) {
    auto entry = std::make_shared<Entry>();
    entry->observer = std::move(observer);
    std::lock_guard guard(lock_);
    entry->id = nextID_++;
    observers_.push_back(entry);
    return entry->id;
}

// An unknown or already removed id is ignored.
void ClassicAudioSession::removeObserver(ObserverID id) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard guard(lock_);
        auto found = std::find_if(observers_.begin(), observers_.end(),
                                  [id](const std::shared_ptr<Entry>& e) { return e->id == id; });
        if (found == observers_.end()) return;
        entry = *found;
        observers_.erase(found);
    }
    // Waits with lock_ already released, so the running observer can still read the session and
    // finish. Clearing the flag stops a post that copied the list before the erase.
    std::lock_guard running(entry->running);
    entry->alive = false;
}

// An observer added while a post is under way misses that notice. When two threads post at once,
// `running` makes the calls to one observer take turns.
void ClassicAudioSession::post(const ClassicAudioNotice& notice) {
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard guard(lock_);
        entries = observers_;
    }
    for (const auto& entry : entries) {
        std::lock_guard running(entry->running);
        if (entry->alive) entry->observer(notice);
    }
}

}  // namespace qel
