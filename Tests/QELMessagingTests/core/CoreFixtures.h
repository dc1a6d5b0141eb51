/*
 * Assembles a MessagingCore whose servers, links, channels, timer, randomness, login and
 * background work are scripted and record what the core asks of them. CoreHarness puts these parts
 * into a MessagingEnvironment; the core then dials the opener, gets a link, starts a channel on it
 * and sends requests, which the ServerScript for that server decides how to answer. Requests that
 * a script holds stay parked until the test answers them or the channel closes. Coroutines advance
 * only while the harness drains its io_context, and virtual time moves when a test calls advance.
 */
#pragma once

// Scripted servers, links and channels for the messaging core, and a timer
// on virtual time, so the core's loop runs single-threaded under the test.

#include "MessagingFixtures.h"

#include "QELAccountKeys/Vault.h"
#include "QELAccountTLS/AccountTLSError.h"
#include "QELChannel/EventBuffer.h"
#include "QELMessaging/adapters/SystemMessaging.h"
#include "QELMessaging/core/MessagingCore.h"
#include "QELWire/WireError.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::test {

// Sleeps end when the test moves the clock past them.
class VirtualTimer final : public MessagingTimer {
public:
    // One parked sleep: its absolute deadline in virtual seconds and the continuation that ends
    // it.
    struct Sleeper {
        double due;
        Continuation<bool> continuation;
    };
    asio::awaitable<void> sleep(double seconds) override {
        // Recorded before the early return, so zero and negative requests show up in `asked` too.
        asked.push_back(seconds);
        if (onStrand) askedOnStrand.push_back(onStrand());
        // Written as a negated comparison so that NaN also returns at once, along with zero and
        // negative values; none of these becomes a sleeper.
        if (!(seconds > 0)) co_return;
        // The deadline is absolute: a 5 second sleep asked at time 10 is due at 15, however the
        // clock moves in between.
        const double due = now + seconds;
        auto install = [this, due](Continuation<bool> c) { sleepers.push_back({due, c}); };
        auto waiting = suspend<bool>(std::move(install));
        co_await std::move(waiting);
    }
    // The earliest pending deadline not after `limit`.
    std::optional<double> nextDue(double limit) {
        std::optional<double> best;
        for (const Sleeper& s : sleepers) {
            // Entries whose continuation is no longer pending may still be in the list, and the
            // clock must not stop for them.
            if (s.continuation.pending() && s.due <= limit && (!best || s.due < *best)) best = s.due;
        }
        return best;
    }
    // The clock is set first, so resumed code sees the new time. The loop walks a copy and the due
    // entries are erased beforehand, because a resumed coroutine may sleep again and append to
    // `sleepers` during the loop. Entries that are no longer pending are swept out on the same
    // occasion.
    void fireUpTo(double time) {
        now = time;
        auto due = sleepers;
        std::erase_if(sleepers, [&](const Sleeper& s) { return s.due <= time || !s.continuation.pending(); });
        for (Sleeper& s : due) {
            if (s.due <= time) s.continuation.resume(true);
        }
    }
    // Counts pending continuations and not list entries, since ended sleeps stay in the list until
    // the next fireUpTo.
    std::size_t pending() const {
        return static_cast<std::size_t>(
            std::count_if(sleepers.begin(), sleepers.end(), [](const Sleeper& s) { return s.continuation.pending(); }));
    }

    double now = 0;
    std::vector<double> asked;
    // Whether each sleep was asked on the core's strand, when set.
    std::function<bool()> onStrand;
    std::vector<bool> askedOnStrand;
    std::vector<Sleeper> sleepers;
};

class StepRandom final : public MessagingRandom {
public:
    // A fixed midpoint makes any value computed from it repeatable.
    double unit() override { return 0.5; }
    // Fills the result with the number of the draw, so the first draw is all 1s, the second all
    // 2s, and neighbouring draws differ. The cast wraps after 255, and a negative count gives no
    // bytes.
    Bytes bytes(std::int64_t count) override {
        ++drawn;
        return Bytes(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), static_cast<std::uint8_t>(drawn));
    }
    int drawn = 0;
};

// What one scripted server answers.
struct ServerScript {
    std::vector<std::string> features{"servers-1"};
    // The greeting body; nothing for a reply without one.
    std::optional<std::string> greeting;
    // Refusal codes of the logins, one per login in order; "" accepts.
    std::vector<std::string> logins;
    // Attached to every scripted login refusal; unset means the refusal carries no delay.
    std::optional<std::int64_t> retryAfter;
    // A hold flag wins over the other answers for its request: the request parks until the test
    // calls answer or the channel closes.
    bool holdHello = false;
    bool holdLogin = false;
    bool holdList = false;
    // Applies to servers_get and update_revoked alike, and only when holdList is off.
    bool listTimesOut = false;
    std::optional<std::string> listBody;
    bool refuseConnect = false;
};

inline Reply answerWith(std::optional<Bytes> body) {
    Reply reply;
    reply.body = std::move(body);
    return reply;
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class ScriptedChannel final : public ServersChannel, public std::enable_shared_from_this<ScriptedChannel> {
public:
    // The script is kept by reference, so it must outlive the channel, and a test can edit it to
    // change how an open channel answers its next requests.
    ScriptedChannel(std::string serverID, ServerScript& script)
        : server(std::move(serverID)), script_(script), buffer_(std::make_shared<EventBuffer>(64, 1 << 20)) {}

    std::shared_ptr<EventBuffer> events() const override { return buffer_; }
    asio::awaitable<Reply> request(ChannelRequest request, std::optional<Bytes> body, std::int64_t,
                                   ChannelPriority) override {
        const std::string op = request.op();
        // Noted before the closed check, so attempts on a closed channel are listed as well.
        ops.push_back(op);
        if (closed) throw ChannelError(ChannelError::Code::closed);
        if (op == "hello") {
            if (script_.holdHello) co_return co_await hold(op);
            co_return answerWith(script_.greeting ? std::optional(textBytes(*script_.greeting)) : std::nullopt);
        }
        if (op == "login") {
            if (script_.holdLogin) co_return co_await hold(op);
            // The count belongs to this channel, so a new connection starts again at the first
            // code. With one code in the list, the first login is refused and the second accepted.
            // A held login does not use up a code.
            const std::size_t index = logins++;
            const std::string code = index < script_.logins.size() ? script_.logins[index] : "";
            if (!code.empty()) {
                Refusal refusal;
                refusal.code = code;
                refusal.retryAfter = script_.retryAfter;
                throw ChannelError(refusal);
            }
            co_return answerWith(std::nullopt);
        }
        if (op == "servers_get" || op == "update_revoked") {
            if (script_.holdList) co_return co_await hold(op);
            if (script_.listTimesOut) throw ChannelError(ChannelError::Code::timeout);
            co_return answerWith(script_.listBody ? std::optional(textBytes(*script_.listBody)) : std::nullopt);
        }
        if (op == "servers_put") {
            // A put without a body is recorded as empty bytes, so the size of `puts` still equals
            // the number of answered puts.
            puts.push_back(body.value_or(Bytes{}));
            co_return answerWith(std::nullopt);
        }
        if (op == "logout") {
            // A logout is held whatever the script says, so it ends only through answer or close.
            co_return co_await hold(op);
        }
        throw ChannelError(ChannelError::Code::protocol);
    }
    void close() override {
        // Makes repeated closes harmless: the buffer is finished and the held requests are failed
        // once.
        if (closed) return;
        // Set before the held requests fail, so whatever they wake finds the channel closed.
        closed = true;
        buffer_->finish();
        for (auto& [op, c] : held) c.fail(ChannelError(ChannelError::Code::closed));
        held.clear();
    }

    void push(const std::string& name, StrictJSONObject fields = {}) {
        buffer_->push(ServerEvent{name, textBytes(name), std::move(fields), std::nullopt});
    }
    // Ends the event stream as a server closing the connection would.
    void hangUp() { close(); }
    // Ends the oldest held request for `op`. The entry is removed before it is resumed, because
    // the woken code may send another request that is held and so change the list. Without an
    // error, `reply` must have a value.
    void answer(const std::string& op, std::optional<Reply> reply, std::exception_ptr error = nullptr) {
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (it->first != op) continue;
            auto c = it->second;
            held.erase(it);
            if (error) {
                c.fail(error);
            } else {
                c.resume(*reply);
            }
            return;
        }
        ADD_FAILURE() << "no held " << op;
    }
    bool holds(const std::string& op) const {
        return std::any_of(held.begin(), held.end(), [&](const auto& h) { return h.first == op; });
    }

    std::string server;
    std::vector<std::string> ops;
    std::vector<Bytes> puts;
    // Parked requests, oldest first; the same op may appear more than once.
    std::vector<std::pair<std::string, Continuation<Reply>>> held;
    std::size_t logins = 0;
    bool closed = false;

private:
    // Suspends the request and stores its continuation under the op, where answer, holds and close
    // look for it.
    asio::awaitable<Reply> hold(const std::string& op) {
        auto install = [this, op](Continuation<Reply> c) { held.emplace_back(op, c); };
        auto waiting = suspend<Reply>(std::move(install));
        co_return co_await std::move(waiting);
    }

    ServerScript& script_;
    std::shared_ptr<EventBuffer> buffer_;
};

class ScriptedLink final : public MessagingLink {
public:
    ScriptedLink(std::string serverID, ServerScript& script) : id(std::move(serverID)), script_(script) {}
    int port() const override { return 443; }
    // The pin is built from the id, "pin-s1" for s1, and so matches the one CoreHarness writes
    // into the target.
    asio::awaitable<AccountTLSPeer> verifiedPeer() override { co_return AccountTLSPeer{"TLS1.3", "pin-" + id}; }
    asio::awaitable<StartedChannel> startChannel() override {
        // Each start makes a fresh channel with its own login count and replaces the one
        // remembered here.
        channel = std::make_shared<ScriptedChannel>(id, script_);
        co_return StartedChannel{channel, script_.features};
    }
    // Counts the calls, so a test can notice repeated closes. The channel is not closed along with
    // the link.
    void close() override { ++closed; }

    std::string id;
    std::shared_ptr<ScriptedChannel> channel;
    int closed = 0;

private:
    ServerScript& script_;
};

class ScriptedOpener final : public ChannelOpener {
public:
    asio::awaitable<std::shared_ptr<MessagingLink>> connect(MessagingTarget target) override {
        // Recorded before a refusal, so `dialled` includes failed attempts while `links` holds
        // just the connections that were made.
        dialled.push_back(target.id);
        if (onStrand) dialledOnStrand.push_back(onStrand());
        // An id without a script gets a default one here: it connects, but its hello is answered
        // without a greeting. The map keeps its entries in place, so the reference handed to the
        // link stays valid when others are added.
        ServerScript& script = servers[target.id];
        if (script.refuseConnect) throw AccountTLSError(AccountTLSError::Code::connection);
        auto link = std::make_shared<ScriptedLink>(target.id, script);
        links.push_back(link);
        co_return link;
    }
    // Searches from the newest link and passes over links on which no channel was started; null
    // when there is none.
    std::shared_ptr<ScriptedChannel> lastChannel(const std::string& id) const {
        for (auto it = links.rbegin(); it != links.rend(); ++it) {
            if ((*it)->id == id && (*it)->channel) return (*it)->channel;
        }
        return nullptr;
    }

    std::map<std::string, ServerScript> servers;
    std::vector<std::string> dialled;
    std::vector<std::shared_ptr<ScriptedLink>> links;
    // Whether each connect was asked on the core's strand, when set.
    std::function<bool()> onStrand;
    std::vector<bool> dialledOnStrand;
};

class ScriptedTargets final : public TargetSource {
public:
    TargetList targets() override { return list; }
    Bytes acceptTransport(const MessagingTarget& target, int, const AccountTLSPeer&) override {
        if (onAccept) onAccept(target);
        // Makes the answer depend on the server: 32 copies of the last character of its id, so '2'
        // for s2. The id must not be empty.
        return Bytes(32, static_cast<std::uint8_t>(target.id.back()));
    }
    void sessionEstablished(const std::string& server) override { established.push_back(server); }
    // Runs inside each acceptTransport, before it answers; may throw.
    std::function<void(const MessagingTarget&)> onAccept;
    bool listChanged(const std::string& server, const MessagingTarget&, int, ByteView) override {
        // True for every server except those a test has put into `dropped`.
        return !dropped.count(server);
    }

    TargetList list{TargetList::Targets{}};
    std::vector<std::string> established;
    std::set<std::string> dropped;
};

// A greeting body "greeting:<id>" verifies as server <id>; anything else fails.
class ScriptedGreetings final : public GreetingVerifier {
public:
    VerifiedGreeting verify(ByteView greeting, const MessagingTarget&, int, ByteView nonce, ByteView tls) override {
        const std::string text(greeting.begin(), greeting.end());
        if (text.rfind("greeting:", 0) != 0) throw WireError::signature;
        VerifiedGreeting out;
        // The prefix is nine characters long, so "greeting:s1" leaves "s1".
        out.server = text.substr(9);
        // The nonce and TLS values come straight from the arguments, so the verified greeting
        // agrees with the caller's own.
        out.nonce = Bytes(nonce.begin(), nonce.end());
        out.tls = Bytes(tls.begin(), tls.end());
        out.features = {"updates-2"};
        return out;
    }
};

class ScriptedLogin final : public DeviceLogin {
public:
    PreparedLogin prepare(const std::string&, const VerifiedGreeting&, std::int64_t, DeviceKeyStore&) override {
        // Counted before a scripted failure is thrown, so `prepared` covers failed attempts too.
        ++prepared;
        if (failure) std::rethrow_exception(failure);
        return PreparedLogin{ChannelRequest("login"), std::nullopt, 4096, std::nullopt};
    }
    void accepted(const Reply&) override { ++accepts; }
    int prepared = 0;
    int accepts = 0;
    std::exception_ptr failure;
};

class ScriptedListSync final : public ListSync {
public:
    ListSyncPlan plan(const VerifiedGreeting&) override {
        // A plain runtime_error, so that a test can see how the core copes with an error outside
        // its own types.
        if (failPlan) throw std::runtime_error("no plan");
        return next;
    }
    // A missing file is recorded as an empty optional, so the size of the list equals the number
    // of calls.
    void revocations(const std::optional<Bytes>& file) override { revocationFiles.push_back(file); }
    ListReceipt received(ByteView, const VerifiedGreeting&) override {
        ++receipts;
        return receipt;
    }
    ListSyncPlan next{ListSyncPlan::Nothing{}};
    bool failPlan = false;
    ListReceipt receipt = ListReceipt::nothing;
    std::vector<std::optional<Bytes>> revocationFiles;
    int receipts = 0;
};

class ScriptedPath final : public NetworkPathSource {
public:
    void start(std::function<void(NetworkPathState)> onChange) override {
        ++started;
        // Kept so that a test can report a network change by calling `changed`; stop() leaves it
        // in place.
        changed = std::move(onChange);
    }
    std::optional<NetworkPathState> current() const override { return state; }
    void stop() override { ++stopped; }
    std::optional<NetworkPathState> state = NetworkPathState{true, "wifi"};
    std::function<void(NetworkPathState)> changed;
    int started = 0;
    int stopped = 0;
};

class RecordingWork final : public MessagingWork {
public:
    asio::awaitable<void> run(WorkContext context) override {
        // The saved context is how a test reaches what the core handed to its work, such as the
        // open chat store.
        runs.push_back(context);
        if (onStrand) ranOnStrand.push_back(onStrand());
        co_return;
    }
    asio::awaitable<void> receive(ServerEvent event, WorkContext context) override {
        received.push_back(event.name);
        if (onStrand) receivedOnStrand.push_back(onStrand());
        contexts.push_back(context);
        co_return;
    }
    asio::awaitable<void> flushReceipts(std::shared_ptr<ServersChannel> channel) override {
        // The cast holds because ScriptedLink creates nothing but ScriptedChannels. Noting whether
        // the channel is still open lets a test check that receipts are flushed before the close.
        flushedOpen.push_back(!std::static_pointer_cast<ScriptedChannel>(channel)->closed);
        if (onStrand) flushedOnStrand.push_back(onStrand());
        co_return;
    }
    std::vector<WorkContext> runs;
    std::vector<std::string> received;
    std::vector<WorkContext> contexts;
    std::vector<bool> flushedOpen;
    // Whether run and receive ran on the core's strand, when set.
    std::function<bool()> onStrand;
    std::vector<bool> ranOnStrand;
    std::vector<bool> receivedOnStrand;
    std::vector<bool> flushedOnStrand;
};

// One core over scripted servers s1, s2, s3 and a real chat store on disk.
class CoreHarness {
public:
    explicit CoreHarness(std::vector<std::string> ids = {"s1", "s2", "s3"})
        : account("alice"),
          opener(std::make_shared<ScriptedOpener>()),
          timer(std::make_shared<VirtualTimer>()),
          random(std::make_shared<StepRandom>()),
          targets(std::make_shared<ScriptedTargets>()),
          greetings(std::make_shared<ScriptedGreetings>()),
          login(std::make_shared<ScriptedLogin>()),
          listSync(std::make_shared<ScriptedListSync>()),
          path(std::make_shared<ScriptedPath>()),
          work(std::make_shared<RecordingWork>()) {
        // The process id and this counter together keep the directories of parallel processes and
        // of several harnesses apart; leftovers under the same name are removed first.
        static int counter = 0;
        directory = std::filesystem::temp_directory_path() /
                    ("qel-core-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        {
            const AccountKey key = AccountKey::generate();
            // Copied while the key is at hand, so a test can later compare against its raw bytes.
            accountKeyBytes = key.copyBytes();
            account.accountKeys->save(key, account.account);
        }
        TargetList::Targets found;
        for (const auto& id : ids) {
            // The pin and the greeting follow the patterns that ScriptedLink and ScriptedGreetings
            // use, so each listed server passes by default: s1 gets "pin-s1" and "greeting:s1".
            found.targets.push_back(MessagingTarget{id, id + ".example", {443}, {"pin-" + id}});
            opener->servers[id].greeting = "greeting:" + id;
        }
        found.listSeq = 3;
        targets->list = TargetList{found};
    }
    ~CoreHarness() {
        // The order matters: the shutdown needs the context to run, the core is released after it,
        // and a further drain runs what that leaves ready. The directory goes last, once the core
        // has let go of the store in it.
        if (core) {
            run(core->shutdown());
            drain();
        }
        core.reset();
        drain();
        std::filesystem::remove_all(directory);
    }

    MessagingEnvironment environment() {
        MessagingEnvironment env;
        env.opener = opener;
        env.timer = timer;
        env.random = random;
        env.stores = std::make_shared<SystemChatStoreOpener>(io.get_executor());
        env.work = work;
        // Like `daily` and `pageReader`, this is read once when the environment is made, so a test
        // has to set it before build or bringOnline.
        env.chatCommands = commands;
        env.daily = daily;
        env.chatNowMS = [] { return std::int64_t{1'700'000'000'000}; };
        env.chatPageReader = pageReader ? pageReader : MessagingEnvironment::PageReader(MessagingEnvironment::readStoredChatPage);
        auto self = this;
        // Runs when the core asks for its parts and reads the harness's members at that moment, so
        // a change to `noParts` or `vault` counts from the next call. It holds a raw pointer, so
        // the harness must outlive the core.
        env.parts = [self]() -> std::shared_ptr<MessagingParts> {
            if (self->noParts) throw MessagingError(MessagingError::Code::accountMismatch);
            MessagingParts::Members m;
            m.account = self->account.account;
            m.files.directory = self->directory;
            m.accountKeys = self->account.accountKeys;
            m.deviceKeys = self->account.deviceKeys;
            m.exit = self->account.exit;
            m.targets = self->targets;
            m.greetings = self->greetings;
            m.login = self->login;
            m.path = self->path;
            m.vault = self->vault;
            m.listSync = self->listSync;
            return std::make_shared<MessagingParts>(std::move(m));
        };
        return env;
    }
    void build() { core = MessagingCore::make(io.get_executor(), environment()); }

    void drain() {
        // Repeats until a round runs no handler, with at most 50 rounds. Suspended coroutines stay
        // parked, because polling does not wait for them.
        for (int i = 0; i < 50; ++i) {
            io.restart();
            if (io.poll() == 0) break;
        }
    }
    // Runs `op` while draining; the result when it ended.
    template <class T>
    std::optional<T> run(asio::awaitable<T> op) {
        // The state is shared with the completion handler because `op` may still be suspended
        // after the drain and end later, when this call has long returned. In that case the result
        // is empty; an exception thrown by `op` is rethrown here.
        auto result = std::make_shared<std::optional<T>>();
        auto failure = std::make_shared<std::exception_ptr>();
        auto done = std::make_shared<bool>(false);
        asio::co_spawn(io, std::move(op), [result, failure, done](std::exception_ptr e, T value) {
            *done = true;
            if (e) *failure = e;
            else *result = std::move(value);
        });
        drain();
        if (*failure) std::rethrow_exception(*failure);
        return *result;
    }
    // The same for work without a result: false means that it has not ended yet.
    bool run(asio::awaitable<void> op) {
        auto failure = std::make_shared<std::exception_ptr>();
        auto done = std::make_shared<bool>(false);
        asio::co_spawn(io, std::move(op), [failure, done](std::exception_ptr e) {
            *done = true;
            *failure = e;
        });
        drain();
        if (*failure) std::rethrow_exception(*failure);
        return *done;
    }
    // Starts `op` and leaves it running; whether it ended is in the flag.
    std::shared_ptr<bool> start(asio::awaitable<void> op, std::shared_ptr<std::exception_ptr> failure = nullptr) {
        auto done = std::make_shared<bool>(false);
        asio::co_spawn(io, std::move(op), [failure, done](std::exception_ptr e) {
            *done = true;
            // Without a place to put it, an exception from `op` is dropped.
            if (failure) *failure = e;
        });
        drain();
        return done;
    }
    // Moves virtual time forward, firing sleeps in order of their deadlines.
    void advance(double seconds) {
        const double target = timer->now + seconds;
        drain();
        // Fires one deadline at a time and drains in between, so a sleep begun by woken code still
        // counts if it falls due before the target. Advancing by 10 from 0 with a sleep due at 3
        // that is followed by one of 4 seconds stops at 3 and 7, then ends at 10.
        while (auto due = timer->nextDue(target)) {
            timer->fireUpTo(*due);
            drain();
        }
        // The last deadline may lie before the target, so the clock is moved the rest of the way.
        timer->now = target;
        drain();
    }
    // Builds the core and brings it online with s1.
    void bringOnline() {
        build();
        run(core->sceneActive());
        drain();
    }
    // Takes the kept events off the core's stream and returns the phases in order; the rest go to
    // `others`. Since it consumes them, a second call returns only what came in between.
    std::vector<MessagingPhase> phaseEvents() {
        std::vector<MessagingPhase> out;
        // Asks for kept events first, because a read of an empty stream would wait.
        while (core->events().kept() > 0) {
            auto next = run(core->events().next());
            if (!next || !*next) break;
            if (const auto* p = std::get_if<CoreEvent::Phase>(&(*next)->value)) out.push_back(p->phase);
            else others.push_back(std::move(**next));
        }
        return out;
    }

    // Declared first and so destroyed last, after the members that may still refer to it.
    asio::io_context io;
    AccountFixture account;
    std::filesystem::path directory;
    std::shared_ptr<ScriptedOpener> opener;
    std::shared_ptr<VirtualTimer> timer;
    std::shared_ptr<StepRandom> random;
    std::shared_ptr<ScriptedTargets> targets;
    std::shared_ptr<ScriptedGreetings> greetings;
    std::shared_ptr<ScriptedLogin> login;
    std::shared_ptr<ScriptedListSync> listSync;
    std::shared_ptr<ScriptedPath> path;
    std::shared_ptr<RecordingWork> work;
    std::shared_ptr<ChatsCommandHandler> commands;
    std::shared_ptr<DailyRoundWork> daily;
    std::shared_ptr<VaultSession> vault;
    bool noParts = false;
    MessagingEnvironment::PageReader pageReader;
    Bytes accountKeyBytes;
    std::shared_ptr<MessagingCore> core;
    // Grows with every phaseEvents call and is not cleared by it.
    std::vector<CoreEvent> others;
};

}  // namespace qel::test
