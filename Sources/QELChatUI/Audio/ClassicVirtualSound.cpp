/*
 * Simulates sound players on a clock the test drives. make() reads the WAV's length, keeps a
 * shared Record and registers the player; advance() and interrupt() then reach the registered
 * players, which update their own state and log. The caller owns the player, and the output holds
 * only a raw pointer that the player's destructor removes. The output must itself be held by a
 * shared_ptr, because players find it through a weak one.
 */
#include "QELChatUI/Audio/ClassicVirtualSound.h"

#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace qel {

namespace {

std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

class ClassicVirtualSound::Player final : public ClassicSoundPlayer {
public:
    Player(std::weak_ptr<ClassicVirtualSound> owner, std::shared_ptr<Record> record, Secret wav)
        : owner_(std::move(owner)), record_(std::move(record)), wav_(std::move(wav)) {}

    // The Record stays with the output after this; the weak pointer lets a player outlive the
    // output.
    ~Player() override {
        record_->alive = false;
        if (auto owner = owner_.lock()) std::erase(owner->players_, this);
    }

    double duration() const override { return record_->duration; }
    double currentTime() const override { return time_; }
    void setCurrentTime(double seconds) override {
        time_ = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, record_->duration);
        record_->log.push_back("at " + number(time_));
    }
    // Does not rewind: started at the end, the player ends again on the next advance().
    bool play() override {
        auto owner = owner_.lock();
        if (!owner || owner->refusePlay) {
            record_->log.emplace_back("refused");
            return false;
        }
        playing_ = true;
        record_->log.emplace_back("play");
        return true;
    }
    void pause() override {
        playing_ = false;
        record_->log.emplace_back("pause");
    }
    void stop() override {
        playing_ = false;
        record_->log.emplace_back("stop");
    }
    bool playing() const override { return playing_; }
    float rate() const override { return rate_; }
    void setRate(float rate) override {
        rate_ = std::clamp(rate, 0.5f, 2.0f);
        record_->log.push_back("rate " + number(rate_));
    }

    void advance(double seconds) {
        if (!playing_) return;
        const double left = record_->duration - time_;
        // At rate 2 with 3 seconds left, advance(2) gives a step of 4: the player ends, and
        // `heard` grows by 3 / 2 = 1.5, the wall time the rest took.
        const double step = seconds * rate_;
        if (step >= left) {
            record_->heard += left / rate_;
            time_ = record_->duration;
            playing_ = false;
            record_->log.emplace_back("end");
        } else {
            record_->heard += seconds;
            time_ += step;
        }
    }

    void interrupt() {
        if (!playing_) return;
        playing_ = false;
        record_->log.emplace_back("interrupted");
    }

private:
    std::weak_ptr<ClassicVirtualSound> owner_;
    std::shared_ptr<Record> record_;
    Secret wav_;
    double time_ = 0;
    float rate_ = 1.0f;
    bool playing_ = false;
};

std::unique_ptr<ClassicSoundPlayer> ClassicVirtualSound::make(Secret wav) {
    if (refuseMake) throw ClassicVoiceNote::Failure(ClassicVoiceNote::Failure::Code::damaged);
    // Read before anything is stored, so a throw here leaves no record or player behind.
    const ClassicVoiceNote::Info info = ClassicVoiceNote::info(wav.view());
    auto record = std::make_shared<Record>();
    record->wav.assign(wav.view().begin(), wav.view().end());
    record->duration = info.seconds();
    records_.push_back(record);
    auto player = std::make_unique<Player>(weak_from_this(), record, std::move(wav));
    players_.push_back(player.get());
    return player;
}

void ClassicVirtualSound::advance(double seconds) {
    const std::vector<Player*> now = players_;
    for (Player* player : now) player->advance(seconds);
}

void ClassicVirtualSound::interrupt() {
    const std::vector<Player*> now = players_;
    for (Player* player : now) player->interrupt();
}

const ClassicVirtualSound::Record& ClassicVirtualSound::last() const {
    if (records_.empty()) throw std::logic_error("no player was made");
    return *records_.back();
}

std::size_t ClassicVirtualSound::alive() const { return players_.size(); }

}  // namespace qel
