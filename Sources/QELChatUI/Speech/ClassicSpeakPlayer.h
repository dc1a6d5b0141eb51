#pragma once

// The production sound of read-aloud audio: one player of the sound output
// at a time under the process audio session (playback category while it
// plays), and a 150 ms poll that reports the end once the player stopped
// by itself. Main thread only.

#include "QELChatUI/Audio/ClassicSoundPlayer.h"
#include "QELChatUI/Speech/ClassicSpeakDesk.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace qel {

class ClassicAudioSession;

class ClassicSpeakPlayer final : public ClassicSpeakSound {
public:
    static constexpr int pollMilliseconds = 150;

    ClassicSpeakPlayer(std::shared_ptr<ClassicSoundOutput> output, ClassicAudioSession& session);
    ~ClassicSpeakPlayer() override;

    bool play(Secret audio, std::function<void()> ended) override;
    void stop() override;

    // The poll, run by the timer; tests call it by hand.
    void poll();
    bool polling() const { return clock_.isActive(); }

private:
    const std::shared_ptr<ClassicSoundOutput> output_;
    ClassicAudioSession& session_;
    std::unique_ptr<ClassicSoundPlayer> player_;
    std::function<void()> ended_;
    QTimer clock_;
    bool sessionActive_ = false;
};

}  // namespace qel
