/*
 * Plays one note at a time and follows it to its end. play() claims the audio use, then the
 * session, then makes the sound; release() undoes all three and is the common exit for a stop, an
 * end and a failure after the claim. While a note is loaded, the ticker drives tick(), which
 * copies the sound's position into seen_ and passes a sound that stopped unpaused to ended().
 * Starting or resuming a note removes its resume mark; pausing, seeking while paused and
 * release(true) write it again.
 */
#include "QELChatUI/Notes/ClassicNotePlayer.h"

#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

constexpr int clockMilliseconds = 100;

}  // namespace

const Bytes& ClassicNotePlayer::draft() {
    static const Bytes id{'d', 'r', 'a', 'f', 't'};
    return id;
}

ClassicNotePlayer::ClassicNotePlayer(Setup setup, QObject* parent)
    : QObject(parent),
      audio_(std::move(setup.audio)),
      output_(std::move(setup.output)),
      session_(setup.session),
      ticker_(setup.ticker ? std::move(setup.ticker) : makeQtTicker()),
      self_(std::make_shared<ClassicNotePlayer*>(this)) {}

ClassicNotePlayer::~ClassicNotePlayer() {
    *self_ = nullptr;
    ticker_->stop();
}

bool ClassicNotePlayer::play(const Bytes& id, ByteView file, std::optional<std::string> peer, double from) {
    // Runs before the file is checked, so a rejected file still stops the note that was loaded.
    release(true);
    try {
        static_cast<void>(ClassicVoiceNote::info(file));
    } catch (const ClassicVoiceNote::Failure&) {
        return false;
    }
    // The callbacks hold a weak handle and also test the pointer inside it, which the destructor
    // nulls, so a late call does nothing.
    std::weak_ptr<ClassicNotePlayer*> weak = self_;
    const bool granted = audio_->begin(ClassicAudioUse::Use::playing, [weak](ClassicAudioUse::Cause) {
        if (auto self = weak.lock(); self && *self) (*self)->release(true);
        return std::shared_ptr<ClassicTask>();
    });
    if (!granted) return false;
    if (session_ != nullptr) {
        try {
            session_->setCategory(ClassicAudioSession::Category::playback, ClassicAudioSession::Mode::standard, 0);
            session_->setActive(true);
        } catch (const ClassicAudioSessionError&) {
            // sessionActive_ is still false here, so this release returns the audio use without
            // deactivating the session.
            release(true);
            return false;
        }
        sessionActive_ = true;
    }
    std::unique_ptr<ClassicSoundPlayer> player;
    try {
        player = output_->make(Secret(file));
    } catch (const std::exception&) {
        release(true);
        return false;
    }
    float speed = 1.0f;
    if (peer && settings_.listening().peer == peer) speed = rate(settings_.listening().speed);
    player->setRate(speed);
    const double d = player->duration();
    // With a duration of 10, a start of 9.4 is used, while 9.5, NaN or a negative value begins at
    // 0.
    const double start = (std::isfinite(from) && from > 0 && d > 0 && from < d - 0.5) ? from : 0.0;
    player->setCurrentTime(start);
    // The sound starts before any member is set, so a failure here leaves no mark and never shows
    // the note as playing.
    if (!player->play()) {
        player.reset();
        release(true);
        return false;
    }
    player_ = std::move(player);
    peer_ = std::move(peer);
    setPlaying(id);
    setLength(d);
    setPosition(start);
    seen_ = start;
    setPaused(false);
    if (peer_) clearPlace(*peer_, id);
    ticker_->stop();
    clockRunning_ = true;
    ticker_->start(clockMilliseconds, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->tick();
    });
    return true;
}

void ClassicNotePlayer::tick() {
    if (!player_ || !playing_) {
        ticker_->stop();
        clockRunning_ = false;
        return;
    }
    if (player_->playing()) {
        seen_ = player_->currentTime();
        setPosition(seen_);
    } else if (!paused_) {
        ticker_->stop();
        clockRunning_ = false;
        ended(player_->rate());
    }
}

void ClassicNotePlayer::ended(float rate) {
    // seen_ may lag by a tick, and a tick covers more sound at a higher rate. Rate 1 gives 0.35
    // and rate 2 gives 0.5, so a 10 s note at double speed last seen at 9.5 counts as heard.
    const double tolerance = std::max(0.35, 0.25 * std::max(static_cast<double>(rate), 1.0));
    if (length_ > 0 && std::isfinite(seen_) && seen_ >= length_ - tolerance) {
        if (!playing_ || !peer_) {
            release(false);
            return;
        }
        // Copied because release() resets both members.
        const std::string peer = *peer_;
        const Bytes id = *playing_;
        clearPlace(peer, id);
        release(false);
        ++endings_;
        // Must follow release(), which clears finished_ and unloads the note; the series rule
        // accepts a finish only when nothing is loaded.
        setFinished(ClassicNoteFinish{peer, id, endings_});
        return;
    }
    // Stopped short of the end: the place is kept and no finish is published.
    release(true);
}

void ClassicNotePlayer::pause() {
    if (!playing_ || paused_ || *playing_ == draft()) return;
    player_->pause();
    seen_ = player_->currentTime();
    setPosition(seen_);
    setPaused(true);
    keepPlace();
}

bool ClassicNotePlayer::resume() {
    if (!playing_ || !paused_) return false;
    // A 10 s note paused at 9.5 or later starts over instead of playing its last moment.
    if (length_ > 0 && std::isfinite(seen_) && seen_ >= length_ - 0.5) {
        player_->setCurrentTime(0);
        seen_ = 0;
        setPosition(0);
    }
    if (!player_->play()) {
        release(true);
        return false;
    }
    setPaused(false);
    if (peer_) clearPlace(*peer_, *playing_);
    return true;
}

void ClassicNotePlayer::seek(double to) {
    if (!playing_ || *playing_ == draft()) return;
    if (length_ <= 0 || !std::isfinite(to)) return;
    const double c = std::min(length_, std::max(to, 0.0));
    if (paused_) {
        player_->setCurrentTime(c);
    } else {
        // In a playing 10 s note, a seek to 10 puts the sound at 9.95 while the shown position
        // reads 10.
        player_->setCurrentTime(std::min(c, std::max(length_ - 0.05, 0.0)));
    }
    seen_ = c;
    setPosition(c);
    if (paused_) keepPlace();
}

void ClassicNotePlayer::release(bool keeping) {
    // The place must be taken before the player, id, peer and length are cleared below. When
    // paused, seen_ is already current.
    if (keeping && playing_) {
        if (!paused_ && player_) seen_ = player_->currentTime();
        keepPlace();
    }
    ticker_->stop();
    clockRunning_ = false;
    if (player_) {
        player_->stop();
        player_.reset();
    }
    setPlaying(std::nullopt);
    peer_.reset();
    setPosition(0);
    setLength(0);
    seen_ = 0;
    setPaused(false);
    if (finished_) setFinished(std::nullopt);
    if (sessionActive_) {
        sessionActive_ = false;
        // play() set playback with no options, so another category or duckOthers means the session
        // was set up anew since, and it stays active.
        if (session_ != nullptr && session_->category() == ClassicAudioSession::Category::playback &&
            (session_->options() & ClassicAudioSession::duckOthers) == 0) {
            try {
                session_->setActive(false, true);
            } catch (const ClassicAudioSessionError&) {
                // Letting go of the session may fail; nothing depends on it.
            }
        }
    }
    // The check leaves a different current use alone, for instance when release() runs while idle.
    if (audio_->current == ClassicAudioUse::Use::playing) audio_->end(ClassicAudioUse::Use::playing);
}

void ClassicNotePlayer::setRate(float value) {
    if (player_) player_->setRate(value);
}

void ClassicNotePlayer::keepPlace() {
    if (!playing_ || !peer_) return;
    // Edited as a copy so that setPlaces can compare old with new and signal only a real change.
    ClassicNotePlaces next = places_;
    next.keep(*peer_, *playing_, seen_, length_);
    setPlaces(std::move(next));
}

void ClassicNotePlayer::clearPlace(const std::string& peer, const Bytes& id) {
    ClassicNotePlaces next = places_;
    next.clear(peer, id);
    setPlaces(std::move(next));
}

void ClassicNotePlayer::setPlaces(ClassicNotePlaces places) {
    if (places == places_) return;
    places_ = std::move(places);
    Q_EMIT placesChanged();
}

void ClassicNotePlayer::forgetPlaces() { setPlaces({}); }

void ClassicNotePlayer::setPosition(double value) {
    if (value == position_) return;
    position_ = value;
    Q_EMIT positionChanged();
}

void ClassicNotePlayer::setLength(double value) {
    if (value == length_) return;
    length_ = value;
    Q_EMIT lengthChanged();
}

void ClassicNotePlayer::setPaused(bool value) {
    if (value == paused_) return;
    paused_ = value;
    Q_EMIT pausedChanged();
}

void ClassicNotePlayer::setPlaying(std::optional<Bytes> value) {
    if (value == playing_) return;
    playing_ = std::move(value);
    Q_EMIT playingChanged();
}

void ClassicNotePlayer::setFinished(std::optional<ClassicNoteFinish> value) {
    if (value == finished_) return;
    finished_ = std::move(value);
    Q_EMIT finishedChanged();
}

}  // namespace qel
