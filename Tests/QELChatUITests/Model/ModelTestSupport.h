#pragma once

// The client model against substitutes of its inputs: a clock whose sleeps
// the test releases one by one, desks and background time that record what
// the model asks of them, call snapshots the test pushes, a restore the
// test can hold, and accounts of their own (folder, in-memory keychain)
// on the model's runtime, with or without a real stand-in behind them.

#include "../../QELClassicAccountTests/LiveStandSupport.h"
#include "QELChatUI/Model/ClassicClientModel.h"
#include "QtWait.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::testing {

inline constexpr const char* modelPassword = "long enough password";

// Runs one operation on the runtime's thread and waits for its result.
template <class T>
T onRuntime(ClassicClientRuntime& runtime, asio::awaitable<T> work) {
    return asio::co_spawn(runtime.executor(), std::move(work), asio::use_future).get();
}

// Sleeps that last until the test wakes them. Every requested duration is
// kept in `requested`, in order.
class FakeClientClock final : public ClassicClientClock {
public:
    asio::awaitable<void> sleep(std::uint64_t nanoseconds) override {
        requested.push_back(nanoseconds);
        auto install = [this, nanoseconds](Continuation<bool> c) { sleepers_.push_back({nanoseconds, std::move(c)}); };
        co_await suspend<bool>(std::move(install));
    }
    // The durations of the sleeps still waiting, oldest first.
    std::vector<std::uint64_t> pending() const {
        std::vector<std::uint64_t> out;
        for (const auto& s : sleepers_) {
            if (s.wake.pending()) out.push_back(s.nanoseconds);
        }
        return out;
    }
    // Wakes the oldest waiting sleep of exactly this length.
    bool wake(std::uint64_t nanoseconds) {
        for (auto it = sleepers_.begin(); it != sleepers_.end(); ++it) {
            if (it->nanoseconds == nanoseconds && it->wake.pending()) {
                Continuation<bool> c = it->wake;
                sleepers_.erase(it);
                c.resume(true);
                return true;
            }
        }
        return false;
    }

    std::vector<std::uint64_t> requested;

private:
    struct Sleeper {
        std::uint64_t nanoseconds;
        Continuation<bool> wake;
    };
    std::deque<Sleeper> sleepers_;
};

inline constexpr std::uint64_t seconds(std::uint64_t s) { return s * 1'000'000'000ULL; }

// Desks that note every call in one shared log, and hand back the tasks the
// test gave them.
struct DeskLog {
    std::vector<std::string> calls;
    std::shared_ptr<ClassicTask> noteTask;
    std::shared_ptr<ClassicTask> speechTask;
    std::vector<std::shared_ptr<ClassicAudioUse>> audioGiven;
    std::vector<ClassicMeshOwner> attached;
    std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

class RecordingDesks final : public ClassicClientDesks {
public:
    explicit RecordingDesks(std::shared_ptr<DeskLog> log) : log_(std::move(log)) {}

    std::shared_ptr<ClassicNoteDesk> makeNote(std::shared_ptr<ClassicAudioUse> audio) override {
        log_->audioGiven.push_back(audio);
        return std::make_shared<Note>(log_);
    }
    std::shared_ptr<ClassicNotePlayerDesk> makeNotePlayer(std::shared_ptr<ClassicAudioUse> audio) override {
        log_->audioGiven.push_back(audio);
        return std::make_shared<Player>(log_);
    }
    std::shared_ptr<ClassicSpeechDesk> makeSpeech(std::shared_ptr<ClassicAudioUse> audio) override {
        log_->audioGiven.push_back(audio);
        return std::make_shared<Speech>(log_);
    }
    std::shared_ptr<ClassicSpeakDesk> makeSpeak(std::shared_ptr<ClassicAudioUse> audio) override {
        log_->audioGiven.push_back(audio);
        return std::make_shared<Speak>(log_);
    }
    std::shared_ptr<ChatPhotoDesk> makePhoto() override { return std::make_shared<Photo>(log_); }
    std::shared_ptr<ClassicMeshDesk> makeMesh() override { return std::make_shared<Mesh>(log_); }

private:
    // What every desk here shares: the log it notes its calls in.
    struct Logged {
        explicit Logged(std::shared_ptr<DeskLog> l) : log(std::move(l)) {}
        void note(std::string call) const { log->calls.push_back(std::move(call)); }
        // Notes `call`, with `(detail)` when `flagged`, and hands back the
        // task the test left in `given`.
        std::shared_ptr<ClassicTask> closed(const std::string& call, bool flagged, const char* detail,
                                            std::shared_ptr<ClassicTask>& given) const {
            note(flagged ? call + "(" + detail + ")" : call);
            return std::exchange(given, nullptr);
        }
        std::shared_ptr<DeskLog> log;
    };
    struct Note final : ClassicNoteDesk, Logged {
        using Logged::Logged;
        std::shared_ptr<ClassicTask> accountClosed(bool minimized) override {
            return closed("note.closed", minimized, "minimized", log->noteTask);
        }
    };
    struct Player final : ClassicNotePlayerDesk, Logged {
        using Logged::Logged;
        void forgetPlaces() override { note("player.forget"); }
    };
    struct Speech final : ClassicSpeechDesk, Logged {
        using Logged::Logged;
        std::shared_ptr<ClassicTask> accountClosed(bool keepConsent) override {
            return closed("speech.closed", keepConsent, "keep", log->speechTask);
        }
    };
    struct Speak final : ClassicSpeakDesk, Logged {
        using Logged::Logged;
        void finish() override { note("speak.finish"); }
        void clearMessage() override { note("speak.clear"); }
        void withdrawConsent() override { note("speak.withdraw"); }
    };
    struct Photo final : ChatPhotoDesk, Logged {
        using Logged::Logged;
        void accountClosed(bool minimized) override { note(minimized ? "photo.closed(minimized)" : "photo.closed"); }
    };
    struct Mesh final : ClassicMeshDesk, Logged {
        using Logged::Logged;
        void stopNode() override { note("mesh.stop"); }
        void clearOwner() override {
            note("mesh.clear");
            owned = false;
        }
        void attach(const ClassicMeshOwner& owner) override {
            note("mesh.attach");
            log->attached.push_back(owner);
            owned = true;
        }
        bool hasOwner() const override { return owned; }
        bool owned = false;
    };

    std::shared_ptr<DeskLog> log_;
};

// Background time that notes its grants and ends.
class RecordingBackgroundTime final : public ChatBackgroundTime {
public:
    std::optional<Action> begin(Action expiration) override {
        ++begun;
        expire = std::move(expiration);
        if (!grant) return std::nullopt;
        return Action([this] { ++ended; });
    }
    bool grant = true;
    int begun = 0;
    int ended = 0;
    Action expire;
};

// Every value a signal of the model carried, in order, while it exists.
template <class Value>
struct Heard {
    template <class Signal>
    Heard(ClassicClientModel* model, Signal signal) {
        QObject::connect(model, signal, &context, [this](Value value) { values.push_back(value); });
    }
    QObject context;
    std::vector<Value> values;
};

// How often a signal without arguments was sent while this exists.
struct Count {
    template <class Signal>
    Count(ClassicClientModel* model, Signal signal) {
        QObject::connect(model, signal, &context, [this] { ++count; });
    }
    QObject context;
    int count = 0;
};

// A clipboard mark that counts how often it was forgotten.
class CountingClipboard final : public ClassicClipboardMark {
public:
    void forget() override { ++forgotten; }
    int forgotten = 0;
};

// Call snapshots pushed by the test; the stream ends when closed.
class PushedVoice final : public ClassicVoiceStream {
public:
    asio::awaitable<std::optional<std::optional<ClassicVoiceSnapshot>>> next() override {
        if (!queue_.empty()) {
            auto element = queue_.front();
            queue_.pop_front();
            co_return element;
        }
        if (closed_) co_return std::nullopt;
        auto install = [this](Continuation<std::optional<std::optional<ClassicVoiceSnapshot>>> c) {
            waiter_ = std::move(c);
        };
        co_return co_await suspend<std::optional<std::optional<ClassicVoiceSnapshot>>>(std::move(install));
    }
    void push(std::optional<ClassicVoiceSnapshot> snapshot) {
        if (waiter_.pending()) {
            auto c = waiter_;
            waiter_ = {};
            c.resume(std::optional<std::optional<ClassicVoiceSnapshot>>(snapshot));
            return;
        }
        queue_.emplace_back(snapshot);
    }

private:
    std::deque<std::optional<std::optional<ClassicVoiceSnapshot>>> queue_;
    Continuation<std::optional<std::optional<ClassicVoiceSnapshot>>> waiter_;
    bool closed_ = false;
};

// A restore the test answers by hand; each call waits for `answer` or
// `fail`. Like a restore in the middle of its network step, it notes a
// cancellation and goes on waiting for its answer.
class HeldRestore {
public:
    ClassicClientModel::Restore function() {
        return [this]() -> asio::awaitable<bool> {
            ++calls;
            auto install = [this](Continuation<bool> c) { waiters_.push_back(std::move(c)); };
            auto onCancel = [this](Continuation<bool>&) { ++cancelled; };
            co_return co_await suspend<bool>(std::move(install), std::move(onCancel));
        };
    }
    bool waiting() const {
        return std::any_of(waiters_.begin(), waiters_.end(), [](const auto& c) { return c.pending(); });
    }
    void answer(bool restored) { take().resume(restored); }
    // Fails every restore still waiting, as a cancelled restore ends.
    void releaseAll() {
        for (auto& c : std::exchange(waiters_, {})) c.fail(std::system_error(asio::error::operation_aborted));
    }
    template <class E>
    void fail(E error) {
        take().fail(std::move(error));
    }
    int calls = 0;
    int cancelled = 0;

private:
    Continuation<bool> take() {
        if (waiters_.empty()) throw std::logic_error("no restore is waiting");
        Continuation<bool> c = waiters_.front();
        waiters_.pop_front();
        return c;
    }
    std::deque<Continuation<bool>> waiters_;
};

// One device's account on the runtime: a folder and keychain of its own,
// the connect given (a stand's, or one that counts and fails), and the
// memoised password derivation.
struct ModelDevice {
    ModelDevice(ClassicClientRuntime& runtime, ClassicConnect connect) {
        const std::filesystem::path root = dir.path() / "root";
        ClassicLocal local(root, keychain, "org.qel.ios.classic.test.7443",
                           std::make_shared<FileInstallMarker>(root / "installed", std::vector<std::filesystem::path>{}),
                           std::make_shared<DiskClassicFiles>());
        ClassicAccount::Services services{nullptr, std::make_shared<CachedKeyWork>(), nullptr};
        account = ClassicAccount::create(runtime.executor(), std::move(local), false, std::nullopt, std::move(connect),
                                         services);
    }
    Bytes token() const { return account->local().deviceToken(*account->local().current()); }

    TempDir dir;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::shared_ptr<ClassicAccount> account;
};

// A ledger of owed switch-offs over a keychain in memory (its own unless given).
inline std::shared_ptr<ClassicDeleteOffLedger> memoryDeleteOffs(
    std::shared_ptr<KeychainItems> items = std::make_shared<test::MemoryKeychain>()) {
    return std::make_shared<ClassicDeleteOffLedger>(
        ClassicDeleteOffKeychain(ClassicDeleteOffKeychain::defaultService(), std::move(items)));
}

// The model's parts over a real account: protected data readable, the
// account's own restore, nothing owed, desks that note their calls.
inline ClassicClientModel::Setup accountSetup(std::shared_ptr<ClassicClientRuntime> runtime,
                                              std::shared_ptr<ClassicAccount> account,
                                              std::shared_ptr<DeskLog> log = std::make_shared<DeskLog>()) {
    ClassicClientModel::Setup setup;
    setup.runtime = std::move(runtime);
    setup.account = account;
    setup.protectedDataAvailable = [] { return true; };
    setup.restore = [account]() -> asio::awaitable<bool> {
        auto op = account->restore();
        co_return co_await std::move(op);
    };
    setup.deleteOffs = memoryDeleteOffs();
    setup.desks = std::make_shared<RecordingDesks>(std::move(log));
    return setup;
}

// A connect for accounts that must not reach any server: counts its calls
// and fails as a refused connection would.
inline ClassicConnect countingConnect(std::shared_ptr<int> calls) {
    return [calls]() -> asio::awaitable<ClassicLink> {
        ++*calls;
        throw ClassicAccountError(ClassicAccountError::Code::network);
        co_return ClassicLink{};
    };
}

// Closes the model in the background and waits for that closing (and any
// before it) to end, so that no task of the model is left between two
// hops when the test's runtime goes away.
inline void quiesce(ClassicClientModel& model, HeldRestore* held = nullptr) {
    auto time = std::make_shared<RecordingBackgroundTime>();
    model.becameActive();
    model.enteredBackground(time);
    if (held) held->releaseAll();
    EXPECT_TRUE(test::waitUntil([&] { return time->ended == 1; }, std::chrono::seconds(60)));
    test::drainEvents();
}

// Registers a login on a device's account; the account is signed in after.
inline void registerOn(ClassicClientRuntime& runtime, ModelDevice& device, const std::string& login) {
    auto words = onRuntime(runtime, device.account->registrationWords(login, modelPassword));
    ASSERT_TRUE(words);
    onRuntime(runtime, device.account->registerAccount(login, modelPassword, words, std::nullopt));
}

}  // namespace qel::testing
