#pragma once

// The values the delete controls of an open chat pass around, and the texts
// and small rules that decide what the chat menu, the banners and the delete
// question show. Pure functions, no state, no Qt.

#include "QELChatStore/ChatStoreRecords.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteRules.h"
#include "QELClassicMessaging/Contacts/ClassicContactState.h"
#include "QELClassicMessaging/Mailbox/ClassicMailboxFeatures.h"
#include "QELWire/Bytes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// A chat's delete consent as the screens last saw it.
struct ClassicDeleteState {
    bool mine = false;    // the user's consent is on
    bool theirs = false;  // the peer's consent is known to be on
    bool asked = false;   // the peer's offer waits for an answer
    bool owed = false;    // the user's change is not yet told to the peer
    static ClassicDeleteState of(const ClassicDeleteConsent& consent) noexcept {
        return {consent.mine, consent.theirs, consent.asked, consent.owed};
    }
    friend bool operator==(const ClassicDeleteState&, const ClassicDeleteState&) = default;
};

// The deletion counters of one poll and the mailbox session they come from.
struct ClassicDeletionMark {
    std::array<std::uint8_t, 16> session{};
    ClassicDeletionCount count;
    friend bool operator==(const ClassicDeletionMark&, const ClassicDeletionMark&) = default;
};

// The last successful deletion; the serial tells two deletions of one record apart.
struct ClassicDeleteDone {
    std::string peer;
    Bytes id;
    std::uint64_t serial = 0;
    friend bool operator==(const ClassicDeleteDone&, const ClassicDeleteDone&) = default;
};

// What the user was about to do when a refusal asked for the peer to be a contact.
enum class ClassicContactPurpose { turnOn, edit, remove };

struct ClassicContactQuestion {
    std::string peer;
    ClassicContactPurpose purpose = ClassicContactPurpose::turnOn;
    // Run on the main thread once the peer has been added.
    std::function<void()> go;
};

// An alert of the delete controls. Every alert has an identifier of its
// own, so one equal in text to the last is shown again.
struct ClassicDeleteAlert {
    std::uint64_t id = 0;
    std::string message;
    // "@" and the login when the alert concerns a chat not in front of the user.
    std::optional<std::string> chat;
    std::optional<ClassicContactQuestion> question;
};

// One answer of the peer's offer banner.
struct ClassicDeleteBannerAction {
    std::string_view title;
    bool on = false;
    friend bool operator==(const ClassicDeleteBannerAction&, const ClassicDeleteBannerAction&) = default;
};

enum class ClassicDeleteChoice { onlyMine, everyone };

// The question that follows "delete" on a message.
struct ClassicDeleteAsk {
    StoredMessage record;
    std::vector<ClassicDeleteChoice> choices;
    std::optional<std::string> reason;
};

namespace ClassicDeleteMenu {

// The texts of the delete controls, those of deletion's own copy.
extern const std::string_view consentLabel;
extern const std::string_view ask;
extern const std::string_view owed;
extern const std::string_view noLink;
// The switch-off offered while no consent state is known and the client is reconnecting.
inline constexpr std::string_view forbid = "Запретить удаление сообщений в этом чате";
inline constexpr std::string_view more = "Ещё";
inline constexpr std::string_view ok = "OK";
// The offer banner's answers: "Согласиться" (on), then "Отказаться" (off).
extern const std::array<ClassicDeleteBannerAction, 2> bannerActions;

// Whether "delete" is offered on a stored record: never on a note or a
// record without text or file content; always on a received one; on an own
// one unless it is still queued or failed.
bool offers(const StoredMessage& record) noexcept;

// Between two polls: whether the counters changed, and whether the peer's
// counter rose. A mark of another session counts from zero; without a
// previous mark neither holds.
struct DeletionChange {
    bool changed = false;
    bool peerRose = false;
    friend bool operator==(const DeletionChange&, const DeletionChange&) = default;
};
DeletionChange deletionChange(const std::optional<ClassicDeletionMark>& from, const ClassicDeletionMark& to) noexcept;

// The note about the peer's consent changing between two polls.
std::optional<std::string> event(const std::optional<ClassicDeleteState>& from, const ClassicDeleteState& to,
                                 std::string_view peer);

// The consent status line of the chat menu.
std::optional<std::string> status(const std::optional<ClassicDeleteState>& state, std::string_view peer);

// "@" and the login.
std::string at(std::string_view peer);

// The note after the peer deleted a message.
std::string deletedNote(std::string_view peer);

// The message of the alert that asks to add the peer as a contact.
std::string questionMessage(ClassicContactPurpose purpose, std::string_view peer);
// Its default button.
std::string_view questionAction(ClassicContactPurpose purpose) noexcept;

// The offer banner's text.
std::string offerText(std::string_view peer);

// ---- The chat menu, for a switch bound to `bound` and a header of `peer`.

// Enabled: the client has a mailbox, no switch runs and the switch is bound to the header's chat.
bool menuEnabled(bool mailbox, bool busy, const std::optional<std::string>& bound, std::string_view peer) noexcept;
// Full opacity with a mailbox and the switch bound to the header's chat, else half.
double menuOpacity(bool mailbox, const std::optional<std::string>& bound, std::string_view peer) noexcept;

enum class ContactItem { none, added, add };
ContactItem contactItem(const std::optional<ClassicContactState>& contact) noexcept;

enum class ConsentItem { switchOff, label, toggle };
ConsentItem consentItem(const std::optional<ClassicDeleteState>& state, bool reconnecting) noexcept;

// The refusal line: the refusal while no state is known or the user's
// consent is off, with where to add a contact after the not-a-contact
// refusal while the peer is not (known to be) a contact.
std::optional<std::string> refusalLine(const std::optional<std::string>& refusal,
                                       const std::optional<ClassicDeleteState>& state,
                                       const std::optional<ClassicContactState>& contact);

// The hint that the peer must add the user too: a contact, not blocked, not heard.
std::optional<std::string> mutualHint(const std::optional<ClassicContactState>& contact, std::string_view peer);

// ---- The delete question.

// The choices and reason from the two refusals of a record: only here for
// an incoming record with the not-mine reason; for an own record both
// choices without a reason, or only here with the refusal for everyone.
ClassicDeleteAsk question(const StoredMessage& record, const std::optional<std::string>& everyoneRefusal);

std::string_view choiceTitle(ClassicDeleteChoice choice) noexcept;

}  // namespace ClassicDeleteMenu

}  // namespace qel
