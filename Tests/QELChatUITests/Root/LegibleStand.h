// The app's own window over a real client model and account against a
// real qel-stand (with storage nodes, so that My data has its screen), the
// calls going to a recording mailbox and the nearby page over a real mesh
// desk alone on a simulated medium: the ground the screen walks stand on.

#pragma once

#include "../Calls/CallFakes.h"
#include "../Model/ModelTestSupport.h"
#include "ContrastProbe.h"
#include "QELChatUI/Root/ClassicClientView.h"
#include "FakeClientClock.h"
#include "RootFakes.h"
#include "RootRender.h"
#include "RootWindow.h"
#include "TextScaleProbe.h"
#include "UnreadTexts.h"

#include "AccessibleTree.h"
#include "OwnChooser.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELChatUI/Horizon/ClassicHorizonView.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Horizon/HorizonPlayer.h"
#include "QELChatUI/Lan/ClassicLanView.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"

#include "QELChatUI/Mesh/ClassicMeshDeskView.h"
#include "QELClassicMessaging/Calls/ClassicVoiceNetwork.h"
#include "QELClassicMessaging/Canvas/Mailbox/ClassicCanvasNetwork.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Mailbox/ClassicMailboxSeams.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeStore.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirMedium.h"
#include "QELClassicMessaging/Mesh/Radio/MeshVirtualLoop.h"

#include "../../QELClassicMessagingTests/Mesh/MeshTestSupport.h"
#include "../Lan/LanDeskFixture.h"

#include <QFile>
#include <QImage>
#include <QTest>
#include <QFileInfo>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <functional>
#include <unordered_set>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>


namespace qel::testing {

using Kind = ClassicClientPage::Kind;

inline constexpr auto longWait = std::chrono::seconds(60);
inline constexpr double legible = 4.5;
inline constexpr auto modalWait = std::chrono::seconds(10);

class MeshPreferences final : public MeshDeskPreferences {
public:
    std::optional<bool> readBool(const std::string& key) const override {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : found->second;
    }
    void writeBool(const std::string& key, bool value) override { values[key] = value; }
    std::map<std::string, std::optional<bool>> values;
};

// The model's desks with a real mesh desk, whose phone is on a simulated
// medium on virtual time (its radio off until switched on), with room for
// one neighbour's phone beside it; and the note session a walk gives, which
// the model then records voice notes with and closes with the account.
class MeshDesks final : public ClassicIdleDesks {
public:
    MeshDesks() : air_(loop_, MeshAirMedium::Options{}, 2) {}
    std::shared_ptr<ClassicNoteDesk> makeNote(std::shared_ptr<ClassicAudioUse> audio) override {
        if (notes) return notes;
        return ClassicIdleDesks::makeNote(std::move(audio));
    }
    std::shared_ptr<ClassicMeshDesk> makeMesh() override {
        ClassicMeshDeskView::Setup setup;
        setup.gatt = air_.attach(0);
        air_.place(0, 0, 0);
        setup.radio = std::make_unique<ClassicMeshRadio>(*setup.gatt, loop_);
        setup.node = std::make_unique<MeshNode>(
            *setup.radio, loop_,
            [this](const std::string& scope) -> std::unique_ptr<MeshNodeStorage> {
                return std::make_unique<MeshNodeStore>(
                    scope, MeshNodeStoreSetting{folder_.path() / "mesh", keychain_, "net.qel.test"});
            },
            [this] { return 1'800'000'000 + loop_.now(); }, [] { return 0.5; });
        setup.preferences = std::make_unique<MeshPreferences>();
        return std::make_shared<ClassicMeshDeskView>(std::move(setup));
    }

    // The neighbour's phone, two metres away, started as `name`'s own.
    MeshNode& neighbour(const std::string& name) {
        if (!neighbour_) {
            neighbourGatt_ = air_.attach(1);
            air_.place(1, 2.0, 0);
            neighbourRadio_ = std::make_unique<ClassicMeshRadio>(*neighbourGatt_, loop_);
            neighbour_ = std::make_unique<MeshNode>(
                *neighbourRadio_, loop_,
                [this](const std::string& scope) -> std::unique_ptr<MeshNodeStorage> {
                    return std::make_unique<MeshNodeStore>(
                        scope, MeshNodeStoreSetting{folder_.path() / "neighbour", keychain_, "net.qel.test"});
                },
                [this] { return 1'800'000'000 + loop_.now(); }, [] { return 0.5; });
            neighbour_->start("account-" + name, name, true);
        }
        return *neighbour_;
    }
    // The medium's virtual time moved on by `seconds`.
    void run(double seconds) {
        loop_.runFor(seconds);
        test::drainEvents();
    }

    // The model's note session; none leaves the model's notes idle.
    std::shared_ptr<ClassicNoteSession> notes;

private:
    MeshVirtualLoop loop_;
    MeshAirMedium air_;
    TempDir folder_;
    std::shared_ptr<test::MarkedKeychain> keychain_ = std::make_shared<test::MarkedKeychain>();
    std::unique_ptr<MeshGatt> neighbourGatt_;
    std::unique_ptr<ClassicMeshRadio> neighbourRadio_;
    std::unique_ptr<MeshNode> neighbour_;
};

struct LegibleStand {
    // With `notes`, the model records its voice notes in that session (its
    // owner outlives the stand): the conversations and the home page show
    // the model's own.
    explicit LegibleStand(bool dark, std::shared_ptr<ClassicNoteSession> notes = nullptr)
        : scheme(dark ? "dark" : "light") {
        useWordList();
        desks->notes = std::move(notes);
        appearanceStore->text = QString::fromStdString(scheme);
        ClassicClientModel::Setup setup = accountSetup(runtime, device.account);
        setup.desks = desks;
        // The mailbox the app makes, but with the group files under the
        // device's own keychain.
        auto groupStore = std::make_shared<GroupStore>(device.dir.path() / "groups", "alice", device.keychain);
        // Its canvas rooms on the stand's own relay, so that Alice can host
        // a shared canvas.
        setup.makeMailbox = [this, executor = runtime->executor(), account = device.account,
                             groupStore](const ClassicSession& opened) {
            ClassicMailboxSettings runsOn;
            runsOn.fileFolder = account->local().root();
            runsOn.voiceNetwork = ClassicVoiceNetwork::live(executor, account);
            runsOn.canvasNetwork = ClassicCanvasNetwork::live(executor, account, stand.settings());
            runsOn.groupFiles = [groupStore](const std::string&) { return groupStore; };
            return ClassicMailbox::create(executor, std::make_shared<LiveMailboxAccount>(account), opened,
                                          std::move(runsOn));
        };
        setup.clock = clientClock;
        setup.voiceStreams = [this](const std::shared_ptr<ClassicMailbox>&) {
            voice = std::make_shared<PushedVoice>();
            return voice;
        };
        model = std::make_unique<ClassicClientModel>(std::move(setup));
        settings = std::make_unique<ChatSettings>(std::make_shared<MemoryLoginPreference>());
        appearance = std::make_unique<ClassicAppearance>(appearanceStore);
        clock = std::make_unique<ClassicThemeClock>(std::make_shared<FakeThemeTime>());

        window = rootWindow(model.get(), settings.get(), appearance.get(), clock.get());
        ready = window->status() == QQuickView::Ready;
        if (!ready) return;
        // The calls go to a recording mailbox; the permissions are granted.
        view()->setCallBoxes([this](const std::shared_ptr<ClassicMailbox>&) { return calls; });
        view()->setCallParts([this] {
            ClassicCallFace::Parts parts;
            parts.microphone = microphone;
            parts.ring = std::make_unique<ClassicForegroundRing>(
                std::make_shared<test::FakeRingSound>(std::make_shared<test::RingLog>()),
                std::make_shared<test::CountingVibration>(), session, ringClock);
            parts.clock = ringClock;
            parts.screenReader = [] { return false; };
            return parts;
        });
        // The LAN page over substitutes: its store under a keychain of its
        // own, its dialler reaching another device in this process. That
        // device's chat holds a text sent to it and a file it sent.
        lantest::prefillTextAndFile(*lanPlace, lanOther);
        view()->lan()->usePlace(lanPlace);
        window->show();
        window->requestActivate();
        active = test::waitUntil([&] { return window->isActive() && view() && !view()->covered(); });
    }
    ~LegibleStand() {
        microphone->answer(false);
        calls->release();
        // No link is left waiting on a pipe.
        if (ClassicClientView* shown = ready ? view() : nullptr) shown->lan()->disconnect();
        lanOther.run(lanOther.link->disconnect());
        lantest::settle();
        for (auto& pipe : lanPlace->pipes) pipe->closeAll();
        lantest::settle();
        lanClock->advance(1000 * LanLink::second);
        lantest::settle();
        window.reset();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (const std::weak_ptr<ClassicMailbox> mailbox = model ? model->mailbox() : nullptr; !mailbox.expired()) {
            model->lock();
            EXPECT_TRUE(test::waitUntil([&] { return mailbox.expired(); }, longWait));
        }
        model.reset();
        test::drainEvents();
        ringClock->tick();
        test::drainEvents();
        onRuntime(*runtime, device.account->lock());
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ClassicClientView* view() const {
        QQuickItem* root = window->rootObject();
        return root ? root->property("view").value<ClassicClientView*>() : nullptr;
    }
    bool showing(const char* name) {
        return test::waitUntil([&] { return shows(*window, QString::fromUtf8(name)); }, longWait);
    }
    void type(const char* field, const QString& value) {
        QObject* item = findNamed(*window, QString::fromUtf8(field));
        ASSERT_NE(item, nullptr) << field;
        item->setProperty("text", value);
    }

    // The client's clock moved on by `nanoseconds`: every sleep now waiting
    // that asked for no longer ends (the mailbox's poll, the canvas
    // banner's), and the app does what it does then until each sleeps
    // again. Whether any slept and all slept again.
    bool clockOn(std::uint64_t nanoseconds = ClassicClientModel::pollNS) {
        test::drainEvents();
        const std::size_t asked = clientClock->requested.size();
        std::size_t woken = 0;
        for (const std::uint64_t length : clientClock->pending()) {
            if (length <= nanoseconds && clientClock->wake(length)) ++woken;
        }
        const bool again = test::waitUntil([&] { return clientClock->requested.size() >= asked + woken; }, longWait);
        test::drainEvents();
        return woken > 0 && again;
    }

    // Alice's account, made on the stand by a device of her own, then her
    // sign-in through the form, until the session is online.
    void signIn() {
        {
            ModelDevice other(*runtime, stand.connect(runtime->executor(), sent));
            registerOn(*runtime, other, "alice");
            onRuntime(*runtime, other.account->lock());
        }
        type("account-login", QStringLiteral("alice"));
        type("account-password", QString::fromUtf8(modelPassword));
        click(*window, QStringLiteral("account-submit"));
        ASSERT_TRUE(showing("chats-connection-text"));
        ASSERT_TRUE(test::waitUntil([&] { return model->online() && voice; }, longWait));
    }
    bool enabledSoon(const char* name) {
        return test::waitUntil(
            [&] {
                QQuickItem* item = itemNamed(*window, QString::fromUtf8(name));
                return item != nullptr && item->isEnabled();
            },
            longWait);
    }
    // A shown row named `prefix`-something whose `textName` text is `text`.
    static bool rowUnder(QQuickItem* item, const QString& prefix, const QString& textName, const QString& text) {
        for (QQuickItem* child : item->childItems()) {
            if (!child->isVisible()) continue;
            if (child->objectName().startsWith(prefix)) {
                QObject* shown = findUnder(child, textName);
                if (shown != nullptr && shown->property("text").toString() == text) return true;
            }
            if (rowUnder(child, prefix, textName, text)) return true;
        }
        return false;
    }
    bool rowShows(const char* prefix, const char* textName, const QString& text) {
        return test::waitUntil(
            [&] {
                return rowUnder(window->contentItem(), QString::fromUtf8(prefix), QString::fromUtf8(textName), text);
            },
            longWait);
    }
    // Another account, registered by a device of its own, that the
    // signed-in Alice adds and confirms by its fingerprint.
    void befriend(const std::string& login) {
        std::string print;
        {
            ModelDevice other(*runtime, stand.connect(runtime->executor(), sent));
            registerOn(*runtime, other, login);
            print = onRuntime(*runtime, other.account->session()).fingerprint;
            onRuntime(*runtime, other.account->lock());
        }
        onRuntime(*runtime, model->mailbox()->addContact(login));
        onRuntime(*runtime, model->mailbox()->confirm(login, print));
    }
    // The signed-in Alice's open group "Проект", made on the groups page
    // with Bob (a confirmed contact, whose device registered him), holding
    // her post "Привет всем".
    void openGroupChat() {
        befriend("bob");
        view()->open(Kind::Groups);
        ASSERT_TRUE(enabledSoon("group-new"));
        click(*window, QStringLiteral("group-new"));
        ASSERT_TRUE(showing("group-form"));
        view()->groups()->setNewTitle(QStringLiteral("Проект"));
        view()->groups()->setNewLogins(QStringLiteral("bob"));
        test::drainEvents();
        ASSERT_TRUE(enabledSoon("group-create"));
        click(*window, QStringLiteral("group-create"));
        ASSERT_TRUE(showing("group-draft")) << (view()->groups()->status() ? *view()->groups()->status() : "");
        view()->groups()->setDraft(QStringLiteral("Привет всем"));
        test::drainEvents();
        ASSERT_TRUE(enabledSoon("group-send"));
        click(*window, QStringLiteral("group-send"));
        ASSERT_TRUE(rowShows("group-record-", "group-record-text", QStringLiteral("Привет всем")))
            << (view()->groups()->status() ? *view()->groups()->status() : "");
    }
    // The signed-in Alice's own channel "Новости" (@news), made by the
    // stand's test operation, found, subscribed to and holding her post
    // "Первая запись".
    void openChannelChat() {
        {
            asio::io_context io;
            const ClassicLink link = stand.probe(io);
            const ProbeAnswer made = ask(io, link, "test_channel",
                                         {{"name", CanonicalValue(std::string("news"))},
                                          {"owner", CanonicalValue(std::string("alice"))},
                                          {"title", CanonicalValue(std::string("Новости"))},
                                          {"about", CanonicalValue(std::string("Всё подряд"))}});
            link.channel->close();
            io.restart();
            io.run_for(std::chrono::seconds(5));
            ASSERT_TRUE(made.reply) << made.refused;
        }
        view()->open(Kind::Channels);
        ASSERT_TRUE(showing("channel-name"));
        view()->channels()->setTyped(QStringLiteral("@news"));
        test::drainEvents();
        ASSERT_TRUE(enabledSoon("channel-find"));
        click(*window, QStringLiteral("channel-find"));
        ASSERT_TRUE(showing("channel-subscribe"));
        click(*window, QStringLiteral("channel-subscribe"));
        ASSERT_TRUE(showing("channel-draft"));
        view()->channels()->setDraft(QStringLiteral("Первая запись"));
        test::drainEvents();
        ASSERT_TRUE(enabledSoon("channel-send"));
        click(*window, QStringLiteral("channel-send"));
        ASSERT_TRUE(rowShows("channel-post-", "channel-post-text", QStringLiteral("Первая запись")));
    }

    // My data's board, opened with a new cloud code made and typed back;
    // once the cloud is open in this session, the board shows again.
    void openCloudBoard() {
        view()->open(Kind::Cloud);
        ASSERT_TRUE(test::waitUntil([&] {
            return shows(*window, QStringLiteral("horizon-create")) || shows(*window, QStringLiteral("horizon-board"));
        }, longWait));
        if (shows(*window, QStringLiteral("horizon-board"))) return;
        click(*window, QStringLiteral("horizon-create"));
        ASSERT_TRUE(showing("horizon-offer"));
        type("horizon-code", textOf(*window, QStringLiteral("horizon-offer-code")));
        click(*window, QStringLiteral("horizon-enter"));
        ASSERT_TRUE(showing("horizon-board"));
    }

    // My data's sound player put on the stand's virtual sound output, so
    // that its sheet plays: the session's own plays through the system's
    // sound server, which the test machine lacks, and shows its problem.
    // My data open, no sound sheet shown; the sounds move only as
    // `sounds` is advanced.
    void playSoundsVirtually() {
        ClassicHorizonView* horizon = view()->horizon();
        ASSERT_NE(horizon, nullptr);
        // A closed sheet lets go of the desk's sound as it goes, and may go
        // only once its dialog has closed.
        ASSERT_TRUE(test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !horizon->desk()->sound() &&
                   window->rootObject()->findChild<QObject*>(QStringLiteral("horizon-sound-sheet")) == nullptr;
        }, longWait)) << "a sound sheet still holds the player";
        // Made before the old one goes, so that it never takes the old one's
        // address, which the screen's bindings still guard.
        HorizonPlayer::Setup setup;
        setup.audio = model->audio();
        setup.output = sounds;
        setup.session = &session;
        auto* virtualPlayer = new HorizonPlayer(std::move(setup), horizon);
        delete horizon->player();
        horizon->setPlayerMaker([virtualPlayer](ClassicHorizonView&) -> QObject* { return virtualPlayer; });
        ASSERT_EQ(horizon->player(), virtualPlayer);
        test::drainEvents();
    }

    // A note "заметка.txt" written in `files` and imported from the device
    // into My data's open board: the id of the thing it became, once there.
    void importNote(const QTemporaryDir& files, QString& id) {
        const QString note = files.filePath(QStringLiteral("заметка.txt"));
        {
            QFile out(note);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("Купить хлеб\n");
        }
        importFile(note, id);
    }
    // The file at `path` imported from the device into My data's open
    // board: the id of the thing it became, once there.
    void importFile(const QString& path, QString& id) {
        ClassicHorizonDesk* desk = view()->horizon()->desk();
        std::unordered_set<std::string> before;
        for (const HorizonThing& thing : desk->things()) before.insert(thing.id);
        view()->horizon()->choose(QStringLiteral("files"));
        view()->horizon()->imported(QUrl::fromLocalFile(path));
        ASSERT_TRUE(test::waitUntil([&] {
            for (const HorizonThing& thing : desk->things()) {
                if (!before.contains(thing.id)) id = QString::fromStdString(thing.id);
            }
            return !id.isEmpty();
        }, longWait)) << desk->property("status").toString().toStdString();
    }

    // The open conversation's photo sheet over a picture picked from the
    // library: a plain picture `name` written in `pictures`, chosen from the
    // attachment chooser, once the sheet shows it and the library's own
    // chooser has gone.
    void openPhotoSheet(const QTemporaryDir& pictures, const char* name = "кот.png") {
        ClassicConversationView* conversation = view()->conversation();
        ASSERT_NE(conversation, nullptr);
        const QString picture = pictures.filePath(QString::fromUtf8(name));
        QImage plain(320, 240, QImage::Format_RGB32);
        plain.fill(QColor(0x3A, 0x6E, 0xA5));
        ASSERT_TRUE(plain.save(picture));
        conversation->openAttachments();
        ASSERT_TRUE(showing("attachment-chooser-panel"));
        view()->chooseAttachment(ChatAttachmentChoice::photo);
        ASSERT_TRUE(test::waitUntil([&] { return !conversation->property("sheetId").toString().isEmpty(); }, longWait));
        conversation->photoPicked(conversation->property("sheetId").toString(), QUrl::fromLocalFile(picture));
        ASSERT_TRUE(test::waitUntil([&] { return conversation->photoDraft() != nullptr; }, longWait));
        ASSERT_TRUE(showing("photo-sheet"));
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*window, QStringLiteral("file-chooser-cancel")); }, longWait));
    }

    // The open conversation's drawing sheet, chosen from its attachment
    // chooser, once the sheet shows.
    void openDrawingSheet() {
        ClassicConversationView* conversation = view()->conversation();
        ASSERT_NE(conversation, nullptr);
        conversation->openAttachments();
        ASSERT_TRUE(showing("attachment-chooser-panel"));
        view()->chooseAttachment(ChatAttachmentChoice::canvas);
        ASSERT_TRUE(test::waitUntil([&] { return conversation->drawingCanvas() != nullptr; }, longWait));
        ASSERT_TRUE(showing("drawing-sheet"));
    }

    // The LAN page's chat with the other device: dialled, its fingerprint
    // confirmed on both sides.
    void openLanChat() {
        view()->open(Kind::Lan);
        ASSERT_TRUE(showing("lan-screen"));
        ClassicLanDesk* lan = view()->lan();
        lan->setHost(QStringLiteral("192.168.1.20"));
        lan->connect();
        lantest::settle();
        ASSERT_EQ(lan->stage(), ClassicLanDesk::Stage::verify) << lan->status().toStdString();
        lan->confirm();
        lanOther.run(lanOther.link->confirm());
        lantest::settle();
        ASSERT_EQ(lan->stage(), ClassicLanDesk::Stage::secure) << lan->status().toStdString();
        ASSERT_TRUE(showing("lan-entry-1"));
    }

    // Every button, text and switch of the screen as drawn now, and again
    // at each step of every list or page that is longer than its place and
    // of every strip wider than its place; and the buttons that must be
    // among them.
    void legibleButtons(const std::string& screen, std::initializer_list<const char*> expected) {
        SCOPED_TRACE(screen + " " + scheme);
        test::drainEvents();
        (void)window->grabWindow();
        test::drainEvents();
        expectDrawn(*window, "contrast-" + screen + "-" + scheme);
        std::set<std::string> read;
        readAll(read, "");
        throughLists(*window, [&](const std::string& where, int step) {
            if (step == 1) expectDrawn(*window, "contrast-" + screen + "-" + scheme + "-scrolled");
            readAll(read, where);
        });
        for (const char* name : expected) EXPECT_TRUE(read.count(name)) << name << " was not read";
    }
    void readAll(std::set<std::string>& read, const std::string& where) {
        SCOPED_TRACE(where);
        const QImage grab = window->grabWindow();
        for (const ButtonReading& r : readButtons(*window, grab)) {
            read.insert(r.name);
            EXPECT_GE(r.legibility(), legible) << r.name << " \"" << r.text << "\": " << r.ink.name().toStdString()
                                               << " on " << r.ground.name().toStdString();
        }
        // Every text besides the buttons' labels (and the texts of a button
        // laid out of several, each on its own), read from its glyphs, and
        // every switch as a control.
        for (const TextReading& r : readTexts(*window, grab)) {
            read.insert(r.name);
            EXPECT_GE(r.glyph, legible) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
        }
        for (const TextReading& r : readButtonTexts(*window, grab)) {
            read.insert(r.name);
            EXPECT_GE(r.glyph, legible) << r.name << " \"" << r.text << "\" in its button, on "
                                        << r.ground.name().toStdString();
        }
        for (const SwitchReading& r : readSwitches(*window, grab)) {
            read.insert(r.name);
            EXPECT_GE(r.track, 3.0) << r.name << ": the track";
            EXPECT_GE(r.knob, 3.0) << r.name << ": the knob";
        }
    }
    // Opens a page of the detail side and reads it once `shown` is drawn.
    void page(Kind kind, const char* shown, const std::string& screen, std::initializer_list<const char*> expected) {
        view()->open(kind);
        ASSERT_TRUE(showing(shown)) << screen;
        // Lists that load fill in: a moment for the first answers.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        legibleButtons(screen, expected);
        view()->back();
        test::drainEvents();
    }

    std::string scheme;
    std::shared_ptr<MeshDesks> desks = std::make_shared<MeshDesks>();
    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    // With storage nodes, so that the session may use the private cloud
    // and My data has its screen.
    LiveStand stand{{"--test-mode", "--cloud-nodes", "2", "--cloud-node-wait", "1"}};
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
    ModelDevice device{*runtime, stand.connect(runtime->executor(), sent)};
    std::shared_ptr<PushedVoice> voice;
    // The client's clock, moved on by `clockOn`.
    std::shared_ptr<FakeClientClock> clientClock = std::make_shared<FakeClientClock>();
    std::unique_ptr<ClassicClientModel> model;
    std::unique_ptr<ChatSettings> settings;
    std::shared_ptr<MemoryAppearance> appearanceStore = std::make_shared<MemoryAppearance>();
    std::unique_ptr<ClassicAppearance> appearance;
    std::unique_ptr<ClassicThemeClock> clock;
    std::shared_ptr<test::FakeCallMailbox> calls = std::make_shared<test::FakeCallMailbox>();
    std::shared_ptr<test::FakeMicrophone> microphone = std::make_shared<test::FakeMicrophone>();
    std::shared_ptr<test::FakeAudioSystem> audioSystem = std::make_shared<test::FakeAudioSystem>();
    ClassicAudioSession session{audioSystem};
    std::shared_ptr<test::FakeClock> ringClock = std::make_shared<test::FakeClock>();
    // The output of My data's sounds once `playSoundsVirtually` ran.
    std::shared_ptr<ClassicVirtualSound> sounds = std::make_shared<ClassicVirtualSound>();
    std::shared_ptr<ManualClock> lanClock = std::make_shared<ManualClock>();
    lantest::LanOtherDevice lanOther{lanClock};
    std::shared_ptr<lantest::FakeLanPlace> lanPlace = std::make_shared<lantest::FakeLanPlace>(lanClock, lanOther);
    std::unique_ptr<QQuickView> window;
    bool ready = false;
    bool active = false;
};


}  // namespace qel::testing
