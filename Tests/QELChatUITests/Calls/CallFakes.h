/*
 * Stands in for the parts around the call screens, so that a test decides each result and the
 * moment it arrives. An operation first records itself as a line of text or a count, then, if
 * `hold` is set, parks its continuation in a list, and after release() or answer() goes on to its
 * result. Results and failures are plain public fields which the test sets beforehand or while the
 * operation waits. Nothing is locked, so the test and the coroutines it drives have to share one
 * thread.
 */
#pragma once

// Substitutes of the call screens' parts: a mailbox that records every
// call operation and can fail or hold dialling and answering, the client
// model's live values, the microphone and camera permissions, a camera and
// a screen decoder fed by the test, the ring's sound, its vibration and the
// audio system under the ring's session.

#include "QELActor/Actor.h"
#include "QELChatUI/Calls/ClassicCallFace.h"
#include "QELChatUI/Calls/ClassicCallHost.h"
#include "QELChatUI/Calls/ClassicCallMailbox.h"
#include "QELChatUI/Calls/ClassicForegroundRing.h"
#include "QELClassicAccount/Audio/ClassicAudioSession.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::test {

// Each byte of the id is `n`, so equal numbers give equal ids and a test can name a call by a
// digit: callID(1) is the call that snapshot() makes by default.
inline UUID callID(std::uint8_t n) {
    UUID id;
    id.bytes.fill(n);
    return id;
}

// The microphone is on, as in an ordinary call; fields not set here keep their defaults, and tests
// fill in the few they are about.
inline ClassicVoiceSnapshot snapshot(ClassicVoicePhase phase, std::uint8_t n = 1, std::string peer = "bob") {
    ClassicVoiceSnapshot s;
    s.phase = phase;
    s.id = callID(n);
    s.peer = std::move(peer);
    s.microphone = true;
    return s;
}

// A solid picture of `width` × `height` whose first byte is `mark`.
inline ClassicVideoPicture picture(int width, int height, std::uint8_t mark = 1, bool mirrored = false) {
    ClassicVideoPicture p;
    p.image.width = width;
    p.image.height = height;
    // The cast comes first so that the product is computed as size_t and not as int. Four bytes
    // make a pixel: 2 × 3 gives 24.
    p.image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0x80);
    // Needs a width and height of at least 1, since the first byte has to exist. Different marks
    // let a test tell pictures of the same size apart.
    p.image.rgba[0] = mark;
    p.mirrored = mirrored;
    return p;
}

// The call's camera: the test sets the latest pictures; it hands them out
// only while a renderer is attached, as the real device does.
class FakeCamera final : public ClassicCallCamera {
public:
    std::optional<ClassicVideoPicture> own;
    std::optional<ClassicVideoPicture> their;
    std::set<ClassicVideoResourceID> renderers;
    // Counts attachments over the whole test and does not go down on detaching; `renderers` holds
    // those attached now.
    int attached = 0;
    int pulls = 0;
    int switches = 0;
    std::vector<ClassicCameraTurn> turns;

    ClassicVideoResourceID attachRenderer() override {
        ++attached;
        const ClassicVideoResourceID token = newVideoResourceID();
        renderers.insert(token);
        return token;
    }
    // Erasing an unknown token does nothing, so detaching twice leaves the set as it was.
    void detachRenderer(ClassicVideoResourceID token) override { renderers.erase(token); }
    std::optional<ClassicVideoPicture> picture(bool local) const override {
        // The interface declares picture() const, yet the pull has to be counted. The cast is
        // valid as long as the object itself is not created const. A pull without a renderer
        // counts too, although it returns nothing.
        ++const_cast<FakeCamera*>(this)->pulls;
        if (renderers.empty()) return std::nullopt;
        return local ? own : their;
    }
    void switchCamera() override { ++switches; }
    void setTurn(ClassicCameraTurn turn) override { turns.push_back(turn); }
};

// Follows the camera's rule: without an attached renderer the picture is withheld, even if the
// test has set one.
class FakeScreen final : public ClassicCallScreenSource {
public:
    std::optional<ClassicVideoPicture> latest;
    std::set<ClassicVideoResourceID> renderers;

    ClassicVideoResourceID attachRenderer() override {
        const ClassicVideoResourceID token = newVideoResourceID();
        renderers.insert(token);
        return token;
    }
    void detachRenderer(ClassicVideoResourceID token) override { renderers.erase(token); }
    std::optional<ClassicVideoPicture> picture() const override {
        if (renderers.empty()) return std::nullopt;
        return latest;
    }
};

// A permission prompt: answers with `granted`, at once or (with `hold`) when
// answer() is called.
template <class Access>
class FakePermission final : public Access {
public:
    bool granted = true;
    bool hold = false;
    int asked = 0;

    // The body runs only when the awaitable is awaited, so `asked` grows after the events are
    // drained and not at the call. `hold` is read once, here: clearing it later does not free a
    // request that already waits.
    asio::awaitable<bool> request() override {
        ++asked;
        if (!hold) co_return granted;
        auto install = [this](Continuation<bool> c) { waiting_.push_back(std::move(c)); };
        auto waiting = suspend<bool>(std::move(install));
        // The value comes from answer(); `granted` plays no part in a held request.
        const bool value = co_await std::move(waiting);
        co_return value;
    }
    void answer(bool value) {
        // The list is emptied before anything resumes. A resumed coroutine may ask again, and its
        // new continuation then goes into a fresh list and not into the one being walked. With
        // nobody waiting, answer() does nothing, so a teardown may call it freely.
        auto now = std::exchange(waiting_, {});
        for (auto& c : now) c.resume(value);
    }
    std::size_t waiting() const { return waiting_.size(); }

private:
    std::vector<Continuation<bool>> waiting_;
};

using FakeCameraAccess = FakePermission<ClassicCameraAccess>;

class FakeCallMailbox final : public ClassicCallMailbox {
public:
    // What videoDevice() and screenViewer() hand out.
    std::shared_ptr<FakeCamera> camera;
    std::shared_ptr<FakeScreen> screen;
    // The permits handed to the camera and screen operations, in order.
    std::vector<std::optional<ClassicVideoForeground::Permit>> permits;
    // Kept apart from `calls`, so that scene marks do not disturb tests that compare the list of
    // calls exactly.
    std::vector<std::string> scenes;

    // One line for each operation, in order: the verb, then the peer or id, then the switch, as in
    // "dial bob mic".
    std::vector<std::string> calls;
    // Thrown by the next dial or answer.
    std::exception_ptr failure;
    // Dialling and answering wait until release() while set.
    bool hold = false;
    // Read after the wait, so a test may still change it while voiceSnapshot() is held.
    std::optional<ClassicVoiceSnapshot> snapshotNow;
    std::optional<std::string> report;
    UUID session = callID(0x55);

    // The substitute's own address serves as its identity; a host given the same pointer counts as
    // holding this mailbox.
    const void* key() const override { return this; }
    UUID sessionID() const override { return session; }

    asio::awaitable<void> dialVoice(std::string peer, bool microphone) override {
        // Recorded before the wait, so a test can see that dialling began while it is still held.
        calls.push_back("dial " + peer + (microphone ? " mic" : " no-mic"));
        auto step = held();
        co_await std::move(step);
        // Looked at after the wait, so a failure set during the hold still strikes this operation.
        // Taking it out with exchange leaves null behind, and the next dial or answer succeeds.
        if (auto f = std::exchange(failure, nullptr)) std::rethrow_exception(f);
    }
    asio::awaitable<void> answerVoice(UUID id, bool microphone) override {
        calls.push_back("answer " + id.text() + (microphone ? " mic" : " no-mic"));
        auto step = held();
        co_await std::move(step);
        if (auto f = std::exchange(failure, nullptr)) std::rethrow_exception(f);
    }
    // Muting, the loudspeaker, ending and dismissing finish at once: neither `hold` nor `failure`
    // touches them.
    asio::awaitable<void> muteVoice(UUID id, bool muted) override {
        calls.push_back("mute " + id.text() + (muted ? " on" : " off"));
        co_return;
    }
    asio::awaitable<void> speakerVoice(UUID id, bool enabled) override {
        calls.push_back("speaker " + id.text() + (enabled ? " on" : " off"));
        co_return;
    }
    asio::awaitable<void> endVoice(UUID id) override {
        calls.push_back("end " + id.text());
        co_return;
    }
    asio::awaitable<void> dismissVoice(UUID id) override {
        calls.push_back("dismiss " + id.text());
        co_return;
    }
    // Can be held, but leaves `failure` alone, which stays for the next dial or answer.
    asio::awaitable<std::optional<ClassicVoiceSnapshot>> voiceSnapshot() override {
        calls.push_back("snapshot");
        auto step = held();
        co_await std::move(step);
        co_return snapshotNow;
    }
    asio::awaitable<std::optional<std::string>> voiceDiagnostics() override {
        calls.push_back("diagnostics");
        auto step = held();
        co_await std::move(step);
        co_return report;
    }

    asio::awaitable<void> markCallScene(bool active, bool background, std::uint64_t at) override {
        // `active` is looked at first, then `background`; with both false the word is "inactive".
        // For example (false, true, 5) is kept as "background 5".
        scenes.push_back(std::string(active ? "active" : background ? "background" : "inactive") + " " +
                         std::to_string(at));
        co_return;
    }
    asio::awaitable<std::shared_ptr<ClassicCallCamera>> videoDevice(UUID id) override {
        calls.push_back("camera device " + id.text());
        auto step = held();
        co_await std::move(step);
        // Null until the test sets `camera`, which it may do while this step is held.
        co_return camera;
    }
    asio::awaitable<void> setCamera(UUID id, bool enabled,
                                    std::optional<ClassicVideoForeground::Permit> permit) override {
        calls.push_back("camera " + id.text() + (enabled ? " on" : " off") + (permit ? " permit" : ""));
        // An absent permit is stored as well, so the entries stay in step with the camera, watch
        // and screen switches that were made.
        permits.push_back(permit);
        co_return;
    }
    asio::awaitable<void> watchCamera(UUID id, bool enabled,
                                      std::optional<ClassicVideoForeground::Permit> permit) override {
        calls.push_back("watch " + id.text() + (enabled ? " on" : " off") + (permit ? " permit" : ""));
        permits.push_back(permit);
        co_return;
    }
    asio::awaitable<std::shared_ptr<ClassicCallScreenSource>> screenViewer(UUID id) override {
        calls.push_back("screen viewer " + id.text());
        auto step = held();
        co_await std::move(step);
        co_return screen;
    }
    asio::awaitable<void> watchScreen(UUID id, bool enabled,
                                      std::optional<ClassicVideoForeground::Permit> permit) override {
        calls.push_back("screen " + id.text() + (enabled ? " on" : " off") + (permit ? " permit" : ""));
        permits.push_back(permit);
        co_return;
    }

    // Lets every held step go on.
    void release() {
        // Swapped out first, because a resumed step may begin another held one; that one waits for
        // the next release(). `hold` stays as it was, so clear it as well when later steps are to
        // pass.
        auto now = std::exchange(waiting_, {});
        for (auto& c : now) c.resume(true);
    }
    std::size_t heldCount() const { return waiting_.size(); }

private:
    // Returns at once unless `hold` is set. The bool only satisfies the continuation's type:
    // release() passes true and nobody reads it.
    asio::awaitable<void> held() {
        if (!hold) co_return;
        auto install = [this](Continuation<bool> c) { waiting_.push_back(std::move(c)); };
        co_await suspend<bool>(std::move(install));
    }
    std::vector<Continuation<bool>> waiting_;
};

// The values can be changed at any time, and nothing tells the face about it: it sees them the
// next time it asks.
class FakeCallHost final : public ClassicCallHost {
public:
    const void* key = nullptr;
    bool isOnline = true;
    bool isBusy = false;
    std::optional<ClassicVoiceSnapshot> call;

    const void* mailboxKey() const override { return key; }
    bool online() const override { return isOnline; }
    bool busy() const override { return isBusy; }
    std::optional<ClassicVoiceSnapshot> voice() const override { return call; }
};

using FakeMicrophone = FakePermission<ClassicMicrophoneAccess>;

// Shared by the sound and its players. A player belongs to whoever asked for it and may be gone by
// the time of the check, so the counts live here.
struct RingLog {
    int made = 0;
    int played = 0;
    int stopped = 0;
    double volume = 0;
    // Makes play() return false without counting in `played`; the player itself still counts in
    // `made`.
    bool refuse = false;
    Bytes lastWav;
};

class FakeRingSound final : public ClassicRingSound {
public:
    explicit FakeRingSound(std::shared_ptr<RingLog> log) : log_(std::move(log)) {}
    std::unique_ptr<ClassicRingPlayer> make(const Bytes& wav) override {
        ++log_->made;
        log_->lastWav = wav;
        // Each call gives a new player on the same log, so the counts add up over all rings of a
        // test.
        return std::make_unique<Player>(log_);
    }

private:
    class Player final : public ClassicRingPlayer {
    public:
        explicit Player(std::shared_ptr<RingLog> log) : log_(std::move(log)) {}
        bool play(double volume) override {
            if (log_->refuse) return false;
            ++log_->played;
            log_->volume = volume;
            return true;
        }
        // Counts each call, whether or not the player ever played, so `made` equals `stopped` when
        // each player is stopped once.
        void stop() override { ++log_->stopped; }

    private:
        std::shared_ptr<RingLog> log_;
    };
    std::shared_ptr<RingLog> log_;
};

class CountingVibration final : public ClassicVibration {
public:
    int pulses = 0;
    void pulse() override { ++pulses; }
};

// Accepts every step unless told otherwise; keeps the last activation.
class FakeAudioSystem final : public ClassicAudioSystem {
public:
    bool refuseCategory = false;
    bool refuseActive = false;
    std::vector<std::string> steps;

    // Permission on this level is granted throughout; refusals are tested through the microphone
    // substitute instead.
    Permission recordPermission() override { return Permission::granted; }
    bool requestRecordPermission() override { return true; }
    bool applyCategory(int category, int, std::uint32_t) override {
        // Recorded even when the step is then refused, so a test sees the attempt as well as the
        // outcome.
        steps.push_back("category " + std::to_string(category));
        return !refuseCategory;
    }
    bool applyActive(bool active, bool notifyOthers) override {
        steps.push_back(std::string(active ? "activate" : "deactivate") + (notifyOthers ? " notify" : ""));
        return !refuseActive;
    }
    // Accepted but not recorded, so `steps` says nothing about the output override.
    bool applyOverride(bool) override { return true; }
};

}  // namespace qel::test
