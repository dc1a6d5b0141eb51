/*
 * Exercises the store's sending side against a session from the shared fixture: text and file
 * messages are appended, leave the queue through status changes, and their letters, receipts,
 * cached bundles and file parts are checked afterwards. The first fixture drives the queue and the
 * step that turns a draft into a stored letter, which needs a pinned chat and a matching bundle
 * saved beforehand. The second cuts files into sealed parts, stages parts ahead of their message
 * and completes uploads and downloads. Results are checked through the session's own calls and by
 * counting or altering table rows directly, so a refused call can also be shown to leave nothing
 * behind.
 */
#include "StoreFixture.h"

namespace qel::testing {
namespace {

class OutboxTest : public StoreTest {
protected:
    // Queues a text for "alice" and returns only the record id, which later calls use to find the
    // same queue row. The time passed here also becomes the first attempt time in the schedule, as
    // the schedule test shows with 1.
    Bytes append(const std::string& body, std::int64_t at = 10) {
        return session->appendContent("alice", text(body), at, std::nullopt, SentDraft::matching(), nullptr, nullptr).id;
    }
    // A pinned chat with a cached bundle whose epoch under "rfp" is 4.
    void preparePeer() {
        // The pin set on the chat has to be the same string as the key in the bundle's epoch map.
        // Drafts and commits look for the epoch under that pin, so changing one without the other
        // makes the commits below fail.
        session->updateChat("alice", std::nullopt, std::string("rfp"), ChatKeyState::normal);
        session->saveBundle("alice", CachedBundle{bytesOf("bundle"), std::nullopt, {{"rfp", 4}}}, 1);
    }
    // Defaults match what preparePeer stores, so a test overrides just the value it wants refused.
    // The draft supplies both the row id and the source, which ties the proposal to the state the
    // draft was read from.
    std::optional<Bytes> commit(const OutgoingDraft& draft, const Bytes& proposal, std::uint32_t epoch = 4,
                                const std::string& recipientPin = "rfp") {
        return session->prepareQueuedLetter(draft.id, "owner", "sfp", "alice", recipientPin, epoch, bytesOf("bundle"),
                                            draft.source, proposal);
    }
};

TEST_F(OutboxTest, ScheduleKeepsQueueOrderAcrossRemovals) {
    const Bytes a = append("a", 1), b = append("b", 2), c = append("c", 3);
    // Taking b out of the middle before d is added shows that the order survives a gap: the
    // schedule becomes a, c, d, and d does not slip into b's place.
    session->markSent(b);
    const Bytes d = append("d", 4);
    const auto schedule = session->outgoingSchedule();
    ASSERT_EQ(schedule.size(), 3u);
    EXPECT_EQ(schedule[0], std::make_pair(a, std::int64_t{1}));
    EXPECT_EQ(schedule[1].first, c);
    EXPECT_EQ(schedule[2].first, d);
    // Postponing changes the next attempt time but not the position: c still stands at index 1
    // with time 99. The same call for b answers false, since its row left the queue when it was
    // marked sent.
    EXPECT_TRUE(session->postpone(c, 99));
    EXPECT_EQ(session->outgoingQueue(10)[1].nextAttemptAt, 99);
    EXPECT_FALSE(session->postpone(b, 99));
    EXPECT_EQ(session->queuedPeer(a), "alice");
    EXPECT_FALSE(session->queuedPeer(b));
    // An id of the wrong length is an error, unlike b above, whose well-formed id simply has no
    // queued peer.
    EXPECT_STORE_ERROR(invalid, session->queuedPeer(Bytes(15, 0)));
    // The limit must lie in 1 to 1000, and values outside it are refused rather than clamped.
    EXPECT_STORE_ERROR(invalid, session->outgoingQueue(0));
    EXPECT_STORE_ERROR(invalid, session->outgoingQueue(1001));
}

TEST_F(OutboxTest, StatusMovesAndTheirAnswers) {
    const Bytes id = append("x");
    // A delivery report may arrive while the message is still queued. It moves the status straight
    // past sent, so the late markSent that follows changes nothing and does not pull the status
    // back.
    EXPECT_EQ(session->markDelivered("alice", id, bytesOf("r1"), 5), StatusChange::changed);
    EXPECT_EQ(session->markSent(id), StatusChange::unchanged);
    EXPECT_EQ(session->markSent(idOf(77)), StatusChange::unknown);
    // The receipt is kept even though no message has this id, which is why r2 appears next to r1
    // in the pending list below.
    EXPECT_EQ(session->markDelivered("alice", idOf(77), bytesOf("r2"), 6), StatusChange::unknown);
    EXPECT_EQ(session->pendingReceipts(10), (std::vector<Bytes>{bytesOf("r1"), bytesOf("r2")}));

    const Bytes sent = append("sent");
    EXPECT_EQ(session->markSent(sent), StatusChange::changed);
    // Delivery without a receipt still moves the status and queues nothing to acknowledge.
    EXPECT_EQ(session->markDelivered("alice", sent, std::nullopt, 7), StatusChange::changed);

    const Bytes failed = append("failed");
    // A failure reason may have up to 64 characters. The refused call with 65 must leave the
    // message queued, otherwise the next call could not answer changed.
    EXPECT_STORE_ERROR(invalid, session->markFailed(failed, std::string(65, 'r')));
    EXPECT_EQ(session->markFailed(failed, std::string(64, 'r')), StatusChange::changed);
    EXPECT_EQ(session->record(session->chatID("alice"), failed)->content->failure, std::string(64, 'r'));
    // Failed is final for delivery reports: a later one does not revive the message.
    EXPECT_EQ(session->markDelivered("alice", failed, std::nullopt, 8), StatusChange::unchanged);

    const Bytes dropped = append("dropped");
    EXPECT_EQ(session->dropQueued(dropped), StatusChange::changed);
    EXPECT_EQ(session->record(session->chatID("alice"), dropped)->status, MessageStatus::failed);
    // Four messages were appended and each left by another path: delivered, sent, failed and
    // dropped. All of these must remove the queue row, whatever the final status.
    EXPECT_EQ(count("outbox"), 0);
    EXPECT_STORE_ERROR(invalid, session->markSent(Bytes{}));
    EXPECT_STORE_ERROR(invalid, session->markDelivered("alice", id, Bytes(65, 1), 1));
}

TEST_F(OutboxTest, FaultAfterStatusKeepsTheOldStatus) {
    const Bytes id = append("x");
    // The hook throws once the status has been written but before the call is complete. Status,
    // queue removal and receipt have to be undone together, so the record is still queued, one
    // outbox row remains and no receipt exists.
    session->fault = [](StoreStep step) {
        if (step == StoreStep::afterStatus) throw ChatStoreError(ChatStoreError::Code::backend);
    };
    EXPECT_STORE_ERROR(backend, session->markDelivered("alice", id, bytesOf("r"), 1));
    // The hook is cleared before the state is read, so the checks run on a session that no longer
    // throws.
    session->fault = nullptr;
    EXPECT_EQ(session->record(session->chatID("alice"), id)->status, MessageStatus::queued);
    EXPECT_EQ(count("outbox"), 1);
    EXPECT_EQ(count("receipts"), 0);
}

TEST_F(OutboxTest, CommittedLetterIsBoundAndHandedBackUnchanged) {
    preparePeer();
    const Bytes id = append("hello");
    const auto draft = session->queuedDraft(id);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, "hello");
    EXPECT_EQ(draft->chatPin, "rfp");
    ASSERT_TRUE(draft->cache);
    EXPECT_EQ(commit(*draft, bytesOf("letter-1")), bytesOf("letter-1"));
    // The first committed letter wins. A second proposal for the same row is ignored and the
    // stored bytes come back, so a repeated attempt sends the same letter.
    EXPECT_EQ(commit(*draft, bytesOf("letter-2")), bytesOf("letter-1"));
    // A stored letter is handed back without looking at the bundle passed in.
    EXPECT_EQ(session->prepareQueuedLetter(id, "owner", "sfp", "alice", "rfp", std::nullopt, Bytes(70000, 1),
                                           draft->source, std::nullopt),
              bytesOf("letter-1"));
    const auto again = session->queuedDraft(id);
    // Once a letter is stored, the draft no longer offers the text; the queue entry carries the
    // letter instead.
    EXPECT_FALSE(again->text);
    EXPECT_EQ(session->outgoingQueue(1)[0].letter, bytesOf("letter-1"));
    // Another recipient pin no longer matches the binding.
    EXPECT_STORE_ERROR(invalid, session->prepareQueuedLetter(id, "owner", "sfp", "alice", "other", 4, bytesOf("bundle"),
                                                             again->source, bytesOf("x")));
    // The sender is part of the binding as well, so another owner is refused even though a letter
    // is already stored.
    EXPECT_STORE_ERROR(invalid, session->prepareQueuedLetter(id, "mallory", "sfp", "alice", "rfp", 4,
                                                             bytesOf("bundle"), again->source, bytesOf("x")));
    // A row that is not in the queue gives an empty result instead of an error, so callers must
    // tell the two apart.
    EXPECT_FALSE(session->prepareQueuedLetter(idOf(99), "owner", "sfp", "alice", "rfp", 4, bytesOf("bundle"),
                                              again->source, bytesOf("x")));
}

TEST_F(OutboxTest, CommitRefusesStaleOrMismatchedPreparations) {
    preparePeer();
    const Bytes id = append("hello");
    const OutgoingDraft draft = *session->queuedDraft(id);
    // Each case changes one input of an otherwise valid commit. The calls capture the draft and id
    // by reference, so both must outlive the table.
    struct Case {
        const char* name;
        std::function<std::optional<Bytes>()> call;
        ChatStoreError::Code code;
    } cases[] = {
        {"other epoch", [&] { return commit(draft, bytesOf("l"), 5); }, ChatStoreError::Code::invalid},
        {"other bundle",
         [&] {
             return session->prepareQueuedLetter(id, "owner", "sfp", "alice", "rfp", 4, bytesOf("b2"), draft.source,
                                                 bytesOf("l"));
         },
         ChatStoreError::Code::invalid},
        {"no proposal",
         [&] {
             return session->prepareQueuedLetter(id, "owner", "sfp", "alice", "rfp", 4, bytesOf("bundle"),
                                                 draft.source, std::nullopt);
         },
         ChatStoreError::Code::invalid},
        {"stale source",
         [&] {
             return session->prepareQueuedLetter(id, "owner", "sfp", "alice", "rfp", 4, bytesOf("bundle"),
                                                 bytesOf("old"), bytesOf("l"));
         },
         ChatStoreError::Code::invalid},
        {"oversized", [&] { return commit(draft, Bytes(65537, 1)); }, ChatStoreError::Code::tooLarge},
        {"oversized bundle",
         [&] {
             return session->prepareQueuedLetter(id, "owner", "sfp", "alice", "rfp", 4, Bytes(70000, 1), draft.source,
                                                 bytesOf("l"));
         },
         ChatStoreError::Code::invalid},
    };
    // The absent letter is checked after every case because the cases share one row: a letter
    // stored by mistake would be handed back to the later calls and hide their refusals. An
    // oversized letter answers tooLarge, while an oversized bundle counts as just another mismatch
    // and answers invalid.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeOf([&] { c.call(); }), c.code);
        EXPECT_FALSE(session->outgoingQueue(1)[0].letter);
    }
    // A bundle with its second field filled cannot be used for a draft, although its first field
    // and epoch are the ones accepted before.
    session->saveBundle("alice", CachedBundle{bytesOf("bundle"), bytesOf("pending"), {{"rfp", 4}}}, 2);
    EXPECT_STORE_ERROR(invalid, session->queuedDraft(id));
    // The bundle bytes are again the right ones, but no epoch is listed under "rfp". The draft
    // read earlier does not help: the commit checks the bundle stored now.
    session->saveBundle("alice", CachedBundle{bytesOf("bundle"), std::nullopt, {}}, 3);
    EXPECT_STORE_ERROR(invalid, commit(draft, bytesOf("l")));
}

TEST_F(OutboxTest, UnboundAndDamagedRows) {
    preparePeer();
    const Bytes unbound = append("a");
    // This path stores a letter without naming sender, recipient or pin. The first letter is kept
    // here too, but with nothing to compare against, asking for a draft answers unboundLetter.
    EXPECT_EQ(session->markSealed(unbound, bytesOf("sealed")), bytesOf("sealed"));
    EXPECT_EQ(session->markSealed(unbound, bytesOf("later")), bytesOf("sealed"));
    EXPECT_STORE_ERROR(unboundLetter, session->queuedDraft(unbound));
    // Size limits hold even though a letter is already stored and would otherwise be returned:
    // empty is invalid, and 65537 bytes is one over the limit.
    EXPECT_STORE_ERROR(invalid, session->markSealed(unbound, Bytes{}));
    EXPECT_STORE_ERROR(tooLarge, session->markSealed(unbound, Bytes(65537, 1)));

    const Bytes damaged = append("b");
    // This body is sealed correctly for its own row, so it opens, but its JSON lacks the members
    // an entry needs. The damage therefore shows only when the entry is decoded.
    session->db().run("UPDATE outbox SET sealed = ?2 WHERE id = ?1", [&](SQLiteStatement& s) {
        s.bindBlob(1, damaged);
        s.bindBlob(2, session->sealBytes(bytesOf(R"({"to":"alice"})"), session->outboxAAD(damaged)));
    });
    const Bytes foreign = append("c");
    // Here the associated data belongs to another row, so the seal itself does not open. Together
    // the two rows cover both ways an entry can be unreadable.
    session->db().run("UPDATE outbox SET sealed = ?2 WHERE id = ?1", [&](SQLiteStatement& s) {
        s.bindBlob(1, foreign);
        s.bindBlob(2, session->sealBytes(bytesOf("{}"), bytesOf("qel-ios-outbox-1|other|00")));
    });
    // One unreadable row makes the whole queue read fail. The separate list of unreadable ids is
    // the way out: dropping those rows works without opening them, and the one good row can be
    // read again.
    EXPECT_STORE_ERROR(corrupt, session->outgoingQueue(10));
    EXPECT_EQ(session->unreadableQueue(), (std::vector<Bytes>{damaged, foreign}));
    EXPECT_EQ(session->dropQueued(damaged), StatusChange::changed);
    EXPECT_EQ(session->dropQueued(foreign), StatusChange::changed);
    EXPECT_EQ(session->outgoingQueue(10).size(), 1u);
}

TEST_F(OutboxTest, ReceiptsOldestFirstAndAcceptedOnce) {
    // One letter is reused with no record in it, so the calls store receipts alone. The times 5,
    // 3, 3 are given out of order; the expected order is by time and then by uid: 0x01, 0x02,
    // 0x05.
    IncomingLetter l;
    for (auto [uid, at] : {std::pair{Bytes{0x05}, 5}, {Bytes{0x02}, 3}, {Bytes{0x01}, 3}}) {
        l.uid = uid;
        l.receivedAt = at;
        l.confirm = true;
        storeOne(l);
    }
    l.uid = Bytes{0x05};
    l.receivedAt = 1;
    storeOne(l);  // queued again: the first time stays
    // Had the second time, 1, replaced the first, 0x05 would lead this list. It still comes last,
    // with its original time 5.
    EXPECT_EQ(session->pendingReceipts(2), (std::vector<Bytes>{Bytes{0x01}, Bytes{0x02}}));
    EXPECT_EQ(session->pendingReceipts(256).back(), Bytes{0x05});
    EXPECT_STORE_ERROR(invalid, session->pendingReceipts(0));
    EXPECT_STORE_ERROR(invalid, session->pendingReceipts(257));
    EXPECT_EQ(session->receiptsAccepted({}), 0);
    EXPECT_STORE_ERROR(invalid, session->receiptsAccepted(std::vector<Bytes>(1001, Bytes{0x01})));
    // One overlong uid refuses the whole list, so 0x01 is not removed either and three receipts
    // remain.
    EXPECT_STORE_ERROR(invalid, session->receiptsAccepted({Bytes{0x01}, Bytes(65, 1)}));
    EXPECT_EQ(count("receipts"), 3);
    // The answer counts rows removed, not uids passed: 0x09 is unknown and the second 0x01 finds
    // nothing left, so four uids give 2.
    EXPECT_EQ(session->receiptsAccepted({Bytes{0x01}, Bytes{0x09}, Bytes{0x02}, Bytes{0x01}}), 2);
}

TEST_F(OutboxTest, BundlesLiveUnderKeyedRowKeys) {
    // No cached row is an empty result, while a row that does not open is an error, as shown
    // below.
    EXPECT_FALSE(session->bundle("alice"));
    const CachedBundle entry{bytesOf("b"), std::nullopt, {{"fp", 3}}};
    session->saveBundle("alice", entry, 11);
    // An entry with all its members empty is still stored and read back as a row, distinct from
    // having none.
    session->saveBundle("bob", CachedBundle{}, 12);
    EXPECT_EQ(session->bundle("alice"), (CachedBundleRow{entry, 11}));
    EXPECT_EQ(session->bundle("bob"), (CachedBundleRow{CachedBundle{}, 12}));
    EXPECT_EQ(count("bundles"), 2);
    EXPECT_EQ(*session->db().integer("SELECT count(*) FROM bundles WHERE row_key = ?1",
                                     [&](SQLiteStatement& s) { s.bindBlob(1, session->bundleRowKey("alice")); }),
              1);
    // Alice's body copied under Bob's row key does not open there.
    session->db().execute("UPDATE bundles SET sealed = (SELECT sealed FROM bundles WHERE at = 11) WHERE at = 12");
    EXPECT_STORE_ERROR(corrupt, session->bundle("bob"));
    // Saving replaces a row that cannot be opened, so a damaged cache entry is repaired by
    // fetching again.
    session->saveBundle("bob", CachedBundle{}, 13);
    EXPECT_EQ(session->bundle("bob")->fetchedAt, 13);
    EXPECT_TRUE(session->removeBundle("alice"));
    EXPECT_FALSE(session->removeBundle("alice"));
    // An uppercase letter and a two-letter login are both refused by reading, saving and removing
    // alike, before any row is concerned.
    for (const char* login : {"Alice", "al"}) {
        SCOPED_TRACE(login);
        EXPECT_STORE_ERROR(invalid, session->bundle(login));
        EXPECT_STORE_ERROR(invalid, session->saveBundle(login, entry, 1));
        EXPECT_STORE_ERROR(invalid, session->removeBundle(login));
    }
}

// A bundle row read before is opened again once its stored bytes change: a
// new entry reads as itself and a damaged one is refused.
TEST_F(OutboxTest, BundleReadAgainFollowsTheStoredRow) {
    const CachedBundle first{bytesOf("first"), std::nullopt, {{"fp", 1}}};
    const CachedBundle second{bytesOf("second"), bytesOf("pending"), {{"fp", 2}}};
    session->saveBundle("alice", first, 1);
    EXPECT_EQ(session->bundle("alice"), (CachedBundleRow{first, 1}));
    // The repeated read must give the same answer as the first, with the stored row unchanged in
    // between.
    EXPECT_EQ(session->bundle("alice"), (CachedBundleRow{first, 1}));
    session->saveBundle("alice", second, 2);
    EXPECT_EQ(session->bundle("alice"), (CachedBundleRow{second, 2}));
    Bytes sealed;
    session->db().run("SELECT sealed FROM bundles", [](SQLiteStatement&) {},
                      [&](SQLiteStatement& s) { sealed = s.blob(0); });
    // Taking the last byte of an empty vector would be undefined, so the test stops here if the
    // query returned nothing.
    ASSERT_FALSE(sealed.empty());
    // Flipping a single bit keeps the length the same, so only the content of the sealed bytes can
    // reveal the change.
    sealed.back() ^= 1;
    session->db().run("UPDATE bundles SET sealed = ?1", [&](SQLiteStatement& s) { s.bindBlob(1, sealed); });
    EXPECT_STORE_ERROR(corrupt, session->bundle("alice"));
    session->saveBundle("alice", first, 3);
    EXPECT_TRUE(session->removeBundle("alice"));
    EXPECT_FALSE(session->bundle("alice"));
}

class FilesTest : public StoreTest {
protected:
    Bytes append(const std::string& body) {
        return session->appendContent("alice", text(body), 10, std::nullopt, SentDraft::matching(), nullptr, nullptr).id;
    }
    OutgoingMessage sendFile(const Bytes& data) {
        return session->appendFile("alice", fileContent(bytesOf("descriptor")), 10, PlainBytes(data.begin(), data.end()));
    }
    // Joins the parts from index 0 until the expected length is reached. Part 0 is read even for
    // an empty file, which has one empty part. A file of exactly 65536 bytes stops after part 0,
    // because asking for part 1 would throw.
    Bytes readWhole(const ChatID& chat, const Bytes& id, RecordDirection direction, std::size_t length) {
        Bytes out;
        for (std::int64_t part = 0; out.size() < length || part == 0; ++part) {
            const PlainBytes chunk = session->filePart(chat, id, direction, part);
            out.insert(out.end(), chunk.begin(), chunk.end());
            // A part shorter than the full size is the last one. Without this stop, a file that
            // came back too short would run past its end and throw instead of failing the
            // comparison.
            if (chunk.size() < 65536) break;
        }
        return out;
    }
};

TEST_F(FilesTest, WholeFilesAreCutIntoSealedParts) {
    // Lengths sit at the edges of the 65536-byte part: empty still takes one part, an exact fit
    // takes one, and one byte more takes two. 200000 bytes fill three parts and leave 3392 bytes
    // for a fourth.
    struct Case {
        std::size_t length;
        std::int64_t parts;
    } cases[] = {{0, 1}, {65536, 1}, {65537, 2}, {200000, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes data(c.length);
        // A varying pattern makes shifted or wrongly ordered bytes visible within a part, which
        // constant filling would not.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        const auto message = sendFile(data);
        EXPECT_EQ(*session->db().integer("SELECT count(*) FROM classic_files WHERE id = ?1",
                                         [&](SQLiteStatement& s) { s.bindBlob(1, message.id); }),
                  c.parts);
        EXPECT_TRUE(session->hasFile(message.chat, message.id));
        const auto lastSealed = session->db().integer(
            "SELECT length(sealed) FROM classic_files WHERE id = ?1 ORDER BY part DESC LIMIT 1",
            [&](SQLiteStatement& s) { s.bindBlob(1, message.id); });
        // Subtracting one before the remainder makes an exact fit count as a full part: 65536
        // gives 65535 + 1 = 65536 rather than 0, and 65537 gives 1. Zero is handled apart because
        // the unsigned subtraction would wrap. Sealing adds 28 bytes to each part, so the last row
        // for 65537 holds 29.
        const std::size_t tail = c.length == 0 ? 0 : (c.length - 1) % 65536 + 1;
        EXPECT_EQ(lastSealed, static_cast<std::int64_t>(tail + 28));
        EXPECT_EQ(readWhole(message.chat, message.id, RecordDirection::outgoing, c.length), data);
        // The direction belongs to a part's identity, so the same id read as incoming is refused.
        // An index just past the last part is corrupt, whereas 262144 lies outside the permitted
        // range and is invalid.
        EXPECT_STORE_ERROR(corrupt, session->filePart(message.chat, message.id, RecordDirection::incoming, 0));
        EXPECT_STORE_ERROR(corrupt, session->filePart(message.chat, message.id, RecordDirection::outgoing, c.parts));
        EXPECT_STORE_ERROR(invalid, session->filePart(message.chat, message.id, RecordDirection::outgoing, 262144));
    }
}

TEST_F(FilesTest, OversizedOrMalformedFilesLeaveNothing) {
    // One byte over 32 MiB.
    EXPECT_STORE_ERROR(tooLarge, sendFile(Bytes(33554433, 0)));
    MessageContent noPayload = fileContent(bytesOf("d"));
    noPayload.payload.reset();
    EXPECT_STORE_ERROR(invalid, session->appendFile("alice", noPayload, 1, PlainBytes{1}));
    MessageContent badReply = fileContent(bytesOf("d"));
    badReply.reply = std::string(32, 'A');
    EXPECT_STORE_ERROR(invalid, session->appendFile("alice", badReply, 1, PlainBytes{1}));
    MessageContent longName = fileContent(bytesOf("d"), std::string(70000, 'n'));
    EXPECT_STORE_ERROR(tooLarge, session->appendFile("alice", longName, 1, PlainBytes{1}));
    IncomingLetter letter;
    // The same overlong name is refused on the receiving side, so the limit does not depend on who
    // wrote the content.
    letter.record = IncomingRecord{"alice", idOf(1), RecordDirection::incoming, 1, longName, true};
    EXPECT_STORE_ERROR(tooLarge, session->storeIncoming({letter}));
    // The sum is zero only if all four tables are empty. Even the chat row, which a successful
    // send would create, must not remain.
    EXPECT_EQ(count("records") + count("outbox") + count("classic_files") + count("chats"), 0);
}

TEST_F(FilesTest, StagingChecksAndTheSweep) {
    const ChatID chat = session->chatID("alice");
    const Bytes id = session->newRecordID();
    const Bytes part(10, 1);
    // One call takes 1 to 64 parts of 1 to 65536 bytes each, starting at index 1 or later, since
    // part 0 is written with the message itself.
    struct Case {
        const char* name;
        Bytes id;
        std::int64_t first;
        std::vector<Bytes> parts;
    } cases[] = {
        {"65 parts", id, 1, std::vector<Bytes>(65, part)},
        {"empty part", id, 1, {Bytes{}}},
        {"oversized part", id, 1, {Bytes(65537, 1)}},
        {"first 0", id, 0, {part}},
        {"past the last index", id, 262081, std::vector<Bytes>(64, part)},
        {"short id", Bytes(15, 1), 1, {part}},
        {"no parts", id, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STORE_ERROR(invalid, session->stageFileParts(chat, c.id, RecordDirection::outgoing, c.first, c.parts));
    }
    EXPECT_EQ(count("classic_files"), 0);
    // The highest permitted index is 262143. Starting at 262080, 64 parts end exactly there; the
    // refused case starting at 262081 would end at 262144.
    EXPECT_NO_THROW(session->stageFileParts(chat, id, RecordDirection::outgoing, 262080, std::vector<Bytes>(64, part)));
    const Bytes other = session->newRecordID();
    session->stageFileParts(chat, other, RecordDirection::outgoing, 1, std::vector<Bytes>(10, part));
    // Staged parts do not count as a file while part 0 is absent.
    EXPECT_FALSE(session->hasFile(chat, other));
    const auto complete = sendFile(Bytes(70000, 3));
    // The sweep counts files, not parts: 74 rows go, yet the answer is 2. The complete file of
    // 70000 bytes keeps its two rows.
    EXPECT_EQ(session->sweepIncompleteFiles(), 2);
    EXPECT_EQ(session->sweepIncompleteFiles(), 0);
    EXPECT_EQ(count("classic_files"), 2);
    EXPECT_TRUE(session->hasFile(complete.chat, complete.id));
}

TEST_F(FilesTest, StagedPartsWithoutARecordAreGoneAfterReopening) {
    const ChatID chat = session->chatID("alice");
    session->stageFileParts(chat, session->newRecordID(), RecordDirection::outgoing, 1, {Bytes(100, 1)});
    // Reopening clears staged parts without an explicit sweep, so a staged send cannot be
    // continued across a restart of the store.
    reopen();
    EXPECT_EQ(count("classic_files"), 0);
}

TEST_F(FilesTest, StagedSendCompletesWithPartZero) {
    const ChatID chat = session->chatID("alice");
    const Bytes id = session->newRecordID();
    // Later parts go in first as indexes 1 and 2. Appending the message then supplies part 0,
    // which makes the file and its record appear together under the id chosen beforehand.
    session->stageFileParts(chat, id, RecordDirection::outgoing, 1, {Bytes(65536, 1), Bytes(5, 2)});
    const auto message = session->appendStagedFile("alice", fileContent(bytesOf("d")), 5, id, Bytes(65536, 0));
    EXPECT_EQ(message.id, id);
    EXPECT_TRUE(session->hasFile(chat, id));
    EXPECT_EQ(session->filePart(chat, id, RecordDirection::outgoing, 2), PlainBytes(5, 2));
    EXPECT_EQ(session->filePayload(chat, id, RecordDirection::outgoing), PlainBytes{'d'});
    // An id that already has a message cannot be used for another staged send.
    EXPECT_STORE_ERROR(invalid, session->appendStagedFile("alice", fileContent(bytesOf("d")), 5, id, Bytes{}));
    EXPECT_STORE_ERROR(invalid,
                       session->appendStagedFile("alice", fileContent(bytesOf("d")), 5, idOf(3), Bytes(65537, 0)));
    session->deleteFileParts(chat.bytes(), id);
    EXPECT_FALSE(session->hasFile(chat, id));
    EXPECT_EQ(count("classic_files"), 0);
}

TEST_F(FilesTest, DownloadsCompleteOnceUnderTheMatchingPayload) {
    IncomingLetter letter;
    letter.receivedAt = 5;
    letter.record = IncomingRecord{"alice", idOf(1), RecordDirection::incoming, 5, fileContent(bytesOf("remote")), true};
    storeOne(letter);
    const ChatID chat = session->chatID("alice");
    // The payload passed in must equal the one in the stored record, so bytes fetched for a
    // different descriptor are not kept under this message.
    EXPECT_STORE_ERROR(invalid, session->keepDownloaded(chat, idOf(1), bytesOf("other"), Bytes(10, 1)));
    session->keepDownloaded(chat, idOf(1), bytesOf("remote"), Bytes(10, 1));
    // A second completion is accepted without error but ignored: part 0 still holds the first ten
    // bytes.
    session->keepDownloaded(chat, idOf(1), bytesOf("remote"), Bytes(20, 2));
    EXPECT_EQ(session->filePart(chat, idOf(1), RecordDirection::incoming, 0), PlainBytes(10, 1));

    letter.record->id = idOf(2);
    storeOne(letter);
    session->stageFileParts(chat, idOf(2, 16), RecordDirection::incoming, 1, {Bytes(3, 3)});
    EXPECT_FALSE(session->hasFile(chat, idOf(2)));
    // Part 0 may be empty even when a later part holds data; its presence is what marks the file
    // complete.
    session->finishStagedDownload(chat, idOf(2), bytesOf("remote"), Bytes{});
    EXPECT_TRUE(session->hasFile(chat, idOf(2)));
    EXPECT_EQ(session->filePart(chat, idOf(2), RecordDirection::incoming, 0), PlainBytes{});
    EXPECT_STORE_ERROR(invalid, session->finishStagedDownload(chat, idOf(2), bytesOf("remote"), Bytes(65537, 0)));
}

// A text's bytes as the store hands a file's descriptor back.
PlainBytes plain(std::string_view text) { return PlainBytes(text.begin(), text.end()); }

TEST_F(FilesTest, UploadAttemptsAndRetry) {
    const auto message = sendFile(Bytes(100, 1));
    OutgoingDraft draft = *session->queuedDraft(message.id);
    EXPECT_EQ(draft.attachment, plain("descriptor"));
    // The count rises to 3 and stays there on the fourth failure. The draft is read again after
    // each one so that the next call works from the current row.
    for (std::int64_t expected : {1, 2, 3, 3}) {
        EXPECT_EQ(session->failedFileAttempt(draft), expected);
        draft = *session->queuedDraft(message.id);
    }
    // This copy keeps the state from before the upload. Once the payload is replaced it no longer
    // matches the row, so a late failure report from the old attempt cannot count against the new
    // one.
    const OutgoingDraft stale = draft;
    session->uploaded(draft, bytesOf("uploaded"));
    EXPECT_STORE_ERROR(invalid, session->failedFileAttempt(stale));
    draft = *session->queuedDraft(message.id);
    EXPECT_EQ(draft.attachment, plain("uploaded"));
    // A successful upload starts the count afresh, so this failure is number 1 and not another 3.
    EXPECT_EQ(session->failedFileAttempt(draft), 1);

    // Retry is for failed messages only; this one is still queued, so even the right current
    // payload is refused.
    EXPECT_STORE_ERROR(invalid, session->retryFile(message.chat, message.id, bytesOf("uploaded"), bytesOf("new")));
    ASSERT_EQ(session->markFailed(message.id, "upload"), StatusChange::changed);
    // Queued between the failure and the retry, this text shows where the retried file goes: to
    // the end, behind messages added in the meantime.
    const Bytes other = append("later");
    // The caller must name the payload it believes is stored. A wrong one is refused and leaves
    // the record failed, so the correct retry below still works.
    EXPECT_STORE_ERROR(invalid, session->retryFile(message.chat, message.id, bytesOf("wrong"), bytesOf("new")));
    session->retryFile(message.chat, message.id, bytesOf("uploaded"), bytesOf("new"));
    const auto schedule = session->outgoingSchedule();
    ASSERT_EQ(schedule.size(), 2u);
    EXPECT_EQ(schedule[0].first, other);
    EXPECT_EQ(schedule[1].first, message.id);
    // The retry resets the record along with the queue: the status is queued again, the old
    // failure reason is gone and the new payload has replaced the uploaded one.
    const auto record = session->record(message.chat, message.id);
    EXPECT_EQ(record->status, MessageStatus::queued);
    EXPECT_FALSE(record->content->failure);
    EXPECT_EQ(record->content->payload, (PlainBytes{'n', 'e', 'w'}));
}



}  // namespace
}  // namespace qel::testing
