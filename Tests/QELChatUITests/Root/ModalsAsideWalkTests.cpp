// The screens the modal walk passes that hold no modal of their own: beside
// each, the window's header (a page's back, else the home's settings) is
// still read by a screen reader, so nothing on them takes the window as a
// modal does. The photo editor, which lies in the photo sheet, keeps the
// sheet alone at each of its sections.

#include "ModalsAside.h"

#include "BubbleScenes.h"
#include "CallLanScenes.h"
#include "DialogScenes.h"
#include "EditorMenuScenes.h"
#include "HomeScenes.h"
#include "MeshPhotoScenes.h"
#include "ModalProbe.h"
#include "NoteScenes.h"
#include "OfferScenes.h"
#include "PictureScenes.h"
#include "SeamScenes.h"
#include "SheetScenes.h"

#include "../Conversation/Records.h"
#include "QELChatUI/Groups/ClassicGroupsView.h"
#include "QELChatUI/Photo/ChatPhotoDraft.h"

#include <QTemporaryDir>

namespace qel::testing {
namespace {

// The screen shown now, drawn, leaves the window to a screen reader: the
// header's control outside it is read.
void aside(QQuickView& window, const std::string& name) {
    SCOPED_TRACE(name);
    test::drainEvents();
    (void)window.grabWindow();
    QQuickItem* header = controlOutside(window, nullptr);
    ASSERT_NE(header, nullptr) << name << ": no control to read";
    EXPECT_TRUE(test::reachable(window, header)) << name << ": " << whereIs(header) << " is not read beside it";
}

}  // namespace

void signedOutScreensAside(LegibleStand& f) {
    QQuickView& window = *f.window;
    ASSERT_TRUE(f.showing("account-create"));
    click(window, QStringLiteral("account-create"));
    ASSERT_TRUE(f.showing("register-page"));
    aside(window, "the registration page");
    click(window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));
}

void screensAside(LegibleStand& f, VoiceDesks& voices) {
    QQuickView& window = *f.window;
    const auto visit = [&](const std::string& screen, const std::vector<std::string>&) { aside(window, screen); };
    f.view()->back();
    test::drainEvents();
    ASSERT_TRUE(f.showing("chats-lock")) << "not on the home page";

    // The help of a header's tool, shown while the pointer rests on it.
    ASSERT_NO_FATAL_FAILURE(pointerOnLaidOutTool(f, "chats-lock", "Заблокировать QEL"));
    aside(window, "a tool's help");
    ASSERT_NO_FATAL_FAILURE(pointerAway(f, "Заблокировать QEL"));

    // The home's list with Dana's and Gleb's chats and a row's count of
    // unread letters, and its notice of a photo edit in Dana's chat lost
    // as the app was sent away; the protected-data screen; the new-chat
    // form and the nearby page.
    ASSERT_NO_FATAL_FAILURE(homeWithChats(f));
    ASSERT_NO_FATAL_FAILURE(unreadOnTheHome(f, "ulla"));
    aside(window, "a chat row's unread count");
    ASSERT_NO_FATAL_FAILURE(photoEditLost(f));
    aside(window, "the home's notice of a lost photo edit");
    ASSERT_NO_FATAL_FAILURE(protectedDataScreen(f, protectedVariants[0].status));
    aside(window, "the protected-data screen");
    ASSERT_NO_FATAL_FAILURE(protectedDataBack(f));
    for (const auto& [kind, shown] : {std::pair{Kind::Contact, "contact-login"}, std::pair{Kind::Bluetooth, "mesh-enable"}}) {
        f.view()->open(kind);
        ASSERT_TRUE(f.showing(shown));
        aside(window, shown);
        f.view()->back();
        test::drainEvents();
    }

    // An incoming call over the home: its screen takes the whole window
    // from a screen reader, as a modal does, and the keyboard is on its
    // «Принять» with no Tab.
    f.voice->push(test::snapshot(ClassicVoicePhase::incoming, 1, "erin"));
    ASSERT_TRUE(f.showing("call-slider"));
    test::drainEvents();
    (void)window.grabWindow();
    {
        QQuickItem* call = itemNamed(window, QStringLiteral("voice-call-screen"));
        ASSERT_NE(call, nullptr);
        const std::vector<std::string> outside = readOutside(window, call);
        EXPECT_TRUE(outside.empty()) << "the incoming call: read outside it: " << ::testing::PrintToString(outside);
        EXPECT_GT(test::reachableUnder(window, call), 0) << "the incoming call is not read";
        EXPECT_EQ(window.activeFocusItem(), itemNamed(window, QStringLiteral("call-slider-accept")))
            << "the incoming call: the keyboard is at " << whereIs(window.activeFocusItem());
    }
    ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));

    // Erin's chat: a reply's banner, the voice note's notice (the
    // microphone refused), and the photo editor at each section inside the
    // photo sheet, which stays alone there.
    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.enabledSoon("conversation-attach"));
    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    conversation->setReplyTo(test::incoming(1, "Как дела?"));
    ASSERT_TRUE(f.showing("conversation-banner-cancel"));
    aside(window, "a reply's banner");
    conversation->cancelReply();
    ASSERT_NO_FATAL_FAILURE(voices.give(f));
    voices.noteMicrophone.permission = ClassicNotePermission::denied;
    conversation->noteButton()->activate();
    ASSERT_TRUE(f.showing("note-notice"));
    aside(window, "the voice note's notice");
    click(window, QStringLiteral("note-notice-close"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("note-notice")); }, longWait));
    voices.noteMicrophone.permission = ClassicNotePermission::granted;
    {
        QTemporaryDir pictures;
        ASSERT_TRUE(pictures.isValid());
        ASSERT_NO_FATAL_FAILURE(f.openPhotoSheet(pictures));
        ChatPhotoDraft* draft = conversation->photoDraft();
        ASSERT_NE(draft, nullptr);
        ASSERT_NO_FATAL_FAILURE(editorOf(*draft));
        ASSERT_NO_FATAL_FAILURE(editorSectionsTexts(f, [&](const std::string& screen, const std::vector<std::string>&) {
            SCOPED_TRACE(screen);
            test::drainEvents();
            // A label being written covers the editor's bar with its own.
            const char* inside = screen == "photo-label-writing" ? "photo-label-done" : "photo-editor-done";
            keptAlone(window, itemNamed(window, QStringLiteral("photo-sheet")), inside, screen, 4);
        }));
        draft->back();
        ASSERT_TRUE(test::waitUntil([&] { return !draft->editing(); }, longWait));
        click(window, QStringLiteral("photo-cancel"));
        ASSERT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("photo-sheet")); }, longWait));
    }
    f.view()->back();
    test::drainEvents();

    // The group's members beside its chat.
    ASSERT_NO_FATAL_FAILURE(reopenGroup(f));
    f.view()->groups()->toggleMembers();
    ASSERT_TRUE(f.showing("group-member-bob"));
    aside(window, "the group's members");
    f.view()->groups()->toggleMembers();
    f.view()->groups()->close();
    f.view()->back();
    test::drainEvents();

    // Olga's request to let either delete messages, in its row over her chat.
    {
        Peer olga(f, "olga");
        ASSERT_NO_FATAL_FAILURE(peerAsksToDelete(f, olga, "olga"));
        aside(window, "a chat's offer row");
        f.view()->back();
        test::drainEvents();
    }
    // Frida, whose app runs: the help over the status mark of a message
    // Alice sends her, and her invitation to a shared canvas in the banner
    // of her chat.
    {
        Peer frida(f, "frida", true);
        f.view()->openConversation(QStringLiteral("frida"));
        ASSERT_TRUE(test::waitUntil([&] {
            ClassicConversationView* chat = f.view()->conversation();
            return chat != nullptr && chat->draftReady() && chat->editorEnabled();
        }, longWait)) << "Frida's chat is not ready";
        QString help;
        ASSERT_NO_FATAL_FAILURE(statusHelpShown(f, QStringLiteral("Спасибо за фото"), help));
        aside(window, "a message's status help");
        ASSERT_NO_FATAL_FAILURE(pointerAway(f, help.toUtf8().constData()));
        f.view()->back();
        test::drainEvents();
        const CanvasInvitation invitation(f, frida, "frida");
        ASSERT_TRUE(invitation.invited) << "no invitation came";
        f.view()->openConversation(QStringLiteral("frida"));
        ASSERT_TRUE(f.showing("canvas-banner-button"));
        aside(window, "a canvas invitation's banner");
        f.view()->back();
        test::drainEvents();
    }
    // Hanna's voice note, and the row of its words once her chat has the
    // speech desks.
    {
        ReceivedBubbles hanna(f);
        ASSERT_NO_FATAL_FAILURE(hanna.open());
        aside(window, "a received voice note");
        ASSERT_NO_FATAL_FAILURE(noteWordsRow(f, hanna, voices));
        aside(window, "a received voice note's words");
    }
    // A tile carried across My data's board under a held pointer.
    ASSERT_NO_FATAL_FAILURE(carriedCaptionText(f, visit));
    // Dictation and reading aloud while the speech server keeps them
    // waiting or fails, and a voice note lost as the app is sent away.
    ASSERT_NO_FATAL_FAILURE(voiceWaitingStates(f, voices, "erin", nullptr, [&](const VoiceState& s) { aside(window, s.screen); }));
}

}  // namespace qel::testing
