/*
 * Builds a small world of phones that share one medium and one virtual clock. SetUp puts phone 0
 * at the origin and hands its gatt, radio, node and preferences to the desk; other() adds started
 * phones further along one axis. Messages and timers move only when a test runs loop_, so each
 * exchange between phones needs a runFor before its result is checked. The desk's node has no
 * owner until enable() or attach, and TearDown drops the desk and the other phones before the
 * medium and the folder they use.
 */
#pragma once

// Phones on one simulated medium on virtual time; the first one's node
// belongs to a mesh desk, as in the app, with its preferences in memory.

#include "QELChatUI/Mesh/ClassicMeshDeskView.h"
#include "QELChatUI/Mesh/ClassicMeshPanelModel.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeStore.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirMedium.h"
#include "QELClassicMessaging/Mesh/Radio/MeshVirtualLoop.h"

#include "../../QELClassicMessagingTests/Mesh/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::testing {

class MemoryPreferences final : public MeshDeskPreferences {
public:
    std::optional<bool> readBool(const std::string& key) const override {
        const auto found = values.find(key);
        // A key never written reads as nullopt, which a test can tell apart from a stored false.
        return found == values.end() ? std::nullopt : found->second;
    }
    void writeBool(const std::string& key, bool value) override { values[key] = value; }
    std::map<std::string, std::optional<bool>> values;
};

class MeshDeskWorld : public ::testing::Test {
protected:
    // The radio refers to the gatt and the node to the radio, so the order of the members matters:
    // they are destroyed from the last to the first.
    struct Phone {
        std::unique_ptr<MeshGatt> gatt;
        std::unique_ptr<ClassicMeshRadio> radio;
        std::unique_ptr<MeshNode> node;
    };

    void SetUp() override {
        char pattern[] = "/tmp/qel-mesh-desk-XXXXXX";
        // mkdtemp writes the final name into the array, so root_ is taken only after the call.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        air_ = std::make_unique<MeshAirMedium>(loop_, MeshAirMedium::Options{}, 3);
        ClassicMeshDeskView::Setup setup;
        setup.gatt = air_->attach(0);
        air_->place(0, 0, 0);
        setup.radio = std::make_unique<ClassicMeshRadio>(*setup.gatt, loop_);
        setup.node = makeNode(*setup.radio, 0);
        auto preferences = std::make_unique<MemoryPreferences>();
        // Borrowed: ownership moves to the desk's setup on the next line, so use this only while
        // the desk lives.
        prefs_ = preferences.get();
        setup.preferences = std::move(preferences);
        desk_ = std::make_unique<ClassicMeshDeskView>(std::move(setup));
    }
    void TearDown() override {
        desk_.reset();
        others_.clear();
        air_.reset();
        std::filesystem::remove_all(root_);
    }

    // The lambdas read wallShift_ and unitStep_ at each call, so a test may change them after the
    // node is made. With unitStep_ at 0.1, phones 0, 1 and 2 draw 0.5, 0.6 and 0.7.
    std::unique_ptr<MeshNode> makeNode(ClassicMeshRadio& radio, int i) {
        return std::make_unique<MeshNode>(
            radio, loop_,
            [this, i](const std::string& scope) -> std::unique_ptr<MeshNodeStorage> {
                return std::make_unique<MeshNodeStore>(
                    scope, MeshNodeStoreSetting{root_ / ("phone" + std::to_string(i)), keychain_, "net.qel.test"});
            },
            [this] { return 1'800'000'000 + loop_.now() + wallShift_; }, [this, i] { return 0.5 + unitStep_ * i; });
    }
    // Another phone near the desk's, started.
    MeshNode& other(const std::string& name) {
        const int i = static_cast<int>(others_.size()) + 1;
        Phone p;
        p.gatt = air_->attach(i);
        air_->place(i, 2.0 * i, 0);
        p.radio = std::make_unique<ClassicMeshRadio>(*p.gatt, loop_);
        p.node = makeNode(*p.radio, i);
        p.node->start("account-" + name, name, true);
        others_.push_back(std::move(p));
        // The node is held by pointer, so this reference survives growth of others_ and ends when
        // TearDown clears it.
        return *others_.back().node;
    }
    void enable(const ClassicMeshOwner& owner = {"Аня", "scope-anna"}) {
        desk_->attach(owner);
        desk_->setEnabled(true);
        ASSERT_TRUE(desk_->enabled()) << desk_->error().toStdString();
    }
    MeshNode& mine() { return desk_->node(); }

    MeshVirtualLoop loop_;
    // Seconds added to the nodes' wall clock alone: the loop's timers do not advance with it.
    double wallShift_ = 0;
    // How far apart the phones' draws are (0: every phone draws the same,
    // so every invitation code is the same).
    double unitStep_ = 0;
    std::filesystem::path root_;
    std::shared_ptr<test::MarkedKeychain> keychain_ = std::make_shared<test::MarkedKeychain>();
    std::unique_ptr<MeshAirMedium> air_;
    MemoryPreferences* prefs_ = nullptr;
    std::unique_ptr<ClassicMeshDeskView> desk_;
    std::vector<Phone> others_;
};

}  // namespace qel::testing
