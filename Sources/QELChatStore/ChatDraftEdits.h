#pragma once

#include "QELChatStore/ChatStoreValues.h"

#include <map>
#include <mutex>
#include <string>

namespace qel {

// The latest unsaved draft per peer, staged from any thread without waiting
// for the store. Guarded by one lock that is never held across a write.
class ChatDraftEdits {
public:
    struct Entry {
        UUID revision;
        std::string text;
    };
    static constexpr std::size_t maxPeers = 64;

    // Throws tooLarge for a bad peer or text, closed once admission is off,
    // queueFull when 64 other peers are staged.
    UUID stage(const std::string& text, const std::string& peer);
    // Removes the peer's entry only when it still carries this revision.
    void saved(const std::string& peer, const UUID& revision);
    void closeAdmission();
    std::map<std::string, Entry> snapshot();
    // Closes admission and empties the table.
    std::map<std::string, Entry> takeAll();
    void dropAll();
    bool accepting();

private:
    std::mutex lock_;
    bool accepting_ = true;
    std::map<std::string, Entry> pending_;
};

// A fresh random version-4 UUID from the system's random source.
UUID randomUUID();

}  // namespace qel
