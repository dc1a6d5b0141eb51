#include "QELChannel/Frames.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace Rules = ClassicDeleteRules;
using State = ClassicConsentState;
using std::nullopt;

DeleteConsent consent(bool mine, std::optional<std::int64_t> theirs, bool asked, std::optional<std::int64_t> ms,
                      bool owe) {
    return DeleteConsent{mine, theirs, asked, ms, owe};
}

// The events of a chat's consent, carried out with the rules the way the
// mailbox's operations use them; what was sent is the flags of the consent
// letters in order.
enum class Event { userOn, userOffTold, userOffUntold, keepOff, peerOn, peerOnAnswerFails, peerOff, owedPass };

struct Outcome {
    DeleteConsent after;
    std::vector<bool> letters;
};

Outcome happen(DeleteConsent c, Event event, std::int64_t order) {
    std::vector<bool> letters;
    switch (event) {
    case Event::userOn:
        letters = Rules::switchOnLetters(c, true);
        Rules::switchedOn(c);
        break;
    case Event::userOffTold:
        Rules::switchedOff(c);
        letters.push_back(c.mine);
        Rules::told(c);
        break;
    case Event::userOffUntold:
    case Event::keepOff:
        Rules::switchedOff(c);
        break;
    case Event::peerOn:
    case Event::peerOnAnswerFails: {
        const DeleteConsent before = c;
        Rules::hear(c, true, order);
        if (Rules::completesPair(true, DeleteConsentChange{before, c}) && event == Event::peerOn && Rules::answers(c)) {
            letters = Rules::switchOnLetters(c, false);
            Rules::switchedOn(c);
        }
        break;
    }
    case Event::peerOff:
        Rules::hear(c, false, order);
        break;
    case Event::owedPass:
        if (const std::optional<bool> owed = Rules::owedLetter(c)) {
            letters.push_back(*owed);
            Rules::told(c);
        }
        break;
    }
    return Outcome{c, letters};
}

TEST(DeleteConsentRules, EveryTransition) {
    struct Case {
        const char* name;
        DeleteConsent from;
        Event event;
        std::int64_t order;
        DeleteConsent after;
        State to;
        std::vector<bool> letters;
    };
    const Case cases[] = {
        {"off, user on, nothing heard: off then on", consent(false, nullopt, false, nullopt, true), Event::userOn, 0,
         consent(true, nullopt, false, nullopt, false), State::waiting, {false, true}},
        {"off, user on, a letter heard before: on only", consent(false, nullopt, false, 900, false), Event::userOn, 0,
         consent(true, nullopt, false, 900, false), State::waiting, {true}},
        {"offered, user accepts", consent(false, 500, true, 500, true), Event::userOn, 0,
         consent(true, 500, false, 500, false), State::both, {true}},
        {"waiting, user on again, nothing heard", consent(true, nullopt, false, nullopt, true), Event::userOn, 0,
         consent(true, nullopt, false, nullopt, false), State::waiting, {false, true}},
        {"both, user on again", consent(true, 500, false, 500, true), Event::userOn, 0,
         consent(true, 500, false, 500, false), State::both, {true}},
        {"off, user off told at once", consent(false, nullopt, false, 900, false), Event::userOffTold, 0,
         consent(false, nullopt, false, 900, false), State::off, {false}},
        {"waiting, user off not told: owed", consent(true, nullopt, false, 900, false), Event::userOffUntold, 0,
         consent(false, nullopt, false, 900, true), State::off, {}},
        {"offered, user declines", consent(false, 500, true, 500, false), Event::userOffTold, 0,
         consent(false, 500, false, 500, false), State::offered, {false}},
        {"both, user off not told", consent(true, 500, false, 500, false), Event::userOffUntold, 0,
         consent(false, 500, false, 500, true), State::offered, {}},
        {"both, switch-off kept locally", consent(true, 500, false, 500, false), Event::keepOff, 0,
         consent(false, 500, false, 500, true), State::offered, {}},
        {"offered, switch-off kept locally", consent(false, 500, true, 500, false), Event::keepOff, 0,
         consent(false, 500, false, 500, true), State::offered, {}},
        {"off, peer on not older", consent(false, nullopt, false, 700, false), Event::peerOn, 700,
         consent(false, 700, true, 700, false), State::offered, {}},
        {"off, peer on, nothing heard yet", consent(false, nullopt, false, nullopt, false), Event::peerOn, 0,
         consent(false, 0, true, 0, false), State::offered, {}},
        {"waiting, peer on: answered", consent(true, nullopt, false, 300, false), Event::peerOn, 800,
         consent(true, 800, false, 800, false), State::both, {true}},
        {"waiting, peer on, the answer fails: owed", consent(true, nullopt, false, 300, false),
         Event::peerOnAnswerFails, 800, consent(true, 800, false, 800, true), State::both, {}},
        {"offered, peer on again: nothing, not even the order", consent(false, 500, true, 500, false), Event::peerOn,
         900, consent(false, 500, true, 500, false), State::offered, {}},
        {"both, peer on again: nothing", consent(true, 500, false, 500, false), Event::peerOn, 900,
         consent(true, 500, false, 500, false), State::both, {}},
        {"off, peer on older than the newest heard", consent(false, nullopt, false, 1000, false), Event::peerOn, 999,
         consent(false, nullopt, false, 1000, false), State::off, {}},
        {"waiting, peer on older than the newest heard", consent(true, nullopt, false, 1000, false), Event::peerOn,
         999, consent(true, nullopt, false, 1000, false), State::waiting, {}},
        {"off, nothing heard, peer on with a negative order", consent(false, nullopt, false, nullopt, false),
         Event::peerOn, -1, consent(false, nullopt, false, nullopt, false), State::off, {}},
        {"offered, peer off", consent(false, 500, true, 500, false), Event::peerOff, 900,
         consent(false, nullopt, false, 900, false), State::off, {}},
        {"offered, peer off older still applies", consent(false, 500, true, 500, false), Event::peerOff, 100,
         consent(false, nullopt, false, 500, false), State::off, {}},
        {"both, peer off", consent(true, 500, false, 500, true), Event::peerOff, 900,
         consent(true, nullopt, false, 900, true), State::waiting, {}},
        {"off, peer off: only the order", consent(false, nullopt, false, 500, false), Event::peerOff, 900,
         consent(false, nullopt, false, 900, false), State::off, {}},
        {"off, peer off older: nothing", consent(false, nullopt, false, 500, false), Event::peerOff, 400,
         consent(false, nullopt, false, 500, false), State::off, {}},
        {"waiting, peer off: only the order, owe kept", consent(true, nullopt, false, nullopt, true), Event::peerOff,
         900, consent(true, nullopt, false, 900, true), State::waiting, {}},
        {"off, peer off at 0 with nothing heard: nothing", consent(false, nullopt, false, nullopt, false),
         Event::peerOff, 0, consent(false, nullopt, false, nullopt, false), State::off, {}},
        {"owed off, owed pass", consent(false, nullopt, false, 500, true), Event::owedPass, 0,
         consent(false, nullopt, false, 500, false), State::off, {false}},
        {"owed on, owed pass", consent(true, 500, false, 500, true), Event::owedPass, 0,
         consent(true, 500, false, 500, false), State::both, {true}},
        {"nothing owed, owed pass", consent(true, 500, false, 500, false), Event::owedPass, 0,
         consent(true, 500, false, 500, false), State::both, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = happen(c.from, c.event, c.order);
        EXPECT_EQ(outcome.after, c.after);
        EXPECT_EQ(Rules::state(outcome.after), c.to);
        EXPECT_EQ(outcome.letters, c.letters);
    }
}

TEST(DeleteConsentRules, PairCompletesOnlyFromWaiting) {
    struct Case {
        const char* name;
        DeleteConsent from;
        bool on;
        std::int64_t order;
        bool completes;
    };
    const Case cases[] = {
        {"waiting, on", consent(true, nullopt, false, nullopt, false), true, 5, true},
        {"off, on", consent(false, nullopt, false, nullopt, false), true, 5, false},
        {"both, on again", consent(true, 3, false, 3, false), true, 5, false},
        {"waiting, on dropped as older", consent(true, nullopt, false, 9, false), true, 5, false},
        {"both, off", consent(true, 3, false, 3, false), false, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteConsent after = c.from;
        Rules::hear(after, c.on, c.order);
        EXPECT_EQ(Rules::completesPair(c.on, DeleteConsentChange{c.from, after}), c.completes);
    }
}

TEST(DeleteConsentRules, OrderTakesAUsableServerTimeElseTheClock) {
    EXPECT_EQ(Rules::order(5000, 7), 5000);
    EXPECT_EQ(Rules::order(1, 7), 1);
    EXPECT_EQ(Rules::order(0, 7), 7);
    EXPECT_EQ(Rules::order(-3, 7), 7);
    EXPECT_EQ(Rules::order(nullopt, 7), 7);
}

TEST(DeleteConsentRules, InterfaceView) {
    EXPECT_EQ(ClassicDeleteConsent::of(DeleteConsent::off()), (ClassicDeleteConsent{false, false, false, false}));
    // Only the presence of the peer's order matters, even an order of 0.
    EXPECT_EQ(ClassicDeleteConsent::of(consent(false, 0, true, 0, true)), (ClassicDeleteConsent{false, true, true, true}));
    EXPECT_EQ(ClassicDeleteConsent::of(consent(true, nullopt, false, 4, false)),
              (ClassicDeleteConsent{true, false, false, false}));
}

TEST(DeleteAdmission, GateInItsOrder) {
    using Facts = Rules::GateFacts;
    struct Case {
        const char* name;
        Facts facts;
        bool keyMatters;
        std::optional<std::string_view> refusal;
    };
    const Case cases[] = {
        {"no chat before anything else", {false, false, true, false}, true, ClassicDeleteCopy::directOnly},
        {"not a contact", {true, false, true, false}, true, ClassicDeleteCopy::notFriend},
        {"a key doubt when keys matter", {true, true, true, false}, true, ClassicDeleteCopy::keyChanged},
        {"a key doubt when they do not", {true, true, true, false}, false, ClassicDeleteCopy::oldPeer},
        {"no delete-1", {true, true, false, false}, true, ClassicDeleteCopy::oldPeer},
        {"admitted", {true, true, false, true}, true, nullopt},
        {"admitted despite a key doubt only here", {true, true, true, true}, false, nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::gate(c.facts, c.keyMatters), c.refusal);
    }
}

TEST(DeleteAdmission, KeyDoubtAndTrustedSender) {
    TrustRules::Contact contact;
    contact.fingerprint = "aa";
    const std::vector<ChatSummary> steady{ChatSummary{ChatID{}, "bob", nullopt, "aa", 0, 0, ChatKeyState::normal},
                                          ChatSummary{ChatID{}, "eve", nullopt, "ee", 0, 0, ChatKeyState::changed}};
    EXPECT_FALSE(Rules::keyDoubt(contact, steady, "bob"));
    EXPECT_TRUE(Rules::keyDoubt(contact, steady, "eve"));
    TrustRules::Contact conflicted = contact;
    conflicted.conflict = {"bb"};
    EXPECT_TRUE(Rules::keyDoubt(conflicted, steady, "bob"));

    struct Case {
        const char* name;
        TrustRules::Contact contact;
        std::string fingerprint;
        bool acquainted;
        bool trusted;
    };
    TrustRules::Contact none;
    TrustRules::Contact rejected = contact;
    rejected.rejected = {"aa"};
    TrustRules::Contact rejectedOther = contact;
    rejectedOther.rejected = {"cc"};
    const Case cases[] = {
        {"same key, acquainted", contact, "aa", true, true},
        {"same key, not acquainted", contact, "aa", false, false},
        {"another key", contact, "ab", true, false},
        {"no entry", none, "aa", true, false},
        {"conflicting keys", conflicted, "aa", true, false},
        {"the key rejected", rejected, "aa", true, false},
        {"another key rejected", rejectedOther, "aa", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::trustedSender(c.contact, c.fingerprint, c.acquainted), c.trusted);
        EXPECT_EQ(Rules::pinnedTo(c.contact, c.fingerprint), c.trusted || !c.acquainted);
    }
}

std::optional<std::string> letterRefusal(std::exception_ptr error) {
    try {
        Rules::throwLetterFailure(error, ClassicDeleteCopy::noLink, ClassicDeleteCopy::consentFailed);
    } catch (const ClassicDeleteRefusal& refusal) {
        return refusal.message();
    } catch (...) {
        return nullopt;
    }
}

TEST(DeleteLetters, SendFailuresBecomeTheCallersTexts) {
    using Code = ChannelError::Code;
    EXPECT_EQ(letterRefusal(std::make_exception_ptr(ChannelError(Refusal{"full", {}, {}, {}, {}}))),
              std::string(ClassicDeleteCopy::consentFailed));
    for (const Code code : {Code::timeout, Code::closed, Code::protocol, Code::tooLarge}) {
        EXPECT_EQ(letterRefusal(std::make_exception_ptr(ChannelError(code))), std::string(ClassicDeleteCopy::noLink));
    }
    EXPECT_EQ(letterRefusal(std::make_exception_ptr(std::runtime_error("store"))), nullopt);
    EXPECT_THROW(Rules::throwResolveFailure(std::make_exception_ptr(ChannelError(Code::closed)),
                                            ClassicDeleteCopy::serverOffline),
                 ClassicDeleteRefusal);
    EXPECT_THROW(Rules::throwResolveFailure(std::make_exception_ptr(std::runtime_error("keys")),
                                            ClassicDeleteCopy::serverOffline),
                 std::runtime_error);
}

StoredMessage message(RecordDirection direction, MessageStatus status) {
    StoredMessage m{};
    m.id = Bytes(16, 1);
    m.direction = direction;
    m.status = status;
    return m;
}

TEST(DeleteMessageRules, RefusalFirstRowWins) {
    using D = RecordDirection;
    using S = MessageStatus;
    const DeleteConsent both = consent(true, 5, false, 5, false);
    const DeleteConsent mineOnly = consent(true, nullopt, false, nullopt, false);
    const DeleteConsent theirsOnly = consent(false, 5, true, 5, false);
    struct Case {
        const char* name;
        std::optional<StoredMessage> record;
        DeleteConsent consent;
        bool everyone;
        std::optional<std::string_view> refusal;
    };
    const Case cases[] = {
        {"no record", nullopt, both, false, ClassicDeleteCopy::gone},
        {"a note even with both consents", message(D::note, S::received), both, false, ClassicDeleteCopy::note},
        {"own queued", message(D::outgoing, S::queued), both, true, ClassicDeleteCopy::unsent},
        {"own failed", message(D::outgoing, S::failed), both, false, ClassicDeleteCopy::unsent},
        {"own queued before the consent", message(D::outgoing, S::queued), DeleteConsent::off(), true,
         ClassicDeleteCopy::unsent},
        {"only here, mine off", message(D::incoming, S::received), theirsOnly, false, ClassicDeleteCopy::off},
        {"only here, theirs absent", message(D::incoming, S::received), mineOnly, false,
         ClassicDeleteCopy::theirsOff},
        {"everyone, mine off", message(D::outgoing, S::sent), theirsOnly, true, ClassicDeleteCopy::off},
        {"everyone, theirs absent", message(D::outgoing, S::delivered), mineOnly, true,
         ClassicDeleteCopy::theirsOff},
        {"everyone, a received message", message(D::incoming, S::received), both, true, ClassicDeleteCopy::notMine},
        {"only here, a received message", message(D::incoming, S::received), both, false, nullopt},
        {"everyone, own sent", message(D::outgoing, S::sent), both, true, nullopt},
        {"everyone, own delivered", message(D::outgoing, S::delivered), both, true, nullopt},
        {"only here, own sent", message(D::outgoing, S::sent), both, false, nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::refusal(c.record, c.consent, c.everyone), c.refusal);
    }
}

TEST(DeleteMessageRules, WhatIsDeletedAndByWhom) {
    const StoredMessage received = message(RecordDirection::incoming, MessageStatus::received);
    const StoredMessage sent = message(RecordDirection::outgoing, MessageStatus::sent);
    EXPECT_EQ(Rules::deletedDirection(received, false), RecordDirection::incoming);
    EXPECT_EQ(Rules::deletedDirection(sent, false), RecordDirection::outgoing);
    EXPECT_EQ(Rules::deletedDirection(received, true), RecordDirection::outgoing);
    EXPECT_EQ(Rules::notDeleted(true), ClassicDeleteCopy::failed);
    EXPECT_EQ(Rules::notDeleted(false), ClassicDeleteCopy::gone);
    EXPECT_TRUE(Rules::deletableByPeer(received));
    EXPECT_FALSE(Rules::deletableByPeer(sent));
    EXPECT_FALSE(Rules::deletableByPeer(message(RecordDirection::note, MessageStatus::received)));
    EXPECT_FALSE(Rules::deletableByPeer(nullopt));
}

TEST(DeleteMessageRules, CountsPerPeer) {
    Rules::DeletionCounts counts;
    Rules::count(counts, "bob", true);
    Rules::count(counts, "bob", true);
    Rules::count(counts, "bob", false);
    Rules::count(counts, "eve", false);
    EXPECT_EQ(Rules::countOf(counts, "bob"), (ClassicDeletionCount{2, 1}));
    EXPECT_EQ(Rules::countOf(counts, " Bob "), (ClassicDeletionCount{2, 1}));
    EXPECT_EQ(Rules::countOf(counts, "eve"), (ClassicDeletionCount{0, 1}));
    EXPECT_EQ(Rules::countOf(counts, "amy"), (ClassicDeletionCount{}));
    EXPECT_EQ(Rules::countOf(counts, "1bob"), (ClassicDeletionCount{}));
    EXPECT_EQ(Rules::countOf(Rules::DeletionCounts{}, "bob"), (ClassicDeletionCount{}));
}

}  // namespace
}  // namespace qel
