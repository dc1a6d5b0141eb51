// Two people on a real stand-in over TLS, each with the canvas screen and
// banner over the real mailbox: the host invites from the screen, the
// guest's banner offers the invitation within a poll, the guest joins from
// the screen, both draw with one finger and see each other's strokes and
// previews, and the host's finishing closes the guest's room.

#include "QELChatUI/Canvas/ClassicCanvasInvitationBanner.h"
#include "QELChatUI/Canvas/ClassicSharedCanvasView.h"

#include "../../QELClassicMessagingTests/StandMailboxClient.h"
#include "QELClassicMessaging/Canvas/Mailbox/ClassicCanvasNetwork.h"
#include "QtWait.h"

#include <QSignalSpy>

#include <asio/executor_work_guard.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace qel::testing {
namespace {

using Phase = ClassicCanvasState::Phase;
using namespace std::chrono_literals;

StandMailboxClient::Adjust canvasOn(asio::io_context& io, const LiveStand& stand) {
    return [&io, &stand](ClassicMailboxSettings& settings, StandMailboxClient& self) {
        settings.canvasNetwork = ClassicCanvasNetwork::live(io.get_executor(), self.device.account, stand.settings());
    };
}

bool heard(asio::io_context& io, StandMailboxClient& reader, const std::string& from) {
    if (!runToEnd(io, reader.store->chatExists(from))) return false;
    for (const auto& record : runToEnd(io, reader.mailbox->history(from, std::nullopt)).records) {
        if (record.direction == RecordDirection::incoming) return true;
    }
    return false;
}

// Contacts who confirmed each other's keys and have written once each way.
void acquaint(asio::io_context& io, StandMailboxClient& a, StandMailboxClient& b) {
    runToEnd(io, a.mailbox->addContact(b.login));
    runToEnd(io, b.mailbox->addContact(a.login));
    runToEnd(io, a.mailbox->confirm(b.login, b.session->fingerprint));
    runToEnd(io, b.mailbox->confirm(a.login, a.session->fingerprint));
    runToEnd(io, a.mailbox->send("привет", b.login, std::nullopt, std::nullopt));
    runToEnd(io, b.mailbox->send("привет", a.login, std::nullopt, std::nullopt));
    ASSERT_TRUE(until(io, [&] { return heard(io, a, b.login) && heard(io, b, a.login); }));
}

// The mailboxes' context on a thread of its own while the screens run on
// the main thread.
class Running {
public:
    explicit Running(asio::io_context& io) : io_(io), guard_(io.get_executor()) {
        io_.restart();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Running() {
        guard_.reset();
        io_.stop();
        thread_.join();
    }

private:
    asio::io_context& io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

// One finger drawing a horizontal line across a 400 × 300 paper.
void draw(ClassicSharedCanvasView& view, double y, bool lift) {
    for (int x = 40; x <= 200; x += 8) {
        view.append(QPointF(x, y), 400, 300);
        test::waitUntil([] { return false; }, 5ms);
    }
    if (lift) view.commit();
}

TEST(CanvasScreenEndToEnd, InviteJoinDrawAndFinish) {
    useWordList();
    asio::io_context io;
    LiveStand stand;
    StandMailboxClient alice(io, stand, "alice", canvasOn(io, stand));
    StandMailboxClient bob(io, stand, "bob", canvasOn(io, stand));
    acquaint(io, alice, bob);

    auto clock = std::make_shared<SystemClientClock>();
    auto aliceBox = std::make_shared<ClassicSharedCanvasMailbox>(alice.mailbox);
    auto bobBox = std::make_shared<ClassicSharedCanvasMailbox>(bob.mailbox);
    {
        Running running(io);
        ClassicSharedCanvasView host(aliceBox, "bob", clock);
        ClassicSharedCanvasView guest(bobBox, "alice", clock);
        ClassicCanvasInvitationBanner banner(bobBox, "alice", clock);

        banner.appear();
        host.appear();
        ASSERT_TRUE(test::waitUntil([&] { return host.loaded(); }));
        EXPECT_EQ(host.invitationButtonTitle().toStdString(), "Пригласить");
        host.invite();
        ASSERT_TRUE(test::waitUntil([&] { return host.hasRoom() && !host.busy(); }, 60s)) << host.messageText().toStdString();
        ASSERT_TRUE(host.invitation());
        EXPECT_TRUE(host.invitation()->host);
        ASSERT_TRUE(test::waitUntil([&] { return host.state() && host.state()->phase == Phase::waiting; }, 60s))
            << host.status();
        EXPECT_EQ(host.status(), "Ждём собеседника…");
        EXPECT_EQ(host.paperNoticeText().toStdString(), "Собеседник ещё не зашёл. Рисовать можно, когда вы вдвоём");

        // The guest's banner offers it within one poll.
        ASSERT_TRUE(test::waitUntil([&] { return banner.shown(); }, 30s));
        EXPECT_EQ(banner.title(), "Приглашение на холст · Присоединиться");

        guest.appear();
        ASSERT_TRUE(test::waitUntil([&] { return guest.loaded(); }));
        EXPECT_EQ(guest.invitationButtonTitle().toStdString(), "Присоединиться");
        guest.invite();
        ASSERT_TRUE(test::waitUntil([&] { return guest.active() && host.active(); }, 60s))
            << guest.status() << " / " << host.status();
        EXPECT_EQ(guest.status(), "Вы рисуете вдвоём");
        EXPECT_EQ(guest.paperNoticeText().toStdString(), "");
        ASSERT_TRUE(test::waitUntil([&] { return banner.title() == "Вернуться на общий холст"; }, 30s));

        // The host draws: the guest sees the preview while the finger moves,
        // then the stroke.
        host.pickColor(1);
        draw(host, 60, false);
        ASSERT_TRUE(test::waitUntil([&] { return guest.state() && guest.state()->preview.has_value(); }, 30s));
        EXPECT_EQ(guest.state()->preview->color, 0x285ECAu);
        host.commit();
        ASSERT_TRUE(test::waitUntil([&] { return guest.shapes().size() == 1 && host.shapes().size() == 1; }, 30s));
        EXPECT_EQ(guest.shapes()[0].color, QColor(0x28, 0x5E, 0xCA));

        // The guest draws back.
        guest.pickColor(2);
        draw(guest, 150, true);
        ASSERT_TRUE(test::waitUntil([&] { return guest.shapes().size() == 2 && host.shapes().size() == 2; }, 30s));

        // The host finishes for both; the guest's room closes.
        QSignalSpy dismissed(&host, &ClassicSharedCanvasView::dismiss);
        host.leave();
        ASSERT_TRUE(test::waitUntil([&] { return dismissed.count() == 1; }, 30s)) << host.messageText().toStdString();
        EXPECT_FALSE(host.hasRoom());
        ASSERT_TRUE(test::waitUntil([&] { return guest.state() && guest.state()->phase == Phase::closed; }, 60s))
            << guest.status();
        EXPECT_EQ(guest.status(), "Общий холст закрыт");
        EXPECT_EQ(guest.paperNoticeText().toStdString(), "Общий холст закрыт");
        ASSERT_TRUE(test::waitUntil([&] { return !banner.shown(); }, 30s));

        // The room is gone for both: the guest invites in turn, from the
        // screen it is on, and the first host joins and draws.
        ClassicCanvasInvitationBanner hostBanner(aliceBox, "bob", clock);
        hostBanner.appear();
        guest.back();
        guest.appear();
        ASSERT_TRUE(test::waitUntil([&] { return guest.loaded(); }));
        EXPECT_EQ(guest.invitationButtonTitle().toStdString(), "Пригласить");
        guest.invite();
        ASSERT_TRUE(test::waitUntil([&] { return guest.hasRoom() && !guest.busy(); }, 60s))
            << guest.messageText().toStdString();
        EXPECT_EQ(guest.messageText().toStdString(), "");
        ASSERT_TRUE(test::waitUntil([&] { return hostBanner.shown(); }, 30s));
        host.appear();
        ASSERT_TRUE(test::waitUntil([&] { return host.loaded(); }));
        EXPECT_EQ(host.invitationButtonTitle().toStdString(), "Присоединиться");
        host.invite();
        ASSERT_TRUE(test::waitUntil([&] { return guest.active() && host.active(); }, 60s))
            << guest.status() << " / " << host.status();
        host.pickColor(3);
        draw(host, 220, true);
        ASSERT_TRUE(test::waitUntil([&] { return guest.shapes().size() == 1 && host.shapes().size() == 1; }, 30s))
            << guest.status() << " / " << host.status();
        EXPECT_EQ(guest.status(), "Вы рисуете вдвоём");
        EXPECT_EQ(host.status(), "Вы рисуете вдвоём");

        hostBanner.disappear();
        banner.disappear();
        host.disappear();
        guest.disappear();
        // Reads still on their way come back and end before the mailboxes stop.
        test::waitUntil([] { return false; }, 500ms);
    }
    // What the context handed to the main thread before it stopped.
    test::drainEvents();
}

}  // namespace
}  // namespace qel::testing
