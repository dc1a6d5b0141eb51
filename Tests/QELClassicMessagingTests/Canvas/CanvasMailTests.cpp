// The mailbox's canvas invitations and rooms against a scripted server
// channel and a clock the tests set: letters into the chat's invitation
// book, the trust gate, hosting and entering, and closing.
#include "CanvasMailFixture.h"
#include "QELWire/WireError.h"

#include <asio/bind_cancellation_slot.hpp>
#include <gtest/gtest.h>

#include <chrono>

namespace qel::test {
namespace {

TEST_F(CanvasMailTest, AnInvitationIsBookedNotedAndOfferedOnce) {
    invite(sidOf(1), startMS - 1000);
    const auto offered = runOne(mailbox->canvasInvitation(bob.login));
    ASSERT_TRUE(offered);
    EXPECT_EQ(*offered, (ClassicCanvasInvitation{sidOf(1), false}));
    EXPECT_EQ(notes("Приглашение на общий холст"), 1U);
    // The same invitation again, under a new letter number: it must add neither a row nor a note,
    // but it is still acknowledged. With the first copy and the text letter of SetUp that makes
    // the three acks below.
    invite(sidOf(1), startMS - 1000);
    EXPECT_EQ(notes("Приглашение на общий холст"), 1U);
    const auto stored = book();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fingerprint, bob.bundle.fingerprint);
    EXPECT_TRUE(stored->supported);
    EXPECT_EQ(stored->rows.size(), 1U);
    // Every canvas letter is taken off the server.
    EXPECT_EQ(channel->count("ack"), 3U);

    closed(sidOf(1), startMS);
    EXPECT_FALSE(runOne(mailbox->canvasInvitation(bob.login)));
    // Closing takes the key out of the row and leaves the row in place. Throughout these tests a
    // row with a key is an open invitation and one without is a closed one.
    EXPECT_FALSE(book()->rows[0].key.has_value());
}

// The book belongs to one fingerprint of the contact. Under another it stays in the store but
// offers nothing, and the next letter replaces it instead of adding to it, so the row of sid 1 is
// gone and only sid 2 is left.
TEST_F(CanvasMailTest, ABookKeptForEarlierKeysOfTheContactReadsAsEmpty) {
    invite(sidOf(1), startMS - 1000);
    ASSERT_TRUE(runOne(mailbox->canvasInvitation(bob.login)));
    // The same book, as kept when bob had other keys.
    CanvasInviteBook earlier = *book();
    earlier.fingerprint = std::string(64, 'e');
    const PlainString json = earlier.encode();
    ASSERT_TRUE(runOne(store->saveCanvasData(PlainBytes(json.begin(), json.end()), bob.login, std::nullopt,
                                             std::nullopt)));
    EXPECT_FALSE(runOne(mailbox->canvasInvitation(bob.login)));
    // The next letter starts the book afresh under the current keys.
    invite(sidOf(2), startMS - 500);
    const auto stored = book();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fingerprint, bob.bundle.fingerprint);
    ASSERT_EQ(stored->rows.size(), 1U);
    EXPECT_EQ(stored->rows[0].sid, sidOf(2));
    EXPECT_EQ(runOne(mailbox->canvasInvitation(bob.login)), (ClassicCanvasInvitation{sidOf(2), false}));
}

TEST_F(CanvasMailTest, LettersOutsideTheWindowOrFromUntrustedPeersChangeNothing) {
    // The first letter is one millisecond more than 24 hours old, the second one millisecond more
    // than five minutes ahead of the clock. Both must be dropped without a row or a note.
    invite(sidOf(1), startMS - 86'400'001);
    invite(sidOf(2), startMS + 300'001);
    EXPECT_FALSE(runOne(mailbox->canvasInvitation(bob.login)));
    // Takes away one condition at a time: first bob is a contact but not verified, then verified
    // but not a contact. The letters are timed at the present, so only the trust gate can turn
    // them down.
    trustBob(false, true);
    invite(sidOf(3), startMS);
    trustBob(true, false);
    invite(sidOf(4), startMS);
    const auto stored = book();
    // Either no book at all or an empty one will do.
    EXPECT_TRUE(!stored || stored->rows.empty());
    EXPECT_EQ(notes("Приглашение на общий холст"), 0U);
    // An untrusted peer's invitation surfaces as the trust error.
    trustBob(true, true);
    invite(sidOf(5), startMS);
    // Trust is withdrawn after the invitation was let in, so this shows that the gate is asked
    // again on reading. The caller gets an error and not an empty answer, which would look like no
    // invitation.
    trustBob(false, true);
    EXPECT_EQ(canvasCode(failureOf([](std::shared_ptr<ClassicMailbox> m) -> asio::awaitable<void> {
                  auto op = m->canvasInvitation("bob");
                  (void)co_await std::move(op);
              }(mailbox))),
              CanvasError::Code::trust);
}

// Carol has no chat here and is not a contact. Her letter must not create a chat, yet it is
// acknowledged under its own number, 50.
TEST_F(CanvasMailTest, ALetterFromAStrangerIsConsumedAndStoresNothing) {
    const Bytes json = bytesOf(R"({"k":"canvas","q":1,"f":["canvas-1"],"op":"open","sid":")" + sidOf(1) +
                               R"(","key":")" + secret + R"(","srv":"self"})");
    const auto [id, blob] = carol.seal(alice, Payload::padded(json, carol.login), startMS);
    run(mailbox->receive(letterEvent(50, "direct", carol.login, blob)));
    EXPECT_FALSE(runOne(store->chatExists(carol.login)));
    EXPECT_EQ(channel->acks().back(), 50);
}

// Support follows the newest letter by its own time, not by arrival. After an announcement at +10,
// a plain letter timed +5 arrives later and changes nothing; one timed +20 turns support off and
// moves capabilityAt to +20.
TEST_F(CanvasMailTest, LaterLettersWithoutTheFeatureTurnSupportOff) {
    const Bytes quiet = Payload::textBytes("без холста", false);
    const auto send = [&](std::int64_t at) {
        const auto [id, blob] = bob.seal(alice, Payload::padded(quiet, bob.login), at);
        run(mailbox->receive(letterEvent(++seq, "direct", bob.login, blob, at)));
    };
    invite(sidOf(1), startMS + 10);
    ASSERT_TRUE(book()->supported);
    send(startMS + 5);  // older than the last announcement: kept as it was
    EXPECT_TRUE(book()->supported);
    EXPECT_EQ(book()->capabilityAt, startMS + 10);
    send(startMS + 20);
    EXPECT_FALSE(book()->supported);
    EXPECT_EQ(book()->capabilityAt, startMS + 20);
    // Without support both ways in are refused: hosting a new canvas, and entering sid 1, although
    // it was booked while support was on.
    EXPECT_EQ(canvasCode(opening(std::nullopt)), CanvasError::Code::peerSupport);
    EXPECT_EQ(canvasCode(opening(sidOf(1))), CanvasError::Code::peerSupport);
}

// The letter, the book and the room have to agree: all three carry one sid, and the key sent to
// bob is the key kept in the host's row. If they differed, the two sides could not meet in the
// same room.
TEST_F(CanvasMailTest, HostingSendsOneOpeningLetterAndStartsTheRoom) {
    const auto room = host();
    ASSERT_TRUE(room);
    EXPECT_EQ(room->peerLogin(), bob.login);
    const auto letters = sentLetters();
    ASSERT_EQ(letters.size(), 1U);
    EXPECT_EQ(letters[0]["k"], "canvas");
    EXPECT_EQ(letters[0]["op"], "open");
    EXPECT_EQ(letters[0]["sid"], room->sid());
    EXPECT_EQ(letters[0]["srv"], "self");
    EXPECT_TRUE(letters[0]["base"].is_null());
    EXPECT_EQ(letters[0]["f"], nlohmann::json::array({"canvas-1"}));
    const auto stored = book();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->rows.size(), 1U);
    EXPECT_TRUE(stored->rows[0].host);
    const std::string storedKey(stored->rows[0].key->data(), stored->rows[0].key->size());
    EXPECT_EQ(letters[0]["key"], storedKey);
    // The time of hosting is kept because the wait before the next hosting runs from it, as
    // HostingRules shows.
    EXPECT_EQ(stored->createdAt, startMS);
    EXPECT_EQ(notes("Вы пригласили собеседника на общий холст"), 1U);
    // The ticket was asked for the room's name, never its secret.
    ASSERT_EQ(channel->count("room_ticket"), 1U);
    for (const SeenRequest& r : channel->seen) {
        if (r.op != "room_ticket") continue;
        const std::string name = *r.fields.at("room").stringValue();
        EXPECT_EQ(name.size(), 64U);
        EXPECT_NE(name, storedKey);
    }
    // The true marks an invitation hosted on this side; one received from the peer is offered with
    // false.
    EXPECT_EQ(*runOne(mailbox->canvasInvitation(bob.login)), (ClassicCanvasInvitation{room->sid(), true}));
}

TEST_F(CanvasMailTest, HostingRules) {
    serverRooms = false;
    // The refusal comes before anything is recorded as hosted: the clock does not move, and the
    // hosting that follows succeeds without the two-minute wait.
    EXPECT_EQ(canvasCode(opening(std::nullopt)), CanvasError::Code::unavailable);
    serverRooms = true;
    ASSERT_TRUE(host());
    const std::string first = book()->rows[0].sid;
    // An open invitation holds off the next.
    EXPECT_EQ(accountCode(opening(std::nullopt)), ClassicAccountError::Code::busy);
    run(mailbox->closeCanvas(bob.login, first, false));
    // Closing the first canvas lifts the busy refusal but not the wait, which runs from its
    // creation at startMS. At 119,999 ms hosting is still refused, with capacity; at 120,000 ms it
    // goes through.
    clock->now = startMS + 119'999;
    EXPECT_EQ(canvasCode(opening(std::nullopt)), CanvasError::Code::capacity);
    clock->now = startMS + 120'000;
    EXPECT_NO_THROW(host());
    // The closed row of the first canvas stays in the book beside the new one.
    EXPECT_EQ(book()->rows.size(), 2U);
}

// It makes no difference which side sent the open invitation: either one keeps a new one from
// being made. Asking for a sid the book does not hold is another case and reads as expired, not as
// busy.
TEST_F(CanvasMailTest, AReceivedOpenInvitationHoldsOffHosting) {
    invite(sidOf(1), startMS);
    EXPECT_EQ(accountCode(opening(std::nullopt)), ClassicAccountError::Code::busy);
    EXPECT_EQ(canvasCode(opening(sidOf(2))), CanvasError::Code::expired);
}

// All three invitations are booked; the first two are refused only when they are opened. That sid
// 3 can then be entered shows that a refused entry does not keep the canvas slot.
TEST_F(CanvasMailTest, EnteringChecksTheServerAndTheBackground) {
    run(mailbox->receive(canvasLetter(R"({"k":"canvas","q":1,"f":["canvas-1"],"op":"open","sid":")" + sidOf(1) +
                                          R"(","key":")" + secret + R"(","srv":"other"})",
                                      startMS)));
    EXPECT_EQ(canvasCode(opening(sidOf(1))), CanvasError::Code::unavailable);
    // The server is the right one this time, but base names a background picture by its digest,
    // and no letter in this test has brought such a file.
    run(mailbox->receive(canvasLetter(R"({"k":"canvas","q":1,"f":["canvas-1"],"op":"open","sid":")" + sidOf(2) +
                                          R"(","key":")" + secret + R"(","srv":"self","base":{"sha":")" +
                                          std::string(64, 'b') + R"(","size":10,"w":1600,"h":1200}})",
                                      startMS)));
    EXPECT_EQ(canvasCode(opening(sidOf(2))), CanvasError::Code::background);
    invite(sidOf(3), startMS);
    const auto room = runOne(mailbox->openCanvas(bob.login, sidOf(3)));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->sid(), sidOf(3));
    // A guest's room sends no invitation letter.
    EXPECT_TRUE(sentLetters().empty());
}

// The row is in the book before the letter goes out, so a failed send leaves one behind. It must
// lose its key, or it would go on as an open invitation bob never heard of. createdAt remains, so
// the failed try still counts for the wait, and neither the ticket nor the note, which come later,
// may be there.
TEST_F(CanvasMailTest, AFailedAnnouncementClosesTheNewInvitation) {
    channel->handlers["send"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("offline");
    };
    EXPECT_TRUE(opening(std::nullopt));
    const auto stored = book();
    ASSERT_EQ(stored->rows.size(), 1U);
    EXPECT_FALSE(stored->rows[0].key.has_value());
    EXPECT_EQ(stored->createdAt, startMS);
    EXPECT_EQ(channel->count("room_ticket"), 0U);
    EXPECT_EQ(notes("Вы пригласили собеседника на общий холст"), 0U);
}

// Cancelled while its announcement waits, the new invitation is closed to
// its end all the same: the next opening is not refused as busy and the
// unsent invitation is not offered.
TEST_F(CanvasMailTest, ACancelledAnnouncementClosesTheNewInvitation) {
    // Requests of this kind are now held without an answer, which keeps openCanvas waiting in its
    // announcement.
    channel->parking.insert("send");
    // The signal has to outlive the coroutine that is bound to its slot.
    auto signal = std::make_shared<asio::cancellation_signal>();
    bool ended = false;
    asio::co_spawn(
        io,
        [m = mailbox, peer = bob.login]() -> asio::awaitable<void> {
            auto op = m->openCanvas(peer, std::nullopt);
            (void)co_await std::move(op);
        },
        asio::bind_cancellation_slot(signal->slot(), [&ended](std::exception_ptr) { ended = true; }));
    settle();
    // Shows that the opening got as far as its send. A cancellation before that could find no row
    // in the book, and the test would prove nothing.
    ASSERT_EQ(channel->parked.size(), 1U);
    // Closing the row takes another write to the store, and it has to finish although the
    // coroutine doing it has already been cancelled.
    signal->emit(asio::cancellation_type::terminal);
    settle();
    ASSERT_TRUE(ended);
    const auto stored = book();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->rows.size(), 1U);
    EXPECT_FALSE(stored->rows[0].key.has_value()) << "the unsent invitation stays open";
    EXPECT_FALSE(runOne(mailbox->canvasInvitation(bob.login)).has_value());
    // From here sends are answered again; otherwise the next announcement would be held too. The
    // clock then moves past the two-minute wait, so only a row left open could refuse the hosting.
    channel->parking.clear();
    clock->now = startMS + 120'000;
    EXPECT_NO_THROW(host());
}

// A ticket of 63 characters in place of 64 stops the entry after it has begun. It must leave no
// current room and no slot taken, and the invitation must stay open, since the same sid is entered
// at the end with a good ticket.
TEST_F(CanvasMailTest, ABadTicketFreesTheCanvasSlot) {
    invite(sidOf(1), startMS);
    ticket = std::string(63, 'c');
    const std::exception_ptr error = opening(sidOf(1));
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), WireError);
    EXPECT_FALSE(runOne(mailbox->currentCanvas(bob.login)));
    ticket = std::string(64, 'c');
    canvasSession->canvasScope->reserve(UUID{{4}});  // the slot is free again
    // The slot has to be given back, as the opening below needs it.
    canvasSession->canvasScope->release(UUID{{4}});
    EXPECT_NO_THROW(runOne(mailbox->openCanvas(bob.login, sidOf(1))));
}

// While a room is live, opening its own sid hands back the same object and asks for no second
// ticket. Any other request, for another sid or for a new canvas, is refused as busy.
TEST_F(CanvasMailTest, TheLiveRoomIsReturnedOrRefusesOthers) {
    invite(sidOf(1), startMS);
    // Sid 2 is open as well, so its refusal below comes from the live room and not from a missing
    // invitation, which would read as expired.
    invite(sidOf(2), startMS + 1);
    const auto room = runOne(mailbox->openCanvas(bob.login, sidOf(1)));
    ASSERT_TRUE(room);
    ASSERT_TRUE(canvasSession->canvasScope->current(room->id()));
    const std::size_t tickets = channel->count("room_ticket");
    EXPECT_EQ(runOne(mailbox->openCanvas(bob.login, sidOf(1))), room);
    EXPECT_EQ(channel->count("room_ticket"), tickets);
    EXPECT_EQ(accountCode(opening(sidOf(2))), ClassicAccountError::Code::busy);
    EXPECT_EQ(accountCode(opening(std::nullopt)), ClassicAccountError::Code::busy);
    EXPECT_EQ(runOne(mailbox->currentCanvas(bob.login)), room);
    // Locking the account closes the slot: the room is no longer live.
    canvasSession->canvasScope->close();
    EXPECT_FALSE(runOne(mailbox->currentCanvas(bob.login)));
    // Closing the slot also reaches the room's connection, so the relay stream does not stay open
    // behind a locked account.
    ASSERT_FALSE(streams.empty());
    EXPECT_TRUE(streams.back()->closed);
}

// A room whose relay went away fails by itself and gives the canvas slot
// back: it no longer holds up what waits for the canvas (a group's letter,
// a contact), though the screen still shows it.
TEST_F(CanvasMailTest, ARoomThatFailedByItselfIsNoLongerLive) {
    const auto live = [this] {
        // callOrCanvasLive is a plain call and not a coroutine, so the test has to go onto the
        // mailbox's strand itself to make it.
        return runOne(onStrand(mailbox->strand(), [m = mailbox]() -> asio::awaitable<bool> {
            co_return m->callOrCanvasLive();
        }));
    };
    const auto room = host();
    ASSERT_TRUE(room);
    EXPECT_TRUE(live());
    ASSERT_FALSE(streams.empty());
    // The relay's end goes away and no call to the mailbox follows, so the room has to notice this
    // and release the slot by itself.
    streams.back()->close();
    EXPECT_EQ(runOne(room->snapshot()).phase, ClassicCanvasState::Phase::failed);
    EXPECT_FALSE(live());
}

// The last argument of closeCanvas tells leaving from declining. A guest who passes false leaves
// and keeps the invitation open; with true its key is dropped. Neither sends a letter. For the
// host false is enough: the invitation ends and bob gets a closing letter, which carries the sid
// but no key.
TEST_F(CanvasMailTest, GuestsLeaveOrDeclineAndOnlyTheHostTells) {
    invite(sidOf(1), startMS);
    run(mailbox->closeCanvas(bob.login, sidOf(1), false));
    EXPECT_TRUE(book()->rows[0].key.has_value());
    run(mailbox->closeCanvas(bob.login, sidOf(1), true));
    EXPECT_FALSE(book()->rows[0].key.has_value());
    EXPECT_TRUE(sentLetters().empty());
    // A sid not in the book only leaves the room.
    EXPECT_NO_THROW(run(mailbox->closeCanvas(bob.login, sidOf(9), true)));

    clock->now = startMS + 1;
    // Hosting is possible here because the declined invitation no longer counts as open.
    const auto room = host();
    run(mailbox->closeCanvas(bob.login, room->sid(), false));
    const auto letters = sentLetters();
    ASSERT_EQ(letters.size(), 2U);
    EXPECT_EQ(letters[1]["op"], "closed");
    EXPECT_EQ(letters[1]["sid"], room->sid());
    EXPECT_FALSE(letters[1].contains("key"));
    EXPECT_FALSE(runOne(mailbox->currentCanvas(bob.login)));
}

TEST_F(CanvasMailTest, EightInvitationsNeverCloseTheHostedOne) {
    const auto room = host();
    const std::string hosted = room->sid();
    // Eight invitations of the peer over two admission windows.
    std::int64_t now = startMS;
    // The first six letters arrive at startMS. From i = 6 the clock stands an hour and a
    // millisecond later, so sids 6 and 7 fall into the next window and are not held back by the
    // first six.
    for (int i = 0; i < 8; ++i) {
        if (i == 6) now += hour + 1;
        clock->now = now;
        invite(sidOf(i), now);
    }
    const auto stored = book();
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->find(hosted));
    EXPECT_TRUE(stored->find(hosted)->key.has_value());
    // The hosted invitation and sids 0 to 6 make eight open rows, and sid 7 would be the ninth.
    // Room is made by closing sid 0, the first one received, although the hosted row is older
    // still.
    ASSERT_TRUE(stored->find(sidOf(0)));
    EXPECT_FALSE(stored->find(sidOf(0))->key.has_value());
    EXPECT_TRUE(stored->find(sidOf(7))->key.has_value());
    std::size_t open = 0;
    for (const auto& row : stored->rows) open += row.key ? 1 : 0;
    EXPECT_EQ(open, 8U);

    // The hosted canvas is closed with one letter. As the count covers the whole test, it also
    // shows that closing sid 0 to make room told bob nothing.
    run(mailbox->closeCanvas(bob.login, hosted, false));
    std::size_t closings = 0;
    for (const auto& letter : sentLetters()) closings += letter["op"] == "closed" ? 1 : 0;
    EXPECT_EQ(closings, 1U);
}

// One letter has to end everything on the guest's side: the live room, its stream, the current
// canvas and the offer. The test still holds the room, which goes on answering and reports itself
// closed.
TEST_F(CanvasMailTest, TheHostsClosingLetterEndsTheGuestsRoom) {
    invite(sidOf(1), startMS);
    const auto room = runOne(mailbox->openCanvas(bob.login, sidOf(1)));
    ASSERT_TRUE(room);
    closed(sidOf(1), startMS + 1);
    const ClassicCanvasState state = runOne(room->snapshot());
    EXPECT_EQ(state.phase, ClassicCanvasState::Phase::closed);
    ASSERT_FALSE(streams.empty());
    EXPECT_TRUE(streams.back()->closed);
    EXPECT_FALSE(runOne(mailbox->currentCanvas(bob.login)));
    EXPECT_FALSE(runOne(mailbox->canvasInvitation(bob.login)));
}

// A file letter naming the guest's open invitation in its "canvas" member
// closes it and ends the live room, but only when the letter is a valid
// file; one that merely says "file" changes nothing.
TEST_F(CanvasMailTest, OnlyAValidFileLetterWithTheResultEndsTheInvitation) {
    invite(sidOf(1), startMS);
    const auto room = runOne(mailbox->openCanvas(bob.login, sidOf(1)));
    ASSERT_TRUE(room);
    // The same result goes into every letter below, so only the file's own members decide whether
    // it counts.
    const std::string result = R"("canvas":{"sid":")" + sidOf(1) + R"(","by":["bob"]})";
    const std::string sha(64, 'a'), blob(32, 'b'), key(64, 'e');
    const auto fileLetter = [&](const std::string& members) {
        run(mailbox->receive(canvasLetter(R"({"k":"file",)" + members + "," + result + "}", startMS + 1)));
    };
    // Each entry spoils one member of a file that is otherwise complete: the blob is missing, the
    // digest has 2 characters in place of 64, the size is -1, or the name is missing.
    const struct {
        const char* name;
        std::string members;
    } notFiles[] = {
        {"no blob", R"("name":"a.png","size":10,"sha256":")" + sha + R"(","key":")" + key + R"(")"},
        {"short digest", R"("name":"a.png","size":10,"sha256":"aa","blob":")" + blob + R"(","key":")" + key + R"(")"},
        {"negative size", R"("name":"a.png","size":-1,"sha256":")" + sha + R"(","blob":")" + blob +
                              R"(","key":")" + key + R"(")"},
        {"no name", R"("size":10,"sha256":")" + sha + R"(","blob":")" + blob + R"(","key":")" + key + R"(")"},
    };
    // The cases share one live room, so each must leave it untouched for the next: the key still
    // in the book, the same room current and its phase not closed.
    for (const auto& c : notFiles) {
        SCOPED_TRACE(c.name);
        fileLetter(c.members);
        ASSERT_TRUE(book());
        ASSERT_EQ(book()->rows.size(), 1U);
        EXPECT_TRUE(book()->rows[0].key.has_value());
        EXPECT_EQ(runOne(mailbox->currentCanvas(bob.login)), room);
        EXPECT_NE(runOne(room->snapshot()).phase, ClassicCanvasState::Phase::closed);
    }

    // The same members again, now all present and well formed. This letter closes the row and ends
    // the room just as the host's own closing letter does.
    fileLetter(R"("name":"a.png","size":10,"sha256":")" + sha + R"(","blob":")" + blob + R"(","key":")" + key +
               R"(")");
    EXPECT_FALSE(book()->rows[0].key.has_value());
    EXPECT_EQ(runOne(room->snapshot()).phase, ClassicCanvasState::Phase::closed);
    EXPECT_FALSE(runOne(mailbox->currentCanvas(bob.login)));
    EXPECT_FALSE(runOne(mailbox->canvasInvitation(bob.login)));
}

// canvasAllowed is static and works on the bytes of the vault document, so no mailbox is needed.
// The test starts from an entry that passes, and the table then varies the trust flags, the
// contact mark, the objections or the blocks.
TEST(CanvasAllowed, NeedsATrustedListedUnblockedContact) {
    const std::string fp(64, 'f');
    const auto vault = [&](nlohmann::json entry, nlohmann::json blocks = nullptr) {
        nlohmann::json document{{"contacts", {{"bob", entry}}}};
        // With null the member is left out altogether, so those cases have no blocks in the
        // document.
        if (!blocks.is_null()) document["blocks"] = blocks;
        return bytesOf(document.dump());
    };
    const nlohmann::json good{{"fp", fp}, {"verified", true}, {"contact", true}};
    EXPECT_TRUE(ClassicMailbox::canvasAllowed("bob", fp, vault(good)));
    // Trust belongs to the key and not to the name: the same entry is refused when asked about
    // another fingerprint.
    EXPECT_FALSE(ClassicMailbox::canvasAllowed("bob", std::string(64, 'e'), vault(good)));
    struct Case {
        const char* name;
        nlohmann::json entry;
        nlohmann::json blocks;
        bool allowed;
    };
    // One of verified, proved or confirmed is enough, but contact must be present and true. A
    // conflict, or the fingerprint among the rejected ones, outweighs a verified flag. Blocks come
    // in two shapes, an object keyed by login and a plain list of logins, and both have to be
    // understood.
    const std::vector<Case> cases = {
        {"proved only", {{"fp", fp}, {"proved", true}, {"contact", true}}, nullptr, true},
        {"confirmed only", {{"fp", fp}, {"confirmed", true}, {"contact", true}}, nullptr, true},
        {"no trust flag", {{"fp", fp}, {"contact", true}}, nullptr, false},
        {"a conflict", {{"fp", fp}, {"verified", true}, {"contact", true}, {"conflict", {"x"}}}, nullptr, false},
        {"rejected", {{"fp", fp}, {"verified", true}, {"contact", true}, {"rejected", {fp}}}, nullptr, false},
        {"not a contact", {{"fp", fp}, {"verified", true}}, nullptr, false},
        {"contact false", {{"fp", fp}, {"verified", true}, {"contact", false}}, nullptr, false},
        {"blocked by name", good, {{"bob", true}}, false},
        {"blocked in a list", good, {"carol", "bob"}, false},
        {"others blocked", good, {"carol"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicMailbox::canvasAllowed("bob", fp, vault(c.entry, c.blocks)), c.allowed);
    }
    // A document that cannot be parsed raises an error; it must not be taken for a yes or a no.
    EXPECT_THROW(ClassicMailbox::canvasAllowed("bob", fp, bytesOf("{")), std::exception);
}

// The store on a context of its own: the book's write waits there while the
// test locks the vault.
class CanvasMailApartTest : public CanvasMailTest {
protected:
    // gtest runs SetUp after the constructor, so the flag is in place before the fixture is built.
    CanvasMailApartTest() { storeApart = true; }
};

// A decline whose vault goes (a lock or an update) while its book waits for
// the store leaves the invitation as it was and fails as locked.
TEST_F(CanvasMailApartTest, ADeclineWhoseVaultGoesBeforeTheBookIsWrittenChangesNothing) {
    // Two ways for the borrowed vault to go. The lock ends the borrow and marks the account
    // locked. The update sets the very same document again, so no content changes, yet the decline
    // under way must not carry on with the vault it had.
    const std::pair<const char*, std::function<void(FakeAccount&)>> landings[] = {
        {"lock",
         [](FakeAccount& a) {
             a.endBorrow();
             a.locked = true;
         }},
        {"vault update", [](FakeAccount& a) { a.setDocument(a.document()); }},
    };
    for (const auto& [name, land] : landings) {
        SCOPED_TRACE(name);
        // gtest sets a fixture up once per test. Doing it again by hand gives each landing a fresh
        // account and book, so the lock of the first does not reach the second.
        TearDown();
        SetUp();
        invite(sidOf(1), startMS);
        bool landed = false;
        // The decline borrows the vault right before it writes the book.
        account->onVaultAccess = [&] {
            // The hook only arms the change, which lands later, while the book's write waits for
            // the store. The vault may be asked for more than once, so the check keeps the change
            // from being armed twice or landing again.
            if (landed || whenStoreWaits) return;
            whenStoreWaits = [&] {
                land(*account);
                landed = true;
            };
        };
        const std::exception_ptr error = failureOf(mailbox->closeCanvas(bob.login, sidOf(1), true));
        // The hook refers to locals of this turn of the loop, so it has to go before they do.
        account->onVaultAccess = nullptr;
        // Without this a failure from some other cause could pass for the one being tested.
        EXPECT_TRUE(landed);
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const WireError& e) {
            // Both landings must read as locked, the update too, although the account itself stays
            // unlocked there.
            EXPECT_EQ(e, WireError::locked);
        } catch (...) {
            ADD_FAILURE() << "another error";
        }
        ASSERT_TRUE(book());
        // The key is still in its row, so the decline did not reach the store. The book is read
        // from the store directly, which works with the account locked.
        EXPECT_TRUE(book()->rows[0].key.has_value());
    }
}

}  // namespace
}  // namespace qel::test
