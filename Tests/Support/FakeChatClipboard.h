#pragma once

// A clipboard in memory: what it holds, how often it changed, and what of
// it came from the app as a secret text (kept out of clipboard histories).

#include "QELChatUI/Conversation/ClassicMessageClipboard.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qel::testing {

class FakeChatClipboard final : public ChatClipboard {
public:
    void putSecretText(const std::string& value) override {
        contents = value;
        secret = true;
        ++changes;
        ++secretPuts;
    }
    std::uint64_t changeCount() override { return changes; }
    std::optional<std::string> text() override { return contents; }
    void clear() override {
        contents.reset();
        ++changes;
        ++clears;
    }
    std::optional<std::string> selectionText() override { return selection; }
    void clearSelection() override {
        selection.reset();
        ++selectionClears;
    }
    // Someone else (the user, another application) copies a text.
    void copyElsewhere(const std::string& value) {
        contents = value;
        secret = false;
        ++changes;
    }

    std::optional<std::string> contents;
    // The primary selection: what a mouse selection took.
    std::optional<std::string> selection;
    int selectionClears = 0;
    bool secret = false;
    std::uint64_t changes = 0;
    int secretPuts = 0;
    int clears = 0;
};

}  // namespace qel::testing
