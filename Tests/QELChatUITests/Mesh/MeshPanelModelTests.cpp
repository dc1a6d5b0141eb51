// The mesh desk's Qt face and the nearby panel's rules, against real nodes
// on a simulated medium on virtual time.
#include "MeshDeskFixture.h"

#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"
#include "QtWait.h"

#include <QSignalSpy>

namespace qel::testing {
namespace {

// Copies the text into a string, so the result does not depend on the temporary error object.
std::string errorText(MeshNodeError::Code code) { return std::string(MeshNodeError(code).text()); }

class MeshPanel : public MeshDeskWorld {
protected:
    // The base goes first because desk_ exists only after its SetUp.
    void SetUp() override {
        MeshDeskWorld::SetUp();
        panel_.setDesk(desk_.get());
    }
    // panel_ is a member and outlives this call, while the base destroys the desk here, so the
    // panel lets go of the desk first.
    void TearDown() override {
        panel_.setDesk(nullptr);
        MeshDeskWorld::TearDown();
    }
    // The desk's phone and one neighbour, paired in person through the panel.
    MeshNode& paired() {
        enable();
        MeshNode& b = other("Борис");
        loop_.runFor(20);
        panel_.invite();
        // The checks in this helper are EXPECT, since ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(desk_->hasInvitation());
        loop_.runFor(2);
        // front() needs an invitation that has already arrived, hence the two virtual seconds
        // before it.
        b.accept(b.invitations().front());
        loop_.runFor(5);
        EXPECT_EQ(panel_.pairingView(), "sas");
        const QString sas = desk_->sas();
        // Typed as people read it out, in two groups: a code 12345678 goes in as "1234 5678", so
        // each test that uses this helper also passes through the dropping of spaces.
        panel_.setEnteredCode(sas.left(4) + QStringLiteral(" ") + sas.mid(4));
        panel_.confirm();
        // Both sides have to confirm. The neighbour has no panel, so its node gets the bare eight
        // characters directly.
        b.confirm(sas.toStdString());
        loop_.runFor(5);
        EXPECT_EQ(mine().peers().size(), 1u);
        return b;
    }

    ClassicMeshPanelModel panel_;
};

TEST_F(MeshPanel, DeskFollowsTheNodeAndStandsInForTheModelsInterface) {
    // The spy is made before the first attach, so that the change of owner is among the signals it
    // counts.
    QSignalSpy desk(desk_.get(), &ClassicMeshDeskView::deskChanged);
    // Without an owner the switch does nothing.
    panel_.setEnabled(true);
    EXPECT_FALSE(desk_->enabled());
    EXPECT_FALSE(desk_->hasOwner());
    ClassicMeshDesk& asModel = *desk_;
    asModel.attach({"Аня", "scope-anna"});
    EXPECT_TRUE(desk_->hasOwner());
    EXPECT_TRUE(desk_->relay());
    EXPECT_GT(desk.count(), 0);
    panel_.setEnabled(true);
    EXPECT_TRUE(desk_->enabled());
    // Comparing the optional with true fails both for a missing value and for a stored false.
    EXPECT_EQ(prefs_->readBool(MeshDeskCore::key("enabled", "scope-anna")), true);
    // Read before the loop runs, while the start is still under way; after the three seconds below
    // the panel can count neighbours, and with no other phone made the count is 0.
    EXPECT_EQ(desk_->status(), QStringLiteral("Bluetooth рядом запускается"));
    loop_.runFor(3);
    EXPECT_EQ(panel_.neighborsText(), QStringLiteral("Подключённые соседи: 0"));
    // The client model stops the node directly; the switch stays stored.
    asModel.stopNode();
    EXPECT_FALSE(desk_->enabled());
    EXPECT_EQ(prefs_->readBool(MeshDeskCore::key("enabled", "scope-anna")), true);
    asModel.clearOwner();
    EXPECT_FALSE(desk_->hasOwner());
}

TEST_F(MeshPanel, AFailedStartLeavesTheSwitchOffWithItsText) {
    desk_->attach({" Аня", "scope-anna"});  // a name the node refuses
    panel_.setEnabled(true);
    EXPECT_FALSE(desk_->enabled());
    ASSERT_TRUE(desk_->hasError());
    EXPECT_EQ(desk_->error().toStdString(), errorText(MeshNodeError::Code::noContact));
    // This tests whether the optional holds a value, not the value itself: a refused start must
    // leave nothing stored, and even a stored false would fail here.
    EXPECT_FALSE(prefs_->readBool(MeshDeskCore::key("enabled", "scope-anna")));
    // The desk is already off at this point, yet switching off again still has an effect: it
    // clears the error.
    panel_.setEnabled(false);
    EXPECT_FALSE(desk_->hasError());
}

// A lock stops the node from outside and hides the owner; the same owner
// attached again finds its error as it was, another owner starts clean.
TEST_F(MeshPanel, TheSameOwnerBackAfterAnOutsideStopKeepsItsError) {
    ClassicMeshDesk& asModel = *desk_;
    asModel.attach({" Аня", "scope-anna"});  // a name the node refuses
    panel_.setEnabled(true);
    ASSERT_TRUE(desk_->hasError());
    // Kept as a copy, because the desk stops showing the error once the owner is cleared.
    const QString shown = desk_->error();
    asModel.stopNode();
    asModel.clearOwner();
    EXPECT_FALSE(desk_->hasOwner());
    EXPECT_FALSE(desk_->hasError()) << "an error shown without its owner";
    asModel.attach({" Аня", "scope-anna"});
    EXPECT_TRUE(desk_->hasOwner());
    EXPECT_FALSE(desk_->enabled()) << "the node stopped from outside started again";
    EXPECT_TRUE(desk_->hasError()) << "the error shown before the lock is gone after it";
    EXPECT_EQ(desk_->error(), shown);
    // Another account does not inherit it.
    asModel.stopNode();
    asModel.clearOwner();
    // This name is one the node would not be asked about yet: nothing starts it here, so an error
    // seen below could only be the previous account's.
    asModel.attach({"Борис", "scope-boris"});
    EXPECT_FALSE(desk_->hasError());
}

TEST_F(MeshPanel, ConfirmWantsEightCharactersOtherThanSpaces) {
    // The count is of Unicode scalars without spaces, not of bytes or UTF-16 units. Eight Cyrillic
    // letters take 16 bytes in UTF-8 and still pass; six digits and two emoji are 10 UTF-16 units
    // but eight scalars, so they pass too, while seven digits and two emoji make nine and fail. No
    // pairing is under way in this test, so canConfirm depends on the typed text alone.
    const struct {
        const char* typed;
        bool enabled;
    } cases[] = {
        {"12345678", true},  {"1234 5678", true}, {" 12345678 ", true}, {"1234567", false},
        {"123456789", false}, {"abcdefgh", true},  {"", false},          {"        ", false},
        {"ёёёёёёёё", true},  {"1234 567", false},
        // A character outside the basic plane is one, however it is split.
        {"1234567\U0001F600", true}, {"123456\U0001F600\U0001F600", true}, {"1234567\U0001F600\U0001F600", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        panel_.setEnteredCode(QString::fromUtf8(c.typed));
        EXPECT_EQ(panel_.canConfirm(), c.enabled);
    }
}

// What confirm hands the node: the typed text without its spaces; a
// character outside ASCII, never a digit, stays a character that is not one.
TEST(MeshPanelTypedCode, DropsSpacesAndKeepsEveryOtherCharacterANonDigit) {
    // The letter ё takes two bytes in UTF-8 but gives one question mark, so the length in
    // characters is kept and a wrong code cannot shrink into a valid one. Only the space is
    // dropped: a tab stays, which leaves "1234\t5678" nine characters long.
    const struct {
        const char* typed;
        const char* taken;
    } cases[] = {
        {"12345678", "12345678"}, {"1234 5678", "12345678"}, {" 12 34 56 78 ", "12345678"},
        {"1234567ё", "1234567?"}, {"ёё", "??"},              {"1234\t5678", "1234\t5678"},
        {"", ""},                 {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // view() looks into the temporary returned by typedCode, which lives until the comparison
        // has finished.
        EXPECT_EQ(ClassicMeshPanelModel::typedCode(QString::fromUtf8(c.typed)).view(), c.taken);
    }
}

TEST_F(MeshPanel, PairingThroughThePanelTakesTheCodeWithoutItsSpace) {
    MeshNode& b = paired();
    EXPECT_FALSE(desk_->hasError()) << desk_->error().toStdString();
    // A confirmed code does not stay in the field.
    EXPECT_EQ(panel_.enteredCode(), QString());
    ASSERT_EQ(b.peers().size(), 1u);
    EXPECT_EQ(panel_.contacts()->rowCount(), 1);
    EXPECT_TRUE(panel_.hasContacts());
    EXPECT_EQ(panel_.contacts()->data(panel_.contacts()->index(0), ClassicMeshContactList::nameRole).toString(),
              QStringLiteral("Борис"));
    // The list shows a shortened identifier, always checked here by its length, since the
    // identifier itself differs with the keys.
    EXPECT_EQ(panel_.contacts()->data(panel_.contacts()->index(0), ClassicMeshContactList::shortIdRole)
                  .toString()
                  .size(),
              12);
}

TEST_F(MeshPanel, EightLettersReachTheNodeAndShowItsCodeError) {
    enable();
    MeshNode& b = other("Борис");
    loop_.runFor(20);
    panel_.invite();
    loop_.runFor(2);
    b.accept(b.invitations().front());
    loop_.runFor(5);
    ASSERT_EQ(panel_.pairingView(), "sas");
    // The panel checks only the length, so letters enable the button; whether they are digits is
    // left to the node, whose refusal appears as the desk's error.
    panel_.setEnteredCode(QStringLiteral("abcdefgh"));
    ASSERT_TRUE(panel_.canConfirm());
    panel_.confirm();
    // The field is emptied on a refused code as well, so the user types it again from the start.
    EXPECT_EQ(panel_.enteredCode(), QString());
    EXPECT_EQ(desk_->error().toStdString(), errorText(MeshNodeError::Code::code));
}

TEST_F(MeshPanel, TheTypedCodeGoesWhenAComparisonCodeComesOrGoes) {
    enable();
    MeshNode& b = other("Борис");
    loop_.runFor(20);
    panel_.invite();
    EXPECT_EQ(panel_.pairingView(), "invitation");
    EXPECT_TRUE(panel_.canCancelPairing());
    EXPECT_EQ(panel_.invitationText(), QStringLiteral("Код приглашения: ") + desk_->invitation());
    // Typed while there is only an invitation. Nothing confirms or cancels before the check below,
    // so it must be the arrival of the comparison code that empties the field.
    panel_.setEnteredCode(QStringLiteral("1234"));
    loop_.runFor(2);
    b.accept(b.invitations().front());
    loop_.runFor(5);
    ASSERT_TRUE(desk_->hasSas());
    EXPECT_EQ(panel_.enteredCode(), QString());  // published
    panel_.setEnteredCode(QStringLiteral("5678"));
    // The cancellation has to travel to the desk's phone, so the result is checked only after the
    // loop has run.
    b.cancelPair();
    loop_.runFor(5);
    EXPECT_FALSE(desk_->hasSas());
    EXPECT_EQ(panel_.enteredCode(), QString());  // withdrawn by the other side
    EXPECT_EQ(panel_.pairingView(), "idle");
    EXPECT_FALSE(panel_.canCancelPairing());
    // Cancelling here forgets the typed code too.
    panel_.invite();
    panel_.setEnteredCode(QStringLiteral("1234"));
    // Unlike the neighbour's cancellation, this one takes effect at once, without running the
    // loop.
    panel_.cancelPair();
    EXPECT_EQ(panel_.enteredCode(), QString());
    EXPECT_FALSE(desk_->hasInvitation());
}

TEST_F(MeshPanel, AnnouncedCodesShowOnceEachInTextOrder) {
    // Codes are compared as text and keep their leading zeros: the four announcements in the last
    // case give three codes, with "0042" before "0100".
    const struct {
        const char* name;
        std::vector<std::string> announced;
        QStringList shown;
    } cases[] = {
        {"none", {}, {}},
        {"two neighbours, one code", {"0042", "0042"}, {"0042"}},
        {"sorted as text", {"9000", "0100", "0042", "9000"}, {"0042", "0100", "9000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicMeshPanelModel::distinctCodes(c.announced), c.shown);
    }
}

TEST_F(MeshPanel, DraftLimitsCountScalarsAndBytes) {
    // A draft must keep to both limits, 1000 scalars and 3000 bytes of UTF-8. A thousand euro
    // signs land exactly on 3000 bytes and pass; a thousand emoji make 4000 and fail by bytes
    // alone; 1001 Cyrillic letters are only 2002 bytes and fail by count. 750 emoji pass although
    // they are 1500 UTF-16 units. An empty draft is neither sendable nor too long, so canSend is
    // not simply the opposite of the warning.
    const struct {
        const char* name;
        QString draft;
        bool sendable;
        bool warning;
    } cases[] = {
        {"empty", QString(), false, false},
        {"only spaces", QStringLiteral("   "), true, false},
        {"1000 letters", QString(1000, QLatin1Char('a')), true, false},
        {"1001 letters", QString(1001, QLatin1Char('a')), false, true},
        {"1000 three-byte scalars make 3000 bytes", QString(1000, QChar(0x20AC)), true, false},
        {"1000 four-byte scalars", QString::fromUcs4(std::u32string(1000, U'\U0001F600').c_str(), 1000), false, true},
        {"750 four-byte scalars make 3000 bytes", QString::fromUcs4(std::u32string(750, U'\U0001F600').c_str(), 750),
         true, false},
        {"1001 two-byte scalars", QString(1001, QChar(0x0436)), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel_.setDraft(c.draft);
        EXPECT_EQ(panel_.canSend(), c.sendable);
        EXPECT_EQ(panel_.draftTooLong(), c.warning);
    }
}

TEST_F(MeshPanel, SendingEmptiesTheDraftAndScrollsOnlyOnSuccess) {
    MeshNode& b = paired();
    const QString peer = QString::fromStdString(mine().peers()[0].id);
    QSignalSpy scroll(&panel_, &ClassicMeshPanelModel::scrollToComposer);
    // Set before any contact is selected, to show that opening a conversation starts with an empty
    // draft.
    panel_.setDraft(QStringLiteral("черновик"));
    panel_.select(peer);
    EXPECT_TRUE(panel_.conversationOpen());
    EXPECT_EQ(panel_.peerName(), QStringLiteral("Борис"));
    EXPECT_EQ(panel_.draft(), QString());
    ASSERT_EQ(scroll.count(), 1);
    // The signal carries false when a conversation opens and true after a send. takeFirst also
    // removes the record, so the next count of 1 covers the send alone.
    EXPECT_FALSE(scroll.takeFirst().at(0).toBool());

    panel_.setDraft(QStringLiteral("привет"));
    panel_.send();
    EXPECT_EQ(panel_.draft(), QString());
    EXPECT_EQ(panel_.sent(), 1);
    ASSERT_EQ(scroll.count(), 1);
    EXPECT_TRUE(scroll.takeFirst().at(0).toBool());
    ASSERT_EQ(panel_.messages()->rowCount(), 1);
    // The loop has not run since the send, so the message cannot have been confirmed yet; ten
    // virtual seconds later the same row reads as delivered.
    EXPECT_EQ(panel_.messages()->rows()[0].state, "Ожидает подтверждения");
    loop_.runFor(10);
    EXPECT_EQ(panel_.messages()->rows()[0].state, "Доставлено");
    ASSERT_EQ(b.messages().size(), 1u);

    // A refused send keeps the draft and shows the node's text.
    const QString tooLong(1001, QLatin1Char('a'));
    panel_.setDraft(tooLong);
    // send() does not stop at the panel's own limit: the overlong text reaches the node, and its
    // refusal leaves the draft, the sent counter and the scroll position as they were.
    panel_.send();
    EXPECT_EQ(panel_.draft(), tooLong);
    EXPECT_EQ(panel_.sent(), 1);
    EXPECT_EQ(scroll.count(), 0);
    EXPECT_EQ(desk_->error().toStdString(), errorText(MeshNodeError::Code::size));

    panel_.back();
    EXPECT_FALSE(panel_.conversationOpen());
    EXPECT_EQ(panel_.selectedPeer(), QString());
    EXPECT_EQ(panel_.draft(), QString());
}

TEST_F(MeshPanel, SwitchingOffForgetsSelectionDraftAndCode) {
    paired();
    panel_.select(QString::fromStdString(mine().peers()[0].id));
    panel_.setDraft(QStringLiteral("черновик"));
    panel_.setEnteredCode(QStringLiteral("1234"));
    // Switched off through the panel with a selection, a draft and a code all set, so that each of
    // the three checks below has something to lose.
    panel_.setEnabled(false);
    EXPECT_FALSE(desk_->enabled());
    EXPECT_EQ(panel_.selectedPeer(), QString());
    EXPECT_EQ(panel_.draft(), QString());
    EXPECT_EQ(panel_.enteredCode(), QString());
}

TEST_F(MeshPanel, AConversationWithAnUnknownContactShowsTheList) {
    paired();
    panel_.select(QStringLiteral("not-a-contact"));
    EXPECT_FALSE(panel_.conversationOpen());
    // The selection keeps the unknown identifier; conversationOpen also requires a contact that
    // matches it, so the two can differ.
    EXPECT_EQ(panel_.selectedPeer(), QStringLiteral("not-a-contact"));
    EXPECT_EQ(panel_.messages()->rowCount(), 0);
}

TEST(MeshMessageState, TextsByDirectionAndFlags) {
    // The direction is decided first: a received message has one text whatever its other flags.
    // For a sent one delivery outranks expiry, so a message with both flags reads as delivered.
    const struct {
        bool outgoing, delivered, expired;
        const char* text;
    } cases[] = {
        {false, false, false, "Получено через Bluetooth"}, {false, true, true, "Получено через Bluetooth"},
        {true, true, false, "Доставлено"},                 {true, true, true, "Доставлено"},
        {true, false, true, "Срок отправки истёк"},        {true, false, false, "Ожидает подтверждения"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MeshNodeMessage m;
        m.outgoing = c.outgoing;
        m.delivered = c.delivered;
        m.expired = c.expired;
        EXPECT_EQ(ClassicMeshMessageList::stateText(m), c.text);
    }
}

}  // namespace
}  // namespace qel::testing
