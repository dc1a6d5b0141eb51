// The mailbox's one call over substitutes: placing and taking a call, the
// server's events, the runner's deadlines on a clock the test moves, the
// peer's signals, activation, the controls and the single ending.

#include "VoiceCallFixture.h"

#include "QELClassicAccount/ClassicAccountError.h"
#include "QELWire/Binary.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>

namespace qel::test {
namespace {

constexpr std::uint64_t ms = 1'000'000ULL;
constexpr std::uint64_t s = 1'000'000'000ULL;

std::string text(const StrictJSONObject& object, const char* key) {
    const StrictJSONValue* value = object.find(key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// ---- placing a call and the server's answer

TEST_F(VoiceCallTest, DialRefusalsChangeNothing) {
    EXPECT_THROW(run(mailbox->dialVoice("alice", true)), ClassicMailboxError);
    EXPECT_THROW(run(mailbox->dialVoice("no", true)), WireError);
    EXPECT_FALSE(call());
    run(mailbox->dialVoice("bob", true));
    const UUID first = call()->id();
    try {
        run(mailbox->dialVoice("carol", true));
        ADD_FAILURE() << "a second live call was placed";
    } catch (const ClassicAccountError& error) {
        EXPECT_EQ(error.code(), ClassicAccountError::Code::busy);
    }
    EXPECT_EQ(call()->id(), first);
}

// What waits in the kept letters is taken again when a call ends, in this
// connection, and acknowledged then.
TEST_F(VoiceCallTest, TheEndOfACallTakesTheKeptLettersAgain) {
    bool busy = true;
    channel->handlers["keys_get"] = [this, &busy](const ChannelRequest& request, const std::optional<Bytes>&) {
        const std::string login = *request.fields().at("login").stringValue();
        if (busy && login == "carol") throw refused("busy");
        return bodyReply(bundles.at(login));
    };
    EXPECT_TRUE(failureOf(mailbox->receive(textLetter(41, carol, "после звонка"))));
    ASSERT_EQ(runOne(store->classicInbox(0)).size(), 1U);
    busy = false;
    run(mailbox->dialVoice("bob", true));
    ASSERT_TRUE(call());
    EXPECT_TRUE(channel->acks().empty());

    hangUp();
    EXPECT_TRUE(runOne(store->classicInbox(0)).empty());
    EXPECT_EQ(channel->acks(), std::vector<std::int64_t>{41});
    const auto records = recordsWith("carol");
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].content->text, "после звонка");
}

TEST_F(VoiceCallTest, DialShowsConnectingAndPinsTheFetchedKeyUnconfirmed) {
    run(mailbox->dialVoice("Bob", false));
    const std::optional<ClassicVoiceSnapshot> view = snapshot();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->phase, ClassicVoicePhase::connecting);
    EXPECT_EQ(view->peer, "bob");
    EXPECT_FALSE(view->incoming);
    EXPECT_EQ(view->path, "tcp");
    EXPECT_TRUE(scope->current(view->id));
    ASSERT_EQ(requests("call"), 1u);
    EXPECT_EQ(*channel->seen.back().fields.at("to").stringValue(), "bob");
    const nlohmann::json contact = account->document()["contacts"]["bob"];
    EXPECT_EQ(contact["fp"], bob.bundle.fingerprint);
    EXPECT_EQ(contact["confirmed"], false);
    // The caller waits for "call_state", polling every 50 ms.
    EXPECT_EQ(voiceClock->requested.back(), 50 * ms);
}

TEST_F(VoiceCallTest, CalleeReactionsEndTheOutgoingCall) {
    struct Row {
        std::string state;
        std::string message;
    };
    const std::vector<Row> rows{{"busy", "Собеседник занят"}, {"decline", "Вызов отклонён"}, {"timeout", "Нет ответа"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        run(mailbox->dialVoice("bob", true));
        deliver(stateEvent(row.state, callPair));
        advance(50 * ms);
        const std::optional<ClassicVoiceSnapshot> view = snapshot();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->phase, ClassicVoicePhase::ended);
        EXPECT_EQ(view->message, row.message);
        EXPECT_TRUE(meetings.empty());
        EXPECT_FALSE(scope->current(view->id));
    }
}

TEST_F(VoiceCallTest, StateEventsThatDoNotFitAreIgnored) {
    run(mailbox->dialVoice("bob", true));
    deliver(stateEvent("ringing", callPair));
    deliver(stateEvent("ready", std::string(64, 'c')));  // another pair than the call's
    advance(50 * ms);
    EXPECT_TRUE(meetings.empty());
    EXPECT_TRUE(call()->earlyStates.empty());
    // An incoming call takes no state.
    deliver(stateEvent("ready", callPair));
    advance(50 * ms);
    EXPECT_EQ(meetings.size(), 1u);
}

TEST_F(VoiceCallTest, EarlyStatesKeepEightPairsAndUpdateThem) {
    run(mailbox->dialVoice("bob", true));
    // As before the server's reply: the call has no pair yet.
    call()->pair.reset();
    for (int i = 0; i < 8; ++i) deliver(stateEvent("busy", std::string(63, 'a') + std::to_string(i)));
    deliver(stateEvent("busy", std::string(63, 'a') + "8"));
    EXPECT_EQ(call()->earlyStates.size(), 8u);
    EXPECT_FALSE(call()->earlyStates.contains(std::string(63, 'a') + "8"));
    deliver(stateEvent("ready", std::string(63, 'a') + "3"));
    EXPECT_EQ(call()->earlyStates.at(std::string(63, 'a') + "3"), "ready");
    EXPECT_EQ(call()->earlyStates.size(), 8u);
}

TEST_F(VoiceCallTest, OfflineRefusalAndMalformedReply) {
    callRefusal = "offline";
    run(mailbox->dialVoice("bob", true));
    EXPECT_EQ(snapshot()->message, "Собеседник не в сети");
    callRefusal.reset();
    callPair = std::string(63, 'b');
    run(mailbox->dialVoice("bob", true));
    EXPECT_EQ(snapshot()->message, "Не удалось установить защищённую связь.");
    EXPECT_TRUE(meetings.empty());
}

TEST_F(VoiceCallTest, KeyChangedAsTheCallerSeesIt) {
    nlohmann::json document = account->document();
    document["contacts"]["bob"] = {{"fp", carol.bundle.fingerprint}, {"verified", true}, {"proved", false},
                                   {"confirmed", true}};
    account->setDocument(document);
    run(mailbox->dialVoice("bob", true));
    EXPECT_EQ(snapshot()->message, "Ключ собеседника изменился.");
    EXPECT_EQ(requests("call"), 0u);
}

// ---- the deadlines

TEST_F(VoiceCallTest, NoCallStateWithin45SecondsIsNoAnswerAndSendsNothing) {
    run(mailbox->dialVoice("bob", true));
    for (int i = 0; i < 899; ++i) voiceClock->advance(50 * ms);
    settle();
    EXPECT_EQ(snapshot()->phase, ClassicVoicePhase::connecting);
    advance(50 * ms);
    EXPECT_EQ(snapshot()->message, "Нет ответа");
    EXPECT_TRUE(lines.empty());
}

TEST_F(VoiceCallTest, ADeadlineArmedTwiceFiresOnce) {
    dialToCalling();
    ClassicVoiceProbe::arm(*mailbox, 2, "first");
    settle();
    ClassicVoiceProbe::arm(*mailbox, 3, "second");
    settle();
    advance(2 * s);
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::calling);
    advance(1 * s);
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::ended);
    EXPECT_EQ(call()->view.message, "second");
}

TEST_F(VoiceCallTest, CallerDeadlineInCallingSendsNoAnswer) {
    dialToCalling();
    advance(45 * s);
    EXPECT_EQ(snapshot()->message, "Нет ответа");
    const std::vector<std::string> types = line()->types();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0], "call_offer");
    EXPECT_EQ(types[1], "call_end");
    EXPECT_EQ(text(line()->messages()[1], "reason"), "no_answer");
}

TEST_F(VoiceCallTest, CalleeMissesTheCallAfter50SecondsWithoutASignal) {
    ringToIncoming();
    const std::optional<ClassicVoiceSnapshot> ringing = snapshot();
    ASSERT_TRUE(ringing);
    EXPECT_TRUE(ringing->incoming);
    advance(49 * s);
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::incoming);
    advance(1 * s);
    EXPECT_EQ(snapshot()->message, "Пропущенный звонок");
    EXPECT_TRUE(line()->sent.empty());
}

// The ringing's deadline goes with the answer: while the sound device still
// opens, neither the caller's 45 s "Нет ответа" nor the callee's 50 s
// "Пропущенный звонок" ends the answered call; once the device is open the
// liveness deadline takes over with its own text.
TEST_F(VoiceCallTest, TheRingingDeadlineDoesNotEndAnAnsweredCallWhileItsDeviceOpens) {
    struct Case {
        const char* name;
        bool incoming;
    };
    for (const Case c : {Case{"callee", true}, Case{"caller", false}}) {
        SCOPED_TRACE(c.name);
        holdDevice = true;
        bool answered = false;
        if (c.incoming) {
            ringToIncoming();
            asio::co_spawn(io, mailbox->answerVoice(call()->id(), true),
                           [&answered](std::exception_ptr e) { answered = !e; });
        } else {
            dialToCalling();
            line()->push(answer());
            answered = true;
        }
        settle();
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
        ASSERT_FALSE(heldDevice.empty()) << "the opening did not wait";
        // Past both ringing deadlines, and past the final signal's watchdog
        // of an ending the old deadline would have begun.
        advance(51 * s);
        advance(2 * s);
        EXPECT_EQ(call()->phase(), ClassicVoicePhase::active) << call()->view.message.value_or("");
        EXPECT_FALSE(call()->ending);
        const std::vector<std::string> types = line()->types();
        EXPECT_EQ(std::count(types.begin(), types.end(), "call_end"), 0);

        releaseDevice();
        EXPECT_TRUE(answered);
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
        advance(5 * s);
        advance(1 * s);
        EXPECT_EQ(snapshot()->message, "Связь прервалась");
    }
}

// While the peer's audio keeps coming, through the tunnel or over UDP, the
// deadline only looks again every second and the snapshot follows the
// peer's mute flag; the call ends once the last packet is more than 5 s old.
TEST_F(VoiceCallTest, AnActiveCallStaysUpWhileThePeersAudioComes) {
    struct Row {
        const char* name;
        bool udp;
    };
    for (const Row row : {Row{"through the tunnel", false}, Row{"over UDP", true}}) {
        SCOPED_TRACE(row.name);
        rebuild();
        grant = udpOpens = row.udp;
        // A peer without the retry feature: its audio starts on UDP when there is a path.
        peerFeatures = {"call-audio-1", "call-relay-1", "call-speaker-1"};
        dialToCalling();
        line()->push(answer());
        settle();
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
        ASSERT_EQ(snapshot()->path, row.udp ? "udp" : "tcp");
        const MediaInput input = mediaInputs.back();
        ClassicVoicePackets peer(input.id, input.callerShare, input.calleeShare, false);
        for (int second = 0; second < 10; ++second) {
            const bool muted = second % 2 == 0;
            const Bytes packet = peer.seal(muted ? Bytes() : Bytes(VoiceDevice::frameBytes, 3));
            if (row.udp) {
                udps.back()->listener(packet);
            } else {
                line()->push(signal("call_media", R"("seq":)" + std::to_string(second) + R"(,"data":")" +
                                                      Base64::encode(packet) + "\""));
            }
            settle();
            EXPECT_EQ(snapshot()->peerMuted, muted) << "at " << second << " s";
            advance(1 * s);
            ASSERT_EQ(call()->phase(), ClassicVoicePhase::active) << "after " << second + 1 << " s";
        }
        const std::size_t sent = line()->sent.size();
        // The last packet came 1 s ago: the call ends once it is 5 s old.
        for (int second = 0; second < 3; ++second) advance(1 * s);
        EXPECT_EQ(call()->phase(), ClassicVoicePhase::active);
        advance(1 * s);
        EXPECT_EQ(call()->phase(), ClassicVoicePhase::ended);
        ASSERT_EQ(line()->sent.size(), sent + 1);
        EXPECT_EQ(text(line()->messages().back(), "reason"), "lost");
    }
}

// Packets that keep coming but fall ever further behind the peer's own pace
// (one muted frame a second instead of one each 50 ms) end the call as lost
// once the audio has lagged more than 5 s for 5 s, though none is missing.
TEST_F(VoiceCallTest, APeerWhoseAudioFallsBehindEndsTheCallThoughItKeepsComing) {
    dialToCalling();
    line()->push(answer());
    settle();
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    const MediaInput input = mediaInputs[0];
    ClassicVoicePackets peer(input.id, input.callerShare, input.calleeShare, false);
    int endedAfter = 0;
    for (int second = 0; second < 30 && call()->phase() == ClassicVoicePhase::active; ++second) {
        const Bytes packet = peer.seal(Bytes());
        line()->push(signal("call_media", R"("seq":)" + std::to_string(second) + R"(,"data":")" +
                                              Base64::encode(packet) + "\""));
        settle();
        advance(1 * s);
        endedAfter = second + 1;
    }
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::ended);
    // Each second adds 0.5 s of lag and its frame takes 50 ms off: above
    // 5 s from the thirteenth packet (12 s in), and so for 5 s at 17 s.
    EXPECT_EQ(endedAfter, 17);
    EXPECT_EQ(voiceClock->now - call()->lastPacket, 1 * s) << "the peer was not silent";
    EXPECT_EQ(text(line()->messages().back(), "reason"), "lost");
}

TEST_F(VoiceCallTest, SilentActiveCallEndsLost) {
    dialToCalling();
    line()->push(answer());
    settle();
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    // Then silence: it ends once the last sign is more than 5 s old.
    advance(4 * s);
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::active);
    advance(1 * s);
    advance(1 * s);
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::ended);
    EXPECT_EQ(call()->view.message, "Связь прервалась");
    EXPECT_EQ(line()->types().back(), "call_end");
    EXPECT_EQ(text(line()->messages().back(), "reason"), "lost");
}

// ---- the incoming call

TEST_F(VoiceCallTest, IncomingCallStaysInvisibleUntilItsOffer) {
    auto stream = mailbox->voiceUpdates();
    settle();
    EXPECT_EQ(runOne(stream->next()), std::make_optional(ClassicVoiceUpdates::Element()));
    deliver(ringEvent("bob", callPair));
    EXPECT_FALSE(snapshot());
    ASSERT_TRUE(line());
    EXPECT_TRUE(serverSide);
    EXPECT_EQ(requests("call_answer", "ready"), 1u);
    EXPECT_EQ(meetings.back()->entered.front(), std::make_pair(callPair, true));
    // Nothing pinned for an incoming call.
    EXPECT_FALSE(account->document()["contacts"].contains("bob"));
    line()->push(offer(std::string(32, '3')));
    settle();
    const std::optional<ClassicVoiceUpdates::Element> rang = runOne(stream->next());
    ASSERT_TRUE(rang && *rang);
    EXPECT_EQ((*rang)->phase, ClassicVoicePhase::incoming);
}

TEST_F(VoiceCallTest, IncomingCallFailingBeforeItsOfferIsNeverShown) {
    auto stream = mailbox->voiceUpdates();
    settle();
    runOne(stream->next());
    authenticateFails = true;
    deliver(ringEvent("bob", callPair));
    EXPECT_FALSE(call());
    EXPECT_FALSE(snapshot());
    // The stream never carried the call: at most a "no call".
    bool got = false;
    std::optional<ClassicVoiceUpdates::Element> last;
    asio::co_spawn(io, stream->next(), [&](std::exception_ptr, std::optional<ClassicVoiceUpdates::Element> e) {
        got = true;
        last = e;
    });
    settle();
    if (got) {
        EXPECT_EQ(last, std::make_optional(ClassicVoiceUpdates::Element()));
    }
    // Releasing the stream ends a waiting read and drops the listener.
    stream.reset();
    settle();
    EXPECT_TRUE(got);
    EXPECT_EQ(ClassicVoiceProbe::listeners(*mailbox), 0u);
}

TEST_F(VoiceCallTest, RingEventsWhileBusy) {
    ringToIncoming();
    const UUID id = call()->id();
    // The same pair repeats the ring.
    deliver(ringEvent("bob", callPair));
    EXPECT_EQ(requests("call_answer", "busy"), 0u);
    // Another pair gets one busy reply.
    deliver(ringEvent("carol", std::string(64, 'a')));
    EXPECT_EQ(requests("call_answer", "busy"), 1u);
    EXPECT_EQ(ClassicVoiceProbe::busyReplies(*mailbox), 0);
    // With four replies in flight a fifth ring gets none.
    ClassicVoiceProbe::setBusyReplies(*mailbox, 4);
    deliver(ringEvent("carol", std::string(64, 'c')));
    EXPECT_EQ(requests("call_answer", "busy"), 1u);
    ClassicVoiceProbe::setBusyReplies(*mailbox, 0);
    EXPECT_EQ(call()->id(), id);
}

// A call request is written only while its call still holds the voice
// scope and the vault it was asked under is still the one in use; one that
// lost either while it waited for the channel reaches no server.
TEST_F(VoiceCallTest, ACallRequestIsWrittenOnlyWhileItsCallAndVaultHold) {
    struct Row {
        const char* name;
        std::function<void()> meanwhile;
        bool written;
    };
    const std::vector<Row> rows{
        {"nothing changed", [] {}, true},
        {"the call ended", [this] { ClassicVoiceProbe::finish(*mailbox, call(), "Вызов отменён"); }, false},
        {"the vault changed", [this] { account->endBorrow(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rebuild();
        channel->writes.clear();
        dialToCalling();
        channel->parking = {"call_answer"};
        deliver(ringEvent("carol", std::string(64, 'a')));
        ASSERT_EQ(requests("call_answer", "busy"), 1u);
        ASSERT_EQ(channel->parked.size(), 1u);
        row.meanwhile();
        channel->parking.clear();
        channel->answerParked();
        settle();
        EXPECT_EQ(std::count(channel->writes.begin(), channel->writes.end(), "call_answer"), row.written ? 1 : 0);
        EXPECT_EQ(ClassicVoiceProbe::busyReplies(*mailbox), 0);
        channel->seen.clear();
    }
}

// The fixture's channel, except that "busy" replies wait until the test
// answers them.
class HeldBusyReplies final : public ServersChannel {
public:
    explicit HeldBusyReplies(std::shared_ptr<FakeChannel> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<EventBuffer> events() const override { return inner_->events(); }
    asio::awaitable<Reply> request(ChannelRequest request, std::optional<Bytes> body, std::int64_t limit,
                                   ChannelPriority priority) override {
        const CanonicalValue::Object& fields = request.fields();
        const auto state = fields.find("state");
        if (request.op() == "call_answer" && state != fields.end() && *state->second.stringValue() == "busy") {
            auto install = [this](Continuation<bool> c) { waiting.push_back(c); };
            auto op = suspend<bool>(std::move(install));
            co_await std::move(op);
            co_return Reply{};
        }
        auto forwarding = inner_->request(std::move(request), std::move(body), limit, priority);
        co_return co_await std::move(forwarding);
    }
    void close() override { inner_->close(); }
    void answerAll() {
        auto all = std::move(waiting);
        waiting.clear();
        for (auto& c : all) c.resume(true);
    }
    std::vector<Continuation<bool>> waiting;

private:
    std::shared_ptr<FakeChannel> inner_;
};

TEST_F(VoiceCallTest, ABusyReplyStillWaitingDoesNotKeepTheMailbox) {
    run(mailbox->stop());
    const auto held = std::make_shared<HeldBusyReplies>(channel);
    ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, held, store, 65536, 1 << 20,
                           ClassicCloudAccess::disabled, false);
    scope = session.voiceScope;
    ClassicMailboxSettings settings;
    settings.clock = clock;
    settings.developer = TrustRules::Developer{developerLogin, {}};
    settings.voiceClock = voiceClock;
    settings.voiceNetwork = network();
    mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
    ringToIncoming();
    deliver(ringEvent("carol", std::string(64, 'a')));
    ASSERT_EQ(held->waiting.size(), 1u);
    EXPECT_EQ(ClassicVoiceProbe::busyReplies(*mailbox), 1);

    run(mailbox->stop());
    const std::weak_ptr<ClassicMailbox> gone = mailbox;
    mailbox.reset();
    settle();
    EXPECT_TRUE(gone.expired()) << "the waiting busy reply kept the mailbox";
    // The answer that comes in afterwards finds the mailbox gone.
    held->answerAll();
    settle();
    EXPECT_TRUE(gone.expired());
}

TEST_F(VoiceCallTest, RingWhileTheCanvasHoldsTheScopeIsDropped) {
    const UUID canvas{{9}};
    scope->reserve(canvas);
    deliver(ringEvent("bob", callPair));
    EXPECT_FALSE(call());
    EXPECT_EQ(requests("call_answer"), 0u);
    scope->release(canvas);
}

// A step of the run that fails ends the call with a text by its phase: a
// lost connection once the call is active, no secure connection before.
TEST_F(VoiceCallTest, AFailingStepEndsTheCallWithTheTextOfItsPhase) {
    struct Row {
        const char* name;
        bool active;
        std::function<void()> fail;
        const char* message;
    };
    const std::vector<Row> rows{
        {"calling, the tunnel broke", false, [this] { line()->close(); }, "Не удалось установить защищённую связь."},
        {"calling, a broken signal", false, [this] { line()->push(signal("call_path", R"("path":"udp")")); },
         "Не удалось установить защищённую связь."},
        {"active, the tunnel broke", true, [this] { line()->close(); }, "Связь прервалась"},
        {"active, a broken signal", true, [this] { line()->push(signal("call_path", R"("path":"udp")")); },
         "Связь прервалась"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dialToCalling();
        if (row.active) {
            line()->push(answer());
            settle();
            ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
        }
        row.fail();
        settle();
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::ended);
        EXPECT_EQ(snapshot()->message, row.message);
    }
}

TEST_F(VoiceCallTest, CalleeTellsTheServerWhyItFailedBeforeReady) {
    struct Row {
        std::string name;
        std::function<void()> arrange;
        std::string state;
    };
    const std::vector<Row> rows{
        // Once "ready" went out the server hears nothing more.
        {"tunnel failed after ready", [this] { authenticateFails = true; }, "ready"},
        {"meeting failed", [this] { meetingFails = true; }, "busy"},
        {"key changed",
         [this] {
             nlohmann::json document = account->document();
             document["contacts"]["bob"] = {{"fp", carol.bundle.fingerprint}, {"verified", true},
                                            {"proved", false}, {"confirmed", true}};
             account->setDocument(document);
         },
         "decline"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        channel->seen.clear();
        row.arrange();
        deliver(ringEvent("bob", callPair));
        EXPECT_EQ(requests("call_answer", row.state), 1u);
        EXPECT_EQ(requests("call_answer"), 1u);
        EXPECT_FALSE(call());
    }
}

TEST_F(VoiceCallTest, DeveloperMismatchFailsBeforeAnyMeeting) {
    developerLogin = "bob";
    rebuild();
    pinInVault(bob);
    deliver(ringEvent("bob", callPair));
    EXPECT_TRUE(meetings.empty());
    EXPECT_EQ(requests("call_answer", "decline"), 1u);
}

// ---- features and the offer

TEST_F(VoiceCallTest, PeerWithoutRelayFeatureEndsBeforeAnyOffer) {
    peerFeatures = {"call-audio-1"};
    run(mailbox->dialVoice("bob", true));
    deliver(stateEvent("ready", callPair));
    advance(50 * ms);
    EXPECT_EQ(snapshot()->message, "Версия собеседника не поддерживает этот звонок.");
    EXPECT_TRUE(line()->sent.empty());
}

TEST_F(VoiceCallTest, FeatureWordsFollowTheUDPPath) {
    struct Row {
        bool grant;
        bool opens;
        std::size_t words;
        bool video;
    };
    for (const Row& row : {Row{false, false, 3, false}, Row{true, false, 3, false}, Row{true, true, 6, true}}) {
        SCOPED_TRACE(row.words);
        grant = row.grant;
        udpOpens = row.opens;
        peerFeatures = allFeatures;
        dialToCalling();
        EXPECT_EQ(announced.size(), row.words);
        EXPECT_EQ(call()->videoNegotiated, row.video);
        EXPECT_EQ(call()->screenNegotiated, row.video);
        EXPECT_EQ(call()->peerRetryFeature, row.video);
        const StrictJSONObject sentOffer = line()->messages().front();
        EXPECT_EQ(sentOffer.contains("udp_retry"), row.video);
        EXPECT_EQ(wireID().size(), 32u);
        hangUp();
    }
}

// ---- the peer's signals

TEST_F(VoiceCallTest, OfferTakingOnTheCalledSide) {
    udpOpens = grant = true;
    peerFeatures = allFeatures;
    struct Row {
        std::string extra;
        bool agreed;
    };
    const std::vector<Row> rows{
        {"", false}, {R"(,"udp_retry":true)", true}, {R"(,"udp_retry":false)", false}, {R"(,"udp_retry":1)", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extra);
        callPair = std::string(63, 'b') + std::to_string(&row - rows.data());
        ringToIncoming(std::string(32, '3'), row.extra);
        EXPECT_EQ(call()->retryAgreed, row.agreed);
        EXPECT_EQ(call()->remoteShare, Bytes(32, 0x77));
        // A second offer is refused with its own call_id; the call goes on.
        line()->push(offer(std::string(32, '4')));
        settle();
        ASSERT_EQ(line()->types(), std::vector<std::string>{"call_busy"});
        EXPECT_EQ(text(line()->messages()[0], "call_id"), std::string(32, '4'));
        EXPECT_EQ(call()->phase(), ClassicVoicePhase::incoming);
        hangUp();
    }
}

TEST_F(VoiceCallTest, SignalsThatEndTheCallingSide) {
    struct Row {
        std::string name;
        std::string type;
        std::string rest;
        std::optional<std::string> message;  // none: the signal is invalid
    };
    const std::vector<Row> rows{
        {"hang-up", "call_end", R"("reason":"hangup")", "Вызов завершён"},
        {"end, unknown reason", "call_end", R"("reason":"gone")", std::nullopt},
        {"reject device", "call_reject", R"("reason":"device")", "Звонок недоступен"},
        {"reject rejected", "call_reject", R"("reason":"rejected")", "Вызов отклонён"},
        {"reject other", "call_reject", R"("reason":"hangup")", std::nullopt},
        {"busy", "call_busy", "", "Собеседник занят"},
        {"path udp", "call_path", R"("path":"udp")", std::nullopt},
        {"speaker without its feature", "call_speaker", R"("on":true)", std::nullopt},
        {"video without negotiation", "call_video_start", "", std::nullopt},
        {"unknown", "call_dance", "", std::nullopt},
    };
    peerFeatures = {"call-audio-1", "call-relay-1"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dialToCalling();
        line()->push(signal(row.type, row.rest));
        settle();
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::ended);
        EXPECT_EQ(call()->view.message, row.message.value_or("Не удалось установить защищённую связь."));
    }
}

TEST_F(VoiceCallTest, SignalsForAnotherCallOrOutOfPhaseAreIgnored) {
    dialToCalling();
    const std::string other = std::string(32, 'c');
    line()->push(R"({"call_id":")" + other + R"(","reason":"hangup","type":"call_end"})");
    line()->push(signal("call_mute", R"("muted":true)"));  // before answering
    line()->push(signal("call_media", R"("seq":1,"data":"")"));  // bad data still reads first
    settle();
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::ended);  // the media signal was invalid
    EXPECT_EQ(call()->view.message, "Не удалось установить защищённую связь.");

    dialToCalling();
    line()->push(R"({"call_id":")" + other + R"(","reason":"hangup","type":"call_end"})");
    line()->push(signal("call_mute", R"("muted":true)"));
    line()->push(offer(wireID()));  // an offer on the calling side
    settle();
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::calling);
    EXPECT_FALSE(call()->view.peerMuted);
    EXPECT_EQ(line()->types().back(), "call_busy");
}

TEST_F(VoiceCallTest, RefreshRequestsAreDeferredOnce) {
    ringToIncoming();
    const std::string id = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
    line()->push(R"({"id":")" + id + R"(","type":"refresh_prepare"})");
    settle();
    ASSERT_EQ(line()->types(), std::vector<std::string>{"refresh_defer"});
    EXPECT_EQ(text(line()->messages()[0], "id"), id);
    EXPECT_FALSE(line()->messages()[0].contains("call_id"));
    line()->push(R"({"id":")" + id + R"(","type":"refresh_prepare"})");
    settle();
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::ended);
}

TEST_F(VoiceCallTest, The1025thRefreshIdIsRefused) {
    ringToIncoming();
    for (int i = 0; i < 1024; ++i) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "00000000-0000-4000-8000-%012d", i);
        call()->deferredRefreshIDs.insert(buffer);
    }
    line()->push(R"({"id":"00000000-0000-4000-8000-999999999999","type":"refresh_prepare"})");
    settle();
    EXPECT_TRUE(line()->sent.empty());
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::ended);
}

// ---- activation

TEST_F(VoiceCallTest, AnswerActivatesWithOrderedSharesAndWipesThem) {
    dialToCalling();
    const Bytes own = call()->share;
    line()->push(answer());
    settle();
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    ASSERT_EQ(mediaInputs.size(), 1u);
    EXPECT_EQ(mediaInputs[0].callerShare, own);
    EXPECT_EQ(mediaInputs[0].calleeShare, Bytes(32, 0x88));
    EXPECT_EQ(Hex::encode(mediaInputs[0].id), wireID());
    EXPECT_TRUE(mediaInputs[0].isCaller);
    EXPECT_TRUE(call()->share.empty());
    EXPECT_FALSE(call()->remoteShare);
    EXPECT_TRUE(snapshot()->startedMS);
    // No UDP path: audio in the tunnel, and the peer is told.
    EXPECT_EQ(snapshot()->path, "tcp");
    EXPECT_EQ(line()->types(), (std::vector<std::string>{"call_offer", "call_path"}));
    // A second answer changes nothing.
    line()->push(answer());
    settle();
    EXPECT_EQ(medias.size(), 1u);
}

TEST_F(VoiceCallTest, StartingRoute) {
    struct Row {
        std::string name;
        bool udp;
        std::set<std::string> features;
        std::string answerExtra;
        bool peerPathFirst;
        std::string path;
        bool callPathSent;
        std::string start;  // the line of the call-check report naming how the audio started
    };
    const std::string legacy = "Совместимый режим UDP с однократным переходом на TCP";
    const std::string tcpOnly = "Согласован звук по TCP";
    const std::string retry = "Согласованы повторные пробы UDP";
    const std::vector<Row> rows{
        {"legacy peer", true, baseFeatures, "", false, "udp", false, legacy},
        {"legacy peer forced TCP", true, baseFeatures, "", true, "tcp", true, tcpOnly},
        {"retry agreed", true, allFeatures, R"(,"udp_retry":true)", false, "tcp", false, retry},
        {"retry not agreed", true, allFeatures, "", false, "tcp", true, tcpOnly},
        {"no UDP path", false, allFeatures, R"(,"udp_retry":true)", false, "tcp", true, tcpOnly},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        grant = udpOpens = row.udp;
        peerFeatures = row.features;
        dialToCalling();
        if (row.peerPathFirst) line()->push(signal("call_path", R"("path":"tcp")"));
        line()->push(answer(row.answerExtra));
        settle();
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
        EXPECT_EQ(snapshot()->path, row.path);
        const std::vector<std::string> types = line()->types();
        EXPECT_EQ(std::count(types.begin(), types.end(), "call_path"), row.callPathSent ? 1 : 0);
        const std::optional<std::string> report = runOne(mailbox->voiceDiagnostics());
        ASSERT_TRUE(report);
        for (const std::string& start : {legacy, tcpOnly, retry}) {
            EXPECT_EQ(report->find(start) != std::string::npos, start == row.start) << start;
        }
        hangUp();
    }
}

TEST_F(VoiceCallTest, AnsweringWithoutMicrophoneSendsMuteFirst) {
    ringToIncoming();
    const UUID id = call()->id();
    run(mailbox->answerVoice(id, false));
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    EXPECT_TRUE(snapshot()->muted);
    const std::vector<std::string> types = line()->types();
    ASSERT_EQ(types, (std::vector<std::string>{"call_answer", "call_path", "call_mute"}));
    EXPECT_FALSE(mediaInputs[0].isCaller);
    EXPECT_EQ(mediaInputs[0].callerShare, Bytes(32, 0x77));
    // Answering twice: the call is no longer ringing.
    EXPECT_THROW(run(mailbox->answerVoice(id, true)), ClassicMailboxError);
    // Muting a call joined without microphone does nothing.
    run(mailbox->muteVoice(id, false));
    EXPECT_EQ(line()->sent.size(), 3u);
}

// The sound device failing during the call ends it: the peer hears of a
// device failure and this side shows that the sound could not be had.
TEST_F(VoiceCallTest, ASoundDeviceLostDuringTheCallEndsIt) {
    dialToCalling();
    line()->push(answer());
    settle();
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    devices.back()->raise(VoiceDeviceEvent::unavailable);
    settle();
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::ended);
    EXPECT_EQ(snapshot()->message, "Не удалось подключить звук.");
    const StrictJSONObject last = line()->messages().back();
    EXPECT_EQ(text(last, "type"), "call_end");
    EXPECT_EQ(text(last, "reason"), "device");
}

TEST_F(VoiceCallTest, AFailingDeviceEndsTheAnswerWithItsText) {
    brokenDevice = true;
    ringToIncoming();
    EXPECT_THROW(run(mailbox->answerVoice(call()->id(), true)), ClassicVoiceError);
    EXPECT_EQ(snapshot()->message, "Не удалось подключить звук.");
}

// The sound device opens off the mailbox's strand: a sound server that
// hangs in its opening holds up no other mailbox operation.
TEST_F(VoiceCallTest, TheSoundDeviceOpensOffTheMailboxStrand) {
    dialToCalling();
    line()->push(answer());
    settle();
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    EXPECT_EQ(openedOnStrand, std::vector<bool>{false});
}

// The call is active while its sound device still opens: a mute and the
// loudspeaker asked then reach the device before any of its audio is sent,
// so neither the screen nor the peer says muted while the microphone is
// heard.
TEST_F(VoiceCallTest, AMuteAndTheLoudspeakerAskedWhileTheSoundDeviceOpensApplyToIt) {
    holdDevice = true;
    dialToCalling();
    line()->push(answer());
    settle();
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    ASSERT_FALSE(heldDevice.empty()) << "the opening did not wait aside";
    EXPECT_TRUE(deviceCalls.empty());
    const UUID id = call()->id();
    run(mailbox->muteVoice(id, true));
    EXPECT_TRUE(snapshot()->muted);
    bool switched = false;
    asio::co_spawn(io, mailbox->speakerVoice(id, true), [&switched](std::exception_ptr) { switched = true; });
    settle();
    EXPECT_FALSE(switched) << "the switch ended before the device opened";
    releaseDevice();
    ASSERT_TRUE(switched);
    std::vector<bool> microphones;
    for (const DeviceCall& c : deviceCalls) {
        if (c.call == "open") microphones.push_back(c.microphone);
    }
    ASSERT_FALSE(microphones.empty());
    EXPECT_FALSE(microphones.back()) << "the device in use opened the microphone";
    EXPECT_TRUE(snapshot()->speaker);
    const std::vector<std::string> types = line()->types();
    EXPECT_EQ(std::count(types.begin(), types.end(), "call_speaker"), 1);
    // What the engine sends now carries no audio, though the microphone has
    // something to give.
    devices.back()->step();
    medias.back()->advance();
    settle();
    const StrictJSONObject sent = line()->messages().back();
    ASSERT_EQ(text(sent, "type"), "call_media");
    const Bytes packet = Base64::decode(text(sent, "data"));
    ASSERT_EQ(packet.size(), 34u) << "the microphone was heard while the call showed muted";
    EXPECT_EQ(packet[3] & 1, 1);
}

// A sound server that does not answer holds up the device's work, never the
// mailbox: with the device reset, a mute and a loudspeaker switch waiting
// for it, the mailbox still answers, and nothing of it ran on its executor.
TEST_F(VoiceCallTest, AStalledSoundServerHoldsUpNoMailboxOperation) {
    dialToCalling();
    line()->push(answer());
    settle();
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    const UUID id = call()->id();
    holdDevice = true;
    deviceCalls.clear();
    devices.back()->raise(VoiceDeviceEvent::reset);
    settle();
    run(mailbox->muteVoice(id, true));
    bool switched = false;
    asio::co_spawn(io, mailbox->speakerVoice(id, true), [&switched](std::exception_ptr) { switched = true; });
    settle();
    EXPECT_FALSE(switched);
    const std::optional<ClassicVoiceSnapshot> meanwhile = snapshot();
    ASSERT_TRUE(meanwhile);
    EXPECT_TRUE(meanwhile->muted);
    EXPECT_EQ(line()->types().back(), "call_mute");
    for (const DeviceCall& c : deviceCalls) EXPECT_FALSE(c.onExecutor) << c.call << " ran on the mailbox's executor";
    EXPECT_TRUE(deviceCalls.empty()) << "the device answered while held";
    releaseDevice();
    EXPECT_TRUE(switched);
    EXPECT_TRUE(snapshot()->speaker);
    EXPECT_FALSE(deviceCalls.empty());
    for (const DeviceCall& c : deviceCalls) EXPECT_FALSE(c.onExecutor) << c.call << " ran on the mailbox's executor";
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::active);
}

TEST_F(VoiceCallTest, TunnelMediaSignal) {
    dialToCalling();
    line()->push(answer());
    settle();
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    // A packet of the peer's direction, sealed with the same inputs.
    const MediaInput input = mediaInputs[0];
    ClassicVoicePackets peer(input.id, input.callerShare, input.calleeShare, false);
    const Bytes muted = peer.seal(Bytes());
    const Bytes spoken = peer.seal(Bytes(640, 3));
    voiceClock->now += 3 * s;
    line()->push(signal("call_media", R"("seq":0,"data":")" + Base64::encode(muted) + "\""));
    settle();
    EXPECT_TRUE(snapshot()->peerMuted);
    EXPECT_EQ(call()->lastPacket, voiceClock->now);
    line()->push(signal("call_media", R"("seq":1,"data":")" + Base64::encode(spoken) + "\""));
    settle();
    EXPECT_FALSE(snapshot()->peerMuted);
    // A repeated packet is dropped without error.
    line()->push(signal("call_media", R"("seq":1,"data":")" + Base64::encode(spoken) + "\""));
    settle();
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::active);
}

TEST_F(VoiceCallTest, PacketsGoThroughTheTunnelAsMediaSignals) {
    dialToCalling();
    line()->push(answer());
    settle();
    const UUID id = call()->id();
    ClassicVoicePackets own(mediaInputs[0].id, mediaInputs[0].callerShare, mediaInputs[0].calleeShare, true);
    own.setNextForTesting(ClassicVoiceSignals::seqMax - 1);
    const Bytes last = own.seal(Bytes());
    run(ClassicVoiceProbe::send(*mailbox, id, last));
    const StrictJSONObject sent = line()->messages().back();
    EXPECT_EQ(text(sent, "type"), "call_media");
    EXPECT_EQ(*sent.find("seq")->numberText(), "281474976710654");
    EXPECT_EQ(Base64::decode(text(sent, "data")), last);
    // A packet without a sequence of its own is not carried.
    EXPECT_THROW(run(ClassicVoiceProbe::send(*mailbox, id, Bytes(20, 0))), ClassicMailboxError);
}

// ---- controls and ending

// A loudspeaker switch that leaves the call playing where it did says why on
// the call screen, and the peer hears of no change: a sound server without
// output ports takes the switch and can never say where it plays; a sink
// without a loudspeaker port takes it and goes on where it was, and a later
// report of that route leaves the notice; a device that refuses the switch
// (the sound server's, whose sinks have no ports) keeps the route and the
// loudspeaker state as they were. The engine's own refusal while the device
// is interrupted says nothing of the outputs. Once the device plays on the
// loudspeaker, the notice goes.
TEST_F(VoiceCallTest, ALoudspeakerSwitchThatLeavesTheRouteSaysWhy) {
    struct Case {
        const char* name;
        bool outputs;        // the device still says where it plays
        bool speakerPort;    // its sink has a loudspeaker port
        bool refused;        // the device refuses the switch
        bool interrupted;    // the engine refuses before the device is asked
        bool routeReported;  // the device then reports the route it kept
        bool notice;
    };
    const Case cases[] = {
        {"taken without outputs", false, true, false, false, false, true},
        {"taken without a loudspeaker port", true, false, false, false, true, true},
        {"refused, the route known", true, true, true, false, false, true},
        {"refused, no outputs", false, true, true, false, false, true},
        {"refused by the engine while interrupted", true, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialToCalling();
        line()->push(answer());
        settle();
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
        EXPECT_FALSE(snapshot()->noSoundOutput);
        const UUID id = call()->id();
        devices.back()->setOutputs(c.outputs);
        devices.back()->setSpeakerPort(c.speakerPort);
        if (c.interrupted) {
            devices.back()->raise(VoiceDeviceEvent::interrupted);
            settle();
        }
        refuseSpeaker = c.refused;
        const std::size_t before = line()->sent.size();
        run(mailbox->speakerVoice(id, true));
        settle();
        const std::optional<ClassicVoiceSnapshot> refused = snapshot();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->phase, ClassicVoicePhase::active);
        EXPECT_FALSE(refused->speaker);
        EXPECT_EQ(refused->noSoundOutput, c.notice);
        const std::vector<std::string> types = line()->types();
        EXPECT_EQ(std::count(types.begin() + static_cast<std::ptrdiff_t>(before), types.end(), "call_speaker"), 0);
        EXPECT_EQ(line()->sent.size(), before) << "the peer heard of a switch that did not happen";
        if (c.routeReported) {
            devices.back()->raise(VoiceDeviceEvent::routeChanged);
            settle();
            EXPECT_EQ(snapshot()->noSoundOutput, c.notice) << "a report of the same route changed the notice";
        }
        refuseSpeaker = false;
        if (c.notice) {
            devices.back()->setOutputs(true);
            devices.back()->setSpeakerPort(true);
            run(mailbox->speakerVoice(id, true));
            settle();
            EXPECT_TRUE(snapshot()->speaker);
            EXPECT_FALSE(snapshot()->noSoundOutput);
        }
        hangUp();
    }
}

// A loudspeaker switch that goes on after the call was hung up or left the
// voice scope changes nothing on that call: here the peer's report of the
// new route is still being written when the call ends, and the device has
// meanwhile been interrupted, so it can no longer say where it plays.
TEST_F(VoiceCallTest, ALoudspeakerSwitchThatEndsAfterTheCallEndedChangesNothing) {
    struct Case {
        const char* name;
        bool hangUp;  // else the voice scope ends
    };
    const Case cases[] = {{"hung up", true}, {"out of the voice scope", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialToCalling();
        line()->push(answer());
        settle();
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
        const std::shared_ptr<ClassicVoiceCall> current = call();
        const UUID id = current->id();
        line()->holdNextSend = true;
        bool switched = false;
        asio::co_spawn(io, mailbox->speakerVoice(id, true), [&switched](std::exception_ptr) { switched = true; });
        settle();
        ASSERT_TRUE(line()->heldSend.pending()) << "the peer was not told of the loudspeaker";
        ASSERT_TRUE(snapshot()->speaker);
        devices.back()->raise(VoiceDeviceEvent::interrupted);
        settle();
        bool ended = false;
        if (c.hangUp) {
            asio::co_spawn(io, mailbox->endVoice(id), [&ended](std::exception_ptr) { ended = true; });
        } else {
            scope->release(id);
        }
        settle();
        ASSERT_TRUE(current->ending || !scope->current(id));
        line()->heldSend.resume(true);
        settle();
        EXPECT_TRUE(switched);
        EXPECT_FALSE(current->view.noSoundOutput) << "the ended call says it has no sound output";
        if (c.hangUp) {
            advance(1'000'000'000ULL);
            ASSERT_TRUE(ended);
            const std::optional<ClassicVoiceSnapshot> last = snapshot();
            ASSERT_TRUE(last);
            EXPECT_EQ(last->phase, ClassicVoicePhase::ended);
            EXPECT_FALSE(last->noSoundOutput);
        }
    }
}

TEST_F(VoiceCallTest, MuteTwiceSendsOnce) {
    dialToCalling();
    line()->push(answer());
    settle();
    const UUID id = call()->id();
    const std::size_t before = line()->sent.size();
    run(mailbox->muteVoice(id, true));
    run(mailbox->muteVoice(id, true));
    EXPECT_EQ(line()->sent.size(), before + 1);
    EXPECT_TRUE(snapshot()->muted);
    // A failed send means the tunnel is gone.
    line()->failSends = true;
    run(mailbox->muteVoice(id, false));
    EXPECT_EQ(snapshot()->message, "Связь прервалась");
}

TEST_F(VoiceCallTest, LoudspeakerFollowsTheEngineAndIsReportedToAPeerThatTakesIt) {
    for (const bool takes : {true, false}) {
        SCOPED_TRACE(takes);
        peerFeatures = takes ? baseFeatures : std::set<std::string>{"call-audio-1", "call-relay-1"};
        dialToCalling();
        line()->push(answer());
        settle();
        const UUID id = call()->id();
        const std::size_t before = line()->sent.size();
        run(mailbox->speakerVoice(id, true));
        settle();
        EXPECT_TRUE(snapshot()->speaker);
        const std::vector<std::string> types = line()->types();
        EXPECT_EQ(std::count(types.begin() + static_cast<std::ptrdiff_t>(before), types.end(), "call_speaker"),
                  takes ? 1 : 0);
        if (takes) {
            // A report the tunnel does not take means it is gone.
            line()->failSends = true;
            run(mailbox->speakerVoice(id, false));
            settle();
            EXPECT_EQ(snapshot()->message, "Связь прервалась");
            continue;
        }
        hangUp();
    }
}

TEST_F(VoiceCallTest, HangUpByPhase) {
    // Before the offer: nothing sent.
    run(mailbox->dialVoice("bob", true));
    run(mailbox->endVoice(call()->id()));
    EXPECT_EQ(snapshot()->message, "Вызов отменён");
    // Calling: cancelled, without waiting for the runner.
    dialToCalling();
    run(mailbox->endVoice(call()->id()));
    EXPECT_EQ(snapshot()->message, "Вызов отменён");
    EXPECT_EQ(text(line()->messages().back(), "reason"), "cancelled");
    // Ringing: rejected.
    ringToIncoming();
    run(mailbox->endVoice(call()->id()));
    EXPECT_EQ(snapshot()->message, "Вызов отклонён");
    EXPECT_EQ(line()->types().back(), "call_reject");
    EXPECT_EQ(text(line()->messages().back(), "reason"), "rejected");
}

TEST_F(VoiceCallTest, HangUpOfAnActiveCallWaitsForTheRunnerAtMostASecond) {
    dialToCalling();
    line()->push(answer());
    settle();
    const UUID id = call()->id();
    bool done = false;
    asio::co_spawn(io, mailbox->endVoice(id), [&](std::exception_ptr) { done = true; });
    settle();
    EXPECT_FALSE(done);  // the peer has not closed the tunnel
    EXPECT_EQ(line()->types().back(), "call_end");
    EXPECT_EQ(text(line()->messages().back(), "reason"), "hangup");
    advance(1 * s);  // the watchdog closes the line
    EXPECT_TRUE(done);
    EXPECT_EQ(snapshot()->message, "Вызов завершён");
    // Every further control does nothing.
    run(mailbox->muteVoice(id, true));
    EXPECT_FALSE(snapshot()->muted);
}

// The call is answered while its sound device hangs in its opening: the
// hang-up ends the call within the final signal's second, before the sound
// server answers, and no device is left open once it does.
TEST_F(VoiceCallTest, HangingUpWhileTheSoundDeviceStillOpensEndsTheCallBeforeItAnswers) {
    holdDevice = true;
    dialToCalling();
    line()->push(answer());
    settle();
    ASSERT_FALSE(heldDevice.empty()) << "the opening did not wait aside";
    ASSERT_NE(call()->phase(), ClassicVoicePhase::ended);
    hangUp();
    EXPECT_FALSE(heldDevice.empty()) << "the stalled device was released";
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::ended);
    EXPECT_EQ(line()->types().back(), "call_end");
    releaseDevice();
    const auto count = [this](const char* name) {
        return std::count_if(deviceCalls.begin(), deviceCalls.end(), [name](const DeviceCall& c) { return c.call == name; });
    };
    EXPECT_EQ(count("close"), count("open")) << "a device that opened late stays open";
    EXPECT_EQ(call()->phase(), ClassicVoicePhase::ended);
}

// The callee answers and its sound device hangs in its opening. The call
// screen's task that awaits the answer is cancelled when the screen hangs up
// (before it asks for the hang-up), goes to the background or is closed: the
// answer goes on regardless. Hung up, the peer hears "call_end" "hangup" and
// this side reads "Вызов завершён", never a failed answer's text; left, the
// call becomes active once the device opens.
TEST_F(VoiceCallTest, TheCalleesScreenLeavingWhileTheSoundDeviceOpensDoesNotFailTheAnswer) {
    struct Case {
        const char* name;
        bool hangUp;
    };
    for (const Case c : {Case{"hung up", true}, Case{"the screen went away", false}}) {
        SCOPED_TRACE(c.name);
        holdDevice = true;
        ringToIncoming();
        const std::shared_ptr<ClassicVoiceCall> current = call();
        const UUID id = current->id();
        asio::cancellation_signal screen;
        bool answered = false;
        std::exception_ptr answerError;
        asio::co_spawn(io, mailbox->answerVoice(id, true),
                       asio::bind_cancellation_slot(screen.slot(), [&](std::exception_ptr e) {
                           answered = true;
                           answerError = e;
                       }));
        settle();
        ASSERT_FALSE(heldDevice.empty()) << "the opening did not wait aside";
        ASSERT_EQ(current->phase(), ClassicVoicePhase::active);
        const std::size_t sent = line()->sent.size();
        screen.emit(asio::cancellation_type::terminal);
        bool ended = false;
        if (c.hangUp) {
            asio::co_spawn(io, mailbox->endVoice(id), [&ended](std::exception_ptr) { ended = true; });
        }
        settle();
        if (!c.hangUp) {
            EXPECT_EQ(current->phase(), ClassicVoicePhase::active) << current->view.message.value_or("");
            EXPECT_EQ(line()->sent.size(), sent);
            releaseDevice();
            EXPECT_TRUE(answered);
            EXPECT_FALSE(answerError) << "the answer failed";
            EXPECT_EQ(call(), current);
            EXPECT_EQ(snapshot()->phase, ClassicVoicePhase::active);
            hangUp();
            continue;
        }
        if (!ended) advance(1 * s);
        ASSERT_TRUE(ended);
        ASSERT_GT(line()->sent.size(), sent);
        EXPECT_EQ(line()->types().back(), "call_end");
        EXPECT_EQ(text(line()->messages().back(), "reason"), "hangup");
        const std::optional<ClassicVoiceSnapshot> last = snapshot();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->phase, ClassicVoicePhase::ended);
        EXPECT_EQ(last->message, "Вызов завершён");
        EXPECT_TRUE(answered);
        releaseDevice();
        EXPECT_EQ(snapshot()->message, "Вызов завершён");
        const auto count = [this](const char* name) {
            return std::count_if(deviceCalls.begin(), deviceCalls.end(),
                                 [name](const DeviceCall& d) { return d.call == name; });
        };
        EXPECT_EQ(count("close"), count("open")) << "a device that opened late stays open";
    }
}

TEST_F(VoiceCallTest, ClosersRunNewestFirst) {
    grant = udpOpens = true;
    dialToCalling();
    closes->clear();
    ClassicVoiceProbe::finish(*mailbox, call(), "x");
    EXPECT_EQ(*closes, (std::vector<std::string>{"line", "udp", "meeting"}));
    EXPECT_FALSE(routes.back()->datagram(Bytes{1}));
    EXPECT_FALSE(scope->current(call()->id()));
    EXPECT_TRUE(ClassicVoiceProbe::lastReport(*mailbox));
}

TEST_F(VoiceCallTest, FinishingAnOldCallChangesNothing) {
    run(mailbox->dialVoice("bob", true));
    const auto old = call();
    run(mailbox->endVoice(old->id()));
    run(mailbox->dialVoice("bob", true));
    ClassicVoiceProbe::finish(*mailbox, old, "late");
    EXPECT_EQ(snapshot()->phase, ClassicVoicePhase::connecting);
}

// ---- the stream, dismissal, diagnostics and the mailbox's end

TEST_F(VoiceCallTest, StreamKeepsOnlyTheNewestSnapshot) {
    auto stream = mailbox->voiceUpdates();
    settle();
    run(mailbox->dialVoice("bob", true));
    run(mailbox->endVoice(call()->id()));
    const std::optional<ClassicVoiceUpdates::Element> got = runOne(stream->next());
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->phase, ClassicVoicePhase::ended);
    EXPECT_EQ((*got)->message, "Вызов отменён");
}

TEST_F(VoiceCallTest, EndedCallStaysUntilDismissed) {
    run(mailbox->dialVoice("bob", true));
    const UUID id = call()->id();
    run(mailbox->dismissVoice(id));  // live: stays
    EXPECT_TRUE(snapshot());
    run(mailbox->endVoice(id));
    run(mailbox->dismissVoice(UUID{{7}}));
    EXPECT_TRUE(snapshot());
    run(mailbox->dismissVoice(id));
    EXPECT_FALSE(snapshot());
}

TEST_F(VoiceCallTest, CallThatLostTheScopeIsNotShownButAnEndedOneIs) {
    run(mailbox->dialVoice("bob", true));
    const auto live = call();
    scope->close();
    EXPECT_FALSE(snapshot());
    live->view.phase = ClassicVoicePhase::ended;
    EXPECT_TRUE(snapshot());
}

TEST_F(VoiceCallTest, DiagnosticsFollowTheCall) {
    EXPECT_FALSE(runOne(mailbox->voiceDiagnostics()));
    run(mailbox->dialVoice("bob", true));
    const std::optional<std::string> live = runOne(mailbox->voiceDiagnostics());
    ASSERT_TRUE(live);
    run(mailbox->endVoice(call()->id()));
    run(mailbox->dismissVoice(call()->id()));
    EXPECT_EQ(runOne(mailbox->voiceDiagnostics()), ClassicVoiceProbe::lastReport(*mailbox));
    EXPECT_TRUE(ClassicVoiceProbe::lastReport(*mailbox));
    run(mailbox->stop());
    EXPECT_FALSE(runOne(mailbox->voiceDiagnostics()));
}

TEST_F(VoiceCallTest, StopGivesTheEndedSnapshotThenNoneThenTheEnd) {
    dialToCalling();
    line()->push(answer());
    settle();
    auto stream = mailbox->voiceUpdates();
    settle();
    const std::optional<ClassicVoiceUpdates::Element> first = runOne(stream->next());
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->phase, ClassicVoicePhase::active);
    std::vector<std::optional<ClassicVoiceUpdates::Element>> seen;
    std::function<void()> readNext;
    readNext = [&] {
        asio::co_spawn(io, stream->next(), [&](std::exception_ptr, std::optional<ClassicVoiceUpdates::Element> e) {
            seen.push_back(e);
            if (e) readNext();
        });
    };
    readNext();
    settle();
    run(mailbox->stop());
    settle();
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_TRUE(seen[0] && *seen[0]);
    EXPECT_EQ((*seen[0])->message, "Связь прервалась");
    EXPECT_EQ(seen[1], std::make_optional(ClassicVoiceUpdates::Element()));
    EXPECT_FALSE(seen[2]);
    EXPECT_FALSE(call());
    EXPECT_EQ(ClassicVoiceProbe::listeners(*mailbox), 0u);
}

}  // namespace
}  // namespace qel::test
