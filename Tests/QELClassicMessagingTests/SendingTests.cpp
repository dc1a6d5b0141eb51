/*
 * Drives a mailbox over a scripted channel, a controllable clock and a test store to check what
 * becomes of a queued message. Texts go in through send(), settle() lets the sender run, and the
 * tests then read the stored row, its schedule entry, the retry deadline and the queue problem.
 * Two parameterised suites run tables of cases, one for requests that fail on the channel and one
 * for input that send() itself rejects. The last test skips the mailbox and checks directly how
 * errors are sorted into fates.
 */
#include "MailboxFixture.h"
#include "QELClassicMessaging/Sending/ClassicSendFailure.h"
#include "QELClassicMessaging/Sending/ClassicSendingCopy.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

using Probe = ClassicMailboxProbe;

// Shared ground for the sending tests: bob is pinned before the mailbox starts, so a send to him
// passes the pin check. carol is left unpinned, which the NoPin case relies on and the timeout
// test changes for itself.
class Sending : public MailboxTest {
protected:
    void SetUp() override {
        MailboxTest::SetUp();
        pinInVault(bob);
        run(mailbox->start());
    }
    // Queues one text to bob and lets the sender run.
    Bytes queue(const std::string& text = "hello") {
        // send() returns the row's id once the text is queued, and settle() then runs the delivery
        // attempt. A failing channel handler therefore does not throw here; it shows only in the
        // state of the row.
        const Bytes id = runOne(mailbox->send(text, "bob", std::nullopt, std::nullopt));
        settle();
        return id;
    }
    std::optional<StoredMessage> record(const Bytes& id) {
        for (const StoredMessage& m : recordsWith("bob")) {
            if (m.id == id) return m;
        }
        // Empty means no record with bob has this id, so callers that dereference the result
        // directly rely on the row having been stored.
        return std::nullopt;
    }
    // A value is the time of the row's next attempt; empty means the row is no longer in the
    // outgoing schedule, as expected after it was sent or has failed for good.
    std::optional<std::int64_t> nextAttempt(const Bytes& id) {
        for (const auto& [row, at] : runOne(store->outgoingSchedule())) {
            if (row == id) return at;
        }
        return std::nullopt;
    }
};

TEST_F(Sending, SentRowCarriesItsLetterAndBefriendsTheRecipient) {
    const Bytes id = queue();
    ASSERT_EQ(channel->count("send"), 1u);
    const SeenRequest& sent = channel->seen.back().op == "send" ? channel->seen.back() : channel->seen.front();
    EXPECT_EQ(*sent.fields.at("to").stringValue(), "bob");
    EXPECT_EQ(*sent.fields.at("id").stringValue(), Hex::encode(id));
    EXPECT_EQ(sent.priority, ChannelPriority::letters);
    EXPECT_EQ(sent.limit, 0);
    ASSERT_TRUE(sent.body);
    EXPECT_EQ(record(id)->status, MessageStatus::sent);
    EXPECT_FALSE(nextAttempt(id));
    // The chat's first record was the user's own: bob is now a contact.
    EXPECT_EQ(account->document()["contacts"]["bob"]["contact"], true);
    // With no peer given, the question covers the whole queue rather than a single chat.
    EXPECT_EQ(runOne(mailbox->queueProblem(std::nullopt)), std::nullopt);
}

struct RefusalCase {
    const char* name;
    std::function<void()> fail;  // thrown by the "send" handler
    // Empty means the failure is not final and the row must still be queued.
    std::optional<std::string> failedWith;
    // Empty means the attempt time is not checked, unlike an empty retryMS, which asserts that no
    // retry is armed.
    std::optional<std::int64_t> postponedMS;  // from now
    std::optional<std::int64_t> retryMS;      // the retry deadline armed, from now
};

class SendRefusal : public Sending, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SendRefusal, DisposesOfTheRow) {
    const RefusalCase& c = GetParam();
    // Every case throws from fail(), so the reply below it only satisfies the handler's return
    // type.
    channel->handlers["send"] = [&c](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        c.fail();
        return okReply();
    };
    const Bytes id = queue();
    const std::optional<StoredMessage> row = record(id);
    ASSERT_TRUE(row);
    if (c.failedWith) {
        EXPECT_EQ(row->status, MessageStatus::failed);
        EXPECT_EQ(row->content->failure, c.failedWith);
        // A final failure must also leave the schedule, or the row would be sent again.
        EXPECT_FALSE(nextAttempt(id));
    } else {
        EXPECT_EQ(row->status, MessageStatus::queued);
    }
    if (c.postponedMS) {
        EXPECT_EQ(nextAttempt(id), startMS + *c.postponedMS);
    }
    if (c.retryMS) {
        EXPECT_EQ(Probe::retryDeadline(*mailbox), startMS + *c.retryMS);
    } else {
        EXPECT_FALSE(Probe::retryDeadline(*mailbox));
    }
    // None of these is key trouble.
    EXPECT_EQ(runOne(mailbox->queueProblem(std::string("bob"))), std::nullopt);
}

// Delays are given in seconds and checked in milliseconds: 7 gives 7000, 0 is raised to 1000, and
// no delay at all gives 60'000. For the huge delay the expected time is startMS + (max - startMS),
// which is exactly max, so the sum must saturate instead of overflowing. Channel errors and a
// locked account carry no delay and arm a 30'000 retry.
const RefusalCase refusalCases[] = {
    {"Unknown", [] { throw refused("unknown"); }, "unknown", std::nullopt, std::nullopt},
    {"Full", [] { throw refused("full"); }, "full", std::nullopt, std::nullopt},
    {"TooLarge", [] { throw refused("too_large"); }, "too_large", std::nullopt, std::nullopt},
    {"BusyWithDelay", [] { throw refused("busy", 7); }, std::nullopt, 7000, 7000},
    {"DelayZero", [] { throw refused("busy", 0); }, std::nullopt, 1000, 1000},
    {"NoDelay", [] { throw refused("limit"); }, std::nullopt, 60'000, 60'000},
    {"HugeDelay", [] { throw refused("busy", std::numeric_limits<std::int64_t>::max()); }, std::nullopt,
     std::numeric_limits<std::int64_t>::max() - startMS, std::numeric_limits<std::int64_t>::max() - startMS},
    {"Timeout", [] { throw ChannelError(ChannelError::Code::timeout); }, std::nullopt, std::nullopt, 30'000},
    {"Closed", [] { throw ChannelError(ChannelError::Code::closed); }, std::nullopt, std::nullopt, 30'000},
    {"AccountLocked", [] { throw ClassicAccountError(ClassicAccountError::Code::locked); }, std::nullopt,
     std::nullopt, 30'000},
};
// The case name becomes part of the test name, so it must be unique within the table and made only
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SendRefusal, ::testing::ValuesIn(refusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& c) { return std::string(c.param.name); });

TEST_F(Sending, TimeoutEndsTheFlushAndLeavesLaterRows) {
    pinInVault(carol);
    std::vector<std::string> sentTo;
    channel->handlers["send"] = [&](const ChannelRequest& request, const std::optional<Bytes>&) -> Reply {
        sentTo.push_back(*request.fields().at("to").stringValue());
        throw ChannelError(ChannelError::Code::timeout);
    };
    run(Probe::enter(*mailbox));  // both rows are queued before the flush looks
    const Bytes first = runOne(mailbox->send("one", "bob", std::nullopt, std::nullopt));
    const Bytes second = runOne(mailbox->send("two", "carol", std::nullopt, std::nullopt));
    run(Probe::leave(*mailbox));
    // Every flush ends at bob's row; carol's waits for the retry.
    ASSERT_FALSE(sentTo.empty());
    // Only carol's count is fixed, because bob's row may be tried by more than one flush.
    EXPECT_EQ(std::count(sentTo.begin(), sentTo.end(), "carol"), 0);
    // A timeout is not final: both rows stay scheduled, the one tried and the one never reached.
    EXPECT_TRUE(nextAttempt(first));
    EXPECT_TRUE(nextAttempt(second));
    EXPECT_EQ(Probe::retryDeadline(*mailbox), startMS + 30'000);
}

TEST_F(Sending, KeyChangeBlocksOnlyThatPeersRows) {
    // SetUp pinned bob's earlier keys, so a newly made Person with the same login yields a bundle
    // that no longer matches the pin.
    bundles["bob"] = Person("bob").bundle.raw;  // the server now hands out other keys
    const Bytes id = queue();
    // The mismatch stops the row before any send request goes out, and the row stays queued rather
    // than failing.
    EXPECT_EQ(channel->count("send"), 0u);
    EXPECT_EQ(record(id)->status, MessageStatus::queued);
    const std::optional<std::string> text(ClassicSendingCopy::keyChanged);
    EXPECT_EQ(runOne(mailbox->queueProblem(std::string("bob"))), text);
    EXPECT_EQ(runOne(mailbox->queueProblem(std::nullopt)), text);
    EXPECT_EQ(runOne(mailbox->queueProblem(std::string("carol"))), std::nullopt);
    // A key change waits 300'000 ms, ten times the 30'000 used after a timeout or a locked
    // account.
    EXPECT_EQ(Probe::retryDeadline(*mailbox), startMS + 300'000);
    const auto chats = runOne(store->chats());
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].keyState, ChatKeyState::changed);

    // Tried again at the retry: still not sent, still blocked for bob only.
    clock->fire(300'000);
    settle();
    EXPECT_EQ(channel->count("send"), 0u);
    EXPECT_TRUE(runOne(mailbox->queueProblem(std::string("bob"))));
    EXPECT_EQ(runOne(mailbox->queueProblem(std::string("carol"))), std::nullopt);
    EXPECT_EQ(Probe::retryDeadline(*mailbox), startMS + 300'000);
}

TEST_F(Sending, VaultLockedBetweenCommitAndSendIsRetriedNotBlocked) {
    int attempts = 0;
    channel->handlers["send"] = [&](const ChannelRequest&, const std::optional<Bytes>&) { return okReply(); };
    channel->beforeRequest = [&](const ChannelRequest& request) {
        // The operation is tested first, so other requests do not raise the counter. Only the
        // first send ends the borrow; the second goes through untouched.
        if (request.op() == "send" && attempts++ == 0) account->endBorrow();
    };
    const Bytes id = queue();
    EXPECT_EQ(record(id)->status, MessageStatus::queued);
    // A locked vault must not be reported as key trouble, or the chat would look blocked when a
    // plain retry is enough.
    EXPECT_EQ(runOne(mailbox->queueProblem(std::nullopt)), std::nullopt);
    EXPECT_EQ(Probe::retryDeadline(*mailbox), startMS + 30'000);

    clock->fire(30'000);
    settle();
    // One attempt met the lock and one came from the retry, so the row was neither dropped nor
    // sent a third time.
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(record(id)->status, MessageStatus::sent);
    EXPECT_EQ(runOne(mailbox->queueProblem(std::nullopt)), std::nullopt);
}

struct SendCheckCase {
    const char* name;
    std::string text;
    std::string peer;
    std::function<void(const std::exception_ptr&)> expect;
};

// Rethrows the stored error to recover its type. The pointer must not be null, which the
// ASSERT_TRUE before c.expect() ensures.
void expectMailbox(const std::exception_ptr& error, ClassicMailboxError::Code code) {
    try {
        std::rethrow_exception(error);
    } catch (const ClassicMailboxError& e) {
        EXPECT_EQ(e.code(), code);
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
}

class SendCheck : public Sending, public ::testing::WithParamInterface<SendCheckCase> {};

TEST_P(SendCheck, RefusesAndStoresNothing) {
    const SendCheckCase& c = GetParam();
    std::exception_ptr error;
    try {
        runOne(mailbox->send(c.text, c.peer, std::nullopt, std::nullopt));
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    c.expect(error);
    // Rejection has to come before the row is stored; otherwise the sender would later pick up a
    // text whose caller was told it failed.
    EXPECT_TRUE(runOne(store->outgoingSchedule()).empty());
}

std::string scalars(std::size_t n) {
    std::string out;
    // This letter is one Unicode scalar but two bytes in UTF-8, so 4000 of them take 8000 bytes.
    // That shows the length limit counts scalars, not bytes.
    for (std::size_t i = 0; i < n; ++i) out += "ж";
    return out;
}

// 4001 scalars is one past the longest accepted text, and a text of nothing but whitespace counts
// as invalid too. The malformed login surfaces as a WireError, not a mailbox error, so that case
// has its own check.
const SendCheckCase sendChecks[] = {
    {"TooLong", scalars(4001), "bob", [](auto e) { expectMailbox(e, ClassicMailboxError::Code::invalid); }},
    {"Spaces", "   \n ", "bob", [](auto e) { expectMailbox(e, ClassicMailboxError::Code::invalid); }},
    {"NoPin", "hi", "carol", [](auto e) { expectMailbox(e, ClassicMailboxError::Code::unknownContact); }},
    {"BadLogin", "hi", "b", [](auto e) {
         try {
             std::rethrow_exception(e);
         } catch (const WireError& w) {
             EXPECT_EQ(w.code(), WireError::Code::loginInvalid);
         } catch (...) {
             ADD_FAILURE();
         }
     }},
};
INSTANTIATE_TEST_SUITE_P(Cases, SendCheck, ::testing::ValuesIn(sendChecks),
                         [](const ::testing::TestParamInfo<SendCheckCase>& c) { return std::string(c.param.name); });

// The accepting side of the boundary whose other side is the TooLong case.
TEST_F(Sending, LongestTextIsQueued) {
    const Bytes id = queue(scalars(4000));
    EXPECT_EQ(record(id)->status, MessageStatus::sent);
}

TEST_F(Sending, ReplyFieldNamesTextAndFileRecordsOnly) {
    const Bytes sent = queue("first");
    EXPECT_EQ(runOne(mailbox->replyField(sent, "bob")), Hex::encode(sent));
    EXPECT_EQ(runOne(mailbox->replyField(std::nullopt, "bob")), std::nullopt);
    // One id has 15 bytes, the other has 16 but matches no record queued here. Both must give the
    // same error code, so the traced size tells which one failed.
    for (const Bytes& bad : {Bytes(15, 1), Bytes(16, 9)}) {
        SCOPED_TRACE(bad.size());
        try {
            runOne(mailbox->replyField(bad, "bob"));
            ADD_FAILURE() << "accepted";
        } catch (const ClassicMailboxError& e) {
            EXPECT_EQ(e.code(), ClassicMailboxError::Code::invalid);
        }
    }
}

struct FailureCase {
    const char* name;
    std::exception_ptr error;
    SendFailure::Fate fate;
};

// The exception is stored under its static type E, so pass the concrete error and not a reference
// to a base class, which would slice it.
template <class E>
std::exception_ptr ptr(E e) {
    return std::make_exception_ptr(std::move(e));
}

TEST(SendFailureOf, SortsEveryErrorIntoItsFate) {
    using F = SendFailure::Fate;
    // The type alone does not decide the fate: a locked WireError is retried later while a format
    // one is key trouble, and only the keyChanged codes of the trust and mailbox errors give
    // keyChanged.
    const FailureCase cases[] = {
        {"VaultLocked", ptr(WireError::locked), F::later},
        {"OtherWireError", ptr(WireError::format), F::keyTrouble},
        {"TrustKeyChanged", ptr(TrustRules::Refusal(TrustRules::Refusal::Code::keyChanged)), F::keyChanged},
        {"TrustExpired", ptr(TrustRules::Refusal(TrustRules::Refusal::Code::expired)), F::keyTrouble},
        {"MailboxKeyChanged", ptr(ClassicMailboxError(ClassicMailboxError::Code::keyChanged)), F::keyChanged},
        {"MailboxDisconnected", ptr(ClassicMailboxError(ClassicMailboxError::Code::disconnected)), F::keyTrouble},
        {"Store", ptr(ChatStoreError(ChatStoreError::Code::corrupt)), F::keyTrouble},
        {"Cancelled", ptr(std::system_error(asio::error::operation_aborted)), F::cancelled},
        {"Protocol", ptr(ChannelError(ChannelError::Code::protocol)), F::later},
        {"AccountBusy", ptr(ClassicAccountError(ClassicAccountError::Code::busy)), F::later},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SendFailure::of(c.error).fate, c.fate);
    }
    // Counting as an upload attempt is separate from the fate: a protocol error is sorted as later
    // above, yet does not count here, while a timeout does.
    EXPECT_TRUE(SendFailure::countsAsUploadAttempt(ptr(ChannelError(ChannelError::Code::timeout))));
    EXPECT_FALSE(SendFailure::countsAsUploadAttempt(ptr(ChannelError(ChannelError::Code::protocol))));
}

}  // namespace
}  // namespace qel::test
