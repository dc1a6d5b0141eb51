#pragma once

// The Bluetooth page with a neighbour's phone beside Alice's on the
// simulated medium, set up over the walks' shared stand in the app's own
// window: the pairing's comparison code, then the chat with the neighbour.

#include "LegibleStand.h"

#include "QELChatUI/Mesh/ClassicMeshPanelModel.h"

#include <string>

namespace qel::testing {

// The Bluetooth page, its radio on (the page open), paired with Борис's
// phone: Alice's invitation sent and taken by him, until the comparison
// code shows.
inline void pairingWithNeighbour(LegibleStand& f, MeshNode*& neighbour) {
    ClassicMeshDeskView* mesh = f.model->meshDesk();
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->enabled()) << mesh->error().toStdString();
    neighbour = &f.desks->neighbour("Борис");
    f.desks->run(20);
    ASSERT_TRUE(f.showing("mesh-invite"));
    click(*f.window, QStringLiteral("mesh-invite"));
    f.desks->run(2);
    ASSERT_FALSE(neighbour->invitations().empty()) << "the invitation did not reach the neighbour";
    neighbour->accept(neighbour->invitations().front());
    f.desks->run(5);
    ASSERT_TRUE(f.showing("mesh-sas"));
}

// The comparison code typed and confirmed on both phones, then the chat
// with the neighbour opened from his row, holding his message and one of
// Alice's still waiting.
inline void chatWithNeighbour(LegibleStand& f, MeshNode& neighbour) {
    ClassicMeshDeskView* mesh = f.model->meshDesk();
    auto* panel = qobject_cast<ClassicMeshPanelModel*>(findNamed(*f.window, QStringLiteral("mesh-panel-model")));
    ASSERT_NE(panel, nullptr);
    const std::string sas = mesh->sas().toStdString();
    panel->setEnteredCode(mesh->sas());
    test::drainEvents();
    ASSERT_TRUE(f.enabledSoon("mesh-confirm"));
    click(*f.window, QStringLiteral("mesh-confirm"));
    neighbour.confirm(sas);
    f.desks->run(5);
    ASSERT_EQ(mesh->node().peers().size(), 1u) << "the phones did not pair";
    const QString row = QStringLiteral("mesh-contact-") + QString::fromStdString(mesh->node().peers()[0].id);
    ASSERT_TRUE(f.showing(row.toUtf8().constData()));
    click(*f.window, row);
    ASSERT_TRUE(test::waitUntil([&] { return panel->conversationOpen(); }, longWait));
    neighbour.send(neighbour.peers()[0].id, "привет от Бориса");
    f.desks->run(10);
    panel->setDraft(QStringLiteral("ждёт"));
    panel->send();
    test::drainEvents();
    ASSERT_TRUE(f.showing("mesh-message-1"));
    ASSERT_TRUE(f.showing("mesh-message-state"));
}

}  // namespace qel::testing
