// The leader's mailbox steps over substitutes: refusal texts of group asks,
// key letters and withheld members, roster versions written only over the
// roster they were planned on, key renewal on the fake clock, and reactions
// written only while the vault they were sealed from is current; leaving
// and deleting, which end the group here only once the server took them.

#include "../Membership/GroupMemberFixture.h"
#include "GroupLeadProbe.h"

#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"

#include <gtest/gtest.h>

#include <limits>

namespace qel::test {
namespace {

using Probe = ClassicGroupLeadProbe;

// Each test seats alice in the group, scripts the server's answers through channel->handlers, and
// drives the mailbox through Probe or its public methods. It then checks the outcome in the vault
// document, in the channel's log of requests and in the group's chat file, so a step that answers
// correctly but writes or sends too much still fails.
class GroupLeadTest : public GroupMemberTest {
protected:
    // Turns a caught failure into one string, so a single EXPECT_EQ checks both the type and the
    // text. An exception of another type comes back as "another error", which matches no expected
    // text and shows up in the test output.
    template <class Error>
    std::string messageOf(const std::exception_ptr& error) {
        try {
            // rethrow_exception must not be given a null pointer, so a null error skips the throw
            // and falls through to "no error" at the end.
            if (error) std::rethrow_exception(error);
        } catch (const Error& e) {
            // The handler for Error stands before the one for std::exception: the first matching
            // handler wins, so the general one would swallow an Error derived from it.
            return e.message();
        } catch (const std::exception& other) {
            return std::string("another error: ") + other.what();
        } catch (...) {
            return "another error";
        }
        return "no error";
    }
    // Copies the logged requests with this op in the order they were made. The log covers the
    // whole test, so indexes and sizes count from its start, and refused requests are included.
    std::vector<SeenRequest> requests(const std::string& op) const {
        std::vector<SeenRequest> out;
        for (const SeenRequest& r : channel->seen) {
            if (r.op == op) out.push_back(r);
        }
        return out;
    }
    // Bob and carol pinned as confirmed contacts.
    void pinMembers() {
        // The document is read, changed and set back as a whole, so anything written to the vault
        // between the two calls would be lost. The fp of each contact is the fingerprint of that
        // person's own bundle, which lets key letters addressed to that fingerprint go out.
        nlohmann::json document = account->document();
        for (const Person* p : {&bob, &carol}) {
            document["contacts"][p->login] = {{"fp", p->bundle.fingerprint}, {"verified", false}, {"proved", false},
                                              {"confirmed", true}, {"contact", true}};
        }
        account->setDocument(document);
    }
    // Sets the answer to group_info: alice as owner and bob as member, with carol added on
    // request. Leaving her out plays a member who has gone from the server while the signed roster
    // in the seat still names her.
    void serverLists(std::int64_t epoch, bool withCarol) {
        std::string members = R"({"members":[{"login":"alice","role":"owner","state":"member"},)"
                              R"({"login":"bob","role":"member","state":"member"})";
        // The list is left open above so that carol can be appended; the closing brackets come
        // with the answerInfo call.
        if (withCarol) members += R"(,{"login":"carol","role":"member","state":"member"})";
        answerInfo(epoch, members + "]}");
    }
};

TEST_F(GroupLeadTest, AskTurnsRefusalCodesIntoTexts) {
    struct Case {
        std::string code;
        std::map<std::string, std::string> texts;
        std::set<std::string> passing;
        std::optional<std::string> shown;  // none: no reply and no error
    };
    // The first row shows that a passing code wins over a text given for the same code. The two
    // busy rows show that the caller's text wins over the built-in one. Without a text, busy and
    // auth read as a lost connection, and a code with no meaning here gets the general refusal.
    const std::vector<Case> cases = {
        {"gone", {{"gone", "текст"}}, {"gone"}, std::nullopt},
        {"busy", {{"busy", "занято"}}, {}, "занято"},
        {"busy", {}, {}, "Нет связи с сервером — повторите, когда появится"},
        {"auth", {}, {}, "Нет связи с сервером — повторите, когда появится"},
        {"odd", {{"other", "нет"}}, {}, "Не удалось выполнить запрос — повторите позже"},
    };
    for (const Case& c : cases) {
        // The handler stays registered after this turn of the loop, so it holds its own copy of
        // the code and not a reference into the loop.
        const std::string code = c.code;
        channel->handlers["group_test"] = [code](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
            throw refused(code);
        };
        std::optional<Reply> reply;
        std::exception_ptr error;
        try {
            reply = runOne(Probe::ask(*mailbox, "group_test", c.texts, c.passing));
        } catch (...) {
            error = std::current_exception();
        }
        // A passing code must leave both variables empty: the caller sees an absent reply and
        // decides for itself, without catching anything.
        if (!c.shown) {
            EXPECT_FALSE(error) << c.code;
            EXPECT_FALSE(reply) << c.code;
        } else {
            EXPECT_EQ(messageOf<ClassicGroupRefusal>(error), *c.shown) << c.code;
        }
    }
}

TEST_F(GroupLeadTest, KeyLettersGoOneByOneAndTroubleBecomesTheNotice) {
    putSeat(seatJSON());
    pinMembers();
    nlohmann::json seat = seatNow();
    // An earlier mark on carol, so that the test can see a delivered letter clear it. The seat is
    // read again first because pinMembers has just set the document.
    seat["withheld"] = {{"carol", "changed"}};
    putSeat(seat);
    // Bob comes first among the targets and is refused. Carol's letter must still go out, so one
    // failed delivery does not end the round.
    channel->handlers["send"] = [this](const ChannelRequest& request, const std::optional<Bytes>&) -> Reply {
        if (*request.fields().at("to").stringValue() == bob.login) throw refused("full");
        return okReply();
    };
    const std::vector<GroupKeyTarget> targets = {{bob.login, bob.bundle.fingerprint},
                                                 {carol.login, carol.bundle.fingerprint}};
    const std::vector<std::string> reached =
        runOne(Probe::letters(*mailbox, group, targets, R"({"k":"group-key","group":"x"})"));
    // The result names the logins whose letter the server took. Bob is missing from it, and his
    // refusal code ends up in the notice.
    EXPECT_EQ(reached, std::vector<std::string>{carol.login});
    EXPECT_EQ(Probe::notice(*mailbox), "Ключ группы не доставлен @bob: full");
    EXPECT_FALSE(seatNow().contains("withheld"));
    const auto sends = requests("send");
    // Two sends are logged although one was refused, since the log records what was asked and not
    // what was accepted.
    ASSERT_EQ(sends.size(), 2U);
    EXPECT_EQ(sends[0].priority, ChannelPriority::letters);

    // A member whose bundle carries another key than the roster's is withheld.
    const std::vector<std::string> none =
        runOne(Probe::letters(*mailbox, group, {{carol.login, std::string(64, 'f')}}, R"({"k":"group-key"})"));
    EXPECT_TRUE(none.empty());
    // The count is still two: the fingerprints are compared before sending, so carol's letter
    // never reaches the server and the mark is written instead.
    EXPECT_EQ(requests("send").size(), 2U);
    EXPECT_EQ(seatNow()["withheld"], (nlohmann::json{{"carol", "changed"}}));
    EXPECT_EQ(Probe::notice(*mailbox), "Ключ группы не отправлен @carol: ключи сменились — сверьте их");

    // No targets: nothing written, the notice stays.
    const int updates = account->updates;
    EXPECT_TRUE(runOne(Probe::letters(*mailbox, group, {}, R"({"k":"group-key"})")).empty());
    // An empty target list must not touch the vault at all, not even to write the same content
    // back, which the update counter would show.
    EXPECT_EQ(account->updates, updates);
    EXPECT_EQ(Probe::notice(*mailbox), "Ключ группы не отправлен @carol: ключи сменились — сверьте их");
}

TEST_F(GroupLeadTest, WithholdingRecordsEveryLoginAndNamesTheLastReason) {
    putSeat(seatJSON());
    // Two reasons are mixed on purpose. The vault keeps all three logins with their own reasons,
    // while the notice has room for one reason: it is the last one, unconfirmed, and it gathers
    // amy and zoe but leaves out bob, whose reason is changed.
    run(Probe::withhold(*mailbox, group, {{"amy", "unconfirmed"}, {"bob", "changed"}, {"zoe", "unconfirmed"}}));
    EXPECT_EQ(seatNow()["withheld"],
              (nlohmann::json{{"amy", "unconfirmed"}, {"bob", "changed"}, {"zoe", "unconfirmed"}}));
    EXPECT_EQ(Probe::notice(*mailbox), "Ключ группы не отправлен @amy, @zoe: ключи не подтверждены");
}

TEST_F(GroupLeadTest, IssueWritesTheDropAndAnnouncesTheRosterOnce) {
    putSeat(seatJSON());
    GroupRosterChange change;
    change.drop = {carol.login};
    change.left = {carol.login, bob.login};
    const GroupRosterSnapshot now = runOne(Probe::issue(*mailbox, group, change));
    EXPECT_FALSE(now.members.contains(carol.login));
    // The new roster version carries the next sequence number. The snapshot returned here is
    // compared below with the one parsed back from the vault, so the caller is not handed a roster
    // that was never stored.
    EXPECT_EQ(now.seq, 2);
    const std::optional<GroupRosterState> stored = GroupRosterState::fromJSON(GroupJSON::parse(seatNow().dump()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->roster.snapshot(), now);
    EXPECT_EQ(posts().size(), 1U);

    // Nothing to change, no secret: nothing is written or posted.
    const int updates = account->updates;
    // An empty change returns the current snapshot as it is. Writing it anyway would use up a
    // sequence number and announce a version that says nothing new.
    EXPECT_EQ(runOne(Probe::issue(*mailbox, group, GroupRosterChange{})), now);
    EXPECT_EQ(account->updates, updates);
    EXPECT_EQ(posts().size(), 1U);
}

TEST_F(GroupLeadTest, IssueStopsWhenTheRosterChangedUnderItsWrite) {
    putSeat(seatJSON());
    GroupRosterChange change;
    change.drop = {carol.login};
    // With holding set, the vault write waits until release() is called. That opens the gap
    // between planning a roster and storing it, where another version can slip in.
    account->holding = true;
    std::exception_ptr failure;
    bool done = false;
    // Spawned by hand and not through runOne, because the test has to act while the coroutine is
    // still waiting on its write. The completion handler stores the outcome for the checks after
    // release().
    asio::co_spawn(io, Probe::issue(*mailbox, group, change), [&](std::exception_ptr e, GroupRosterSnapshot) {
        failure = e;
        done = true;
    });
    settle();
    ASSERT_FALSE(done);
    // Another version lands in the vault while the write waits.
    nlohmann::json other = nlohmann::json::parse(rosterState(5).json().text(GroupJSON::vaultForm));
    // Lays the fields of version 5 over the seat and keeps the seat's other fields, as another
    // writer's finished update would look.
    nlohmann::json seat = seatNow();
    for (const auto& [key, value] : other.items()) seat[key] = value;
    putSeat(seat);
    // Taken after the other version is in place, so the comparison below proves that the held
    // write changed nothing and the newer roster survived.
    const nlohmann::json before = seatNow();
    account->release();
    settle();
    ASSERT_TRUE(done);
    EXPECT_EQ(messageOf<ClassicGroupRefusal>(failure), "Не удалось выполнить запрос — повторите позже");
    EXPECT_EQ(seatNow(), before);
    // The stop has to come before anything leaves: a posted roster or a sent key for a version the
    // vault does not hold could not be taken back.
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(channel->count("send"), 0U);
}

TEST_F(GroupLeadTest, RenewalDropsTheDepartedSendsKeysAndAnnouncesOnTheClock) {
    putSeat(seatJSON());
    pinMembers();
    serverLists(1, false);
    run(Probe::mark(*mailbox, group, std::nullopt));
    EXPECT_EQ(seatNow()["rekey"], 1);
    // The clock runs in milliseconds and the vault keeps whole seconds, so the due time is the
    // current second plus five.
    EXPECT_EQ(seatNow()["rekey_after"], clock->now / 1000 + 5);

    // Not yet due: nothing is asked and the timer is armed.
    run(Probe::renew(*mailbox));
    EXPECT_EQ(channel->count("group_info"), 0U);
    EXPECT_TRUE(Probe::timerArmed(*mailbox));
    // The timer waits 6000 ms, longer than the five seconds, which makes up for the fraction lost
    // in the division. For example, marked at 10,900 ms the group is due at second 15, and the
    // timer fires at 16,900 ms, in second 16.
    EXPECT_EQ(clock->pending().back(), std::int64_t{6000});

    // The time is moved before the timer fires, so that the pass it starts finds the group due. In
    // the other order it would find it early, as above.
    clock->now += 6000;
    clock->fire(std::int64_t{6000});
    settle();
    EXPECT_FALSE(Probe::timerArmed(*mailbox));
    // The timer's pass may already have done the work, in which case this one finds nothing to
    // renew. The single letter, epoch request and post checked below hold that the renewal ran
    // once.
    run(Probe::renew(*mailbox));

    // Carol left the server: the owner drops her, gives bob the key of
    // epoch 2 and announces it.
    const auto sends = requests("send");
    ASSERT_EQ(sends.size(), 1U) << seatNow().dump() << " " << Probe::notice(*mailbox).value_or("");
    EXPECT_EQ(*sends[0].fields.at("to").stringValue(), bob.login);
    const auto epochs = requests("group_epoch");
    ASSERT_EQ(epochs.size(), 1U);
    EXPECT_EQ(epochs[0].fields.at("epoch").integerValue(), 2);
    const nlohmann::json seat = seatNow();
    EXPECT_TRUE(seat["secrets"].contains("2"));
    // The key of epoch 2 must be a new one. Carol still holds the secret of epoch 1, so carrying
    // it over would leave her able to read on.
    EXPECT_NE(seat["secrets"]["2"], seat["secrets"]["1"]);
    // The mark and the prepared key go away once the server has taken the epoch. A mark left
    // behind would start another renewal, and a leftover next would keep a key that is already
    // stored under its epoch.
    EXPECT_FALSE(seat.contains("rekey"));
    EXPECT_FALSE(seat.contains("next"));
    EXPECT_FALSE(seat["roster"]["members"].contains("carol"));
    EXPECT_EQ(posts().size(), 1U);
    EXPECT_FALSE(Probe::timerArmed(*mailbox));
}

TEST_F(GroupLeadTest, AStaleAnnouncementAfterAnotherLeaderRenewedSettlesTheMark) {
    putSeat(seatJSON());
    pinMembers();
    serverLists(1, true);
    run(Probe::mark(*mailbox, group, std::nullopt));
    clock->now += 6000;
    // Plays another leader who was faster: by the time the announcement is refused as stale, the
    // server already reports epoch 2. The renewal can learn this by asking for the group again.
    channel->handlers["group_epoch"] = [this](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        serverLists(2, true);
        throw refused("stale");
    };
    run(Probe::renew(*mailbox));
    EXPECT_EQ(channel->count("group_epoch"), 1U);
    const nlohmann::json seat = seatNow();
    // The mark was set for epoch 1 and the server is now at 2, so the wish for a newer key is
    // fulfilled and the mark goes. The key made here is not stored under 2, because that epoch
    // belongs to the other leader's key.
    EXPECT_FALSE(seat.contains("rekey"));
    EXPECT_FALSE(seat["secrets"].contains("2"));
    // Both keeping members got the key once; nothing is sent again.
    EXPECT_EQ(channel->count("send"), 2U);

    // The pass the marking asked for found the group not yet due and armed
    // the timer; it fires once, and its pass finds nothing left to renew.
    EXPECT_TRUE(Probe::timerArmed(*mailbox));
    clock->fire(std::int64_t{6000});
    settle();
    EXPECT_FALSE(Probe::timerArmed(*mailbox));
    EXPECT_EQ(channel->count("group_epoch"), 1U);
    EXPECT_EQ(channel->count("send"), 2U);
}

// A server that reports the last epoch there can be: there is no next one,
// so the renewal is put off like any unusable answer, with nothing sent.
TEST_F(GroupLeadTest, RenewalAtTheLastEpochSendsNothing) {
    // Adding one to this value would overflow a signed 64-bit integer, which is undefined
    // behaviour in C++, so the limit has to be noticed before the next epoch is computed.
    constexpr std::int64_t last = std::numeric_limits<std::int64_t>::max();
    putSeat(seatJSON(last));
    pinMembers();
    serverLists(last, false);
    run(Probe::mark(*mailbox, group, last));
    ASSERT_EQ(seatNow()["rekey"], last);
    clock->now += 6000;
    run(Probe::renew(*mailbox));
    EXPECT_EQ(channel->count("group_epoch"), 0U);
    EXPECT_EQ(channel->count("send"), 0U);
    const nlohmann::json seat = seatNow();
    // The mark survives and the timer is armed again, so the renewal is postponed and not
    // forgotten. No next key is left in the seat either.
    EXPECT_EQ(seat["rekey"], last);
    EXPECT_FALSE(seat.contains("next"));
    EXPECT_TRUE(Probe::timerArmed(*mailbox));
}

TEST_F(GroupLeadTest, RenewalPutsOffOnARefusedViewAndLeavesMembersAlone) {
    nlohmann::json member = seatJSON();
    member["role"] = "member";
    putSeat(member);
    run(Probe::mark(*mailbox, group, std::nullopt));
    // Renewing is a leader's task, so marking a seat whose role is member writes nothing.
    EXPECT_FALSE(seatNow().contains("rekey"));

    // Back to the leader's seat to compare two refusals of group_info. An unknown code puts the
    // renewal off by 60 seconds and keeps the mark; forbidden removes the mark, as asking again
    // would not help.
    putSeat(seatJSON());
    run(Probe::mark(*mailbox, group, std::nullopt));
    clock->now += 6000;
    channel->handlers["group_info"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("odd");
    };
    run(Probe::renew(*mailbox));
    EXPECT_EQ(seatNow()["rekey_after"], clock->now / 1000 + 60);
    EXPECT_EQ(channel->count("group_epoch"), 0U);
    EXPECT_TRUE(Probe::timerArmed(*mailbox));

    channel->handlers["group_info"] = [](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused("forbidden");
    };
    // 61 seconds go past the 60-second delay, so the next pass asks the server again and does not
    // stop at the due time.
    clock->now += 61000;
    run(Probe::renew(*mailbox));
    EXPECT_FALSE(seatNow().contains("rekey"));
}

TEST_F(GroupLeadTest, AReactionIsWrittenOnlyUnderTheVaultItWasSealedFrom) {
    putSeat(seatJSON());
    groups->update(group, "Проект", [&](GroupChatFile& file) {
        file.add(ClassicGroupRecord(recordID, bob.login, false, "text", "привет", std::nullopt, startMS,
                                    ClassicGroupRecord::Status::received));
    });
    // Ends the vault borrow at the moment the post is about to leave, after it has been sealed.
    // This is the narrow window in which the bytes and the vault no longer belong together.
    channel->beforeRequest = [this](const ChannelRequest& request) {
        if (request.op() == "group_post") account->endBorrow();
    };
    // The post was sealed under a vault that was replaced before it left:
    // its bytes are never written and the record keeps its old reaction.
    EXPECT_TRUE(failureOf(mailbox->reactInGroup(group, recordID, 0x1F44D)));
    ASSERT_EQ(posts().size(), 1U);
    // An absent list and an empty one both count as no reaction.
    EXPECT_FALSE(record(recordID)->reactions.has_value() && !record(recordID)->reactions->empty());

    // The hook has to go, or the second attempt would lose its vault in the same way.
    channel->beforeRequest = nullptr;
    run(mailbox->reactInGroup(group, recordID, 0x1F44D));
    ASSERT_EQ(posts().size(), 2U);
    const std::optional<ClassicGroupRecord> reacted = record(recordID);
    ASSERT_TRUE(reacted && reacted->reactions);
    ASSERT_EQ(reacted->reactions->size(), 1U);
    EXPECT_EQ(reacted->reactions->front().author, alice.login);
    EXPECT_EQ(reacted->reactions->front().e, std::vector<std::uint32_t>{0x1F44D});

    // Clearing twice sends once; a note takes no reaction.
    run(mailbox->reactInGroup(group, recordID, std::nullopt));
    run(mailbox->reactInGroup(group, recordID, std::nullopt));
    // The three posts are the one cut off by the vault change, the reaction that was set, and the
    // first clearing. The second clearing finds no reaction of alice's and sends nothing.
    EXPECT_EQ(posts().size(), 3U);
    EXPECT_EQ(messageOf<ClassicReactionRefusal>(failureOf(mailbox->reactInGroup(group, "nope", 0x1F44D))),
              "На это сообщение реакцию поставить нельзя");
}


TEST_F(GroupLeadTest, FilesGoUpInPiecesAndComeBackWhole) {
    putSeat(seatJSON());
    Bytes stored;
    std::vector<std::int64_t> offsets;
    const std::string blobID(32, 'b');
    channel->handlers["blob_begin"] = [&](const ChannelRequest&, const std::optional<Bytes>&) {
        // Both are reset when an upload begins, so each case below sees its own bytes and offsets
        // and nothing from the case before.
        stored.clear();
        offsets.clear();
        Reply out;
        out.line = bytesOf(R"({"blob_id":")" + blobID + R"("})");
        out.fields = StrictJSON::object(out.line, 32);
        return out;
    };
    // The pieces are appended in the order they arrive, whatever offset they name. The offsets are
    // kept apart and compared on their own, so the test checks both the order and the numbering.
    channel->handlers["blob_write"] = [&](const ChannelRequest& request, const std::optional<Bytes>& body) {
        offsets.push_back(*request.fields().at("offset").integerValue());
        stored.insert(stored.end(), body->begin(), body->end());
        return okReply();
    };
    // Replies shorter than asked are taken and the next read goes on from there.
    channel->handlers["blob_read"] = [&](const ChannelRequest& request, const std::optional<Bytes>&) {
        // Answers with at most 40,000 bytes, less than one sealed part of 65,552, so a full part
        // has to be put together from several replies. The range must lie within the stored blob,
        // since nothing here cuts it to fit.
        const std::int64_t offset = *request.fields().at("offset").integerValue();
        const std::int64_t size = std::min<std::int64_t>(*request.fields().at("size").integerValue(), 40'000);
        return bodyReply(Bytes(stored.begin() + offset, stored.begin() + offset + size));
    };
    struct Case {
        std::int64_t size;
        std::int64_t sealed;
        std::vector<std::int64_t> offsets;
    };
    // Sealing adds 16 bytes to each part of up to 65,536, and an empty file still has one part.
    // Uploads are cut by sealed bytes, not by parts: 65,536 bytes seal to 65,552 and go up as
    // 65,536 and 16. For 200,000 there are four parts, 64 extra bytes and a last piece of 200,064
    // - 196,608 = 3,456.
    const std::vector<Case> cases = {
        {0, 16, {0}},
        {65'536, 65'552, {0, 65'536}},
        {65'537, 65'569, {0, 65'536}},
        {200'000, 200'064, {0, 65'536, 131'072, 196'608}},
    };
    for (const Case& c : cases) {
        Bytes data(static_cast<std::size_t>(c.size));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        // The channel's log keeps growing across the cases, so the ops are read from this index
        // on.
        const std::size_t before = channel->seen.size();
        runOne(mailbox->sendGroupFile(group, data, "../отчёт.pdf", "document"));
        std::vector<std::string> ops;
        for (std::size_t i = before; i < channel->seen.size(); ++i) ops.push_back(channel->seen[i].op);
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops.front(), "blob_begin");
        // The size announced up front is that of the sealed blob. The record further down keeps
        // the plain size instead, from which the download works out the sealed length again.
        EXPECT_EQ(channel->seen[before].fields.at("size").integerValue(), c.sealed) << c.size;
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "blob_end"), 1);
        EXPECT_EQ(offsets, c.offsets) << c.size;
        EXPECT_EQ(static_cast<std::int64_t>(stored.size()), c.sealed);

        const std::optional<GroupChatFile> file = chat();
        ASSERT_TRUE(file && !file->records.empty());
        const ClassicGroupRecord& sent = file->records.back();
        EXPECT_EQ(sent.kind, "file");
        EXPECT_EQ(sent.size, c.size);
        EXPECT_EQ(sent.fileBlob, blobID);
        // The file's own name is kept in the text, but the slash of the "../" in front of it must
        // not be, so the name cannot point to another folder.
        EXPECT_NE(sent.text.find("отчёт.pdf"), std::string::npos);
        EXPECT_EQ(sent.text.find('/'), std::string::npos);
        EXPECT_EQ(sent.status, ClassicGroupRecord::Status::sent);
        EXPECT_EQ(runOne(mailbox->groupFileBytes(group, sent.id)), data) << c.size;
    }

    // A damaged digest fails the download; an unknown record is not a file.
    groups->update(group, "Проект", [](GroupChatFile& file) { file.records.back().fileSHA = std::string(64, '0'); });
    const std::string last = chat()->records.back().id;
    // failureOf takes a coroutine without a result, so the download is wrapped in one. The
    // coroutine reads its captures through the lambda object, which must outlive it; called in
    // place, the temporary lives until the whole expression ends, after failureOf has returned.
    EXPECT_EQ(messageOf<ClassicGroupRefusal>(failureOf([&]() -> asio::awaitable<void> {
                  co_await mailbox->groupFileBytes(group, last);
              }())),
              "Не удалось выполнить запрос — повторите позже");
    EXPECT_EQ(messageOf<ClassicGroupRefusal>(failureOf([&]() -> asio::awaitable<void> {
                  co_await mailbox->groupFileBytes(group, "nope");
              }())),
              "Сообщение не поддерживается этой версией");
}

TEST_F(GroupLeadTest, FilesOverTheLimitsAreRefusedBeforeTheServer) {
    putSeat(seatJSON());
    for (const std::size_t size : {std::size_t{33'554'433}, std::size_t{2} << 20}) {
        const std::exception_ptr failure = failureOf([&]() -> asio::awaitable<void> {
            co_await mailbox->sendGroupFile(group, Bytes(size, 1), "big.bin", "file");
        }());
        EXPECT_EQ(messageOf<ClassicGroupRefusal>(failure), "Файл больше 32 МБ: через сервер не отправить") << size;
    }
    // The size is checked before blob_begin, so a refused file leaves no opened upload behind on
    // the server.
    EXPECT_EQ(channel->count("blob_begin"), 0U);
}


TEST_F(GroupLeadTest, EditsRefuseWithTheirTextsBeforeChangingTheRoster) {
    putSeat(seatJSON());
    serverLists(1, true);
    // The server takes the invitation but lists no place for the invitee.
    pinMembers();
    // Read again after pinMembers, so bob and carol stay pinned. Dave is a confirmed contact,
    // which rules out his key as the cause: what stops the invitation is that the server's list
    // does not name him.
    nlohmann::json document = account->document();
    document["contacts"]["dave"] = {{"fp", std::string(64, 'd')}, {"verified", false}, {"proved", false},
                                    {"confirmed", true}, {"contact", true}};
    account->setDocument(document);
    EXPECT_EQ(runOne(mailbox->inviteToGroup(group, "Dave")),
              "Сервер не дал @dave места в группе — ключ группы не отправлен");
    // The invitation did reach the server, yet no roster was posted. The outcome is returned as a
    // text and not thrown, because part of the work was done.
    EXPECT_EQ(channel->count("group_invite"), 1U);
    EXPECT_TRUE(posts().empty());

    // A role for a login outside the signed roster never reaches the server.
    try {
        // This refusal is a GroupEditRefusal, not the ClassicGroupRefusal of the checks below. An
        // exception of another type would leave the try block uncaught and fail the test as well.
        run(mailbox->setGroupRole(group, "zed", true));
        ADD_FAILURE() << "a role for an unlisted login went through";
    } catch (const GroupEditRefusal& refusal) {
        EXPECT_EQ(refusal.message(), "@zed нет в подписанном составе — сначала подтвердите ключи");
    }
    EXPECT_EQ(channel->count("group_role"), 0U);

    // Upper case is used to show that the login is normalised before it is compared with alice's
    // own. Removing oneself is turned away with a pointer to leaving.
    EXPECT_EQ(messageOf<ClassicGroupRefusal>(failureOf(mailbox->removeFromGroup(group, "ALICE"))),
              "Чтобы выйти из группы, выберите «Выйти»");
    EXPECT_EQ(channel->count("group_remove"), 0U);
    // A title made of blanks and a line break counts as empty.
    EXPECT_EQ(messageOf<ClassicGroupRefusal>(failureOf(mailbox->renameGroup(group, " \n "))),
              "Введите название группы");
}

TEST_F(GroupLeadTest, LeavingAndDeletingEndTheGroupOnlyOnceTheServerTookIt) {
    struct Case {
        bool leave;
        std::optional<std::string> code;  // the server's refusal, none when it takes the request
        std::string failure;              // the text thrown, empty when the group ends
    };
    // The code unknown ends the group here just like a success: the server no longer has it, and
    // keeping the seat would leave a group nobody could leave. The same code forbidden gives a
    // different text for leaving and for deleting.
    const std::vector<Case> cases{
        {true, std::nullopt, ""},
        {true, "forbidden", "Владелец не может выйти из группы — её можно только удалить"},
        {true, "unknown", ""},
        {true, "network", "Нет связи с сервером — повторите, когда появится"},
        {false, std::nullopt, ""},
        {false, "forbidden", "Удалить группу может только её владелец"},
        {false, "unknown", ""},
        {false, "odd", "Не удалось выполнить запрос — повторите позже"},
    };
    for (const Case& c : cases) {
        const std::string op = c.leave ? "group_leave" : "group_delete";
        const std::string label = op + " " + c.code.value_or("ok");
        // An earlier case may have ended the group, so the seat, the records and the ended text
        // are put back before each one.
        putSeat(seatJSON());
        groups->update(group, "Проект", [](GroupChatFile& file) {
            file.records.clear();
            file.ended.reset();
        });
        // One record still waiting and one already sent: ending the group must fail the first,
        // which can no longer go out, and leave the second as it was.
        queueRecord(recordID, ClassicGroupRecord::Status::queued);
        queueRecord(std::string(31, '0') + "2", ClassicGroupRecord::Status::sent);
        groups->updateParked([&](std::vector<GroupParkedLetter>& list) {
            list.clear();
            // p1 waits for this group and p2 for another one, so the check at the end shows that
            // just this group's parked letters are dropped.
            list.push_back({"p1", group, "bob", Bytes(60, 1), "key", "d", 2, startMS});
            list.push_back({"p2", std::string(32, 'f'), "bob", Bytes(60, 1), "key", "d", 2, startMS});
        });
        answerInfo(1);
        // Fills the cached server view, so that its removal, or its survival after a refusal, can
        // be seen below.
        ASSERT_TRUE(runOne(ClassicGroupProbe::info(*mailbox, group)).info());
        const nlohmann::json before = seatNow();
        const std::size_t asked = channel->count(op);
        channel->handlers[op] = [code = c.code](const ChannelRequest& request, const std::optional<Bytes>& body) -> Reply {
            // The request must carry the group and nothing else; an extra field or a body would be
            // refused and fail the cases that expect the group to end.
            if (request.fields().size() != 1 || body) throw refused("invalid_request");
            if (code) throw refused(*code);
            return Reply{};
        };

        // The conditional evaluates just the chosen call, so the other operation is never started.
        const std::exception_ptr failure = failureOf(c.leave ? mailbox->leaveGroup(group) : mailbox->deleteGroup(group));
        EXPECT_EQ(channel->count(op), asked + 1) << label;
        EXPECT_EQ(*requests(op).back().fields.at("group").stringValue(), group) << label;
        // After a refusal nothing here may have changed: seat, chat, queued record, parked letters
        // and cached view are as before, and the user can try again.
        if (!c.failure.empty()) {
            EXPECT_EQ(messageOf<ClassicGroupRefusal>(failure), c.failure) << label;
            EXPECT_EQ(seatNow(), before) << label;
            EXPECT_FALSE(chat()->ended) << label;
            EXPECT_EQ(record(recordID)->status, ClassicGroupRecord::Status::queued) << label;
            EXPECT_EQ(parked().size(), 2U) << label;
            EXPECT_TRUE(ClassicGroupProbe::rosters(*mailbox).contains(group)) << label;
            continue;
        }
        EXPECT_FALSE(failure) << label << ": " << messageOf<ClassicGroupRefusal>(failure);
        const std::string text = c.leave ? "Вы вышли из группы" : "Группа удалена";
        const nlohmann::json vault = account->document();
        EXPECT_FALSE(vault["groups"].contains(group)) << label;
        EXPECT_TRUE(vault["tombs"].contains(group)) << label;
        EXPECT_FALSE(ClassicGroupProbe::rosters(*mailbox).contains(group)) << label;
        const std::optional<GroupChatFile> file = chat();
        ASSERT_TRUE(file) << label;
        EXPECT_EQ(file->ended, text) << label;
        EXPECT_EQ(record(recordID)->status, ClassicGroupRecord::Status::failed) << label;
        EXPECT_EQ(record(recordID)->failure, text) << label;
        EXPECT_EQ(record(std::string(31, '0') + "2")->status, ClassicGroupRecord::Status::sent) << label;
        // Exactly one note tells of the end. It has no author, as no member wrote it, and carries
        // the clock's time in milliseconds, like the records.
        const auto notes = std::count_if(file->records.begin(), file->records.end(), [&](const ClassicGroupRecord& r) {
            return r.kind == "note" && r.text == text && r.author.empty() && r.at == clock->now;
        });
        EXPECT_EQ(notes, 1) << label;
        ASSERT_EQ(parked().size(), 1U) << label;
        EXPECT_EQ(parked()[0].id, "p2") << label;
        EXPECT_EQ(runOne(mailbox->groupFeedNow(group)).ended, text) << label;
    }
}

TEST_F(GroupLeadTest, OnlyAJoinedMemberLeavesOrDeletesButAnOldGroupMayBeLeft) {
    // No seat, or a seat only invited: refused before the server is asked.
    for (const bool leave : {true, false}) {
        nlohmann::json document = account->document();
        document["groups"].erase(group);
        account->setDocument(document);
        EXPECT_EQ(messageOf<ClassicGroupRefusal>(failureOf(leave ? mailbox->leaveGroup(group) : mailbox->deleteGroup(group))),
                  "Вы не участник этой группы");
        nlohmann::json invited = seatJSON();
        invited["state"] = "invited";
        putSeat(invited);
        EXPECT_EQ(messageOf<ClassicGroupRefusal>(failureOf(leave ? mailbox->leaveGroup(group) : mailbox->deleteGroup(group))),
                  "Вы не участник этой группы");
        EXPECT_EQ(seatNow(), invited);
    }
    // The counts are unsigned, so a sum of zero means that neither request was made.
    EXPECT_EQ(channel->count("group_leave") + channel->count("group_delete"), 0U);

    // A joined seat of a group made without a signed roster still leaves.
    nlohmann::json old = seatJSON();
    old.erase("features");
    putSeat(old);
    run(mailbox->leaveGroup(group));
    EXPECT_EQ(channel->count("group_leave"), 1U);
    EXPECT_FALSE(account->document()["groups"].contains(group));
    EXPECT_EQ(chat()->ended, "Вы вышли из группы");
}

TEST_F(GroupLeadTest, RemovalsAndRolesKeepTheCachedServerViewInStep) {
    putSeat(seatJSON());
    pinMembers();
    // The default answer lists three members, which is why two remain after carol's removal. It
    // stays in place for the whole test, so a later question brings carol back into the cache.
    answerInfo(1);
    ASSERT_TRUE(runOne(ClassicGroupProbe::info(*mailbox, group)).info());

    // The server still lists carol when asked after the removal; the cache
    // follows the removal the server took.
    run(mailbox->removeFromGroup(group, "carol"));
    EXPECT_EQ(channel->count("group_remove"), 1U);
    // This points into the cache itself. The next info call may replace the entry, so the view is
    // looked up anew after it and this reference is not used again.
    const GroupServerInfo& afterRemoval = ClassicGroupProbe::rosters(*mailbox).at(group);
    EXPECT_FALSE(afterRemoval.members.contains("carol"));
    EXPECT_EQ(afterRemoval.members.size(), 2U);
    // The removal also marks epoch 1 for renewal, since carol still knows its key.
    EXPECT_EQ(seatNow()["rekey"], 1);

    // A role set while the seat is only invited is a server change alone:
    // the cache takes the new role and keeps the state; a login it does
    // not list stays unlisted.
    nlohmann::json invited = seatJSON();
    invited["state"] = "invited";
    putSeat(invited);
    ASSERT_TRUE(runOne(ClassicGroupProbe::info(*mailbox, group)).info());
    // Taken after the cache is filled, so the equal count below proves that the role changes edit
    // the cached view without asking the server for the group again.
    const std::size_t infos = channel->count("group_info");
    run(mailbox->setGroupRole(group, "Bob", true));
    run(mailbox->setGroupRole(group, "dave", true));
    EXPECT_EQ(channel->count("group_role"), 2U);
    EXPECT_EQ(channel->count("group_info"), infos);
    const GroupServerInfo& afterRole = ClassicGroupProbe::rosters(*mailbox).at(group);
    EXPECT_EQ(afterRole.members.at("bob").role, "admin");
    EXPECT_EQ(afterRole.members.at("bob").state, "member");
    EXPECT_EQ(afterRole.members.at("carol").role, "member");
    EXPECT_FALSE(afterRole.members.contains("dave"));
    run(mailbox->setGroupRole(group, "bob", false));
    EXPECT_EQ(ClassicGroupProbe::rosters(*mailbox).at(group).members.at("bob").role, "member");
    // The signed roster in the seat is left alone, because an invited seat has no say over it.
    EXPECT_EQ(seatNow(), invited);
}

}  // namespace
}  // namespace qel::test
