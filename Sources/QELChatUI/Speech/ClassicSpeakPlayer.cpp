/*
 * Plays one sound at a time under the audio session and learns of its end by polling. play() first
 * stops the previous sound, then activates the session, makes the player and starts the timer; any
 * exception on the way undoes the steps taken and returns false. poll() tears down through stop()
 * and then reports the end.
 */
#include "QELChatUI/Speech/ClassicSpeakPlayer.h"

#include "QELClassicAccount/Audio/ClassicAudioSession.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace qel {

ClassicSpeakPlayer::ClassicSpeakPlayer(std::shared_ptr<ClassicSoundOutput> output, ClassicAudioSession& session)
    : output_(std::move(output)), session_(session) {
    clock_.setInterval(pollMilliseconds);
    QObject::connect(&clock_, &QTimer::timeout, [this] { poll(); });
}

ClassicSpeakPlayer::~ClassicSpeakPlayer() { stop(); }

bool ClassicSpeakPlayer::play(Secret audio, std::function<void()> ended) {
    stop();
    try {
        session_.setCategory(ClassicAudioSession::Category::playback, ClassicAudioSession::Mode::standard, 0);
        session_.setActive(true);
        // Set after setActive() succeeded, so stop() gives back only a session this object
        // activated.
        sessionActive_ = true;
        player_ = output_->make(std::move(audio));
        if (!player_->play()) throw std::runtime_error("the output refused the sound");
    } catch (const std::exception&) {
        stop();
        return false;
    }
    ended_ = std::move(ended);
    clock_.start();
    return true;
}

void ClassicSpeakPlayer::poll() {
    if (!player_) {
        clock_.stop();
        return;
    }
    if (player_->playing()) return;
    // Moved out first because stop() clears ended_. It runs last, so the callback may call play()
    // again.
    std::function<void()> ended = std::move(ended_);
    stop();
    if (ended) ended();
}

void ClassicSpeakPlayer::stop() {
    clock_.stop();
    ended_ = nullptr;
    if (player_) {
        player_->stop();
        player_.reset();
    }
    if (!sessionActive_) return;
    sessionActive_ = false;
    // Another holder may have set the session up for itself meanwhile.
    if (session_.category() != ClassicAudioSession::Category::playback) return;
    if ((session_.options() & ClassicAudioSession::duckOthers) != 0) return;
    try {
        session_.setActive(false, true);
    } catch (const std::exception&) {
    }
}

}  // namespace qel
