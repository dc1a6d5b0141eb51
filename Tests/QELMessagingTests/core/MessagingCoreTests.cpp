#include "core/CoreFixtures.h"

#include "QELChatStore/ChatStoreError.h"
#include "QELLetters/DeveloperKeys.h"

#include <gtest/gtest.h>

namespace qel {

// GoogleTest finds this overload by argument-dependent lookup, which is why it sits in namespace
// qel beside the type and not in the unnamed namespace below. With it a failed comparison prints a
// readable phase in place of raw bytes.
static void PrintTo(const MessagingPhase& phase, std::ostream* os) {
    // Indexed by the position of the active alternative in phase.value, so the names must keep the
    // order of that variant, and a new alternative needs a name here too, or the lookup below
    // reads the wrong entry or runs past the end.
    const char* names[] = {"offline", "online", "halted", "noAccount", "locked", "connecting"};
    *os << names[phase.value.index()];
    if (const auto* server = phase.onlineServer()) *os << "(" << *server << ")";
    // Halt kinds and offline reasons are printed as bare numbers, so "halted(2)" means the third
    // kind in its enumeration when the values count from zero.
    if (const auto* halt = phase.haltReason()) *os << "(" << static_cast<int>(halt->kind()) << ")";
    if (const auto* offline = phase.offlineReason()) *os << "(" << offline->value.index() << ")";
}

namespace {

using test::CoreHarness;
using Strings = std::vector<std::string>;
using Steps = std::vector<ClosingStep>;

// Builds the payload of a server event that carries a single field, such as the wipe flag of a
// revocation.
StrictJSONObject fieldsWith(const std::string& key, StrictJSONObject::Value value) {
    StrictJSONObject fields;
    fields.insert(key, std::move(value));
    return fields;
}

// Returns the first match as a pointer into the caller's vector, so that vector must outlive the
// pointer and stay unmodified. Null means that no such event was published.
const CoreEvent::DeviceOff* deviceOff(const std::vector<CoreEvent>& events) {
    for (const CoreEvent& event : events) {
        if (const auto* off = std::get_if<CoreEvent::DeviceOff>(&event.value)) return off;
    }
    return nullptr;
}

TEST(MessagingCoreTest, SceneActiveUnlocksConnectsGreetsLogsInAndSettles) {
    CoreHarness h;
    h.bringOnline();
    auto& core = *h.core;
    EXPECT_TRUE(core.hasStore());
    EXPECT_EQ(core.phase(), MessagingPhase::online("s1"));
    EXPECT_EQ(h.opener->dialled, (Strings{"s1"}));
    auto channel = h.opener->lastChannel("s1");
    ASSERT_TRUE(channel);
    // Exactly one hello followed by one login: a repeated greeting or a login sent first would
    // change this list.
    EXPECT_EQ(channel->ops, (Strings{"hello", "login"}));
    EXPECT_EQ(h.targets->established, (Strings{"s1"}));
    ASSERT_EQ(h.work->runs.size(), 1u);
    EXPECT_EQ(h.work->runs[0].server, "s1");
    EXPECT_EQ(h.work->runs[0].generation, 1u);
    EXPECT_EQ(h.work->runs[0].features, (Strings{"updates-2"}));
    ASSERT_TRUE(h.work->runs[0].chatEventToken);
    // The token handed to the work carries the session's number, the same 1 as the run's
    // generation, which ties chat events to the connection they came from.
    EXPECT_EQ(h.work->runs[0].chatEventToken->connection, std::optional<std::uint64_t>(1));
    // The first publish always pushes; then one event per change.
    const auto phases = h.phaseEvents();
    // Stops the test here when nothing was published, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.back(), MessagingPhase::online("s1"));
    // Compares neighbours, so a phase may come back later but must not be published twice in a
    // row.
    for (std::size_t i = 1; i < phases.size(); ++i) EXPECT_FALSE(phases[i] == phases[i - 1]);

    // A server event reaches the work with the session's context.
    channel->push("message");
    h.drain();
    EXPECT_EQ(h.work->received, (Strings{"message"}));
    EXPECT_EQ(h.work->contexts.at(0).generation, 1u);
    EXPECT_EQ(core.droppedEvents(), 0);
}

// The event pump, the online work and the settle timer run beside the
// core's strand; routing, the end of the channel and settling hop onto it.
TEST(MessagingCoreTest, ThePumpAndTheOnlineWorkRunBesideTheStrand) {
    // The probes have to be installed between build and sceneActive. With bringOnline the work and
    // the timer would already have been called before anything recorded which strand they were on.
    CoreHarness h;
    h.build();
    // Reads h.core when called, not when created. The answer is true just while the calling thread
    // is executing inside the core's strand, so a recorded false proves that the step ran beside
    // it.
    auto onStrand = [&h] { return h.core->strand().running_in_this_thread(); };
    h.work->onStrand = onStrand;
    h.timer->onStrand = onStrand;
    h.run(h.core->sceneActive());
    h.drain();
    ASSERT_EQ(h.core->phase(), MessagingPhase::online("s1"));
    EXPECT_EQ(h.work->ranOnStrand, (std::vector<bool>{false}));
    auto channel = h.opener->lastChannel("s1");
    ASSERT_TRUE(channel);
    channel->push("message");
    channel->push("receipt");
    h.drain();
    // Two events are sent to show that order survives the hop between the pump and the strand.
    EXPECT_EQ(h.work->received, (Strings{"message", "receipt"}));
    EXPECT_EQ(h.work->receivedOnStrand, (std::vector<bool>{false, false}));
    EXPECT_EQ(h.work->contexts.at(1).generation, 1u);

    // The settle timer sleeps beside the strand, and settling reaches the
    // core: a settled session that ends is followed by a new round at once.
    ASSERT_EQ(h.timer->askedOnStrand.size(), h.timer->asked.size());
    std::vector<bool> settling;
    for (std::size_t i = 0; i < h.timer->asked.size(); ++i) {
        // The timer also serves other waits, so the settle wait is picked out by its length. The
        // two lists run in parallel, which the size check above makes sure of before they are
        // indexed together.
        if (h.timer->asked[i] == MessagingCore::settleSeconds) settling.push_back(h.timer->askedOnStrand[i]);
    }
    EXPECT_EQ(settling, (std::vector<bool>{false}));
    // Twenty seconds takes the session past the settle time, so the hang-up that follows causes no
    // backoff. The redial goes to s2 because the server whose session has just ended is tried
    // last.
    h.advance(20);
    channel->hangUp();
    h.drain();
    EXPECT_EQ(h.opener->dialled, (Strings{"s1", "s2"}));
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s2"));
}

// Connection attempts and the backoff wait run beside the core's strand,
// as do the receipt flush and the flight timer of a close-down; their
// results hop onto the strand.
TEST(MessagingCoreTest, AttemptsWaitsAndTheClosingTasksRunBesideTheStrand) {
    {
        // With three servers refusing, one round makes three attempts and then has nobody left,
        // which is what brings the core to its backoff wait.
        CoreHarness h;
        h.build();
        auto onStrand = [&h] { return h.core->strand().running_in_this_thread(); };
        h.opener->onStrand = onStrand;
        h.timer->onStrand = onStrand;
        for (const char* id : {"s1", "s2", "s3"}) h.opener->servers[id].refuseConnect = true;
        h.run(h.core->sceneActive());
        h.drain();
        EXPECT_EQ(h.opener->dialledOnStrand, (std::vector<bool>{false, false, false}));
        ASSERT_TRUE(h.core->rounds().waiting());
        ASSERT_EQ(h.timer->asked.size(), 1u);
        // A lower bound, not an exact value: the wait may vary a little, and the test needs to
        // know just that it is at least 1.6 seconds and is over after the advance of 3 below.
        EXPECT_GE(h.timer->asked[0], 1.6);
        EXPECT_EQ(h.timer->askedOnStrand, (std::vector<bool>{false}));
        // The wait's end reaches the core: a new round dials again.
        for (const char* id : {"s1", "s2", "s3"}) h.opener->servers[id].refuseConnect = false;
        h.advance(3);
        h.drain();
        EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
    }
    {
        CoreHarness h;
        h.bringOnline();
        auto onStrand = [&h] { return h.core->strand().running_in_this_thread(); };
        h.work->onStrand = onStrand;
        h.timer->onStrand = onStrand;
        // The strand probe is set after the core came online, so askedOnStrand starts with the
        // first wait asked for from here on, while asked also holds the earlier ones. If two waits
        // came before, asked[2] pairs with askedOnStrand[0], hence the i - before below.
        const std::size_t before = h.timer->asked.size();
        h.run(h.core->lock());
        EXPECT_EQ(h.work->flushedOnStrand, (std::vector<bool>{false}));
        std::vector<bool> flight;
        for (std::size_t i = before; i < h.timer->asked.size(); ++i) {
            // Selects the flight timer by its length, since a lock may ask the timer for other
            // waits as well.
            if (h.timer->asked[i] == MessagingCore::flightWait) flight.push_back(h.timer->askedOnStrand[i - before]);
        }
        EXPECT_EQ(flight, (std::vector<bool>{false}));
        EXPECT_EQ(h.core->closingSteps().back(), ClosingStep::done);
    }
}

// A core built without parts behaves as one without an account: going to the foreground dials
// nobody and ends in noAccount, not in an error.
TEST(MessagingCoreTest, ACoreWithoutPartsNeverConnects) {
    CoreHarness h;
    h.noParts = true;
    h.bringOnline();
    EXPECT_FALSE(h.core->hasParts());
    EXPECT_TRUE(h.opener->dialled.empty());
    EXPECT_EQ(h.core->phase(), MessagingPhase::noAccount());
}

TEST(MessagingCoreTest, EventsBeforeTheGreetingAreDroppedAndBetweenGreetingAndLoginHeld) {
    CoreHarness h;
    // Holding the hello keeps the session in the state before the greeting, where an event has no
    // session to belong to and is counted as dropped.
    h.opener->servers["s1"].holdHello = true;
    h.bringOnline();
    auto channel = h.opener->lastChannel("s1");
    ASSERT_TRUE(channel);
    channel->push("early");
    h.drain();
    EXPECT_EQ(h.core->droppedEvents(), 1);

    // Must be set before the hello is answered, because the login follows the greeting at once and
    // would otherwise be answered straight away.
    h.opener->servers["s1"].holdLogin = true;
    channel->answer("hello", test::answerWith(test::textBytes("greeting:s1")));
    h.drain();
    ASSERT_TRUE(channel->holds("login"));
    channel->push("between");
    h.drain();
    EXPECT_TRUE(h.work->received.empty());
    // A login reply without a body still counts as success. It releases the held event to the
    // work, and the drop count stays at the 1 left by "early".
    channel->answer("login", test::answerWith(std::nullopt));
    h.drain();
    EXPECT_EQ(h.work->received, (Strings{"between"}));
    EXPECT_EQ(h.core->droppedEvents(), 1);
}

// The counterpart of the case above: an event held between greeting and login is neither delivered
// nor lost silently when the login is refused, but moves to the drop count.
TEST(MessagingCoreTest, AnEventHeldForAFailedLoginIsDroppedAndCounted) {
    CoreHarness h;
    h.opener->servers["s1"].holdLogin = true;
    h.bringOnline();
    auto channel = h.opener->lastChannel("s1");
    channel->push("between");
    h.drain();
    Refusal refusal;
    refusal.code = "forbidden";
    // The third argument makes the waiting request throw, which is how a test plays a server's
    // refusal as opposed to a reply.
    channel->answer("login", std::nullopt, std::make_exception_ptr(ChannelError(refusal)));
    h.drain();
    EXPECT_TRUE(h.work->received.empty());
    EXPECT_EQ(h.core->droppedEvents(), 1);
}

// The wipe flag is passed on in the announcement, but the core does not act on it: the store is
// still there afterwards. This matters because the message came from a server and carries no
// proof, hence verified is false.
TEST(MessagingCoreTest, RevokedAndDisplacedHaltWipeNothingAndAnnounceAnUnverifiedDeviceOff) {
    struct Case {
        std::string name;
        std::optional<StrictJSONObject::Value> wipe;
        DeviceOffReason reason;
        bool wipes;
    };
    // The flag counts only for "revoked" with a JSON boolean true. The string "true" and a missing
    // field both give false, and "displaced" gives false even with a real true.
    const std::vector<Case> cases{
        {"revoked", StrictJSONObject::Value::makeBool(true), DeviceOffReason::revoked, true},
        {"revoked", StrictJSONObject::Value::makeString("true"), DeviceOffReason::revoked, false},
        {"revoked", std::nullopt, DeviceOffReason::revoked, false},
        {"displaced", StrictJSONObject::Value::makeBool(true), DeviceOffReason::displaced, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreHarness h;
        h.bringOnline();
        auto channel = h.opener->lastChannel("s1");
        // The subscription is opened before the push, so that the stream has the event to offer
        // when next is asked below.
        auto events = h.run(h.core->chatEvents());
        channel->push(c.name, c.wipe ? fieldsWith("wipe", *c.wipe) : StrictJSONObject{});
        h.drain();
        EXPECT_EQ(h.core->phase(), MessagingPhase::halted(HaltReason::unverifiedDeviceOff(c.reason)));
        EXPECT_TRUE(h.core->hasStore());
        EXPECT_EQ(h.core->droppedEvents(), 0);
        EXPECT_TRUE(h.work->received.empty());
        EXPECT_TRUE(channel->closed);
        // Called for its side effect: it takes in what the core has published so far and leaves
        // the events that are not phases in h.others, which deviceOff then searches.
        h.phaseEvents();
        const auto* off = deviceOff(h.others);
        ASSERT_TRUE(off);
        EXPECT_EQ(off->reason, c.reason);
        EXPECT_EQ(off->wipe, c.wipes);
        EXPECT_FALSE(off->verified);
        // No report at all, in contrast to a denied login, where a report exists but lists nothing
        // done.
        EXPECT_FALSE(off->report.has_value());
        // The chats views get it too, and the notice.
        EXPECT_EQ(h.core->chatView()->coreNotice, std::optional<std::string>("Сервер сообщил об отключении устройства"));
        // The outer optional says whether the coroutine finished, and the inner one is empty when
        // the stream has ended. Both must hold a value for an event to have arrived.
        auto first = h.run((*events)->next());
        ASSERT_TRUE(first && *first);
        // No new round until a retry, which tries the announcing server last.
        EXPECT_EQ(h.opener->dialled, (Strings{"s1"}));
        h.run(h.core->retry());
        EXPECT_EQ(h.opener->dialled, (Strings{"s1", "s2"}));
    }
}

TEST(MessagingCoreTest, LoginVerdictsFromRefusals) {
    struct Case {
        std::string code;
        std::optional<std::int64_t> retryAfter;
        MessagingPhase phase;
    };
    // Three outcomes are told apart. Some codes halt the core; "dispute" and "burnt" wait, and an
    // unknown code just moves on to s2. The server's delay is taken as it stands at 100 but cut to
    // 300 when it asks for 999, and "burnt" without a delay waits 2 seconds.
    const std::vector<Case> cases{
        {"denied", std::nullopt, MessagingPhase::halted(HaltReason::of(HaltReason::Kind::denied))},
        {"update", std::nullopt, MessagingPhase::halted(HaltReason::of(HaltReason::Kind::update))},
        {"forbidden", std::nullopt, MessagingPhase::halted(HaltReason::of(HaltReason::Kind::forbidden))},
        {"dispute", 100, MessagingPhase::offline(OfflineReason::waiting(100))},
        {"dispute", 999, MessagingPhase::offline(OfflineReason::waiting(300))},
        {"burnt", std::nullopt, MessagingPhase::offline(OfflineReason::waiting(2))},
        {"unknown-code", std::nullopt, MessagingPhase::online("s2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case gets its own harness, since a halt or a wait left by one code would colour the
        // next.
        CoreHarness h;
        h.opener->servers["s1"].logins = {c.code};
        h.opener->servers["s1"].retryAfter = c.retryAfter;
        h.bringOnline();
        EXPECT_EQ(h.core->phase(), c.phase);
        h.phaseEvents();
        const auto* off = deviceOff(h.others);
        if (c.code == "denied") {
            ASSERT_TRUE(off);
            EXPECT_EQ(off->reason, DeviceOffReason::denied);
            EXPECT_FALSE(off->wipe);
            EXPECT_FALSE(off->verified);
            // The report is present but empty: the denial is recorded as an exit in which no local
            // step was carried out, which agrees with the store still being there.
            ASSERT_TRUE(off->report);
            EXPECT_TRUE(off->report->done.empty());
            EXPECT_EQ(h.core->chatView()->coreNotice, std::optional<std::string>("Вход не выполнен"));
            EXPECT_TRUE(h.core->hasStore());
            // No new round starts until the halt is cleared.
            h.advance(400);
            // The 400 seconds are longer than the 300 second cap on a server's delay, so a halt
            // wrongly treated as a timed wait would have dialled again by now.
            EXPECT_EQ(h.opener->dialled, (Strings{"s1"}));
        } else {
            EXPECT_FALSE(off);
        }
    }
}

// A "stale" answer makes the core greet again on the same channel and repeat the login, which
// gives hello, login, hello, login. The logins list is used up one entry per login, so the second
// attempt succeeds in the first harness and fails in the other.
TEST(MessagingCoreTest, StaleOnTheFirstLoginSaysHelloAgainOnceOnly) {
    CoreHarness h;
    h.opener->servers["s1"].logins = {"stale"};
    h.bringOnline();
    EXPECT_EQ(h.opener->lastChannel("s1")->ops, (Strings{"hello", "login", "hello", "login"}));
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
    EXPECT_EQ(h.core->sessionHellos(), 2);

    CoreHarness twice;
    twice.opener->servers["s1"].logins = {"stale", "stale"};
    twice.bringOnline();
    // Looks at the first link, not at the latest channel to s1, because the failed attempt may be
    // followed by others. The list still ends after the second login, so a second "stale" brings
    // no third hello.
    EXPECT_EQ(twice.opener->links.front()->channel->ops, (Strings{"hello", "login", "hello", "login"}));
    EXPECT_FALSE(twice.core->phase() == MessagingPhase::online("s1"));
}

// An empty greeting does not prove the server's key, so the attempt is abandoned for s2. The
// notice can be worded only after another server has answered, since it names both the one that
// failed and the one used in its place.
TEST(MessagingCoreTest, AGreetingWithoutBodyIsUnconfirmedAndTheNoticeNamesTheServer) {
    CoreHarness h;
    h.opener->servers["s1"].greeting.reset();
    h.bringOnline();
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s2"));
    EXPECT_EQ(h.core->notice(), std::optional<std::string>("Сервер s1 не подтвердил свой ключ — подключились через s2"));
    EXPECT_EQ(h.core->chatView()->coreNotice, h.core->notice());
    EXPECT_TRUE(h.opener->links.front()->closed > 0);
}

// The advertised features are checked before any request goes out, so the first channel's list of
// operations stays empty while the round goes on to s2.
TEST(MessagingCoreTest, AServerWithoutTheServersFeatureFailsAtHelloAndTheRoundGoesOn) {
    CoreHarness h;
    h.opener->servers["s1"].features = {"other"};
    h.bringOnline();
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s2"));
    EXPECT_EQ(h.opener->links.front()->channel->ops, Strings{});
    // A missing feature confirms nothing about the key: no notice.
    EXPECT_FALSE(h.core->notice());
}

// A login that cannot be built on this device would fail on any server, so the core halts and does
// not walk the rest of the list.
TEST(MessagingCoreTest, DeviceLoginNotBuiltAndMissingKeysHalt) {
    CoreHarness h;
    h.login->failure = std::make_exception_ptr(MessagingError(MessagingError::Code::deviceLoginNotBuilt));
    h.bringOnline();
    EXPECT_EQ(h.core->phase(), MessagingPhase::halted(HaltReason::of(HaltReason::Kind::loginNotBuilt)));
}

// Walks both sides of the settle limit. Ten seconds is too early: s1's end counts as a failure and
// costs a 2 second wait. The session on s2 then lives 20 seconds, which clears the failure count,
// so its end leads straight to s1 with no advance in between.
TEST(MessagingCoreTest, ASessionClosingBeforeSettlingBacksOffAndAfterSettlingReconnectsAtOnce) {
    CoreHarness h;
    h.bringOnline();
    h.advance(10);
    h.opener->lastChannel("s1")->hangUp();
    h.drain();
    // Kept in a local because waiting, below, points into it and has to stay valid while it is
    // read.
    const MessagingPhase backedOff = h.core->phase();
    ASSERT_TRUE(backedOff.offlineReason());
    const auto* waiting = std::get_if<OfflineReason::Waiting>(&backedOff.offlineReason()->value);
    ASSERT_TRUE(waiting);
    EXPECT_DOUBLE_EQ(waiting->seconds, 2.0);
    // Still one dial: the failure has started a wait, not a new attempt.
    EXPECT_EQ(h.opener->dialled.size(), 1u);
    h.advance(2);
    // The failed server goes last: s2 first.
    EXPECT_EQ(h.opener->dialled, (Strings{"s1", "s2"}));
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s2"));

    h.advance(20);
    EXPECT_EQ(h.core->rounds().failedRounds(), 0);
    h.opener->lastChannel("s2")->hangUp();
    h.drain();
    EXPECT_EQ(h.opener->dialled, (Strings{"s1", "s2", "s1"}));
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
}

// The session ends before it has settled, which would normally cost a wait. The earlier list
// timeout changes that, and s2 is dialled without any advance of the clock.
TEST(MessagingCoreTest, ATimedOutListRequestMakesALaterFailureReconnectAtOnce) {
    CoreHarness h;
    h.listSync->next = ListSyncPlan{ListSyncPlan::Get{false}};
    h.opener->servers["s1"].listTimesOut = true;
    h.bringOnline();
    EXPECT_TRUE(h.core->sessionListTimedOut());
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
    h.opener->lastChannel("s1")->hangUp();
    h.drain();
    EXPECT_EQ(h.opener->dialled, (Strings{"s1", "s2"}));
}

TEST(MessagingCoreTest, TheEndOfTheChannelWaitsForAListRequestInFlight) {
    CoreHarness h;
    // With true the session asks for revocations first and for the server list after that, so this
    // one plan gives two requests to hold in turn.
    h.listSync->next = ListSyncPlan{ListSyncPlan::Get{true}};
    h.opener->servers["s1"].holdList = true;
    h.bringOnline();
    auto channel = h.opener->lastChannel("s1");
    ASSERT_TRUE(channel->holds("update_revoked"));
    // Refused revocations: the synchroniser hears of no file, and the list is asked.
    Refusal refusal;
    refusal.code = "none";
    channel->answer("update_revoked", std::nullopt, std::make_exception_ptr(ChannelError(refusal)));
    h.drain();
    ASSERT_EQ(h.listSync->revocationFiles.size(), 1u);
    // The refusal reaches the synchroniser as a call without a file. It must be told even so, and
    // the exchange goes on to servers_get, not ending here.
    EXPECT_FALSE(h.listSync->revocationFiles[0]);
    ASSERT_TRUE(channel->holds("servers_get"));
    channel->answer("servers_get", std::nullopt, std::make_exception_ptr(ChannelError(ChannelError::Code::timeout)));
    // Hangs up without draining after the timeout, so both are pending together. Were the end of
    // the channel handled first, the session would count as a plain early failure and back off,
    // leaving s1 as the only dial.
    channel->hangUp();
    h.drain();
    // The timeout was noted before the end failed the session: reconnect at once.
    EXPECT_EQ(h.opener->dialled, (Strings{"s1", "s2"}));
}

TEST(MessagingCoreTest, ANewListWithoutTheServerEndsTheSessionAndReconnects) {
    CoreHarness h;
    h.listSync->next = ListSyncPlan{ListSyncPlan::Get{false}};
    h.listSync->receipt = ListReceipt::stored;
    h.opener->servers["s1"].listBody = "list";
    // Stands for a new list that no longer contains s1. Without this entry the stored list would
    // leave the current session as it is.
    h.targets->dropped.insert("s1");
    h.bringOnline();
    EXPECT_EQ(h.listSync->receipts, 1);
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s2"));
}

TEST(MessagingCoreTest, ADamagedListStoreHalts) {
    CoreHarness h;
    h.listSync->next = ListSyncPlan{ListSyncPlan::Get{false}};
    h.listSync->receipt = ListReceipt::damaged;
    h.opener->servers["s1"].listBody = "list";
    h.bringOnline();
    EXPECT_EQ(h.core->phase(), MessagingPhase::halted(HaltReason::of(HaltReason::Kind::listsDamaged)));
    // The scene coming back clears that halt and tries again.
    h.listSync->receipt = ListReceipt::nothing;
    // The receipt has to be changed first, because the new session runs the list exchange again
    // and a second "damaged" would halt it once more.
    h.run(h.core->sceneActive());
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
}

TEST(MessagingCoreTest, ListPutSendsTheDevicesFile) {
    CoreHarness h;
    h.listSync->next = ListSyncPlan{ListSyncPlan::Put{test::textBytes("mine")}};
    h.bringOnline();
    auto channel = h.opener->lastChannel("s1");
    ASSERT_EQ(channel->puts.size(), 1u);
    // The bytes arrive unchanged and in a single put.
    EXPECT_EQ(channel->puts[0], test::textBytes("mine"));
}

TEST(MessagingCoreTest, CloseDownStepsFollowTheOrder) {
    // Locked and offline: nothing in flight, no store.
    {
        // Built but never brought to the foreground, so there is no store to close and no receipt
        // to flush. Those two steps are missing from the list, while storeConfirmed is still
        // recorded.
        CoreHarness h;
        h.build();
        h.run(h.core->lock());
        EXPECT_EQ(h.core->closingSteps(), (Steps{ClosingStep::stopped, ClosingStep::keysWiped, ClosingStep::flight,
                                                 ClosingStep::channelClosed, ClosingStep::storeConfirmed,
                                                 ClosingStep::done}));
    }
    // Online with an open store: the receipts flush on the open channel.
    {
        CoreHarness h;
        h.bringOnline();
        auto channel = h.opener->lastChannel("s1");
        h.run(h.core->lock());
        // The order carries the rules of a close-down: keys go first, then the store, while the
        // channel stays open through the receipts and the flight wait, because work still under
        // way may need it.
        EXPECT_EQ(h.core->closingSteps(),
                  (Steps{ClosingStep::stopped, ClosingStep::keysWiped, ClosingStep::storeClosed, ClosingStep::receipts,
                         ClosingStep::flight, ClosingStep::channelClosed, ClosingStep::storeConfirmed,
                         ClosingStep::done}));
        // The work notes whether the channel was open when the flush reached it. A false here
        // would mean that receipts were being sent into a closed connection.
        EXPECT_EQ(h.work->flushedOpen, (std::vector<bool>{true}));
        EXPECT_TRUE(channel->closed);
        EXPECT_EQ(h.core->phase(), MessagingPhase::locked());
        EXPECT_FALSE(h.core->hasStore());
    }
}

// Online work that keeps running until the test lets it go.
class LingeringWork final : public MessagingWork {
public:
    // Parks the session's work on a continuation that the test resumes by hand, so the core has
    // something in flight for as long as the test wants.
    asio::awaitable<void> run(WorkContext) override {
        auto install = [this](Continuation<bool> c) {
            held = c;
            every.push_back(c);
        };
        // The second function is called on cancellation and does nothing on purpose: the run
        // ignores the core's request to stop, which forces a close-down to use up its flight wait.
        auto waiting = suspend<bool>(std::move(install), [](Continuation<bool>&) {});
        co_await std::move(waiting);
    }
    asio::awaitable<void> receive(ServerEvent, WorkContext) override { co_return; }
    asio::awaitable<void> flushReceipts(std::shared_ptr<ServersChannel>) override { co_return; }
    // The latest run's wait; a second session overwrites it, which is why the list below exists.
    Continuation<bool> held;
    // Every run's wait, the ones the core gave up on included.
    std::vector<Continuation<bool>> every;
};

TEST(MessagingCoreTest, TheFlightWaitLastsAtMostThreeSecondsAndBackgroundExpiryEndsIt) {
    {
        CoreHarness h;
        auto lingering = std::make_shared<LingeringWork>();
        h.build();
        auto env = h.environment();
        env.work = lingering;
        // Makes the core a second time from the harness's own environment with just the work
        // exchanged. Storing it in h.core lets the harness helpers act on this core from here on.
        h.core = MessagingCore::make(h.io.get_executor(), env);
        h.run(h.core->sceneActive());
        auto channel = h.opener->lastChannel("s1");
        auto done = h.start(h.core->lock());
        EXPECT_FALSE(*done);
        EXPECT_FALSE(channel->closed);
        // Brackets the limit: at 2.9 seconds the lock still waits with its channel open, and at
        // 3.1 it has given up on the work, closed the channel and returned.
        h.advance(2.9);
        EXPECT_FALSE(*done);
        h.advance(0.2);
        EXPECT_TRUE(*done);
        EXPECT_TRUE(channel->closed);
        // Lets the abandoned run finish, so that no coroutine is left suspended when the block's
        // objects go.
        lingering->held.resume(true);
    }
    {
        CoreHarness h;
        auto lingering = std::make_shared<LingeringWork>();
        h.build();
        auto env = h.environment();
        env.work = lingering;
        h.core = MessagingCore::make(h.io.get_executor(), env);
        h.run(h.core->applyScreenAccess(MessagingCore::ScreenAccess::open, 1));
        auto channel = h.opener->lastChannel("s1");
        // Going to the background closes down like a lock, under revision 2, and the expiry call
        // below has to name that same revision to be accepted.
        auto done = h.start(h.core->applyScreenAccess(MessagingCore::ScreenAccess::background, 2));
        EXPECT_FALSE(*done);
        auto applied = h.run(h.core->backgroundTimeEnded(2));
        EXPECT_EQ(applied, std::optional<bool>(true));
        // The clock has not moved in this block, so it was the expiry that ended the wait. That
        // shows in the steps as "expired" between flight and channelClosed.
        EXPECT_TRUE(*done);
        EXPECT_EQ(h.core->closingSteps(),
                  (Steps{ClosingStep::stopped, ClosingStep::keysWiped, ClosingStep::storeClosed, ClosingStep::receipts,
                         ClosingStep::flight, ClosingStep::expired, ClosingStep::channelClosed,
                         ClosingStep::storeConfirmed, ClosingStep::done}));
        EXPECT_TRUE(channel->closed);
        // An older revision's expiry is refused.
        EXPECT_EQ(h.run(h.core->backgroundTimeEnded(1)), std::optional<bool>(false));
        lingering->held.resume(true);
    }
}

// Screen changes may arrive late or out of order, so a revision counts only when it is higher than
// the last one applied. Here 0 is refused at the start, 5 is taken, 4 is ignored although it says
// open, and 6 is taken.
TEST(MessagingCoreTest, ScreenAccessAppliesOnlyNewerRevisions) {
    CoreHarness h;
    h.build();
    h.run(h.core->applyScreenAccess(MessagingCore::ScreenAccess::open, 0));
    EXPECT_FALSE(h.core->foreground());
    EXPECT_TRUE(h.opener->dialled.empty());
    h.run(h.core->applyScreenAccess(MessagingCore::ScreenAccess::locked, 5));
    h.run(h.core->applyScreenAccess(MessagingCore::ScreenAccess::open, 4));
    EXPECT_EQ(h.core->screenRevision(), 5u);
    EXPECT_FALSE(h.core->hasStore());
    h.run(h.core->applyScreenAccess(MessagingCore::ScreenAccess::open, 6));
    EXPECT_TRUE(h.core->hasStore());
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
}

TEST(MessagingCoreTest, ALockWhileTheStoreOpensClosesItAgainAndTheNextUnlockOpensAnew) {
    CoreHarness h;
    h.build();
    // The scene and a lock queued back to back: the lock lands while the
    // unlock waits for the store.
    auto scene = h.start(h.core->sceneActive());
    (void)scene;
    auto lock = h.start(h.core->lock());
    h.drain();
    EXPECT_FALSE(h.core->hasStore());
    EXPECT_EQ(h.core->phase(), MessagingPhase::locked());
    // The lock must leave nothing behind that blocks a later open: a plain unlock gets a store
    // again without another scene change.
    h.run(h.core->unlock());
    EXPECT_TRUE(h.core->hasStore());
}

// Keeps two outcomes apart. A key that is truly absent means the account is gone, while a keychain
// that fails to answer leaves the core locked, so that a passing failure is not reported as a lost
// account.
TEST(MessagingCoreTest, NoAccountKeyMeansNoAccount) {
    CoreHarness h;
    h.account.accountKeys->remove(h.account.account);
    h.bringOnline();
    EXPECT_TRUE(h.core->accountGone());
    EXPECT_EQ(h.core->phase(), MessagingPhase::noAccount());

    CoreHarness failing;
    failing.build();
    // Set after build, so the failure meets the read made by sceneActive and not the setting up of
    // the harness.
    failing.account.keychain.failWith = -25308;
    failing.run(failing.core->sceneActive());
    EXPECT_FALSE(failing.core->accountGone());
    EXPECT_EQ(failing.core->phase(), MessagingPhase::locked());
}

TEST(MessagingCoreTest, PathChanges) {
    CoreHarness h;
    h.bringOnline();
    // Same signature: nothing changes.
    h.run(h.core->pathChanged(NetworkPathState{true, "wifi"}));
    EXPECT_EQ(h.opener->dialled, (Strings{"s1"}));
    // Unavailable: the logged-in session stays.
    h.run(h.core->pathChanged(NetworkPathState{false, "none"}));
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
    h.run(h.core->pathChanged(NetworkPathState{true, "wifi"}));
    // A new network ends the session and starts afresh.
    h.run(h.core->pathChanged(NetworkPathState{true, "cellular"}));
    EXPECT_TRUE(h.opener->links.front()->channel->closed);
    // Two dials in total, and the second belongs to the cellular network. The return to "wifi"
    // after the outage therefore dialled nothing, since the session had stayed and the signature
    // was the same as before. It is s1 again because a change of network is not held against the
    // server.
    EXPECT_EQ(h.opener->dialled, (Strings{"s1", "s1"}));
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
    // Without a network the phase says so.
    h.run(h.core->lock());
    h.run(h.core->pathChanged(NetworkPathState{false, "none"}));
    h.run(h.core->unlock());
    // The path is lost while the core is locked. The unlock then opens without a session to keep,
    // so the missing network shows in the phase, unlike above, where a live session hid it.
    EXPECT_EQ(h.core->phase(), MessagingPhase::offline(OfflineReason::noNetwork()));
}

TEST(MessagingCoreTest, PhaseAndNoticeRules) {
    // Locked wins over a halt, and the halt's own notice still shows.
    CoreHarness h;
    h.bringOnline();
    h.opener->lastChannel("s1")->push("displaced");
    h.drain();
    h.run(h.core->lock());
    // The halt is hidden, not cleared: the phase says locked while the notice checked next still
    // comes from the halt.
    EXPECT_EQ(h.core->phase(), MessagingPhase::locked());
    EXPECT_EQ(h.core->chatView()->coreNotice, std::optional<std::string>("Сервер сообщил об отключении устройства"));
    // A retry clears the halt; locked, no notice.
    h.run(h.core->retry());
    EXPECT_FALSE(h.core->chatView()->coreNotice);
    // Repeated publishing with no change pushes no second phase event.
    h.phaseEvents();
    h.run(h.core->retry());
    EXPECT_TRUE(h.phaseEvents().empty());

    // Lists unavailable with a wait pending.
    CoreHarness lists;
    lists.targets->list = TargetList{TargetList::Unavailable{}};
    lists.bringOnline();
    // The reason names the lists although a wait may be running too, as that tells the user more
    // than a countdown would.
    EXPECT_EQ(lists.core->phase(), MessagingPhase::offline(OfflineReason::listsUnavailable()));
    // Damaged lists halt.
    CoreHarness damaged;
    damaged.targets->list = TargetList{TargetList::Damaged{}};
    damaged.bringOnline();
    EXPECT_EQ(damaged.core->phase(), MessagingPhase::halted(HaltReason::of(HaltReason::Kind::listsDamaged)));
    // The clock notice.
    CoreHarness clock;
    // Takes a copy of the default targets, sets the flag and puts the copy back, so the servers on
    // offer stay the same and the session can still come up.
    auto targets = std::get<TargetList::Targets>(clock.targets->list.value);
    targets.clockBehind = true;
    clock.targets->list = TargetList{targets};
    clock.bringOnline();
    EXPECT_EQ(clock.core->chatView()->coreNotice, std::optional<std::string>("Часы устройства отстают"));
}

TEST(MessagingCoreTest, ShutdownEndsTheStreamsAndASecondOneDoesNothing) {
    CoreHarness h;
    h.bringOnline();
    h.run(h.core->shutdown());
    EXPECT_TRUE(h.core->isShutDown());
    EXPECT_EQ(h.path->stopped, 1);
    h.run(h.core->shutdown());
    // Still 1: the second shutdown returns without stopping the path monitor again.
    EXPECT_EQ(h.path->stopped, 1);
    h.run(h.core->sceneActive());
    // After a shutdown the scene can no longer open the store, so a late callback from the app has
    // no effect.
    EXPECT_FALSE(h.core->hasStore());
    // Readers see what is kept, then the end.
    std::optional<std::optional<CoreEvent>> last;
    // The bound keeps the test finite should the stream never end. The loop leaves early when next
    // does not finish, or when it finishes with the empty value that marks the end.
    for (int i = 0; i < 300; ++i) {
        last = h.run(h.core->events().next());
        if (!last || !*last) break;
    }
    ASSERT_TRUE(last);
    // The outer value shows that next returned, and the empty inner one shows that the stream was
    // closed, not just idle.
    EXPECT_FALSE(*last);
}

// A handler whose commands wait until the test releases them.
class HeldCommands final : public ChatsCommandHandler {
public:
    // Records the command, then parks until the test resumes it. The effect is placed inside
    // context.commit, so commits counts effects that really landed and not commands that merely
    // got this far.
    asio::awaitable<void> perform(ChatsCommand command, ChatsCommandContext context) override {
        performed.push_back(command);
        auto install = [this](Continuation<bool> c) { held.push_back(c); };
        // Cancellation resumes the wait with false, which becomes the superseded error below. The
        // resume is needed for the command to end at all once the core gives it up.
        auto waiting = suspend<bool>(std::move(install), [](Continuation<bool>& c) { c.resume(false); });
        const bool go = co_await std::move(waiting);
        if (!go) throw ChatsError(ChatsError::Code::superseded);
        auto committing = context.commit([this] { ++commits; });
        co_await std::move(committing);
    }
    asio::awaitable<bool> isForeignServer() override { co_return foreign; }
    std::vector<ChatsCommand> performed;
    std::vector<Continuation<bool>> held;
    int commits = 0;
    // False stands for an ordinary server, on which trusting a new key for the developer login is
    // refused.
    bool foreign = false;
};

TEST(MessagingCoreTest, ChatCommandsRunUnderTheirLifeAndAreSupersededByALock) {
    CoreHarness none;
    none.bringOnline();
    // With no command handler set, a command ends in a ChatsError and does not hang.
    EXPECT_THROW(none.run(none.core->performChatCommand(ChatsCommand{ChatsCommand::Logout{}})), ChatsError);
    try {
        none.run(none.core->performChatCommand(ChatsCommand{ChatsCommand::TrustNewKey{std::string(DeveloperKeys::login), std::string(64, 'a')}}));
        // Reached only when nothing was thrown. The try block is used in place of EXPECT_THROW
        // because the error's code has to be checked as well as its type. That code is
        // developerKey even without a handler, so this rule is applied before the handler is
        // needed.
        ADD_FAILURE() << "no error";
    } catch (const ChatsError& error) {
        EXPECT_EQ(error.code(), ChatsError::Code::developerKey);
    }

    CoreHarness h;
    auto handler = std::make_shared<HeldCommands>();
    h.commands = handler;
    h.bringOnline();
    // The developer key needs a foreign server: the handler is never asked to perform.
    try {
        h.run(h.core->performChatCommand(ChatsCommand{ChatsCommand::TrustNewKey{std::string(DeveloperKeys::login), std::string(64, 'a')}}));
        ADD_FAILURE() << "no error";
    } catch (const ChatsError& error) {
        EXPECT_EQ(error.code(), ChatsError::Code::developerKey);
    }
    EXPECT_TRUE(handler->performed.empty());

    // A command that commits while current lands.
    auto failure = std::make_shared<std::exception_ptr>();
    // failure receives the exception of the started command, if there is one. It is shared with
    // the second command below, which works because this first one leaves it empty.
    auto done = h.start(h.core->performChatCommand(ChatsCommand{ChatsCommand::Lookup{"bob"}}), failure);
    ASSERT_EQ(handler->held.size(), 1u);
    handler->held[0].resume(true);
    h.drain();
    EXPECT_TRUE(*done);
    EXPECT_FALSE(*failure);
    EXPECT_EQ(handler->commits, 1);

    // One that finishes after a lock is superseded and its effect never lands.
    done = h.start(h.core->performChatCommand(ChatsCommand{ChatsCommand::Lookup{"carol"}}), failure);
    ASSERT_EQ(handler->held.size(), 2u);
    // Confirms that the command is really under way before the lock, so that the zero at the end
    // shows it was removed.
    EXPECT_EQ(h.core->runningChatCommands(), 1u);
    h.run(h.core->lock());
    h.drain();
    EXPECT_TRUE(*done);
    ASSERT_TRUE(*failure);
    EXPECT_THROW(std::rethrow_exception(*failure), ChatsError);
    // The count stays at the 1 from "bob", so nothing from "carol" was applied after the lock.
    EXPECT_EQ(handler->commits, 1);
    EXPECT_EQ(h.core->runningChatCommands(), 0u);
}

// A command belongs to the chat lifetime it started in. One begun offline has a lifetime without a
// connection, so the arrival of session 1 replaces that lifetime and ends the command, although
// the store was never closed.
TEST(MessagingCoreTest, ACommandStartedOfflineIsSupersededWhenASessionStarts) {
    CoreHarness h;
    auto handler = std::make_shared<HeldCommands>();
    h.commands = handler;
    h.path->state = NetworkPathState{false, "none"};
    h.bringOnline();
    EXPECT_EQ(h.core->phase(), MessagingPhase::offline(OfflineReason::noNetwork()));
    auto failure = std::make_shared<std::exception_ptr>();
    auto done = h.start(h.core->performChatCommand(ChatsCommand{ChatsCommand::Lookup{"bob"}}), failure);
    h.run(h.core->pathChanged(NetworkPathState{true, "wifi"}));
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
    EXPECT_TRUE(*done);
    EXPECT_TRUE(*failure);
    EXPECT_EQ(handler->commits, 0);
}

// A handler whose logout answers at once or never.
class LogoutHandler final : public ChatsCommandHandler {
public:
    // Other commands finish at once, so logouts counts logout requests alone.
    asio::awaitable<void> perform(ChatsCommand command, ChatsCommandContext context) override {
        if (!std::holds_alternative<ChatsCommand::Logout>(command.value)) co_return;
        ++logouts;
        if (answers) {
            auto checking = context.check();
            co_await std::move(checking);
            co_return;
        }
        // Drops the continuation it is given, so this wait is never resumed from here. It plays a
        // server that does not acknowledge, and the core has to give up by its own time limit.
        auto install = [](Continuation<bool>) {};
        auto waiting = suspend<bool>(std::move(install));
        co_await std::move(waiting);
    }
    bool answers = true;
    int logouts = 0;
};

TEST(MessagingCoreTest, SignOutWithAndWithoutAnAcknowledgedLogout) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers);
        CoreHarness h;
        auto handler = std::make_shared<LogoutHandler>();
        handler->answers = answers;
        h.commands = handler;
        h.bringOnline();
        std::optional<LocalExitReport> report;
        // The coroutine reads its captures through this lambda object, so body is kept in a
        // variable that outlives the run and is not called as a temporary.
        auto body = [&]() -> asio::awaitable<void> {
            auto signing = h.core->signOutChats(false);
            report = co_await std::move(signing);
        };
        auto done = h.start(body());
        if (!answers) {
            EXPECT_FALSE(*done);
            // Three seconds is how long a sign-out waits for the acknowledgement. After that it
            // goes ahead as an offline exit, so an unresponsive server cannot keep the account on
            // the device.
            h.advance(3);
        }
        ASSERT_TRUE(*done);
        ASSERT_TRUE(report);
        EXPECT_EQ(handler->logouts, 1);
        EXPECT_EQ(report->event, answers ? LocalExitCase::signOut : LocalExitCase::signOutOffline);
        EXPECT_EQ(h.core->phase(), MessagingPhase::noAccount());
        // The account is gone after the first sign-out, so a second one is an error and not a
        // repeated exit.
        EXPECT_THROW(h.run(h.core->signOutChats(false)), ChatsError);
    }
    // Offline: no logout is asked, the offline exit is taken.
    CoreHarness offline;
    auto handler = std::make_shared<LogoutHandler>();
    offline.commands = handler;
    // Set before bringOnline, so that no session ever starts and there is no server to ask for a
    // logout.
    offline.path->state = NetworkPathState{false, "none"};
    offline.bringOnline();
    auto report = offline.run(offline.core->signOutChats(false));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->event, LocalExitCase::signOutOffline);
    EXPECT_EQ(handler->logouts, 0);
}

// A retry is for a halt or a wait. With a live session it must not dial, or the user would lose a
// working connection.
TEST(MessagingCoreTest, RetryWithALoggedInSessionStartsNoRound) {
    CoreHarness h;
    h.bringOnline();
    h.run(h.core->retry());
    EXPECT_EQ(h.opener->dialled, (Strings{"s1"}));
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
}

TEST(MessagingCoreTest, ChatLifetimeFollowsStoreAndSession) {
    CoreHarness h;
    h.build();
    // No store has been opened yet, so there is no lifetime. The value call unwraps the result of
    // run, and what is tested is the optional inside it.
    EXPECT_FALSE(h.run(h.core->currentChatLifetime()).value());
    h.path->state = NetworkPathState{false, "none"};
    h.run(h.core->sceneActive());
    auto offline = h.run(h.core->currentChatLifetime()).value();
    ASSERT_TRUE(offline);
    EXPECT_FALSE(offline->connection);
    h.run(h.core->pathChanged(NetworkPathState{true, "wifi"}));
    auto online = h.run(h.core->currentChatLifetime()).value();
    ASSERT_TRUE(online);
    EXPECT_EQ(online->connection, std::optional<std::uint64_t>(1));
    // The life is tied to the opened store and survives the new session, while the connection goes
    // from none to 1. The two tokens therefore differ although the store is the same.
    EXPECT_EQ(online->life, offline->life);
    EXPECT_FALSE(*online == *offline);
}

TEST(MessagingCoreTest, DailyRoundWalksTheOtherServers) {
    CoreHarness h;
    h.listSync->next = ListSyncPlan{ListSyncPlan::Nothing{}};
    h.bringOnline();
    Strings chosen;
    for (int i = 0; i < 3; ++i) {
        auto outcome = h.run(h.core->dailyRound());
        ASSERT_TRUE(outcome);
        const auto* done = std::get_if<DailyRoundOutcome::Done>(&outcome->value);
        ASSERT_TRUE(done);
        chosen.push_back(done->server);
    }
    // The live server s1 is left out, and the choice moves on from the last one used: s2, s3 and
    // then s2 again.
    EXPECT_EQ(chosen, (Strings{"s2", "s3", "s2"}));
    EXPECT_FALSE(h.core->dailyRunning());
    // The daily channel is closed after success, and the live one is kept.
    EXPECT_TRUE(h.opener->lastChannel("s2")->closed);
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));

    // Only the live server: nothing changes.
    CoreHarness alone({"s1"});
    // With s1 as the sole server and already in use, the round has nobody to visit. It leaves the
    // serial and the last result untouched, so it does not count as a round that was run.
    alone.bringOnline();
    const auto serial = alone.core->dailySerial();
    EXPECT_EQ(alone.run(alone.core->dailyRound()),
              std::optional(DailyRoundOutcome::of(DailyRoundOutcome::Plain::noOtherServer)));
    EXPECT_EQ(alone.core->dailySerial(), serial);
    EXPECT_FALSE(alone.core->lastDaily());

    // A greeting without body fails with the format error.
    h.opener->servers["s3"].greeting.reset();
    // Both of the other servers lose their greeting, so the outcome does not hang on which of them
    // is next in turn.
    h.opener->servers["s2"].greeting.reset();
    auto failed = h.run(h.core->dailyRound());
    ASSERT_TRUE(failed);
    EXPECT_TRUE(std::holds_alternative<DailyRoundOutcome::Failed>(failed->value));
}

// A list exchange that throws ends the round as failed with the error's
// text, never as a thrown error, and closes the daily connection; no round
// is left running behind it, so the next one runs instead of answering
// "already running".
TEST(MessagingCoreTest, ADailyListExchangeThatThrowsFailsTheRoundAndClosesIt) {
    CoreHarness h;
    h.bringOnline();
    // Set after the core is online, so the live session's own list exchange is not affected and
    // just the daily round fails.
    h.listSync->failPlan = true;
    std::optional<DailyRoundOutcome> failed;
    EXPECT_NO_THROW(failed = h.run(h.core->dailyRound()));
    EXPECT_EQ(failed, std::optional(DailyRoundOutcome::failed("no plan")));
    EXPECT_FALSE(h.core->dailyRunning());
    // Link 0 is the live session's and link 1 the daily round's, which is the one that has to be
    // closed after the failure.
    ASSERT_EQ(h.opener->links.size(), 2u);
    EXPECT_EQ(h.opener->links[1]->id, "s2");
    EXPECT_GT(h.opener->links[1]->closed, 0);
    ASSERT_TRUE(h.opener->lastChannel("s2"));
    EXPECT_TRUE(h.opener->lastChannel("s2")->closed);
    // The live session stays.
    EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
    h.listSync->failPlan = false;
    auto outcome = h.run(h.core->dailyRound());
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<DailyRoundOutcome::Done>(outcome->value));
}

// The core's owner may let it go on another thread, without a shutdown,
// while an attempt reports. The report keeps the core to its own end; the
// wait it started then finds the core gone and starts nothing.
TEST(MessagingCoreTest, ACoreReleasedWhileAnAttemptReportsIsNotUsedAfterwards) {
    // A single server makes one refused attempt enough to end the round and lead to the wait.
    CoreHarness h({"s1"});
    std::weak_ptr<MessagingCore> watched;
    std::optional<bool> goneDuringReport;
    h.targets->onAccept = [&](const MessagingTarget&) {
        // The weak pointer is taken before the harness lets go. From then on whoever runs the
        // report holds the last reference, and expired tells whether there is one.
        watched = h.core;
        h.core.reset();
        goneDuringReport = watched.expired();
        // Refused: the round fails and the core would wait for the next one.
        throw WireError::tls;
    };
    h.build();
    h.run(h.core->sceneActive());
    h.drain();
    // An unset value would mean that the callback never ran and the test had proved nothing.
    ASSERT_TRUE(goneDuringReport);
    EXPECT_FALSE(*goneDuringReport);
    EXPECT_TRUE(watched.expired());
    h.targets->onAccept = nullptr;
    // Well past the first backoff, so a wait that still acted on the released core would show up
    // as a second dial. h.core is null here, so the checks look at the opener alone.
    h.advance(600);
    EXPECT_EQ(h.opener->dialled, (Strings{"s1"}));
    ASSERT_EQ(h.opener->links.size(), 1u);
    EXPECT_GT(h.opener->links[0]->closed, 0);
}

TEST(MessagingCoreTest, ALockDuringTheDailyHelloCancelsTheRound) {
    CoreHarness h;
    h.bringOnline();
    // s2 is the first server a daily round visits while s1 is live, so holding its hello keeps the
    // round open for the checks below.
    h.opener->servers["s2"].holdHello = true;
    std::optional<DailyRoundOutcome> outcome;
    auto body = [&]() -> asio::awaitable<void> {
        auto daily = h.core->dailyRound();
        outcome = co_await std::move(daily);
    };
    h.start(body());
    // A second call while the first is suspended answers at once and leaves that first round
    // running.
    EXPECT_EQ(h.run(h.core->dailyRound()),
              std::optional(DailyRoundOutcome::of(DailyRoundOutcome::Plain::alreadyRunning)));
    h.run(h.core->lock());
    h.drain();
    EXPECT_EQ(outcome, std::optional(DailyRoundOutcome::of(DailyRoundOutcome::Plain::cancelled)));
    EXPECT_TRUE(h.opener->lastChannel("s2")->closed);
    // The earlier round was cancelled and has gone, so the answer is now notOnline and no longer
    // alreadyRunning.
    EXPECT_EQ(h.run(h.core->dailyRound()), std::optional(DailyRoundOutcome::of(DailyRoundOutcome::Plain::notOnline)));
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST(MessagingCoreVaultTest, ANewOrLostSessionEndsTheOutgoingBorrowAndTheSameSessionKeepsIt) {
    CoreHarness h;
    const AccountKey key(h.accountKeyBytes);
    const std::string text = "{\"contacts\":{}}";
    // The vault must be in place before the core is brought online, because the core takes it over
    // as one of its parts.
    h.vault = std::make_shared<VaultSession>("alice");
    h.vault->open(key, Vault::seal(Bytes(text.begin(), text.end()), key, "alice", 1), 1);
    h.bringOnline();
    auto borrow = h.vault->borrow(key);
    // Settling changes the session, not its identity.
    h.advance(16);
    // Sixteen seconds is enough for the session to settle. The borrow must survive that, since
    // work in progress would otherwise lose the vault in the middle of a healthy session.
    EXPECT_TRUE(h.vault->owns(*borrow));
    // A new network: the session goes and a new one starts.
    h.run(h.core->pathChanged(NetworkPathState{true, "cellular"}));
    // The second generation proves that a new session really started, which is what ends the
    // borrow checked next.
    EXPECT_EQ(h.core->sessionGeneration(), std::optional<std::uint64_t>(2));
    EXPECT_FALSE(h.vault->owns(*borrow));
    // A lock wipes the vault but keeps the object.
    h.run(h.core->lock());
    // Compares the pointers: the lock closes the vault in place and does not replace it, so others
    // who hold the object see it closed too.
    EXPECT_EQ(h.core->parts()->vault(), h.vault);
    EXPECT_FALSE(h.vault->isOpen());
}

// An unlock held behind a lingering close-down: a second "open" waits for
// that loop to end instead of starting its own, unless a newer revision
// comes first and releases it.
TEST(MessagingCoreTest, AnOpenWhileAnotherUnlockRunsReturnsOnlyAfterThatLoopEnded) {
    for (const bool newerRevision : {false, true}) {
        SCOPED_TRACE(newerRevision);
        CoreHarness h;
        auto lingering = std::make_shared<LingeringWork>();
        h.build();
        auto env = h.environment();
        env.work = lingering;
        h.core = MessagingCore::make(h.io.get_executor(), env);
        h.run(h.core->applyScreenAccess(MessagingCore::ScreenAccess::open, 1));
        ASSERT_EQ(h.core->phase(), MessagingPhase::online("s1"));
        auto locking = h.start(h.core->applyScreenAccess(MessagingCore::ScreenAccess::locked, 2));
        // The work ignores cancellation, so the close-down hangs in its flight wait. The store is
        // already closed at this point, which leaves the unlocks below something to wait for.
        EXPECT_FALSE(*locking);
        EXPECT_FALSE(h.core->hasStore());

        // The first caller's unlock waits for the closing task.
        auto first = h.start(h.core->unlock());
        EXPECT_FALSE(*first);
        auto second = h.start(h.core->applyScreenAccess(MessagingCore::ScreenAccess::open, 3));
        EXPECT_FALSE(*second);
        EXPECT_FALSE(h.core->hasStore());

        std::shared_ptr<bool> third;
        if (newerRevision) {
            third = h.start(h.core->applyScreenAccess(MessagingCore::ScreenAccess::open, 4));
            // Revision 4 makes revision 3 out of date, so the older caller returns at once
            // although the store is not open yet. The new caller takes over the waiting.
            EXPECT_TRUE(*second);
            EXPECT_FALSE(*third);
            EXPECT_FALSE(h.core->hasStore());
        }
        h.advance(2.9);
        EXPECT_FALSE(*first);
        // The close-down's 3 seconds are not quite over, so whichever caller holds the newest
        // revision must still be waiting along with the first unlock.
        EXPECT_FALSE(newerRevision ? *third : *second);

        // The flight wait ends: the closing task, then the unlock loop, then the waiter.
        h.advance(0.2);
        EXPECT_TRUE(*locking);
        EXPECT_TRUE(*first);
        EXPECT_TRUE(*second);
        if (third) {
            EXPECT_TRUE(*third);
        }
        EXPECT_TRUE(h.core->hasStore());
        EXPECT_EQ(h.core->phase(), MessagingPhase::online("s1"));
        // The first session's work outlived its flight wait; let both runs end.
        for (auto& run : lingering->every) run.resume(true);
        h.drain();
    }
}

}  // namespace
}  // namespace qel
