/*
 * Runs a LAN desk against a second link in the same process, without sockets. When the desk
 * connects, the place's dialler creates a pipe, gives one end to the other device's `accept` and
 * returns the other end to the desk's link. Both links share one manual clock and the main
 * executor, so a test triggers an action, drains the event loop with `settle()` and then looks at
 * the results. Each side has its own folder, keychain and wall time. The fixture's teardown ends
 * both sessions before its members are destroyed.
 */
#pragma once

// A LAN desk on substitutes: its store on a temporary folder and the
// in-memory keychain, its link on the main thread with a fake clock and an
// in-memory dialler that reaches a second link (the other device), a
// listener the test drives, a settable Wi-Fi address and stored switch.

#include "QELAccountKeysTests/TestSupport.h"
#include "QELChatUI/Lan/ClassicLanDesk.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "ManualClock.h"
#include "QELClassicAccountTests/Calls/Wire/WireTestSupport.h"
#include "QELClassicAccountTests/Lan/LanTestSupport.h"
#include "QtWait.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::lantest {

// Opens no port. `start` keeps the callbacks, and a test plays an incoming connection or a failure
// by calling `accepted` or `failed` itself.
class FakeListener : public LanListener {
public:
    void start(std::uint16_t on, Accepted take, Failed fail) override {
        ++starts;
        running = true;
        port = on;
        accepted = std::move(take);
        failed = std::move(fail);
        // Called from inside `start`, after the state and callbacks are stored, so the owner must
        // cope with a failure arriving before `start` returns.
        if (failOnStart) failed();
    }
    // The callbacks are kept, so a test can still call them after the stop to imitate a late
    // event.
    void stop() override {
        ++stops;
        running = false;
    }

    int starts = 0;
    int stops = 0;
    bool running = false;
    bool failOnStart = false;
    std::uint16_t port = 0;
    Accepted accepted;
    Failed failed;
};

// The other device: a link of its own on the main thread.
struct LanOtherDevice {
    explicit LanOtherDevice(std::shared_ptr<testing::ManualClock> clock)
        : store(std::make_shared<LanStore>(folder.path(), keychain, LanStore::service())), identity(store->identity()) {
        // The clock and event callbacks capture `this`, so the object must stay at its address and
        // outlive the link's use of them. Each reading of the wall time is one higher than the
        // last, starting at 1,700,000,000,001, so no two are equal.
        link = LanLink::make(MainExecutor(), {store, identity, std::move(clock), [this] { return ++wall; },
                                              [](std::string, std::uint16_t)
                                                  -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
                                                  // This side can only be dialled: its own attempts to
                                                  // dial end in `unreachable`.
                                                  throw LanLinkError(LanLinkError::Code::unreachable);
                                              },
                                              [this](const LanEvent& e) { events.push_back(e); }, 300});
    }
    void run(asio::awaitable<void> work) {
        // `detached` drops the result, including an exception, so tests judge the work by the
        // link's state or by `events`.
        asio::co_spawn(MainExecutor(), std::move(work), asio::detached);
    }

    // Members are initialised in declaration order: the folder and keychain must come before the
    // store, and the store before the identity read from it.
    test::LanTempFolder folder;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::shared_ptr<LanStore> store;
    LanIdentity identity;
    std::shared_ptr<LanLink> link;
    std::vector<LanEvent> events;
    std::int64_t wall = 1'700'000'000'000;
};

class FakeLanPlace : public ClassicLanPlace {
public:
    // `other` is held by reference and must outlive the place.
    explicit FakeLanPlace(std::shared_ptr<testing::ManualClock> clock, LanOtherDevice& other)
        : clock_(std::move(clock)), other_(other) {}

    std::shared_ptr<LanStore> openStore() override {
        ++opened;
        // Each call builds a new store over the same folder and keychain, so data written by an
        // earlier store, such as the prefilled chat, is there for the next one.
        return std::make_shared<LanStore>(folder.path(), keychain, LanStore::service());
    }
    std::shared_ptr<LanLink> makeLink(std::shared_ptr<LanStore> store, const LanIdentity& identity,
                                      LanLink::Events events) override {
        LanOtherDevice* other = &other_;
        auto* made = &pipes;
        return LanLink::make(MainExecutor(),
                             {std::move(store), identity, clock_, [this] { return ++wall; },
                              [other, made](std::string, std::uint16_t)
                                  -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
                                  auto pipe = testing::Pipe::make();
                                  // Kept so that the fixture can close every pipe at teardown.
                                  made->push_back(pipe);
                                  // The accepting side is started as a separate coroutine, because
                                  // both ends must make progress for the session to come up. Host
                                  // and port are ignored, so every dial reaches this one device.
                                  other->run(other->link->accept(pipe->end(1)));
                                  co_return pipe->end(0);
                              },
                              std::move(events), 300});
    }
    std::shared_ptr<LanListener> makeListener() override { return listener; }
    asio::any_io_executor executor() override { return MainExecutor(); }
    std::optional<std::string> wifiAddress() override { return wifi; }
    std::optional<bool> storedAccepting() override { return stored; }
    void storeAccepting(bool on) override {
        stored = on;
        // Logs each write, even of an unchanged value, so a test can tell a repeated write from
        // none.
        writes.push_back(on);
    }

    test::LanTempFolder folder;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::shared_ptr<FakeListener> listener = std::make_shared<FakeListener>();
    std::optional<std::string> wifi;
    std::optional<bool> stored;
    std::vector<bool> writes;
    std::vector<std::shared_ptr<testing::Pipe>> pipes;
    int opened = 0;
    std::int64_t wall = 1'700'000'000'000;

private:
    std::shared_ptr<testing::ManualClock> clock_;
    LanOtherDevice& other_;
};

// The place's store with a chat with the other device: a text sent to it,
// still pending, and a file it sent, saved in the store's files.
inline void prefillTextAndFile(FakeLanPlace& place, const LanOtherDevice& other) {
    // A temporary store that is gone on return; call this before the desk opens its own store.
    LanStore prefill(place.folder.path(), place.keychain, LanStore::service());
    test::writeText(prefill.receivedFolder() / "report.pdf", "%PDF");
    prefill.update(other.identity.legacyID(), [](std::vector<LanRecord>& records) {
        LanRecord sent;
        sent.id = LanText::freshID();
        sent.outgoing = true;
        sent.text = "привет";
        sent.at = 1;
        sent.status = LanRecord::Status::pending;
        records.push_back(sent);
        LanRecord file;
        file.id = LanText::freshID();
        file.text = "report.pdf";
        file.at = 2;
        file.status = LanRecord::Status::received;
        // The size 4 is the length of "%PDF" written above, and the stored name matches that file,
        // so the record points at a file that exists.
        file.file = LanFileInfo{"report.pdf", 4, "report.pdf"};
        records.push_back(file);
    });
}

// Runs queued main-thread work until nothing is left.
inline void settle() {
    // Several rounds are needed because work resumed in one drain can queue more for the next.
    for (int i = 0; i < 60; ++i) test::drainEvents();
}

class LanDeskTest : public ::testing::Test {
public:
    LanDeskTest() : other(clock), place(std::make_shared<FakeLanPlace>(clock, other)) {}
    ~LanDeskTest() override {
        // Release everything before the fixture goes: no link waits on a pipe.
        if (desk) desk->disconnect();
        other.run(other.link->disconnect());
        settle();
        for (auto& pipe : place->pipes) pipe->closeAll();
        settle();
        clock->advance(1000 * LanLink::second);
        settle();
    }
    // Separate from the constructor so that a test can first set the place's address, stored
    // switch, listener or prefilled chat. On a second call the new desk is built before the old
    // one is destroyed.
    ClassicLanDesk& make() {
        desk = std::make_unique<ClassicLanDesk>(place);
        return *desk;
    }
    // Dials the other device and brings the session to `verify`.
    void dial() {
        desk->setHost(QStringLiteral("192.168.1.20"));
        desk->connect();
        settle();
    }
    // Both people have to confirm, so the desk and the other device each do so before the loop is
    // drained.
    void secure() {
        dial();
        desk->confirm();
        other.run(other.link->confirm());
        settle();
    }

    // Order matters: the clock is needed to build `other` and `place`, and `place` refers to
    // `other`. Destruction runs in reverse, so the desk goes first.
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    LanOtherDevice other;
    std::shared_ptr<FakeLanPlace> place;
    std::unique_ptr<ClassicLanDesk> desk;
};

}  // namespace qel::lantest
