// Every operation that takes the mailbox lock, cancelled at each of its
// suspensions in turn (the n-th ready handler of the test's context): the
// lock is free afterwards, nobody held it beside another holder, and the
// mailbox still receives and sends. Each operation first runs once
// uncancelled, to show it reaches the server requests its cancellations are
// meant to land in.
#include "FileTransfersFixture.h"
#include "Groups/Membership/GroupMemberFixture.h"
#include "QuietStream.h"

#include "QELClassicMessaging/Canvas/Invitations/CanvasInviteBook.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qel::test {
namespace {

using Probe = ClassicMailboxProbe;

Reply jsonReply(const std::string& line, std::optional<Bytes> body = std::nullopt) {
    Reply reply;
    reply.line = bytesOf(line);
    reply.fields = StrictJSON::object(reply.line, 32);
    reply.body = std::move(body);
    return reply;
}

class MailboxCancellation : public FileTransfersTest {
protected:
    void SetUp() override {
        // The group store in the test's folder, and canvas rooms the server
        // offers over a relay that stays quiet.
        groups.reset();
        groupFiles = [this](const std::string&) {
            if (!groups) {
                groups = std::make_shared<GroupStore>(folder / "groups", alice.login, std::make_shared<MemoryKeychain>(),
                                                      std::make_shared<DiskGroupFiles>());
            }
            return groups;
        };
        ClassicCanvasNetwork network;
        network.supported = [](UUID) -> asio::awaitable<bool> { co_return true; };
        network.open = [this]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
            co_return std::make_shared<QuietStream>(io.get_executor());
        };
        canvasNetwork = std::move(network);
        FileTransfersTest::SetUp();
        bundles[developer.login] = developer.bundle.raw;

        // The server's side of the group and canvas requests.
        carolAtServer = "member";
        groupOwner = alice.login;
        channel->handlers["group_create"] = [this](const ChannelRequest&, const std::optional<Bytes>&) {
            return jsonReply(R"({"group":")" + group + R"("})");
        };
        channel->handlers["group_info"] = [this](const ChannelRequest&, const std::optional<Bytes>&) {
            const auto role = [this](const Person& p) { return p.login == groupOwner ? "owner" : "member"; };
            std::string members = std::string(R"({"members":[{"login":"alice","role":")") + role(alice) +
                                  R"(","state":"member"},{"login":"bob","role":")" + role(bob) +
                                  R"(","state":"member"})";
            if (carolAtServer) members += R"(,{"login":"carol","role":"member","state":")" + *carolAtServer + R"("})";
            return jsonReply(R"({"owner":")" + groupOwner + R"(","epoch":1})", bytesOf(members + "]}"));
        };
        channel->handlers["group_invite"] = [this](const ChannelRequest&, const std::optional<Bytes>&) {
            carolAtServer = "invited";
            return okReply();
        };
        channel->handlers["room_ticket"] = [](const ChannelRequest&, const std::optional<Bytes>&) {
            return jsonReply(R"({"ticket":")" + std::string(64, 'c') + R"("})");
        };
    }

    // Bob and carol pinned as confirmed contacts.
    void confirmMembers() {
        nlohmann::json document = account->document();
        for (const Person* p : {&bob, &carol}) {
            document["contacts"][p->login] = {{"fp", p->bundle.fingerprint}, {"verified", false}, {"proved", false},
                                              {"confirmed", true}, {"contact", true}};
        }
        account->setDocument(document);
    }
    // Alice's seat as the group's owner, with bob and carol as members
    // (carol left out: she is not in the roster yet).
    void ownGroup(bool withCarol = true) {
        confirmMembers();
        std::vector<std::pair<const Person*, std::string>> members = {{&bob, "member"}};
        if (withCarol) members.emplace_back(&carol, "member");
        nlohmann::json document = account->document();
        document["groups"][group] = ownerSeat(group, alice, members);
        account->setDocument(document);
    }
    // A text of bob's in the group.
    void bobPosted() {
        ownGroup();
        groupFiles(alice.login)->update(group, "Проект", [this](GroupChatFile& file) {
            file.add(ClassicGroupRecord(groupRecord, bob.login, false, "text", "привет", std::nullopt, startMS,
                                        ClassicGroupRecord::Status::received));
        });
    }
    // Bob's invitation for alice into the group he owns, as offered to her.
    void invitedByBob() {
        confirmMembers();
        groupOwner = bob.login;
        GroupRosterSnapshot snapshot{1, 1,
                                     {{bob.login, {"owner", bob.bundle.fingerprint}},
                                      {carol.login, {"member", carol.bundle.fingerprint}},
                                      {alice.login, {"member", alice.bundle.fingerprint}}}};
        const nlohmann::json payload = {{"k", "group-invite"},
                                        {"group", group},
                                        {"epoch", 1},
                                        {"secret", groupSecretHex(1)},
                                        {"title", "Проект"},
                                        {"features", {"group-roster-1"}},
                                        {"roster", nlohmann::json::parse(snapshot.json().text(GroupJSON::vaultForm))}};
        ASSERT_TRUE(runOne(ClassicGroupMemberProbe::secret(*mailbox, bytesOf(payload.dump()), bob.login,
                                                           bob.bundle.fingerprint)));
        const std::vector<ClassicGroupInvitation> offered = runOne(mailbox->groupInvitations());
        ASSERT_EQ(offered.size(), 1u);
        invitation = offered.front();
    }

    // Bob wrote (his letters announce the canvas) and is a verified contact.
    void canvasWithBob() {
        run(mailbox->receive(textLetter(1, bob, "привет")));
        nlohmann::json document = account->document();
        document["contacts"][bob.login] = {{"fp", bob.bundle.fingerprint}, {"verified", true}, {"proved", false},
                                           {"confirmed", false}, {"contact", true}};
        account->setDocument(document);
    }
    // A canvas alice hosts for bob, its room live.
    void hostingForBob() {
        canvasWithBob();
        canvasSID = runOne(mailbox->openCanvas(bob.login, std::nullopt))->sid();
    }
    // Bob's invitation to a canvas, waiting for alice.
    void invitedToCanvas() {
        canvasWithBob();
        canvasSID = std::string(31, 'd') + "1";
        const std::string json = R"({"k":"canvas","q":1,"f":["canvas-1"],"op":"open","sid":")" + canvasSID +
                                 R"(","key":")" + std::string(64, '7') + R"(","srv":"self","base":null})";
        const auto [id, blob] = bob.seal(alice, Payload::padded(bytesOf(json), bob.login), startMS);
        run(mailbox->receive(letterEvent(2, "direct", bob.login, blob)));
        ASSERT_TRUE(runOne(mailbox->canvasInvitation(bob.login)));
    }
    // Whether the chat's invitation book still holds the canvas's key.
    bool canvasKeyKept() {
        const std::optional<PlainBytes> stored = runOne(store->canvasData(bob.login));
        if (!stored) return false;
        CanvasInviteBook book = CanvasInviteBook::decode(*stored);
        const CanvasInviteBook::Row* row = book.find(canvasSID);
        return row != nullptr && row->key.has_value();
    }

    Person developer{"qel_developer"};
    const std::string group = std::string(30, 'c') + "01";
    const std::string groupRecord = std::string(32, 'b');
    std::shared_ptr<GroupStore> groups;
    // Carol's state in the server's member list; none: not listed.
    std::optional<std::string> carolAtServer;
    std::string groupOwner;  // the owner the server names
    ClassicGroupInvitation invitation;
    std::string canvasSID;
    // A letter from bob held until his key is settled again.
    void holdALetter() {
        pinInVault(bob);
        run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::changed));
        run(mailbox->receive(textLetter(1, bob, "held")));
        ASSERT_EQ(runOne(store->classicHeld()).size(), 1u);
        run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::normal));
    }
    // Bob's text letter received and bob a contact: the record's id.
    Bytes fromBob(std::int64_t seq) {
        pinInVault(bob, true);
        run(mailbox->receive(textLetter(seq, bob, "from bob")));
        return lastID;
    }
    // A text of alice's own, sent to bob.
    Bytes ownSent() {
        pinInVault(bob, true);
        const Bytes id = runOne(store->appendOutgoing(bob.login, "own", startMS)).id;
        runOne(store->markSent(id));
        return id;
    }
    // Both agreed to deleting in bob's chat; `owed`: alice's agreement not
    // yet told to bob.
    void deletingAgreed(bool owed) {
        DeleteConsent consent;
        consent.mine = true;
        consent.theirs = startMS;
        consent.consentMS = startMS;
        consent.owe = owed;
        (void)runOne(store->setDeleteConsent(bob.login, consent));
    }
    Bytes target;
    int vaultWrites = 0;
    // Whether someone was seen waiting for the lock between two steps.
    bool sawWaiting = false;
    void keepAFrame() {
        const ServerEvent e = textLetter(7, bob, "kept");
        runOne(store->retainClassic(7, e.line, *e.body, std::nullopt));
    }
    // Runs what is ready, at most `steps` handlers, until `done`; answers
    // whether it ran all of them (false: the operation ended or waits, and
    // a cancellation after more steps would land at the same point).
    bool step(int steps, const bool& done) {
        io.restart();
        for (int i = 0; i < steps; ++i) {
            if (done || io.poll_one() == 0) return false;
            if (Probe::lockWaiting(*mailbox) > 0) sawWaiting = true;
        }
        return !done;
    }
};

// An operation that takes the lock, with what it needs beforehand, the
// server requests it makes when it runs uncancelled, and, for one that
// makes none, what it changed.
struct LockedOperation {
    const char* name;
    std::function<void()> prepare;
    std::function<asio::awaitable<void>()> run;
    std::vector<std::string> requests = {};
    std::function<bool()> changed = {};
};

std::string failureText(const std::exception_ptr& failure) {
    if (!failure) return "";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what()[0] != '\0' ? e.what() : "an error";
    } catch (...) {
    }
    return "an error";
}

template <class T>
asio::awaitable<void> ignoring(asio::awaitable<T> op) {
    (void)co_await std::move(op);
}

// The most steps an operation may take; its cancellation is tried after
// each of them.
constexpr int maxSteps = 2000;

TEST_F(MailboxCancellation, EveryLockedOperationCancelledAtEachSuspensionLeavesTheLockFreeAndTheMailboxWorking) {
    const auto nothing = [] {};
    const std::vector<LockedOperation> operations = {
        {"receive a letter", [this] { pinInVault(bob); },
         [this] { return mailbox->receive(textLetter(1, bob, "hello")); }, {"keys_get", "ack"}},
        {"flush a text",
         [this] {
             pinInVault(bob);
             runOne(mailbox->send("hi", "bob", std::nullopt, std::nullopt));
         },
         [this] { return Probe::flush(*mailbox); }, {"keys_get", "send"}},
        {"flush a file, the lock let go for the upload",
         [this] {
             runOne(mailbox->sendAttachment(plainOf(filePattern(150'000)), "doc.bin", "file", std::nullopt, "bob",
                                            std::nullopt));
         },
         [this] { return Probe::flush(*mailbox); }, {"keys_get", "blob_begin", "blob_write", "blob_end", "send"}},
        {"look up a login", nothing, [this] { return ignoring(mailbox->lookup("carol")); }, {"keys_get"}},
        {"confirm a fingerprint", [this] { pinInVault(bob); },
         [this] { return mailbox->confirm("bob", bob.bundle.fingerprint); }, {"keys_get"}},
        {"add a contact", nothing, [this] { return mailbox->addContact("bob"); }, {"keys_get"}},
        {"check the developer", nothing, [this] { return ignoring(mailbox->checkDeveloper()); }, {"keys_get"}},
        {"release held letters", [this] { holdALetter(); }, [this] { return Probe::releaseHeld(*mailbox); }, {},
         [this] { return runOne(store->classicHeld()).empty(); }},
        {"replay kept frames",
         [this] {
             pinInVault(bob);
             keepAFrame();
         },
         [this] { return Probe::replayKept(*mailbox); }, {"keys_get"}},
        {"delete a message here",
         [this] {
             target = fromBob(1);
             deletingAgreed(false);
         },
         [this] { return mailbox->deleteMessage(target, "bob", false); }, {},
         [this] {
             const std::optional<StoredMessage> kept = record(target);
             return !kept || !kept->content || kept->content->kind == "deleted";
         }},
        {"react", [this] { target = fromBob(1); },
         [this] { return mailbox->react(target, "bob", std::uint32_t{0x1F44D}); }, {"keys_get", "send"}},
        {"edit",
         [this] {
             fromBob(1);
             target = ownSent();
         },
         [this] { return mailbox->edit(target, "bob", "changed"); }, {"keys_get", "send"}},
        {"switch delete consent on", [this] { fromBob(1); },
         [this] { return ignoring(mailbox->setDeleteConsent("bob", true)); }, {"keys_get", "send"}},
        {"tell owed delete consents",
         [this] {
             fromBob(1);
             deletingAgreed(true);
         },
         [this] { return mailbox->tellOwedDeleteConsents(); }, {"keys_get", "send"}},
        // The canvas: a room hosted for bob, left and closed, and bob's
        // invitation declined (only the invitation book changes).
        {"open a canvas", [this] { canvasWithBob(); },
         [this] { return ignoring(mailbox->openCanvas("bob", std::nullopt)); }, {"keys_get", "send", "room_ticket"}},
        {"close a canvas", [this] { hostingForBob(); },
         [this] { return mailbox->closeCanvas("bob", canvasSID, false); }, {"keys_get", "send"}},
        {"decline a canvas", [this] { invitedToCanvas(); },
         [this] { return mailbox->closeCanvas("bob", canvasSID, true); }, {}, [this] { return !canvasKeyKept(); }},
        // The channels: an author's keys and a change of the vault.
        {"a channel author's keys", nothing, [this] { return Probe::channelKeys(*mailbox, "carol"); }, {"keys_get"}},
        {"save a channel", [this] { vaultWrites = account->updates; },
         [this] {
             return Probe::saveChannel(*mailbox, [](ByteView vault) {
                 Bytes changed(vault.begin(), vault.end());
                 changed.push_back(' ');
                 return changed;
             });
         },
         {}, [this] { return account->updates > vaultWrites; }},
        // The groups, each entry that takes the lock, alice leading the
        // group of bob and carol.
        {"create a group",
         [this] {
             confirmMembers();
             carolAtServer = "invited";
         },
         [this] { return ignoring(mailbox->createGroup("Team", {"carol"})); }, {"group_create", "group_info", "send"}},
        {"post to a group", [this] { ownGroup(); }, [this] { return ignoring(mailbox->postToGroup(group, "hi")); },
         {"group_post"}},
        {"send a file to a group", [this] { ownGroup(); },
         [this] { return ignoring(mailbox->sendGroupFile(group, filePattern(2'000), "doc.bin", "file")); },
         {"blob_begin", "blob_write", "blob_end", "group_post"}},
        {"react in a group", [this] { bobPosted(); },
         [this] { return mailbox->reactInGroup(group, groupRecord, std::uint32_t{0x1F44D}); }, {"group_post"}},
        {"invite to a group",
         [this] {
             ownGroup(false);
             carolAtServer.reset();
         },
         [this] { return ignoring(mailbox->inviteToGroup(group, "carol")); },
         {"group_info", "group_invite", "send", "group_post"}},
        {"remove from a group", [this] { ownGroup(); }, [this] { return mailbox->removeFromGroup(group, "carol"); },
         {"group_remove", "group_info", "group_post"}},
        {"set a group role", [this] { ownGroup(); }, [this] { return mailbox->setGroupRole(group, "carol", true); },
         {"group_role", "group_post"}},
        {"rename a group", [this] { ownGroup(); }, [this] { return mailbox->renameGroup(group, "Renamed"); },
         {"group_meta", "group_post"}},
        {"leave a group", [this] { ownGroup(); }, [this] { return mailbox->leaveGroup(group); }, {"group_leave"}},
        {"delete a group", [this] { ownGroup(); }, [this] { return mailbox->deleteGroup(group); }, {"group_delete"}},
        {"join a group", [this] { invitedByBob(); }, [this] { return mailbox->joinGroup(invitation); },
         {"group_join", "group_info"}},
        {"decline a group", [this] { invitedByBob(); }, [this] { return mailbox->declineGroup(invitation); },
         {"group_decline"}},
        // The background group work, which takes the lock through its own
        // weak entry for each item.
        {"the group work's roster ask", [this] { ownGroup(); }, [this] { return Probe::groupWork(*mailbox, group); },
         {"group_post"}},
        // A live call's key step: bob's keys looked up and pinned.
        {"a call's keys", [this] { pinInVault(bob, true); }, [this] { return Probe::voiceKeys(*mailbox, "bob"); },
         {"keys_get"}},
    };

    bool first = true;
    const auto fresh = [&] {
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        pinInVault(carol);
    };
    for (const LockedOperation& op : operations) {
        // Uncancelled, it ends well, having made its requests: its
        // cancellations below land inside them.
        {
            SCOPED_TRACE(std::string(op.name) + ", uncancelled");
            fresh();
            op.prepare();
            if (op.changed) {
                EXPECT_FALSE(op.changed()) << "changed before it ran";
            }
            channel->suspendEach = true;
            const std::size_t before = channel->seen.size();
            std::exception_ptr failure;
            bool done = false;
            asio::co_spawn(io, op.run(), [&](std::exception_ptr e) {
                failure = e;
                done = true;
            });
            settle();
            channel->suspendEach = false;
            EXPECT_TRUE(done);
            EXPECT_EQ(failureText(failure), "");
            std::set<std::string> made;
            for (std::size_t i = before; i < channel->seen.size(); ++i) made.insert(channel->seen[i].op);
            {std::string all; for (std::size_t i = before; i < channel->seen.size(); ++i) all += channel->seen[i].op + " "; std::printf("OPS %s: %s\n", op.name, all.c_str());}
            for (const std::string& request : op.requests) {
                EXPECT_TRUE(made.contains(request)) << "never asked: " << request;
            }
            if (op.changed) {
                EXPECT_TRUE(op.changed());
            }
        }
        // Free: the operation takes the lock at once. Contended: it waits
        // for another holder, who lets go only after the cancellation.
        for (const bool contended : {false, true}) {
            sawWaiting = false;
            bool ended = false;  // a cancellation came after the operation's last step
            for (int steps = 0; steps < maxSteps; ++steps) {
                SCOPED_TRACE(std::string(op.name) + (contended ? ", contended" : ", free") + ", cancelled after " +
                             std::to_string(steps) + " steps");
                fresh();
                op.prepare();
                if (contended) run(Probe::enter(*mailbox));
                // Each request suspends: cancellations land inside requests too.
                channel->suspendEach = true;

                asio::cancellation_signal signal;
                bool done = false;
                asio::co_spawn(io, op.run(),
                               asio::bind_cancellation_slot(signal.slot(), [&done](std::exception_ptr) { done = true; }));
                const bool more = step(steps, done);
                const bool endedFirst = done;

                // Two later holders: the second may come in only after the first left.
                bool firstIn = false;
                bool firstLeft = false;
                bool secondIn = false;
                bool overlapped = false;
                channel->beforeRequest = [&](const ChannelRequest& request) {
                    // Uploads run without the lock; everything else here runs under it.
                    if (firstIn && !firstLeft && request.op().rfind("blob_", 0) != 0) overlapped = true;
                };
                asio::co_spawn(
                    io,
                    [&]() -> asio::awaitable<void> {
                        co_await Probe::enter(*mailbox);
                        firstIn = true;
                    },
                    asio::detached);
                asio::co_spawn(
                    io,
                    [&]() -> asio::awaitable<void> {
                        co_await Probe::enter(*mailbox);
                        if (firstIn && !firstLeft) overlapped = true;
                        secondIn = true;
                    },
                    asio::detached);
                // The first of them holds the lock or waits for it before the
                // cancellation comes (it holds it when the lock was let go
                // for an upload).
                const std::size_t waitingBefore = Probe::lockWaiting(*mailbox);
                io.restart();
                while (!firstIn && Probe::lockWaiting(*mailbox) == waitingBefore && io.poll_one() > 0) {
                }
                signal.emit(asio::cancellation_type::terminal);
                if (contended) run(Probe::leave(*mailbox));
                settle();

                EXPECT_TRUE(done);
                ASSERT_TRUE(firstIn) << "the lock never came free";
                EXPECT_FALSE(secondIn);
                EXPECT_TRUE(Probe::lockHeld(*mailbox));
                // Let go within this step: the second comes in during it.
                firstLeft = true;
                run(Probe::leave(*mailbox));
                EXPECT_TRUE(secondIn);
                run(Probe::leave(*mailbox));
                EXPECT_FALSE(overlapped);
                EXPECT_FALSE(Probe::lockHeld(*mailbox));
                EXPECT_EQ(Probe::lockWaiting(*mailbox), 0u);
                channel->beforeRequest = nullptr;
                channel->suspendEach = false;

                // Still receives and sends.
                run(mailbox->receive(textLetter(90, carol, "still here")));
                const std::vector<StoredMessage> fromCarol = recordsWith("carol");
                ASSERT_FALSE(fromCarol.empty());
                EXPECT_EQ(*fromCarol.back().content->text, "still here");
                const std::size_t sends = channel->count("send");
                const Bytes id = runOne(mailbox->send("still sending", "carol", std::nullopt, std::nullopt));
                run(Probe::flush(*mailbox));
                EXPECT_GT(channel->count("send"), sends);
                const ChatID chat = runOne(store->chatID("carol"));
                const std::optional<StoredMessage> sent = runOne(store->record(chat, id));
                ASSERT_TRUE(sent);
                EXPECT_EQ(sent->status, MessageStatus::sent);

                // Free, the operation ran to its end before this last
                // cancellation; contended, it may end waiting for the lock.
                ended = !more && (contended || endedFirst);
                if (!more || ::testing::Test::HasFatalFailure()) break;
            }
            EXPECT_TRUE(ended || ::testing::Test::HasFatalFailure())
                << op.name << (contended ? ", contended" : ", free") << ": not run to its end within " << maxSteps
                << " steps";
            // Contended, the operation is the only one who may wait.
            if (contended) {
                EXPECT_TRUE(sawWaiting) << op.name << " never asked for the lock";
            }
        }
    }
}

}  // namespace
}  // namespace qel::test
