// The client model with a real account and mailbox against a real qel-stand:
// sign-in, the poll and voice watchers, a dropped link and its repair, and
// sign-out with the server's revocation. Time that the model waits on runs
// on a clock the test releases.
#include "ModelTestSupport.h"

#include "../Mesh/MeshDeskFixture.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace qel::testing {
namespace {

// A call snapshot in `phase`, everything else as it starts.
ClassicVoiceSnapshot callIn(ClassicVoicePhase phase) {
    ClassicVoiceSnapshot snapshot;
    snapshot.phase = phase;
    return snapshot;
}

using ScreenCase = ClassicClientModel::ScreenCase;

// Where the stand listens; kept after a kill, so that connecting then meets
// a closed port.
class StandAddress {
public:
    void set(ClassicServerSettings settings) {
        std::lock_guard hold(lock_);
        settings_ = std::move(settings);
    }
    ClassicServerSettings get() const {
        std::lock_guard hold(lock_);
        return settings_;
    }

private:
    mutable std::mutex lock_;
    ClassicServerSettings settings_;
};

ClassicConnect addressConnect(asio::any_io_executor executor, std::shared_ptr<StandAddress> address) {
    return [executor, address]() -> asio::awaitable<ClassicLink> {
        ClassicConnect real = classicConnect(executor, address->get());
        auto opening = real();
        co_return co_await std::move(opening);
    };
}

struct OnlineModel {
    // `desks`, when given, replaces the desks that note their calls.
    explicit OnlineModel(std::shared_ptr<ClassicClientDesks> desks = nullptr) {
        useWordList();
        address->set(stand.settings());
        ClassicClientModel::Setup setup = accountSetup(runtime, device.account, log);
        if (desks) setup.desks = std::move(desks);
        setup.deleteOffs = memoryDeleteOffs(ledgerItems);
        setup.restore = [this, account = device.account]() -> asio::awaitable<bool> {
            if (restoreInstead) {
                auto op = restoreInstead();
                co_return co_await std::move(op);
            }
            auto op = account->restore();
            co_return co_await std::move(op);
        };
        setup.clock = clock;
        setup.voiceStreams = [this](const std::shared_ptr<ClassicMailbox>&) {
            auto stream = std::make_shared<PushedVoice>();
            voices.push_back(stream);
            return stream;
        };
        model = std::make_unique<ClassicClientModel>(std::move(setup));
    }
    ~OnlineModel() {
        if (model) {
            quiesce(*model);
            model.reset();
        }
        test::drainEvents();
        onRuntime(*runtime, device.account->lock());
    }

    ClassicConnect connect() { return addressConnect(runtime->executor(), address); }
    // Registers `login` on the model's own device and locks it: a saved login.
    void saved(const std::string& login) {
        registerOn(*runtime, device, login);
        onRuntime(*runtime, device.account->lock());
    }
    bool signedIn() {
        return test::waitUntil([&] { return model->screenCase() == ScreenCase::Chats && !model->busy(); },
                               std::chrono::seconds(60));
    }
    // Waits until the model's clock has been asked for `count` sleeps.
    bool asked(std::size_t count) {
        return test::waitUntil([&] { return clock->requested.size() >= count; }, std::chrono::seconds(60));
    }

    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    LiveStand stand;
    std::shared_ptr<StandAddress> address = std::make_shared<StandAddress>();
    ModelDevice device{*runtime, addressConnect(runtime->executor(), address)};
    std::shared_ptr<FakeClientClock> clock = std::make_shared<FakeClientClock>();
    std::shared_ptr<DeskLog> log = std::make_shared<DeskLog>();
    // The keychain of the model's ledger of owed switch-offs.
    std::shared_ptr<test::MemoryKeychain> ledgerItems = std::make_shared<test::MemoryKeychain>();
    std::vector<std::shared_ptr<PushedVoice>> voices;
    // When set, the model's restore runs this instead of the account's.
    ClassicClientModel::Restore restoreInstead;
    std::unique_ptr<ClassicClientModel> model;
};

TEST(ClientModelStand, TypedSignInReachesTheChatsOnlineAndCallsShowAfterAudioStops) {
    OnlineModel f;
    {
        ModelDevice other(*f.runtime, f.connect());
        registerOn(*f.runtime, other, "alice");
        onRuntime(*f.runtime, other.account->lock());
    }
    f.model->becameActive();
    ASSERT_TRUE(test::waitUntil([&] { return f.model->screenCase() == ScreenCase::SignIn; }));
    f.model->signIn(QStringLiteral("Alice"), QString::fromUtf8(modelPassword));
    ASSERT_TRUE(f.signedIn());

    const ClassicSession session = onRuntime(*f.runtime, f.device.account->session());
    EXPECT_EQ(f.model->screen(), ClassicClientScreen::chats(session.id));
    EXPECT_EQ(f.model->sessionId().toStdString(), session.id.text());
    EXPECT_TRUE(f.model->online());
    EXPECT_EQ(f.model->login(), QStringLiteral("alice"));
    EXPECT_EQ(f.model->fingerprint().toStdString(), session.fingerprint);
    EXPECT_FALSE(f.model->fingerprint().isEmpty());
    EXPECT_TRUE(f.model->notice().isNull());
    ASSERT_NE(f.model->mailbox(), nullptr);
    EXPECT_EQ(f.model->mailbox()->sessionID(), session.id);
    ASSERT_EQ(f.log->attached.size(), 1u);
    EXPECT_EQ(f.log->attached[0].name, "alice");
    // The first poll has run and the watcher sleeps its 2 s.
    ASSERT_TRUE(f.asked(1));
    EXPECT_EQ(f.clock->pending(), std::vector<std::uint64_t>{ClassicClientModel::pollNS});
    EXPECT_TRUE(f.model->chatPreviews().empty());

    // A call while a voice note plays: the playback is stopped, the call
    // waits up to 0.3 s for it, and only then shows.
    ASSERT_EQ(f.voices.size(), 1u);
    const std::shared_ptr<ClassicAudioUse> audio = f.model->audio();
    std::vector<ClassicAudioUse::Cause> causes;
    auto playback = ClassicTask::pending();
    audio->current = ClassicAudioUse::Use::playing;
    audio->stop = [&](ClassicAudioUse::Cause cause) {
        causes.push_back(cause);
        return playback;
    };
    Heard<BackgroundTrialStop> stops(f.model.get(), &ClassicClientModel::backgroundTrialStopped);
    f.voices[0]->push(callIn(ClassicVoicePhase::incoming));
    test::drainEvents();
    EXPECT_EQ(causes, std::vector<ClassicAudioUse::Cause>{ClassicAudioUse::Cause::call});
    EXPECT_EQ(stops.values, std::vector<BackgroundTrialStop>{BackgroundTrialStop::call});
    EXPECT_TRUE(audio->inCall);
    EXPECT_FALSE(audio->current);
    EXPECT_FALSE(audio->stop);
    EXPECT_EQ(f.model->voice(), ClassicClientModel::VoicePhase::NoCall);
    ASSERT_TRUE(f.clock->wake(ClassicClientModel::callSettleNS));
    test::drainEvents();
    EXPECT_TRUE(playback->cancelled());
    EXPECT_EQ(f.model->voice(), ClassicClientModel::VoicePhase::CallIncoming);

    // An ended call only clears the arbiter's flag.
    f.voices[0]->push(callIn(ClassicVoicePhase::ended));
    test::drainEvents();
    EXPECT_FALSE(audio->inCall);
    EXPECT_EQ(f.model->voice(), ClassicClientModel::VoicePhase::CallEnded);
    EXPECT_EQ(stops.values.size(), 1u);

    // A lock right after the next call's snapshot, while the stopped
    // recording still ends: the recording is cancelled all the same once its
    // 0.3 s run out.
    auto recording = ClassicTask::pending();
    audio->current = ClassicAudioUse::Use::recording;
    audio->stop = [&](ClassicAudioUse::Cause) { return recording; };
    f.voices[0]->push(callIn(ClassicVoicePhase::incoming));
    test::drainEvents();
    EXPECT_FALSE(audio->stop);

    // After a lock nothing of the session is left on show.
    f.model->lock();
    test::drainEvents();
    ASSERT_TRUE(f.clock->wake(ClassicClientModel::callSettleNS)) << "the recording's stop is no longer bounded";
    test::drainEvents();
    EXPECT_TRUE(recording->cancelled());
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Locked);
    EXPECT_EQ(f.model->voice(), ClassicClientModel::VoicePhase::NoCall);
    EXPECT_TRUE(f.model->login().isEmpty());
    EXPECT_TRUE(f.model->fingerprint().isEmpty());
    EXPECT_FALSE(f.model->online());
    EXPECT_EQ(f.model->mailbox(), nullptr);
    EXPECT_EQ(f.model->developer(), ClassicClientModel::DeveloperState::NoDeveloperState);
}

TEST(ClientModelStand, ADroppedLinkIsRepairedInPlaceWithGrowingDelays) {
    OnlineModel f;
    {
        ModelDevice bob(*f.runtime, f.connect());
        registerOn(*f.runtime, bob, "bob");
        onRuntime(*f.runtime, bob.account->lock());
    }
    f.saved("alice");
    f.model->becameActive();
    ASSERT_TRUE(f.signedIn());
    const ClassicClientScreen shown = f.model->screen();
    const std::shared_ptr<ClassicMailbox> first = f.model->mailbox();
    onRuntime(*f.runtime, first->addContact("bob"));
    (void)onRuntime(*f.runtime, first->send("привет", "bob", std::nullopt, std::nullopt));
    // One whole poll after the message: it has published and sleeps again.
    ASSERT_TRUE(f.asked(1));
    ASSERT_TRUE(f.clock->wake(ClassicClientModel::pollNS));
    ASSERT_TRUE(f.asked(2));
    ASSERT_EQ(f.model->chatPreviews().size(), 1u);
    EXPECT_EQ(f.model->chatPreviews()[0].summary.peer, "bob");
    EXPECT_EQ(f.model->chats().at(0).toMap().value(QStringLiteral("peer")).toString(), QStringLiteral("bob"));

    f.stand.kill();
    ASSERT_TRUE(test::waitUntil([&] { return !onRuntime(*f.runtime, first->connectionStatus()); }));
    f.clock->requested.clear();
    ASSERT_TRUE(f.clock->wake(ClassicClientModel::pollNS));

    // The poll found the link down: one repair, whose restore cannot reach
    // the server; the chat list stays on screen meanwhile.
    const std::vector<std::uint64_t> delays = {2, 4, 8, 16, 32, 60, 60};
    std::vector<std::uint64_t> expected;
    for (std::size_t i = 0; i < delays.size(); ++i) {
        SCOPED_TRACE(i);
        expected.push_back(seconds(delays[i]));
        ASSERT_TRUE(f.asked(expected.size()));
        EXPECT_EQ(f.clock->requested, expected);
        EXPECT_EQ(f.clock->pending(), std::vector<std::uint64_t>{seconds(delays[i])});
        EXPECT_TRUE(f.model->busy());
        EXPECT_FALSE(f.model->online());
        EXPECT_EQ(f.model->screen(), shown);
        EXPECT_EQ(f.model->chatPreviews().size(), 1u);
        EXPECT_EQ(f.model->notice().toStdString(), ClassicAccountError(ClassicAccountError::Code::network).message());
        if (i + 1 < delays.size()) {
            ASSERT_TRUE(f.clock->wake(seconds(delays[i])));
        }
    }

    // The server is back: the next retry rebuilds the session and mailbox
    // under the same screen.
    f.stand.start();
    f.address->set(f.stand.settings());
    ASSERT_TRUE(f.clock->wake(seconds(60)));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->online() && !f.model->busy(); }, std::chrono::seconds(60)));
    EXPECT_EQ(f.model->screen(), shown);
    EXPECT_TRUE(f.model->notice().isNull());
    ASSERT_NE(f.model->mailbox(), nullptr);
    EXPECT_NE(f.model->mailbox(), first);
    EXPECT_EQ(f.model->login(), QStringLiteral("alice"));
    ASSERT_TRUE(f.asked(delays.size() + 1));
    EXPECT_EQ(f.clock->pending(), std::vector<std::uint64_t>{ClassicClientModel::pollNS});
    EXPECT_EQ(f.model->chatPreviews().size(), 1u);
}

// A switch-off of a chat's delete consent made while a repair rebuilds the
// session is not lost: it waits in the ledger's keychain item and the new
// mailbox holds it, owed to the peer, once it starts.
TEST(ClientModelStand, ASwitchOffDuringARepairReachesTheNewMailbox) {
    OnlineModel f;
    {
        ModelDevice bob(*f.runtime, f.connect());
        registerOn(*f.runtime, bob, "bob");
        onRuntime(*f.runtime, bob.account->lock());
    }
    f.saved("alice");
    f.model->becameActive();
    ASSERT_TRUE(f.signedIn());
    const std::shared_ptr<ClassicMailbox> first = f.model->mailbox();
    onRuntime(*f.runtime, first->addContact("bob"));
    (void)onRuntime(*f.runtime, first->send("привет", "bob", std::nullopt, std::nullopt));
    ASSERT_TRUE(f.asked(1));

    f.stand.kill();
    ASSERT_TRUE(test::waitUntil([&] { return !onRuntime(*f.runtime, first->connectionStatus()); }));
    f.clock->requested.clear();
    ASSERT_TRUE(f.clock->wake(ClassicClientModel::pollNS));
    // The repair waits for its first retry.
    ASSERT_TRUE(f.asked(1));
    ASSERT_TRUE(f.model->busy());

    std::optional<bool> answer;
    std::optional<std::string> refusal;
    auto task = ClassicTask::spawn([&]() -> asio::awaitable<void> {
        try {
            auto op = f.model->switchDeleteConsentOff("bob");
            answer = co_await std::move(op);
        } catch (const ClassicDeleteRefusal& e) {
            refusal = e.message();
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return task->finished(); }));
    EXPECT_EQ(refusal, std::nullopt);
    EXPECT_EQ(answer, false);
    // The old mailbox's store went with the locked session: the switch-off
    // waits in the ledger's keychain item.
    EXPECT_EQ(f.model->deleteOffs()->merged("alice"), std::set<std::string>{"bob"});
    ASSERT_EQ(f.ledgerItems->items.size(), 1u);
    const auto& [key, item] = *f.ledgerItems->items.begin();
    EXPECT_EQ(key, (std::pair<std::string, std::string>{ClassicDeleteOffKeychain::defaultService(), "alice"}));
    EXPECT_EQ(std::string(item.data.begin(), item.data.end()), R"(["bob"])");

    f.stand.start();
    f.address->set(f.stand.settings());
    ASSERT_TRUE(f.clock->wake(seconds(2)));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->online() && !f.model->busy(); }, std::chrono::seconds(60)));
    const std::shared_ptr<ClassicMailbox> second = f.model->mailbox();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Bob never announced deletion, so it cannot be told yet: it stays owed
    // in the chat, and the ledger has handed it over.
    const ClassicDeleteConsent consent = onRuntime(*f.runtime, second->deleteConsent("bob"));
    EXPECT_EQ(consent, (ClassicDeleteConsent{false, false, false, true}));
    EXPECT_TRUE(f.model->deleteOffs()->merged("alice").empty());
    EXPECT_TRUE(f.ledgerItems->items.empty());
}

// A ledger whose keychain cannot be read cannot keep owed switch-offs: the
// restore ends in storage trouble with the account locked and no mailbox.
TEST(ClientModelStand, AnUnreadableLedgerStopsTheRestoreAsStorageTrouble) {
    OnlineModel f;
    f.saved("alice");
    f.ledgerItems->failWith = Keychain::interactionNotAllowed;
    f.model->becameActive();
    ASSERT_TRUE(test::waitUntil([&] { return !f.model->busy() && f.model->screenCase() != ScreenCase::Opening; },
                                std::chrono::seconds(60)));
    EXPECT_EQ(f.model->screenCase(), ScreenCase::StorageRecovery);
    EXPECT_EQ(f.model->notice().toStdString(),
              ClassicAccountError(ClassicAccountError::Code::storage).message());
    EXPECT_EQ(f.model->mailbox(), nullptr);
    EXPECT_TRUE(f.model->login().isEmpty());
    EXPECT_THROW(onRuntime(*f.runtime, f.device.account->session()), ClassicAccountError);
}

// A repair whose restore fails for anything but the network gives up: the
// session's state leaves the screen and the account is locked, so that the
// next sign-in finds it free.
TEST(ClientModelStand, ARepairThatCannotRestoreClearsTheSessionAndShowsItsScreen) {
    using Code = ClassicAccountError::Code;
    struct Case {
        const char* name;
        std::function<asio::awaitable<bool>()> restore;
        Code shown;
        ScreenCase screen;
    };
    const Case cases[] = {
        {"nothingSaved", []() -> asio::awaitable<bool> { co_return false; }, Code::displaced, ScreenCase::SignIn},
        {"installedButNotShown", nullptr, Code::displaced, ScreenCase::SignIn},
        {"denied",
         []() -> asio::awaitable<bool> {
             throw ClassicAccountError(Code::denied);
             co_return true;
         },
         Code::denied, ScreenCase::SignIn},
        {"vaultChanged",
         []() -> asio::awaitable<bool> {
             throw ClassicAccountError(Code::vaultChanged);
             co_return true;
         },
         Code::vaultChanged, ScreenCase::Reconnect},
        {"storage",
         []() -> asio::awaitable<bool> {
             throw ClassicAccountError(Code::storage);
             co_return true;
         },
         Code::storage, ScreenCase::StorageRecovery},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineModel f;
        f.saved("dora");
        f.model->becameActive();
        ASSERT_TRUE(f.signedIn());
        const std::shared_ptr<ClassicMailbox> mailbox = f.model->mailbox();
        f.restoreInstead = c.restore;
        if (!f.restoreInstead) {
            // A restore that installs a session the repair will not show
            // (as when another login comes back).
            f.restoreInstead = [account = f.device.account]() -> asio::awaitable<bool> {
                auto op = account->restore();
                (void)co_await std::move(op);
                co_return false;
            };
        }
        f.log->calls.clear();

        f.model->reconnect();
        EXPECT_TRUE(f.model->busy());
        EXPECT_EQ(f.model->screenCase(), ScreenCase::Chats);
        ASSERT_TRUE(test::waitUntil([&] { return !f.model->busy(); }));
        EXPECT_EQ(f.model->screenCase(), c.screen);
        EXPECT_EQ(f.model->notice().toStdString(), ClassicAccountError(c.shown).message());
        EXPECT_TRUE(f.model->login().isEmpty());
        EXPECT_TRUE(f.model->fingerprint().isEmpty());
        EXPECT_TRUE(f.model->chatPreviews().empty());
        EXPECT_FALSE(f.model->online());
        EXPECT_EQ(f.model->mailbox(), nullptr);
        EXPECT_EQ(f.log->count("photo.closed"), 1u);
        EXPECT_EQ(f.log->count("mesh.stop"), 1u);
        EXPECT_FALSE(onRuntime(*f.runtime, mailbox->connectionStatus()));
        EXPECT_THROW(onRuntime(*f.runtime, f.device.account->session()), ClassicAccountError);
    }
}

// A repair whose restore brings back a session the model did not show, of
// another login or of the same login under another key, keeps none of it.
TEST(ClientModelStand, ARepairKeepsOnlyTheSameLoginUnderTheSameKey) {
    using Code = ClassicAccountError::Code;
    struct Case {
        const char* name;
        bool otherServer;  // else another login on the same server
        Code shown;
        ScreenCase screen;
    };
    const Case cases[] = {
        {"another login", false, Code::displaced, ScreenCase::SignIn},
        {"the same login under another key", true, Code::vaultChanged, ScreenCase::Reconnect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineModel f;
        // A second server, under the same CA, where "dora" was registered
        // afresh, so with keys of her own.
        TempDir elsewhereState;
        std::optional<StandProcess> elsewhere;
        std::optional<ClassicServerSettings> moveTo;
        if (c.otherServer) {
            for (const char* name : {"ca.pem", "ca.key"}) {
                std::filesystem::copy_file(f.stand.state() / name, elsewhereState.path() / name);
            }
            elsewhere.emplace(std::vector<std::string>{"--test-mode"}, "127.0.0.1", elsewhereState.path());
            moveTo.emplace();
            moveTo->host = "127.0.0.1";
            moveTo->pin = elsewhere->pin();
            moveTo->serverPort = elsewhere->port();
            auto there = std::make_shared<StandAddress>();
            there->set(*moveTo);
            ModelDevice other(*f.runtime, addressConnect(f.runtime->executor(), there));
            registerOn(*f.runtime, other, "dora");
            onRuntime(*f.runtime, other.account->lock());
        } else {
            ModelDevice other(*f.runtime, f.connect());
            registerOn(*f.runtime, other, "erin");
            onRuntime(*f.runtime, other.account->lock());
        }
        f.saved("dora");
        f.model->becameActive();
        ASSERT_TRUE(f.signedIn());

        const std::string login = c.otherServer ? "dora" : "erin";
        f.restoreInstead = [account = f.device.account, address = f.address, login,
                            moveTo]() -> asio::awaitable<bool> {
            if (moveTo) {
                address->set(*moveTo);
            } else {
                // The device keeps one saved login: another signs in after a logout.
                auto out = account->logout();
                co_await std::move(out);
            }
            auto op = account->signIn(login, SecretText(modelPassword));
            co_await std::move(op);
            co_return true;
        };
        f.model->reconnect();
        ASSERT_TRUE(test::waitUntil([&] { return !f.model->busy(); }, std::chrono::seconds(60)));
        EXPECT_EQ(f.model->screenCase(), c.screen);
        EXPECT_EQ(f.model->notice().toStdString(), ClassicAccountError(c.shown).message());
        EXPECT_TRUE(f.model->login().isEmpty());
        EXPECT_TRUE(f.model->fingerprint().isEmpty());
        EXPECT_FALSE(f.model->online());
        EXPECT_EQ(f.model->mailbox(), nullptr);
        EXPECT_THROW(onRuntime(*f.runtime, f.device.account->session()), ClassicAccountError);
        f.address->set(f.stand.settings());
    }
}

// The model's desks with a real mesh desk in place of the one that notes.
class RealMeshDesks final : public ClassicClientDesks {
public:
    RealMeshDesks(std::shared_ptr<ClassicClientDesks> rest, std::shared_ptr<ClassicMeshDesk> mesh)
        : rest_(std::move(rest)), mesh_(std::move(mesh)) {}
    std::shared_ptr<ClassicNoteDesk> makeNote(std::shared_ptr<ClassicAudioUse> a) override {
        return rest_->makeNote(a);
    }
    std::shared_ptr<ClassicNotePlayerDesk> makeNotePlayer(std::shared_ptr<ClassicAudioUse> a) override {
        return rest_->makeNotePlayer(a);
    }
    std::shared_ptr<ClassicSpeechDesk> makeSpeech(std::shared_ptr<ClassicAudioUse> a) override {
        return rest_->makeSpeech(a);
    }
    std::shared_ptr<ClassicSpeakDesk> makeSpeak(std::shared_ptr<ClassicAudioUse> a) override {
        return rest_->makeSpeak(a);
    }
    std::shared_ptr<ChatPhotoDesk> makePhoto() override { return rest_->makePhoto(); }
    std::shared_ptr<ClassicMeshDesk> makeMesh() override { return mesh_; }

private:
    std::shared_ptr<ClassicClientDesks> rest_;
    std::shared_ptr<ClassicMeshDesk> mesh_;
};

class MeshModelStand : public MeshDeskWorld {};

// The node the user switched on stops with every close of the account; the
// same account coming back shows its desk again but does not start the node
// by itself. The switch stays stored for the next process.
TEST_F(MeshModelStand, TheSameAccountBackAfterALockLeavesTheNodeStopped) {
    // The fixture owns the desk and outlives the model.
    std::shared_ptr<ClassicMeshDesk> mesh(std::shared_ptr<void>(), desk_.get());
    OnlineModel f(std::make_shared<RealMeshDesks>(std::make_shared<RecordingDesks>(std::make_shared<DeskLog>()), mesh));
    f.saved("dora");
    f.model->becameActive();
    ASSERT_TRUE(f.signedIn());
    ASSERT_TRUE(desk_->hasOwner());
    EXPECT_FALSE(desk_->enabled());
    desk_->setEnabled(true);
    ASSERT_TRUE(desk_->enabled()) << desk_->error().toStdString();
    const auto switchedOn = [&] {
        std::size_t on = 0;
        for (const auto& [key, value] : prefs_->values) {
            if (key.starts_with("org.qel.mesh.enabled.") && value == true) ++on;
        }
        return on;
    };
    ASSERT_EQ(switchedOn(), 1u);

    for (const char* close : {"lock", "background"}) {
        SCOPED_TRACE(close);
        if (std::string(close) == "lock") {
            f.model->lock();
            EXPECT_FALSE(desk_->enabled());
            EXPECT_FALSE(desk_->hasOwner());
            f.model->unlock();
        } else {
            f.model->enteredBackground(nullptr);
            EXPECT_FALSE(desk_->enabled());
            EXPECT_FALSE(desk_->hasOwner());
            f.model->becameActive();
        }
        ASSERT_TRUE(f.signedIn());
        EXPECT_TRUE(desk_->hasOwner());
        EXPECT_FALSE(desk_->enabled());
        EXPECT_EQ(switchedOn(), 1u);
        // The user's switch starts it again.
        desk_->setEnabled(true);
        EXPECT_TRUE(desk_->enabled()) << desk_->error().toStdString();
    }
}

TEST(ClientModelStand, SignOutGoesThroughOpeningToSignInAndTheServerRevokesTheDevice) {
    OnlineModel f;
    f.saved("carol");
    const Bytes token = f.device.token();
    f.model->becameActive();
    ASSERT_TRUE(f.signedIn());

    std::vector<ScreenCase> screens;
    QObject listening;
    QObject::connect(f.model.get(), &ClassicClientModel::screenChanged, &listening,
                     [&] { screens.push_back(f.model->screenCase()); });
    f.model->signOut();
    EXPECT_EQ(f.model->screenCase(), ScreenCase::Opening);
    EXPECT_TRUE(f.model->login().isEmpty());
    EXPECT_EQ(f.model->mailbox(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return f.model->screenCase() != ScreenCase::Opening; }));
    EXPECT_EQ(screens, (std::vector<ScreenCase>{ScreenCase::Opening, ScreenCase::SignIn}));
    EXPECT_TRUE(f.model->notice().isNull());
    EXPECT_FALSE(f.device.account->local().current());

    asio::io_context io;
    const ClassicLink probe = f.stand.probe(io);
    const ProbeAnswer resumed =
        ask(io, probe, "resume", {{"login", CanonicalValue("carol")}, {"device", CanonicalValue(Hex::encode(token))}});
    EXPECT_EQ(resumed.refused, "denied");
    probe.channel->close();
    // Let the probe's connection finish closing before its context goes.
    io.restart();
    io.run();
}

// A signed-in model destroyed with its tasks in flight, at several points:
// the destruction returns, no task of the model takes another step (no
// sleep asked for, no desk called; the sanitizers watch for the rest), the
// background time of a closing has ended, the mailboxes are stopped and
// freed and the account is locked.
TEST(ClientModelStand, DestroyingTheModelStopsItsTasksFirst) {
    struct Case {
        const char* name;
        std::function<void(OnlineModel&, const std::shared_ptr<RecordingBackgroundTime>&)> before;
        bool closing;
    };
    const Case cases[] = {
        {"the watcher asleep between polls", [](OnlineModel&, const auto&) {}, false},
        {"the watcher on its way to the mailbox",
         [](OnlineModel& f, const auto&) { ASSERT_TRUE(f.clock->wake(ClassicClientModel::pollNS)); }, false},
        {"a closing for the background", [](OnlineModel& f, const auto& time) { f.model->enteredBackground(time); },
         true},
        {"a closing for the background, the watcher woken",
         [](OnlineModel& f, const auto& time) {
             ASSERT_TRUE(f.clock->wake(ClassicClientModel::pollNS));
             f.model->enteredBackground(time);
         },
         true},
        {"the lock button", [](OnlineModel& f, const auto&) { f.model->lock(); }, false},
        {"a sign-out", [](OnlineModel& f, const auto&) { f.model->signOut(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineModel f;
        f.saved("erin");
        f.model->becameActive();
        ASSERT_TRUE(f.signedIn());
        ASSERT_TRUE(f.asked(1));
        const std::weak_ptr<ClassicMailbox> mailbox = f.model->mailbox();
        ASSERT_FALSE(mailbox.expired());

        const auto time = std::make_shared<RecordingBackgroundTime>();
        c.before(f, time);
        if (::testing::Test::HasFatalFailure()) return;
        const std::size_t sleeps = f.clock->requested.size();
        const std::size_t deskCalls = f.log->calls.size();
        f.model.reset();

        test::drainEvents();
        EXPECT_TRUE(test::waitUntil([&] { return mailbox.expired(); }, std::chrono::seconds(30)));
        test::drainEvents();
        EXPECT_EQ(f.clock->requested.size(), sleeps);
        EXPECT_EQ(f.log->calls.size(), deskCalls);
        EXPECT_EQ(time->begun, c.closing ? 1 : 0);
        EXPECT_EQ(time->ended, c.closing ? 1 : 0);
        EXPECT_THROW(onRuntime(*f.runtime, f.device.account->session()), ClassicAccountError);
    }
}

}  // namespace
}  // namespace qel::testing
