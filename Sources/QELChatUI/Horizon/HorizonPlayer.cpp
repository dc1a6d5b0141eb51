/*
 * Plays the desk's current sound for the sound sheet. attach() follows the desk's changed()
 * signal, and a new sound goes through load(), which claims the shared audio use, activates the
 * session and decodes, then play(), which starts the output and a ticker that polls the position.
 * close() undoes all of it and is the common way out for failures, interruptions and new loads.
 * Callbacks reach the player through a weak handle, and a load counter discards decodes that
 * finish late. Previous and next only ask the desk to fetch; the sound returns through the same
 * signal.
 */
#include "QELChatUI/Horizon/HorizonPlayer.h"

#include "QELChatUI/Audio/ClassicSoundReader.h"
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELChatUI/Horizon/HorizonSeek.h"
#include "QELClassicAccount/Audio/ClassicAudioSession.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace qel {

namespace {

const QString busyText = QStringLiteral("Сейчас звук занят: идёт звонок или запись.");
const QString unplayableText = QStringLiteral("Этот звук открыть не удалось.");

}  // namespace

double HorizonSpeeds::rate(HorizonSpeed speed) {
    switch (speed) {
    case HorizonSpeed::normal: return 1.0;
    case HorizonSpeed::quick: return 1.25;
    case HorizonSpeed::fast: return 1.5;
    case HorizonSpeed::twice: return 2.0;
    }
    return 1.0;
}

std::optional<HorizonSpeed> HorizonSpeeds::of(double value) {
    for (const HorizonSpeed s : all)
        if (rate(s) == value) return s;
    return std::nullopt;
}

QString HorizonSpeeds::label(HorizonSpeed speed) {
    switch (speed) {
    case HorizonSpeed::normal: return QStringLiteral("1×");
    case HorizonSpeed::quick: return QStringLiteral("1,25×");
    case HorizonSpeed::fast: return QStringLiteral("1,5×");
    case HorizonSpeed::twice: return QStringLiteral("2×");
    }
    return {};
}

// self_ holds a pointer back to this object. Callbacks keep only a weak reference to it, and the
// destructor nulls it, so a late callback finds nothing to call.
HorizonPlayer::HorizonPlayer(Setup setup, QObject* parent)
    : QObject(parent),
      audio_(std::move(setup.audio)),
      output_(std::move(setup.output)),
      session_(setup.session),
      ticker_(setup.ticker ? std::move(setup.ticker) : makeQtTicker()),
      decoder_(std::move(setup.decoder)),
      self_(std::make_shared<HorizonPlayer*>(this)) {}

// Leaves the ticker unset, so the constructor supplies the Qt one. The player is allocated with
// new and belongs to `parent`; without a parent the caller has to delete it.
HorizonPlayer* HorizonPlayer::system(std::shared_ptr<ClassicAudioUse> audio, QObject* parent) {
    Setup setup;
    setup.audio = std::move(audio);
    setup.output = makePulseSoundOutput();
    setup.session = &ClassicAudioSession::shared();
    setup.decoder = makePoolSoundDecoder();
    return new HorizonPlayer(std::move(setup), parent);
}

HorizonPlayer::~HorizonPlayer() {
    *self_ = nullptr;
    // self_ has been nulled by now, so close() still releases the audio but emits no signal from a
    // half-destroyed object.
    QObject::disconnect(following_);
    close();
}

// Closes the previous sound first, which gives back its audio use before a new one is requested.
// If the use is refused, the player stays closed with the busy text.
void HorizonPlayer::load(const QByteArray& data) {
    close();
    problem_.reset();
    std::weak_ptr<HorizonPlayer*> weak = self_;
    // The callback lets the holder of the audio take it back: the player closes at once and has no
    // task to wait for.
    const bool granted = audio_->begin(ClassicAudioUse::Use::playing, [weak](ClassicAudioUse::Cause) {
        if (auto self = weak.lock(); self && *self) (*self)->close();
        return std::shared_ptr<ClassicTask>();
    });
    if (!granted) {
        problem_ = busyText;
        Q_EMIT changed();
        return;
    }
    // Set before the session is touched, so that if activation throws, fail() reaches close() and
    // the use is given back.
    holding_ = true;
    try {
        if (session_ != nullptr) {
            session_->setCategory(ClassicAudioSession::Category::playback, ClassicAudioSession::Mode::standard, 0);
            session_->setActive(true);
            sessionActive_ = true;
        }
    } catch (const std::exception&) {
        fail();
        return;
    }
    Secret file(ByteView(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())));
    // Without a decoder the bytes go to the output as they are.
    if (!decoder_) {
        play(std::move(file));
        return;
    }
    decoding_ = true;
    // Remembers which load this decode belongs to. If load 4 is still decoding when another
    // begins, close() raises the counter to 5, and the result carrying 4 is dropped.
    const std::uint64_t loading = loading_;
    decoder_->decode(std::move(file), [weak, loading](std::optional<Secret> wav) {
        auto self = weak.lock();
        if (!self || !*self) return;
        HorizonPlayer& player = **self;
        if (player.loading_ != loading || !player.holding_) return;
        player.decoding_ = false;
        if (!wav) {
            player.fail();
            return;
        }
        player.play(std::move(*wav));
    });
    Q_EMIT changed();
}

// Needs the audio use already held. player_ is assigned only after playback has really started, so
// a throw or a refused start leaves no half-ready player behind and ends in fail().
void HorizonPlayer::play(Secret wav) {
    std::unique_ptr<ClassicSoundPlayer> player;
    try {
        player = output_->make(std::move(wav));
        player->setRate(static_cast<float>(HorizonSpeeds::rate(speed_)));
        if (!player->play()) player.reset();
    } catch (const std::exception&) {
        player.reset();
    }
    if (!player) {
        fail();
        return;
    }
    player_ = std::move(player);
    length_ = player_->duration();
    position_ = 0;
    playing_ = true;
    run();
    Q_EMIT changed();
}

void HorizonPlayer::fail() {
    close();
    // Set after close(), which leaves problem_ alone.
    problem_ = unplayableText;
    Q_EMIT changed();
}

void HorizonPlayer::close() {
    // Makes any decode still running stale, so its callback cannot start a sound after the close.
    ++loading_;
    decoding_ = false;
    ticker_->stop();
    clockRunning_ = false;
    if (player_) {
        player_->stop();
        player_.reset();
    }
    // Read before the fields are reset; closing an idle player therefore emits nothing.
    const bool moved = playing_ || position_ != 0 || length_ != 0;
    playing_ = false;
    position_ = 0;
    length_ = 0;
    if (sessionActive_) {
        sessionActive_ = false;
        // The session is let go only while it still has the playback category without ducking, as
        // load() left it. If its settings were changed in the meantime, it stays active for
        // whoever changed them.
        if (session_ != nullptr && session_->category() == ClassicAudioSession::Category::playback &&
            (session_->options() & ClassicAudioSession::duckOthers) == 0) {
            try {
                session_->setActive(false, true);
            } catch (const std::exception&) {
                // Letting go of the session may fail; nothing depends on it.
            }
        }
    }
    if (holding_) {
        // Cleared before end() is called, so a nested close() does not end the same use twice.
        holding_ = false;
        audio_->end(ClassicAudioUse::Use::playing);
    }
    if (moved && *self_) Q_EMIT changed();
}

void HorizonPlayer::run() {
    ticker_->stop();
    std::weak_ptr<HorizonPlayer*> weak = self_;
    clockRunning_ = true;
    ticker_->start(clockMilliseconds, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->tick();
    });
}

void HorizonPlayer::tick() {
    if (!player_) {
        ticker_->stop();
        clockRunning_ = false;
        return;
    }
    if (player_->playing()) {
        const double now = player_->currentTime();
        if (now != position_) {
            position_ = now;
            Q_EMIT changed();
        }
    } else if (playing_) {
        // The output stopped although no pause was asked for, so the sound ran out or was cut off.
        // The last polled position usually lags a little; within ranOutMargin of the end it is
        // moved to the full length, further away it stays put.
        playing_ = false;
        if (length_ - position_ < ranOutMargin) position_ = length_;
        Q_EMIT changed();
    }
}

void HorizonPlayer::toggle() {
    if (!player_) return;
    if (playing_) {
        player_->pause();
        position_ = player_->currentTime();
        playing_ = false;
    } else {
        // At or near the end, play starts again from the beginning, as there is nothing left to
        // hear.
        if (length_ - position_ < endMargin) {
            player_->setCurrentTime(0);
            position_ = 0;
        }
        player_->setRate(static_cast<float>(HorizonSpeeds::rate(speed_)));
        playing_ = player_->play();
    }
    Q_EMIT changed();
}

void HorizonPlayer::seek(double seconds) {
    // Written as a negated comparison so that a NaN length is refused along with zero and negative
    // ones.
    if (!player_ || !(length_ > 0) || !std::isfinite(seconds)) return;
    // While playing, the target stops endMargin short of the end, so that dragging to the edge
    // does not land on the end itself; when paused the full length can be reached.
    const double upper = playing_ ? std::max(length_ - endMargin, 0.0) : length_;
    const double target = std::min(std::max(seconds, 0.0), upper);
    player_->setCurrentTime(target);
    position_ = target;
    Q_EMIT changed();
}

// Clamps the jump to the sound: with length 60, position 5 and -15 gives 0, and position 50 and
// +15 gives 60. An unusable position or length gives 0. seek() may then pull the target back a
// little further.
double HorizonPlayer::skipTarget(double position, double length, double by) {
    if (!std::isfinite(position) || !std::isfinite(length) || !(length > 0)) return 0;
    return std::min(std::max(position + by, 0.0), length);
}

void HorizonPlayer::back() { seek(skipTarget(position_, length_, -skip)); }

void HorizonPlayer::forward() { seek(skipTarget(position_, length_, skip)); }

void HorizonPlayer::setSpeed(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(HorizonSpeeds::all))) return;
    setSpeed(HorizonSpeeds::all[index]);
}

void HorizonPlayer::setSpeed(HorizonSpeed speed) {
    speed_ = speed;
    if (player_) player_->setRate(static_cast<float>(HorizonSpeeds::rate(speed_)));
    Q_EMIT changed();
}

// The sheet

void HorizonPlayer::attach(ClassicHorizonDesk* desk) {
    // Dropping the old connection first keeps a second attach() from following two desks or
    // handling each signal twice.
    QObject::disconnect(following_);
    desk_ = desk;
    followed_.reset();
    if (!desk) return;
    following_ = connect(desk, &ClassicHorizonDesk::changed, this, [this] { follow(); });
    // A sound fetched before the sheet was attached has already had its signal, so it is loaded
    // here.
    if (desk->sound()) {
        followed_ = desk->sound();
        load(desk->sound()->bytes);
    }
    Q_EMIT changed();
}

void HorizonPlayer::follow() {
    if (!desk_) return;
    const auto& now = desk_->sound();
    // The desk emits changed() for many reasons. Sounds compare by tile id and length, so an
    // unrelated signal does not restart playback.
    if (now != followed_) {
        followed_ = now;
        if (now) {
            // A copy holds the data while load() runs, because load() emits signals and a handler
            // may replace the desk's sound.
            const QByteArray bytes = now->bytes;
            load(bytes);
        }
    }
    Q_EMIT changed();
}

void HorizonPlayer::detach() {
    // Disconnected before clearSound(), whose changed() would otherwise call follow() in the
    // middle of the teardown.
    QObject::disconnect(following_);
    close();
    if (desk_) desk_->clearSound();
    desk_ = nullptr;
    followed_.reset();
    Q_EMIT changed();
}

void HorizonPlayer::previous() { step(-1); }

void HorizonPlayer::next() { step(1); }

// Ignored while the desk is still fetching, so quick repeated presses do not queue up. The new
// sound starts when follow() sees it, not here.
void HorizonPlayer::step(int offset) {
    if (!desk_ || desk_->opening()) return;
    if (auto thing = desk_->neighbour(offset)) desk_->fetch(*thing, true);
}

// What the sheet shows

QStringList HorizonPlayer::speedLabels() const {
    QStringList out;
    for (const HorizonSpeed s : HorizonSpeeds::all) out << HorizonSpeeds::label(s);
    return out;
}

QString HorizonPlayer::positionText() const { return HorizonSeek::clock(position_); }

QString HorizonPlayer::lengthText() const { return HorizonSeek::clock(length_); }

QString HorizonPlayer::playIcon() const {
    return playing_ ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill");
}

QString HorizonPlayer::playLabel() const { return playing_ ? QStringLiteral("Пауза") : QStringLiteral("Слушать"); }

QString HorizonPlayer::name() const { return desk_ && desk_->sound() ? desk_->sound()->name : QString(); }

bool HorizonPlayer::busy() const { return desk_ && desk_->opening(); }

bool HorizonPlayer::previousEnabled() const { return desk_ && desk_->neighbour(-1).has_value(); }

bool HorizonPlayer::nextEnabled() const { return desk_ && desk_->neighbour(1).has_value(); }

}  // namespace qel
