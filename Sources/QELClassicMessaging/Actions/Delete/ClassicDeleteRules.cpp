/*
 * Holds the decisions behind deleting messages. A chat's consent record is changed by hear() for
 * the peer's letters and by switchedOn(), switchedOff() and told() for the user's side, with owe
 * marking a letter still to be sent. gate() judges the contact and refusal() the message and both
 * consents; each returns the first reason that applies, or nothing. Other functions check keys,
 * turn channel errors into refusals and count deletions.
 */
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteRules.h"

#include "QELAccountKeys/AccountLogin.h"
#include "QELChannel/Frames.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"

#include <algorithm>

namespace qel {

ClassicDeleteConsent ClassicDeleteConsent::of(const DeleteConsent& consent) noexcept {
    return ClassicDeleteConsent{consent.mine, consent.theirs.has_value(), consent.asked, consent.owe};
}

namespace ClassicDeleteRules {

ClassicConsentState state(const DeleteConsent& consent) noexcept {
    // The peer's half is tested for presence, not for its value, so a consent heard at order 0
    // still counts as on.
    if (consent.mine) return consent.theirs ? ClassicConsentState::both : ClassicConsentState::waiting;
    return consent.theirs ? ClassicConsentState::offered : ClassicConsentState::off;
}

void hear(DeleteConsent& consent, bool on, std::int64_t order) noexcept {
    const std::int64_t newest = consent.consentMS.value_or(0);
    if (on) {
        // An order equal to the newest still passes: with 500 heard, 499 is dropped and 500 goes
        // on. With nothing heard yet, 0 passes and a negative order is dropped.
        if (consent.consentMS ? *consent.consentMS > order : order < 0) return;
        if (consent.theirs) return;
        consent.theirs = order;
        // The offer is put to the user only while their own half is off. If it is on, owe is set
        // below instead, and owedLetter() then yields an on letter.
        consent.asked = !consent.mine;
        consent.consentMS = std::max(newest, order);
        if (consent.mine) consent.owe = true;
        return;
    }
    // There is nothing to withdraw, but the time still moves forward so that an older switch-on
    // arriving late is ignored: after off at 700, on at 600 changes nothing.
    if (!consent.theirs && !consent.asked) {
        if (order > newest) consent.consentMS = order;
        return;
    }
    consent.theirs.reset();
    consent.asked = false;
    // The time must not run backwards: with 500 as the newest, an off at 400 clears the consent
    // and leaves 500.
    consent.consentMS = std::max(newest, order);
}

std::int64_t order(std::optional<std::int64_t> serverAt, std::int64_t now) noexcept {
    // A server time of 0 counts as unknown: with now at 900 the order is 900.
    return serverAt && *serverAt > 0 ? *serverAt : now;
}

bool completesPair(bool on, const DeleteConsentChange& change) noexcept {
    return on && change.before.mine && !change.before.theirs && change.changed();
}

std::vector<bool> switchOnLetters(const DeleteConsent& consent, bool clearingFirst) {
    if (clearingFirst && !consent.consentMS) return {false, true};
    return {true};
}

void switchedOn(DeleteConsent& consent) noexcept {
    consent.mine = true;
    consent.asked = false;
    consent.owe = false;
}

void switchedOff(DeleteConsent& consent) noexcept {
    consent.mine = false;
    consent.asked = false;
    // With mine off and owe set, owedLetter() yields an off letter until told() clears the debt.
    consent.owe = true;
}

void told(DeleteConsent& consent) noexcept { consent.owe = false; }

std::optional<bool> owedLetter(const DeleteConsent& consent) noexcept {
    if (!consent.owe) return std::nullopt;
    // An engaged false means an off letter is due, so callers must test for a value before reading
    // the flag.
    return consent.mine;
}

bool answers(const DeleteConsent& consent) noexcept { return consent.mine; }

bool keyDoubt(const TrustRules::Contact& contact, const std::vector<ChatSummary>& chats, std::string_view peer) {
    if (!contact.conflict.empty()) return true;
    return std::any_of(chats.begin(), chats.end(), [peer](const ChatSummary& chat) {
        return chat.peer == peer && chat.keyState == ChatKeyState::changed;
    });
}

std::optional<std::string_view> gate(const GateFacts& facts, bool keyMatters) noexcept {
    if (!facts.chat) return ClassicDeleteCopy::directOnly;
    if (!facts.acquainted) return ClassicDeleteCopy::notFriend;
    if (keyMatters && facts.keyDoubt) return ClassicDeleteCopy::keyChanged;
    if (!facts.announced) return ClassicDeleteCopy::oldPeer;
    return std::nullopt;
}

bool pinnedTo(const TrustRules::Contact& contact, std::string_view fingerprint) {
    if (!contact.fingerprint || *contact.fingerprint != fingerprint) return false;
    if (!contact.conflict.empty()) return false;
    return std::find(contact.rejected.begin(), contact.rejected.end(), fingerprint) == contact.rejected.end();
}

bool trustedSender(const TrustRules::Contact& contact, std::string_view fingerprint, bool acquainted) {
    return acquainted && pinnedTo(contact, fingerprint);
}

void throwLetterFailure(std::exception_ptr error, std::string_view offline, std::string_view failed) {
    try {
        std::rethrow_exception(error);
    } catch (const ChannelError& e) {
        throw ClassicDeleteRefusal(e.code() == ChannelError::Code::refused ? failed : offline);
    }
}

void throwResolveFailure(std::exception_ptr error, std::string_view offline) {
    try {
        std::rethrow_exception(error);
    } catch (const ChannelError&) {
        throw ClassicDeleteRefusal(offline);
    }
}

std::optional<std::string_view> refusal(const std::optional<StoredMessage>& record, const DeleteConsent& consent,
                                        bool everyone) noexcept {
    if (!record) return ClassicDeleteCopy::gone;
    if (record->direction == RecordDirection::note) return ClassicDeleteCopy::note;
    // This stands before the consent checks, so an unsent message gets its own reason even in a
    // chat where deletion is off. The status matters for outgoing records only.
    if (record->direction == RecordDirection::outgoing &&
        (record->status == MessageStatus::queued || record->status == MessageStatus::failed)) {
        return ClassicDeleteCopy::unsent;
    }
    if (!consent.mine) return ClassicDeleteCopy::off;
    if (!consent.theirs) return ClassicDeleteCopy::theirsOff;
    if (everyone && record->direction != RecordDirection::outgoing) return ClassicDeleteCopy::notMine;
    return std::nullopt;
}

RecordDirection deletedDirection(const StoredMessage& record, bool everyone) noexcept {
    // For a record that refusal() has allowed for everyone, both branches agree, since only
    // outgoing ones get through.
    return everyone ? RecordDirection::outgoing : record.direction;
}

std::string_view notDeleted(bool everyone) noexcept {
    return everyone ? ClassicDeleteCopy::failed : ClassicDeleteCopy::gone;
}

bool deletableByPeer(const std::optional<StoredMessage>& record) noexcept {
    return record && record->direction == RecordDirection::incoming;
}

void count(DeletionCounts& counts, const std::string& peer, bool own) {
    // The first deletion creates an entry with both counts at their defaults. The key is used as
    // given, so it must already be normalised, because countOf() looks up the normalised login.
    ClassicDeletionCount& entry = counts[peer];
    if (own) {
        ++entry.own;
    } else {
        ++entry.peer;
    }
}

ClassicDeletionCount countOf(const DeletionCounts& counts, std::string_view login) {
    std::string normal;
    try {
        normal = AccountLogin::normalize(login);
    } catch (...) {
        return {};
    }
    const auto it = counts.find(normal);
    return it == counts.end() ? ClassicDeletionCount{} : it->second;
}

}  // namespace ClassicDeleteRules

}  // namespace qel
