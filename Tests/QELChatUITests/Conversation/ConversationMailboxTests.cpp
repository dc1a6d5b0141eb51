// The conversation's mailbox over a real mailbox and chat store: the
// screen's draft operations are the mailbox's, with its login rules and its
// check that the mailbox still serves the account's session.

#include "SyncRun.h"

#include "QELChatStore/ChatStore.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELChatUI/Conversation/ConversationMailbox.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELWire/WireError.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace qel::testing {
namespace {

// The account as the mailbox sees it: one session the test may replace; no vault.
class SessionAccount final : public ClassicMailboxAccount {
public:
    // The tests replace a session by assigning `id`: whoever asks next gets the new value, while
    // the session built in SetUp keeps the old one.
    asio::awaitable<UUID> currentSession() override { co_return id; }
    asio::awaitable<void> vaultAccess(UUID, VaultBody) override {
        throw ClassicAccountError(ClassicAccountError::Code::locked);
        // Never reached, but it makes the function a coroutine, so the error is raised when the
        // result is awaited and not at the call itself.
        co_return;
    }
    asio::awaitable<void> updateVault(UUID, VaultChange) override {
        throw ClassicAccountError(ClassicAccountError::Code::locked);
        co_return;
    }
    UUID id{{1, 2, 3}};
};

class ConversationMailboxDrafts : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp needs the name to end in six X's and overwrites them in place, hence a mutable
        // string that holds the real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "qel-conversation-box-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ChatStoreFiles files;
        files.directory = folder / "store";
        store = runToEnd(io, ChatStore::open(io.get_executor(), files, ChatStoreKeys{"alice", Bytes(32, 7)}));
        runToEnd(io, store->ensureChat("bob"));
        // The session copies the account's id as it is now, so the two agree until a test changes
        // `account->id`.
        const ClassicSession session(account->id, "alice", "fingerprint", nullptr, store, 65536, 1 << 20,
                                     ClassicCloudAccess::disabled, false);
        box = std::make_shared<ClassicConversationMailbox>(
            ClassicMailbox::create(io.get_executor(), account, session, ClassicMailboxSettings{}));
    }
    void TearDown() override {
        // The mailbox goes first, then the store is closed, and only then is its folder removed.
        // The null check covers a SetUp that stopped before the store was opened.
        box.reset();
        if (store) (void)runToEnd(io, store->close());
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Reads through the mailbox and not the store, so the session check applies to it too.
    std::optional<StoredChatDraft> stored(const std::string& peer) { return runToEnd(io, box->draftSnapshot(peer)); }

    // Declared first and so destroyed last, after the store and mailbox that were given its
    // executor.
    asio::io_context io;
    std::filesystem::path folder;
    std::shared_ptr<ChatStore> store;
    std::shared_ptr<SessionAccount> account = std::make_shared<SessionAccount>();
    std::shared_ptr<ConversationMailbox> box;
};

TEST_F(ConversationMailboxDrafts, StagingFollowsTheMailboxsLoginRules) {
    // The second spelling matches the own login only once it is trimmed and lowercased.
    for (const char* own : {"alice", " ALICE\t"}) {
        SCOPED_TRACE(own);
        try {
            (void)box->stageDraft("себе", own);
            ADD_FAILURE() << "a draft for the own login was staged";
        } catch (const ClassicMailboxError& e) {
            // Caught by hand because EXPECT_THROW would check the type but not the code.
            EXPECT_EQ(e.code(), ClassicMailboxError::Code::invalid);
        }
    }
    EXPECT_THROW((void)box->stageDraft("x", "1bob"), WireError);

    // Staged as "  Bob ", flushed as "BOB" and read as "bob": the draft is found only if all three
    // come to the same login.
    const UUID revision = box->stageDraft("текст", "  Bob ");
    runToEnd(io, box->flushDraftEdits("BOB"));
    const std::optional<StoredChatDraft> draft = stored("bob");
    ASSERT_TRUE(draft) << "the edit was staged under another login than the one flushed";
    EXPECT_EQ(draft->text, "текст");
    EXPECT_EQ(draft->revision, revision);
}

TEST_F(ConversationMailboxDrafts, AReplacedSessionNeitherFlushesNorReads) {
    (void)box->stageDraft("до", "bob");
    // This flush runs while the session still matches, so the store already holds "до" and the
    // later failures can't come from a missing draft.
    runToEnd(io, box->flushDraftEdits("bob"));
    account->id = UUID{{4, 5, 6}};
    (void)box->stageDraft("после", "bob");
    // Needs a non-null pointer, as rethrowing a null one is undefined; the ASSERT_TRUE before each
    // use ensures that.
    const auto disconnected = [](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const ClassicMailboxError& e) {
            return e.code() == ClassicMailboxError::Code::disconnected;
        } catch (...) {
            return false;
        }
    };
    // Stays null if the flush returns normally, which tells "no error" apart from "the wrong
    // error".
    std::exception_ptr flushed;
    try {
        runToEnd(io, box->flushDraftEdits("bob"));
    } catch (...) {
        flushed = std::current_exception();
    }
    ASSERT_TRUE(flushed) << "the flush went on for a replaced session";
    EXPECT_TRUE(disconnected(flushed));
    std::exception_ptr read;
    try {
        (void)stored("bob");
    } catch (...) {
        read = std::current_exception();
    }
    ASSERT_TRUE(read) << "the draft was read for a replaced session";
    EXPECT_TRUE(disconnected(read));
    // Staging went on: the store's own read flushes the newer edit.
    EXPECT_EQ(runToEnd(io, store->draft("bob")), std::optional<std::string>("после"));
}

}  // namespace
}  // namespace qel::testing
