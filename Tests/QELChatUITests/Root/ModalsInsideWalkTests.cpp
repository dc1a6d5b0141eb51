// The modals that open over another modal or deep inside a screen, opened in
// the app's own window over a real session: each alone in the window for a
// screen reader and the keyboard.

#include "BubbleScenes.h"
#include "CallScreenScenes.h"
#include "ClockScenes.h"
#include "EditorMenuScenes.h"
#include "HomeScenes.h"
#include "LegibleStand.h"
#include "MessageMenuScenes.h"
#include "ModalProbe.h"
#include "PictureScenes.h"
#include "VoiceScenes.h"

#include "../Drawing/DrawingFixtures.h"
#include "QELChatUI/Drawing/ClassicDrawingCanvas.h"
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELChatUI/Horizon/ClassicHorizonView.h"
#include "QELChatUI/Photo/ChatPhotoDraft.h"

#include <QTemporaryDir>

namespace qel::testing {
namespace {

// The item a modal draws: the popup's own item on the overlay, found by an
// item inside it.
QQuickItem* popupOf(QQuickView& window, const char* inside) {
    QQuickItem* item = test::overlayItem(window, QString::fromUtf8(inside));
    while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
    return item;
}


// Popups no call is rung over: asked where no call rings (on the locked
// screen, offline), or asked over a sheet of the chat, which the face
// closes with them and which the modal walk rings over itself.
constexpr ListedModal notRungOver[] = {
    {"the drawing's discard question", "asked over the chat's drawing sheet"},
    {"the photo sheet's question", "asked over the chat's photo sheet"},
    {"the locked screen's sign-out question", "no call rings while the account is locked"},
    {"the reconnect notice's sign-out question", "no call rings while the session reconnects"},
    {"the hosted canvas's end question", "asked over the chat's shared canvas"},
    {"the picture viewer's menu", "opened over the chat's picture viewer"},
};

// Popups that close as the call face shows.
constexpr ListedModal droppedByTheFace[] = {
    {"the picture viewer", "the chat's viewer of an attachment"},
    {"the picture's saver", "the viewer's export, closed with the viewer"},
};

// Opens the modal `inside` belongs to (a popup, or else the named item
// itself) and checks it alone in the window: `inside` is read and nothing
// outside it, the keyboard is inside and stays there through Tab and
// Backtab, typing changes no field outside it, and Escape closes a popup.
// Before Escape a call rings over a popup, and is answered past it
// (callscreen::callComesFirst).
void expectAlone(LegibleStand& f, const std::string& name, const char* inside, const std::function<void()>& open,
                 bool popup = true) {
    SCOPED_TRACE(name);
    QQuickView& window = *f.window;
    open();
    const auto find = [&]() -> QQuickItem* {
        return popup ? popupOf(window, inside) : itemNamed(window, QString::fromUtf8(inside));
    };
    QQuickItem* modal = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        modal = find();
        return modal != nullptr && modal->isVisible() && modal->opacity() > 0.99;
    }, longWait)) << name << " did not open";
    test::drainEvents();
    if (popup) expectNamed(window, modal, name);
    keptAlone(window, modal, inside, name, 4);
    if (!popup) return;
    if (!listed(name, std::begin(notRungOver), std::end(notRungOver))) {
        ASSERT_NO_FATAL_FAILURE(callscreen::callComesFirst(
            f, find, name, listed(name, std::begin(droppedByTheFace), std::end(droppedByTheFace)), open));
    }
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] {
        QQuickItem* still = find();
        return still == nullptr || !still->isVisible();
    }, modalWait)) << name << ": Escape did not close it";
    test::drainEvents();
}

}  // namespace

// The menus of the settings page and of My data (its "+" and a tile's),
// the questions asked from inside the conversation's drawing and photo
// sheets (over the sheet, which is alone itself), the chat list's menu of
// a chat, the picture viewer's sheet, its menu and its saver, and the
// call's viewer of a shared screen, for the signed-in Alice of the modal
// walk, Bob a confirmed contact: each alone in the app's window while it
// is open.
void modalsInside(LegibleStand& f, VoiceDesks& voices) {
    QQuickView& window = *f.window;

    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("appearance-mode"));
    expectAlone(f, "the settings page's look menu", "appearance-light",
                [&] { click(window, QStringLiteral("appearance-mode")); });
    f.view()->back();

    // The settings page's read-aloud voice menu, once its voices are in.
    ASSERT_NO_FATAL_FAILURE(openSettingsVoices(f, voices));
    expectAlone(f, "the read-aloud voice menu", "speak-voice-v-1",
                [&] { click(window, QStringLiteral("speak-voice")); });
    f.view()->back();

    ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
    expectAlone(f, "My data's menu", "horizon-menu-files", [&] { click(window, QStringLiteral("horizon-menu")); });
    // A file imported from the device, then opened from the board.
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    QString thing;
    ASSERT_NO_FATAL_FAILURE(f.importNote(files, thing));
    ClassicHorizonDesk* desk = f.view()->horizon()->desk();
    expectAlone(f, "My data's opened item", "file-preview-text", [&] { desk->openId(thing); });
    // The imported file's tile and its menu, by the Menu key.
    expectAlone(f, "My data's tile menu", "horizon-tile-menu-0", [&] {
        QQuickItem* tile = itemNamed(window, QStringLiteral("horizon-tile-") + thing);
        ASSERT_NE(tile, nullptr);
        tile->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Menu);
    });
    // A sound of the device's, in the sound sheet.
    {
        QString sound;
        ASSERT_NO_FATAL_FAILURE(importSound(f, files, sound));
        expectAlone(f, "My data's sound sheet", "horizon-sound-play", [&] { desk->openId(sound); });
    }
    f.view()->back();

    // A chat with Bob holding a message of Alice's; the message's menu, and
    // its reactions opened over it: Escape closes the reactions and leaves
    // the menu, whose own Escape follows.
    QQuickItem* bubble = nullptr;
    ASSERT_NO_FATAL_FAILURE(openChatWithAMessage(f, bubble));
    expectAlone(f, "the message menu", "bubble-menu-reply", [&] { openMessageMenu(window, bubble); });
    expectAlone(f, "the message's reactions", "bubble-react-1f44d", [&] { openReactions(window, bubble); });
    QObject* messageMenu = findUnder(bubble, QStringLiteral("bubble-menu"));
    EXPECT_TRUE(messageMenu->property("visible").toBool()) << "Escape in the reactions closed the menu too";
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !messageMenu->property("visible").toBool(); }, modalWait));

    ClassicConversationView* conversation = f.view()->conversation();
    const auto fromChooser = [&](ChatAttachmentChoice::Value choice) {
        conversation->openAttachments();
        ASSERT_TRUE(f.showing("attachment-chooser-panel"));
        f.view()->chooseAttachment(choice);
    };

    // The drawing sheet with a stroke on it: its close asks first.
    ASSERT_NO_FATAL_FAILURE(fromChooser(ChatAttachmentChoice::canvas));
    ASSERT_TRUE(test::waitUntil([&] { return conversation->drawingCanvas() != nullptr; }, longWait));
    ASSERT_TRUE(f.showing("drawing-close"));
    line(*conversation->drawingCanvas()->document(), 100, 300, 300);
    test::drainEvents();
    expectAlone(f, "the drawing's discard question", "drawing-discard-no",
                [&] { click(window, QStringLiteral("drawing-close")); });
    ASSERT_NE(conversation->drawingCanvas(), nullptr) << "Escape keeps the drawing";
    EXPECT_FALSE(conversation->drawingCanvas()->confirm()) << "Escape answers the question";
    if (!conversation->drawingCanvas()->confirm()) click(window, QStringLiteral("drawing-close"));
    ASSERT_TRUE(conversation->drawingCanvas()->confirm());
    conversation->drawingCanvas()->discard();
    ASSERT_TRUE(test::waitUntil([&] { return conversation->drawingCanvas() == nullptr; }, longWait));

    // The photo sheet over a picture from the library, and its question
    // on throwing the changes away.
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    ASSERT_NO_FATAL_FAILURE(f.openPhotoSheet(pictures));
    // The sheet itself, at its preview and in its editor.
    ASSERT_NO_FATAL_FAILURE(photoSheetAlone(f));
    // A call rung over the sheet is answered past it; the sheet, the chat's
    // own, goes under the face and comes back with its draft after it.
    ASSERT_NO_FATAL_FAILURE(callscreen::callComesFirst(
        f, [&] { return itemNamed(window, QStringLiteral("photo-sheet")); }, "the photo sheet", false, [] {}));
    expectAlone(f, "the photo sheet's question", "photo-question-keep",
                [&] { conversation->photoDraft()->setAsking(true); });
    if (ChatPhotoDraft* draft = conversation->photoDraft()) {
        EXPECT_FALSE(draft->asking()) << "Escape answers it";
    }

    f.view()->back();

    // The chat's row on the home screen and its menu, by a right click,
    // once the list is read again; the locked screen's sign-out question.
    ASSERT_NO_FATAL_FAILURE(lockFromHome(f));
    expectAlone(f, "the locked screen's sign-out question", "chats-sign-out-cancel",
                [&] { click(window, QStringLiteral("chats-locked-sign-out")); });
    ASSERT_NO_FATAL_FAILURE(unlockToHome(f));
    ASSERT_TRUE(f.showing("chats-row-bob"));
    expectAlone(f, "the chat row's menu", "chats-row-pin-action", [&] {
        QQuickItem* row = itemNamed(window, QStringLiteral("chats-row-bob"));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(&window, Qt::RightButton, Qt::NoModifier,
                          row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    });
    // The reconnect notice's sign-out question.
    ASSERT_NO_FATAL_FAILURE(reconnectNotice(f));
    expectAlone(f, "the reconnect notice's sign-out question", "chats-sign-out-cancel",
                [&] { click(window, QStringLiteral("chats-reconnect-sign-out")); });
    ASSERT_NO_FATAL_FAILURE(reconnected(f));

    // Pictures from Erin, a confirmed contact: the viewer of one, its
    // «Действия» menu over it and the saver it opens.
    {
        Peer erin(f, "erin");
        ChatAttachmentCard* shot = nullptr;
        ASSERT_NO_FATAL_FAILURE(receivePictures(f, erin, QStringLiteral("erin"), shot));
        // The viewer's sheet, which Escape closes with the viewer.
        expectAlone(f, "the picture viewer", "attachment-viewer-close", [&] { openViewer(f, shot); });
        EXPECT_EQ(shot->viewer(), nullptr) << "the viewer stayed behind its closed sheet";
        ASSERT_NO_FATAL_FAILURE(closeViewer(shot));
        ASSERT_NO_FATAL_FAILURE(openViewer(f, shot));
        expectAlone(f, "the picture viewer's menu", "attachment-viewer-save",
                    [&] { click(window, QStringLiteral("attachment-viewer-actions")); });
        EXPECT_NE(shot->viewer(), nullptr) << "Escape closed the viewer with its menu";
        // Its «Сохранить в…»: the viewer gives way to the app's saver.
        // Opened again after a call, over the viewer opened again.
        expectAlone(f, "the picture's saver", "file-chooser-cancel", [&] {
            if (shot->viewer() == nullptr) openViewer(f, shot);
            if (shot->viewer() != nullptr) shot->viewer()->saveNow();
        });
        EXPECT_TRUE(test::waitUntil([&] { return !shot->exporting(); }, modalWait)) << "Escape left the saver's export";
        ASSERT_NO_FATAL_FAILURE(closeViewer(shot));
        f.view()->back();
        // Alice hosting a shared canvas with Erin, who has written to her:
        // the question that ends it for both; Escape keeps the canvas.
        ASSERT_NO_FATAL_FAILURE(hostingCanvas(f, "erin"));
        expectAlone(f, "the hosted canvas's end question", "canvas-leave-cancel",
                    [&] { click(window, QStringLiteral("canvas-close")); });
        EXPECT_TRUE(shows(window, QStringLiteral("canvas-close"))) << "Escape ended the canvas";
        ASSERT_NO_FATAL_FAILURE(endHostedCanvas(f));
        f.view()->conversation()->sharedCanvasClosed();
        ASSERT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("canvas-screen")); }, longWait));
        f.view()->back();
    }

    // A call with Bob whose shared screen Alice watches: the viewer lies
    // over the call's face and its buttons.
    ClassicVoiceSnapshot call = test::snapshot(ClassicVoicePhase::active, 1, "bob");
    f.voice->push(call);
    ASSERT_TRUE(f.showing("call-open-chat"));
    call.screen.offered = true;
    call.screen.watching = true;
    f.voice->push(call);
    expectAlone(f, "the shared screen's viewer", "call-screen-viewer", [] {}, false);
    // The viewer is read by what it shows.
    EXPECT_EQ(test::spokenName(QAccessible::queryAccessibleInterface(itemNamed(window, QStringLiteral("call-screen-viewer")))),
              QStringLiteral("Собеседник показывает экран"));
    EXPECT_TRUE(test::reachable(window, itemNamed(window, QStringLiteral("call-screen-close"))));
    call.screen.watching = false;
    f.voice->push(call);
    EXPECT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("call-screen-viewer")); }, longWait));

    // The call's video full screen over the face and its buttons, its
    // controls shown.
    {
        ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
        const auto camera = std::make_shared<test::FakeCamera>();
        callscreen::fullVideo(f, "bob", camera, true);
        expectAlone(f, "the full-screen video", "call-video-full", [] {}, false);
        // Its controls hidden (a tap) while the keyboard is on one of them:
        // the keyboard stays in the view, and Tab finds nothing outside it.
        QQuickItem* full = itemNamed(window, QStringLiteral("call-video-full"));
        ASSERT_NE(full, nullptr);
        itemNamed(window, QStringLiteral("call-full-end"))->forceActiveFocus(Qt::TabFocusReason);
        ClassicCallFullVideo* video = f.view()->callFace()->fullVideo();
        ASSERT_TRUE(video->controls());
        video->tap();
        ASSERT_TRUE(test::waitUntil([&] { return !video->controls(); }, longWait));
        test::drainEvents();
        EXPECT_TRUE(under(window.activeFocusItem(), full))
            << "the controls hidden, the keyboard is at " << whereIs(window.activeFocusItem());
        QTest::keyClick(&window, Qt::Key_Tab);
        test::drainEvents();
        EXPECT_TRUE(under(window.activeFocusItem(), full))
            << "the controls hidden, Tab left it for " << whereIs(window.activeFocusItem());
        ASSERT_NO_FATAL_FAILURE(callscreen::endFullVideo(f));
    }
}

}  // namespace qel::testing
