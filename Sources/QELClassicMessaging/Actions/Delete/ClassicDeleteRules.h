#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELClassicMessaging/Mailbox/ClassicMailboxFeatures.h"
#include "QELLetters/TrustRules.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// What the interface sees of a chat's two delete consents.
struct ClassicDeleteConsent {
    bool mine = false;
    bool theirs = false;
    bool asked = false;
    bool owed = false;
    static ClassicDeleteConsent of(const DeleteConsent& consent) noexcept;
    friend bool operator==(const ClassicDeleteConsent&, const ClassicDeleteConsent&) = default;
};

// Where a chat's consent stands, read from the user's half and whether the
// peer's half is known to be on.
enum class ClassicConsentState {
    off,      // neither side
    offered,  // the peer allows deletion
    waiting,  // the user allows deletion and waits for the peer
    both,     // deletion is allowed
};

// The rules of deleting messages and of the delete consent, as values and
// pure functions; the mailbox's operations follow them step by step.
// Callable from any thread.
namespace ClassicDeleteRules {

ClassicConsentState state(const DeleteConsent& consent) noexcept;

// ---- The peer's consent letters.

// Applies a consent letter heard from the peer at `order` (milliseconds).
// A switch-on older than the newest consent letter heard, or one heard
// while the peer's consent is already on, changes nothing; a switch-off
// always takes effect. Only this writes `theirs` and `consentMS`; an off
// letter never touches `owe`.
void hear(DeleteConsent& consent, bool on, std::int64_t order) noexcept;

// The order of a received consent letter: the server's arrival time when it
// is known and above 0, else the receiving clock.
std::int64_t order(std::optional<std::int64_t> serverAt, std::int64_t now) noexcept;

// Whether a heard letter completed the pair, so that the user's consent is
// sent back to the peer: an on letter that changed the record while the
// user's half was on and the peer's was not known.
bool completesPair(bool on, const DeleteConsentChange& change) noexcept;

// ---- The user's side.

// The letters a switch-on sends, in order: an off letter first when asked
// to clear and no consent letter was ever heard from the peer, then the on
// letter.
std::vector<bool> switchOnLetters(const DeleteConsent& consent, bool clearingFirst);
// The record once the switch-on letters went out: mine on, asked and owe cleared.
void switchedOn(DeleteConsent& consent) noexcept;
// A switch-off, told at once or not: mine off, asked cleared, owed until told.
void switchedOff(DeleteConsent& consent) noexcept;
// The user's current consent reached the peer.
void told(DeleteConsent& consent) noexcept;
// The letter the owed pass sends: the flag of the user's half while it is
// owed; nothing when nothing is owed.
std::optional<bool> owedLetter(const DeleteConsent& consent) noexcept;
// Whether the pipeline's answer to a completed pair still switches on: the
// user's half, read again after the letter's acknowledgement, is on.
bool answers(const DeleteConsent& consent) noexcept;

// ---- Admission and trust.

// Key doubts that refuse a peer when keys matter: a chat summary of the peer
// whose key state is changed, or a contact entry with conflicting keys.
bool keyDoubt(const TrustRules::Contact& contact, const std::vector<ChatSummary>& chats, std::string_view peer);

// The admission check's answer from what it found, in its order: no chat,
// not an acquainted contact, a key doubt (looked at only when keys matter),
// no "delete-1" from the peer. Nothing when admitted.
struct GateFacts {
    bool chat = false;
    bool acquainted = false;
    bool keyDoubt = false;
    bool announced = false;
};
std::optional<std::string_view> gate(const GateFacts& facts, bool keyMatters) noexcept;

// Whether the contact entry still stands for the given key: a fingerprint
// equal to it, no conflicting keys, and the key not rejected. A letter is
// sealed to a resolved bundle only when this holds for its fingerprint
// (else ClassicMailboxError keyChanged).
bool pinnedTo(const TrustRules::Contact& contact, std::string_view fingerprint);

// Whether a received letter's sender is trusted: the entry stands for the
// letter's key and the sender is an acquainted contact.
bool trustedSender(const TrustRules::Contact& contact, std::string_view fingerprint, bool acquainted);

// Rethrows a failure to send a deletion or consent letter as the caller's
// refusal: a server refusal as `failed`, any other channel failure as
// `offline`; every other error unchanged.
[[noreturn]] void throwLetterFailure(std::exception_ptr error, std::string_view offline, std::string_view failed);
// Rethrows a failure to resolve the peer's keys for such a letter: a channel
// failure as `offline`, every other error unchanged.
[[noreturn]] void throwResolveFailure(std::exception_ptr error, std::string_view offline);

// ---- Deleting a message.

// The refusal of deleting `record` (none: it is missing), only here or for
// everyone; nothing when allowed. Both consents are needed in both modes.
std::optional<std::string_view> refusal(const std::optional<StoredMessage>& record, const DeleteConsent& consent,
                                        bool everyone) noexcept;

// The direction the store is asked to delete: the user's own copy when for
// everyone, else the record's own.
RecordDirection deletedDirection(const StoredMessage& record, bool everyone) noexcept;

// The refusal when the store deleted nothing: for everyone the peer has
// already been told (failed), only here the record was gone.
std::string_view notDeleted(bool everyone) noexcept;

// Whether a peer's delete letter may delete this record: only a message the
// sender sent, of any age.
bool deletableByPeer(const std::optional<StoredMessage>& record) noexcept;

// Deletions counted per normalised login for one mailbox.
using DeletionCounts = std::map<std::string, ClassicDeletionCount>;
// One more deletion by the user (`own`) or by the peer's letter.
void count(DeletionCounts& counts, const std::string& peer, bool own);
// The counts of a login; (0, 0) when it has none or does not normalise.
ClassicDeletionCount countOf(const DeletionCounts& counts, std::string_view login);

}  // namespace ClassicDeleteRules

}  // namespace qel
