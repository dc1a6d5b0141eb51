// Every operation that takes the mailbox lock, cancelled at each of its
// suspensions in turn (the n-th ready handler of the test's context): the
// lock is free afterwards, nobody held it beside another holder, and the
// mailbox still receives and sends.
#include "FileTransfersFixture.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qel::test {
namespace {

using Probe = ClassicMailboxProbe;

class MailboxCancellation : public FileTransfersTest {
protected:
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
    Bytes target;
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

// An operation that takes the lock, with what it needs beforehand.
struct LockedOperation {
    const char* name;
    std::function<void()> prepare;
    std::function<asio::awaitable<void>()> run;
};

template <class T>
asio::awaitable<void> ignoring(asio::awaitable<T> op) {
    (void)co_await std::move(op);
}

TEST_F(MailboxCancellation, EveryLockedOperationCancelledAtEachSuspensionLeavesTheLockFreeAndTheMailboxWorking) {
    const auto nothing = [] {};
    const std::string aGroup(32, 'c');
    ClassicGroupInvitation invitation;
    invitation.key = "k";
    invitation.group = aGroup;
    invitation.title = "Team";
    invitation.by = "bob";
    invitation.owner = "bob";
    const std::vector<LockedOperation> operations = {
        {"receive a letter", [this] { pinInVault(bob); },
         [this] { return mailbox->receive(textLetter(1, bob, "hello")); }},
        {"flush a text",
         [this] {
             pinInVault(bob);
             runOne(mailbox->send("hi", "bob", std::nullopt, std::nullopt));
         },
         [this] { return Probe::flush(*mailbox); }},
        {"flush a file, the lock let go for the upload",
         [this] {
             runOne(mailbox->sendAttachment(filePattern(150'000), "doc.bin", "file", std::nullopt, "bob",
                                            std::nullopt));
         },
         [this] { return Probe::flush(*mailbox); }},
        {"look up a login", nothing, [this] { return ignoring(mailbox->lookup("carol")); }},
        {"confirm a fingerprint", [this] { pinInVault(bob); },
         [this] { return mailbox->confirm("bob", bob.bundle.fingerprint); }},
        {"add a contact", nothing, [this] { return mailbox->addContact("bob"); }},
        {"check the developer", nothing, [this] { return ignoring(mailbox->checkDeveloper()); }},
        {"release held letters", [this] { holdALetter(); }, [this] { return Probe::releaseHeld(*mailbox); }},
        {"replay kept frames",
         [this] {
             pinInVault(bob);
             keepAFrame();
         },
         [this] { return Probe::replayKept(*mailbox); }},
        {"delete a message here",
         [this] {
             pinInVault(bob);
             run(mailbox->receive(textLetter(1, bob, "to delete")));
         },
         [this] { return mailbox->deleteMessage(lastID, "bob", false); }},
        {"react", [this] { target = fromBob(1); },
         [this] { return mailbox->react(target, "bob", std::uint32_t{0x1F44D}); }},
        {"edit", [this] { target = ownSent(); }, [this] { return mailbox->edit(target, "bob", "changed"); }},
        {"switch delete consent on", [this] { fromBob(1); },
         [this] { return ignoring(mailbox->setDeleteConsent("bob", true)); }},
        {"tell owed delete consents", [this] { fromBob(1); }, [this] { return mailbox->tellOwedDeleteConsents(); }},
        // The canvas: the room asked for and closed.
        {"open a canvas", [this] { pinInVault(bob, true); },
         [this] { return ignoring(mailbox->openCanvas("bob", std::nullopt)); }},
        {"close a canvas", [this] { pinInVault(bob, true); },
         [this] { return mailbox->closeCanvas("bob", std::string(32, 'a'), false); }},
        {"decline a canvas", [this] { pinInVault(bob, true); },
         [this] { return mailbox->closeCanvas("bob", std::string(32, 'a'), true); }},
        // The channels: an author's keys and a change of the vault.
        {"a channel author's keys", nothing, [this] { return Probe::channelKeys(*mailbox, "carol"); }},
        {"save a channel", nothing,
         [this] {
             return Probe::saveChannel(*mailbox, [](ByteView vault) {
                 Bytes changed(vault.begin(), vault.end());
                 changed.push_back(' ');
                 return changed;
             });
         }},
        // The groups, each entry that takes the lock.
        {"create a group", nothing,
         [this] { return ignoring(mailbox->createGroup("Team", {"carol"})); }},
        {"post to a group", nothing, [this, aGroup] { return ignoring(mailbox->postToGroup(aGroup, "hi")); }},
        {"send a file to a group", nothing,
         [this, aGroup] { return ignoring(mailbox->sendGroupFile(aGroup, filePattern(2'000), "doc.bin", "file")); }},
        {"react in a group", nothing,
         [this, aGroup] { return mailbox->reactInGroup(aGroup, std::string(32, 'b'), std::uint32_t{0x1F44D}); }},
        {"invite to a group", nothing, [this, aGroup] { return ignoring(mailbox->inviteToGroup(aGroup, "carol")); }},
        {"remove from a group", nothing, [this, aGroup] { return mailbox->removeFromGroup(aGroup, "carol"); }},
        {"set a group role", nothing, [this, aGroup] { return mailbox->setGroupRole(aGroup, "carol", true); }},
        {"rename a group", nothing, [this, aGroup] { return mailbox->renameGroup(aGroup, "Renamed"); }},
        {"leave a group", nothing, [this, aGroup] { return mailbox->leaveGroup(aGroup); }},
        {"delete a group", nothing, [this, aGroup] { return mailbox->deleteGroup(aGroup); }},
        {"join a group", nothing, [this, invitation] { return mailbox->joinGroup(invitation); }},
        {"decline a group", nothing, [this, invitation] { return mailbox->declineGroup(invitation); }},
        // The background group work, which takes the lock through its own
        // weak entry for each item.
        {"the group work's roster ask", nothing, [this, aGroup] { return Probe::groupWork(*mailbox, aGroup); }},
        // A live call's key step: bob's keys looked up and pinned.
        {"a call's keys", [this] { pinInVault(bob, true); }, [this] { return Probe::voiceKeys(*mailbox, "bob"); }},
    };

    bool first = true;
    for (const LockedOperation& op : operations) {
        // Free: the operation takes the lock at once. Contended: it waits
        // for another holder, who lets go only after the cancellation.
        for (const bool contended : {false, true}) {
            sawWaiting = false;
            for (int steps = 0; steps < 2000; ++steps) {
                SCOPED_TRACE(std::string(op.name) + (contended ? ", contended" : ", free") + ", cancelled after " +
                             std::to_string(steps) + " steps");
                if (!first) {
                    TearDown();
                    SetUp();
                }
                first = false;
                pinInVault(carol);
                op.prepare();
                if (contended) run(Probe::enter(*mailbox));
                // Each request suspends: cancellations land inside requests too.
                channel->suspendEach = true;

                asio::cancellation_signal signal;
                bool done = false;
                asio::co_spawn(io, op.run(),
                               asio::bind_cancellation_slot(signal.slot(), [&done](std::exception_ptr) { done = true; }));
                const bool more = step(steps, done);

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

                if (!more || ::testing::Test::HasFatalFailure()) break;
            }
            // Contended, the operation is the only one who may wait.
            if (contended) {
                EXPECT_TRUE(sawWaiting) << op.name << " never asked for the lock";
            }
        }
    }
}

}  // namespace
}  // namespace qel::test
