// The mailbox's draft operations over a real chat store: staging without
// entering the mailbox, the own-login refusal, login normalisation, the
// current-mailbox check of flushing and reading, and closing the admission
// together with the session's call slot.

#include "MailboxFixture.h"

#include "QELChatStore/ChatStoreError.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::test {
namespace {

class MailboxDrafts : public MailboxTest {
protected:
    // Drafts belong to chats: bob's exists.
    void SetUp() override {
        MailboxTest::SetUp();
        run(store->ensureChat(bob.login));
    }
    // A mailbox over a session record the test keeps, for its call slot.
    void rebuildKeepingTheSession() {
        session = ClassicSession(account->id, alice.login, alice.bundle.fingerprint, channel, store, 65536, 1 << 20,
                                 ClassicCloudAccess::disabled, false);
        ClassicMailboxSettings settings;
        settings.clock = clock;
        settings.developer = TrustRules::Developer{"qel_developer", {}};
        mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
    }
    // How a step ended: "done", the mailbox's, the login rule's or the store's code.
    std::string outcome(const std::function<void()>& step) {
        try {
            step();
            return "done";
        } catch (const ClassicMailboxError& e) {
            switch (e.code()) {
            case ClassicMailboxError::Code::invalid: return "invalid";
            case ClassicMailboxError::Code::disconnected: return "disconnected";
            default: return "mailbox";
            }
        } catch (const WireError& e) {
            return e.reject();
        } catch (const ChatStoreError& e) {
            switch (e.code()) {
            case ChatStoreError::Code::closed: return "closed";
            case ChatStoreError::Code::tooLarge: return "tooLarge";
            case ChatStoreError::Code::queueFull: return "queueFull";
            default: return "store";
            }
        }
    }
    std::string stage(const std::string& text, const std::string& peer) {
        return outcome([&] { (void)mailbox->stageDraft(text, peer); });
    }
    std::string flush(const std::string& peer) {
        return outcome([&] { run(mailbox->flushDraftEdits(peer)); });
    }
    std::string read(const std::string& peer) {
        return outcome([&] { (void)runOne(mailbox->draft(peer)); });
    }
    std::string snapshot(const std::string& peer) {
        return outcome([&] { (void)runOne(mailbox->draftSnapshot(peer)); });
    }

    ClassicSession session;
};

// A chat opened before any letter made its row (the developer's, every
// user's from the start, or a peer's just opened) reads its draft as none,
// and a draft typed there is kept, under its revision.
TEST_F(MailboxDrafts, AChatWithoutARowYetReadsNoDraftAndKeepsATypedOne) {
    for (const std::string peer : {"qel_developer", "carol"}) {
        SCOPED_TRACE(peer);
        EXPECT_FALSE(runOne(store->chatExists(peer)));
        EXPECT_EQ(snapshot(peer), "done");
        EXPECT_FALSE(runOne(mailbox->draftSnapshot(" " + peer + " ")));
        const UUID typed = mailbox->stageDraft("привет", peer);
        EXPECT_EQ(flush(peer), "done");
        const std::optional<StoredChatDraft> stored = runOne(mailbox->draftSnapshot(peer));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->text, "привет");
        EXPECT_EQ(stored->revision, typed);
    }
}

// Opening a chat reads its draft: a chat not stored yet reads none and is
// not made by the reading, so no empty chat joins the chat list; a cleared
// draft makes none either, a typed one does.
TEST_F(MailboxDrafts, ReadingTheDraftOfAChatNotStoredMakesNoChat) {
    const auto listed = [&](const std::string& peer) {
        for (const StoredChatPreview& chat : runOne(mailbox->chats())) {
            if (chat.summary.peer == peer) return true;
        }
        return false;
    };
    for (const std::string peer : {"qel_developer", "carol"}) {
        SCOPED_TRACE(peer);
        EXPECT_FALSE(runOne(mailbox->draftSnapshot(peer)));
        EXPECT_FALSE(runOne(store->chatExists(peer)));
        EXPECT_FALSE(listed(peer));
        (void)mailbox->stageDraft("", peer);
        EXPECT_EQ(flush(peer), "done");
        EXPECT_FALSE(runOne(mailbox->draftSnapshot(peer)));
        EXPECT_FALSE(runOne(store->chatExists(peer)));
        // A draft staged and not yet written is read, and kept with its chat.
        (void)mailbox->stageDraft("набросок", peer);
        const std::optional<StoredChatDraft> staged = runOne(mailbox->draftSnapshot(peer));
        ASSERT_TRUE(staged);
        EXPECT_EQ(staged->text, "набросок");
        EXPECT_TRUE(listed(peer));
    }
    EXPECT_TRUE(listed(bob.login));
}

TEST_F(MailboxDrafts, TheNewestStagedEditIsStoredUnderItsRevision) {
    const UUID first = mailbox->stageDraft("первый", "Bob");
    const UUID second = mailbox->stageDraft("второй", "  bob ");
    EXPECT_NE(first, second);
    run(mailbox->flushDraftEdits(" BOB"));
    const std::optional<StoredChatDraft> stored = runOne(mailbox->draftSnapshot("Bob"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, "второй");
    EXPECT_EQ(stored->revision, second);
    EXPECT_EQ(runOne(mailbox->draft("bob")), std::optional<std::string>("второй"));
}

TEST_F(MailboxDrafts, LoginsAreCheckedByEveryOperation) {
    // The own login is refused only by staging; flushing and reading pass
    // it on to the store, which has no chat with it.
    struct Case {
        const char* name;
        std::string peer;
        std::string staged;
        std::string flushed;
        std::string read;  // both reads
    };
    const Case cases[] = {
        {"ownLogin", "alice", "invalid", "done", "store"},
        {"ownLoginAsTyped", " ALICE\t", "invalid", "done", "store"},
        {"notALogin", "1bob", "login_invalid", "login_invalid", "login_invalid"},
        {"empty", "", "login_invalid", "login_invalid", "login_invalid"},
        {"peerAsTyped", " Bob ", "done", "done", "done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stage("x", c.peer), c.staged);
        EXPECT_EQ(flush(c.peer), c.flushed);
        EXPECT_EQ(read(c.peer), c.read);
        EXPECT_EQ(snapshot(c.peer), c.read);
    }
    EXPECT_FALSE(runOne(store->chatExists(alice.login))) << "no chat with oneself came of it";
}

TEST_F(MailboxDrafts, ASupersededMailboxStillStagesButNeitherFlushesNorReads) {
    (void)mailbox->stageDraft("до", "bob");
    run(mailbox->flushDraftEdits("bob"));
    account->id = UUID{{9, 9, 9}};
    EXPECT_EQ(stage("после", "bob"), "done");
    EXPECT_EQ(flush("bob"), "disconnected");
    EXPECT_EQ(read("bob"), "disconnected");
    EXPECT_EQ(snapshot("bob"), "disconnected");
    // The edit staged meanwhile waits for the store (its own read flushes it).
    EXPECT_EQ(runOne(store->draft("bob")), std::optional<std::string>("после"));
}

TEST_F(MailboxDrafts, ClosingTheAdmissionEndsTheCallAndRefusesLaterEdits) {
    rebuildKeepingTheSession();
    const UUID call{{5}};
    session.voiceScope->reserve(call);
    int ended = 0;
    session.voiceScope->attach(call, [&] { ++ended; });
    (void)mailbox->stageDraft("сохранено", "bob");

    mailbox->closeDraftAdmission();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(session.voiceScope->closed());
    EXPECT_THROW(session.voiceScope->reserve(UUID{{6}}), ClassicAccountError);
    EXPECT_EQ(stage("x", "bob"), "closed");
    EXPECT_EQ(stage("x", "carol"), "closed");
    // The canvas slot is not the drafts' to close.
    EXPECT_FALSE(session.canvasScope->closed());
    // What was staged before still reaches the store.
    run(mailbox->flushDraftEdits("bob"));
    EXPECT_EQ(runOne(mailbox->draft("bob")), std::optional<std::string>("сохранено"));
}

TEST_F(MailboxDrafts, StoppingTheMailboxClosesTheAdmission) {
    run(mailbox->stop());
    EXPECT_EQ(stage("x", "bob"), "closed");
    EXPECT_EQ(flush("bob"), "disconnected");
}

TEST_F(MailboxDrafts, TheStoresLimitsApply) {
    std::string most;
    for (int i = 0; i < 8000; ++i) most += "ж";
    EXPECT_EQ(stage(most, "bob"), "done");
    EXPECT_EQ(stage(most + "ж", "bob"), "tooLarge");
    for (int i = 0; i < 63; ++i) ASSERT_EQ(stage("x", "peer" + std::to_string(i)), "done") << i;
    EXPECT_EQ(stage("x", "peer63"), "queueFull");
    EXPECT_EQ(stage("y", "peer7"), "done");
}

}  // namespace
}  // namespace qel::test
