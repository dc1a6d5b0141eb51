#pragma once

// The call's screens the face leads to (its camera and shared-screen
// panels, the strip back to it from its chat, the call check in the
// settings) and the LAN page's stages between dialling and the chat (the
// fingerprint comparison, the wait for the other side) and its transfer
// card, set up in the app's window over the stand.

#include "LegibleStand.h"

#include "QELChatUI/Calls/ClassicVoiceDiagnostics.h"
#include "QELChatUI/Canvas/ClassicSharedCanvasView.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace qel::testing::calllan {

// The stand's recording call box under the key of the session's own
// mailbox, as the session's box is: the view steps between the call and
// its chat only for a box of the mailbox it watches.
class KeyedCalls final : public ClassicCallMailbox {
public:
    KeyedCalls(std::shared_ptr<test::FakeCallMailbox> calls, const void* key) : calls_(std::move(calls)), key_(key) {}

    const void* key() const override { return key_; }
    UUID sessionID() const override { return calls_->sessionID(); }
    asio::awaitable<void> dialVoice(std::string peer, bool microphone) override {
        return calls_->dialVoice(std::move(peer), microphone);
    }
    asio::awaitable<void> answerVoice(UUID id, bool microphone) override { return calls_->answerVoice(id, microphone); }
    asio::awaitable<void> muteVoice(UUID id, bool muted) override { return calls_->muteVoice(id, muted); }
    asio::awaitable<void> speakerVoice(UUID id, bool enabled) override { return calls_->speakerVoice(id, enabled); }
    asio::awaitable<void> endVoice(UUID id) override { return calls_->endVoice(id); }
    asio::awaitable<void> dismissVoice(UUID id) override { return calls_->dismissVoice(id); }
    asio::awaitable<std::optional<ClassicVoiceSnapshot>> voiceSnapshot() override { return calls_->voiceSnapshot(); }
    asio::awaitable<std::optional<std::string>> voiceDiagnostics() override { return calls_->voiceDiagnostics(); }
    asio::awaitable<void> markCallScene(bool active, bool background, std::uint64_t at) override {
        return calls_->markCallScene(active, background, at);
    }
    // The camera and the shared screen go to the box too, so that a walk
    // that hands it a camera sees the call's pictures.
    asio::awaitable<std::shared_ptr<ClassicCallCamera>> videoDevice(UUID id) override { return calls_->videoDevice(id); }
    asio::awaitable<void> setCamera(UUID id, bool enabled, std::optional<ClassicVideoForeground::Permit> permit) override {
        return calls_->setCamera(id, enabled, permit);
    }
    asio::awaitable<void> watchCamera(UUID id, bool enabled,
                                      std::optional<ClassicVideoForeground::Permit> permit) override {
        return calls_->watchCamera(id, enabled, permit);
    }
    asio::awaitable<std::shared_ptr<ClassicCallScreenSource>> screenViewer(UUID id) override {
        return calls_->screenViewer(id);
    }
    asio::awaitable<void> watchScreen(UUID id, bool enabled,
                                      std::optional<ClassicVideoForeground::Permit> permit) override {
        return calls_->watchScreen(id, enabled, permit);
    }

private:
    std::shared_ptr<test::FakeCallMailbox> calls_;
    const void* key_;
};

// Before the sign-in: the session's calls go to the stand's recording box
// under the session mailbox's key.
inline void keyCalls(LegibleStand& f) {
    f.view()->setCallBoxes([&f](const std::shared_ptr<ClassicMailbox>& mailbox) -> std::shared_ptr<ClassicCallMailbox> {
        return std::make_shared<KeyedCalls>(f.calls, mailbox.get());
    });
}

// An active call with Erin whose camera and shared screen she offers: the
// face shows with its camera panel ("Собеседник включил камеру") and its
// shared-screen panel ("Смотреть").
inline ClassicVoiceSnapshot callWithPanels(LegibleStand& f) {
    ClassicVoiceSnapshot call = test::snapshot(ClassicVoicePhase::active, 1, "erin");
    call.video.available = true;
    call.video.offered = true;
    call.screen.offered = true;
    f.voice->push(call);
    EXPECT_TRUE(f.showing("call-video-panel"));
    EXPECT_TRUE(f.showing("call-screen-watch"));
    return call;
}

// The active call `call` left for its chat by the face's «В чат», then
// another page opened over that chat: the strip back to the call shows
// above it.
inline void callBehindPage(LegibleStand& f, const ClassicVoiceSnapshot& call, Kind page) {
    f.voice->push(call);
    ASSERT_TRUE(f.showing("call-open-chat"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->callFace() != nullptr; }, longWait));
    f.calls->snapshotNow = call;
    f.view()->callFace()->openChat();
    ASSERT_TRUE(test::waitUntil([&] {
        f.calls->release();
        return f.view()->showsReturnStrip();
    }, longWait)) << "the call's chat did not open";
    ASSERT_TRUE(f.showing("chat-return-to-call"));
    f.view()->open(page);
    test::drainEvents();
    ASSERT_TRUE(f.showing("chat-return-to-call"));
}

// The call over: neither the face nor the strip shows.
inline void endCall(LegibleStand& f) {
    f.voice->push(std::nullopt);
    f.calls->snapshotNow.reset();
    ASSERT_TRUE(test::waitUntil([&] {
        return !shows(*f.window, QStringLiteral("voice-call-screen")) &&
               !shows(*f.window, QStringLiteral("chat-return-to-call"));
    }, longWait));
}

// The page that holds the item named `name` scrolled to put it at its top.
inline void scrollTo(LegibleStand& f, const char* name) {
    QQuickItem* item = itemNamed(*f.window, QString::fromUtf8(name));
    ASSERT_NE(item, nullptr) << name;
    QQuickItem* page = item->parentItem();
    while (page != nullptr && !page->inherits("QQuickFlickable")) page = page->parentItem();
    ASSERT_NE(page, nullptr) << name << " is on no page that scrolls";
    QQuickItem* content = page->property("contentItem").value<QQuickItem*>();
    const double top = item->mapToItem(content, QPointF(0, 0)).y();
    const double end = std::max(0.0, page->property("contentHeight").toDouble() - page->height());
    page->setProperty("contentY", std::min(end, std::max(0.0, top - 20)));
    test::drainEvents();
}

// The settings page with the call check opened over a report of the
// session's last call.
inline void openCallCheck(LegibleStand& f) {
    f.calls->report = "Звонок с erin: 1 мин 5 с, потери 0 %";
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("call-report-toggle"));
    ASSERT_NE(f.view()->callCheck(), nullptr);
    f.view()->callCheck()->setProperty("expanded", true);
    f.view()->callCheck()->refresh();
    ASSERT_TRUE(f.showing("call-report-copy"));
    ASSERT_NO_FATAL_FAILURE(scrollTo(f, "call-report"));
}

// The LAN page dialling the other device (both sides hung up first, from
// a chat left open): at the fingerprint comparison.
inline void lanAtVerify(LegibleStand& f) {
    f.view()->open(Kind::Lan);
    ASSERT_TRUE(f.showing("lan-screen"));
    ClassicLanDesk* lan = f.view()->lan();
    if (lan->stage() != ClassicLanDesk::Stage::idle) {
        lan->disconnect();
        lantest::settle();
        f.lanOther.run(f.lanOther.link->disconnect());
        lantest::settle();
    }
    ASSERT_EQ(lan->stage(), ClassicLanDesk::Stage::idle) << lan->status().toStdString();
    // Neither keeps the other's keys from that chat: they meet as for the
    // first time.
    for (const std::filesystem::path& folder : {f.lanPlace->folder.path(), f.lanOther.folder.path()}) {
        std::error_code ignored;
        std::filesystem::remove(folder / std::string(LanStore::peersName), ignored);
    }
    lan->setHost(QStringLiteral("192.168.1.20"));
    lan->connect();
    lantest::settle();
    ASSERT_EQ(lan->stage(), ClassicLanDesk::Stage::verify) << lan->status().toStdString();
    ASSERT_TRUE(f.showing("lan-matched"));
    ASSERT_NO_FATAL_FAILURE(scrollTo(f, "lan-compare"));
}

// This side has confirmed the fingerprints; the other has not yet.
inline void lanWaitingPeer(LegibleStand& f) {
    f.view()->lan()->confirm();
    lantest::settle();
    ASSERT_EQ(f.view()->lan()->stage(), ClassicLanDesk::Stage::waitingPeer) << f.view()->lan()->status().toStdString();
    ASSERT_TRUE(f.showing("lan-waiting-disconnect"));
}

// The other side confirms: the chat.
inline void lanSecure(LegibleStand& f) {
    f.lanOther.run(f.lanOther.link->confirm());
    lantest::settle();
    ASSERT_EQ(f.view()->lan()->stage(), ClassicLanDesk::Stage::secure) << f.view()->lan()->status().toStdString();
    ASSERT_TRUE(f.showing("lan-entry-1"));
}

// The other device offers a file of `bytes` bytes named `name`: the card
// asks «Принять»/«Отклонить».
inline void lanOffered(LegibleStand& f, const std::string& name, std::size_t bytes) {
    const std::filesystem::path outbox = f.lanOther.folder.path() / "outbox";
    std::filesystem::create_directories(outbox);
    std::ofstream(outbox / name, std::ios::binary) << std::string(bytes, 'x');
    f.lanOther.run([](std::shared_ptr<LanLink> link, std::filesystem::path path) -> asio::awaitable<void> {
        auto offering = link->offerFile(path);
        (void)co_await std::move(offering);
    }(f.lanOther.link, outbox / name));
    lantest::settle();
    ASSERT_TRUE(f.showing("lan-file-accept"));
}

// The offered file accepted and on its way: the progress line and
// «Отменить».
inline void lanReceiving(LegibleStand& f) {
    f.view()->lan()->acceptFile();
    lantest::settle();
    f.lanClock->advance(LanLink::chunkPause);
    lantest::settle();
    ASSERT_TRUE(f.view()->lan()->transfer().has_value()) << "the file came whole at once";
    ASSERT_TRUE(f.showing("lan-transfer-progress"));
    ASSERT_TRUE(f.showing("lan-file-cancel"));
}

// The host's leave question open: its title shows whole.
inline void askToLeaveCanvas(LegibleStand& f, ClassicSharedCanvasView& canvas) {
    canvas.setConfirmLeave(true);
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* title = test::overlayItem(*f.window, QStringLiteral("dialog-title"));
        return title != nullptr && title->isVisible();
    }, longWait)) << "the leave question has no title of its own";
    QQuickItem* title = test::overlayItem(*f.window, QStringLiteral("dialog-title"));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Завершить общий холст для обоих?"));
    EXPECT_FALSE(title->property("truncated").toBool()) << "the leave question's title is cut";
}

}  // namespace qel::testing::calllan
