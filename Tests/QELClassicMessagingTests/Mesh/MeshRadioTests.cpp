/*
 * Runs whole radios against each other on a simulated medium and checks the links they end up
 * with. A Phone joins a platform attached to the medium with a radio, and its callbacks collect
 * opened and closed links, frames and statuses. A test makes the phones, places them, starts their
 * radios and then runs the shared virtual loop, without which nothing travels between them.
 * Results are read from the collected lists and from the radio's own peer table.
 */
#include "QELClassicMessaging/Mesh/Radio/ClassicMeshRadio.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirMedium.h"
#include "QELClassicMessaging/Mesh/Radio/MeshVirtualLoop.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace qel {
namespace {

// One phone on the medium: its platform, its radio and what it reported.
struct Phone {
    // Declared before the radio, which holds a reference to it, so it is destroyed after the
    // radio.
    std::unique_ptr<MeshGatt> gatt;
    std::unique_ptr<ClassicMeshRadio> radio;
    std::vector<MeshLinkID> opened, closed;
    std::vector<std::pair<MeshLinkID, Bytes>> frames;
    std::vector<std::string> statuses;

    Phone(MeshAirMedium& air, MeshLoop& loop, int index) : gatt(air.attach(index)) {
        radio = std::make_unique<ClassicMeshRadio>(*gatt, loop);
        // The callbacks capture this, so a Phone must stay at one address; the fixture therefore
        // stores phones by pointer.
        radio->onOpen = [this](const MeshLinkID& id, bool, std::uint8_t) { opened.push_back(id); };
        radio->onClose = [this](const MeshLinkID& id) { closed.push_back(id); };
        radio->onFrame = [this](const MeshLinkID& id, std::uint8_t, const Bytes& body) { frames.emplace_back(id, body); };
        radio->onStatus = [this](const std::string& text) { statuses.push_back(text); };
    }
    // The peer table also holds links still being set up, so only published ones are counted.
    std::size_t openLinks() const {
        std::size_t n = 0;
        for (const auto& [id, peer] : radio->peers()) n += peer->published ? 1 : 0;
        return n;
    }
};

class RadioTest : public ::testing::Test {
protected:
    // Phones are appended and the medium is replaced, so a test that calls this twice has to clear
    // phones_ first.
    void make(int count, MeshAirMedium::Options options = {}) {
        air_ = std::make_unique<MeshAirMedium>(loop_, options, 7);
        for (int i = 0; i < count; ++i) phones_.push_back(std::make_unique<Phone>(*air_, loop_, i));
    }
    void TearDown() override {
        // The phones' platforms were attached to the medium, so they go before it does.
        phones_.clear();
        air_.reset();
    }
    Phone& phone(int i) { return *phones_.at(i); }

    MeshVirtualLoop loop_;
    std::unique_ptr<MeshAirMedium> air_;
    std::vector<std::unique_ptr<Phone>> phones_;
};

Bytes envelope() {
    Bytes e(119, 0);
    e[0] = 'Z';
    e[1] = 'M';
    e[2] = 1;
    return e;
}

// Each phone both scans and advertises, so the pair can end up with two links, one dialled from
// each side. The duplicate rule must leave the same one on both phones.
TEST_F(RadioTest, TwoPhonesDiallingEachOtherKeepOneLink) {
    make(2);
    air_->place(0, 0, 0);
    air_->place(1, 3, 0);
    phone(0).radio->start(true, true);
    phone(1).radio->start(true, true);
    loop_.runFor(30);
    ASSERT_EQ(phone(0).openLinks(), 1u);
    ASSERT_EQ(phone(1).openLinks(), 1u);
    const auto& a = *phone(0).radio->peers().begin()->second;
    const auto& b = *phone(1).radio->peers().begin()->second;
    // Both ends must derive the same order for a link, or they could disagree about which
    // duplicate to close.
    EXPECT_EQ(a.link->duplicateOrder(), b.link->duplicateOrder());
    EXPECT_NE(a.centralRole, b.centralRole);
    // A frame crosses the link.
    ASSERT_TRUE(phone(0).radio->send(a.id, 6, envelope()));
    // Sending only queues the frame; the loop has to run before it reaches the other phone.
    loop_.runFor(1);
    ASSERT_EQ(phone(1).frames.size(), 1u);
    EXPECT_EQ(phone(1).frames[0].second, envelope());
    EXPECT_EQ(phone(0).statuses.back(), "Bluetooth рядом включён");
}

TEST_F(RadioTest, DensePhonesKeepOneLinkPerPair) {
    make(4);
    // Places the phones on the corners of a unit square: (0,0), (1,0), (0,1) and (1,1).
    for (int i = 0; i < 4; ++i) air_->place(i, i % 2, i / 2);
    for (int i = 0; i < 4; ++i) phone(i).radio->start(true, true);
    // Long enough for a 90-second pause after a settled duplicate to run out and the pair to
    // connect again if needed.
    loop_.runFor(200);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(phone(i).openLinks(), 3u);
        EXPECT_TRUE(phone(i).radio->duplicates().empty());
        // Both ends of every link agree on it.
        for (const auto& [id, peer] : phone(i).radio->peers()) {
            // The order serves as the link's identity across phones. Zero matches would mean that
            // one end holds a link the other has dropped.
            int matches = 0;
            for (int j = 0; j < 4; ++j) {
                if (j == i) continue;
                for (const auto& [otherID, other] : phone(j).radio->peers()) {
                    if (other->link->duplicateOrder() == peer->link->duplicateOrder()) ++matches;
                }
            }
            EXPECT_EQ(matches, 1);
        }
    }
}

TEST_F(RadioTest, SignalStrengthDecidesDialling) {
    struct Case {
        const char* name;
        double distance;  // in ranges
        bool linked;
    } cases[] = {{"at the edge", 1.0, true}, {"just beyond", 1.02, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before make, which would otherwise add two more phones behind the old ones and
        // replace the medium while those still use it.
        phones_.clear();
        make(2);
        air_->place(0, 0, 0);
        // The range is 10 units, so the cases stand at 10 and 10.2.
        air_->place(1, 10 * c.distance, 0);
        // Only phone 0 scans; phone 1 only advertises.
        phone(0).radio->start(false, true);
        phone(1).radio->start(false, true);
        // With central off and peripheral on, phone 1 can be dialled but cannot dial, so the
        // result depends on phone 0 alone.
        air_->setPower(1, MeshGattPower::poweredOff, MeshGattPower::poweredOn);
        loop_.runFor(20);
        EXPECT_EQ(phone(0).openLinks(), c.linked ? 1u : 0u);
    }
}

TEST_F(RadioTest, DisconnectCoolsTheEndpoint) {
    make(2);
    air_->place(0, 0, 0);
    air_->place(1, 3, 0);
    phone(0).radio->start(false, true);
    phone(1).radio->start(false, true);
    // Phone 1 must not be able to dial, or it could restore the link while phone 0 is still
    // holding its pause.
    air_->setPower(1, MeshGattPower::poweredOff, MeshGattPower::poweredOn);
    loop_.runFor(20);
    ASSERT_EQ(phone(0).openLinks(), 1u);
    const MeshLinkID id = phone(0).radio->peers().begin()->first;
    phone(0).radio->disconnect(id);
    // Checked before the loop runs again: the close is reported within the disconnect call, and it
    // is the first one.
    EXPECT_EQ(phone(0).closed, std::vector<MeshLinkID>{id});
    loop_.runFor(290);
    EXPECT_EQ(phone(0).openLinks(), 0u);
    // The pause ends between 290 s and 320 s after the disconnect, and phone 0 then dials again
    // without help.
    loop_.runFor(30);
    EXPECT_EQ(phone(0).openLinks(), 1u);
}

TEST_F(RadioTest, StopClosesEveryOpenedLinkOnce) {
    make(3);
    air_->place(0, 0, 0);
    air_->place(1, 3, 0);
    air_->place(2, 0, 3);
    for (int i = 0; i < 3; ++i) phone(i).radio->start(true, true);
    loop_.runFor(40);
    ASSERT_EQ(phone(0).openLinks(), 2u);
    // Settled duplicates may already have been reported as closed, so only the increase caused by
    // stop is checked.
    const std::size_t before = phone(0).closed.size();
    phone(0).radio->stop();
    EXPECT_EQ(phone(0).closed.size(), before + 2);
    EXPECT_EQ(phone(0).statuses.back(), "Bluetooth рядом выключен");
    EXPECT_TRUE(phone(0).radio->peers().empty());
    loop_.runFor(30);
    // Phones 1 and 2 are about 4.2 units apart, within the range of 10, so their link does not
    // depend on phone 0.
    EXPECT_EQ(phone(1).openLinks(), 1u);  // only the link to phone 2 is left
}

TEST_F(RadioTest, PowerOffClosesLinksAndSaysSo) {
    make(2);
    air_->place(0, 0, 0);
    air_->place(1, 3, 0);
    phone(0).radio->start(true, true);
    phone(1).radio->start(true, true);
    loop_.runFor(30);
    ASSERT_EQ(phone(0).openLinks(), 1u);
    air_->setPower(0, MeshGattPower::poweredOff, MeshGattPower::poweredOff);
    loop_.runFor(1);
    EXPECT_EQ(phone(0).openLinks(), 0u);
    EXPECT_EQ(phone(0).statuses.back(), "Bluetooth выключен на устройстве");
    air_->setPower(0, MeshGattPower::unauthorized, MeshGattPower::unauthorized);
    loop_.runFor(1);
    EXPECT_EQ(phone(0).statuses.back(), "Разрешите QEL использовать Bluetooth в настройках устройства");
    // Power back once the settled duplicate's 90-s pause is over: a link
    // forms again at once, as a close with pause 0 left no cooldown.
    loop_.runFor(90);
    // A duplicate settled in the first 30 s is paused until 120 s at the latest, and power returns
    // at 122 s.
    air_->setPower(0, MeshGattPower::poweredOn, MeshGattPower::poweredOn);
    loop_.runFor(10);
    EXPECT_EQ(phone(0).openLinks(), 1u);
}

TEST_F(RadioTest, StartTwiceKeepsCapabilitiesAndStatusIsReportedOnce) {
    make(1);
    phone(0).radio->start(false, false);
    phone(0).radio->start(true, true);
    // The value comes from the first start; the second call, with other arguments, must not change
    // it.
    EXPECT_EQ(phone(0).radio->localCaps(), 2);
    loop_.runFor(5);
    // Compares neighbours only, so a status may come back later but not twice in a row.
    for (std::size_t i = 1; i < phone(0).statuses.size(); ++i) {
        EXPECT_NE(phone(0).statuses[i], phone(0).statuses[i - 1]);
    }
    EXPECT_EQ(phone(0).statuses.front(), "Bluetooth рядом запускается");
}

TEST_F(RadioTest, LossStillFormsLinks) {
    MeshAirMedium::Options lossy;
    lossy.connectFailure = 0.3;
    lossy.connectionLoss = 0.002;
    make(2, lossy);
    air_->place(0, 0, 0);
    air_->place(1, 3, 0);
    phone(0).radio->start(true, true);
    phone(1).radio->start(true, true);
    // A failed connection costs a 15-second pause, so ten minutes leave room for many attempts.
    loop_.runFor(600);
    // The list grows over the whole run, so a link that was opened and later lost still counts.
    EXPECT_GE(phone(0).opened.size(), 1u);
    // Every opened link that closed was reported once.
    EXPECT_LE(phone(0).closed.size(), phone(0).opened.size());
}

}  // namespace
}  // namespace qel
