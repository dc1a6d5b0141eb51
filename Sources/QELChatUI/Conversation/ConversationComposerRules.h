#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatUI/Conversation/ConversationValues.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The composer's length counter, from the text's Unicode scalar count.
namespace ComposerCount {

inline constexpr std::size_t limit = 4000;
inline constexpr std::size_t shownFrom = limit - 400;
inline constexpr std::string_view overLead = "Сократите сообщение · ";

// None below 3600; otherwise "n/4000", led by overLead above the limit.
std::optional<std::string> label(std::size_t scalars);
// Above the limit: the counter takes the warning colour.
inline bool over(std::size_t scalars) noexcept { return scalars > limit; }

}  // namespace ComposerCount

// The send button's look: its symbol and its accessibility label; in edit
// mode the check mark that saves the edit, else the arrow that sends.
struct ComposerSendLook {
    std::string_view symbol;
    std::string_view label;

    static constexpr std::string_view sendSymbol = "arrow.right";
    static constexpr std::string_view sendLabel = "Отправить";
    static constexpr std::string_view saveSymbol = "checkmark";
    static constexpr std::string_view saveLabel = "Сохранить изменение";

    static constexpr ComposerSendLook of(bool editMode) noexcept {
        return editMode ? ComposerSendLook{saveSymbol, saveLabel} : ComposerSendLook{sendSymbol, sendLabel};
    }
};

// The strip above the composer: the reply or the edit it belongs to.
struct ConversationComposerBanner {
    std::string title;
    std::string detail;
    std::string cancelLabel;
    std::function<void()> cancel;

    // "Ответ · " and the answered record's author ("@" and the login, or
    // "Вы" for an own one), its excerpt, "Отменить ответ".
    static ConversationComposerBanner reply(const StoredMessage& answered, std::string_view peer,
                                            std::function<void()> cancel);
    // "Изменение сообщения", the edited record's excerpt, "Отменить изменение".
    static ConversationComposerBanner edit(const StoredMessage& record, std::function<void()> cancel);
};

// What the conversation knows when the composer is used.
struct ConversationComposerState {
    bool draftReady = false;    // the stored draft has been read
    bool sceneActive = false;   // the scene is in the foreground and active
    bool sending = false;       // a send or an edit submission runs
    bool changedKey = false;    // the peer's key changed and is not confirmed
    bool reconnecting = false;  // the link is being rebuilt
};

// Why a send does not happen, in the order the guards are tested; the first
// that fails ends the send silently.
enum class ConversationSendGate { open, draftNotRead, sceneInactive, sending, keyChanged, reconnecting, tooLong, blank };
ConversationSendGate sendGate(const ConversationComposerState& state, std::string_view draft);

// Why an edit submission does not go to the mailbox: `unchanged` closes the
// edit without asking; the other refusals end it silently.
enum class ConversationEditGate {
    open,
    noEdit,
    sceneInactive,
    sending,
    keyChanged,
    reconnecting,
    tooLong,
    blank,
    unchanged
};
ConversationEditGate editGate(const ConversationComposerState& state, const std::optional<ClassicEditDraft>& editing);

// The composer's own flags: the field, and the send button (the send guards
// without the scene, which the bar cannot see). In edit mode the stored
// draft plays no part.
bool editorEnabled(const ConversationComposerState& state, bool editMode);
bool sendEnabled(const ConversationComposerState& state, bool editMode, std::string_view text);

}  // namespace qel
