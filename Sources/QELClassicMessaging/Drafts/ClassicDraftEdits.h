#pragma once

#include "QELChatStore/ChatStoreValues.h"

#include <memory>
#include <string>
#include <string_view>

namespace qel {

class ChatStore;
class ClassicVoiceScope;

// The chat store's staging area as draft edits use it; callable from any
// thread without awaiting the store.
class ClassicDraftArea {
public:
    virtual ~ClassicDraftArea() = default;
    // ChatStoreError tooLarge, closed or queueFull as the store decides.
    virtual UUID stage(const std::string& text, const std::string& peer) = 0;
    virtual void closeAdmission() = 0;
};

// The session's call slot; closing it ends a call that holds it and refuses
// every later reservation.
class ClassicCallSlot {
public:
    virtual ~ClassicCallSlot() = default;
    virtual void close() = 0;
};

// The store's own staging area (without a store: closed).
class StoreDraftArea final : public ClassicDraftArea {
public:
    explicit StoreDraftArea(std::shared_ptr<ChatStore> store) : store_(std::move(store)) {}
    UUID stage(const std::string& text, const std::string& peer) override;
    void closeAdmission() override;

private:
    std::shared_ptr<ChatStore> store_;
};

// The session record's call slot.
class SessionCallSlot final : public ClassicCallSlot {
public:
    explicit SessionCallSlot(std::shared_ptr<ClassicVoiceScope> scope) : scope_(std::move(scope)) {}
    void close() override;

private:
    std::shared_ptr<ClassicVoiceScope> scope_;
};

// The mailbox's face of draft staging for one session: typing stages the
// composer's text at once, without entering the mailbox, and the session's
// end closes the admission. Reading and flushing drafts go through the
// mailbox, which checks its session first (peer() gives their login).
class ClassicDraftEdits {
public:
    // `ownLogin` is the session's normalised login.
    ClassicDraftEdits(std::string ownLogin, std::shared_ptr<ClassicDraftArea> area,
                      std::shared_ptr<ClassicCallSlot> callSlot);

    // Normalises the peer's login (WireError "login_invalid"), refuses the
    // own login with ClassicMailboxError invalid, and stages the text; the
    // store's limits apply. Returns the edit's revision.
    UUID stageDraft(std::string_view text, std::string_view peer) const;
    // Closes the call slot, then the store's admission; staged edits stay.
    void closeDraftAdmission() const noexcept;

    // The normalised login of a peer as typed (WireError "login_invalid").
    static std::string peer(std::string_view typed);

private:
    std::string ownLogin_;
    std::shared_ptr<ClassicDraftArea> area_;
    std::shared_ptr<ClassicCallSlot> callSlot_;
};

}  // namespace qel
