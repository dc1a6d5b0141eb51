#pragma once

// My data's cards that wait on the cloud: the gate with the offer of a
// new code and a code it refused, the check card, asked for as a note
// kept in both places is first taken off the device, with a code that is
// not the cloud's, and the failure card, shown while the stand answers the
// cloud's policy with nonsense.

#include "BubbleScenes.h"
#include "CheckScenes.h"
#include "LegibleStand.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::testing {

// The thing of My data's open board whose id is `id`, once `done` holds
// for it and nothing moves it.
inline bool thingSoon(LegibleStand& f, const QString& id, const std::function<bool(const HorizonThing&)>& done,
                      HorizonThing& found) {
    ClassicHorizonDesk* desk = f.view()->horizon()->desk();
    return test::waitUntil([&] {
        for (const HorizonThing& thing : desk->things()) {
            if (QString::fromStdString(thing.id) != id) continue;
            if (!done(thing) || desk->moving().contains(thing.id)) return false;
            found = thing;
            return true;
        }
        return false;
    }, longWait);
}

// On My data's open board: a note added from the device to the cloud,
// kept on the device too, then asked off the device. The code was never
// typed whole since the cloud was opened, so the check card asks for it.
inline void checkCardAsked(LegibleStand& f, const QTemporaryDir& files) {
    ClassicHorizonDesk* desk = f.view()->horizon()->desk();
    QString id;
    ASSERT_NO_FATAL_FAILURE(f.importNote(files, id));
    HorizonThing note;
    ASSERT_TRUE(thingSoon(f, id, [](const HorizonThing& t) { return t.place == HorizonPlace::cloud; }, note))
        << desk->property("status").toString().toStdString();
    desk->move(note, false);
    ASSERT_TRUE(thingSoon(f, id, [](const HorizonThing& t) { return t.place == HorizonPlace::both; }, note))
        << desk->property("status").toString().toStdString();
    desk->move(note, true);
    ASSERT_TRUE(f.showing("horizon-check"));
    ASSERT_TRUE(desk->checking().has_value());
}

// The stand's cloud answering `op` with nonsense (`op` empty: answering
// every call again as it should).
inline void cloudAnswersNonsense(LegibleStand& f, const std::string& op) {
    asio::io_context io;
    const ClassicLink link = f.stand.probe(io);
    CanonicalValue::Object fields{{"fault", CanonicalValue(std::string(op.empty() ? "none" : "malformed"))}};
    if (!op.empty()) fields.emplace("op", CanonicalValue(op));
    const ProbeAnswer answer = ask(io, link, "test_cloud_fault", fields);
    link.channel->close();
    // The closed link's own work ends before its context goes.
    io.restart();
    io.run_for(std::chrono::seconds(2));
    ASSERT_TRUE(answer.reply) << answer.refused;
}

// My data opened while the cloud cannot tell its policy: the failure card.
// My data is not shown when this starts.
inline void failureCardShown(LegibleStand& f) {
    ASSERT_NO_FATAL_FAILURE(cloudAnswersNonsense(f, "cloud_info"));
    f.view()->open(Kind::Cloud);
    const bool failed = f.showing("horizon-failure");
    // The cloud answers again, whatever became of the card.
    ASSERT_NO_FATAL_FAILURE(cloudAnswersNonsense(f, ""));
    ASSERT_TRUE(failed);
    ASSERT_FALSE(textOf(*f.window, QStringLiteral("horizon-failure-text")).isEmpty());
}

// A screen judged as it is drawn now, with the texts it is there for.
using CardCheck = std::function<void(const std::string& screen, const std::vector<std::string>& expected)>;

// On My data's gate, a code typed and entered that is no code at all: the
// gate tells so under the offer. Returns once it does.
inline void gateRefusesCode(LegibleStand& f) {
    f.type("horizon-code", QStringLiteral("не код"));
    ASSERT_TRUE(f.enabledSoon("horizon-enter"));
    click(*f.window, QStringLiteral("horizon-enter"));
    ASSERT_TRUE(f.showing("horizon-gate-status"));
    ASSERT_TRUE(f.enabledSoon("horizon-enter"));
    ASSERT_TRUE(f.showing("horizon-offer"));
}

// On the check card, a code that is not the cloud's typed and confirmed:
// the board's status line tells so and the card stays.
inline void checkCardRefusesCode(LegibleStand& f) {
    f.type("horizon-check-code", QStringLiteral("не тот код"));
    ASSERT_TRUE(f.enabledSoon("horizon-check-confirm"));
    click(*f.window, QStringLiteral("horizon-check-confirm"));
    ASSERT_TRUE(test::waitUntil([&] {
        return !textOf(*f.window, QStringLiteral("horizon-status")).isEmpty() &&
               f.view()->horizon()->property("canConfirm").toBool();
    }, longWait));
    ASSERT_TRUE(f.showing("horizon-check"));
}

// My data's cards each judged by `check`: the offer of a new code as My
// data is opened for the first time in the session, and the gate under it
// refusing a code; on the board, the check card, and the card with a code
// that is not the cloud's; then the failure card, and the board again
// once the cloud answers and "Повторить" is pressed. My data is left
// closed.
inline void cardsOfMyData(LegibleStand& f, const CardCheck& check) {
    const auto clipboard = std::make_shared<FakeChatClipboard>();
    ASSERT_NO_FATAL_FAILURE(openCloudThroughOffer(f, clipboard, [&] {
        check("cloud-offer", {"horizon-offer-text", "horizon-offer-code"});
        ASSERT_NO_FATAL_FAILURE(gateRefusesCode(f));
        check("cloud-gate-refused", {"horizon-gate-title", "horizon-gate-detail", "horizon-gate-status"});
    }));
    {
        QTemporaryDir files;
        ASSERT_TRUE(files.isValid());
        ASSERT_NO_FATAL_FAILURE(checkCardAsked(f, files));
        check("cloud-check", {"horizon-check-title", "horizon-check-detail"});
        ASSERT_NO_FATAL_FAILURE(checkCardRefusesCode(f));
        // The board's status line under the card, scrolled into the window.
        ASSERT_NO_FATAL_FAILURE(scrolledToTop(f, "horizon-status"));
        check("cloud-check-refused", {"horizon-status"});
        f.view()->horizon()->cancelCheck();
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("horizon-check")); }, longWait));
    }
    f.view()->back();
    test::drainEvents();
    ASSERT_NO_FATAL_FAILURE(failureCardShown(f));
    check("cloud-failure", {"horizon-failure-text"});
    click(*f.window, QStringLiteral("horizon-retry"));
    ASSERT_TRUE(f.showing("horizon-board"));
    f.view()->back();
    test::drainEvents();
}

}  // namespace qel::testing
