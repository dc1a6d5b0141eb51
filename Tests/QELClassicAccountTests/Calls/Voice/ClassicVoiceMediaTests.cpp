/*
 * Runs whole voice engines without sound hardware, network or real time, and checks route changes,
 * muting, device failures and start and stop. A test makes one or two engines, may give them a UDP
 * route, starts them, then drives them tick by tick: each tick moves the shared clock 20 ms,
 * advances the engines, pumps datagrams and runs the executor. Device work goes through a
 * replaceable runner, so a test can hold it back and see what the engine does meanwhile. Routes
 * have to be set before the start, and what the callbacks report collects in the Side of each
 * engine. Two small parts, the relay proof and the lag measure, are tested on their own at the
 * end.
 */
#include "VoiceEngineSupport.h"
#include "WaveVoiceDevice.h"

#include "QELActor/Actor.h"
#include "QELClassicAccount/Calls/Voice/ClassicVoiceLag.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qel {
namespace {

using testing::LoopEndpoint;
using testing::ScriptedVoiceDevice;

// Times in these tests are whole nanoseconds, so spans are written as multiples of these two.
constexpr std::uint64_t ms = 1'000'000ULL;
constexpr std::uint64_t s = 1000 * ms;

// Gives recognisable key material: filled(16, 1) is 1 to 16. Values wrap past 255.
Bytes filled(std::size_t n, std::uint8_t start) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i);
    return out;
}

// Samples are 16-bit little-endian. The frame must hold at least two bytes.
std::int16_t firstSample(const Bytes& frame) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(frame[0] | (frame[1] << 8)));
}

// How often `part` stands in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
    // The search goes on behind each hit, so overlapping hits count once. The part looked for must
    // not be empty, or the position would never move on.
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// One engine of a call with its device, endpoint and what its callbacks saw.
struct Side {
    std::shared_ptr<ScriptedVoiceDevice> device = std::make_shared<ScriptedVoiceDevice>();
    // Null until route() is called; an engine without a route uses the tunnel alone.
    std::shared_ptr<LoopEndpoint> udp;
    std::shared_ptr<ClassicVoiceMedia> engine;
    std::shared_ptr<ClassicVoiceTrace> trace;
    // One entry for each reported change of path, true for UDP. The path an engine starts on is
    // not in it.
    std::vector<bool> paths;
    std::vector<bool> heardMuted;
    // Packets handed to the tunnel, including those it then refuses, since they are noted before
    // the check.
    std::vector<Bytes> tunnelOut;
    int failures = 0;
    // Goes up when the engine asks for a device, so 2 means it has opened again.
    int devicesMade = 0;
};

// Two engines of one call, wired by the test: the clock is one shared
// number, ticks are driven by hand, UDP goes through LoopEndpoints the test
// pumps, and the tunnel hands each packet to the other engine's receive().
class VoiceEngines : public ::testing::Test {
protected:
    // Nothing runs on this executor until a test calls settle() or deliver(), which fixes the
    // order of events. One test runs it on a thread of its own.
    asio::io_context io;
    // Shared, so that the closures given to the engines, traces and endpoints read the same clock
    // and keep it alive.
    std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(50 * s);
    Side caller;
    Side callee;
    bool tunnelUp = true;

    // An engine of this call on the fixture's clock, ticked by hand, its
    // device's work run by the fixture's executor.
    std::shared_ptr<ClassicVoiceMedia> engine(bool isCaller, ClassicVoiceMedia::MakeDevice makeDevice) {
        auto n = now;
        // Both engines get the same call ID and shares and differ in isCaller alone. Tests that
        // play the peer by hand repeat these three values, so they have to change together.
        auto media = ClassicVoiceMedia::make(io.get_executor(), filled(16, 1), filled(32, 40), filled(32, 90),
                                             isCaller, false, [n] { return *n; }, std::move(makeDevice));
        // Posting the work to the executor means that a device reopened by a mute or an event is
        // ready after the next settle(). holdAside() replaces this runner.
        media->setAside([this](std::function<void()> work) { asio::post(io, std::move(work)); });
        return media;
    }
    void make(Side& side, bool isCaller, std::optional<std::shared_ptr<ScriptedVoiceDevice>> device = std::nullopt) {
        if (device) side.device = *device;
        // The callbacks keep a bare pointer to the Side, so it must stay in place for as long as
        // the engine may call back.
        Side* raw = &side;
        // Each call hands out the same device object, so its counters and its list of played
        // frames run on across a reopening.
        side.engine = engine(isCaller, [raw]() -> std::shared_ptr<VoiceDevice> {
            ++raw->devicesMade;
            return raw->device;
        });
        auto clock = now;
        side.trace = std::make_shared<ClassicVoiceTrace>(!isCaller, [clock] { return *clock; });
        side.engine->record(side.trace);
    }
    void route(Side& side, bool retry, bool initialUDP) {
        // Each call makes a fresh endpoint. With retry set, the engine has to prove the path by
        // challenge and answer first; without it, initialUDP sends audio over UDP from the start.
        side.udp = std::make_shared<LoopEndpoint>(now);
        Side* raw = &side;
        side.engine->configureRoute(
            side.udp, retry, initialUDP, [raw](bool udp) { raw->paths.push_back(udp); },
            [raw](bool muted) { raw->heardMuted.push_back(muted); });
    }
    void link() {
        // Both sides need their route by now, since the endpoints are created there.
        caller.udp->peer = callee.udp.get();
        callee.udp->peer = caller.udp.get();
    }
    void start(Side& side, Side* other, bool microphone = true) {
        Side* raw = &side;
        bool* up = &tunnelUp;
        // With no other side the packets are recorded and go nowhere. The tunnel state is read
        // when a packet is sent, so a test may change it during a call.
        auto send = [raw, other, up](Bytes packet) -> asio::awaitable<void> {
            raw->tunnelOut.push_back(packet);
            if (!*up) throw ClassicVoiceError(ClassicVoiceError::Code::unavailable);
            // The packet reaches the other engine inside the sending coroutine, with no delay and
            // no loss.
            if (other != nullptr && other->engine) other->engine->receive(packet);
            co_return;
        };
        side.engine->start(microphone, send, [raw] { ++raw->failures; });
    }
    void settle() {
        // poll() leaves the executor stopped once it runs out of work, and a stopped executor
        // would run nothing more. restart() makes the next poll() count.
        io.restart();
        io.poll();
    }
    // One 20 ms tick of `side`'s engine alone, without any capture.
    void tickAlone(Side& side) {
        *now += 20 * ms;
        side.engine->advance();
        settle();
    }
    // One 20 ms tick of every running engine, then the network and the
    // executor settle.
    // Unless told otherwise each device has captured one frame by then.
    void tick(bool speak = true) {
        *now += 20 * ms;
        // Both engines advance before anything is delivered, so neither gains a tick on the other.
        // The check for an engine lets a test make the caller alone.
        for (Side* side : {&caller, &callee}) {
            if (speak) side->device->speak(7);
            if (side->engine) side->engine->advance();
        }
        deliver();
    }
    void deliver() {
        // One datagram can call for another: a challenge moves in one round and its answer in the
        // next. Four rounds cover such an exchange and keep two endpoints from answering each
        // other without end. The executor runs before the loop is left, so tunnel packets arrive
        // even if no datagram moved.
        for (int round = 0; round < 4; ++round) {
            std::size_t moved = 0;
            for (Side* side : {&caller, &callee}) {
                if (side->udp) moved += side->udp->pump();
            }
            settle();
            if (moved == 0) break;
        }
    }
    void ticksFor(std::uint64_t span) {
        // The span is meant to be a multiple of 20 ms; any remainder costs a full extra tick.
        for (std::uint64_t t = 0; t < span; t += 20 * ms) tick();
    }

    // From now on `side`'s device work waits until the test releases it, as
    // it would behind a sound server that does not answer.
    void holdAside(Side& side) {
        // Takes effect for work handed over from now on; work posted before still runs on the
        // executor.
        side.engine->setAside([this](std::function<void()> work) { held.push_back(std::move(work)); });
    }
    // Runs the held device work here, outside the executor, then lets the
    // executor take what it handed back.
    void releaseAside() {
        runAside();
        settle();
    }
    // The same, the executor not yet told.
    void runAside() {
        while (!held.empty()) {
            // The work is moved out and removed before it runs, as it may add more to the queue.
            // The loop goes on until that has run as well.
            std::function<void()> work = std::move(held.front());
            held.pop_front();
            work();
        }
    }
    std::deque<std::function<void()>> held;

    // The callee's answer to the caller's latest challenge, taken from what
    // the callee sent; it reaches the caller only when the test injects it.
    Bytes owedAnswer() {
        // The callee's link is cut while it answers, so the answer is recorded in proofsSent but
        // does not reach the caller. Afterwards the link is put back as it was.
        const bool up = callee.udp->up;
        callee.udp->up = false;
        const Bytes challenge = caller.udp->proofsSent.back();
        const auto asked = ClassicVoicePackets::sequence(challenge);
        // Proofs are told from audio and from each other by their sequence range: challenges lie
        // between challengeBase and responseBase, answers above.
        EXPECT_TRUE(asked && *asked > ClassicRelayProof::challengeBase && *asked < ClassicRelayProof::responseBase)
            << "the caller's latest proof packet is not a challenge";
        callee.udp->inject(challenge);
        callee.udp->pump();
        callee.udp->up = up;
        const Bytes answer = callee.udp->proofsSent.back();
        // An answer repeats the number of its challenge on the other base, so challenge 3 is
        // answered by responseBase + 3.
        const std::uint64_t number = *asked - ClassicRelayProof::challengeBase;
        const std::optional<std::uint64_t> expected = ClassicRelayProof::responseBase + number;
        EXPECT_EQ(ClassicVoicePackets::sequence(answer), expected) << "the callee did not answer it";
        return answer;
    }

    // A loudspeaker request of `side` on the executor; done once it ended,
    // with its error if any.
    struct Switch {
        bool done = false;
        std::exception_ptr error;
    };
    std::shared_ptr<Switch> switchSpeaker(Side& side, bool on) {
        // Shared with the completion handler, since a switch held back in the device work ends
        // after this function has returned.
        auto result = std::make_shared<Switch>();
        asio::co_spawn(io, side.engine->setSpeaker(on), [result](std::exception_ptr error) {
            result->done = true;
            result->error = error;
        });
        settle();
        return result;
    }
    // Empty when there was no error, and also when the error is of another type.
    static std::optional<ClassicVoiceError::Code> codeOf(const std::exception_ptr& error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const ClassicVoiceError& e) {
            return e.code();
        } catch (...) {
        }
        return std::nullopt;
    }
};

TEST_F(VoiceEngines, ProofModeMovesToUDPOnTheFirstAnswerAndBackAfterTwoSeconds) {
    make(caller, true);
    make(callee, false);
    route(caller, true, true);
    route(callee, true, true);
    link();
    start(caller, &callee);
    start(callee, &caller);
    // The engine may not trust the path yet: the first answer arrives in deliver() below.
    EXPECT_FALSE(caller.engine->isSendingUDP()) << "proof mode starts in the tunnel";
    deliver();
    EXPECT_TRUE(caller.engine->isSendingUDP());
    EXPECT_TRUE(callee.engine->isSendingUDP());
    EXPECT_EQ(caller.paths, std::vector<bool>{true});
    EXPECT_TRUE(caller.engine->canCarryCamera());

    // The relay stops passing datagrams: 2 s after the last accepted answer
    // audio goes back to the tunnel, and stays there.
    caller.udp->up = false;
    callee.udp->up = false;
    // The clock has not moved since the first answer was accepted, so this is also the moment from
    // which the two seconds run.
    const std::uint64_t lost = *now;
    while (*now - lost < 2 * s - 20 * ms) tick();
    EXPECT_TRUE(caller.engine->isSendingUDP());
    // The peer's answer to the caller's latest challenge, which the relay no
    // longer passes: replayed after the fallback it is still in time and
    // one of the 8 latest, but was owed from before.
    const Bytes owed = owedAnswer();
    // The loop stopped at 1980 ms; two more ticks pass the 2 s mark.
    ticksFor(40 * ms);
    EXPECT_FALSE(caller.engine->isSendingUDP());
    EXPECT_EQ(caller.paths, (std::vector<bool>{true, false}));
    EXPECT_EQ(occurrences(caller.trace->summary(), "Подтверждённая проба старше 2 с"), 1u) << caller.trace->summary();
    caller.udp->inject(owed);
    deliver();
    EXPECT_FALSE(caller.engine->isSendingUDP()) << "an answer owed from before the fallback counted";
    EXPECT_EQ(caller.paths, (std::vector<bool>{true, false}));
    caller.udp->up = true;
    callee.udp->up = true;
    // Long enough for a new challenge to go out and be answered.
    ticksFor(600 * ms);
    EXPECT_TRUE(caller.engine->isSendingUDP()) << "a newer answer brings audio back";
    EXPECT_EQ(caller.paths, (std::vector<bool>{true, false, true}));
    // The trace lists the moves in the same order: tcp at the start, udp at once, and tcp again at
    // 2, after the two seconds.
    EXPECT_NE(caller.trace->summary().find("\"tr\":[[\"tcp\",\"other\",0],[\"udp\",\"rtok\",0],[\"tcp\",\"rtx\",2]"),
              std::string::npos)
        << caller.trace->summary();

    // The endpoint going down voids what is owed the same way.
    caller.udp->up = false;
    callee.udp->up = false;
    // Well below 2 s, so audio is still on UDP and the fallback that follows comes from goDown()
    // and not from the time limit.
    ticksFor(500 * ms);
    const Bytes owedBeforeDown = owedAnswer();
    caller.udp->goDown();
    settle();
    EXPECT_FALSE(caller.engine->isSendingUDP());
    caller.udp->inject(owedBeforeDown);
    deliver();
    EXPECT_FALSE(caller.engine->isSendingUDP()) << "an answer owed from before the endpoint went down counted";
    EXPECT_EQ(caller.paths, (std::vector<bool>{true, false, true, false}));
}

// The peer's challenges reach the callee by hand: each newer one is
// answered with its own answer number, a repeat or an older one is not
// answered again and counts as a refused datagram.
TEST_F(VoiceEngines, APeerChallengeIsAnsweredOnlyWhenNewerThanTheLastAnswered) {
    make(caller, true);
    make(callee, false);
    route(caller, true, true);
    route(callee, true, true);
    // The endpoints are not linked, so the caller's challenges pile up in proofsSent and reach the
    // callee when the test chooses.
    start(caller, nullptr);
    start(callee, nullptr);
    ticksFor(1 * s);
    // A challenge goes out at the start and about every half second, so one second yields three.
    ASSERT_GE(caller.udp->proofsSent.size(), 3u);
    const Bytes first = caller.udp->proofsSent[0];
    const Bytes second = caller.udp->proofsSent[1];
    const Bytes third = caller.udp->proofsSent[2];
    // The callee sends challenges of its own too; they lie below responseBase and are left out.
    auto answered = [&] {
        std::vector<std::uint64_t> numbers;
        for (const Bytes& p : callee.udp->proofsSent) {
            const auto sequence = ClassicVoicePackets::sequence(p);
            if (sequence && *sequence >= ClassicRelayProof::responseBase) {
                numbers.push_back(*sequence - ClassicRelayProof::responseBase);
            }
        }
        return numbers;
    };
    auto hear = [&](const Bytes& datagram) {
        callee.udp->inject(datagram);
        callee.udp->pump();
        settle();
    };
    // Starts with number 2, so that number 1, coming later, is older than the last one answered.
    hear(second);
    EXPECT_EQ(answered(), std::vector<std::uint64_t>{2});
    hear(second);
    hear(first);
    EXPECT_EQ(answered(), std::vector<std::uint64_t>{2}) << "a challenge not above the last answered was answered";
    hear(third);
    EXPECT_EQ(answered(), (std::vector<std::uint64_t>{2, 3}));
    // The two are the repeated second challenge and the late first one.
    EXPECT_NE(callee.trace->summary().find("\"bad\":2,"), std::string::npos) << callee.trace->summary();
}

// What the route writes into the call's report: that no answer came within
// the first 2 s (once, however long it stays so), and a refused datagram
// for a proof that does not authenticate and for audio that does not open.
TEST_F(VoiceEngines, TheProofRouteNotesAMissingAnswerOnceAndCountsRefusedDatagrams) {
    const std::string noAnswer = "Проба UDP ещё не подтверждена";
    make(caller, true);
    route(caller, true, true);
    start(caller, nullptr);
    // 1960 ms, just short of the limit. The next run goes on to 5960 ms, so a note written again
    // at each tick would show.
    ticksFor(2 * s - 40 * ms);
    EXPECT_EQ(occurrences(caller.trace->summary(), noAnswer), 0u);
    ticksFor(4 * s);
    const std::string report = caller.trace->summary();
    EXPECT_EQ(occurrences(report, noAnswer), 1u) << report;
    // The report marks a repeated entry with a count in brackets; its absence shows that the note
    // was written once and not merged from several.
    EXPECT_EQ(occurrences(report, noAnswer + " (×"), 0u) << report;
    EXPECT_NE(report.find("\"bad\":0,"), std::string::npos) << report;

    // Its own challenge comes back: sealed under its own direction, it is no
    // proof of the peer's.
    caller.udp->inject(caller.udp->proofsSent.front());
    // 674 bytes is the size of a full audio packet, and the first bytes look like its header, so
    // this datagram is taken for audio and fails when it is opened.
    Bytes forged(674, 0);
    forged[0] = 'Z';
    forged[1] = 'C';
    forged[2] = 1;
    caller.udp->inject(forged);
    deliver();
    EXPECT_NE(caller.trace->summary().find("\"bad\":2,"), std::string::npos) << caller.trace->summary();
}

TEST_F(VoiceEngines, ADeafPathIsRestartedAfterFiveTenTwentyAndEveryThirtySeconds) {
    make(caller, true);
    route(caller, true, true);
    start(caller, nullptr);
    const std::uint64_t begun = *now;
    // The waits are 5, 10, 20, 30 and 30 s, which add up to 5, 15, 35, 65 and 95. The next restart
    // would come at 125 s, outside this run.
    ticksFor(96 * s);
    std::vector<std::uint64_t> after;
    for (std::uint64_t t : caller.udp->restarts) after.push_back((t - begun) / ms);
    EXPECT_EQ(after, (std::vector<std::uint64_t>{5000, 15000, 35000, 65000, 95000}));
}

TEST_F(VoiceEngines, TheDeafWatchWaitsInTheBackgroundAndStartsOverOnADatagram) {
    make(caller, true);
    make(callee, false);
    route(caller, true, true);
    start(caller, nullptr);
    const std::uint64_t begun = *now;
    caller.engine->setForeground(false);
    // The first restart was due at 5 s, and the background held it back.
    ticksFor(8 * s);
    EXPECT_TRUE(caller.udp->restarts.empty());
    caller.engine->setForeground(true);
    tick();
    ASSERT_EQ(caller.udp->restarts.size(), 1u);
    // The overdue restart comes with the first tick after the return: 8000 + 20 ms.
    EXPECT_EQ((caller.udp->restarts[0] - begun) / ms, 8020u);
    // An accepted audio datagram from the peer restarts the count at 5 s.
    ticksFor(4 * s);
    // Plays the callee by hand, with the same key material as engine() uses and the callee's
    // direction.
    ClassicVoicePackets peer(filled(16, 1), filled(32, 40), filled(32, 90), false);
    // 640 bytes are 320 samples, one 20 ms frame.
    caller.udp->inject(peer.seal(Bytes(640, 3)));
    deliver();
    const std::uint64_t heard = *now;
    ticksFor(9 * s);
    ASSERT_EQ(caller.udp->restarts.size(), 2u);
    // Had the packet not been counted, the wait of 10 s after the restart would still be running,
    // 4 s of it gone, and this would read 6000.
    EXPECT_EQ((caller.udp->restarts[1] - heard) / ms, 5000u);
}

// A proof from the peer counts as hearing it: a challenge answered and an
// answer accepted each start the deaf watch over at 5 s.
TEST_F(VoiceEngines, TheDeafWatchStartsOverOnAProofAnsweredOrAccepted) {
    make(caller, true);
    route(caller, true, true);
    start(caller, nullptr);
    ClassicVoicePackets peer(filled(16, 1), filled(32, 40), filled(32, 90), false);
    peer.setRetry();
    // 4 s into the first wait of 5 s, so the restart would come 1 s later if the challenge did not
    // count.
    ticksFor(4 * s);
    caller.udp->inject(peer.sealProof(ClassicRelayProof::challengeBase + 1));
    deliver();
    ASSERT_FALSE(caller.udp->proofsSent.empty());
    EXPECT_EQ(ClassicVoicePackets::sequence(caller.udp->proofsSent.back()),
              std::optional<std::uint64_t>(ClassicRelayProof::responseBase + 1))
        << "the challenge was not answered";
    const std::uint64_t answered = *now;
    // One tick short of 5 s after the challenge was answered; the next tick brings the restart.
    ticksFor(5 * s - 20 * ms);
    EXPECT_TRUE(caller.udp->restarts.empty()) << "restarted 5 s after the start although the peer was heard";
    ticksFor(20 * ms);
    ASSERT_EQ(caller.udp->restarts.size(), 1u);
    EXPECT_EQ((caller.udp->restarts[0] - answered) / ms, 5000u);

    // The next wait would be 10 s; an accepted answer makes it 5 s again.
    ticksFor(2 * s);
    std::optional<std::uint64_t> latest;
    // proofsSent holds the caller's answer from above too, so numbers from responseBase up are
    // passed over to find its latest challenge.
    for (const Bytes& p : caller.udp->proofsSent) {
        const auto sequence = ClassicVoicePackets::sequence(p);
        if (sequence && *sequence < ClassicRelayProof::responseBase) latest = sequence;
    }
    ASSERT_TRUE(latest.has_value());
    // Moves the challenge's number onto the answer base, which is what a real peer sends back.
    caller.udp->inject(peer.sealProof(*latest - ClassicRelayProof::challengeBase + ClassicRelayProof::responseBase));
    deliver();
    ASSERT_TRUE(caller.engine->isSendingUDP()) << "the answer was not accepted";
    const std::uint64_t confirmed = *now;
    ticksFor(6 * s);
    ASSERT_EQ(caller.udp->restarts.size(), 2u);
    // Without the accepted answer the next restart would be 10 s after the last one, 8 s after
    // this mark and so beyond the 6 s run.
    EXPECT_EQ((caller.udp->restarts[1] - confirmed) / ms, 5000u);
}

TEST_F(VoiceEngines, LegacyModeFallsBackToTheTunnelAfterThreeSilentSecondsForGood) {
    make(caller, true);
    make(callee, false);
    route(caller, false, true);
    route(callee, false, true);
    link();
    callee.udp->up = false;  // nothing of the callee's reaches the caller
    start(caller, &callee);
    start(callee, &caller);
    // With no proof to wait for, audio starts on UDP at once.
    EXPECT_TRUE(caller.engine->isSendingUDP());
    EXPECT_FALSE(caller.engine->canCarryCamera()) << "nothing heard over UDP yet";
    ticksFor(3 * s - 20 * ms);
    EXPECT_TRUE(caller.engine->isSendingUDP());
    tick();
    EXPECT_FALSE(caller.engine->isSendingUDP());
    // The start on UDP was no change, so the fallback is the first thing reported.
    EXPECT_EQ(caller.paths, std::vector<bool>{false});
    EXPECT_EQ(occurrences(caller.trace->summary(), "За 3 с по UDP ничего не слышно"), 1u) << caller.trace->summary();
    EXPECT_EQ(occurrences(callee.trace->summary(), "За 3 с по UDP ничего не слышно"), 0u);
    // The callee heard the caller's UDP audio, so it stayed and may carry video.
    EXPECT_TRUE(callee.engine->isSendingUDP());
    EXPECT_TRUE(callee.engine->canCarryCamera());
    // UDP audio arriving now is dropped uncounted, and nothing moves back.
    callee.udp->up = true;
    const std::size_t playedBefore = caller.device->played.size();
    ticksFor(1 * s);
    EXPECT_FALSE(caller.engine->isSendingUDP());
    EXPECT_EQ(caller.trace->summary().find("UDP отброшено"), std::string::npos);
    // The device gets a frame on each of the 50 ticks whether or not anything was received, so
    // dropping the datagrams does not stall playback.
    EXPECT_EQ(caller.device->played.size(), playedBefore + 50);
    // The callee's packets reach the caller through the tunnel only when the
    // callee sends there; asking for the tunnel moves the callee too.
    callee.engine->peerChoseTCP();
    // Outside proof mode the peer's wish is followed; the next test shows the opposite for proof
    // mode.
    EXPECT_FALSE(callee.engine->isSendingUDP());
}

TEST_F(VoiceEngines, PeerChoosingTheTunnelLeavesProofModeAlone) {
    make(caller, true);
    make(callee, false);
    route(caller, true, true);
    route(callee, true, true);
    link();
    start(caller, &callee);
    start(callee, &caller);
    // The exchange has to finish first, or the caller would be in the tunnel anyway and the check
    // below would prove nothing.
    deliver();
    ASSERT_TRUE(caller.engine->isSendingUDP());
    caller.engine->peerChoseTCP();
    EXPECT_TRUE(caller.engine->isSendingUDP());
}

TEST_F(VoiceEngines, AudioThroughTheTunnelArrivesFrameForFrame) {
    make(caller, true);
    make(callee, false);
    start(caller, &callee);
    start(callee, &caller);
    EXPECT_FALSE(caller.engine->isSendingUDP());
    EXPECT_FALSE(caller.engine->canCarryCamera());
    // The values start at 1, so no spoken frame looks like silence, and the callee speaks negative
    // ones, so a side that heard itself would be noticed.
    for (std::int16_t v = 1; v <= 60; ++v) {
        caller.device->speak(v);
        callee.device->speak(static_cast<std::int16_t>(-v));
        // The frames were captured just above, so the tick must not add its own.
        tick(false);
    }
    // The callee's playout waits for three frames, then plays 1, 2, 3, …
    std::vector<std::int16_t> heard;
    for (const Bytes& frame : callee.device->played) {
        if (firstSample(frame) != 0) heard.push_back(firstSample(frame));
    }
    // The waiting playout lags behind, so up to ten of the 60 frames may still be unplayed. Those
    // that were played must be unbroken from 1.
    ASSERT_GE(heard.size(), 50u);
    for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<std::int16_t>(i + 1)) << i;
    EXPECT_FALSE(caller.device->played.empty());
    EXPECT_NE(callee.trace->summary().find("Первый звуковой пакет принят по TCP"), std::string::npos);
    // A packet played already is refused.
    EXPECT_FALSE(callee.engine->receive(caller.tunnelOut.front()));
}

TEST_F(VoiceEngines, MutedOrWithoutTheMicrophoneEveryTickStillSendsAnEmptyPacket) {
    struct Case {
        const char* name;
        bool microphone;
        bool muted;
    };
    const Case cases[] = {{"muted", true, true}, {"not permitted", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side side;
        make(side, true);
        start(side, nullptr, c.microphone);
        // A mute after the start opens the device anew without the microphone, which the settle()
        // below carries out.
        if (c.muted) side.engine->setMuted(true);
        settle();
        EXPECT_FALSE(side.device->openedMicrophone);
        for (int i = 0; i < 5; ++i) {
            // Sound is offered all the same; it must not show in the packets.
            side.device->speak(100);
            tickAlone(side);
        }
        ASSERT_EQ(side.tunnelOut.size(), 5u);
        for (const Bytes& packet : side.tunnelOut) {
            // 34 bytes is a packet without audio: 674 less the 640 bytes of a frame. Byte 3 is 1
            // in it and 0 in a packet with audio.
            EXPECT_EQ(packet.size(), 34u);
            EXPECT_EQ(packet[3], 1);
        }
        // Closed before the Side goes out of scope, since the engine's callbacks point into it.
        side.engine->close();
    }
}

TEST_F(VoiceEngines, ThreeSecondsWithoutCaptureFailOnce) {
    make(caller, true);
    start(caller, nullptr);
    // 149 ticks are 2980 ms, one short of the limit. Full-sized packets go out meanwhile although
    // nothing was captured, so the far end sees no gap.
    for (int i = 0; i < 149; ++i) tickAlone(caller);
    ASSERT_EQ(caller.tunnelOut.size(), 149u);
    for (const Bytes& packet : caller.tunnelOut) {
        ASSERT_EQ(packet.size(), 674u);
        ASSERT_EQ(packet[3], 0);
    }
    EXPECT_EQ(caller.failures, 0);
    // The first of these is tick 150, at exactly 3 s. The other four show that the failure is not
    // reported again and nothing more is sent.
    for (int i = 0; i < 5; ++i) tickAlone(caller);
    EXPECT_EQ(caller.failures, 1);
    EXPECT_EQ(caller.tunnelOut.size(), 149u) << "the 150th tick sent";
    EXPECT_FALSE(caller.device->isOpen());
    try {
        start(caller, nullptr);
        FAIL() << "a failed engine started again";
    } catch (const ClassicVoiceError& e) {
        EXPECT_EQ(e.code(), ClassicVoiceError::Code::alreadyStarted);
    }
}

TEST_F(VoiceEngines, StartingTwiceOrAfterADeviceFailureIsRefused) {
    make(caller, true);
    caller.device->failure = ClassicVoiceError::audio(-7);
    try {
        start(caller, nullptr);
        FAIL() << "started without a device";
    } catch (const ClassicVoiceError& e) {
        // The device's own error reaches the caller of start() unchanged.
        EXPECT_EQ(e, ClassicVoiceError::audio(-7));
    }
    // The device would open now, so the refusal that follows comes from the engine: one start is
    // all it gets, even a failed one.
    caller.device->failure.reset();
    EXPECT_THROW(start(caller, nullptr), ClassicVoiceError);

    make(callee, false);
    start(callee, nullptr);
    try {
        start(callee, nullptr);
        FAIL() << "started twice";
    } catch (const ClassicVoiceError& e) {
        EXPECT_EQ(e.code(), ClassicVoiceError::Code::alreadyStarted);
    }
}

TEST_F(VoiceEngines, AnInterruptionSilencesPlaybackUntilResumeReopens) {
    make(caller, true);
    make(callee, false);
    start(caller, &callee);
    start(callee, &caller);
    // More than the three frames playout waits for, so the callee is already playing when the
    // interruption comes.
    for (int i = 0; i < 5; ++i) {
        caller.device->speak(9);
        callee.device->speak(9);
        tick(false);
    }
    callee.device->raise(VoiceDeviceEvent::interrupted);
    settle();
    EXPECT_EQ(callee.device->suspends, 1);
    const auto state = callee.engine->speakerState();
    // During an interruption neither value is known, so none is given rather than the last one.
    EXPECT_EQ(state.local, std::nullopt);
    EXPECT_EQ(state.report, std::nullopt);
    const std::size_t played = callee.device->played.size();
    const std::size_t sent = callee.tunnelOut.size();
    for (int i = 0; i < 3; ++i) {
        callee.device->speak(9);
        caller.device->speak(9);
        tick(false);
    }
    EXPECT_EQ(callee.device->played.size(), played) << "played while interrupted";
    // Sending goes on with packets that carry no audio, which keeps the call alive for the peer.
    ASSERT_EQ(callee.tunnelOut.size(), sent + 3);
    EXPECT_EQ(callee.tunnelOut.back().size(), 34u);
    callee.device->raise(VoiceDeviceEvent::resume);
    settle();
    // One device at the start and one for the resume: the suspended one is not taken up again.
    EXPECT_EQ(callee.devicesMade, 2);
    tick();
    EXPECT_EQ(callee.device->played.size(), played + 1);
}

TEST_F(VoiceEngines, TheLoudspeakerIsReportedOnlyOnceTheDeviceConfirmedARequest) {
    make(caller, true);
    std::vector<std::optional<bool>> seen;
    caller.engine->onSpeakerChange([&seen](std::optional<bool> on) { seen.push_back(on); });
    const auto early = switchSpeaker(caller, true);
    ASSERT_TRUE(early->done);
    EXPECT_EQ(codeOf(early->error), ClassicVoiceError::Code::unavailable) << "before start";
    start(caller, nullptr);
    settle();
    // Where the sound plays is known once the device is open, but nothing is reported since nobody
    // has asked for the loudspeaker.
    EXPECT_EQ(caller.engine->speakerState().local, std::optional<bool>(false));
    EXPECT_EQ(caller.engine->speakerState().report, std::nullopt);
    const auto on = switchSpeaker(caller, true);
    ASSERT_TRUE(on->done);
    EXPECT_FALSE(on->error);
    EXPECT_EQ(caller.engine->speakerState().local, std::optional<bool>(true));
    EXPECT_EQ(caller.engine->speakerState().report, std::optional<bool>(true));
    // The first entry is the state found at the start, the second the confirmed switch.
    EXPECT_EQ(seen, (std::vector<std::optional<bool>>{false, true}));

    // A request the device never reflects is forgotten after 30 s.
    make(callee, false);
    // The device accepts the request but goes on saying that the loudspeaker is off.
    callee.device->reflectSpeaker = false;
    start(callee, nullptr);
    ASSERT_TRUE(switchSpeaker(callee, true)->done);
    *now += 31 * s;
    // The event makes the engine look at the device again, now 31 s after the request.
    callee.device->raise(VoiceDeviceEvent::routeChanged);
    settle();
    // The loudspeaker comes on for some other reason. It shows locally but is not reported, as the
    // old request no longer counts.
    callee.device->onSpeaker = true;
    callee.device->raise(VoiceDeviceEvent::routeChanged);
    settle();
    EXPECT_EQ(callee.engine->speakerState().local, std::optional<bool>(true));
    EXPECT_EQ(callee.engine->speakerState().report, std::nullopt);
}

TEST_F(VoiceEngines, AFailingTunnelSendEndsTheEngineOnce) {
    make(caller, true);
    tunnelUp = false;
    start(caller, nullptr);
    caller.device->speak(1);
    tick();
    // The second tick gives a failure the chance to be reported twice.
    tick();
    EXPECT_EQ(caller.failures, 1);
    EXPECT_FALSE(caller.device->isOpen());
}

TEST_F(VoiceEngines, AMutedPeerOverUDPIsAnnouncedFourTimesASecond) {
    make(caller, true);
    make(callee, false);
    route(caller, false, true);
    route(callee, false, true);
    link();
    start(caller, &callee);
    start(callee, &caller, true);
    callee.engine->setMuted(true);
    settle();
    // The first and the last of the 50 packets are 980 ms apart, and a fifth notice would need
    // 1000.
    ticksFor(1 * s);
    // 50 muted packets in a second: the first, then one every 250 ms.
    EXPECT_EQ(caller.heardMuted, (std::vector<bool>{true, true, true, true}));
    callee.engine->setMuted(false);
    settle();
    callee.device->speak(5);
    // The change back is announced with the first packet that carries audio.
    tick();
    EXPECT_EQ(caller.heardMuted.back(), false);
}

TEST_F(VoiceEngines, WaveDevicesHearTheSourceFrameForFrame) {
    std::vector<std::int16_t> source(100 * 320);
    // Samples run from 1 to 20000, so none is zero and silence cannot be mistaken for the source.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::int16_t>((i * 37) % 20000 + 1);
    auto speaking = std::make_shared<testing::WaveVoiceDevice>(testing::waveFile(source), 1600, false);
    auto hearing = std::make_shared<testing::WaveVoiceDevice>(testing::waveFile({}), 1600, false);
    caller.engine = engine(true, [speaking]() -> std::shared_ptr<VoiceDevice> { return speaking; });
    callee.engine = engine(false, [hearing]() -> std::shared_ptr<VoiceDevice> { return hearing; });
    start(caller, &callee);
    start(callee, &caller);
    // 100 ticks carry the source; ten more let the frames still waiting in the playout come
    // through.
    for (int i = 0; i < 110; ++i) {
        speaking->step();
        hearing->step();
        tick(false);
    }
    EXPECT_EQ(caller.failures + callee.failures, 0);
    // What was played, read back from the device's WAV file.
    const std::vector<std::int16_t> played = testing::waveSamples(hearing->playedWave());
    // The first source frame, then every one after it, in order.
    auto start = std::search(played.begin(), played.end(), source.begin(), source.begin() + 320);
    ASSERT_NE(start, played.end()) << "the first frame never played";
    const auto offset = static_cast<std::size_t>(start - played.begin());
    // The comparison below reads as many samples as the source has, so that many must follow the
    // offset.
    ASSERT_GE(played.size() - offset, source.size());
    EXPECT_TRUE(std::equal(source.begin(), source.end(), played.begin() + static_cast<std::ptrdiff_t>(offset)));
}

TEST_F(VoiceEngines, StartsAndSendsFromAThreadThatRunsTheExecutor) {
    make(caller, true);
    // Carries the outcome from the executor's thread to the test, including an exception, which
    // done.get() throws again.
    std::promise<void> started;
    auto done = started.get_future();
    asio::post(io, [this, &started] {
        try {
            start(caller, nullptr);
            caller.device->speak(7);
            caller.engine->advance();
            started.set_value();
        } catch (...) {
            started.set_exception(std::current_exception());
        }
    });
    // Keeps run() from returning when the queue is empty for a moment.
    auto guard = asio::make_work_guard(io);
    std::thread runner([this] { io.run(); });
    // A watchdog, not a pace: a start that waits on itself never returns,
    // and the test ends as a failure instead of hanging.
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "start() on the executor's own thread never returned";
        // The runner thread is stuck inside the executor and join() would wait for it forever, so
        // the process ends here.
        std::_Exit(1);
    }
    guard.reset();
    // From the join() on, this thread alone uses the executor. stop() may leave handlers in the
    // queue; the settle() below runs them.
    io.stop();
    runner.join();
    EXPECT_NO_THROW(done.get());
    settle();
    ASSERT_EQ(caller.tunnelOut.size(), 1u) << "the writer never sent the tick's packet";
    EXPECT_EQ(caller.tunnelOut[0].size(), 674u);
    caller.engine->close();
    settle();
}

TEST_F(VoiceEngines, TheRouteIsSetOnceBeforeStartAndOnlyWithAMode) {
    struct Case {
        const char* name;
        bool retry;
        bool initialUDP;
        bool afterStart;
        // Whether the endpoint given in route() was taken, as opposed to being left unused.
        bool kept;
        bool sendingAtStart;
    };
    const Case cases[] = {
        {"proof mode", true, true, false, true, false},
        {"proof mode without initial UDP", true, false, false, true, false},
        {"legacy mode", false, true, false, true, true},
        {"no mode", false, false, false, false, false},
        {"after start", false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side side;
        make(side, true);
        // In this case the route comes too late and the engine stays in the tunnel.
        if (c.afterStart) start(side, nullptr);
        route(side, c.retry, c.initialUDP);
        // A second configuration never replaces the first.
        side.engine->configureRoute(std::make_shared<LoopEndpoint>(now), false, true, nullptr, nullptr);
        if (!c.afterStart) start(side, nullptr);
        side.device->speak(1);
        tickAlone(side);
        // The endpoint has no peer, so proof mode gets no answer and is not sending over UDP in
        // either of its cases.
        EXPECT_EQ(side.engine->isSendingUDP(), c.sendingAtStart);
        // An endpoint in use shows itself by what went out on it: audio without proof mode,
        // challenges with it.
        EXPECT_EQ(!side.udp->audioSent.empty() || !side.udp->proofsSent.empty(), c.kept);
        if (!c.kept) {
            EXPECT_FALSE(side.engine->canCarryCamera());
        }
        side.engine->close();
        EXPECT_EQ(side.udp->closed, c.kept) << "closing the engine closes the endpoint it kept";
    }
}

TEST_F(VoiceEngines, AnEventOfAReplacedDeviceIsIgnored) {
    std::vector<std::shared_ptr<ScriptedVoiceDevice>> made;
    // Unlike make(), this hands out a new device each time, so that an event can come from the one
    // already replaced.
    caller.engine = engine(true, [&made]() -> std::shared_ptr<VoiceDevice> {
        made.push_back(std::make_shared<ScriptedVoiceDevice>());
        return made.back();
    });
    start(caller, nullptr);
    caller.engine->setMuted(true);
    settle();
    // The mute has opened the second device.
    ASSERT_EQ(made.size(), 2u);
    made[0]->raise(VoiceDeviceEvent::unavailable);
    settle();
    EXPECT_EQ(caller.failures, 0);
    // The same event from the device in use ends the engine, so the first was ignored for its
    // sender and not for its kind.
    made[1]->raise(VoiceDeviceEvent::unavailable);
    settle();
    EXPECT_EQ(caller.failures, 1);
}

TEST_F(VoiceEngines, AMuteToggleDropsWhatASlowTunnelStillHoldsQueued) {
    make(caller, true);
    std::vector<Bytes> sent;
    std::vector<Continuation<bool>> gates;
    auto send = [&sent, &gates](Bytes packet) -> asio::awaitable<void> {
        sent.push_back(packet);
        // Each send stays unfinished until the test resumes its gate, which makes the tunnel as
        // slow as the test wants.
        auto waiting = suspend<bool>([&gates](Continuation<bool> gate) { gates.push_back(gate); });
        co_await std::move(waiting);
    };
    caller.engine->start(true, send, [] {});
    // One packet is on its way and the later four wait behind it, as the writer sends one at a
    // time.
    for (int i = 0; i < 5; ++i) tick();
    ASSERT_EQ(sent.size(), 1u) << "the tunnel is busy with the first packet";
    // The waiting packets hold sound from before the mute, so they are thrown away. The one
    // already handed to the tunnel cannot be called back.
    caller.engine->setMuted(true);
    gates.back().resume(true);
    settle();
    // Makes the first packet since the mute, the second to be sent in all.
    tick();
    gates.back().resume(true);
    settle();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 674u);
    EXPECT_EQ(sent[1].size(), 34u) << "a packet queued before the toggle went out";
    for (auto& gate : gates) gate.resume(true);
    caller.engine->close();
    settle();
}

TEST_F(VoiceEngines, FinishingCaptureLetsTheSendInProgressEndAndNothingAfter) {
    make(caller, true);
    // With nothing started there is no send to wait for.
    EXPECT_EQ(caller.engine->finishCapture(), nullptr) << "never started";
    make(caller, true);
    std::vector<Bytes> sent;
    std::vector<Continuation<bool>> gates;
    auto send = [&sent, &gates](Bytes packet) -> asio::awaitable<void> {
        sent.push_back(packet);
        auto waiting = suspend<bool>([&gates](Continuation<bool> gate) { gates.push_back(gate); });
        co_await std::move(waiting);
    };
    caller.engine->start(true, send, [] {});
    // The first tick's packet is held in the tunnel and the second's waits in the queue.
    tick();
    tick();
    ASSERT_EQ(sent.size(), 1u);
    auto drain = caller.engine->finishCapture();
    ASSERT_NE(drain, nullptr);
    bool ended = false;
    asio::co_spawn(io, [drain, &ended]() -> asio::awaitable<void> {
        co_await drain->ended();
        ended = true;
    }, asio::detached);
    settle();
    EXPECT_FALSE(ended) << "ended while a send was in progress";
    // The microphone is released at once, without waiting for the tunnel.
    EXPECT_FALSE(caller.device->isOpen());
    gates.back().resume(true);
    settle();
    EXPECT_TRUE(ended);
    // The drain waits for the send in progress, while the queued packet is discarded.
    EXPECT_EQ(sent.size(), 1u) << "a packet queued before the finish went out";
}

// Every piece of device work that may wait on a sound server runs aside:
// held there, it leaves the device untouched while the executor runs, and
// released, it does what the trigger asked.
TEST_F(VoiceEngines, WhatWaitsOnTheSoundServerRunsAsideNeverOnTheExecutor) {
    using Calls = std::vector<std::string>;
    // A reopening closes the device, opens it, then asks where the sound plays, so the speaker
    // state is fresh.
    const Calls reopen{"close", "open", "playingOnSpeaker"};
    struct Case {
        const char* name;
        std::function<void(Side&)> trigger;
        Calls aside;
    };
    const Case cases[] = {
        {"mute", [](Side& side) { side.engine->setMuted(true); }, reopen},
        {"reset", [](Side& side) { side.device->raise(VoiceDeviceEvent::reset); }, reopen},
        {"route change",
         [](Side& side) {
             side.device->onSpeaker = true;
             side.device->raise(VoiceDeviceEvent::routeChanged);
         },
         {"playingOnSpeaker"}},
        {"interruption", [](Side& side) { side.device->raise(VoiceDeviceEvent::interrupted); },
         {"suspend"}},
        {"resume after an interruption",
         [this](Side& side) {
             side.device->raise(VoiceDeviceEvent::interrupted);
             // The interruption has to be handled before the resume arrives. Its suspension stays
             // in the held queue, which is why "suspend" still comes first in the expected list.
             settle();
             side.device->calls.clear();
             side.device->raise(VoiceDeviceEvent::resume);
         },
         {"suspend", "close", "open", "playingOnSpeaker"}},
        {"loudspeaker", [this](Side& side) { switchSpeaker(side, true); },
         {"setSpeaker", "playingOnSpeaker"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side side;
        make(side, true);
        start(side, nullptr);
        // Lets the work of the start finish, so that the calls seen later belong to the trigger
        // alone.
        settle();
        holdAside(side);
        side.device->calls.clear();
        c.trigger(side);
        settle();
        EXPECT_EQ(side.device->calls, Calls{}) << "the device was used on the executor";
        // The ticks go on meanwhile.
        const std::size_t sent = side.tunnelOut.size();
        tickAlone(side);
        EXPECT_EQ(side.tunnelOut.size(), sent + 1) << "no packet while the device work waits";
        EXPECT_EQ(side.device->calls, Calls{});
        releaseAside();
        // The order counts too: held work runs in the order it was handed over.
        EXPECT_EQ(side.device->calls, c.aside);
        EXPECT_TRUE(side.device->isOpen());
        side.engine->close();
        // Closing may queue device work as well. It is run here, while the Side it refers to still
        // exists.
        releaseAside();
    }
}

// The start opens its device aside; what the user asks meanwhile reaches the
// device before any of its audio is taken.
TEST_F(VoiceEngines, AMuteOrTheLoudspeakerAskedWhileTheDeviceOpensIsApplied) {
    struct Case {
        const char* name;
        bool insideTheOpen;
    };
    const Case cases[] = {{"asked before the opening ran", false}, {"asked inside the opening", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side side;
        make(side, true);
        // Set before the start, so that the opening itself is held back.
        holdAside(side);
        Side* raw = &side;
        auto send = [raw](Bytes packet) -> asio::awaitable<void> {
            raw->tunnelOut.push_back(std::move(packet));
            co_return;
        };
        bool started = false;
        std::exception_ptr error;
        asio::co_spawn(io, side.engine->startAside(true, send, [raw] { ++raw->failures; }),
                       [&started, &error](std::exception_ptr e) {
                           started = true;
                           error = e;
                       });
        settle();
        ASSERT_FALSE(started);
        EXPECT_EQ(side.device->opens, 0) << "opened on the executor";
        std::shared_ptr<Switch> loud;
        if (c.insideTheOpen) {
            // Runs in the middle of open(), when the microphone choice for this opening has
            // already been made, so the engine has to notice the mute afterwards.
            side.device->inOpen = [raw] { raw->engine->setMuted(true); };
        } else {
            side.engine->setMuted(true);
        }
        loud = switchSpeaker(side, true);
        // The request is neither refused nor answered yet: it waits for a device it can be applied
        // to.
        EXPECT_FALSE(loud->done);
        releaseAside();
        ASSERT_TRUE(started);
        ASSERT_FALSE(error);
        EXPECT_TRUE(side.device->isOpen());
        EXPECT_FALSE(side.device->openedMicrophone) << "the microphone opened for a muted call";
        ASSERT_TRUE(loud->done);
        EXPECT_FALSE(loud->error);
        EXPECT_TRUE(side.device->onSpeaker);
        EXPECT_EQ(side.engine->speakerState().local, std::optional<bool>(true));
        for (int i = 0; i < 3; ++i) {
            side.device->speak(100);
            tickAlone(side);
        }
        ASSERT_EQ(side.tunnelOut.size(), 3u);
        // Sound was offered from the first tick, so a moment with an open microphone would show as
        // a larger packet.
        for (const Bytes& packet : side.tunnelOut) {
            EXPECT_EQ(packet.size(), 34u) << "the microphone was heard while muted";
            EXPECT_EQ(packet[3], 1);
        }
        side.engine->close();
        releaseAside();
    }
}

// What the device reports while it is still opening aside (the executor
// handles it before the opening ends) counts once the device is in use.
TEST_F(VoiceEngines, AnEventRaisedWhileTheDeviceOpensIsNotLost) {
    struct Case {
        const char* name;
        bool atStart;  // else the reopening after a mute
        std::vector<VoiceDeviceEvent> events;
        // A mute asked in the same opening: that device is never used and
        // another one opens, which is not told of the interruption again.
        bool muteToo = false;
        // A mute asked once the device has opened, before the start goes on:
        // that device is let go of and another one opens.
        bool muteBeforeTheStartGoesOn = false;
    };
    using E = VoiceDeviceEvent;
    const Case cases[] = {
        {"interruption during the start", true, {E::interrupted}},
        {"interruption during a reopening", false, {E::interrupted}},
        {"interruption and a mute during the start", true, {E::interrupted}, true},
        {"interruption during the start, a mute before it goes on", true, {E::interrupted}, false, true},
        {"device lost during the start, a mute before it goes on", true, {E::unavailable}, false, true},
        {"reset, then interruption during the start", true, {E::reset, E::interrupted}},
        {"device lost during the start", true, {E::unavailable}},
        {"device lost during a reopening", false, {E::unavailable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side side;
        make(side, true);
        Side* raw = &side;
        auto send = [raw](Bytes packet) -> asio::awaitable<void> {
            raw->tunnelOut.push_back(std::move(packet));
            co_return;
        };
        bool ended = false;
        std::exception_ptr error;
        if (c.atStart) {
            // In this branch the opening of the start is held; in the other the engine is already
            // running and a mute provides the opening to hold.
            holdAside(side);
            asio::co_spawn(io, side.engine->startAside(true, send, [raw] { ++raw->failures; }),
                           [&ended, &error](std::exception_ptr e) {
                               ended = true;
                               error = e;
                           });
            settle();
            ASSERT_FALSE(ended);
        } else {
            side.engine->start(true, send, [raw] { ++raw->failures; });
            settle();
            holdAside(side);
            side.engine->setMuted(true);
            settle();
            // The plain start() has returned already, so there is no coroutine to wait for.
            ended = true;
        }
        // Compared as a difference, so suspensions before the opening do not matter.
        const int suspendsBefore = side.device->suspends;
        const std::vector<VoiceDeviceEvent> events = c.events;
        const bool muteToo = c.muteToo;
        // settle() runs the executor from within open(), so the engine handles the events before
        // it learns that the opening has succeeded.
        side.device->inOpen = [this, raw, events, muteToo] {
            for (const VoiceDeviceEvent event : events) raw->device->raise(event);
            if (muteToo) raw->engine->setMuted(true);
            settle();
        };
        if (c.muteBeforeTheStartGoesOn) {
            // The device is open by now, but the executor has not been told, so the mute falls
            // between the opening and the rest of the start.
            runAside();
            side.engine->setMuted(true);
        }
        releaseAside();
        // The first release opens the device, and what the executor then asks for, such as the
        // suspension, is held in turn. The second release runs that.
        releaseAside();
        ASSERT_TRUE(ended);
        ASSERT_FALSE(error);
        // The last event decides the outcome: a lost device ends the engine, an interruption
        // leaves it running in silence.
        if (c.events.back() == VoiceDeviceEvent::unavailable) {
            EXPECT_EQ(side.failures, 1) << "the lost device went unnoticed";
            EXPECT_FALSE(side.device->isOpen());
            continue;
        }
        EXPECT_EQ(side.failures, 0);
        // Exactly one more: a second suspension would mean that the same event had been counted
        // twice.
        EXPECT_EQ(side.device->suspends, suspendsBefore + 1) << "the interrupted device was left running";
        EXPECT_EQ(side.engine->speakerState().local, std::nullopt);
        const std::size_t played = side.device->played.size();
        const std::size_t sent = side.tunnelOut.size();
        for (int i = 0; i < 3; ++i) {
            side.device->speak(100);
            tickAlone(side);
        }
        EXPECT_EQ(side.device->played.size(), played) << "played while interrupted";
        ASSERT_EQ(side.tunnelOut.size(), sent + 3);
        EXPECT_EQ(side.tunnelOut.back().size(), 34u) << "the microphone was heard while interrupted";
        side.engine->close();
        releaseAside();
    }
}

TEST_F(VoiceEngines, AStartWhoseOpeningFailsOrIsClosedEndsClosed) {
    struct Case {
        const char* name;
        bool closeInside;
        ClassicVoiceError expected;
    };
    const Case cases[] = {
        {"the device refuses", false, ClassicVoiceError::audio(-3)},
        {"closed while the device opens", true, ClassicVoiceError(ClassicVoiceError::Code::alreadyStarted)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side side;
        make(side, true);
        Side* raw = &side;
        if (c.closeInside) {
            // The close comes from within the opening, after which the engine must not take the
            // device into use.
            side.device->inOpen = [raw] { raw->engine->close(); };
        } else {
            side.device->failure = c.expected;
        }
        bool ended = false;
        std::exception_ptr error;
        asio::co_spawn(io, side.engine->startAside(true, [](Bytes) -> asio::awaitable<void> { co_return; }, [] {}),
                       [&ended, &error](std::exception_ptr e) {
                           ended = true;
                           error = e;
                       });
        // The device work is not held in this test, so one settle() takes the start through to its
        // end.
        settle();
        ASSERT_TRUE(ended);
        try {
            if (error) std::rethrow_exception(error);
            ADD_FAILURE() << "started";
        } catch (const ClassicVoiceError& e) {
            EXPECT_EQ(e, c.expected);
        }
        EXPECT_FALSE(side.device->isOpen());
        // The device would open now, so the refusal below comes from the engine.
        side.device->failure.reset();
        EXPECT_THROW(start(side, nullptr), ClassicVoiceError) << "started after the failed start";
    }
}

// A start whose device hangs in its opening: a close (a hang-up) or the
// caller's cancellation ends it at once, not when the sound server answers,
// and the device that opens late is closed.
TEST_F(VoiceEngines, AStartStalledInItsOpeningEndsAtOnceWhenClosedOrCancelled) {
    struct Case {
        const char* name;
        std::function<void(Side&, asio::cancellation_signal&)> end;
        bool cancelled;  // else closed: alreadyStarted
    };
    const Case cases[] = {
        {"closed", [](Side& side, asio::cancellation_signal&) { side.engine->close(); }, false},
        {"capture finished, as a hang-up does",
         [](Side& side, asio::cancellation_signal&) { EXPECT_FALSE(side.engine->finishCapture()); }, false},
        {"the caller cancelled",
         [](Side&, asio::cancellation_signal& signal) { signal.emit(asio::cancellation_type::terminal); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side side;
        make(side, true);
        holdAside(side);
        asio::cancellation_signal signal;
        bool ended = false;
        std::exception_ptr error;
        asio::co_spawn(io, side.engine->startAside(true, [](Bytes) -> asio::awaitable<void> { co_return; }, [] {}),
                       asio::bind_cancellation_slot(signal.slot(), [&ended, &error](std::exception_ptr e) {
                           ended = true;
                           error = e;
                       }));
        settle();
        ASSERT_FALSE(ended);
        // The device work is still held at this point, so the start can end only by giving up its
        // wait.
        c.end(side, signal);
        settle();
        ASSERT_TRUE(ended) << "the start waited for the stalled device";
        EXPECT_EQ(side.device->opens, 0);
        try {
            if (error) std::rethrow_exception(error);
            ADD_FAILURE() << "started";
        } catch (const ClassicVoiceError& e) {
            // The two ways of ending are told apart by the error type: the engine's own for a
            // close, the aborted operation of asio for a cancellation.
            EXPECT_FALSE(c.cancelled);
            EXPECT_EQ(e.code(), ClassicVoiceError::Code::alreadyStarted);
        } catch (const std::system_error& e) {
            EXPECT_TRUE(c.cancelled);
            EXPECT_EQ(e.code(), asio::error::operation_aborted);
        }
        // The sound server answers at last: the device it opened is let go.
        releaseAside();
        EXPECT_FALSE(side.device->isOpen());
        EXPECT_THROW(start(side, nullptr), ClassicVoiceError) << "started after the ended start";
        // An engine that had come alive through the late opening would send a packet on this tick.
        tickAlone(side);
        EXPECT_TRUE(side.tunnelOut.empty());
    }
}

// Device work that fails on the lane, where nobody waits for it, ends the
// engine as a broken device does, reported once through the failure
// callback: a suspension that throws, and work that could not be handed to a
// thread at all. The program goes on.
TEST_F(VoiceEngines, DeviceWorkThatFailsOnTheLaneEndsTheEngine) {
    struct Case {
        const char* name;
        std::function<void(VoiceEngines&, Side&)> fail;
    };
    const Case cases[] = {
        {"a suspension that throws",
         [](VoiceEngines&, Side& side) {
             // Thrown from suspend(), which the interruption sets off with no caller waiting for
             // the result.
             side.device->suspendFailure = ClassicVoiceError::audio(5);
             side.device->raise(VoiceDeviceEvent::interrupted);
         }},
        {"no thread for the work",
         [](VoiceEngines&, Side& side) {
             // Stands in for a system that cannot give another thread: the handing over itself
             // throws, before the work has run.
             side.engine->setAside([](std::function<void()>) {
                 throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
             });
             side.device->raise(VoiceDeviceEvent::routeChanged);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side side;
        make(side, true);
        start(side, nullptr);
        settle();
        ASSERT_TRUE(side.device->isOpen());
        ASSERT_EQ(side.failures, 0);
        c.fail(*this, side);
        // An exception leaving a handler would come out of poll(), and in a program it would end
        // the thread that runs the executor.
        ASSERT_NO_THROW(settle());
        EXPECT_EQ(side.failures, 1);
        EXPECT_THROW(start(side, nullptr), ClassicVoiceError) << "the engine is still usable";
        // Gives anything left over the chance to report the failure a second time.
        settle();
        EXPECT_EQ(side.failures, 1);
    }
}

TEST(ClassicRelayProof, AnAnswerCountsInTimeForOneOfTheEightLatestChallengesOnce) {
    constexpr std::uint64_t t0 = 100 * s;
    struct Answer {
        std::uint64_t challenge;  // its number
        std::uint64_t at;         // ms after the first challenge
        bool accepted;
    };
    struct Case {
        const char* name;
        int challenges;  // sent 500 ms apart from t0
        std::vector<Answer> answers;
    };
    const Case cases[] = {
        {"just within 2 s", 1, {{1, 1999, true}}},
        {"2 s after its challenge", 1, {{1, 2000, false}}},
        {"2.1 s after its challenge", 1, {{1, 2100, false}}},
        // Challenge 9 shares its slot with challenge 1, so only the window
        // keeps the old one out.
        {"nine challenges back", 9, {{1, 4100, false}}},
        {"the latest of nine", 9, {{9, 4100, true}}},
        {"the same answer twice", 1, {{1, 100, true}, {1, 200, false}}},
        {"below the last accepted", 2, {{2, 600, true}, {1, 700, false}}},
        {"a challenge never sent", 1, {{2, 100, false}}},
        {"not an answer", 1, {{0, 100, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicRelayProof proof;
        // Challenge n goes out at (n - 1) * 500 ms, so the ninth leaves at 4000 ms and an answer
        // to it at 4100 ms is 100 ms old.
        for (int i = 0; i < c.challenges; ++i) {
            ASSERT_EQ(proof.challenge(t0 + static_cast<std::uint64_t>(i) * 500 * ms),
                      std::optional<std::uint64_t>(0x800000000000ULL + static_cast<std::uint64_t>(i) + 1));
        }
        for (const Answer& a : c.answers) {
            // A copy to compare with, since a refused answer must leave the state untouched;
            // otherwise stale answers could keep a dead path alive.
            const ClassicRelayProof before = proof;
            const std::uint64_t at = t0 + a.at * ms;
            EXPECT_EQ(proof.confirm(0xC00000000000ULL + a.challenge, at), a.accepted) << a.challenge << " at " << a.at;
            if (a.accepted) {
                // Records the number and the time of the answer. A lower or equal number is
                // refused from then on, which is how the repeat and the late answer to challenge 1
                // fail.
                EXPECT_EQ(proof.acknowledged, a.challenge);
                EXPECT_EQ(proof.confirmed, std::optional<std::uint64_t>(at));
            } else {
                EXPECT_EQ(proof.acknowledged, before.acknowledged) << "a refusal changed the proof";
                EXPECT_EQ(proof.confirmed, before.confirmed) << "a refusal changed the proof";
            }
        }
    }
}

TEST(ClassicVoiceLag, AGapAddsHalfItsLengthAndTheBurstAfterDrainsIt) {
    ClassicVoiceLag lag;
    std::uint64_t t = 100 * s;
    std::uint64_t sequence = 0;
    // Both the number and the clock advance with each packet, a steady stream with no delay.
    for (int i = 0; i < 10; ++i) lag.accepted(sequence++, false, t += 20 * ms);
    EXPECT_EQ(lag.lag, 0u);
    // Every 20 ms the measure gains 10 ms and loses 20: it stays at 0.
    lag.accepted(sequence++, false, t += 1 * s);
    // The gap of 1 s adds 500 ms and the packet itself takes off 20.
    EXPECT_EQ(lag.lag, 480 * ms);
    // The burst of what was held back arrives at once.
    for (int i = 0; i < 49; ++i) lag.accepted(sequence++, false, t);
    EXPECT_EQ(lag.lag, 0u) << "the burst wrapped the measure";
    EXPECT_FALSE(lag.aboveSince);
    // Stale and repeated packets change nothing.
    lag.accepted(sequence - 5, false, t + 5 * s);
    EXPECT_EQ(lag.lag, 0u);
}

TEST(ClassicVoiceLag, BackloggedOnlyAfterFiveSecondsAboveFiveSeconds) {
    ClassicVoiceLag lag;
    std::uint64_t t = 10 * s;
    lag.accepted(0, false, t);
    // A gap of 12 s leaves 5980 ms, above the limit, and the time above it is counted from this
    // packet.
    lag.accepted(1, false, t += 12 * s);  // + 6 s − 20 ms
    ASSERT_GT(lag.lag, ClassicVoiceLag::limit);
    EXPECT_FALSE(lag.backlogged(t + 4 * s));
    // Exactly 5 s is enough; at 4 s it was still too early.
    EXPECT_TRUE(lag.backlogged(t + 5 * s));
    // Times are unsigned, so subtracting the mark from an earlier time would wrap to an enormous
    // span. Such a clock has to count as no time passed.
    EXPECT_FALSE(lag.backlogged(t - 1)) << "a clock before the mark";
}

}  // namespace
}  // namespace qel
