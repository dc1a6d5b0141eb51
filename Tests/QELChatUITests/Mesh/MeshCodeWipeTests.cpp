// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own. The comparison code of a pairing in
// person, from the panel's typed field to the node and on until both
// phones are gone. Qt gives a QString's text back past operator delete,
// where the watch cannot see: the typed field is covered by the code's
// wiping type instead (the panel's tests check typedCode).

#include "MeshDeskFixture.h"

#include "FreedMemory.h"

namespace qel::testing {
namespace {

class MeshCodeWipe : public MeshDeskWorld {};

TEST_F(MeshCodeWipe, ConfirmingThroughThePanelLeavesNoCode) {
    std::optional<ClassicMeshPanelModel> panel(std::in_place);
    panel->setDesk(desk_.get());
    enable();
    MeshNode& b = other("Борис");
    loop_.runFor(20);
    panel->invite();
    ASSERT_TRUE(desk_->hasInvitation());
    loop_.runFor(2);
    b.accept(b.invitations().front());
    loop_.runFor(5);
    ASSERT_EQ(panel->pairingView(), "sas");
    const QString shown = desk_->sas();
    ASSERT_EQ(shown.size(), 8);
    const std::string code = shown.toStdString();
    panel->setEnteredCode(shown.left(4) + QStringLiteral(" ") + shown.mid(4));

    const std::vector<std::string> texts{code};
    FreedMemoryWatch watch(texts);
    panel->confirm();
    b.confirm(code);
    loop_.runFor(5);
    EXPECT_EQ(mine().peers().size(), 1u);
    panel.reset();
    desk_.reset();
    others_.clear();
    EXPECT_EQ(watch.stop(), 0u) << "the comparison code left in freed memory";
}

}  // namespace
}  // namespace qel::testing
