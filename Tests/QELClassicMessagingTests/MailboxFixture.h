#pragma once

// A mailbox over substitutes: an account session holding a real opened
// vault, a server channel that answers from a script, a clock whose sleeps
// the test ends, and a real chat store in a fresh folder.

#include "QELAccountHello/StrictJSON.h"
#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/Vault.h"
#include "QELAccountKeys/VaultSession.h"
#include "QELActor/Actor.h"
#include "QELChatStore/ChatStore.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Receiving/ClassicFrameLine.h"
#include "QELLetters/Payload.h"
#include "QELLetters/Persona.h"
#include "QELLetters/SealedLetter.h"
#include "QELWire/Binary.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

// Lets go the lock holds a test took through the probe and left behind.
void dropProbeHolds(const ClassicMailbox* mailbox);

inline constexpr std::int64_t startMS = 1'700'000'000'000;

// The account session: one session, one opened vault and its borrow.
class FakeAccount final : public ClassicMailboxAccount {
public:
    FakeAccount(std::string login, Bytes plain) : login_(std::move(login)), key_(AccountKey::generate()), vault_(login_) {
        setVault(plain);
    }

    UUID id{{1, 2, 3}};
    bool locked = false;
    int updates = 0;

    asio::awaitable<UUID> currentSession() override {
        ++asks;
        if (holding) {
            auto install = [this](Continuation<bool> c) { waiting.push_back(c); };
            auto op = suspend<bool>(std::move(install));
            co_await std::move(op);
        }
        if (locked) throw ClassicAccountError(ClassicAccountError::Code::locked);
        co_return id;
    }
    // While holding, every question for the session waits.
    void release() {
        holding = false;
        auto all = std::move(waiting);
        waiting.clear();
        for (auto& c : all) c.resume(true);
    }
    bool holding = false;
    int asks = 0;
    std::vector<Continuation<bool>> waiting;
    asio::awaitable<void> vaultAccess(UUID session, VaultBody body) override {
        if (onVaultAccess) onVaultAccess();
        if (locked || !(session == id)) throw ClassicAccountError(ClassicAccountError::Code::locked);
        std::optional<Bytes> plain = vault_.vault();
        const std::shared_ptr<VaultBorrow> borrow = vault_.borrow(key_);
        body(*plain, borrow);
        co_return;
    }
    asio::awaitable<void> updateVault(UUID session, VaultChange change) override {
        if (locked || !(session == id)) throw ClassicAccountError(ClassicAccountError::Code::locked);
        const Bytes before = plain();
        const Bytes after = change(before);
        if (after != before) {
            ++updates;
            setVault(after);
        }
        co_return;
    }

    Bytes plain() const { return *vault_.vault(); }
    nlohmann::json document() const {
        const Bytes bytes = plain();
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    }
    void setVault(ByteView plain) {
        ++rev_;
        const Bytes sealed = Vault::seal(plain, key_, login_, rev_);
        vault_.open(key_, sealed, rev_);
    }
    void setDocument(const nlohmann::json& document) { setVault(bytesOf(document.dump())); }
    // Every borrow handed out so far stops being current.
    void endBorrow() { vault_.endBorrowing(); }
    // Told of every vault access, before it is answered.
    std::function<void()> onVaultAccess;

private:
    std::string login_;
    AccountKey key_;
    VaultSession vault_;
    std::int64_t rev_ = 0;
};

// One request as the channel saw it.
struct SeenRequest {
    std::string op;
    CanonicalValue::Object fields;
    std::optional<Bytes> body;
    std::int64_t limit = 0;
    ChannelPriority priority = ChannelPriority::service;
};

// A server channel answering from a script; its events come from the test.
class FakeChannel final : public ServersChannel {
public:
    using Handler = std::function<Reply(const ChannelRequest&, const std::optional<Bytes>&)>;

    FakeChannel() : events_(std::make_shared<EventBuffer>(4096, 64u << 20)) {}
    // A buffer of other bounds, before anything is pushed or read.
    void bound(std::size_t count, std::size_t bytes) { events_ = std::make_shared<EventBuffer>(count, bytes); }

    std::shared_ptr<EventBuffer> events() const override { return events_; }
    asio::awaitable<Reply> request(ChannelRequest request, std::optional<Bytes> body, std::int64_t limit,
                                   ChannelPriority priority) override {
        seen.push_back({request.op(), request.fields(), body, limit, priority});
        if (beforeRequest) beforeRequest(request);
        if (suspendEach) {
            // A round trip of its own: the caller's cancellation may land here.
            const auto executor = co_await asio::this_coro::executor;
            auto install = [executor](Continuation<bool> c) { asio::post(executor, [c] { c.resume(true); }); };
            auto trip = suspend<bool>(std::move(install));
            co_await std::move(trip);
        }
        if (parking.contains(request.op())) {
            auto install = [this](Continuation<bool> c) { parked.push_back(std::move(c)); };
            auto op = suspend<bool>(std::move(install));
            co_await std::move(op);
        }
        if (request.writeAuthorization()) {
            bool written = false;
            request.writeAuthorization()->submitWhileAuthorized([&] {
                written = true;
                writes.push_back(request.op());
            });
            if (!written) throw ChannelError(ChannelError::Code::closed);
        }
        if (auto handler = handlers.find(request.op()); handler != handlers.end()) {
            co_return handler->second(request, body);
        }
        co_return Reply{};
    }
    void close() override { events_->finish(); }

    void push(ServerEvent event) { events_->push(std::move(event)); }
    std::vector<std::int64_t> acks() const {
        std::vector<std::int64_t> out;
        for (const SeenRequest& r : seen) {
            if (r.op == "ack") out.push_back(*r.fields.at("seq").integerValue());
        }
        return out;
    }
    std::size_t count(const std::string& op) const {
        return static_cast<std::size_t>(
            std::count_if(seen.begin(), seen.end(), [&](const SeenRequest& r) { return r.op == op; }));
    }

    // Requests of these operations wait for their answer until answerParked().
    void answerParked() {
        auto all = std::move(parked);
        parked.clear();
        for (auto& c : all) c.resume(true);
    }
    std::set<std::string> parking;
    std::vector<Continuation<bool>> parked;
    // Every request waits for a turn of the context before its answer.
    bool suspendEach = false;

    std::map<std::string, Handler> handlers;
    std::function<void(const ChannelRequest&)> beforeRequest;
    std::vector<SeenRequest> seen;
    // The operations of the requests written under their write authorisation.
    std::vector<std::string> writes;

private:
    std::shared_ptr<EventBuffer> events_;
};

// A clock that stands still; sleeps wait until the test ends them.
class FakeClock final : public ClassicMailboxClock {
public:
    struct Sleep {
        std::int64_t ms;
        Continuation<bool> continuation;
    };

    std::int64_t nowMS() override { return now; }
    asio::awaitable<void> sleep(std::int64_t milliseconds) override {
        auto install = [this, milliseconds](Continuation<bool> c) { sleeps.push_back({milliseconds, c}); };
        auto onCancel = [](Continuation<bool>& c) { c.fail(std::system_error(asio::error::operation_aborted)); };
        auto op = suspend<bool>(std::move(install), std::move(onCancel));
        co_await std::move(op);
    }
    // The sleeps still waiting, in the order they began.
    std::vector<std::int64_t> pending() const {
        std::vector<std::int64_t> out;
        for (const Sleep& s : sleeps) {
            if (s.continuation.pending()) out.push_back(s.ms);
        }
        return out;
    }
    // Ends every waiting sleep of exactly `ms`.
    void fire(std::int64_t ms) {
        for (Sleep& s : sleeps) {
            if (s.ms == ms && s.continuation.pending()) s.continuation.resume(true);
        }
    }

    std::int64_t now = startMS;
    std::vector<Sleep> sleeps;
};

// An account with its vault and bundle.
struct Person {
    std::string login;
    Bytes vault;
    VerifiedBundle bundle;

    explicit Person(std::string name) : login(std::move(name)), vault(Persona::newClassicVault(login, created)) {
        Persona persona(vault);
        bundle = persona.bundle(static_cast<std::uint64_t>(startMS / 1000));
    }
    // A direct letter from this person to `to`, sealed at `at`.
    std::pair<Bytes, Bytes> seal(const Person& to, ByteView payload, std::int64_t at = startMS) const {
        Persona persona(vault);
        return SealedLetter::seal(persona, to.bundle, payload, static_cast<std::uint64_t>(at));
    }
    static constexpr std::uint64_t created = 1'699'990'000;
};

inline ServerEvent letterEvent(std::int64_t seq, const std::string& kind, std::optional<std::string> from,
                               std::optional<Bytes> body, std::optional<std::int64_t> at = startMS) {
    ClassicFrameLine::Letter letter;
    letter.seq = seq;
    letter.kind = kind;
    letter.from = std::move(from);
    letter.at = at;
    if (body) letter.blob = static_cast<std::int64_t>(body->size());
    ServerEvent event;
    event.name = "letter";
    event.line = ClassicFrameLine::write(letter);
    event.fields = StrictJSON::object(event.line, 32);
    event.body = std::move(body);
    return event;
}

inline Reply okReply() { return Reply{}; }
inline Reply bodyReply(Bytes body) {
    Reply reply;
    reply.body = std::move(body);
    return reply;
}
inline ChannelError refused(std::string code, std::optional<std::int64_t> retryAfter = std::nullopt) {
    Refusal refusal;
    refusal.code = std::move(code);
    refusal.retryAfter = retryAfter;
    return ChannelError(refusal);
}

inline std::filesystem::path freshFolder() {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                          : std::filesystem::temp_directory_path();
    std::string pattern = (base / "qel-mailbox-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
}

class MailboxTest : public ::testing::Test {
protected:
    MailboxTest() : alice("alice"), bob("bob"), carol("carol") {}

    void SetUp() override {
        folder = freshFolder();
        openStore();
        account = std::make_shared<FakeAccount>(alice.login, alice.vault);
        channel = std::make_shared<FakeChannel>();
        clock = std::make_shared<FakeClock>();
        bundles[bob.login] = bob.bundle.raw;
        bundles[carol.login] = carol.bundle.raw;
        channel->handlers["keys_get"] = [this](const ChannelRequest& request, const std::optional<Bytes>&) {
            const std::string login = *request.fields().at("login").stringValue();
            if (!bundles.contains(login)) throw refused("unknown");
            return bodyReply(bundles.at(login));
        };
        build();
    }
    void TearDown() override {
        dropProbeHolds(mailbox.get());
        if (mailbox) run(mailbox->stop());
        mailbox.reset();
        if (store) runOne(store->close());
        store.reset();
        settle();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void openStore() {
        ChatStoreFiles files;
        files.directory = folder / "store";
        const asio::any_io_executor executor = storeApart ? storeIO.get_executor() : io.get_executor();
        store = runOne(ChatStore::open(executor, files, ChatStoreKeys{"alice", Bytes(32, 7)}));
    }
    void build() {
        ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, channel, store, 65536, 1 << 20,
                               ClassicCloudAccess::disabled, false);
        ClassicMailboxSettings settings;
        settings.clock = clock;
        settings.developer = TrustRules::Developer{"qel_developer", {}};
        mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
    }

    // Runs everything queued until nothing is left to do.
    // Coroutines parked on the fake clock, the event buffer or the lock keep
    // the context from running out of work, so only what is ready is run.
    // A store of its own context runs one step at a time, each once the
    // mailbox's side has run out of work; whenStoreWaits, once set, runs at
    // the first such moment, before the store's next step.
    void settle() {
        for (;;) {
            do {
                io.restart();
            } while (io.poll() > 0);
            if (whenStoreWaits) std::exchange(whenStoreWaits, nullptr)();
            storeIO.restart();
            if (storeIO.poll_one() == 0) break;
        }
    }
    template <class T>
    T runOne(asio::awaitable<T> work) {
        std::exception_ptr failure;
        std::optional<T> result;
        asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T value) {
            failure = e;
            if (!e) result = std::move(value);
        });
        settle();
        if (failure) std::rethrow_exception(failure);
        if (!result) throw std::runtime_error("the step did not finish");
        return std::move(*result);
    }
    void run(asio::awaitable<void> work) {
        std::exception_ptr failure;
        bool done = false;
        asio::co_spawn(io, std::move(work), [&](std::exception_ptr e) {
            failure = e;
            done = true;
        });
        settle();
        if (failure) std::rethrow_exception(failure);
        if (!done) throw std::runtime_error("the step did not finish");
    }
    // The error a step throws, as a pointer (null when it succeeded).
    std::exception_ptr failureOf(asio::awaitable<void> work) {
        try {
            run(std::move(work));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Pins `peer`'s key in the vault's contact book (not a contact).
    void pinInVault(const Person& peer, bool contact = false) {
        nlohmann::json document = account->document();
        document["contacts"][peer.login] = {
            {"fp", peer.bundle.fingerprint}, {"verified", false}, {"proved", false}, {"confirmed", false}};
        if (contact) document["contacts"][peer.login]["contact"] = true;
        account->setDocument(document);
    }

    // A direct text letter from `from` to alice as a server event.
    ServerEvent textLetter(std::int64_t seq, const Person& from, const std::string& text,
                           std::int64_t at = startMS) {
        const Bytes payload = Payload::textBytes(text, LetterFeatures::classic(), std::nullopt);
        const auto [id, blob] = from.seal(alice, payload, at);
        lastID = id;
        return letterEvent(seq, "direct", from.login, blob);
    }

    std::vector<StoredMessage> recordsWith(const std::string& peer) {
        if (!runOne(store->chatExists(peer))) return {};
        const ChatID chat = runOne(store->chatID(peer));
        return runOne(store->chatPage(chat, std::nullopt)).records;
    }

    asio::io_context io;
    // The store's own context, with storeApart set before SetUp: a store
    // write the mailbox has asked for waits there while the test acts.
    asio::io_context storeIO;
    bool storeApart = false;
    std::function<void()> whenStoreWaits;
    std::filesystem::path folder;
    Person alice;
    Person bob;
    Person carol;
    std::map<std::string, Bytes> bundles;
    std::shared_ptr<ChatStore> store;
    std::shared_ptr<FakeAccount> account;
    std::shared_ptr<FakeChannel> channel;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<ClassicMailbox> mailbox;
    Bytes lastID;
};

}  // namespace qel::test

namespace qel {

// Reaches the mailbox's own steps for the tests that need them.
struct ClassicMailboxProbe {
    // Takes the mailbox lock and keeps its hold until leave(); holds taken
    // this way are let go in the order they were handed out.
    static asio::awaitable<void> enter(ClassicMailbox& m) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self]() -> asio::awaitable<void> {
            auto entering = self->enter();
            FifoHold hold = co_await std::move(entering);
            holds()[self.get()].push_back(std::move(hold));
        });
        co_await std::move(op);
    }
    static asio::awaitable<void> leave(ClassicMailbox& m) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self]() -> asio::awaitable<void> {
            auto& mine = holds()[self.get()];
            if (!mine.empty()) mine.pop_front();
            co_return;
        });
        co_await std::move(op);
    }
    // The sender's flush, the held-letter pass and the kept-frame replay,
    // each as a task of the caller (its cancellation reaches them).
    static asio::awaitable<void> flush(ClassicMailbox& m) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self]() -> asio::awaitable<void> { co_await self->flush(); });
        co_await std::move(op);
    }
    static asio::awaitable<void> releaseHeld(ClassicMailbox& m) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self]() -> asio::awaitable<void> { co_await self->releaseHeld(); });
        co_await std::move(op);
    }
    static asio::awaitable<void> replayKept(ClassicMailbox& m) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self]() -> asio::awaitable<void> { co_await self->replayKeptFrames(); });
        co_await std::move(op);
    }
    // A channel author's keys and a vault change of the channels, each under
    // the lock as the channel desk asks for them.
    static asio::awaitable<void> channelKeys(ClassicMailbox& m, std::string login) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, login = std::move(login)]() -> asio::awaitable<void> {
            (void)co_await self->channelKeys(login);
        });
        co_await std::move(op);
    }
    static asio::awaitable<void> saveChannel(ClassicMailbox& m, ClassicMailbox::ChannelEdit edit) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, edit = std::move(edit)]() -> asio::awaitable<void> {
            co_await self->saveChannel(edit);
        });
        co_await std::move(op);
    }
    // The key step of a call placed to `peer`, as the call's own task takes
    // it, here as a task of the caller (its cancellation is the call's task
    // cancelled): the call is the mailbox's, and its own task never starts.
    static asio::awaitable<void> voiceKeys(ClassicMailbox& m, std::string peer) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, peer = std::move(peer)]() -> asio::awaitable<void> {
            auto call = std::make_shared<ClassicVoiceCall>(peer, false, true, self->voiceClock_->uptimeNanos());
            self->session_.voiceScope->reserve(call->id());
            self->voice_ = call;
            (void)co_await self->keysForVoice(call);
        });
        co_await std::move(op);
    }
    // The session's one call, to or from `peer`, standing in `phase`; its
    // task never starts. A live one holds the session's call slot, as the
    // mailbox's own do; an earlier call set this way gives it back.
    static std::shared_ptr<ClassicVoiceCall> placeCall(ClassicMailbox& m, std::string peer, ClassicVoicePhase phase) {
        if (m.voice_) m.session_.voiceScope->release(m.voice_->id());
        auto call = std::make_shared<ClassicVoiceCall>(std::move(peer), phase == ClassicVoicePhase::incoming, true,
                                                       m.voiceClock_->uptimeNanos());
        call->view.phase = phase;
        call->visible = true;
        if (phase != ClassicVoicePhase::ended) m.session_.voiceScope->reserve(call->id());
        m.voice_ = call;
        return call;
    }
    // One pass of the group work with a roster ask queued for `group`, as
    // a task of the caller.
    static asio::awaitable<void> groupWork(ClassicMailbox& m, std::string group) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, group = std::move(group)]() -> asio::awaitable<void> {
            self->groupAskQueue_.insert(group);
            self->groupWorkAgain_ = true;
            std::shared_ptr<ClassicMailbox> held = self;
            co_await self->runGroupWork(held);
        });
        co_await std::move(op);
    }
    // The sender's upload step for one queued file, as a task of the caller.
    static asio::awaitable<void> upload(ClassicMailbox& m, OutgoingDraft draft, VerifiedBundle recipient) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, draft = std::move(draft), recipient = std::move(recipient)]()
                                   -> asio::awaitable<void> { co_await self->uploadIfNeeded(draft, recipient); });
        co_await std::move(op);
    }
    static bool lockHeld(const ClassicMailbox& m) { return m.lock_.held(); }
    static bool onStrand(const ClassicMailbox& m) { return m.strand_.running_in_this_thread(); }
    static std::size_t lockWaiting(const ClassicMailbox& m) { return m.lock_.waiting(); }
    static bool slotHeld(const ClassicMailbox& m) { return m.channelSlot_.held(); }
    static std::size_t slotWaiting(const ClassicMailbox& m) { return m.channelSlot_.waiting(); }
    static asio::awaitable<void> retry(ClassicMailbox& m, std::int64_t at) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self, at]() -> asio::awaitable<void> {
            self->retry(at);
            co_return;
        });
        co_await std::move(op);
    }
    static asio::awaitable<void> wake(ClassicMailbox& m) {
        auto self = m.shared_from_this();
        auto op = m.onStrandDo([self]() -> asio::awaitable<void> {
            self->wake();
            co_return;
        });
        co_await std::move(op);
    }
    static std::optional<std::int64_t> retryDeadline(const ClassicMailbox& m) { return m.retryDeadline_; }
    static std::size_t deferred(const ClassicMailbox& m) { return m.deferredLetters_.size(); }
    // What the letters the held pass keeps back hold, as the channel counts it.
    static std::size_t deferredHeld(const ClassicMailbox& m) {
        std::size_t held = 0;
        for (const ServerEvent& letter : m.deferredLetters_) held += letter.heldBytes();
        return held;
    }
    static std::size_t acksOwed(const ClassicMailbox& m) { return m.acksOwed_.size(); }
    static std::size_t deferredWaiters(const ClassicMailbox& m) { return m.deferredWaiters_.size(); }
    static bool asideWaiting(const ClassicMailbox& m) { return m.asideWaiter_.pending(); }
    // What the letters set aside while their senders are looked up hold.
    static std::size_t asideHeld(const ClassicMailbox& m) {
        std::size_t held = 0;
        for (const auto& [peer, letters] : m.aside_) {
            for (const ServerEvent& letter : letters) held += letter.heldBytes();
        }
        return held;
    }
    static bool heldPassDone(const ClassicMailbox& m) { return m.heldPassDone_; }
    // A live canvas room that was never started: it holds `scope` under `id`
    // and its stream goes nowhere.
    static std::shared_ptr<ClassicCanvasRoom> canvasRoom(asio::any_io_executor executor, UUID id = UUID{{9}},
                                                         std::shared_ptr<ClassicVoiceScope> scope = nullptr) {
        struct Nowhere final : ChannelTransport {
            asio::awaitable<std::optional<Bytes>> read() override { co_return std::nullopt; }
            asio::awaitable<void> write(Bytes) override { co_return; }
            void close() override {}
        };
        ClassicCanvasRoom::Setup setup{id,
                                       std::string(32, '0'),
                                       Secret(Bytes(32, 1)),
                                       VerifiedBundle{},
                                       VerifiedBundle{},
                                       CanvasSigningKey::generate(),
                                       Bytes(16, 2),
                                       StrictJSONObject{},
                                       std::make_shared<Nowhere>(),
                                       scope ? std::move(scope) : std::make_shared<ClassicVoiceScope>(),
                                       std::make_shared<VaultBorrow>(),
                                       nullptr};
        return ClassicCanvasRoom::make(std::move(executor), std::move(setup));
    }
    // A live room holds the session's canvas slot, as the mailbox's own do.
    static void openCanvas(ClassicMailbox& m, std::shared_ptr<ClassicCanvasRoom> room) {
        const std::shared_ptr<ClassicVoiceScope>& slot = m.session_.canvasScope;
        if (m.sharedCanvas_) slot->release(m.sharedCanvas_->id());
        if (room) slot->reserve(room->id());
        m.sharedCanvas_ = std::move(room);
    }
    static void openCanvas(ClassicMailbox& m) { openCanvas(m, canvasRoom(m.strand().get_inner_executor())); }
    static bool canvasOpen(const ClassicMailbox& m) { return m.sharedCanvas_ != nullptr; }

    static void dropHolds(const ClassicMailbox* m) { holds().erase(m); }

private:
    static std::map<const ClassicMailbox*, std::deque<FifoHold>>& holds() {
        static std::map<const ClassicMailbox*, std::deque<FifoHold>> kept;
        return kept;
    }
};

}  // namespace qel

inline void qel::test::dropProbeHolds(const ClassicMailbox* mailbox) { ClassicMailboxProbe::dropHolds(mailbox); }
