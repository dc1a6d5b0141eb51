/*
 * Tests build a Device, whose account actor connects through FakeClassicServer::connect() and is
 * handed a FakeChannel. A request on an open channel is logged in `seen`, offered to a hook,
 * perhaps parked, and otherwise answered from the in-memory accounts. FakeAccountClock stands
 * still until a test moves it, and CachedKeyWork shares derived keys between tests. Channels and
 * the connect function refer back to the server without owning it, so the server and the
 * io_context must outlive the Devices that use them. The remaining helpers run coroutines and turn
 * the errors they end with into values a test can compare.
 */
#pragma once

// An in-process classic server behind fake channels, a settable clock, a
// memoising password derivation and a temporary account directory, so that
// the account actor runs its real code against substitutes.

#include "../QELAccountKeysTests/TestSupport.h"
#include "QELAccountKeys/Backend.h"
#include "QELAccountKeys/ClassicPassword.h"
#include "QELAccountKeys/Vault.h"
#include "QELLetters/Persona.h"
#include "QELWire/Secret.h"
#include "QELActor/Actor.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Registration/ClassicRegistrationError.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"
#include "SyncRun.h"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "TestPaths.h"

namespace qel::testing {

// The last argument of setenv is 0, so a value already in the environment wins over the built-in
// path.
inline void useWordList() { ::setenv("QEL_PHRASE_WORDS", QEL_PHRASE_WORDS_FILE, 0); }

// A fresh folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qel-classic-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it needs a mutable string and why
        // path_ is taken from the pattern only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Seconds since 1970 set by the test; sleepers wake when advanced past their time.
class FakeAccountClock : public ClassicAccountClock {
public:
    std::uint64_t unixSeconds() override { return seconds; }
    asio::awaitable<void> sleep(std::uint64_t nanoseconds) override {
        // The wake time is fixed when the sleep begins, on the monotonic count. With slept_ at 10
        // and a sleep of 5, the sleeper is due once slept_ reaches 15.
        const std::uint64_t until = slept_ + nanoseconds;
        auto install = [this, until](Continuation<std::monostate> c) { sleepers_.emplace_back(until, std::move(c)); };
        co_await suspend<std::monostate>(std::move(install));
    }
    // Moves the monotonic time on by `nanoseconds` (and the wall clock with it).
    void advance(std::uint64_t nanoseconds) {
        slept_ += nanoseconds;
        // Only whole seconds reach the wall clock: advancing by 1'500'000'000 adds 1 to `seconds`,
        // while slept_ takes the full amount.
        seconds += nanoseconds / 1'000'000'000ULL;
        // Due sleepers are moved out before any is resumed. A resumed coroutine may call sleep()
        // again at once, and that append to sleepers_ would invalidate the iterator if it happened
        // inside the loop.
        std::vector<Continuation<std::monostate>> due;
        for (auto it = sleepers_.begin(); it != sleepers_.end();) {
            if (it->first <= slept_) {
                due.push_back(std::move(it->second));
                it = sleepers_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& c : due) c.resume({});
    }
    std::size_t sleeping() const {
        std::size_t n = 0;
        // An entry leaves the list only when advance() passes its time, so one that has ended some
        // other way can still be here. Counting pending continuations leaves those out.
        for (const auto& s : sleepers_) n += s.second.pending() ? 1 : 0;
        return n;
    }

    // Public so that a test can set the wall clock by itself, without waking any sleeper.
    std::uint64_t seconds = 1'700'000'000;

private:
    std::uint64_t slept_ = 0;
    std::vector<std::pair<std::uint64_t, Continuation<std::monostate>>> sleepers_;
};

// The real derivation, once per login and password in the whole test run.
class CachedKeyWork : public ClassicKeyWork {
public:
    asio::awaitable<std::shared_ptr<ClassicPassword>> password(std::string login, SecretText password) override {
        // Counts requests made through the interface, cache hits included. Direct uses of
        // derive(), as in addAccount(), are not counted.
        ++calls;
        co_return derive(login, std::string(password.view()));
    }
    static std::shared_ptr<ClassicPassword> derive(const std::string& login, const std::string& password) {
        static std::mutex lock;
        static std::map<std::pair<std::string, std::string>, std::shared_ptr<ClassicPassword>> cache;
        // Held during the derivation too, so two threads asking for the same pair cannot both do
        // the work. The static cache hands the same object to every caller, so no test may alter
        // what it gets.
        std::lock_guard hold(lock);
        auto& slot = cache[{login, password}];
        if (!slot) slot = std::make_shared<ClassicPassword>(login, password);
        return slot;
    }
    int calls = 0;
};

inline Reply replyOf(std::string_view json, std::optional<Bytes> body = std::nullopt) {
    Reply reply;
    reply.line = bytesOf(json);
    // The fields are parsed from the very bytes kept in `line`, so the two cannot disagree.
    reply.fields = StrictJSON::object(reply.line, StrictJSON::frameDepth);
    reply.body = std::move(body);
    return reply;
}

// The code and the retry time are set directly on the Refusal; the attached reply line says only
// that the request was not ok.
inline ChannelError refusal(std::string code, std::optional<std::int64_t> retryAfter = std::nullopt) {
    Refusal r;
    r.code = std::move(code);
    r.retryAfter = retryAfter;
    r.reply = replyOf(R"({"ok":false})");
    return ChannelError(std::move(r));
}

// One request as the server saw it.
struct SeenRequest {
    std::string op;
    // Holds the secret members as well, merged in by FakeChannel::request().
    CanonicalValue::Object fields;
    std::optional<Bytes> body;
    std::int64_t limit;
    ChannelPriority priority;
    // The number of the channel, which is also its index in FakeClassicServer::channels.
    int connection;
};

class FakeClassicServer;

// A channel to the fake server; close() fails the request waiting on it.
class FakeChannel : public ServersChannel, public std::enable_shared_from_this<FakeChannel> {
public:
    FakeChannel(FakeClassicServer& server, int number) : server_(server), number_(number) {}
    std::shared_ptr<EventBuffer> events() const override { return buffer_; }
    asio::awaitable<Reply> request(ChannelRequest request, std::optional<Bytes> body, std::int64_t limit,
                                   ChannelPriority priority) override;
    using ServersChannel::request;
    void close() override {
        closed = true;
        // The member is emptied before the continuation fails, because failing it may run code
        // that comes back to this channel. `closed` is already set by then, so a new request from
        // that code is rejected.
        auto parked = std::exchange(parked_, {});
        if (parked) parked.fail(ChannelError(ChannelError::Code::closed));
    }
    // Parks the current request until release() or close().
    void park(Continuation<Reply> c) { parked_ = std::move(c); }
    bool parkedNow() const { return parked_.pending(); }

    bool closed = false;
    // Sign-in belongs to the channel, not the account: register, login and resume set it, and the
    // operations below the "auth" check in answer() depend on it.
    std::optional<std::string> login;  // the signed-in login
    // Set by resume; logout erases this token from the account.
    std::optional<Bytes> device;
    int number() const { return number_; }

private:
    FakeClassicServer& server_;
    int number_;
    std::shared_ptr<EventBuffer> buffer_ = std::make_shared<EventBuffer>(16, 65536);
    Continuation<Reply> parked_;
};

// The classic server's accounts in memory, answering as the stand does.
class FakeClassicServer {
public:
    struct Account {
        std::string auth;
        Bytes wrapPW;
        Bytes wrapSeed;
        Bytes recovery;
        // 0 means that no vault has been stored. Each accepted vault_put raises it by exactly one.
        std::int64_t rev = 0;
        Bytes vault;
        std::optional<Bytes> bundle;
        std::set<std::string> devices;  // hex tokens
    };
    // What a hook decides for one request: answer normally (nothing), or reply or refuse instead.
    using Outcome = std::variant<std::monostate, Reply, ChannelError>;
    using Hook = std::function<Outcome(const SeenRequest&)>;

    std::set<std::string> features{"users-1", "client-version-1"};
    std::int64_t chunk = 1048576;
    std::int64_t blob = 33554432;
    std::optional<std::int64_t> ttsChars = 5000;
    std::map<std::string, Account> accounts;
    std::vector<SeenRequest> seen;
    std::vector<std::shared_ptr<FakeChannel>> channels;
    // Keyed by operation. A hook stays in place for every later request of that operation until
    // the test removes it, unlike an entry in `stall`, which is used up.
    std::map<std::string, Hook> hooks;
    // Operations whose next request waits until released or its channel closes.
    std::multiset<std::string> stall;
    // The channel holding the parked request; a test may close it or call release(). There is one
    // slot for the channel, request and continuation together, so settle one stalled request
    // before another stalls.
    std::shared_ptr<FakeChannel> stalled;
    int connects = 0;
    std::optional<ClassicAccountError> connectFailure;

    // The returned function captures `this`, so it must not be called after the server is gone.
    ClassicConnect connect() {
        return [this]() -> asio::awaitable<ClassicLink> {
            // Counted before the failure check, so failed attempts count too. They create no
            // channel: after one failure and two successes `connects` is 3 and the channel numbers
            // are 0 and 1.
            ++connects;
            if (connectFailure) throw *connectFailure;
            auto channel = std::make_shared<FakeChannel>(*this, static_cast<int>(channels.size()));
            channels.push_back(channel);
            ClassicLink link;
            link.channel = channel;
            link.features = features;
            link.attachmentChunk = chunk;
            link.attachmentLimit = blob;
            link.advertisedTTSChars = ttsChars;
            co_return link;
        };
    }

    // The ops seen, in order.
    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const auto& s : seen) out.push_back(s.op);
        return out;
    }
    std::size_t count(std::string_view op) const {
        std::size_t n = 0;
        for (const auto& s : seen) n += s.op == op ? 1 : 0;
        return n;
    }
    // Searches from the newest request. The pointer refers into `seen`, so the next recorded
    // request may invalidate it.
    const SeenRequest* last(std::string_view op) const {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
            if (it->op == op) return &*it;
        }
        return nullptr;
    }
    // Answers the parked request normally.
    void release() {
        // Clearing the slot first makes a second release() do nothing, and lets the resumed code
        // stall a new request.
        auto channel = std::exchange(stalled, nullptr);
        if (!channel) return;
        Continuation<Reply> c = std::move(parkedContinuation_);
        const SeenRequest request = parkedRequest_;
        try {
            // The answer is worked out now, not when the request was parked, so it reflects
            // whatever happened to the accounts in between. The hook is not asked again.
            c.resume(answer(*channel, request));
        } catch (...) {
            // A refusal thrown by answer() goes to the waiting coroutine as its error instead of
            // escaping into the test.
            c.fail(std::current_exception());
        }
    }

    // An account made as a registration would make it; returns its key.
    AccountKey addAccount(const std::string& login, const std::string& password, std::uint64_t created) {
        auto keys = CachedKeyWork::derive(login, password);
        AccountKey key = AccountKey::generate();
        Account account;
        account.auth = std::string(std::string_view(keys->proof()));
        account.wrapPW = keys->wrap(key, login);
        Bytes text = Persona::newClassicVault(login, created);
        // The last argument matches the rev stored below; change the two together.
        account.vault = Vault::seal(text, key, login, 1);
        // The plain vault text is no longer needed once sealed.
        Secret::wipe(text);
        account.rev = 1;
        accounts[login] = account;
        return key;
    }

    Reply answer(FakeChannel& channel, const SeenRequest& r);

private:
    friend class FakeChannel;
    // A missing member and one that is not a string both read as empty, so a login without "auth"
    // ends in an ordinary refusal rather than an exception from the lookup.
    static std::string text(const SeenRequest& r, const char* key) {
        const auto found = r.fields.find(key);
        if (found == r.fields.end() || !found->second.stringValue()) return {};
        return *found->second.stringValue();
    }
    // `extra` is pasted before the closing brace, so it must be empty or start with a comma. With
    // `,"wrap_pw":"ab"` the reply is {"ok":true,"device":"…","wrap_pw":"ab"}.
    Reply issueDevice(FakeChannel& channel, const std::string& login, std::string_view extra) {
        const std::string token = Hex::encode(Backend::random(32));
        Account& account = accounts[login];
        // A new token displaces the old one, so a resume with the earlier token is then denied.
        account.devices.clear();  // one device at a time
        account.devices.insert(token);
        channel.login = login;
        return replyOf(R"({"ok":true,"device":")" + token + "\"" + std::string(extra) + "}");
    }

    Continuation<Reply> parkedContinuation_;
    SeenRequest parkedRequest_;
};

// Refusals are thrown, not returned. Operations fall into two groups: register, recover_start,
// login and resume work on a fresh channel, and the rest need the login one of them left on the
// channel. recover_start leaves none.
inline Reply FakeClassicServer::answer(FakeChannel& channel, const SeenRequest& r) {
    if (r.op == "register") {
        const std::string login = text(r, "login");
        // Checked before anything is stored, so a duplicate registration leaves the existing
        // account untouched.
        if (accounts.contains(login)) throw refusal("taken");
        Account account;
        account.auth = text(r, "auth");
        account.wrapPW = Hex::decode(text(r, "wrap_pw"));
        account.wrapSeed = Hex::decode(text(r, "wrap_seed"));
        account.recovery = Hex::decode(text(r, "recovery"));
        accounts[login] = account;
        return issueDevice(channel, login, "");
    }
    if (r.op == "recover_start") {
        const auto found = accounts.find(text(r, "login"));
        // An unknown login and a wrong recovery value give the same refusal, as they do for login
        // and resume.
        if (found == accounts.end() || Hex::encode(found->second.recovery) != text(r, "recovery")) {
            throw refusal("denied");
        }
        return replyOf(R"({"ok":true,"wrap_seed":")" + Hex::encode(found->second.wrapSeed) + "\"}");
    }
    if (r.op == "login") {
        const std::string login = text(r, "login");
        const auto found = accounts.find(login);
        if (found == accounts.end() || found->second.auth != text(r, "auth")) throw refusal("denied");
        const std::string wrap = Hex::encode(found->second.wrapPW);
        for (auto& other : channels) {
            // Signing in elsewhere closes the login's other channels, which also fails a request
            // parked on one of them. The current channel is skipped because it still has to carry
            // the reply.
            if (other.get() != &channel && other->login == login) other->close();
        }
        return issueDevice(channel, login, R"(,"wrap_pw":")" + wrap + "\"");
    }
    if (r.op == "resume") {
        const auto found = accounts.find(text(r, "login"));
        if (found == accounts.end() || !found->second.devices.contains(text(r, "device"))) throw refusal("denied");
        channel.login = text(r, "login");
        channel.device = Hex::decode(text(r, "device"));
        return replyOf(R"({"ok":true})");
    }
    // The order matters: an unknown operation on a channel that is not signed in is refused with
    // "auth", and only a signed-in one gets "unknown_op".
    if (!channel.login) throw refusal("auth");
    Account& account = accounts[*channel.login];
    if (r.op == "logout") {
        if (channel.device) account.devices.erase(Hex::encode(*channel.device));
        return replyOf(R"({"ok":true})");
    }
    if (r.op == "vault_get") {
        return replyOf(R"({"ok":true,"rev":)" + std::to_string(account.rev) + "}",
                       account.rev == 0 ? Bytes{} : account.vault);
    }
    if (r.op == "vault_put") {
        const auto rev = r.fields.at("rev").integerValue();
        // Writers must name the next revision. With rev 1 stored, a put of 2 is taken; repeating
        // 2, or sending 4, is refused as stale and changes nothing.
        if (!rev || *rev != account.rev + 1) throw refusal("stale");
        account.rev = *rev;
        account.vault = *r.body;
        return replyOf(R"({"ok":true})");
    }
    if (r.op == "keys_get") {
        // The login comes from the request, so a signed-in user can fetch another account's
        // bundle, whereas keys_put writes only the channel's own.
        const auto found = accounts.find(text(r, "login"));
        if (found == accounts.end() || !found->second.bundle) throw refusal("unknown");
        return replyOf(R"({"ok":true})", *found->second.bundle);
    }
    if (r.op == "keys_put") {
        account.bundle = *r.body;
        return replyOf(R"({"ok":true})");
    }
    if (r.op == "transcribe_ticket" || r.op == "speak_ticket") {
        return replyOf(r.op == "speak_ticket" ? R"({"ok":true,"ticket":"kt1.abc.def"})"
                                              : R"({"ok":true,"ticket":"kt1.abc.def"})");
    }
    throw refusal("unknown_op");
}

inline asio::awaitable<Reply> FakeChannel::request(ChannelRequest request, std::optional<Bytes> body,
                                                   std::int64_t limit, ChannelPriority priority) {
    // Rejected before recording, so requests on a closed channel do not show up in `seen`.
    if (closed) throw ChannelError(ChannelError::Code::closed);
    SeenRequest seen{request.op(), request.fields(), std::move(body), limit, priority, number_};
    // The server reads the secret members like any other string.
    for (const auto& [key, text] : request.secretFields()) seen.fields[key] = CanonicalValue(std::string_view(text));
    // Recorded before the hook runs, so refused, stalled and failed requests are logged as well,
    // and a hook finds its own request last in the list.
    server_.seen.push_back(seen);
    if (const auto hook = server_.hooks.find(seen.op); hook != server_.hooks.end()) {
        FakeClassicServer::Outcome outcome = hook->second(seen);
        if (auto* reply = std::get_if<Reply>(&outcome)) {
            // The size limit holds for hooked replies as for normal ones. A body of exactly
            // `limit` bytes passes; one byte more fails.
            if (reply->body && std::int64_t(reply->body->size()) > limit) throw ChannelError(ChannelError::Code::tooLarge);
            co_return *reply;
        }
        // An outcome of monostate matches neither branch and falls through to the stall check and
        // the normal answer.
        if (auto* error = std::get_if<ChannelError>(&outcome)) throw *error;
    }
    if (auto found = server_.stall.find(seen.op); found != server_.stall.end()) {
        // Erasing by iterator removes a single entry, so an operation inserted twice stalls its
        // next two requests.
        server_.stall.erase(found);
        server_.stalled = shared_from_this();
        server_.parkedRequest_ = seen;
        // Kept in the coroutine frame, so the channel survives while its request is parked even if
        // its other owners let go.
        auto self = shared_from_this();
        auto install = [this, self](Continuation<Reply> c) {
            // Both sides get a copy of the continuation: the server's is used by release(), the
            // channel's by close().
            server_.parkedContinuation_ = c;
            park(std::move(c));
        };
        co_return co_await suspend<Reply>(std::move(install));
    }
    Reply reply = server_.answer(*this, seen);
    if (reply.body && std::int64_t(reply.body->size()) > limit) throw ChannelError(ChannelError::Code::tooLarge);
    co_return reply;
}

// The disk, with writes of chosen file names failing.
class FaultyFiles : public ClassicFiles {
public:
    bool exists(const std::filesystem::path& item) override { return disk.exists(item); }
    Bytes read(const std::filesystem::path& file) override { return disk.read(file); }
    void write(const std::filesystem::path& file, ByteView bytes, ChatFileProtection protection) override {
        // Matches the bare file name in any folder. It throws before the disk is touched, so the
        // earlier contents stay, and it keeps failing until the test takes the name out of
        // failWrites.
        if (failWrites.contains(file.filename().string())) throw std::system_error(EIO, std::generic_category());
        disk.write(file, bytes, protection);
    }
    void remove(const std::filesystem::path& file) override { disk.remove(file); }
    void createDirectories(const std::filesystem::path& folder) override { disk.createDirectories(folder); }
    void protect(const std::filesystem::path& item, ChatFileProtection protection) override {
        disk.protect(item, protection);
    }
    void excludeFromBackup(const std::filesystem::path& item) override { disk.excludeFromBackup(item); }
    std::shared_ptr<ChatFileAttributes> chatAttributes() override { return disk.chatAttributes(); }

    DiskClassicFiles disk;
    std::set<std::string> failWrites;
};

// A coroutine started in the background and what it ended with.
template <class T>
struct Started {
    bool done = false;
    // Null when the coroutine ended normally, so look at it only once `done` is true.
    std::exception_ptr error;
};

// The work makes progress only while something runs `io`, such as runUntil(). The handler shares
// ownership of the state, so the caller may drop its pointer early. A result value is discarded;
// only the end and the error are kept.
template <class T>
std::shared_ptr<Started<T>> start(asio::io_context& io, asio::awaitable<T> work) {
    auto state = std::make_shared<Started<T>>();
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(io, std::move(work), [state](std::exception_ptr e) {
            state->done = true;
            state->error = e;
        });
    } else {
        asio::co_spawn(io, std::move(work), [state](std::exception_ptr e, T) {
            state->done = true;
            state->error = e;
        });
    }
    return state;
}

// Runs handlers until `until` holds (at most a few seconds).
template <class Until>
void runUntil(asio::io_context& io, Until until) {
    io.restart();
    for (int i = 0; i < 100000 && !until(); ++i) {
        // An io_context stops when it runs out of work and then runs nothing until restarted.
        // Restarting here lets the loop pick up work posted later.
        if (io.stopped()) io.restart();
        io.run_one_for(std::chrono::milliseconds(5));
    }
    // ASSERT_TRUE returns only from this function, so after a failure the calling test carries on.
    ASSERT_TRUE(until());
}

// Empty both when there was no error and when it was of another type, so an empty result alone
// does not prove success.
inline std::optional<ClassicAccountError::Code> accountCode(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ClassicAccountError& e) {
        return e.code();
    } catch (...) {
        return std::nullopt;
    }
}

// An account directory on disk with an in-memory keychain.
struct LocalFixture {
    TempDir dir;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::shared_ptr<FaultyFiles> files = std::make_shared<FaultyFiles>();
    std::filesystem::path root() const { return dir.path() / "root"; }
    // Each call builds a new ClassicLocal over the same folder, keychain and files, so a second
    // one finds what the first left behind.
    ClassicLocal local() const {
        return ClassicLocal(root(), keychain, "org.qel.ios.classic.test.7443",
                            std::make_shared<FileInstallMarker>(root() / "installed", std::vector<std::filesystem::path>{}),
                            files);
    }
};

// One device: its own directory, keychain and account actor against a fake server.
struct Device {
    // Passing the same clock to two devices puts them on one timeline; without one, each device
    // gets its own.
    Device(asio::io_context& io, FakeClassicServer& server, std::shared_ptr<FakeAccountClock> sharedClock = nullptr,
           std::optional<CloudNodeRegistry> registry = std::nullopt, bool stand = false)
        : clock(sharedClock ? std::move(sharedClock) : std::make_shared<FakeAccountClock>()),
          keyWork(std::make_shared<CachedKeyWork>()),
          io_(io) {
        ClassicAccount::Services services{clock, keyWork, nullptr};
        account = ClassicAccount::create(io.get_executor(), fixture.local(), stand, registry, server.connect(), services);
    }
    // The lock cancels the hourly task sleeping on the fake clock.
    ~Device() { runToEnd(io_, account->lock()); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    LocalFixture fixture;
    std::shared_ptr<FakeAccountClock> clock;
    std::shared_ptr<CachedKeyWork> keyWork;
    std::shared_ptr<ClassicAccount> account;

private:
    asio::io_context& io_;
};

// The error a finished coroutine threw, as an account error.
template <class T>
std::optional<ClassicAccountError> accountError(asio::io_context& io, asio::awaitable<T> work) {
    try {
        (void)runToEnd(io, std::move(work));
    } catch (const ClassicAccountError& e) {
        return e;
    } catch (const std::exception& e) {
        // An error of another type fails the test here, since the empty result would otherwise
        // look like success.
        ADD_FAILURE() << "another error: " << e.what();
        return std::nullopt;
    }
    return std::nullopt;
}

inline ClassicAccountError::Code codeOf(const std::optional<ClassicAccountError>& e) {
    // No error reads as `limit`, so a test expecting `limit` must also check that the optional
    // holds a value.
    return e ? e->code() : ClassicAccountError::Code::limit;
}

// How a finished coroutine ended: "none", or the kind and name of its error
// ("registration.taken", "account.busy", "other.…").
inline std::string errorName(asio::io_context& io, asio::awaitable<void> work) {
    try {
        runToEnd(io, std::move(work));
    } catch (const ClassicRegistrationError& e) {
        return std::string("registration.") + e.what();
    } catch (const ClassicAccountError& e) {
        return std::string("account.") + e.what();
    } catch (const std::exception& e) {
        return std::string("other.") + e.what();
    }
    return "none";
}

}  // namespace qel::testing
