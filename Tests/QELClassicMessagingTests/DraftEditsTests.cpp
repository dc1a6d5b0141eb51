/*
 * Stages unsent drafts through the real in-memory staging area and checks the login rules, the
 * size limits, the limit on chats and the closing of admission. A fixture joins the draft object
 * to that area and to a call slot that counts its closes, and both stay reachable so that a test
 * can look at the effects. Most tests turn the result or the thrown error into a short word and
 * compare that.
 */
#include "QELChatStore/ChatDraftEdits.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Drafts/ClassicDraftEdits.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qel {
namespace {

// The store's own staging area, without a database behind it.
class StagingArea final : public ClassicDraftArea {
public:
    UUID stage(const std::string& text, const std::string& peer) override { return edits.stage(text, peer); }
    void closeAdmission() override { edits.closeAdmission(); }
    ChatDraftEdits edits;
};

class CallSlot final : public ClassicCallSlot {
public:
    void close() override { ++closes; }
    int closes = 0;
};

// Member order matters: `drafts` is built from `area` and `slot`, and members are initialised in
// the order of declaration, so it has to stay last.
struct Fixture {
    std::shared_ptr<StagingArea> area = std::make_shared<StagingArea>();
    std::shared_ptr<CallSlot> slot = std::make_shared<CallSlot>();
    ClassicDraftEdits drafts{"alice", area, slot};
};

// Maps success and three error families to one string, so that a table row can name any of them.
// An exception of another type passes through and fails the test.
std::string outcome(const Fixture& f, const std::string& text, const std::string& peer) {
    try {
        (void)f.drafts.stageDraft(text, peer);
        return "staged";
    } catch (const ClassicMailboxError& e) {
        return e.what();
    } catch (const WireError& e) {
        return e.reject();
    } catch (const ChatStoreError& e) {
        switch (e.code()) {
        case ChatStoreError::Code::tooLarge: return "tooLarge";
        case ChatStoreError::Code::closed: return "closed";
        case ChatStoreError::Code::queueFull: return "queueFull";
        default: return "store";
        }
    }
}

// `count` is in scalars, not bytes: the same count of "ж" takes twice as many bytes as of "a".
std::string scalars(std::size_t count, const std::string& scalar) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += scalar;
    return out;
}

struct StageCase {
    const char* name;
    std::string text;
    std::string peer;
    std::string expected;
};

// Two limits are met at their edges. 8000 times "ж" is 16000 bytes and passes, while 8001 times
// "a" is far fewer bytes and fails, so scalars are counted. 8000 four-byte scalars make 32000
// bytes and still pass; one more "a" is refused. Logins are normalised before they are compared,
// so " ALICE\t" is the user's own login. Empty text is a valid draft.
const StageCase stageCases[] = {
    {"Plain", "привет", "bob", "staged"},
    {"PeerAsTyped", "x", "  Bob ", "staged"},
    {"Empty", "", "bob", "staged"},
    {"OwnLogin", "x", "alice", "invalid"},
    {"OwnLoginAsTyped", "x", " ALICE\t", "invalid"},
    {"BadLogin", "x", "1bob", "login_invalid"},
    {"MostScalars", scalars(8000, "ж"), "bob", "staged"},
    {"OneScalarTooMany", scalars(8001, "a"), "bob", "tooLarge"},
    {"MostBytes", scalars(8000, "\xf0\x9f\x98\x80"), "bob", "staged"},
    {"MostBytesAndOneMore", scalars(8000, "\xf0\x9f\x98\x80") + "a", "bob", "tooLarge"},
};

class DraftStaging : public testing::TestWithParam<StageCase> {};

TEST_P(DraftStaging, AppliesTheRulesAndTheStoreLimits) {
    const StageCase& c = GetParam();
    Fixture f;
    EXPECT_EQ(outcome(f, c.text, c.peer), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DraftStaging, testing::ValuesIn(stageCases),
                         [](const testing::TestParamInfo<StageCase>& c) { return std::string(c.param.name); });

// "Bob" and "bob" name the same chat, so one entry remains, holding the second text and the
// revision returned by the second call.
TEST(DraftEdits, TheNewestEditReplacesTheStagedOne) {
    Fixture f;
    const UUID first = f.drafts.stageDraft("one", "Bob");
    const UUID second = f.drafts.stageDraft("two", "bob");
    EXPECT_NE(first, second);
    const auto staged = f.area->edits.snapshot();
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged.at("bob").text, "two");
    EXPECT_EQ(staged.at("bob").revision, second);
}

// peer0 to peer63 fill the 64 places. A new peer is then refused, but peer7 already has an entry
// and replacing it takes no further place.
TEST(DraftEdits, SixtyFourChatsAtMost) {
    Fixture f;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(outcome(f, "x", "peer" + std::to_string(i)), "staged") << i;
    EXPECT_EQ(outcome(f, "x", "peer64"), "queueFull");
    EXPECT_EQ(outcome(f, "y", "peer7"), "staged");
}

// Closing refuses edits for a chat already staged as well as for a new one, yet keeps what was
// staged before, so "kept" can still be saved.
TEST(DraftEdits, ClosingEndsTheCallSlotAndRefusesLaterEdits) {
    Fixture f;
    (void)f.drafts.stageDraft("kept", "bob");
    f.drafts.closeDraftAdmission();
    EXPECT_EQ(f.slot->closes, 1);
    EXPECT_EQ(outcome(f, "x", "bob"), "closed");
    EXPECT_EQ(outcome(f, "x", "carol"), "closed");
    EXPECT_EQ(f.area->edits.snapshot().at("bob").text, "kept");
}

// The exception from the slot must not leave `closeDraftAdmission`, and it must not skip closing
// the area; otherwise edits would still be accepted during shutdown.
TEST(DraftEdits, ASlotThatFailsToCloseStillClosesTheAdmission) {
    class FailingSlot final : public ClassicCallSlot {
    public:
        void close() override { throw std::runtime_error("release action failed"); }
    };
    auto area = std::make_shared<StagingArea>();
    const ClassicDraftEdits drafts("alice", area, std::make_shared<FailingSlot>());
    drafts.closeDraftAdmission();
    EXPECT_FALSE(area->edits.accepting());
}

}  // namespace
}  // namespace qel
