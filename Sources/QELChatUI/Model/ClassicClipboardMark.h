#pragma once

// The process-wide note of which message text was last put on the clipboard
// (so that deleting that message can withdraw it). The model forgets it at
// every lock and sign-out and leaves the clipboard itself alone.

namespace qel {

class ClassicClipboardMark {
public:
    virtual ~ClassicClipboardMark() = default;
    virtual void forget() = 0;
};

// No message copying yet: nothing is ever remembered.
class ClassicNoClipboardMark final : public ClassicClipboardMark {
public:
    void forget() override {}
};

}  // namespace qel
