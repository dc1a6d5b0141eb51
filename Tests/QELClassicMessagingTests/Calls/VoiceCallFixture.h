/*
 * Takes a mailbox through voice calls whose network, timing and audio device are in the test's
 * hand. A test sets switch fields on the fixture, then dials or rings; the lambdas from network()
 * read those switches when the mailbox uses them, and keep the fakes they make in lists for the
 * test to inspect. A call moves on through server events given to deliver, peer messages pushed
 * into the line, and time moved by advance, with settle running what became ready. The fakes write
 * to one close log, so their shutdown order can be compared.
 */
#pragma once

// A mailbox's calls over substitutes: the mailbox fixture's account, channel
// and store, a monotonic clock the test moves, and a call network whose
// meeting, line and UDP path are fakes that keep what they were asked. The
// audio engine is the real one over a WAV device that the test steps.

#include "../MailboxFixture.h"

#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicMessaging/Calls/ClassicVoiceSignals.h"
#include "WaveVoiceDevice.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

namespace qel {

// Reaches the mailbox's call for the tests.
struct ClassicVoiceProbe {
    static std::shared_ptr<ClassicVoiceCall> call(const ClassicMailbox& m) { return m.voice_; }
    static std::int64_t busyReplies(const ClassicMailbox& m) { return m.voiceBusyReplies_; }
    static void setBusyReplies(ClassicMailbox& m, std::int64_t count) { m.voiceBusyReplies_ = count; }
    static std::optional<std::string> lastReport(const ClassicMailbox& m) { return m.lastVoiceReport_; }
    static std::size_t listeners(const ClassicMailbox& m) { return m.voiceListeners_.size(); }
    // Arms for whatever call the mailbox holds at this moment; the test picks only the delay and
    // the message.
    static void arm(ClassicMailbox& m, std::uint64_t seconds, std::string message) {
        m.armVoice(m.voice_, seconds, std::move(message));
    }
    // Goes through onStrandDo because sendVoicePacket is to run on the mailbox's strand, not on
    // the test's own coroutine. The lambda holds `self`, so the mailbox stays alive while the
    // packet is being sent, and it has its own copies of the id and the packet.
    static asio::awaitable<void> send(ClassicMailbox& m, UUID id, Bytes packet) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, id, packet]() -> asio::awaitable<void> {
            auto sending = self->sendVoicePacket(id, packet);
            co_await std::move(sending);
        });
        co_await std::move(op);
    }
    // Takes the call as an argument instead of reading voice_, so a test can also finish a call
    // that the mailbox no longer holds. It runs directly on the caller's thread, without the
    // strand hop that send makes.
    static void finish(ClassicMailbox& m, std::shared_ptr<ClassicVoiceCall> call, std::string message) {
        m.finishVoice(call, std::move(message));
    }
};

}  // namespace qel

namespace qel::test {

// Monotonic time under the test's hand: a sleep ends once the test moved
// the clock to its deadline.
class FakeVoiceClock final : public ClassicVoiceClock {
public:
    std::uint64_t uptimeNanos() override { return now; }
    // The deadline is fixed when the sleep begins. At now = 1'000'000'000'000 a sleep of
    // 50'000'000 is due at 1'000'050'000'000, and an advance of exactly 50'000'000 ends it,
    // because the comparison there is <=. Even a sleep of zero waits for the next advance.
    asio::awaitable<void> sleep(std::uint64_t nanoseconds) override {
        requested.push_back(nanoseconds);
        const std::uint64_t deadline = now + nanoseconds;
        auto install = [this, deadline](Continuation<bool> c) { sleepers.push_back({deadline, c}); };
        auto op = suspend<bool>(std::move(install));
        co_await std::move(op);
    }
    // Moves time on and ends the sleeps due by then; how many ended.
    int advance(std::uint64_t nanoseconds) {
        now += nanoseconds;
        int woken = 0;
        // The list is emptied before anything is resumed, since a woken coroutine may sleep again
        // and push into `sleepers`, which would upset a loop running over that same vector. Such a
        // new sleep is not looked at until the next advance.
        auto due = std::move(sleepers);
        sleepers.clear();
        for (auto& sleeper : due) {
            // A sleep that was ended some other way, such as by cancellation, is dropped here and
            // not counted.
            if (!sleeper.continuation.pending()) continue;
            if (sleeper.deadline <= now) {
                woken += sleeper.continuation.resume(true) ? 1 : 0;
            } else {
                sleepers.push_back(sleeper);
            }
        }
        return woken;
    }
    // Filters by pending() because sleeps that ended without the clock stay in `sleepers` until
    // the next advance clears them out.
    std::size_t waiting() const {
        return static_cast<std::size_t>(std::count_if(sleepers.begin(), sleepers.end(),
                                                      [](const auto& s) { return s.continuation.pending(); }));
    }

    struct Sleeper {
        std::uint64_t deadline;
        Continuation<bool> continuation;
    };
    std::uint64_t now = 1'000'000'000'000ULL;
    // Every duration ever asked for, in order; finished sleeps stay listed, so a test can check a
    // timeout after it has passed.
    std::vector<std::uint64_t> requested;
    std::vector<Sleeper> sleepers;
};

// What closed, in order.
using CloseLog = std::shared_ptr<std::vector<std::string>>;

// The line to the peer: the test hands it the peer's messages and reads
// what this side sent.
class FakeLine final : public ClassicVoiceLine {
public:
    FakeLine(std::set<std::string> features, CloseLog log) : features_(std::move(features)), log_(std::move(log)) {}

    asio::awaitable<Bytes> read() override {
        // Queued messages come before the closed check, so whatever was pushed is still delivered
        // after the line closes, and only then does read throw.
        if (!inbox.empty()) {
            Bytes next = std::move(inbox.front());
            inbox.pop_front();
            co_return next;
        }
        if (closed) throw ChannelError(ChannelError::Code::closed);
        // There is one reader slot, so the line serves one read at a time; a second read begun
        // while the first waits would replace its continuation.
        auto install = [this](Continuation<Bytes> c) { reader = c; };
        auto op = suspend<Bytes>(std::move(install));
        co_return co_await std::move(op);
    }
    asio::awaitable<void> send(Bytes data) override {
        if (closed || failSends) throw ChannelError(ChannelError::Code::closed);
        // The flag is cleared as it is read, so just one send is held and later ones pass it. The
        // message enters `sent` only after heldSend is resumed, which means a later send can be
        // recorded first. The resumed value is ignored; only the resuming matters.
        if (std::exchange(holdNextSend, false)) {
            // Written once the test lets it go, as over a slow tunnel.
            auto install = [this](Continuation<bool> c) { heldSend = c; };
            auto waiting = suspend<bool>(std::move(install));
            co_await std::move(waiting);
        }
        sent.push_back(std::move(data));
        // Runs after the message is stored, so a callback that looks at `sent` or messages()
        // already finds it there.
        if (onSend) onSend(sent.back());
        co_return;
    }
    void close() override {
        if (!closed) log_->push_back("line");
        closed = true;
        // Without this a coroutine waiting in read would never end, as nothing else resumes it
        // once the test stops pushing. A held send is not touched here; the test has to resume
        // heldSend itself.
        if (reader.pending()) reader.fail(ChannelError(ChannelError::Code::closed));
    }
    const std::set<std::string>& peerFeatures() const override { return features_; }

    // Hands the text straight to a waiting read, or queues it when none waits, so a test may push
    // before or after the mailbox starts reading. The caller settles afterwards to let the reader
    // go on.
    void push(const std::string& text) {
        if (reader.pending()) {
            reader.resume(bytesOf(text));
        } else {
            inbox.push_back(bytesOf(text));
        }
    }
    // The messages sent so far, parsed.
    std::vector<StrictJSONObject> messages() const {
        std::vector<StrictJSONObject> out;
        for (const Bytes& m : sent) out.push_back(StrictJSON::object(m, 32));
        return out;
    }
    // Every message sent so far must be a JSON object with a string "type", as the lookup is
    // dereferenced unchecked.
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const StrictJSONObject& m : messages()) out.push_back(*m.find("type")->stringValue());
        return out;
    }

    std::deque<Bytes> inbox;
    std::vector<Bytes> sent;
    Continuation<Bytes> reader;
    bool closed = false;
    bool failSends = false;
    // The next send waits in heldSend until the test resumes it.
    bool holdNextSend = false;
    Continuation<bool> heldSend;
    std::function<void(const Bytes&)> onSend;

private:
    std::set<std::string> features_;
    CloseLog log_;
};

// Stands in for the meeting point: entering and pairing succeed at once and are only recorded, the
// secret excepted. The relay route is fixed at construction and is null when the fixture's `grant`
// was off. transport() can return null because the fixture's authenticate never uses the meeting
// it is given.
class FakeRendezvous final : public ClassicVoiceRendezvous {
public:
    FakeRendezvous(std::shared_ptr<ClassicVoiceRelayRoute> route, CloseLog log)
        : route_(std::move(route)), log_(std::move(log)) {}
    asio::awaitable<void> enter(std::string pair, SecretText, bool server) override {
        entered.push_back({pair, server});
        co_return;
    }
    asio::awaitable<void> paired(bool) override {
        ++pairings;
        co_return;
    }
    std::shared_ptr<ClassicVoiceRelayRoute> relay() const override { return route_; }
    std::shared_ptr<ChannelTransport> transport() override { return nullptr; }
    void close() override {
        if (!closed) log_->push_back("meeting");
        closed = true;
    }
    std::vector<std::pair<std::string, bool>> entered;
    int pairings = 0;
    bool closed = false;

private:
    std::shared_ptr<ClassicVoiceRelayRoute> route_;
    CloseLog log_;
};

class FakeUDP final : public VoiceDatagramEndpoint {
public:
    explicit FakeUDP(CloseLog log) : log_(std::move(log)) {}
    // Copies the bytes, since a ByteView does not own them and the caller's buffer may be gone
    // when the test compares.
    void send(ByteView packet, bool proof) override { sent.push_back({Bytes(packet.begin(), packet.end()), proof}); }
    // Keeps both listeners so that the test can call them itself, to play an arriving packet or
    // the loss of the path.
    void listenForPackets(PacketListener packet, DownListener lost) override {
        listener = std::move(packet);
        down = std::move(lost);
    }
    void restart() override {}
    void close() override {
        if (!closed) log_->push_back("udp");
        closed = true;
    }
    std::vector<std::pair<Bytes, bool>> sent;
    PacketListener listener;
    DownListener down;
    bool closed = false;

private:
    CloseLog log_;
};

// A device that never opens.
class BrokenDevice final : public VoiceDevice {
public:
    void open(bool, bool, EventHandler) override { throw ClassicVoiceError(ClassicVoiceError::Code::unavailable); }
    void close() override {}
    // The interface returns a reference, so a FIFO has to exist even though nothing here ever
    // fills it.
    VoiceSampleFIFO& capture() override { return fifo_; }
    bool play(ByteView) override { return false; }
    void setSpeaker(bool) override {}
    std::optional<bool> playingOnSpeaker() override { return std::nullopt; }
    void suspend() override {}

private:
    VoiceSampleFIFO fifo_{3200};
};

// A device that passes everything on and notes each call that may wait on
// a sound server (with the microphone asked for at an opening). While
// `refuseSpeaker` says so, the loudspeaker switch fails with the audio
// session's error, as the sound server's device may.
class NotingDevice final : public VoiceDevice {
public:
    using Note = std::function<void(const std::string& call, bool microphone)>;
    NotingDevice(std::shared_ptr<VoiceDevice> inner, Note note, std::function<bool()> refuseSpeaker = {})
        : inner_(std::move(inner)), note_(std::move(note)), refuseSpeaker_(std::move(refuseSpeaker)) {}
    void open(bool microphone, bool speaker, EventHandler event) override {
        // Noted before the call is passed on, here and in the methods below, so the attempt is on
        // record even if the inner device throws. capture and play are passed on without a note.
        note_("open", microphone);
        inner_->open(microphone, speaker, std::move(event));
    }
    void close() override {
        note_("close", false);
        inner_->close();
    }
    VoiceSampleFIFO& capture() override { return inner_->capture(); }
    bool play(ByteView frame) override { return inner_->play(frame); }
    void setSpeaker(bool on) override {
        note_("setSpeaker", false);
        // The predicate is asked at each switch, so a test can turn the refusal on or off during a
        // call. The first test covers the default, an empty function, which would throw if called.
        // A refused switch never reaches the inner device.
        if (refuseSpeaker_ && refuseSpeaker_()) {
            throw ClassicAudioSessionError(ClassicAudioSessionError::Code::override);
        }
        inner_->setSpeaker(on);
    }
    std::optional<bool> playingOnSpeaker() override {
        note_("playingOnSpeaker", false);
        return inner_->playingOnSpeaker();
    }
    void suspend() override {
        note_("suspend", false);
        inner_->suspend();
    }

private:
    std::shared_ptr<VoiceDevice> inner_;
    Note note_;
    std::function<bool()> refuseSpeaker_;
};

inline const std::set<std::string> allFeatures{"call-audio-1", "call-relay-1", "call-speaker-1",
                                               "call-udp-retry-1", "video-call-1", "screen-share-1"};
inline const std::set<std::string> baseFeatures{"call-audio-1", "call-relay-1", "call-speaker-1"};

class VoiceCallTest : public MailboxTest {
protected:
    // The close log and the clock must exist before rebuild, which puts the clock into the
    // settings and whose fakes take the log. The base SetUp comes first because the channel and
    // the account are its work.
    void SetUp() override {
        MailboxTest::SetUp();
        closes = std::make_shared<std::vector<std::string>>();
        voiceClock = std::make_shared<FakeVoiceClock>();
        // Answers the mailbox's "call" request. callRefusal is read per request, so a test can set
        // it after SetUp and needs no rebuild. The reply's fields are parsed from its own line,
        // which keeps the two in agreement.
        channel->handlers["call"] = [this](const ChannelRequest& request, const std::optional<Bytes>&) {
            if (callRefusal) throw refused(*callRefusal);
            (void)request;
            Reply reply;
            reply.line = bytesOf(R"({"pair":")" + callPair + R"(","secret":")" + std::string(64, 'e') + "\"}");
            reply.fields = StrictJSON::object(reply.line, 32);
            return reply;
        };
        rebuild();
    }
    void TearDown() override {
        // Closing the lines fails any read still waiting, so the coroutine behind it can end
        // before the base fixture is torn down.
        for (const auto& line : lines) line->close();
        MailboxTest::TearDown();
    }

    // The mailbox again, with the call network of this fixture.
    void rebuild() {
        if (mailbox) run(mailbox->stop());
        ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, channel, store, 65536, 1 << 20,
                               ClassicCloudAccess::disabled, false);
        scope = session.voiceScope;
        ClassicMailboxSettings settings;
        settings.clock = clock;
        settings.developer = TrustRules::Developer{developerLogin, {}};
        settings.voiceClock = voiceClock;
        settings.voiceNetwork = network();
        mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
    }

    // The lambdas capture the fixture, not copies of its fields, so each switch counts with the
    // value it has when the mailbox calls, for instance at the second dial rather than at SetUp.
    ClassicVoiceNetwork network() {
        ClassicVoiceNetwork net;
        net.meeting = [this]() -> asio::awaitable<std::shared_ptr<ClassicVoiceRendezvous>> {
            // Thrown before anything is recorded, so a failed meeting adds to neither list and
            // routes[i] always belongs to meetings[i]. Without a grant the route entry is a null
            // pointer, not a gap.
            if (meetingFails) throw ChannelError(ChannelError::Code::closed);
            std::shared_ptr<ClassicVoiceRelayRoute> route;
            if (grant) route = std::make_shared<ClassicVoiceRelayRoute>("127.0.0.1", 4000, 1200, Bytes(16, 9));
            routes.push_back(route);
            meetings.push_back(std::make_shared<FakeRendezvous>(route, closes));
            co_return meetings.back();
        };
        net.authenticate = [this](std::shared_ptr<ClassicVoiceRendezvous>, UUID, bool server, VerifiedBundle expected,
                                  std::vector<std::string> features)
            -> asio::awaitable<std::shared_ptr<ClassicVoiceLine>> {
            // Recorded before the failure check, so a test can see what was announced and which
            // peer was expected even when authentication fails.
            announced = features;
            serverSide = server;
            expectedPeer = expected.fingerprint;
            if (authenticateFails) throw ChannelError(ChannelError::Code::closed);
            // The line copies peerFeatures here; a change made later affects the next line only.
            lines.push_back(std::make_shared<FakeLine>(peerFeatures, closes));
            co_return lines.back();
        };
        net.udp = [this](std::shared_ptr<ClassicVoiceRelayRoute>, std::shared_ptr<ClassicVoiceTrace>)
            -> asio::awaitable<std::shared_ptr<VoiceDatagramEndpoint>> {
            // Null is how this network says that no UDP path opened, as against an exception. It
            // is the default, so a test that wants UDP sets udpOpens first.
            if (!udpOpens) co_return nullptr;
            udps.push_back(std::make_shared<FakeUDP>(closes));
            co_return udps.back();
        };
        // Keeps copies of the call id, both key shares and the role, then builds the real engine
        // from the same values, so a test can check that the two sides' shares were not swapped.
        net.makeMedia = [this](ByteView id, ByteView callerShare, ByteView calleeShare, bool isCaller) {
            mediaInputs.push_back({Bytes(id.begin(), id.end()), Bytes(callerShare.begin(), callerShare.end()),
                                   Bytes(calleeShare.begin(), calleeShare.end()), isCaller});
            // The engine reads the same clock as the mailbox's timers, so one advance moves both.
            auto clockRead = [this] { return voiceClock->now; };
            auto makeDevice = [this]() -> std::shared_ptr<VoiceDevice> {
                // A broken device is returned bare: it adds nothing to `devices` and, without the
                // noting wrapper, nothing to `deviceCalls` or `openedOnStrand`.
                if (brokenDevice) return std::make_shared<BrokenDevice>();
                devices.push_back(std::make_shared<testing::WaveVoiceDevice>(
                    testing::waveFile(std::vector<std::int16_t>(3200, 100)), 3200, false));
                auto note = [this](const std::string& call, bool microphone) {
                    if (call == "open") openedOnStrand.push_back(ClassicMailboxProbe::onStrand(*mailbox));
                    // running_in_this_thread tells whether the call came from inside the running
                    // executor. Work posted to io gives true; work that releaseDevice runs
                    // directly from the test body gives false.
                    deviceCalls.push_back({call, io.get_executor().running_in_this_thread(), microphone});
                };
                return std::make_shared<NotingDevice>(devices.back(), note, [this] { return refuseSpeaker; });
            };
            auto media = ClassicVoiceMedia::make(io.get_executor(), id, callerShare, calleeShare, isCaller, false,
                                                 clockRead, makeDevice);
            // Device work leaves the engine through here. holdDevice is looked at when the work is
            // handed over, so setting it later does not hold back work already posted to io.
            media->setAside([this](std::function<void()> work) {
                if (holdDevice) {
                    heldDevice.push_back(std::move(work));
                } else {
                    asio::post(io, std::move(work));
                }
            });
            medias.push_back(media);
            return media;
        };
        return net;
    }

    std::shared_ptr<ClassicVoiceCall> call() const { return ClassicVoiceProbe::call(*mailbox); }
    std::optional<ClassicVoiceSnapshot> snapshot() { return runOne(mailbox->voiceSnapshot()); }
    std::shared_ptr<FakeLine> line() const { return lines.empty() ? nullptr : lines.back(); }

    // Moves the call clock and runs what became ready.
    void advance(std::uint64_t nanoseconds) {
        voiceClock->advance(nanoseconds);
        settle();
    }
    // The product is cut to whole nanoseconds: 0.5 becomes 500'000'000.
    void advanceSeconds(double seconds) { advance(static_cast<std::uint64_t>(seconds * 1e9)); }

    ServerEvent stateEvent(const std::string& state, const std::string& pair) {
        ServerEvent event;
        event.name = "call_state";
        event.line = bytesOf(R"({"pair":")" + pair + R"(","state":")" + state + "\"}");
        event.fields = StrictJSON::object(event.line, 32);
        return event;
    }
    ServerEvent ringEvent(const std::string& from, const std::string& pair) {
        ServerEvent event;
        event.name = "call";
        event.line = bytesOf(R"({"from":")" + from + R"(","pair":")" + pair + R"(","secret":")" +
                             std::string(64, 'f') + "\"}");
        event.fields = StrictJSON::object(event.line, 32);
        return event;
    }
    void deliver(const ServerEvent& event) { run(mailbox->receive(event)); }

    // Dials bob and takes the call to the given step.
    void dialToCalling(bool microphone = true) {
        run(mailbox->dialVoice("bob", microphone));
        deliver(stateEvent("ready", callPair));
        advance(50'000'000);
        ASSERT_TRUE(line());
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::calling);
    }
    // The offer's "call_id".
    std::string wireID() const { return *call()->wireID; }
    // `rest` is raw JSON members without a leading comma, which is added here. In offer and answer
    // `extra` goes in as it stands, so there the caller writes the comma.
    std::string signal(const std::string& type, const std::string& rest = "") const {
        return R"({"call_id":")" + wireID() + R"(","type":")" + type + "\"" + (rest.empty() ? "" : "," + rest) + "}";
    }
    std::string offer(const std::string& id, const std::string& extra = "") const {
        return R"({"call_id":")" + id + R"(","key_share":")" + std::string(64, '7') +
               R"(","type":"call_offer","udp_port":0)" + extra + "}";
    }
    // Built on wireID(), so it fits only once this side has its call on the wire. The share is all
    // '8' where the offer's is all '7', which lets a test tell caller from callee in mediaInputs.
    std::string answer(const std::string& extra = "") const {
        return R"({"call_id":")" + wireID() + R"(","key_share":")" + std::string(64, '8') +
               R"(","type":"call_answer","udp_port":0)" + extra + "}";
    }
    // Rings this side from bob and delivers the offer.
    void ringToIncoming(const std::string& id = std::string(32, '3'), const std::string& extra = "") {
        deliver(ringEvent("bob", callPair));
        ASSERT_TRUE(line());
        line()->push(offer(id, extra));
        settle();
        ASSERT_EQ(call()->phase(), ClassicVoicePhase::incoming);
    }
    // Counts the requests named `op` that the channel has seen. With a `state` given, each of
    // those must have a string "state" field; left empty, the field is not looked at.
    std::size_t requests(const std::string& op, const std::string& state = "") const {
        return static_cast<std::size_t>(std::count_if(channel->seen.begin(), channel->seen.end(), [&](const SeenRequest& r) {
            if (r.op != op) return false;
            return state.empty() || *r.fields.at("state").stringValue() == state;
        }));
    }

    // Runs the device work held so far here, outside the executor, as a
    // sound server that answers at last; then lets the mailbox go on.
    void releaseDevice() {
        // Cleared before the loop, so device work that the held work sets off is posted to io and
        // not queued behind it.
        holdDevice = false;
        while (!heldDevice.empty()) {
            std::function<void()> work = std::move(heldDevice.front());
            heldDevice.pop_front();
            work();
        }
        settle();
    }

    // Hangs up the current call and lets the final signal's watchdog run.
    void hangUp() {
        bool done = false;
        asio::co_spawn(io, mailbox->endVoice(call()->id()), [&](std::exception_ptr) { done = true; });
        settle();
        if (!done) advance(1'000'000'000ULL);
        ASSERT_TRUE(done);
    }

    std::string developerLogin = "qel_developer";
    std::string callPair = std::string(64, 'b');
    std::optional<std::string> callRefusal;
    bool meetingFails = false;
    bool authenticateFails = false;
    bool grant = false;
    bool udpOpens = false;
    bool brokenDevice = false;
    // The devices refuse the loudspeaker switch.
    bool refuseSpeaker = false;
    // For each device opened, whether it was opened on the mailbox's strand.
    std::vector<bool> openedOnStrand;
    // While set, the engines' device work waits in heldDevice, as behind a
    // sound server that does not answer.
    bool holdDevice = false;
    std::deque<std::function<void()>> heldDevice;
    struct DeviceCall {
        std::string call;
        bool onExecutor;  // on a thread running the mailbox's executor
        bool microphone;  // of an opening
    };
    std::vector<DeviceCall> deviceCalls;
    std::set<std::string> peerFeatures = baseFeatures;
    std::vector<std::string> announced;
    bool serverSide = false;
    std::string expectedPeer;
    struct MediaInput {
        Bytes id, callerShare, calleeShare;
        bool isCaller;
    };
    std::vector<MediaInput> mediaInputs;
    CloseLog closes;
    std::shared_ptr<FakeVoiceClock> voiceClock;
    std::shared_ptr<ClassicVoiceScope> scope;
    std::vector<std::shared_ptr<ClassicVoiceRelayRoute>> routes;
    std::vector<std::shared_ptr<FakeRendezvous>> meetings;
    std::vector<std::shared_ptr<FakeLine>> lines;
    std::vector<std::shared_ptr<FakeUDP>> udps;
    // Holding the engines here keeps them alive after the mailbox lets go of them, so a test can
    // look at one once its call has ended.
    std::vector<std::shared_ptr<ClassicVoiceMedia>> medias;
    // The devices beneath the noting wrappers, which the test steps directly.
    std::vector<std::shared_ptr<testing::WaveVoiceDevice>> devices;
};

}  // namespace qel::test
