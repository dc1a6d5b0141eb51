/*
 * Exercises how a StoreSession keeps message records: paging, incoming batches, appended messages,
 * edits, reactions and deletion. Tests act through the session's calls, then check the outcome
 * through its reads or by counting table rows. RecordsTest starts from an empty store, while
 * RevisionsTest adds a pinned chat with two records. Bad rows are made by writing to the tables
 * directly, and mid-operation failures by a throwing fault hook, which the tests clear before
 * reading back.
 */
#include "StoreFixture.h"

namespace qel::testing {
namespace {

using RecordsTest = StoreTest;

// The sizes sit around the page limit of 50, so only 51 records leave something for an older page.
// Times are 100 + i / 2, so records 0 and 1 are both at 100. A cursor built on time alone could
// not order them, and the strict less-than check would fail.
TEST_F(RecordsTest, PagesOfFiftyOldestFirstWithCursors) {
    struct Case {
        int records;
        bool before;
    } cases[] = {{49, false}, {50, false}, {51, true}};
    int peerNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        const std::string peer = "pager" + std::to_string(peerNumber++);
        std::vector<IncomingLetter> batch;
        for (int i = 0; i < c.records; ++i) batch.push_back(incoming(peer, idOf(i), 100 + i / 2, "m", 100000));
        session->storeIncoming(batch);
        const ChatID chat = session->chatID(peer);
        const StoredChatPage page = session->presentationPage(chat, std::nullopt);
        ASSERT_EQ(page.records.size(), std::min<std::size_t>(50, static_cast<std::size_t>(c.records)));
        for (std::size_t i = 1; i < page.records.size(); ++i) EXPECT_LT(page.records[i - 1].cursor, page.records[i].cursor);
        EXPECT_EQ(page.records.back().id, idOf(c.records - 1));
        EXPECT_EQ(page.before.has_value(), c.before);
        if (c.before) {
            // The cursor is that of the oldest record shown and is exclusive: with 51 records the
            // first page holds 1 to 50 and the next returns only record 0.
            EXPECT_EQ(*page.before, page.records.front().cursor);
            const StoredChatPage older = session->presentationPage(chat, page.before);
            ASSERT_EQ(older.records.size(), 1u);
            EXPECT_EQ(older.records[0].id, idOf(0));  // same time as idOf(1), lower seq
        }
    }
}

// The 50 newest of the 52 rows are 2 to 51. Record 30 lies inside that range and record 2 at its
// old end. A page that judged by its count of readable records would see 49, take itself for the
// last one and hide records 0 and 1.
TEST_F(RecordsTest, DamagedRowInAFullPageKeepsOlderPagesReachable) {
    // Rows with an unknown status or direction are skipped; the page must still
    // lead on to the older records behind them.
    struct Case {
        const char* column;
        int damaged;  // index of the damaged record among 52
    } cases[] = {{"status", 30}, {"direction", 30}, {"status", 2}};
    int peerNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.damaged));
        const std::string peer = "damaged" + std::to_string(peerNumber++);
        std::vector<IncomingLetter> batch;
        for (int i = 0; i < 52; ++i) batch.push_back(incoming(peer, idOf(i), 100 + i, "m", 100000));
        session->storeIncoming(batch);
        const ChatID chat = session->chatID(peer);
        session->db().run(std::string("UPDATE records SET ") + c.column + " = 9 WHERE chat = ?1 AND id = ?2",
                          [&](SQLiteStatement& s) {
                              s.bindBlob(1, chat.bytes());
                              s.bindBlob(2, idOf(c.damaged));
                          });
        std::vector<Bytes> seen;
        std::optional<MessageCursor> before;
        // Four pages are more than 51 records need. The bound ends the walk if a cursor fails to
        // move back, and the check on before then reports it.
        for (int pages = 0; pages < 4; ++pages) {
            const StoredChatPage page = session->presentationPage(chat, before);
            for (auto it = page.records.rbegin(); it != page.records.rend(); ++it) seen.push_back(it->id);
            before = page.before;
            if (!before) break;
        }
        EXPECT_FALSE(before);
        ASSERT_EQ(seen.size(), 51u);
        EXPECT_EQ(seen.back(), idOf(0));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), idOf(c.damaged)), 0);
    }
}

// The newest of four records, record 3, is deleted. A limit of 2 must then give records 1 and 2;
// had the tombstone used up a place, only record 2 would come back.
TEST_F(RecordsTest, TombstonesNeitherShowNorCountAgainstTheLimit) {
    session->updateDeleteConsent("alice", [](DeleteConsent&) {});
    session->ensureChat("alice");
    session->updateDeleteConsent("alice", [](DeleteConsent& c) { c.mine = true; });
    for (int i = 0; i < 4; ++i) storeOne(incoming("alice", idOf(i), 10 + i, "m" + std::to_string(i)));
    const ChatID chat = session->chatID("alice");
    ASSERT_TRUE(session->deleteRecord(chat, idOf(3), RecordDirection::incoming, DeleteConsentRequirement::mine,
                                      std::nullopt));
    const auto newest = session->messages(chat, std::nullopt, 2);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].id, idOf(1));
    EXPECT_EQ(newest[1].id, idOf(2));
    EXPECT_FALSE(session->record(chat, idOf(3)));
    EXPECT_TRUE(session->recordTombstoned("alice", idOf(3)));
    EXPECT_EQ(session->firstRecord(chat), (FirstRecord{idOf(0), RecordDirection::incoming}));
    EXPECT_STORE_ERROR(invalid, session->messages(chat, std::nullopt, 0));
    EXPECT_STORE_ERROR(invalid, session->messages(chat, std::nullopt, 51));
}

TEST_F(RecordsTest, DamagedBodyReadsWithoutContentAndKeepsTheRest) {
    for (int i = 0; i < 3; ++i) storeOne(incoming("alice", idOf(i), 10 + i, "m"));
    const ChatID chat = session->chatID("alice");
    session->db().run("UPDATE records SET body = ?2 WHERE id = ?1", [&](SQLiteStatement& s) {
        s.bindBlob(1, idOf(1));
        // The JSON is well formed and sealed by the session itself, but the additional data names
        // the direction note while the row is incoming. Opening it with the row's own direction
        // therefore fails.
        s.bindBlob(2, session->sealBytes(bytesOf(R"({"kind":"text"})"),
                                         session->recordAAD(chat, idOf(1), RecordDirection::note)));
    });
    const auto page = session->messages(chat, std::nullopt, 50);
    ASSERT_EQ(page.size(), 3u);
    EXPECT_TRUE(page[0].content);
    EXPECT_FALSE(page[1].content);
    EXPECT_TRUE(page[2].content);
}

// The stored time is the sent time, limited to between 0 and 300000 ms after receipt: 3601000
// received at 1000 becomes 301000, and -5 becomes 0. With a receipt time of -50 the upper limit is
// 299950, so 10 stays. In the last case adding 300000 would overflow, so the limit has to stop at
// the largest value.
TEST_F(RecordsTest, IncomingTimesAreClamped) {
    struct Case {
        const char* name;
        std::int64_t at, receivedAt, stored;
    } cases[] = {
        {"in range", 500, 1000, 500},
        {"an hour ahead", 1000 + 3600000, 1000, 1000 + 300000},
        {"negative", -5, 1000, 0},
        {"received before 1970", 10, -50, 10},
        {"saturates", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() - 1,
         std::numeric_limits<std::int64_t>::max()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes id = idOf(n++);
        storeOne(incoming("alice", id, c.at, "t", c.receivedAt));
        EXPECT_EQ(session->record(session->chatID("alice"), id)->at, c.stored);
    }
}

// The first two members of the expected results tell whether a record was stored and whether the
// letter was a repeat. The third follows confirm in these cases, even for a repeat or a letter
// without a record.
TEST_F(RecordsTest, RepeatsAreDetectedBySeenMarkAndByIdentifier) {
    IncomingLetter first = incoming("alice", idOf(1), 10, "hi");
    first.seen = bytesOf("material-1");
    first.uid = bytesOf("u1");
    first.confirm = true;
    EXPECT_EQ(storeOne(first), (IncomingResult{true, false, true, false}));
    EXPECT_EQ(storeOne(first), (IncomingResult{false, true, true, false}));
    // The seen mark is new here, so only the record identifier can give the repeat away. The
    // record count and the unread count must both stay at 1.
    IncomingLetter sameRecord = incoming("alice", idOf(1), 10, "hi");
    sameRecord.seen = bytesOf("material-2");
    EXPECT_EQ(storeOne(sameRecord), (IncomingResult{false, true, false, false}));
    EXPECT_EQ(count("records"), 1);
    EXPECT_EQ(session->chats()[0].unread, 1);
    IncomingLetter receiptOnly;
    receiptOnly.uid = bytesOf("u2");
    receiptOnly.confirm = true;
    EXPECT_EQ(storeOne(receiptOnly), (IncomingResult{false, false, true, false}));
}

// Each damage function spoils one field of a valid letter, so a refusal can be traced to that
// field. The good letter stands first in the batch, which shows that a later error leaves neither
// its record nor its chat behind.
TEST_F(RecordsTest, MalformedLetterFailsTheWholeBatch) {
    struct Case {
        const char* name;
        std::function<void(IncomingLetter&)> damage;
    } cases[] = {
        {"confirm without uid", [](IncomingLetter& l) { l.confirm = true; }},
        {"long uid", [](IncomingLetter& l) { l.uid = Bytes(65, 1); }},
        {"empty release", [](IncomingLetter& l) { l.releasesHeld = Bytes{}; }},
        {"empty seen", [](IncomingLetter& l) { l.seen = Bytes{}; }},
        {"long seen", [](IncomingLetter& l) { l.seen = Bytes(513, 1); }},
        {"outgoing", [](IncomingLetter& l) { l.record->direction = RecordDirection::outgoing; }},
        {"empty id", [](IncomingLetter& l) { l.record->id.clear(); }},
        {"bad login", [](IncomingLetter& l) { l.record->peer = "Al"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IncomingLetter bad = incoming("alice", idOf(2), 10, "bad");
        c.damage(bad);
        EXPECT_STORE_ERROR(invalid, session->storeIncoming({incoming("alice", idOf(1), 10, "good"), bad}));
        EXPECT_EQ(count("records"), 0);
        EXPECT_EQ(count("chats"), 0);
    }
    EXPECT_STORE_ERROR(invalid, session->storeIncoming({}));
    EXPECT_STORE_ERROR(invalid, session->storeIncoming(std::vector<IncomingLetter>(1001, incoming("alice", idOf(1), 1, "x"))));
}

// The hook throws at the record step, and the whole batch must then be undone, chat included. The
// letter carries a seen mark and a receipt so that those tables are covered too.
TEST_F(RecordsTest, FaultAfterARecordRollsBackTheBatch) {
    session->fault = [](StoreStep step) {
        if (step == StoreStep::afterRecord) throw ChatStoreError(ChatStoreError::Code::backend);
    };
    IncomingLetter letter = incoming("alice", idOf(1), 10, "x");
    letter.seen = bytesOf("s");
    letter.uid = bytesOf("u");
    letter.confirm = true;
    EXPECT_STORE_ERROR(backend, session->storeIncoming({letter}));
    session->fault = nullptr;
    EXPECT_EQ(count("records") + count("seen") + count("receipts") + count("chats"), 0);
}

// A note does not open a chat by itself, unlike an incoming message. Bob has no chat, so the note
// is not stored, and the held letter h1 has to stay although the note names it in releasesHeld.
TEST_F(RecordsTest, NotesNeedAChatAndKeepTheHeldLetterTheyName) {
    session->hold("alice", bytesOf("h1"), bytesOf("letter"), 1, std::nullopt, std::nullopt);
    IncomingLetter note;
    note.receivedAt = 5;
    note.record = IncomingRecord{"bob", idOf(1), RecordDirection::note, 5, text("notice"), false};
    note.releasesHeld = bytesOf("h1");
    EXPECT_EQ(storeOne(note), (IncomingResult{false, false, false, true}));
    EXPECT_EQ(session->heldCount(), 1);
    IncomingLetter release = incoming("alice", idOf(2), 5, "now");
    release.releasesHeld = bytesOf("h1");
    EXPECT_TRUE(storeOne(release).recordStored);
    EXPECT_EQ(session->heldCount(), 0);
}

TEST_F(RecordsTest, AppendClearsOnlyTheDraftItWasSentFrom) {
    session->ensureChat("alice");
    const UUID r = randomUUID();
    // Saves a draft under revision r, appends sent and returns whether a draft is still there.
    // Each call overwrites what the previous one left.
    const auto draftAfter = [&](const std::string& draft, const std::string& sent, SentDraft match) {
        session->saveDraft(draft, "alice", r);
        session->appendContent("alice", text(sent), 1, std::nullopt, match, nullptr, nullptr);
        auto snapshot = session->draftSnapshot("alice");
        return snapshot.has_value();
    };
    // By revision, the draft goes only if its own revision is named: a different or absent one
    // keeps it even though the text is equal. By matching, the text decides: d sent as d clears
    // the draft, e sent as other keeps it.
    EXPECT_FALSE(draftAfter("a", "a", SentDraft::revisionOf(r)));
    EXPECT_TRUE(draftAfter("b", "b", SentDraft::revisionOf(randomUUID())));
    EXPECT_TRUE(draftAfter("c", "c", SentDraft::revisionOf(std::nullopt)));
    EXPECT_FALSE(draftAfter("d", "d", SentDraft::matching()));
    EXPECT_TRUE(draftAfter("e", "other", SentDraft::matching()));
}

TEST_F(RecordsTest, AppendRefusesAFullQueueAndReusedIdentifiers) {
    // Rows go straight into outbox with orders 1 to 999, so one append reaches 1000 and the next
    // is refused. Identifiers start at 100000 to stay clear of idOf(1), used below.
    for (int i = 0; i < 999; ++i) {
        session->db().run("INSERT INTO outbox (id, ord, state, next_at, sealed) VALUES (?1, ?2, 0, 0, x'00')",
                          [&](SQLiteStatement& s) {
                              s.bindBlob(1, idOf(100000 + i));
                              s.bindInt(2, i + 1);
                          });
    }
    const auto message = session->appendContent("alice", text("999th"), 1, idOf(1), SentDraft::matching(), nullptr,
                                                nullptr);
    EXPECT_EQ(message.id, idOf(1));
    EXPECT_STORE_ERROR(queueFull, session->appendContent("alice", text("over"), 2, std::nullopt, SentDraft::matching(),
                                                         nullptr, nullptr));
    EXPECT_EQ(count("records"), 1);
    // Emptying the queue rules out queueFull as the cause of the refusals below. The record for
    // idOf(1) remains, so its identifier is still taken, and 15 bytes are too few where idOf gives
    // 16.
    session->db().execute("DELETE FROM outbox");
    EXPECT_STORE_ERROR(invalid, session->appendContent("alice", text("again"), 3, idOf(1), SentDraft::matching(),
                                                       nullptr, nullptr));
    EXPECT_STORE_ERROR(invalid, session->appendContent("alice", text("short id"), 3, Bytes(15, 1),
                                                       SentDraft::matching(), nullptr, nullptr));
    session->appendContent("alice", text("first again"), 4, std::nullopt, SentDraft::matching(), nullptr, nullptr);
    // A new entry does not carry on from the deleted rows: in an empty queue the order begins at 1
    // again.
    EXPECT_EQ(*session->db().integer("SELECT ord FROM outbox"), 1);
}

// Sets up the chat alice with the pin fp in state normal, record 1 incoming and record 2 outgoing.
// Record 2 has not been marked sent, which matters for deletion.
class RevisionsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        session->updateChat("alice", std::nullopt, std::string("fp"), ChatKeyState::normal);
        chat = session->chatID("alice");
        storeOne(incoming("alice", idOf(1), 10, "original"));
        session->appendContent("alice", text("mine"), 11, idOf(2), SentDraft::matching(), nullptr, nullptr);
    }
    // Reads the record afresh at each call. Neither optional is checked, so the record must exist
    // and its content be readable.
    MessageContent stored(int n) { return *session->record(chat, idOf(n))->content; }
    ChatID chat;
};

// The text is replaced only if the stored content still equals the content passed in. A stale copy
// or a direction that fits no record gives false, while a wrong pin, a note, an empty text or one
// of 4001 characters throws.
TEST_F(RevisionsTest, EditsAreCompareAndSet) {
    const MessageContent before = stored(1);
    EXPECT_TRUE(session->reviseText(chat, idOf(1), RecordDirection::incoming, before, "edited", 5, 6, std::string("fp")));
    EXPECT_EQ(stored(1).text, "edited");
    EXPECT_EQ(stored(1).editedMS, 6);
    EXPECT_FALSE(session->reviseText(chat, idOf(1), RecordDirection::incoming, before, "again", 5, 7, std::nullopt));
    EXPECT_FALSE(session->reviseText(chat, idOf(1), RecordDirection::outgoing, stored(1), "again", 5, 7, std::nullopt));
    EXPECT_STORE_ERROR(invalid, session->reviseText(chat, idOf(1), RecordDirection::incoming, stored(1), "x", 5, 7,
                                                    std::string("other")));
    EXPECT_STORE_ERROR(invalid, session->reviseText(chat, idOf(1), RecordDirection::note, stored(1), "x", 5, 7,
                                                    std::nullopt));
    EXPECT_STORE_ERROR(invalid, session->reviseText(chat, idOf(1), RecordDirection::incoming, stored(1), "", 5, 7,
                                                    std::nullopt));
    EXPECT_STORE_ERROR(invalid, session->reviseText(chat, idOf(1), RecordDirection::incoming, stored(1),
                                                    std::string(4001, 'a'), 5, 7, std::nullopt));
}

// setReactions makes the same comparison as reviseText, so each call notices a change made by the
// other.
TEST_F(RevisionsTest, ReactionsKeepTextAndEmptyListsRemoveTheKey) {
    const std::vector<RecordReaction> reactions{{"bob", {0x1F44D}, 1, "r1"}};
    const MessageContent before = stored(1);
    EXPECT_TRUE(session->setReactions(chat, idOf(1), RecordDirection::incoming, before, reactions));
    EXPECT_EQ(stored(1).reactions, reactions);
    EXPECT_EQ(stored(1).text, "original");
    // An edit against the content read before the reaction no longer matches.
    EXPECT_FALSE(session->reviseText(chat, idOf(1), RecordDirection::incoming, before, "late", 1, 1, std::nullopt));
    EXPECT_TRUE(session->setReactions(chat, idOf(1), RecordDirection::incoming, stored(1), {}));
    EXPECT_FALSE(stored(1).reactions);
    EXPECT_STORE_ERROR(invalid, session->setReactions(chat, idOf(1), RecordDirection::incoming, stored(1),
                                                      std::vector<RecordReaction>(257, reactions[0])));
    EXPECT_STORE_ERROR(invalid, session->setReactions(chat, idOf(1), RecordDirection::note, stored(1), reactions));
}

// Missing consent gives false, not an error: at first no flag is set, and later mine alone does
// not satisfy both.
TEST_F(RevisionsTest, DeletionNeedsConsentAndRemovesWhatNamesTheRecord) {
    EXPECT_FALSE(session->deleteRecord(chat, idOf(1), RecordDirection::incoming, DeleteConsentRequirement::mine,
                                       std::nullopt));
    session->updateDeleteConsent("alice", [](DeleteConsent& c) { c.mine = true; });
    EXPECT_FALSE(session->deleteRecord(chat, idOf(1), RecordDirection::incoming, DeleteConsentRequirement::both,
                                       std::nullopt));
    // Record 2 has not been marked sent, so deleting it is an error even with consent.
    // DeletingAnOlderReadRecordLeavesTheUnreadCount marks it sent first and succeeds.
    EXPECT_STORE_ERROR(invalid, session->deleteRecord(chat, idOf(2), RecordDirection::outgoing,
                                                      DeleteConsentRequirement::mine, std::nullopt));
    // Of these four entries, two name record 1 and two name no record. Deleting the record must
    // take the first two along and leave one row in classic_inbox and one held letter, plain-held.
    session->retainClassic(7, bytesOf("line"), bytesOf("body"), std::make_pair(std::string("alice"), idOf(1)));
    session->retainClassic(8, bytesOf("other"), Bytes{}, std::nullopt);
    session->holdClassic(9, "alice", idOf(1), std::nullopt, bytesOf("held line"), Bytes{});
    session->hold("alice", bytesOf("plain-held"), bytesOf("letter"), 1, std::nullopt, std::nullopt);
    EXPECT_EQ(session->chats()[0].unread, 1);
    EXPECT_TRUE(session->deleteRecord(chat, idOf(1), RecordDirection::incoming, DeleteConsentRequirement::mine,
                                      std::string("fp")));
    EXPECT_EQ(session->chats()[0].unread, 0);
    EXPECT_FALSE(session->deleteRecord(chat, idOf(1), RecordDirection::incoming, DeleteConsentRequirement::mine,
                                       std::nullopt));
    EXPECT_EQ(count("classic_inbox"), 1);
    EXPECT_EQ(session->heldCount(), 1);
    EXPECT_TRUE(session->heldExists(bytesOf("plain-held")));
    EXPECT_FALSE(session->reviseText(chat, idOf(1), RecordDirection::incoming, text("original"), "x", 1, 1,
                                     std::nullopt));
    // A later copy of the deleted message is a repeat.
    EXPECT_TRUE(storeOne(incoming("alice", idOf(1), 10, "original")).repeated);
}

// Passing a pin ties a change to the chat: the pin has to equal the stored one and the key state
// has to be normal. Otherwise the call throws, even with consent and current content.
TEST_F(RevisionsTest, PinnedChangesNeedTheChatsNormalPin) {
    session->updateDeleteConsent("alice", [](DeleteConsent& c) { c.mine = true; });
    EXPECT_STORE_ERROR(invalid, session->deleteRecord(chat, idOf(1), RecordDirection::incoming,
                                                      DeleteConsentRequirement::mine, std::string("other")));
    session->updateChat("alice", std::nullopt, std::string("fp"), ChatKeyState::changed);
    EXPECT_STORE_ERROR(invalid, session->reviseText(chat, idOf(1), RecordDirection::incoming, stored(1), "x", 1, 1,
                                                    std::string("fp")));
    EXPECT_TRUE(session->record(chat, idOf(1)));
    EXPECT_STORE_ERROR(invalid, session->reviseText(session->chatID("nobody"), idOf(1), RecordDirection::incoming,
                                                    stored(1), "x", 1, 1, std::string("fp")));
}

// The deletion stands or falls as a whole. A failure right after the tombstone step has to leave
// the record, its content and the unread count of 1 as they were.
TEST_F(RevisionsTest, FaultAfterTheTombstoneKeepsTheRecord) {
    session->updateDeleteConsent("alice", [](DeleteConsent& c) { c.mine = true; });
    session->fault = [](StoreStep step) {
        if (step == StoreStep::afterTombstone) throw ChatStoreError(ChatStoreError::Code::backend);
    };
    EXPECT_STORE_ERROR(backend, session->deleteRecord(chat, idOf(1), RecordDirection::incoming,
                                                      DeleteConsentRequirement::mine, std::nullopt));
    session->fault = nullptr;
    EXPECT_EQ(stored(1).text, "original");
    EXPECT_EQ(session->chats()[0].unread, 1);
}

// Record 1 is read and record 3 is not, so deleting record 1 must leave the count at 1; taking one
// off for each deleted incoming record would give 0.
TEST_F(RevisionsTest, DeletingAnOlderReadRecordLeavesTheUnreadCount) {
    session->updateDeleteConsent("alice", [](DeleteConsent& c) { c.mine = true; });
    session->markRead(chat);
    storeOne(incoming("alice", idOf(3), 20, "new"));
    EXPECT_TRUE(session->deleteRecord(chat, idOf(1), RecordDirection::incoming, DeleteConsentRequirement::mine,
                                      std::nullopt));
    EXPECT_EQ(session->chats()[0].unread, 1);
    session->markSent(idOf(2));
    EXPECT_TRUE(session->deleteRecord(chat, idOf(2), RecordDirection::outgoing, DeleteConsentRequirement::mine,
                                      std::nullopt));
    EXPECT_EQ(session->markSent(idOf(2)), StatusChange::unchanged);
}

}  // namespace
}  // namespace qel::testing
