/*
 * Covers the two places where letters wait before they become records. The classic inbox keeps raw
 * frames under their sequence number until they are finished or dropped; the held table keeps
 * letters and frames per peer, with seen marks and receipts beside them. Both tables are bounded
 * and refuse newcomers when full, while a frame already in the inbox can be offered again without
 * harm. Many checks count table rows after a refusal, because a refused call must leave nothing
 * behind.
 */
#include "StoreFixture.h"

namespace qel::testing {
namespace {

using InboxTest = StoreTest;

TEST_F(InboxTest, RetainChecksTheFrame) {
    // The line takes 1 to 4096 bytes and no line feed, the body 0 to 65536, and sequences start at
    // 1. Each refused case breaks one of these and keeps the rest valid.
    struct Case {
        const char* name;
        std::int64_t sequence;
        Bytes line;
        Bytes body;
        bool valid;
    } cases[] = {
        {"largest", 1, Bytes(4096, 'l'), Bytes(65536, 'b'), true},
        {"long line", 2, Bytes(4097, 'l'), Bytes{}, false},
        {"empty line", 3, Bytes{}, Bytes{}, false},
        {"line feed", 4, bytesOf("a\nb"), Bytes{}, false},
        {"long body", 5, bytesOf("a"), Bytes(65537, 'b'), false},
        {"sequence 0", 0, bytesOf("a"), Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.valid) {
            EXPECT_TRUE(session->retainClassic(c.sequence, c.line, c.body, std::nullopt));
        } else {
            EXPECT_STORE_ERROR(invalid, session->retainClassic(c.sequence, c.line, c.body, std::nullopt));
        }
    }
    // Only the first case was stored; the five refusals left no row.
    EXPECT_EQ(count("classic_inbox"), 1);
}

TEST_F(InboxTest, KeptSequenceStaysBoundToItsFrame) {
    ASSERT_TRUE(session->retainClassic(5, bytesOf("line"), bytesOf("body"), std::nullopt));
    // The seal serves as a fingerprint of the stored row: if it is equal later, the row was not
    // written again.
    const Bytes sealed = session->classicInbox(0)[0].seal;
    EXPECT_TRUE(session->retainClassic(5, bytesOf("line"), bytesOf("body"), std::nullopt));
    EXPECT_EQ(session->classicInbox(0)[0].seal, sealed);
    // A sequence number stands for one frame for good. Different content under a kept number is
    // reported as corrupt and does not overwrite the frame.
    EXPECT_STORE_ERROR(corrupt, session->retainClassic(5, bytesOf("line"), bytesOf("other"), std::nullopt));
    const ClassicInboxFrame before = session->classicInbox(0)[0];
    // A frame kept without a name can be given its peer and record later. The row is sealed anew,
    // but line and body stay the same.
    EXPECT_TRUE(session->retainClassic(5, bytesOf("line"), bytesOf("body"), std::make_pair(std::string("bob"), idOf(1))));
    const ClassicInboxFrame named = session->classicInbox(0)[0];
    EXPECT_EQ(named.line, bytesOf("line"));
    EXPECT_EQ(named.body, bytesOf("body"));
    EXPECT_NE(named.seal, before.seal);
    // The first name stays. The call still succeeds, because the frame itself is kept, but the
    // other record identifier is ignored.
    EXPECT_TRUE(session->retainClassic(5, bytesOf("line"), bytesOf("body"), std::make_pair(std::string("bob"), idOf(2))));
    EXPECT_EQ(session->classicInbox(0)[0].seal, named.seal);
    // This copy was read before the frame was named, so its seal is out of date and nothing is
    // removed. Finishing works only with the row as it now stands, which protects a change made in
    // between.
    session->finishClassic(before);
    EXPECT_EQ(count("classic_inbox"), 1);
    session->finishClassic(named);
    EXPECT_EQ(count("classic_inbox"), 0);
}

TEST_F(InboxTest, DropNeedsTheSameFrame) {
    session->retainClassic(1, bytesOf("line"), Bytes{}, std::nullopt);
    // One call has the wrong body and the next the wrong sequence. Neither matches the kept frame,
    // and both pass without an error.
    session->dropClassic(1, bytesOf("line"), bytesOf("x"));
    session->dropClassic(2, bytesOf("line"), Bytes{});
    EXPECT_EQ(count("classic_inbox"), 1);
    EXPECT_EQ(session->classicInbox(0)[0].body, Bytes{});
    session->dropClassic(1, bytesOf("line"), Bytes{});
    EXPECT_EQ(count("classic_inbox"), 0);
}

TEST_F(InboxTest, ListingComesSixteenAtATimeAndRefusesDamage) {
    // Stored from 20 down to 1, so the ascending order checked below comes from the listing and
    // not from insertion.
    for (int seq = 20; seq >= 1; --seq) session->retainClassic(seq, bytesOf("l" + std::to_string(seq)), Bytes{}, std::nullopt);
    const auto first = session->classicInbox(0);
    ASSERT_EQ(first.size(), 16u);
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].sequence, static_cast<std::int64_t>(i + 1));
    // The argument is the last sequence already handled: 16 yields 17 to 20, and 20 yields
    // nothing.
    EXPECT_EQ(session->classicInbox(16).size(), 4u);
    EXPECT_TRUE(session->classicInbox(20).empty());
    // Sealed with the data that belongs to sequence 18, so it opens correctly. What fails is the
    // content, which lacks the line feed a stored frame must contain.
    session->db().run("UPDATE classic_inbox SET sealed = ?2 WHERE seq = ?1", [&](SQLiteStatement& s) {
        s.bindInt(1, 18);
        s.bindBlob(2, session->sealBytes(bytesOf("no line feed"), session->classicAAD(18, false)));
    });
    // One damaged frame fails its whole page, so the reader cannot pass over it unnoticed. The
    // page with 1 to 16 does not touch it and still works.
    EXPECT_STORE_ERROR(corrupt, session->classicInbox(16));
    EXPECT_EQ(session->classicInbox(0).size(), 16u);
}

TEST_F(InboxTest, FramesOfDeletedRecordsAreNotKept) {
    session->ensureChat("bob");
    // The deletion below asks for the user's own consent, so that has to be set first.
    session->updateDeleteConsent("bob", [](DeleteConsent& c) { c.mine = true; });
    storeOne(incoming("bob", idOf(1), 1, "x"));
    // Kept without a name, so at this point the store cannot connect the frame with any record.
    session->retainClassic(3, bytesOf("kept"), Bytes{}, std::nullopt);
    session->deleteRecord(session->chatID("bob"), idOf(1), RecordDirection::incoming, DeleteConsentRequirement::mine,
                          std::nullopt);
    // False means that the frame was not kept because its record has been deleted. Keeping it
    // could bring the record back later.
    EXPECT_FALSE(session->retainClassic(4, bytesOf("new"), Bytes{}, std::make_pair(std::string("bob"), idOf(1))));
    // Naming the kept frame now ties it to the deleted record, so the existing row is removed as
    // well and the inbox ends up empty.
    EXPECT_FALSE(session->retainClassic(3, bytesOf("kept"), Bytes{}, std::make_pair(std::string("bob"), idOf(1))));
    EXPECT_EQ(count("classic_inbox"), 0);
}

TEST_F(InboxTest, FullInboxRefusesNewFramesOnly) {
    for (int seq = 1; seq <= 4096; ++seq) {
        // Filled directly with one-byte seals because these rows only have to count towards the
        // limit of 4096.
        session->db().run("INSERT INTO classic_inbox (seq, sealed) VALUES (?1, x'00')",
                          [&](SQLiteStatement& s) { s.bindInt(1, seq); });
    }
    session->db().execute("DELETE FROM classic_inbox WHERE seq = 4096");
    ASSERT_TRUE(session->retainClassic(4096, bytesOf("last"), Bytes{}, std::nullopt));
    EXPECT_STORE_ERROR(queueFull, session->retainClassic(5000, bytesOf("more"), Bytes{}, std::nullopt));
    // Repeating a kept frame needs no new row, so it succeeds even in a full inbox.
    EXPECT_TRUE(session->retainClassic(4096, bytesOf("last"), Bytes{}, std::nullopt));
}

TEST_F(InboxTest, ClassicIncomingPinsOrRefusesBySender) {
    const std::string fp(64, 'a');
    IncomingLetter letter = incoming("carol", idOf(1), 5, "hi");
    letter.uid = bytesOf("u1");
    letter.confirm = true;
    letter.seen = bytesOf("s1");
    session->ensureChat("carol");
    // Carol has a chat but no pin yet. One call stores the record, pins the sender's fingerprint
    // and takes the announced features under that pin.
    const auto result = session->keepClassicIncoming(letter, fp, PeerLetterFeatures{{"edit-1"}, 5}, 10);
    EXPECT_TRUE(result.recordStored);
    EXPECT_TRUE(session->chatPinned("carol", fp));
    EXPECT_EQ(session->letterFeatures("carol", fp), (PeerLetterFeatures{{"edit-1"}, 5}));

    IncomingLetter other = incoming("carol", idOf(2), 6, "spoof");
    other.uid = bytesOf("u2");
    other.confirm = true;
    other.seen = bytesOf("s2");
    // Carol is now pinned to another fingerprint, so the letter is refused as a whole: record,
    // seen mark and receipt all stay at one.
    EXPECT_STORE_ERROR(invalid, session->keepClassicIncoming(other, std::string(64, 'b'), std::nullopt, 0));
    EXPECT_EQ(count("records"), 1);
    EXPECT_EQ(count("seen"), 1);
    EXPECT_EQ(count("receipts"), 1);

    session->ensureChat("dave");
    storeOne(incoming("dave", idOf(3), 1, "before the pin"));
    // The record is already stored, from before there was a pin. Offering it again with a
    // fingerprint is refused and sets no pin, so a repeated letter cannot be used to attach a key
    // to the chat.
    EXPECT_STORE_ERROR(invalid, session->keepClassicIncoming(incoming("dave", idOf(3), 1, "before the pin"), fp,
                                                             std::nullopt, 0));
    EXPECT_FALSE(session->chatPinned("dave", fp));
    IncomingLetter note;
    // Only the direction sets this letter apart as a note, and this path refuses it.
    note.record = IncomingRecord{"dave", idOf(4), RecordDirection::note, 1, text("n"), false};
    EXPECT_STORE_ERROR(invalid, session->keepClassicIncoming(note, fp, std::nullopt, 0));
}

class HeldTest : public StoreTest {
protected:
    // Holds a letter whose content is derived from its uid, at the fixed time 1, so tests name
    // only what matters to them.
    HoldResult holdFor(const std::string& peer, const std::string& uid, std::optional<Bytes> seen = std::nullopt,
                       std::optional<Bytes> receipt = std::nullopt) {
        return session->hold(peer, bytesOf(uid), bytesOf("letter " + uid), 1, seen, receipt);
    }
};

// Taken letters are acknowledged to the server, so a full table must refuse
// a newcomer rather than evict one that waits.
TEST_F(HeldTest, FloodFromOneSenderNeverEvictsOthers) {
    // Five letters from bob and one frame from carol take 6 of the 200 places before the flood
    // begins.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(holdFor("bob", "bob-" + std::to_string(i)).held);
    ASSERT_TRUE(session->holdClassic(1, "carol", idOf(1), std::string("k"), bytesOf("frame"), Bytes{}));
    int refused = 0;
    for (int i = 0; i < 260; ++i) {
        try {
            const auto result = holdFor("mallory", "flood-" + std::to_string(i));
            EXPECT_TRUE(result.held);
            EXPECT_TRUE(result.evicted.empty());
        } catch (const ChatStoreError& e) {
            EXPECT_EQ(e.code(), ChatStoreError::Code::queueFull);
            ++refused;
        }
    }
    // 200 - 6 = 194 places were free, so 260 - 194 = 66 letters are refused. Frames and plain
    // letters share the one limit.
    EXPECT_EQ(refused, 260 - 194);
    EXPECT_EQ(session->heldCount(), 200);
    EXPECT_EQ(session->heldLetters("bob").size(), 5u);
    EXPECT_EQ(session->classicHeld().size(), 1u);
    EXPECT_STORE_ERROR(queueFull, session->holdClassic(2, "carol", std::nullopt, std::nullopt, bytesOf("f"), Bytes{}));
    // A refused letter leaves no seen mark, so its redelivery is held later.
    EXPECT_STORE_ERROR(queueFull, holdFor("erin", "late", bytesOf("seen-late")));
    session->removeHeld({bytesOf("bob-0")});
    EXPECT_TRUE(holdFor("erin", "late", bytesOf("seen-late")).held);
}

TEST_F(HeldTest, CallerIdentifiersInTheFramePrefixAreRefused) {
    ASSERT_TRUE(session->holdClassic(7, "carol", idOf(1), std::nullopt, bytesOf("frame"), Bytes{}));
    const std::string prefix = "qel-classic-held";
    // Built to the length of a real frame's uid: the 16 prefix bytes, then zeros up to 24, with a
    // 9 at the end.
    const Bytes frameLike = [&] {
        Bytes uid = bytesOf(prefix);
        uid.resize(24, 0);
        uid.back() = 9;
        return uid;
    }();
    // The prefix is refused at the full frame length, on its own, and with other text after it, so
    // the rule depends on how the uid starts and not on its length.
    const Bytes cases[] = {frameLike, bytesOf(prefix), bytesOf(prefix + "-mine")};
    for (const Bytes& uid : cases) {
        SCOPED_TRACE(std::string(uid.begin(), uid.end()));
        EXPECT_STORE_ERROR(invalid, session->hold("carol", uid, bytesOf("not a frame"), 1, std::nullopt, std::nullopt));
    }
    // A near miss of the prefix is an ordinary identifier.
    EXPECT_TRUE(session->hold("carol", bytesOf("qel-classic-helD"), bytesOf("letter"), 2, std::nullopt, std::nullopt)
                    .held);
    // Only the real frame is listed. Had one of the refused uids been stored, its plain letter
    // would be read as a frame here.
    const auto frames = session->classicHeld();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].sequence, 7);
    // The peer's list holds both kinds, and the frame is recognised by its uid: 24 bytes starting
    // with the prefix.
    const auto held = session->heldLetters("carol");
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].uid.size(), 24u);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), held[0].uid.begin(),
                           [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }));
}

TEST_F(HeldTest, SeenMarksUidsAndReceipts) {
    EXPECT_TRUE(holdFor("bob", "u1", bytesOf("m1"), bytesOf("r1")).held);
    // The uid is already held, so no second letter is stored, but the new seen mark and receipt
    // are kept.
    EXPECT_FALSE(holdFor("bob", "u1", bytesOf("m2"), bytesOf("r2")).held);
    // Here the mark m1 is already known, so u3 is not held at all; its receipt is still kept. That
    // leaves one letter, two marks (m1, m2) and three receipts.
    EXPECT_FALSE(holdFor("bob", "u3", bytesOf("m1"), bytesOf("r3")).held);
    EXPECT_EQ(session->heldCount(), 1);
    EXPECT_EQ(count("seen"), 2);
    EXPECT_EQ(count("receipts"), 3);
    EXPECT_TRUE(session->heldExists(bytesOf("u1")));
    EXPECT_TRUE(session->heldExistsForPeer("bob"));
    EXPECT_FALSE(session->heldExistsForPeer("carol"));
    EXPECT_STORE_ERROR(invalid, session->heldExistsForPeer("Bob"));
}

TEST_F(HeldTest, ArgumentChecks) {
    // The largest accepted sizes: a letter of 65536 bytes and a seen mark of 512. Each call below
    // goes one step outside a single limit.
    EXPECT_NO_THROW(session->hold("bob", bytesOf("max"), Bytes(65536, 1), 1, Bytes(512, 1), std::nullopt));
    // An oversized letter has its own error, tooLarge; the other broken arguments are reported as
    // invalid.
    EXPECT_STORE_ERROR(tooLarge, session->hold("bob", bytesOf("x"), Bytes(65537, 1), 1, std::nullopt, std::nullopt));
    EXPECT_STORE_ERROR(invalid, session->hold("bob", bytesOf("x"), Bytes{}, 1, std::nullopt, std::nullopt));
    EXPECT_STORE_ERROR(invalid, session->hold("bob", bytesOf("x"), Bytes{1}, 1, Bytes(513, 1), std::nullopt));
    EXPECT_STORE_ERROR(invalid, session->hold("bob", Bytes(65, 1), Bytes{1}, 1, std::nullopt, std::nullopt));
    // A receipt may be absent but not empty.
    EXPECT_STORE_ERROR(invalid, session->hold("bob", bytesOf("x"), Bytes{1}, 1, std::nullopt, Bytes{}));
    EXPECT_STORE_ERROR(invalid, session->hold("b", bytesOf("x"), Bytes{1}, 1, std::nullopt, std::nullopt));
    // The frame prefix belongs to held frames.
    EXPECT_STORE_ERROR(invalid, session->hold("bob", bytesOf("qel-classic-held"), Bytes{1}, 1, std::nullopt, std::nullopt));
    EXPECT_STORE_ERROR(invalid,
                       session->hold("bob", bytesOf("qel-classic-held12345678"), Bytes{1}, 1, std::nullopt, std::nullopt));
    EXPECT_NO_THROW(session->classicHeld());
    EXPECT_EQ(session->removeHeld({}), 0);
    // One removal takes at most 1000 uids, each of up to 64 bytes. The result is the number of
    // rows removed, so an unknown uid gives 0 and no error.
    EXPECT_STORE_ERROR(invalid, session->removeHeld(std::vector<Bytes>(1001, bytesOf("x"))));
    EXPECT_STORE_ERROR(invalid, session->removeHeld({Bytes(65, 1)}));
    EXPECT_EQ(session->removeHeld({bytesOf("nothing")}), 0);
    EXPECT_EQ(session->removeHeld({bytesOf("max")}), 1);
}

TEST_F(HeldTest, HeldFramesRoundTripAndShareTheChatList) {
    // An empty key is accepted but comes back as no key at all, which the check on the second
    // frame confirms.
    EXPECT_TRUE(session->holdClassic(9, "bob", idOf(1), std::string(""), bytesOf("line"), Bytes{}));
    EXPECT_TRUE(session->holdClassic(3, "bob", std::nullopt, std::string("key"), bytesOf("other"), bytesOf("body")));
    // Sequence 3 is already held for bob. The call succeeds, yet the first frame stays, with its
    // key and body.
    EXPECT_TRUE(session->holdClassic(3, "bob", std::nullopt, std::nullopt, bytesOf("again"), Bytes{}));
    holdFor("bob", "plain");
    const auto frames = session->classicHeld();
    // Two frames, ordered by sequence: 3 comes before 9 although it was stored later.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].sequence, 3);
    EXPECT_EQ(frames[0].key, "key");
    EXPECT_EQ(frames[0].body, bytesOf("body"));
    EXPECT_FALSE(frames[1].key);
    EXPECT_EQ(frames[1].record, idOf(1));
    EXPECT_EQ(frames[1].body, Bytes{});
    EXPECT_EQ(frames[1].uid.size(), 24u);
    const auto letters = session->heldLetters("bob");
    ASSERT_EQ(letters.size(), 3u);
    // The first entry is a frame although the plain letter has the smaller time, 1, so this list
    // is not sorted by time.
    EXPECT_EQ(textOf(letters[0].uid).substr(0, 16), "qel-classic-held");
    EXPECT_STORE_ERROR(invalid, session->holdClassic(0, "bob", std::nullopt, std::nullopt, bytesOf("l"), Bytes{}));
    // A key may be up to 128 characters long; 129 are refused.
    EXPECT_STORE_ERROR(invalid,
                       session->holdClassic(1, "bob", std::nullopt, std::string(129, 'k'), bytesOf("l"), Bytes{}));
    // A record identifier can be left out, but an empty one is refused.
    EXPECT_STORE_ERROR(invalid, session->holdClassic(1, "bob", Bytes{}, std::nullopt, bytesOf("l"), Bytes{}));
    // One altered frame fails the frame listing, never the plain letters.
    session->db().execute("UPDATE held SET letter = x'00' WHERE at = 3");
    EXPECT_STORE_ERROR(corrupt, session->classicHeld());
    EXPECT_EQ(session->heldLetters("bob").size(), 3u);
}

}  // namespace
}  // namespace qel::testing
