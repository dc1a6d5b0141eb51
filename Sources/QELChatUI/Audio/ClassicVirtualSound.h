#pragma once

// A sound output on a virtual clock, for tests of the players above it:
// nothing goes out; each player's position moves only when the test calls
// advance(), and every player keeps a log of what it was asked to do.

#include "QELChatUI/Audio/ClassicSoundPlayer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qel {

class ClassicVirtualSound final : public ClassicSoundOutput, public std::enable_shared_from_this<ClassicVirtualSound> {
public:
    // What one player was given and did. `log` holds lines such as
    // "rate 1.5", "at 3", "play", "pause", "stop", "end" in order.
    struct Record {
        Bytes wav;
        double duration = 0;
        std::vector<std::string> log;
        // Seconds of sound heard (virtual time spent playing).
        double heard = 0;
        bool alive = true;
    };

    // A make() that throws ClassicVoiceNote::Failure damaged.
    bool refuseMake = false;
    // Players whose play() returns false.
    bool refusePlay = false;

    std::unique_ptr<ClassicSoundPlayer> make(Secret wav) override;

    // Moves every playing player by `seconds` of wall time (its position by
    // seconds × rate); one that reaches its end stops by itself.
    void advance(double seconds);
    // Stops every playing player as the system would on an interruption.
    void interrupt();

    const std::vector<std::shared_ptr<Record>>& records() const { return records_; }
    // The record of the player made last; throws when none was made.
    const Record& last() const;
    // How many players exist now.
    std::size_t alive() const;

private:
    class Player;
    std::vector<std::shared_ptr<Record>> records_;
    std::vector<Player*> players_;
};

}  // namespace qel
