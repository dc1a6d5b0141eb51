#include "MailboxFixture.h"
#include "QELClassicMessaging/Speech/ClassicMailboxSpeech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace qel::test {
namespace {

using Probe = ClassicMailboxProbe;

class MailboxLife : public MailboxTest {};

TEST_F(MailboxLife, LockWaitersAreServedInTheOrderTheyCame) {
    run(Probe::enter(*mailbox));
    std::vector<int> order;
    for (int i = 1; i <= 3; ++i) {
        asio::co_spawn(
            io,
            [this, i, &order]() -> asio::awaitable<void> {
                co_await Probe::enter(*mailbox);
                order.push_back(i);
            },
            asio::detached);
    }
    settle();
    EXPECT_TRUE(order.empty());
    for (int expected = 1; expected <= 3; ++expected) {
        run(Probe::leave(*mailbox));
        ASSERT_EQ(order.size(), static_cast<std::size_t>(expected));
        EXPECT_EQ(order.back(), expected);
    }
    // The third still holds the lock: a new caller waits behind it.
    bool late = false;
    asio::co_spawn(
        io,
        [this, &late]() -> asio::awaitable<void> {
            co_await Probe::enter(*mailbox);
            late = true;
        },
        asio::detached);
    settle();
    EXPECT_FALSE(late);
    run(Probe::leave(*mailbox));
    EXPECT_TRUE(late);
}

TEST_F(MailboxLife, StartsOnceAndNeverAfterStop) {
    run(mailbox->start());
    EXPECT_TRUE(runOne(mailbox->connectionStatus()));
    const std::size_t schedules = channel->seen.size();
    run(mailbox->start());
    EXPECT_EQ(channel->seen.size(), schedules);
    run(mailbox->stop());
    EXPECT_FALSE(runOne(mailbox->connectionStatus()));
    run(mailbox->start());
    EXPECT_FALSE(runOne(mailbox->connectionStatus()));
}

TEST_F(MailboxLife, StopBeforeStartClosesTheScopeAndStartsNothing) {
    ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, channel, store, 65536, 1 << 20,
                           ClassicCloudAccess::disabled, false);
    auto scope = session.voiceScope;
    ClassicMailboxSettings settings;
    settings.clock = clock;
    auto fresh = ClassicMailbox::create(io.get_executor(), account, session, settings);
    run(fresh->stop());
    EXPECT_TRUE(scope->closed());
    run(fresh->start());
    EXPECT_FALSE(runOne(fresh->connectionStatus()));
    EXPECT_TRUE(clock->pending().empty());
}

TEST_F(MailboxLife, GuardReportsLockAndSupersededSession) {
    account->locked = true;
    try {
        runOne(mailbox->chats());
        FAIL() << "no error";
    } catch (const ClassicAccountError& e) {
        EXPECT_EQ(e.code(), ClassicAccountError::Code::locked);
    }
    account->locked = false;
    account->id = UUID{{9}};
    try {
        runOne(mailbox->chats());
        FAIL() << "no error";
    } catch (const ClassicMailboxError& e) {
        EXPECT_EQ(e.code(), ClassicMailboxError::Code::disconnected);
    }
}

TEST_F(MailboxLife, ReadsFailDisconnectedAfterStop) {
    EXPECT_NO_THROW(runOne(mailbox->chats()));
    run(mailbox->stop());
    try {
        runOne(mailbox->chats());
        FAIL() << "no error";
    } catch (const ClassicMailboxError& e) {
        EXPECT_EQ(e.code(), ClassicMailboxError::Code::disconnected);
    }
}

struct RetryCase {
    const char* name;
    std::vector<std::int64_t> deadlines;  // offsets from now, asked in order
    std::int64_t armedMS;                 // the one sleep left waiting
    std::int64_t deadline;                // offset of the deadline kept
};

class RetryTimer : public MailboxTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTimer, KeepsTheEarliestDeadlineWithinBounds) {
    run(mailbox->start());
    const std::vector<std::int64_t> before = clock->pending();
    for (const std::int64_t offset : GetParam().deadlines) run(Probe::retry(*mailbox, startMS + offset));
    std::vector<std::int64_t> after = clock->pending();
    for (const std::int64_t ms : before) after.erase(std::find(after.begin(), after.end(), ms));
    EXPECT_EQ(after, std::vector<std::int64_t>{GetParam().armedMS});
    EXPECT_EQ(Probe::retryDeadline(*mailbox), startMS + GetParam().deadline);
}

const RetryCase retryCases[] = {
    {"Later", {5000, 9000}, 5000, 5000},
    {"Earlier", {9000, 5000}, 5000, 5000},
    {"Same", {5000, 5000}, 5000, 5000},
    {"Past", {-10'000}, 1, -10'000},
    {"Now", {0}, 1, 0},
    {"TwoDays", {2 * 86'400'000}, 86'400'000, 2 * 86'400'000},
};
INSTANTIATE_TEST_SUITE_P(Cases, RetryTimer, ::testing::ValuesIn(retryCases),
                         [](const ::testing::TestParamInfo<RetryCase>& c) { return std::string(c.param.name); });

TEST_F(MailboxLife, TimerWakesTheSenderOnceAndClears) {
    run(mailbox->start());
    const int asks = account->asks;
    run(Probe::retry(*mailbox, startMS + 30'000));
    EXPECT_EQ(account->asks, asks);
    clock->fire(30'000);
    settle();
    EXPECT_EQ(account->asks, asks + 1);  // one flush, one guard
    EXPECT_FALSE(Probe::retryDeadline(*mailbox));
    run(Probe::retry(*mailbox, startMS + 60'000));
    EXPECT_EQ(Probe::retryDeadline(*mailbox), startMS + 60'000);
}

TEST_F(MailboxLife, WakesDuringAFlushMakeOneMoreFlush) {
    run(mailbox->start());
    const int asks = account->asks;
    account->holding = true;
    run(Probe::wake(*mailbox));  // a flush begins and waits in its guard
    for (int i = 0; i < 3; ++i) run(Probe::wake(*mailbox));
    EXPECT_EQ(account->asks, asks + 1);
    account->release();
    settle();
    EXPECT_EQ(account->asks, asks + 2);
}

TEST_F(MailboxLife, ServerClosingEndsTheMailbox) {
    const UUID id{{4}};
    auto scope = std::make_shared<ClassicVoiceScope>();
    scope->reserve(id);
    bool released = false;
    scope->attach(id, [&] { released = true; });
    run(mailbox->start());
    Probe::openCanvas(*mailbox, Probe::canvasRoom(io.get_executor(), id, scope));
    channel->close();
    settle();
    EXPECT_FALSE(runOne(mailbox->connectionStatus()));
    EXPECT_FALSE(Probe::canvasOpen(*mailbox));
    EXPECT_TRUE(released);
    // The channel ticker and the sender are gone: no sleep is left waiting.
    EXPECT_TRUE(clock->pending().empty());
}

// The speech operations' guard refuses a stopped mailbox and another
// session, never a mailbox that merely lost its connection.
TEST_F(MailboxLife, TheSpeechGuardOutlivesALostConnection) {
    ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, channel, store, 65536, 1 << 20,
                           ClassicCloudAccess::disabled, false);
    LiveSpeechSession speech(mailbox, nullptr, session);
    const auto code = [&]() -> std::optional<ClassicMailboxError::Code> {
        try {
            run(speech.current());
        } catch (const ClassicMailboxError& e) {
            return e.code();
        }
        return std::nullopt;
    };
    run(mailbox->start());
    EXPECT_EQ(code(), std::nullopt);
    channel->close();
    settle();
    ASSERT_FALSE(runOne(mailbox->connectionStatus()));
    EXPECT_EQ(code(), std::nullopt);
    EXPECT_TRUE(runOne(speech.ended()));

    account->id = UUID{{9}};
    EXPECT_EQ(code(), ClassicMailboxError::Code::disconnected);
    account->id = session.id;
    run(mailbox->stop());
    EXPECT_EQ(code(), ClassicMailboxError::Code::disconnected);
}

TEST_F(MailboxLife, HeldPassDefersLettersAndKeepsTheirOrder) {
    account->holding = true;  // the start-up passes wait on the account
    run(mailbox->start());
    EXPECT_FALSE(Probe::heldPassDone(*mailbox));
    for (std::int64_t seq = 1; seq <= 258; ++seq) channel->push(letterEvent(seq, "anon", std::nullopt, std::nullopt));
    settle();
    EXPECT_EQ(Probe::deferred(*mailbox), ClassicMailbox::maxDeferred);
    // The 257th makes the reader wait; the 258th stays in the channel.
    EXPECT_EQ(Probe::deferredWaiters(*mailbox), 1u);
    EXPECT_TRUE(channel->acks().empty());

    account->release();
    settle();
    std::vector<std::int64_t> expected(258);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(channel->acks(), expected);
    EXPECT_TRUE(Probe::heldPassDone(*mailbox));
}

struct HeldFloodCase {
    const char* name;
    std::size_t body;  // bytes of each letter
};

void PrintTo(const HeldFloodCase& c, std::ostream* os) { *os << c.name; }

class HeldPassFlood : public MailboxTest, public ::testing::WithParamInterface<HeldFloodCase> {};

// Letters of any size flood the held pass while it waits on the account:
// what it keeps back stays within its own bound of memory, the letter past
// it makes the reader wait (the rest stay in the channel), and once the
// pass ends every letter is received in order.
TEST_P(HeldPassFlood, WhatTheHeldPassKeepsBackStaysWithinItsMemoryBound) {
    constexpr std::int64_t letters = 300;
    account->holding = true;
    run(mailbox->start());
    for (std::int64_t seq = 1; seq <= letters; ++seq) {
        channel->push(letterEvent(seq, "anon", std::nullopt, Bytes(GetParam().body, 'x')));
    }
    settle();
    EXPECT_LE(Probe::deferredHeld(*mailbox), ClassicMailbox::maxDeferredBytes);
    EXPECT_LE(Probe::deferred(*mailbox), ClassicMailbox::maxDeferred);
    EXPECT_GT(Probe::deferred(*mailbox), 0u);
    EXPECT_EQ(Probe::deferredWaiters(*mailbox), 1u);
    EXPECT_TRUE(channel->acks().empty());

    account->release();
    settle();
    std::vector<std::int64_t> expected(letters);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(channel->acks(), expected);
    EXPECT_EQ(Probe::deferredHeld(*mailbox), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeldPassFlood,
                         ::testing::Values(HeldFloodCase{"SixteenKilobytes", 16384},
                                           HeldFloodCase{"FullBodies", 65536}),
                         [](const ::testing::TestParamInfo<HeldFloodCase>& c) { return std::string(c.param.name); });

// A held letter whose sender's key is to be settled sends the held pass's
// own "keys_get" at start; its reply lies behind letters of other senders,
// more than the pass keeps back. The reader takes those meanwhile, so the
// reply comes; the held sender's new letter waits for the pass and comes
// after the held one.
TEST_F(MailboxLife, TheReaderGoesOnWhileTheHeldPassWaitsOnTheServer) {
    const VerifiedBundle known = runOne(mailbox->resolve(carol.login, false));
    run(mailbox->pin(carol.login, known, false));
    pinInVault(bob);
    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::changed));
    run(mailbox->receive(textLetter(1, bob, "held")));
    ASSERT_EQ(runOne(store->classicHeld()).size(), 1u);
    const std::size_t asked = channel->count("keys_get");
    const std::size_t acked = channel->acks().size();
    channel->parking.insert("keys_get");
    run(mailbox->start());
    constexpr std::int64_t others = static_cast<std::int64_t>(ClassicMailbox::maxDeferred) + 44;
    for (std::int64_t seq = 2; seq < 2 + others; ++seq) channel->push(textLetter(seq, carol, "c"));
    const std::int64_t after = 2 + others;
    channel->push(textLetter(after, bob, "after"));
    settle();
    ASSERT_EQ(channel->parked.size(), 1u);
    EXPECT_EQ(channel->count("keys_get"), asked + 1);
    std::vector<std::int64_t> acks = channel->acks();
    acks.erase(acks.begin(), acks.begin() + static_cast<std::ptrdiff_t>(acked));
    std::vector<std::int64_t> carols(static_cast<std::size_t>(others));
    std::iota(carols.begin(), carols.end(), 2);
    EXPECT_EQ(acks, carols);
    EXPECT_FALSE(recordsWith(carol.login).empty());
    EXPECT_TRUE(recordsWith(bob.login).empty());

    channel->answerParked();
    settle();
    EXPECT_TRUE(Probe::heldPassDone(*mailbox));
    EXPECT_TRUE(runOne(store->classicHeld()).empty());
    acks = channel->acks();
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back(), after);
    std::vector<std::string> texts;
    for (const StoredMessage& m : recordsWith(bob.login)) texts.push_back(*m.content->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"held", "after"}));
    EXPECT_EQ(channel->count("keys_get"), asked + 1);
}

// The held sender's own backlog past what the pass keeps back stops the
// reader, while the buffer is past its bounds: the pass still asks for the
// key it must settle, and once it comes every letter is stored in order.
TEST_F(MailboxLife, AHeldSendersBacklogPastTheHeldPassStillLetsThePassAsk) {
    channel->bound(64, 64u << 20);
    pinInVault(bob);
    run(store->updateChat("bob", std::nullopt, bob.bundle.fingerprint, ChatKeyState::changed));
    run(mailbox->receive(textLetter(1, bob, "held")));
    ASSERT_EQ(runOne(store->classicHeld()).size(), 1u);
    const std::size_t asked = channel->count("keys_get");
    channel->parking.insert("keys_get");
    // Queued before the pass starts: more than it keeps back, and enough
    // behind them to keep the buffer past its bounds once the reader stops.
    constexpr std::int64_t later = static_cast<std::int64_t>(ClassicMailbox::maxDeferred) + 80;
    for (std::int64_t seq = 2; seq < 2 + later; ++seq) channel->push(textLetter(seq, bob, std::to_string(seq)));
    run(mailbox->start());
    settle();
    ASSERT_FALSE(channel->events()->belowBounds());
    ASSERT_EQ(channel->parked.size(), 1u) << "the pass never asked for the key";
    EXPECT_EQ(channel->count("keys_get"), asked + 1);

    channel->answerParked();
    settle();
    EXPECT_TRUE(Probe::heldPassDone(*mailbox));
    EXPECT_TRUE(runOne(store->classicHeld()).empty());
    // Every letter acknowledged once; the newest page of the chat holds the
    // last of them in the order they came.
    std::vector<std::int64_t> acks = channel->acks();
    std::sort(acks.begin(), acks.end());
    std::vector<std::int64_t> all(static_cast<std::size_t>(later));
    std::iota(all.begin(), all.end(), 2);
    EXPECT_TRUE(std::includes(acks.begin(), acks.end(), all.begin(), all.end()));
    EXPECT_EQ(std::adjacent_find(acks.begin(), acks.end()), acks.end());
    std::vector<std::string> texts;
    for (const StoredMessage& m : recordsWith(bob.login)) texts.push_back(*m.content->text);
    std::vector<std::string> expected{"held"};
    for (std::int64_t seq = 2; seq < 2 + later; ++seq) expected.push_back(std::to_string(seq));
    ASSERT_FALSE(texts.empty());
    ASSERT_LE(texts.size(), expected.size());
    EXPECT_EQ(texts, std::vector<std::string>(expected.end() - static_cast<std::ptrdiff_t>(texts.size()), expected.end()));
    EXPECT_EQ(channel->count("keys_get"), asked + 1);
}

// A letter whose sender must be looked up waits aside, with the later ones
// of that sender, while the reader goes on with a sender whose keys are
// known: the lookup's reply may lie behind those very letters. Once it
// comes, the letters set aside are received in their order.
TEST_F(MailboxLife, TheReaderGoesOnWhileASendersKeysAreLookedUp) {
    const VerifiedBundle known = runOne(mailbox->resolve(carol.login, false));
    run(mailbox->pin(carol.login, known, false));
    const std::size_t asked = channel->count("keys_get");
    channel->parking.insert("keys_get");
    run(mailbox->start());
    channel->push(textLetter(1, bob, "b1"));
    channel->push(textLetter(2, carol, "c1"));
    channel->push(textLetter(3, bob, "b2"));
    channel->push(textLetter(4, carol, "c2"));
    settle();
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(recordsWith(carol.login).size(), 2u);
    EXPECT_TRUE(recordsWith(bob.login).empty());
    ASSERT_EQ(channel->parked.size(), 1u);

    channel->answerParked();
    settle();
    std::vector<std::int64_t> acks = channel->acks();
    std::sort(acks.begin(), acks.end());
    EXPECT_EQ(acks, (std::vector<std::int64_t>{1, 2, 3, 4}));
    std::vector<std::string> texts;
    for (const StoredMessage& m : recordsWith(bob.login)) texts.push_back(*m.content->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(channel->count("keys_get"), asked + 1);
}

// A lookup the lane made and the server refused stands for every letter
// set aside behind it: the server is asked once, and the letters meet the
// refusal as they would on their own (a busy server leaves them unacknowledged,
// to come again; a login it does not know refuses them).
struct LookupRefusal {
    const char* code;
    std::vector<std::int64_t> acks;
};

class MailboxLookupRefused : public MailboxTest, public ::testing::WithParamInterface<LookupRefusal> {};

TEST_P(MailboxLookupRefused, TheLettersSetAsideBehindItAreNotAskedForAgain) {
    const std::string code = GetParam().code;
    channel->handlers["keys_get"] = [code](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
        throw refused(code);
    };
    run(mailbox->start());
    channel->push(textLetter(1, bob, "b1"));
    channel->push(textLetter(2, bob, "b2"));
    settle();
    EXPECT_EQ(channel->count("keys_get"), 1u);
    EXPECT_EQ(channel->acks(), GetParam().acks);
    EXPECT_TRUE(recordsWith(bob.login).empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, MailboxLookupRefused,
                         ::testing::Values(LookupRefusal{"busy", {}}, LookupRefusal{"unknown", {1, 2}}),
                         [](const ::testing::TestParamInfo<LookupRefusal>& named) { return std::string(named.param.code); });

// A check lasts as long as the bundle it stands on would serve: once that
// has aged, the sender's next letter is looked up through the lane again,
// whether the reader found the bundle cached and pinned or the lane fetched
// it, while the reader goes on with a sender whose bundle is fresh. A reader
// that asked itself would wait here with the reply behind what it leaves in
// the channel.
struct AgedCheck {
    const char* name;
    bool pinnedBeforeStart;  // else the lane looks the sender up at their first letter
};

void PrintTo(const AgedCheck& c, std::ostream* os) { *os << c.name; }

// The priority of the channel's last "keys_get": the lane's goes last.
ChannelPriority lastLookup(const FakeChannel& channel) {
    const auto ask = std::find_if(channel.seen.rbegin(), channel.seen.rend(),
                                  [](const SeenRequest& r) { return r.op == "keys_get"; });
    return ask == channel.seen.rend() ? ChannelPriority::service : ask->priority;
}

class MailboxAgedCheck : public MailboxTest, public ::testing::WithParamInterface<AgedCheck> {};

TEST_P(MailboxAgedCheck, TheLaneLooksTheSenderUpAgainOnceTheirBundleHasAged) {
    if (GetParam().pinnedBeforeStart) {
        const VerifiedBundle known = runOne(mailbox->resolve(bob.login, false));
        run(mailbox->pin(bob.login, known, false));
    }
    run(mailbox->start());
    channel->push(textLetter(1, bob, "b1"));
    settle();
    ASSERT_EQ(channel->acks(), (std::vector<std::int64_t>{1}));
    const std::size_t asked = channel->count("keys_get");
    // Still served by the bundle checked at the start.
    clock->now += TrustRules::freshSeconds * 1000;
    channel->push(textLetter(2, bob, "b2"));
    settle();
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(channel->count("keys_get"), asked);

    clock->now += 1000;
    // Carol's bundle is fetched now, so that hers still serves.
    const VerifiedBundle fresh = runOne(mailbox->resolve(carol.login, false));
    run(mailbox->pin(carol.login, fresh, false));
    channel->parking.insert("keys_get");
    channel->push(textLetter(3, bob, "b3"));
    channel->push(textLetter(4, carol, "c1"));
    settle();
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2, 4}));
    ASSERT_EQ(channel->parked.size(), 1u);
    EXPECT_EQ(lastLookup(*channel), ChannelPriority::attachments) << "not asked by the lane";

    channel->answerParked();
    settle();
    EXPECT_EQ(channel->acks(), (std::vector<std::int64_t>{1, 2, 4, 3}));
    std::vector<std::string> texts;
    for (const StoredMessage& m : recordsWith(bob.login)) texts.push_back(*m.content->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"b1", "b2", "b3"}));
    // The bundle fetched now serves the letters after.
    const std::size_t renewed = channel->count("keys_get");
    channel->parking.clear();
    channel->push(textLetter(5, bob, "b4"));
    settle();
    EXPECT_EQ(channel->count("keys_get"), renewed);
    EXPECT_EQ(channel->acks().back(), 5);
}

INSTANTIATE_TEST_SUITE_P(Checks, MailboxAgedCheck,
                         ::testing::Values(AgedCheck{"FoundByTheReader", true}, AgedCheck{"LookedUpByTheLane", false}),
                         [](const ::testing::TestParamInfo<AgedCheck>& named) { return std::string(named.param.name); });

// A lookup of the lane that ended without a key to pin (the server refused
// it, or the vault refuses the key it served) stands for the sender's
// letters that come after those set aside, as long as a bundle fetched then
// would serve: they meet the same answer without the server being asked
// again, and once it has aged the lane asks once more.
struct StandingLookup {
    const char* name;
    const char* refusal;  // what the server answers "keys_get"; none: it serves the key
    bool rejectedInVault;
    std::vector<std::int64_t> acks;  // of the first three letters
    std::size_t held;                // of them
};

void PrintTo(const StandingLookup& c, std::ostream* os) { *os << c.name; }

class MailboxStandingLookup : public MailboxTest, public ::testing::WithParamInterface<StandingLookup> {};

TEST_P(MailboxStandingLookup, LaterLettersOfTheSenderMeetTheSameAnswer) {
    const StandingLookup& c = GetParam();
    if (c.refusal) {
        const std::string code = c.refusal;
        channel->handlers["keys_get"] = [code](const ChannelRequest&, const std::optional<Bytes>&) -> Reply {
            throw refused(code);
        };
    }
    if (c.rejectedInVault) {
        nlohmann::json document = account->document();
        document["contacts"][bob.login] = {{"rejected", {bob.bundle.fingerprint}}};
        account->setDocument(document);
    }
    run(mailbox->start());
    channel->push(textLetter(1, bob, "b1"));
    settle();
    EXPECT_EQ(channel->count("keys_get"), 1u);
    channel->push(textLetter(2, bob, "b2"));
    channel->push(textLetter(3, bob, "b3"));
    settle();
    EXPECT_EQ(channel->count("keys_get"), 1u);
    EXPECT_EQ(channel->acks(), c.acks);
    EXPECT_EQ(runOne(store->classicHeld()).size(), c.held);
    EXPECT_TRUE(recordsWith(bob.login).empty());

    clock->now += (TrustRules::freshSeconds + 1) * 1000;
    channel->push(textLetter(4, bob, "b4"));
    settle();
    EXPECT_EQ(channel->count("keys_get"), 2u);
    EXPECT_EQ(lastLookup(*channel), ChannelPriority::attachments) << "not asked by the lane";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MailboxStandingLookup,
    ::testing::Values(StandingLookup{"Busy", "busy", false, {}, 0},
                      StandingLookup{"Unknown", "unknown", false, {1, 2, 3}, 0},
                      StandingLookup{"KeyRejectedInTheVault", nullptr, true, {1, 2, 3}, 3}),
    [](const ::testing::TestParamInfo<StandingLookup>& named) { return std::string(named.param.name); });

// Letters of a sender being looked up flood the mailbox while the lookup's
// reply stays away: what is set aside stays within its bound, the letter
// past it makes the reader wait (the rest stay in the channel), and once
// the reply comes every letter is received and acknowledged in order.
TEST_F(MailboxLife, WhatIsSetAsideForALookupStaysWithinItsMemoryBound) {
    constexpr std::int64_t letters = 600;
    channel->parking.insert("keys_get");
    run(mailbox->start());
    for (std::int64_t seq = 1; seq <= letters; ++seq) {
        channel->push(letterEvent(seq, "direct", bob.login, Bytes(65536, 'x')));
    }
    settle();
    EXPECT_LE(Probe::asideHeld(*mailbox), ClassicMailbox::maxAsideBytes);
    EXPECT_GT(Probe::asideHeld(*mailbox), ClassicMailbox::maxAsideBytes / 2);
    EXPECT_TRUE(Probe::asideWaiting(*mailbox)) << "the reader took every letter";
    EXPECT_TRUE(channel->acks().empty());

    // The letters are no sealed letters of his: each is refused as forged.
    channel->parking.erase("keys_get");
    channel->answerParked();
    settle();
    std::vector<std::int64_t> expected(letters);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(channel->acks(), expected);
    EXPECT_EQ(Probe::asideHeld(*mailbox), 0u);
}

// The reader owes each "ack" and takes the next letter without waiting for
// the answer, which may lie behind letters the channel holds back; the acks
// go out one at a time, in order.
TEST_F(MailboxLife, TheReaderGoesOnWhileAcksAwaitTheirAnswers) {
    channel->parking.insert("ack");
    run(mailbox->start());
    for (std::int64_t seq = 1; seq <= 300; ++seq) channel->push(letterEvent(seq, "anon", std::nullopt, std::nullopt));
    settle();
    EXPECT_EQ(channel->acks(), std::vector<std::int64_t>{1});
    EXPECT_EQ(Probe::acksOwed(*mailbox), ClassicMailbox::maxOwedAcks);
    for (int round = 0; round < 400 && channel->acks().size() < 300; ++round) {
        ASSERT_EQ(channel->parked.size(), 1u);
        channel->answerParked();
        settle();
    }
    channel->answerParked();
    settle();
    std::vector<std::int64_t> expected(300);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(channel->acks(), expected);
    EXPECT_EQ(Probe::acksOwed(*mailbox), 0u);
    EXPECT_TRUE(runOne(mailbox->connectionStatus()));
}

TEST_F(MailboxLife, StopReleasesAWaitingReader) {
    account->holding = true;
    run(mailbox->start());
    for (std::int64_t seq = 1; seq <= 257; ++seq) channel->push(letterEvent(seq, "anon", std::nullopt, std::nullopt));
    settle();
    ASSERT_EQ(Probe::deferredWaiters(*mailbox), 1u);
    run(mailbox->stop());
    account->release();
    settle();
    EXPECT_EQ(Probe::deferredWaiters(*mailbox), 0u);
    // The deferred letters were dropped, not acknowledged: the server keeps them.
    EXPECT_TRUE(channel->acks().empty());
}

}  // namespace
}  // namespace qel::test
