/*
 * Runs chat rows through a real store session and checks what each call leaves behind. Rows are
 * created by updateChat, ensureChat or a first append, then changed by touches, pins, drafts,
 * canvas saves, consent edits and feature announcements, and read back through lists, previews and
 * details. Several tests also read the sealed column straight from the database, because the
 * public getters cannot show whether a call wrote anything. Peers are given by name, while calls
 * that address a row directly take the identifier from chatID.
 */
#include "StoreFixture.h"

namespace qel::testing {
namespace {

using ChatsTest = StoreTest;

TEST_F(ChatsTest, UpdateAndTouchCreateAndRaiseRows) {
    session->updateChat("alice", std::string("Alice"), std::string("fp1"), ChatKeyState::normal);
    auto list = session->chats();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].peer, "alice");
    EXPECT_EQ(list[0].title, "Alice");
    // A row made by updateChat alone has had no activity, so its time and unread count start at
    // zero.
    EXPECT_EQ(list[0].lastAt, 0);
    EXPECT_EQ(list[0].unread, 0);
    const ChatID chat = session->chatID("alice");
    session->touchChat(chat, "alice", 7, 1);
    // This touch carries an older time and adds nothing unread. The row keeps the larger time, 7
    // rather than 3, and the count stays 1 + 0 = 1, so late arrivals cannot move a chat back.
    session->touchChat(chat, "alice", 3, 0);
    list = session->chats();
    EXPECT_EQ(list[0].lastAt, 7);
    EXPECT_EQ(list[0].unread, 1);
    // A missing title or fingerprint erases the stored value; it does not mean "leave as it is".
    // Callers must pass every value they want to keep.
    session->updateChat("alice", std::nullopt, std::nullopt, ChatKeyState::changed);
    list = session->chats();
    EXPECT_FALSE(list[0].title);
    EXPECT_FALSE(list[0].fingerprint);
    EXPECT_EQ(list[0].keyState, ChatKeyState::changed);
    session->markRead(chat);
    EXPECT_EQ(session->chats()[0].unread, 0);
    // chatID gives an identifier even for a peer without a row, and marking that identifier read
    // is accepted without an error.
    EXPECT_NO_THROW(session->markRead(session->chatID("nobody")));
}

// An update that repeats what the row holds writes nothing (the sealed row
// stays byte for byte); a change of any of its three values is written.
TEST_F(ChatsTest, UpdateThatChangesNothingLeavesTheRowUnwritten) {
    // The query has no WHERE clause, so it relies on "alice" being the only chat in this test.
    auto sealedRow = [&] {
        Bytes out;
        session->db().run("SELECT sealed FROM chats", [](SQLiteStatement&) {},
                          [&](SQLiteStatement& s) { out = s.blob(0); });
        return out;
    };
    // Each case differs from the starting row in at most one of title, fingerprint and state, so a
    // failure points at the value whose comparison went wrong.
    const struct {
        const char* name;
        std::optional<std::string> title, fingerprint;
        ChatKeyState state;
        bool written;
    } cases[] = {
        {"the same again", std::string("Alice"), std::string("fp"), ChatKeyState::normal, false},
        {"another title", std::string("Alicia"), std::string("fp"), ChatKeyState::normal, true},
        {"no title", std::nullopt, std::string("fp"), ChatKeyState::normal, true},
        {"another fingerprint", std::string("Alice"), std::string("fp2"), ChatKeyState::normal, true},
        {"changed key", std::string("Alice"), std::string("fp"), ChatKeyState::changed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the row back to the same start. Without it a case would be compared with what the
        // previous one left: after "no title", for instance, the row would have no title.
        session->updateChat("alice", std::string("Alice"), std::string("fp"), ChatKeyState::normal);
        const Bytes before = sealedRow();
        session->updateChat("alice", c.title, c.fingerprint, c.state);
        // Compares whether the bytes moved with whether they should have. The getters below then
        // confirm that the row holds the case's values either way.
        EXPECT_EQ(sealedRow() != before, c.written);
        const auto list = session->chats();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].title, c.title);
        EXPECT_EQ(list[0].fingerprint, c.fingerprint);
        EXPECT_EQ(list[0].keyState, c.state);
    }
}

// Three sort rules decide in turn. The pinned chat comes first even though its time 5 is below
// alpha's 9, then the newest, and bravo and charlie, tied at 5, fall back to the identifier.
TEST_F(ChatsTest, PreviewsOrderPinnedThenNewestThenIdentifier) {
    const std::vector<std::string> peers = {"alpha", "bravo", "charlie", "delta"};
    for (const auto& peer : peers) session->ensureChat(peer);
    session->touchChat(session->chatID("alpha"), "alpha", 9, 0);
    session->touchChat(session->chatID("bravo"), "bravo", 5, 0);
    session->touchChat(session->chatID("charlie"), "charlie", 5, 0);
    session->touchChat(session->chatID("delta"), "delta", 5, 0);
    session->setPinned(true, "delta");
    const auto previews = session->chatPreviews();
    ASSERT_EQ(previews.size(), 4u);
    EXPECT_EQ(previews[0].summary.peer, "delta");
    EXPECT_EQ(previews[1].summary.peer, "alpha");
    // The tie is settled by the bytes of the chat identifiers, not by peer names, so the test
    // asserts their order without saying which peer comes third.
    EXPECT_LT(previews[2].summary.chat.bytes(), previews[3].summary.chat.bytes());
    EXPECT_TRUE(previews[0].isPinned);
    // These chats were touched but hold no record. The preview's time and status come from the
    // newest record, so they stay empty although alpha's row has a last time of 9.
    EXPECT_FALSE(previews[1].at);
    EXPECT_FALSE(previews[1].lastStatus);
}

TEST_F(ChatsTest, PreviewShowsTheNewestRecord) {
    // No ensureChat is needed here: appending the first message is enough for the chat to appear
    // in the previews.
    session->appendContent("alice", text("mine"), 10, std::nullopt, SentDraft::matching(), nullptr, nullptr);
    auto previews = session->chatPreviews();
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].text, "mine");
    EXPECT_EQ(previews[0].kind, "text");
    EXPECT_EQ(previews[0].lastStatus, MessageStatus::queued);
    EXPECT_TRUE(previews[0].hasQueued);
    storeOne(incoming("alice", idOf(1), 20, "theirs", 20));
    previews = session->chatPreviews();
    EXPECT_EQ(previews[0].text, "theirs");
    EXPECT_EQ(previews[0].at, 20);
    // The status belongs to the newest record, which is now an incoming one and has none. The
    // queued flag looks at the whole chat, so the older unsent message still sets it.
    EXPECT_FALSE(previews[0].lastStatus);
    EXPECT_TRUE(previews[0].hasQueued);
}

TEST_F(ChatsTest, RowUnderAnotherKeyIsSkippedInTheListButCorruptInDetails) {
    session->ensureChat("alice");
    session->ensureChat("bob");
    const ChatID bob = session->chatID("bob");
    // The replacement is readable JSON sealed by this very session, but bound to "other" instead
    // of the data this row expects. Opening it therefore fails on the binding, not on the content.
    session->db().run("UPDATE chats SET sealed = ?2 WHERE chat = ?1", [&](SQLiteStatement& s) {
        s.bindBlob(1, bob.bytes());
        s.bindBlob(2, session->sealBytes(bytesOf(R"({"login":"bob","pad":""})"), bytesOf("other")));
    });
    // One unreadable row must not hide the other chats, so the list leaves it out. Calls that ask
    // for that chat by itself report corrupt, since an empty answer would look like a chat that
    // does not exist.
    const auto list = session->chats();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].peer, "alice");
    EXPECT_STORE_ERROR(corrupt, session->details(bob, nullptr));
    EXPECT_STORE_ERROR(corrupt, session->draftSnapshot("bob"));
}

TEST_F(ChatsTest, DraftsWriteOnlyWhatChanged) {
    // A draft does not create its chat; without a row the save is refused.
    EXPECT_STORE_ERROR(invalid, session->saveDraft("x", "alice", randomUUID()));
    session->ensureChat("alice");
    const ChatID chat = session->chatID("alice");
    // Returns the sealed bytes of alice's row, so that equal results before and after a call mean
    // the row was left alone.
    const auto sealedRow = [&] {
        return *session->db().integer("SELECT length(sealed) FROM chats") > 0
                   ? std::optional<Bytes>([&] {
                         Bytes b;
                         session->db().run("SELECT sealed FROM chats WHERE chat = ?1",
                                           [&](SQLiteStatement& s) { s.bindBlob(1, chat.bytes()); },
                                           [&](SQLiteStatement& s) { b = s.blob(0); });
                         return b;
                     }())
                   : std::nullopt;
    };
    const UUID r1 = randomUUID();
    session->saveDraft("hello", "alice", r1);
    const auto afterFirst = sealedRow();
    // Same text and same revision: nothing to write.
    session->saveDraft("hello", "alice", r1);
    EXPECT_EQ(sealedRow(), afterFirst);
    // The text is unchanged but the revision is new, and that alone must be stored. Comparing only
    // the text would lose it.
    session->saveDraft("hello", "alice", randomUUID());
    EXPECT_NE(sealedRow(), afterFirst);
    // Empty text removes the draft instead of storing an empty one. Clearing it a second time
    // writes nothing, even though the revision is new, because no draft is left to carry a
    // revision.
    session->saveDraft("", "alice", randomUUID());
    EXPECT_FALSE(session->draftSnapshot("alice"));
    const auto cleared = sealedRow();
    session->saveDraft("", "alice", randomUUID());
    EXPECT_EQ(sealedRow(), cleared);
}

TEST_F(ChatsTest, PinningNeverStoresFalse) {
    // Pinning, like saving a draft, needs an existing chat.
    EXPECT_STORE_ERROR(invalid, session->setPinned(true, "alice"));
    session->ensureChat("alice");
    session->setPinned(true, "alice");
    EXPECT_TRUE(session->details(session->chatID("alice"), nullptr)->second.pinned);
    session->setPinned(false, "alice");
    const ChatRow row = session->details(session->chatID("alice"), nullptr)->second;
    // An unpinned row leaves the field out of its JSON altogether, so a row that was pinned and
    // unpinned encodes no "pinned": false.
    EXPECT_EQ(encodeJSON(row).find("pinned"), std::string::npos);
}

TEST_F(ChatsTest, CanvasDataLimitAndRoomReplay) {
    EXPECT_STORE_ERROR(invalid, session->saveCanvasData(Bytes(10, 1), "alice", std::nullopt, std::nullopt));
    session->ensureChat("alice");
    // The limit is 48000 bytes inclusive: 48001 is refused here and 48000 is taken below.
    EXPECT_STORE_ERROR(invalid, session->saveCanvasData(Bytes(48001, 1), "alice", std::nullopt, std::nullopt));
    const Bytes room(16, 3);
    EXPECT_TRUE(session->saveCanvasData(Bytes(48000, 1), "alice", room, std::nullopt));
    // The same room was already applied, so this save returns false and the first canvas stays. A
    // replayed room is an ordinary outcome for the caller, not an error.
    EXPECT_FALSE(session->saveCanvasData(Bytes(5, 2), "alice", room, std::nullopt));
    EXPECT_EQ(session->canvasData("alice"), PlainBytes(48000, 1));
    // A room identifier has to be 16 bytes; 15 are refused.
    EXPECT_STORE_ERROR(invalid, session->saveCanvasData(Bytes(5, 2), "alice", Bytes(15, 3), std::nullopt));
    IncomingRecord note{"alice", idOf(9), RecordDirection::note, 50, text("canvas opened"), false};
    // Without a room there is no replay check, so the canvas is replaced. The note passed along is
    // stored by the same call, as the record lookup below shows.
    EXPECT_TRUE(session->saveCanvasData(Bytes(5, 2), "alice", std::nullopt, note));
    EXPECT_TRUE(session->record(session->chatID("alice"), idOf(9)));
    // The note must belong to the chat whose canvas is saved. The refusal covers the whole call,
    // so the canvas still holds the five bytes of the previous save.
    note.peer = "bob";
    EXPECT_STORE_ERROR(invalid, session->saveCanvasData(Bytes(6, 2), "alice", std::nullopt, note));
    EXPECT_EQ(session->canvasData("alice"), PlainBytes(5, 2));
}

// A chat row with the largest canvas must still take drafts, sends, pins,
// consent and letter features.
TEST_F(ChatsTest, LargestCanvasLeavesRoomForEverythingElse) {
    // Long title and fingerprint first, so that the canvas is not the only large value sharing the
    // row.
    session->updateChat("alice", std::string(100, 'T'), std::string(64, 'f'), ChatKeyState::normal);
    ASSERT_TRUE(session->saveCanvasData(Bytes(48000, 0xEE), "alice", std::nullopt, std::nullopt));
    std::string longest;
    for (int i = 0; i < 8000; ++i) longest += "\xE2\x82\xAC";  // 24,000 bytes
    longest += std::string(8000, '"').substr(0, 0);
    const UUID revision = randomUUID();
    EXPECT_NO_THROW(session->saveDraft(longest, "alice", revision));
    EXPECT_NO_THROW(session->saveDraft(std::string(8000, '\x01'), "alice", randomUUID()));  // escapes to 48,000
    // The revision was used before, but the row now holds a different draft, so this save has to
    // be written. The snapshot below expects this text.
    EXPECT_NO_THROW(session->saveDraft(longest, "alice", revision));
    EXPECT_NO_THROW(session->setPinned(true, "alice"));
    EXPECT_NO_THROW(session->updateDeleteConsent("alice", [](DeleteConsent& c) {
        c.mine = true;
        c.theirs = 1;
        c.consentMS = 2;
    }));
    EXPECT_TRUE(session->observeLetterFeatures("alice", {{"edit-1", "react-1"}, 5}, std::string(64, 'f'), 10));
    // A cut at 12000 bytes falls between characters, because the euro sign takes three bytes:
    // 12000 / 3 = 4000 whole signs. The sent text is only part of the draft, and the draft must
    // survive the send.
    EXPECT_NO_THROW(session->appendContent("alice", text(longest.substr(0, 12000)), 5, std::nullopt,
                                           SentDraft::matching(), nullptr, nullptr));
    const auto snapshot = session->draftSnapshot("alice");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->text, longest);
    EXPECT_EQ(session->canvasData("alice"), PlainBytes(48000, 0xEE));
}

// One announcement offered on top of a stored one. The first pair is what the row holds, the
// second is what arrives, now is the receiver's clock, and taken is the expected return value.
struct FeatureCase {
    const char* name;
    std::int64_t storedAt;
    std::vector<std::string> storedNames;
    std::int64_t at;
    std::vector<std::string> names;
    std::int64_t now;
    bool taken;
};

// Order is decided by the announcement's own time: later wins, earlier loses, and an equal time
// counts only if the names differ.
TEST_F(ChatsTest, LetterFeaturesUnderTheSameFingerprint) {
    // An announcement may lie up to 300000 ahead of the clock: with now = 1000, time 301000 is
    // taken and 301001 is not. In the last case now + 300000 would pass the largest 64-bit value
    // by one, and the announcement is refused although 101 is later than 100.
    const FeatureCase cases[] = {
        {"later replaces", 100, {"a"}, 101, {"a"}, 1000, true},
        {"same time same names", 100, {"a"}, 100, {"a"}, 1000, false},
        {"same time other names", 100, {"a"}, 100, {"b"}, 1000, true},
        {"earlier refused", 100, {"a"}, 99, {"b"}, 1000, false},
        {"at tolerance", 100, {"a"}, 1000 + 300000, {"a"}, 1000, true},
        {"past tolerance", 100, {"a"}, 1000 + 300001, {"a"}, 1000, false},
        {"clock near the end", 100, {"a"}, 101, {"a"}, std::numeric_limits<std::int64_t>::max() - 299999, false},
    };
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        session->updateChat("alice", std::nullopt, std::string("fp"), ChatKeyState::normal);
        // The seed at time 1 is older than every stored time in the table, so the case's own
        // stored announcement can replace it on the next line.
        ASSERT_TRUE(session->observeLetterFeatures("alice", {{"seed"}, 1}, "fp", 1000));
        ASSERT_TRUE(session->observeLetterFeatures("alice", {c.storedNames, c.storedAt}, "fp", 1000));
        EXPECT_EQ(session->observeLetterFeatures("alice", {c.names, c.at}, "fp", c.now), c.taken);
        const auto stored = session->letterFeatures("alice", "fp");
        ASSERT_TRUE(stored);
        // A refused announcement must leave the stored one in place, not merely return false.
        EXPECT_EQ(stored->at, c.taken ? c.at : c.storedAt);
        // Reset for the next case: a new pin clears the announcement's standing.
        session->updateChat("alice", std::nullopt, std::string("other"), ChatKeyState::normal);
        // Time 0 is earlier than everything stored under "fp", so it can only be taken because the
        // new pin dropped the old announcement. The next case repins to "fp" and starts afresh in
        // the same way.
        ASSERT_TRUE(session->observeLetterFeatures("alice", {{"x"}, 0}, "other", 1000));
    }
}

TEST_F(ChatsTest, RepinnedChatForgetsOldAnnouncementsAndChangedKeyHidesThem) {
    session->updateChat("alice", std::nullopt, std::string("fp1"), ChatKeyState::normal);
    ASSERT_TRUE(session->observeLetterFeatures("alice", {{"a"}, 500}, "fp1", 1000));
    session->updateChat("alice", std::nullopt, std::string("fp2"), ChatKeyState::normal);
    EXPECT_FALSE(session->letterFeatures("alice", "fp2"));
    // Time 10 is accepted although 500 was stored before, because that time belonged to fp1.
    // Keeping it would block the new key's announcements until they passed 500.
    EXPECT_TRUE(session->observeLetterFeatures("alice", {{"b"}, 10}, "fp2", 1000));
    EXPECT_EQ(session->letterFeatures("alice", "fp2"), (PeerLetterFeatures{{"b"}, 10}));
    // The fingerprint stays fp2 and only the state changes. That is enough to hide the stored
    // features and to refuse a newer announcement, 20 after 10.
    session->updateChat("alice", std::nullopt, std::string("fp2"), ChatKeyState::changed);
    EXPECT_FALSE(session->letterFeatures("alice", "fp2"));
    EXPECT_FALSE(session->observeLetterFeatures("alice", {{"c"}, 20}, "fp2", 1000));
}

// The queries differ in how they treat missing information. chatPinned needs a normal row with
// this very pin, chatKeySettled also accepts a missing pin or a missing chat, and chatKeyNormal is
// false only for the changed state.
TEST_F(ChatsTest, KeyQueriesByChatState) {
    struct Case {
        const char* name;
        bool row;
        ChatKeyState state;
        std::optional<std::string> pin;
        bool pinned, settled, normal;
        // pinInvalid separates "no answer" from "no pin": chatPin throws without a chat or with a
        // changed key, but returns an empty value for a normal chat that has no pin.
        bool pinInvalid;
    } cases[] = {
        {"no chat", false, ChatKeyState::normal, std::nullopt, false, true, true, true},
        {"key changed", true, ChatKeyState::changed, std::string("fp"), false, false, false, true},
        {"no pin", true, ChatKeyState::normal, std::nullopt, false, true, true, false},
        {"same pin", true, ChatKeyState::normal, std::string("fp"), true, true, true, false},
        {"other pin", true, ChatKeyState::normal, std::string("zz"), false, false, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh peer for each case, so that "no chat" really has no row and no case inherits the
        // state of another.
        const std::string peer = "peer" + std::to_string(n++);
        if (c.row) session->updateChat(peer, std::nullopt, c.pin, c.state);
        EXPECT_EQ(session->chatPinned(peer, "fp"), c.pinned);
        EXPECT_EQ(session->chatKeySettled(peer, "fp"), c.settled);
        EXPECT_EQ(session->chatKeyNormal(peer), c.normal);
        if (c.pinInvalid) {
            EXPECT_STORE_ERROR(invalid, session->chatPin(peer));
        } else {
            EXPECT_EQ(session->chatPin(peer), c.pin);
        }
    }
}

TEST_F(ChatsTest, ConsentUpdatesOnlyExistingChatsAndWritesOnlyChanges) {
    bool called = false;
    // Without a chat the result is empty and the callback is not run, so a caller cannot count on
    // its side effects. Reading consent for such a peer gives the off value.
    EXPECT_FALSE(session->updateDeleteConsent("alice", [&](DeleteConsent&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(session->deleteConsent("alice"), DeleteConsent::off());
    session->ensureChat("alice");
    // An edit that changes nothing still returns a result; only changed() tells it apart from a
    // real change.
    const auto same = session->updateDeleteConsent("alice", [](DeleteConsent&) {});
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->changed());
    const auto change = session->updateDeleteConsent("alice", [](DeleteConsent& c) {
        c.mine = true;
        c.consentMS = 0;
    });
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->changed());
    EXPECT_TRUE(session->deleteConsent("alice").mine);
    EXPECT_EQ(session->deleteConsent("alice").consentMS, 0);
    // The callback can refuse by throwing. The exception reaches the caller, and the edit it had
    // already made to owe is not stored.
    EXPECT_THROW(session->updateDeleteConsent("alice",
                                              [](DeleteConsent& c) {
                                                  c.owe = true;
                                                  throw std::runtime_error("refused");
                                              }),
                 std::runtime_error);
    EXPECT_FALSE(session->deleteConsent("alice").owe);
}

TEST_F(ChatsTest, QuietMarksKeepTheFirstTime) {
    // Letter identifiers here are 16 bytes, and peer names must already be in lower case: "Alice"
    // is refused, not folded to "alice".
    EXPECT_STORE_ERROR(invalid, session->markQuietLetter("alice", Bytes(15, 1), 1));
    EXPECT_STORE_ERROR(invalid, session->isQuietLetter("Alice", Bytes(16, 1)));
    EXPECT_FALSE(session->isQuietLetter("alice", Bytes(16, 1)));
    session->markQuietLetter("alice", Bytes(16, 1), 5);
    // A second mark for the same letter is accepted but changes nothing, so the stored time stays
    // 5 and does not become 9.
    session->markQuietLetter("alice", Bytes(16, 1), 9);
    EXPECT_TRUE(session->isQuietLetter("alice", Bytes(16, 1)));
    // The mark is bound to the peer as well as the identifier; the same bytes from bob are not
    // quiet.
    EXPECT_FALSE(session->isQuietLetter("bob", Bytes(16, 1)));
    EXPECT_EQ(*session->db().integer("SELECT at FROM seen"), 5);
}

}  // namespace
}  // namespace qel::testing
