/*
 * Exercises the chat store on real files in a fresh folder: its threading, drafts, closing and
 * erasing, forwarded operations, and guarded writes. Store operations are awaitables that do
 * nothing until the context runs; the fixture's run drives one to its end, so most bodies read
 * like blocking code, while tests about overlap spawn operations and run the context themselves.
 * Staging a draft is the exception: it is a direct call that keeps the text in memory until a
 * flush or a close writes it. The guard tests pass an object that permits or refuses the write,
 * then read the store back to see which happened.
 */
#include "StoreFixture.h"
#include "SyncRun.h"

#include "QELChatStore/ChatStore.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// The context is declared first and so destroyed last, after the store that was opened on its
// executor.
class ActorTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = freshFolder();
        files.directory = folder / "store";
    }
    void TearDown() override {
        // The store lets go of its files before the folder is removed. The error_code overload
        // keeps a failed removal from throwing out of teardown.
        store.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Runs one coroutine on the context to its end and hands back its result.
    template <class T>
    T run(asio::awaitable<T> work) {
        return runAll(io, std::move(work));
    }
    // The new store is opened before the old pointer is replaced. A test that reopens must
    // therefore have closed or released the previous store first, or the open fails with inUse.
    void openStore() { store = run(ChatStore::open(io.get_executor(), files, ownerKeys())); }

    asio::io_context io;
    fs::path folder;
    ChatStoreFiles files;
    std::shared_ptr<ChatStore> store;
};

TEST_F(ActorTest, OperationsRunOnTheStrandAndReturnToTheCaller) {
    openStore();
    EXPECT_TRUE(store->isOpen());
    run(store->ensureChat("alice"));
    // Both flags start as the opposite of what is expected, so the checks pass only if the two
    // assignments really ran.
    bool insideOnStrand = false;
    bool afterOnStrand = true;
    // The coroutine refers to its closure, a temporary that lives until the end of this full
    // expression. That is long enough because run returns only when the coroutine has finished.
    run([&]() -> asio::awaitable<void> {
        // Named first: g++ 12 destroys a co_await expression's temporaries twice on a throw.
        auto change = store->updateDeleteConsent("alice", [&](DeleteConsent& c) {
            insideOnStrand = store->strand().running_in_this_thread();
            c.mine = true;
        });
        co_await std::move(change);
        afterOnStrand = store->strand().running_in_this_thread();
    }());
    EXPECT_TRUE(insideOnStrand);
    EXPECT_FALSE(afterOnStrand);
    EXPECT_TRUE(run(store->deleteConsent("alice")).mine);
}

TEST_F(ActorTest, NothingHappensBeforeTheContextRuns) {
    openStore();
    bool done = false;
    // Spawning only queues the work, so the flag must still be false on the next line. The restart
    // further down is needed because opening the store has already run this context to a stop.
    asio::co_spawn(io, store->appendOutgoing("alice", "hi", 1), [&](std::exception_ptr, OutgoingMessage) { done = true; });
    EXPECT_FALSE(done);
    io.restart();
    io.run();
    EXPECT_TRUE(done);
    // No chat was made beforehand: appending to an unknown peer creates the chat, hence one
    // preview.
    EXPECT_EQ(run(store->chatPreviews()).size(), 1u);
}

TEST_F(ActorTest, ClosedStoreRefusesEveryOperation) {
    openStore();
    EXPECT_TRUE(run(store->close()));
    EXPECT_FALSE(store->isOpen());
    // Closing again is no error and reports success, unlike the other operations below, which fail
    // with closed.
    EXPECT_TRUE(run(store->close()));
    EXPECT_STORE_ERROR(closed, run(store->chats()));
    EXPECT_STORE_ERROR(closed, run(store->appendOutgoing("alice", "hi", 1)));
    EXPECT_STORE_ERROR(closed, run(store->pendingReceipts(1)));
    EXPECT_STORE_ERROR(closed, run(store->journalWipeOwed()));
    // Staging throws directly from the call, so there is no awaitable to run.
    EXPECT_STORE_ERROR(closed, store->stageDraft("x", "alice"));
    // The lock went with the close.
    EXPECT_NO_THROW(StoreSession::open(files, ownerKeys()));
}

TEST_F(ActorTest, CloseWritesStagedDraftsAndReportsTheOnesItLost) {
    openStore();
    run(store->ensureChat("alice"));
    store->stageDraft("kept for later", "alice");
    store->stageDraft("no chat here", "nobody");
    // The draft for "nobody" has no chat to go to, so close returns false, yet it still writes the
    // one for "alice". The store is closed all the same, which lets the next line open the folder
    // again.
    EXPECT_FALSE(run(store->close()));
    openStore();
    EXPECT_EQ(run(store->draft("alice")), "kept for later");
    // The lost draft must not have created a chat on its way out.
    EXPECT_FALSE(run(store->chatExists("nobody")));
}

TEST_F(ActorTest, FlushWritesOthersWhenOnePeerFails) {
    openStore();
    run(store->ensureChat("alice"));
    store->stageDraft("for alice", "alice");
    store->stageDraft("for a stranger", "stranger");
    // Without a peer the flush covers every staged draft. The stranger's has no chat and fails the
    // call with invalid, but only after the draft for "alice" was stored.
    EXPECT_STORE_ERROR(invalid, run(store->flushDraftEdits(std::nullopt)));
    EXPECT_EQ(run(store->draft("alice")), "for alice");
    run(store->ensureChat("stranger"));
    // The failed draft stayed staged, so once its chat exists a flush for that peer alone can
    // store it without the text being staged again.
    run(store->flushDraftEdits(std::string("stranger")));
    EXPECT_EQ(run(store->draft("stranger")), "for a stranger");
}

// A chat made for its first draft is stored with the draft or not at all: a
// disk that refuses a write leaves no empty chat behind, and the draft stays
// staged for the next flush.
TEST_F(ActorTest, DraftOfANewChatIsStoredWithItsChatOrNotAtAll) {
    RefusingDisk disk;
    openStore();
    struct Case {
        const char* peer;
        int refusedCommit;  // counted from the flush
        bool fails;  // the first write is refused, however many the flush makes
    };
    // For "alice" the first commit is refused, so the flush has to fail. For "bob" refusal starts
    // at the second: a flush that needs one commit succeeds and one that needs more fails. Either
    // is accepted as long as chat and draft agree.
    for (const Case c : {Case{"alice", 1, true}, Case{"bob", 2, false}}) {
        SCOPED_TRACE(c.peer);
        store->stageDraft("first words", c.peer);
        disk.refuseFrom(c.refusedCommit);
        std::optional<ChatStoreError::Code> failure;
        try {
            // The true argument lets the flush create the missing chat; without it a draft for an
            // unknown peer is refused as invalid.
            run(store->flushDraftEdits(std::string(c.peer), true));
        } catch (const ChatStoreError& e) {
            failure = e.code();
        }
        // Healed before looking, so that the reads and the second flush are not affected by the
        // refusals.
        disk.heal();
        const bool made = run(store->chatExists(c.peer));
        // Ties the two outcomes together: an error must mean no chat, and success must mean a
        // chat. For "alice" that is a database error and no row.
        EXPECT_EQ(made, !failure) << "a chat row without its draft, or a draft reported lost that was kept";
        if (c.fails) {
            EXPECT_TRUE(failure);
        }
        if (failure) {
            EXPECT_EQ(*failure, ChatStoreError::Code::database);
        }
        if (made) {
            EXPECT_EQ(run(store->draft(c.peer)), "first words");
        }

        // After a failure this stores the draft that is still staged, with no new stageDraft call.
        // After a success it must leave the stored draft as it is.
        run(store->flushDraftEdits(std::string(c.peer), true));
        EXPECT_TRUE(run(store->chatExists(c.peer)));
        EXPECT_EQ(run(store->draft(c.peer)), "first words");
    }
}

TEST_F(ActorTest, AppendFlushesFirstAndChecksItsText) {
    openStore();
    run(store->ensureChat("alice"));
    const UUID revision = store->stageDraft("typed", "alice");
    EXPECT_STORE_ERROR(invalid, run(store->appendOutgoing("alice", "", 1)));
    // The append was refused for its empty text, and the draft is still there under the revision
    // that staging returned.
    EXPECT_EQ(run(store->draftSnapshot("alice"))->revision, revision);
    // One character over what a message may hold. The next two probe the id: 31 characters are too
    // few, and 32 capital letters are refused although the length fits, while 32 lowercase ones
    // pass below.
    EXPECT_STORE_ERROR(invalid, run(store->appendOutgoing("alice", std::string(4001, 'a'), 1)));
    EXPECT_STORE_ERROR(invalid, run(store->appendOutgoing("alice", "x", 1, std::nullopt, std::string(31, 'a'))));
    EXPECT_STORE_ERROR(invalid, run(store->appendOutgoing("alice", "x", 1, std::nullopt, std::string(32, 'A'))));
    EXPECT_EQ(run(store->outgoingSchedule()).size(), 0u);
    // Passing the draft's revision ties the message to that draft, so the append also clears it.
    run(store->appendOutgoing("alice", "typed", 2, revision, std::string(32, 'a')));
    EXPECT_FALSE(run(store->draft("alice")));
    // Unlike appending a message, saving a draft does not create the chat.
    EXPECT_STORE_ERROR(invalid, run(store->saveDraft("x", "nobody")));
    EXPECT_STORE_ERROR(tooLarge, run(store->saveDraft(std::string(32001, 'a'), "alice")));
}

TEST_F(ActorTest, EraseDropsStagedDraftsAndKeepsTheLockFile) {
    openStore();
    run(store->ensureChat("alice"));
    store->stageDraft("never written", "alice");
    // Erasing writes nothing first: the staged draft goes with the database and the history key.
    // The lock file alone is expected to remain.
    run(store->erase());
    EXPECT_FALSE(store->isOpen());
    EXPECT_FALSE(fs::exists(files.historyKey()));
    EXPECT_FALSE(fs::exists(files.database()));
    EXPECT_TRUE(fs::exists(files.lockFile()));
    // A second erase is accepted on a store that is already closed, where other operations would
    // throw.
    EXPECT_NO_THROW(run(store->erase()));
}

// Operations made and queued hold the store: when the last owner lets go
// first, each still runs on a live store, and the store goes when the last
// of them is done (its folder can be opened again).
TEST_F(ActorTest, OperationsOutliveTheLastOwner) {
    openStore();
    bool ensured = false;
    std::optional<std::size_t> listed;
    bool closed = false;
    asio::co_spawn(io, store->ensureChat("alice"), [&](std::exception_ptr e) { ensured = !e; });
    asio::co_spawn(io, store->chats(), [&](std::exception_ptr e, std::vector<ChatSummary> chats) {
        // On an error the vector is merely default-made, so its size is recorded only on success;
        // an unset value then fails the comparison below.
        if (!e) listed = chats.size();
    });
    // These three are made while the store is alive but not started. The first two are spawned
    // after the last owner has let go, the third is destroyed without ever running, and none of
    // them may keep the folder locked afterwards.
    auto later = store->saveDraft("written after the owner left", "alice");
    auto closing = store->close();
    auto dropped = store->chatPreviews();  // made, never awaited
    store.reset();
    asio::co_spawn(io, std::move(later), [&](std::exception_ptr e) { EXPECT_FALSE(e); });
    asio::co_spawn(io, std::move(closing), [&](std::exception_ptr e, bool clean) { closed = !e && clean; });
    { auto gone = std::move(dropped); }
    io.restart();
    io.run();
    EXPECT_TRUE(ensured);
    // The listing was queued after ensureChat, so it must already see the one chat.
    EXPECT_EQ(listed, 1u);
    EXPECT_TRUE(closed);
    // Opening succeeds only if the old store has released its lock, and the draft read next proves
    // that the late save reached the disk ahead of the close.
    openStore();
    EXPECT_EQ(run(store->draft("alice")), "written after the owner left");
}

TEST_F(ActorTest, FailedOpenGivesNoStore) {
    files.directory = folder / "store";
    // The refused open must not keep the lock, since the plain open that follows uses the same
    // folder.
    EXPECT_STORE_ERROR(invalid, run(ChatStore::open(io.get_executor(), files, ownerKeys("X"))));
    openStore();
    EXPECT_STORE_ERROR(inUse, run(ChatStore::open(io.get_executor(), files, ownerKeys())));
    // Erasing by files alone respects the lock too, so it cannot pull the folder out from under
    // the open store.
    EXPECT_STORE_ERROR(inUse, ChatStore::erase(files));
}

TEST_F(ActorTest, ForwardedOperationsReachTheSession) {
    openStore();
    run(store->updateChat("alice", std::string("Alice"), std::string("fp"), ChatKeyState::normal));
    run(store->setPinned(true, "alice"));
    EXPECT_TRUE(run(store->chatPreviews())[0].isPinned);
    EXPECT_TRUE(run(store->chatPinned("alice", "fp")));
    const ChatID chat = run(store->chatID("alice"));

    IncomingLetter letter;
    letter.receivedAt = 10;
    letter.uid = bytesOf("u1");
    // With confirm set and a uid given, storing the letter also leaves a receipt to send; it shows
    // up as "u1" in pendingReceipts until receiptsAccepted takes it off.
    letter.confirm = true;
    letter.record = IncomingRecord{"alice", idOf(1), RecordDirection::incoming, 5, textContent("hello"), true};
    EXPECT_TRUE(run(store->storeIncoming(letter)).recordStored);
    EXPECT_EQ(run(store->chats())[0].unread, 1);
    run(store->markRead(chat));
    EXPECT_EQ(run(store->chats())[0].unread, 0);
    EXPECT_EQ(run(store->pendingReceipts(5)), std::vector<Bytes>{bytesOf("u1")});
    EXPECT_EQ(run(store->receiptsAccepted({bytesOf("u1")})), 1);
    const auto page = run(store->chatPage(chat, std::nullopt));
    ASSERT_EQ(page.records.size(), 1u);
    EXPECT_TRUE(run(store->setReactions(chat, idOf(1), RecordDirection::incoming, *page.records[0].content,
                                        {{"alice", {0x2764}, 1, "r"}})));

    const auto sent = run(store->appendFile("alice", MessageContent{"file", std::string("f"), PlainBytes{'d'}, {}, {}, {}, {}, {}, {}},
                                            20, PlainBytes(70000, 1)));
    EXPECT_TRUE(run(store->hasFile(chat, sent.id)));
    // Parts are numbered from 0 and hold 65536 bytes, so part 1 of a 70000 byte file is the
    // remaining 4464 bytes.
    EXPECT_EQ(run(store->filePart(chat, sent.id, RecordDirection::outgoing, 1)), PlainBytes(70000 - 65536, 1));
    EXPECT_EQ(run(store->queuedPeer(sent.id)), "alice");
    EXPECT_TRUE(run(store->postpone(sent.id, 99)));
    EXPECT_EQ(run(store->outgoingSchedule())[0].second, 99);
    EXPECT_EQ(run(store->markDelivered("alice", sent.id, bytesOf("r9"), 30)), StatusChange::changed);

    run(store->saveBundle("alice", CachedBundle{bytesOf("b"), std::nullopt, {{"fp", 1}}}, 40));
    EXPECT_EQ(run(store->bundle("alice"))->fetchedAt, 40);
    EXPECT_TRUE(run(store->removeBundle("alice")));

    EXPECT_TRUE(run(store->hold("alice", bytesOf("h1"), bytesOf("sealed"), 50, std::nullopt, std::nullopt)).held);
    EXPECT_TRUE(run(store->heldExists(bytesOf("h1"))));
    EXPECT_TRUE(run(store->heldExistsForPeer("alice")));
    EXPECT_TRUE(run(store->holdClassic(7, "alice", std::nullopt, std::string("k"), bytesOf("line"), Bytes{})));
    EXPECT_EQ(run(store->classicHeld()).size(), 1u);
    // The count covers both kinds: one letter from hold and one from holdClassic.
    EXPECT_EQ(run(store->heldCount()), 2);
    EXPECT_EQ(run(store->removeHeld({bytesOf("h1")})), 1);

    EXPECT_TRUE(run(store->retainClassic(3, bytesOf("frame"), bytesOf("body"), std::nullopt)));
    // A retained frame stays in the inbox until finishClassic is called with the entry read here,
    // after which the list is empty.
    const auto kept = run(store->classicInbox(0));
    ASSERT_EQ(kept.size(), 1u);
    run(store->finishClassic(kept[0]));
    EXPECT_TRUE(run(store->classicInbox(0)).empty());

    // The deletion below demands consent from both sides, so both fields must be stored before it
    // is tried.
    DeleteConsent consent;
    consent.mine = true;
    consent.theirs = 5;
    EXPECT_TRUE(run(store->setDeleteConsent("alice", consent))->changed());
    EXPECT_TRUE(run(store->deleteRecord(chat, idOf(1), RecordDirection::incoming, DeleteConsentRequirement::both,
                                        std::nullopt)));
    // Deleting does not forget the record entirely: its id stays marked for this peer.
    EXPECT_TRUE(run(store->recordTombstoned("alice", idOf(1))));
    run(store->markQuietLetter("alice", Bytes(16, 1), 1));
    EXPECT_TRUE(run(store->isQuietLetter("alice", Bytes(16, 1))));
    EXPECT_EQ(run(store->newRecordID()).size(), 16u);
}

TEST(DraftEditsTest, StagingLimits) {
    ChatDraftEdits edits;
    EXPECT_STORE_ERROR(tooLarge, edits.stage("x", ""));
    // The limits on the peer name use the same error as the text: an empty name and one of 21
    // characters both give tooLarge.
    EXPECT_STORE_ERROR(tooLarge, edits.stage("x", std::string(21, 'a')));
    std::string scalars;
    // Each round adds one character of two UTF-8 bytes, so 8000 of them make 16000 bytes and still
    // pass. One more character is refused, which shows that characters are counted and not bytes.
    for (int i = 0; i < 8000; ++i) scalars += "\xD0\x96";
    EXPECT_NO_THROW(edits.stage(scalars, "alice"));
    EXPECT_STORE_ERROR(tooLarge, edits.stage(scalars + "a", "alice"));
    EXPECT_STORE_ERROR(tooLarge, edits.stage(std::string(32001, 'a'), "alice"));
    // With "alice" already staged, 63 more peers make 64, the most that fit; "peer64" would be the
    // 65th and gets queueFull.
    for (int i = 1; i < 64; ++i) edits.stage("t", "peer" + std::to_string(i));
    EXPECT_STORE_ERROR(queueFull, edits.stage("t", "peer64"));
    // Replacing the text of a peer that is already staged needs no new place, so it works while
    // the queue is full. It returns a new revision.
    const UUID later = edits.stage("replaced", "alice");
    EXPECT_EQ(edits.snapshot().size(), 64u);
    EXPECT_EQ(edits.snapshot().at("alice").text, "replaced");
    // A save is reported with the revision that was written. One that does not match means the
    // text changed in the meantime, so the newer draft must stay; only the current revision
    // removes it.
    edits.saved("alice", randomUUID());
    EXPECT_EQ(edits.snapshot().count("alice"), 1u);
    edits.saved("alice", later);
    EXPECT_EQ(edits.snapshot().count("alice"), 0u);
    edits.closeAdmission();
    EXPECT_STORE_ERROR(closed, edits.stage("t", "peer1"));
    // Closing admission stops new drafts but keeps the 63 staged ones, which can still be written
    // out.
    EXPECT_EQ(edits.snapshot().size(), 63u);
}

// A guard that either runs the write or refuses it, noting where it ran.
class TestGuard : public ChatStoreWriteGuard {
public:
    // The guard keeps only a reference, so the store must outlive it. The tests make their guards
    // locally while the fixture holds the store.
    TestGuard(bool permit, const ChatStore& store) : permit_(permit), store_(store) {}
    // The write is executed inside this call, on the calling thread. Returning false without
    // calling it makes the store operation fail with closed. Refused calls are counted too, so a
    // test can tell a refusal from a guard that was never asked.
    bool run(const std::function<void()>& write) override {
        ++calls;
        onStrand = store_.strand().running_in_this_thread();
        if (!permit_) return false;
        write();
        return true;
    }
    int calls = 0;
    bool onStrand = false;

private:
    bool permit_;
    const ChatStore& store_;
};

TEST_F(ActorTest, WriteGuardDecidesWhetherThePreparedLetterIsKept) {
    openStore();
    run(store->updateChat("alice", std::nullopt, std::string("rfp"), ChatKeyState::normal));
    // The values "rfp", 4 and the bytes {1, 2} are stored here and named again in the prepare
    // call, which describes the recipient and bundle the letter was made for.
    run(store->saveBundle("alice", CachedBundle{Bytes{1, 2}, std::nullopt, {{"rfp", 4}}}, 1));
    const Bytes id = run(store->appendOutgoing("alice", "hello", 10)).id;
    const OutgoingDraft draft = *run(store->queuedDraft(id));
    const Bytes letter{9, 9, 9};
    // Builds a new awaitable for each attempt, because one can be awaited only once.
    const auto prepare = [&](std::shared_ptr<ChatStoreWriteGuard> guard) {
        return store->prepareQueuedLetter(id, "owner", "sfp", "alice", "rfp", 4, Bytes{1, 2}, draft.source, letter,
                                          std::move(guard));
    };

    auto refusing = std::make_shared<TestGuard>(false, *store);
    EXPECT_STORE_ERROR(closed, run(prepare(refusing)));
    EXPECT_EQ(refusing->calls, 1);
    EXPECT_TRUE(refusing->onStrand);
    // The queue entry still has no letter and the draft still has its text, so the message can be
    // prepared again, as happens next.
    EXPECT_FALSE(run(store->outgoingQueue(1)).at(0).letter);
    EXPECT_TRUE(run(store->queuedDraft(id))->text);

    auto permitting = std::make_shared<TestGuard>(true, *store);
    EXPECT_EQ(run(prepare(permitting)), letter);
    EXPECT_EQ(permitting->calls, 1);
    EXPECT_TRUE(permitting->onStrand);
    EXPECT_EQ(run(store->outgoingQueue(1)).at(0).letter, letter);

    // Without a guard the write runs as before and hands back the kept letter.
    EXPECT_EQ(run(prepare(nullptr)), letter);
}

// The writes a received letter makes (its record, the sender's features,
// shared-canvas data) run inside the guard, so a vault locked after the
// letter was opened leaves the store as it was.
TEST_F(ActorTest, WriteGuardDecidesWhetherAReceivedLetterLeavesATrace) {
    openStore();
    // The chat exists before the refusals, so the empty page below speaks of the record alone and
    // not of a missing chat.
    run(store->updateChat("alice", std::nullopt, std::string("fp"), ChatKeyState::normal));
    const ChatID chat = run(store->chatID("alice"));
    IncomingLetter letter;
    letter.receivedAt = 10;
    letter.record = IncomingRecord{"alice", idOf(7), RecordDirection::incoming, 5, textContent("hello"), true};
    const PeerLetterFeatures features{{"edit-1"}, 5};
    const PlainBytes canvas(100, 3);

    auto refusing = std::make_shared<TestGuard>(false, *store);
    EXPECT_STORE_ERROR(closed, run(store->keepClassicIncoming(letter, "fp", features, 10, refusing)));
    EXPECT_STORE_ERROR(closed, run(store->observeLetterFeatures("alice", features, "fp", 10, refusing)));
    EXPECT_STORE_ERROR(closed, run(store->saveCanvasData(canvas, "alice", std::nullopt, std::nullopt, refusing)));
    // One call for each of the three refused operations.
    EXPECT_EQ(refusing->calls, 3);
    EXPECT_TRUE(refusing->onStrand);
    EXPECT_TRUE(run(store->chatPage(chat, std::nullopt)).records.empty());
    EXPECT_FALSE(run(store->letterFeatures("alice", "fp")));
    EXPECT_FALSE(run(store->canvasData("alice")));

    auto permitting = std::make_shared<TestGuard>(true, *store);
    EXPECT_TRUE(run(store->keepClassicIncoming(letter, "fp", features, 10, permitting)).recordStored);
    EXPECT_TRUE(run(store->saveCanvasData(canvas, "alice", std::nullopt, std::nullopt, permitting)));
    // Two operations, two calls, although keepClassicIncoming stores both the record and the
    // features. One guard call covers both, so they are kept or refused together; the features
    // found below came from that call, as observeLetterFeatures was never permitted.
    EXPECT_EQ(permitting->calls, 2);
    EXPECT_EQ(run(store->chatPage(chat, std::nullopt)).records.size(), 1u);
    EXPECT_TRUE(run(store->letterFeatures("alice", "fp")));
    EXPECT_EQ(run(store->canvasData("alice")), std::optional<PlainBytes>(canvas));
}

TEST_F(ActorTest, WriteGuardDecidesWhetherARevisionIsMade) {
    openStore();
    const Bytes id = run(store->appendOutgoing("alice", "hello", 10)).id;
    run(store->markSent(id));
    const ChatID chat = run(store->chatID("alice"));
    // The content as it was before any revision. Each attempt passes it as the expected old value,
    // so after the permitted change it no longer matches, and the third attempt returns false with
    // the text left at "permitted".
    const MessageContent before = *run(store->record(chat, id))->content;
    const auto revise = [&](std::string text, std::shared_ptr<ChatStoreWriteGuard> guard) {
        return store->reviseText(chat, id, RecordDirection::outgoing, before, std::move(text), 1, 2, std::nullopt,
                                 std::move(guard));
    };

    auto refusing = std::make_shared<TestGuard>(false, *store);
    EXPECT_STORE_ERROR(closed, run(revise("refused", refusing)));
    EXPECT_EQ(refusing->calls, 1);
    EXPECT_TRUE(refusing->onStrand);
    EXPECT_EQ(run(store->record(chat, id))->content->text, "hello");

    auto permitting = std::make_shared<TestGuard>(true, *store);
    EXPECT_TRUE(run(revise("permitted", permitting)));
    EXPECT_EQ(permitting->calls, 1);
    EXPECT_EQ(run(store->record(chat, id))->content->text, "permitted");
    // Inside the guard the write is still compare-and-set.
    EXPECT_FALSE(run(revise("stale", permitting)));
    EXPECT_EQ(run(store->record(chat, id))->content->text, "permitted");
}

TEST_F(ActorTest, WriteGuardDecidesWhetherAConsentChangeIsMade) {
    openStore();
    run(store->ensureChat("alice"));
    const auto hear = [&](std::string peer, std::shared_ptr<ChatStoreWriteGuard> guard) {
        return store->updateDeleteConsent(std::move(peer), [](DeleteConsent& c) { c.theirs = 5; }, std::move(guard));
    };

    auto refusing = std::make_shared<TestGuard>(false, *store);
    EXPECT_STORE_ERROR(closed, run(hear("alice", refusing)));
    EXPECT_EQ(refusing->calls, 1);
    EXPECT_TRUE(refusing->onStrand);
    // Compared as a whole with a default consent, so no field may have been touched by the refused
    // change.
    EXPECT_EQ(run(store->deleteConsent("alice")), DeleteConsent{});

    auto permitting = std::make_shared<TestGuard>(true, *store);
    DeleteConsent heard;
    heard.theirs = 5;
    // The result carries the consent before and after, here from the default to theirs = 5.
    EXPECT_EQ(run(hear("alice", permitting)), (DeleteConsentChange{DeleteConsent{}, heard}));
    EXPECT_EQ(permitting->calls, 1);
    EXPECT_EQ(run(store->deleteConsent("alice")), heard);
    // Without a chat there is nothing to change, guard or not.
    EXPECT_EQ(run(hear("bob", permitting)), std::nullopt);
    EXPECT_FALSE(run(store->chatExists("bob")));
}

TEST_F(ActorTest, WriteGuardDecidesWhetherADeletionIsMade) {
    openStore();
    const Bytes id = run(store->appendOutgoing("alice", "hello", 10)).id;
    run(store->markSent(id));
    // The deletion asks for this side's consent only, so it has to be stored first; otherwise a
    // failed removal would say nothing about the guard.
    run(store->updateDeleteConsent("alice", [](DeleteConsent& c) { c.mine = true; }));
    const ChatID chat = run(store->chatID("alice"));
    const auto remove = [&](std::shared_ptr<ChatStoreWriteGuard> guard) {
        return store->deleteRecord(chat, id, RecordDirection::outgoing, DeleteConsentRequirement::mine, std::nullopt,
                                   std::move(guard));
    };

    auto refusing = std::make_shared<TestGuard>(false, *store);
    EXPECT_STORE_ERROR(closed, run(remove(refusing)));
    EXPECT_EQ(refusing->calls, 1);
    EXPECT_TRUE(run(store->record(chat, id)));

    auto permitting = std::make_shared<TestGuard>(true, *store);
    EXPECT_TRUE(run(remove(permitting)));
    EXPECT_TRUE(permitting->onStrand);
    EXPECT_FALSE(run(store->record(chat, id)));
    // The record is gone by now, so a repeated deletion returns false and does not throw.
    EXPECT_FALSE(run(remove(permitting)));
}

// Each write of a file transfer runs inside its guard: refused, it leaves the
// store as it was; let through, it is made.
struct GuardedFileWrite {
    const char* name;
    // Starts the operation with the given guard and is called twice per case, each time giving a
    // fresh awaitable.
    std::function<asio::awaitable<void>(std::shared_ptr<ChatStoreWriteGuard>)> write;
    // Reads the store back and tells whether the effect is visible. It must be false after the
    // refusal and true after the permitted write.
    std::function<bool()> made;
};

TEST_F(ActorTest, WriteGuardDecidesWhetherAFileWriteIsMade) {
    openStore();
    run(store->ensureChat("alice"));
    const ChatID chat = run(store->chatID("alice"));
    const auto descriptor = [](std::string_view text) { return PlainBytes(text.begin(), text.end()); };
    const auto content = [](std::string_view payload) {
        MessageContent c;
        c.kind = "file";
        c.text = "a.bin";
        c.payload.emplace(payload.begin(), payload.end());
        return c;
    };
    // An outgoing file waiting for its upload, one whose sending failed, and
    // an incoming one to download.
    const Bytes queued = run(store->appendFile("alice", content("queued"), 10, PlainBytes(10, 1))).id;
    // Taken while the file is still queued; the "uploaded" case hands it back to name the entry
    // that it completes.
    const OutgoingDraft draft = *run(store->queuedDraft(queued));
    const Bytes failed = run(store->appendFile("alice", content("failed"), 11, PlainBytes(10, 2))).id;
    EXPECT_EQ(run(store->markFailed(failed, "upload")), StatusChange::changed);
    IncomingLetter letter;
    letter.receivedAt = 12;
    // The payload "remote" is what finishStagedDownload passes as its descriptor further down, so
    // the two must stay the same.
    letter.record = IncomingRecord{"alice", idOf(9), RecordDirection::incoming, 12, content("remote"), true};
    EXPECT_TRUE(run(store->storeIncoming(letter)).recordStored);
    const auto records = [&] { return run(store->chatPage(chat, std::nullopt)).records.size(); };
    // Three records by now: the queued file, the failed one and the incoming one.
    const std::size_t before = records();

    // The order matters for the first case. Its check wants exactly one record more than before, 4
    // against 3, which would no longer hold if appendStagedFile had already added its own.
    const GuardedFileWrite cases[] = {
        {"appendFile",
         [&](std::shared_ptr<ChatStoreWriteGuard> guard) -> asio::awaitable<void> {
             auto op = store->appendFile("alice", content("new"), 20, PlainBytes(5, 3), std::move(guard));
             (void)co_await std::move(op);
         },
         [&] { return records() == before + 1; }},
        {"stageFileParts",
         [&](std::shared_ptr<ChatStoreWriteGuard> guard) {
             return store->stageFileParts(chat, idOf(30), RecordDirection::outgoing, 1, {Bytes(3, 4)},
                                          std::move(guard));
         },
         [&] {
             // Reading a part that was never staged throws, which here simply means that the write
             // was not made.
             try {
                 return run(store->filePart(chat, idOf(30), RecordDirection::outgoing, 1)) == PlainBytes(3, 4);
             } catch (const ChatStoreError&) {
                 return false;
             }
         }},
        {"appendStagedFile",
         [&](std::shared_ptr<ChatStoreWriteGuard> guard) -> asio::awaitable<void> {
             auto op = store->appendStagedFile("alice", content("staged"), 21, idOf(31), Bytes(4, 5), std::move(guard));
             (void)co_await std::move(op);
         },
         [&] { return run(store->hasFile(chat, idOf(31))); }},
        {"finishStagedDownload",
         [&](std::shared_ptr<ChatStoreWriteGuard> guard) {
             return store->finishStagedDownload(chat, idOf(9), descriptor("remote"), Bytes(6, 6), std::move(guard));
         },
         [&] { return run(store->hasFile(chat, idOf(9))); }},
        {"uploaded",
         [&](std::shared_ptr<ChatStoreWriteGuard> guard) {
             return store->uploaded(draft, descriptor("uploaded"), std::move(guard));
         },
         [&] {
             return run(store->filePayload(chat, queued, RecordDirection::outgoing)) ==
                    std::optional<PlainBytes>(descriptor("uploaded"));
         }},
        {"retryFile",
         [&](std::shared_ptr<ChatStoreWriteGuard> guard) {
             // The first descriptor is the payload the failed file was stored with, the second its
             // replacement. Success shows as the status going from failed back to queued.
             return store->retryFile(chat, failed, descriptor("failed"), descriptor("again"), std::move(guard));
         },
         [&] { return run(store->record(chat, failed))->status == MessageStatus::queued; }},
    };
    for (const GuardedFileWrite& c : cases) {
        SCOPED_TRACE(c.name);
        auto refusing = std::make_shared<TestGuard>(false, *store);
        EXPECT_STORE_ERROR(closed, run(c.write(refusing)));
        EXPECT_EQ(refusing->calls, 1);
        EXPECT_TRUE(refusing->onStrand);
        // Checked between the two attempts, so a write that slipped past the refusal cannot be
        // mistaken for the permitted one.
        EXPECT_FALSE(c.made());

        auto permitting = std::make_shared<TestGuard>(true, *store);
        run(c.write(permitting));
        EXPECT_EQ(permitting->calls, 1);
        EXPECT_TRUE(c.made());
    }
}

}  // namespace
}  // namespace qel::testing
