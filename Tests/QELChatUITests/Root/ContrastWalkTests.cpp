// Every screen of the app in each look, light and dark, walked in the app's
// own window over a real session: its pages, sheets, dialogs, menus, cards
// and rows. On each, scrolled through where it is longer (or wider) than its
// place, every text (a button's label with its button, and each text of a
// button laid out of several) reads at 4.5:1 against what is drawn behind
// its glyphs, and every switch, slider, check box and combo box, and every
// field marked out only by its frame, stands out at 3:1; all read from the
// drawn window's pixels (grabs saved under QEL_SCREENSHOTS).

#include "../Conversation/Records.h"
#include "BluetoothScenes.h"
#include "BubbleScenes.h"
#include "CallLanScenes.h"
#include "CallScreenScenes.h"
#include "ClockScenes.h"
#include "CloudCopyScenes.h"
#include "ConversationScenes.h"
#include "ContrastWalk.h"
#include "DrawnRecord.h"
#include "EditorMenuScenes.h"
#include "HomeScenes.h"
#include "HorizonCardScenes.h"
#include "LegibleStand.h"
#include "NoteScenes.h"
#include "OfferScenes.h"
#include "OpeningScenes.h"
#include "PictureScenes.h"
#include "RegistrationScenes.h"
#include "ScriptErrors.h"
#include "SeamScenes.h"
#include "SearchScenes.h"
#include "SheetScenes.h"
#include "VoiceScenes.h"

#include <QTest>

#include <iostream>

namespace qel::testing {
namespace {

class ContrastWalk : public ::testing::TestWithParam<bool> {};

TEST_P(ContrastWalk, EveryTextAndControlStandsOutInEachLook) {
    // A screen whose script fails on the way fails the walk.
    const FailOnScriptErrors scriptErrors;
    VoiceDesks voices;
    LegibleStand f(GetParam(), voices.noteSession);
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    ASSERT_EQ(f.view()->dark(), GetParam());
    DrawnRecord drawn(*f.window);
    ContrastCheck check(f);
    // The scenes' own steps read through the one check.
    const auto reading = [&](const std::string& screen, const std::vector<std::string>& expected) {
        check(screen, expected);
    };
    // A popup is read once it has come in whole.
    const auto popup = [&](const char* inside, const std::string& screen, const std::vector<std::string>& expected = {}) {
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem* item = test::overlayItem(*f.window, QString::fromUtf8(inside));
            while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
            return item != nullptr && item->isVisible() && item->opacity() > 0.99;
        }, longWait)) << screen;
        check(screen, expected);
    };
    const auto page = [&](Kind kind, const char* shown, const std::string& screen,
                          const std::vector<std::string>& expected = {}) {
        f.view()->open(kind);
        ASSERT_TRUE(f.showing(shown)) << screen;
        check(screen, expected);
        f.view()->back();
        test::drainEvents();
    };

    // Signed out: the sign-in form with a tool's help, registration's
    // steps and the settings.
    calllan::keyCalls(f);
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    check("sign-in-empty", {"account-login"});
    f.type("account-login", QStringLiteral("alice"));
    check("sign-in");
    ASSERT_NO_FATAL_FAILURE(pointerOnTool(f, "chats-settings", "Настройки"));
    check("settings-help", {"Настройки"});
    ASSERT_NO_FATAL_FAILURE(pointerAway(f, "Настройки"));
    click(*f.window, QStringLiteral("account-create"));
    ASSERT_TRUE(f.showing("register-page"));
    f.type("register-login", QStringLiteral("newcomer"));
    f.type("register-password", QString::fromUtf8(modelPassword));
    f.type("register-repeat", QStringLiteral("другой пароль"));
    click(*f.window, QStringLiteral("register-continue"));
    check("registration");
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));
    ASSERT_NO_FATAL_FAILURE(registrationSteps(f, reading));
    click(*f.window, QStringLiteral("chats-settings"));
    ASSERT_TRUE(f.showing("build-label"));
    check("settings-signed-out");
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));

    // Signed in: the home page, its list of chats with its rows and
    // notices, a search finding nothing, the reconnect notice, the opening
    // and protected-data screens.
    ASSERT_NO_FATAL_FAILURE(f.signIn());
    check("home");
    ASSERT_NO_FATAL_FAILURE(homeWithChats(f));
    ASSERT_NO_FATAL_FAILURE(photoEditLost(f));
    ASSERT_NO_FATAL_FAILURE(pinRefused(f));
    check("home-chats", {"chats-pin-error"});
    // A chat with letters unread. (The count is drawn inside its row,
    // which is a button: the row is read as the button's label.)
    ASSERT_NO_FATAL_FAILURE(unreadOnTheHome(f, "ulla"));
    check("home-unread");
    ASSERT_NO_FATAL_FAILURE(letterKeptUnread(f, 900001));
    check("home-retained-notice", {"chats-retained-notice-text"});
    ASSERT_NO_FATAL_FAILURE(searchFindingNothing(f));
    check("chats-no-matches", {"chats-no-matches-title"});
    click(*f.window, QStringLiteral("chats-no-matches-button"));
    ASSERT_TRUE(f.showing("chats-row-dana"));
    ASSERT_NO_FATAL_FAILURE(reconnectNotice(f));
    check("reconnect", {"chats-reconnect-notice"});
    ASSERT_NO_FATAL_FAILURE(reconnected(f));
    ASSERT_NO_FATAL_FAILURE(openingHeld(f));
    check("opening", {"chats-opening"});
    ASSERT_NO_FATAL_FAILURE(openingGivenUp(f));
    for (const ProtectedVariant& variant : protectedVariants) {
        ASSERT_NO_FATAL_FAILURE(protectedDataScreen(f, variant.status));
        check(variant.name, {"chats-protected-title", "chats-protected-detail"});
        ASSERT_NO_FATAL_FAILURE(protectedDataBack(f));
    }
    f.view()->askSignOut();
    ASSERT_TRUE(f.showing("chats-sign-out-confirm"));
    check("sign-out", {"chats-sign-out-confirm"});
    click(*f.window, QStringLiteral("chats-sign-out-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chats-sign-out-confirm")); }, longWait));
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("build-label"));
    check("settings");
    f.view()->back();

    // The pages the home leads to, with their own cards.
    page(Kind::Channels, "channel-find", "channels");
    page(Kind::Groups, "group-new", "groups");
    page(Kind::Lan, "lan-screen", "lan", {"lan-own-title"});
    f.view()->open(Kind::Lan);
    ASSERT_NO_FATAL_FAILURE(lanOwnCard(f));
    check("lan-own-card", {"lan-card-text"});
    // Its file chooser.
    itemNamed(*f.window, QStringLiteral("lan-screen"))->findChild<ClassicLanView*>()->setImporting(true);
    popup("file-chooser-cancel", "lan-file-chooser");
    ASSERT_NO_FATAL_FAILURE(cancelChooser(f));
    f.view()->back();
    test::drainEvents();
    page(Kind::Contact, "contact-login", "new-chat");
    page(Kind::Cloud, "horizon-screen", "cloud");
    // My data's cards (the offer of a new code, the check, the failure)
    // and the tile carried across its board.
    ASSERT_NO_FATAL_FAILURE(cardsOfMyData(f, reading));
    ASSERT_NO_FATAL_FAILURE(carriedCaptionText(f, reading));

    // A group and a channel, each open with a post; the LAN chat with its
    // file's sheet and saver.
    ASSERT_NO_FATAL_FAILURE(f.openGroupChat());
    check("group-chat", {"group-record-text"});
    // A record's menu of reactions, closed by Escape.
    ASSERT_NO_FATAL_FAILURE(openRecordMenu(f));
    check("group-record-menu", {"group-menu-128077"});
    QTest::keyClick(f.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return test::overlayItem(*f.window, QStringLiteral("group-menu-128077")) == nullptr; },
                                longWait));
    f.view()->back();
    test::drainEvents();
    ASSERT_NO_FATAL_FAILURE(f.openChannelChat());
    check("channel-chat", {"channel-post-text"});
    f.view()->back();
    test::drainEvents();
    ASSERT_NO_FATAL_FAILURE(f.openLanChat());
    check("lan-chat", {"lan-entry-text"});
    ASSERT_NO_FATAL_FAILURE(lanPreviewSheet(f));
    check("lan-preview-sheet", {"Закрыть"});
    ASSERT_NO_FATAL_FAILURE(closeLanPreviewSheet(f));
    ASSERT_NO_FATAL_FAILURE(openLanSaver(f));
    check("lan-saver", {"file-chooser-title"});
    ASSERT_NO_FATAL_FAILURE(cancelChooser(f));
    f.view()->back();
    test::drainEvents();

    // The leave questions and the app's own file chooser.
    f.view()->open(Kind::Groups);
    ASSERT_TRUE(f.showing("group-new"));
    {
        ClassicGroupsView* groups = f.view()->groups();
        groups->setConfirmLeave(true);
        popup("group-leave-confirm", "group-leave");
        click(*f.window, QStringLiteral("group-leave-cancel"));
        groups->setImporting(true);
        popup("file-chooser-cancel", "group-file-chooser");
        click(*f.window, QStringLiteral("file-chooser-cancel"));
    }
    f.view()->back();
    f.view()->open(Kind::Channels);
    ASSERT_TRUE(f.showing("channel-find"));
    f.view()->channels()->setConfirmLeave(true);
    popup("channel-leave-confirm", "channel-leave");
    click(*f.window, QStringLiteral("channel-leave-cancel"));
    f.view()->back();

    // My data's plain list of copies, its chat list open, and over a cloud
    // with an archive, restored.
    {
        ClassicCloudPanel* panel = nullptr;
        ASSERT_NO_FATAL_FAILURE(openCloudCopies(f, panel));
        check("cloud-copies", {"cloud-header", "cloud-quota"});
        ASSERT_NO_FATAL_FAILURE(openChatList(f));
        check("cloud-chat-list", {"@bob"});
        QTest::keyClick(f.window.get(), Qt::Key_Escape);
        // Bob's chat chosen: its rows' check boxes, one ticked.
        ASSERT_NO_FATAL_FAILURE(bobsRowsToCopy(f, panel));
        check("cloud-copy-rows", {"cloud-chat", "cloud-row-0", "cloud-row-1"});
        f.view()->horizon()->showBoard();
        f.view()->back();
        test::drainEvents();
    }
    {
        ClassicCloudPanel* panel = nullptr;
        ASSERT_NO_FATAL_FAILURE(openCloudArchives(f, panel));
        check("cloud-archives", {"cloud-archive-kind-0", "cloud-archive-id-0"});
        ASSERT_NO_FATAL_FAILURE(restoreCloudArchive(f, panel));
        check("cloud-restored", {"cloud-restored-title"});
        // The restored file's saver.
        ASSERT_NO_FATAL_FAILURE(openCloudSaver(f, panel));
        check("cloud-saver", {"file-chooser-title"});
        ASSERT_NO_FATAL_FAILURE(cancelCloudSaver(f, panel));
        f.view()->horizon()->showBoard();
        f.view()->back();
        test::drainEvents();
    }

    // The nearby page, off, on, pairing and in a chat.
    ASSERT_NO_FATAL_FAILURE(nearbyScreens(f, reading));
    // A conversation: its menu, a reply's banner, the delete question,
    // the attachment chooser, the file chooser it opens and the still
    // camera on a picture of its own.
    ASSERT_NO_FATAL_FAILURE(conversationScreens(f, reading, popup, {{"conversation-more", {"chat-delete-toggle"}}}));
    click(*f.window, QStringLiteral("photo-camera-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("photo-camera")); }, longWait));
    // The photo sheet over a picture from the library, and its question on
    // throwing the changes away, answered by Escape.
    {
        QTemporaryDir pictures;
        ASSERT_TRUE(pictures.isValid());
        ASSERT_NO_FATAL_FAILURE(f.openPhotoSheet(pictures));
        ChatPhotoDraft* draft = f.view()->conversation()->photoDraft();
        ASSERT_NE(draft, nullptr);
        draft->setAsking(true);
        popup("photo-question-keep", "photo-question");
        QTest::keyClick(f.window.get(), Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !draft->asking(); }, longWait));
        click(*f.window, QStringLiteral("photo-cancel"));
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("photo-sheet")); }, longWait));
    }
    // The drawing sheet and the shared canvas.
    for (const auto& [choice, shown, close] :
         {std::tuple{ChatAttachmentChoice::canvas, "drawing-sheet", "drawing-close"},
          std::tuple{ChatAttachmentChoice::shared, "canvas-screen", "canvas-back"}}) {
        f.view()->conversation()->openAttachments();
        ASSERT_TRUE(f.showing("attachment-chooser-panel"));
        f.view()->chooseAttachment(choice);
        ASSERT_TRUE(f.showing(shown));
        check(shown);
        click(*f.window, QString::fromUtf8(close));
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QString::fromUtf8(shown)); }, longWait)) << shown;
    }
    // The photo editor's sections, the settings page's look menu, My
    // data's menus and a message's menu with its reactions.
    ASSERT_NO_FATAL_FAILURE(editorAndMenusTexts(f, QStringLiteral("erin"), reading, popup));
    // A voice note's recording panel; dictation and reading aloud while
    // the speech server keeps them waiting or fails; the settings page's
    // voices and their menu.
    ASSERT_NO_FATAL_FAILURE(voices.give(f));
    // The voice note's notice, the microphone refused.
    voices.noteMicrophone.permission = ClassicNotePermission::denied;
    f.view()->conversation()->noteButton()->activate();
    ASSERT_TRUE(f.showing("note-notice"));
    check("note-notice", {"note-row-text"});
    click(*f.window, QStringLiteral("note-notice-close"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("note-notice")); }, longWait));
    voices.noteMicrophone.permission = ClassicNotePermission::granted;
    ASSERT_NO_FATAL_FAILURE(recordingPanelTexts(f, voices, reading));
    f.view()->back();
    test::drainEvents();
    // The dictation being sent shows its mark beside its words: read too.
    ASSERT_NO_FATAL_FAILURE(voiceWaitingStates(f, voices, "erin", nullptr, [&](const VoiceState& s) {
        std::vector<std::string> texts = s.texts;
        if (s.screen == "dictation-sending") texts.push_back("dictation-mark");
        check(s.screen, texts);
    }));
    ASSERT_NO_FATAL_FAILURE(voiceSettingsTexts(f, voices, reading));
    f.view()->back();
    test::drainEvents();

    // Pictures from Frida: the viewer and its menu; a text file of hers in
    // its viewer.
    {
        Peer frida(f, "frida", true);
        f.view()->openConversation(QStringLiteral("frida"));
        ASSERT_TRUE(f.showing("conversation-attach"));
        ChatAttachmentCard* shot = nullptr;
        ASSERT_NO_FATAL_FAILURE(receivePictures(f, frida, QStringLiteral("frida"), shot));
        check("picture-bubbles");
        ASSERT_NO_FATAL_FAILURE(openViewer(f, shot));
        check("picture-viewer", {"attachment-viewer-title", "attachment-viewer-counter"});
        click(*f.window, QStringLiteral("attachment-viewer-actions"));
        popup("attachment-viewer-save", "picture-viewer-menu", {"Сохранить в…"});
        QMetaObject::invokeMethod(findNamed(*f.window, QStringLiteral("attachment-viewer-menu")), "close");
        ASSERT_NO_FATAL_FAILURE(closeViewer(shot));
        const QByteArray words("Купить хлеб и молоко\nПозвонить маме\n");
        ChatAttachmentCard* notes = nullptr;
        ASSERT_NO_FATAL_FAILURE(fetchedTextFile(f, frida, QStringLiteral("заметки.txt"), words, notes));
        ASSERT_NO_FATAL_FAILURE(openFilePreview(f, notes));
        check("file-preview", {"attachment-viewer-title", QString::fromUtf8(words).toStdString()});
        ASSERT_NO_FATAL_FAILURE(closeViewer(notes));
        // The viewer's «Сохранить в…»: the app's saver.
        {
            const test::OwnHome home({QStringLiteral("Downloads/пляж.png")});
            ASSERT_NO_FATAL_FAILURE(openViewer(f, shot));
            ASSERT_NO_FATAL_FAILURE(openPictureSaver(f, shot));
            check("picture-saver", {"file-chooser-title", "file-chooser-folder"});
            ASSERT_NO_FATAL_FAILURE(cancelPictureSaver(f, shot));
        }
        // A message Alice sends, the pointer resting on its status mark:
        // the mark's help.
        {
            QString help;
            const QString sent = QStringLiteral("Спасибо за фото");
            ASSERT_NO_FATAL_FAILURE(statusHelpShown(f, sent, help));
            check("bubble-status-help", {help.toStdString()});
            ASSERT_NO_FATAL_FAILURE(pointerAway(f, help.toUtf8().constData()));
        }
        f.view()->back();
        test::drainEvents();
        // Her invitation to a shared canvas, in the banner of the
        // conversation with her.
        {
            const CanvasInvitation invitation(f, frida, "frida");
            ASSERT_TRUE(invitation.invited) << "no invitation came";
            f.view()->openConversation(QStringLiteral("frida"));
            ASSERT_TRUE(f.showing("canvas-banner-button"));
            check("canvas-banner", {"canvas-banner-button"});
            f.view()->back();
            test::drainEvents();
        }
        // Alice hosting a shared canvas with her: its screen while the
        // room waits, the banner back to it, and the question that ends it.
        ASSERT_NO_FATAL_FAILURE(hostingCanvas(f, "frida"));
        check("canvas-hosting", {"canvas-status", "canvas-title"});
        ASSERT_NO_FATAL_FAILURE(backFromHostedCanvas(f));
        check("canvas-banner-return", {"canvas-banner-button"});
        click(*f.window, QStringLiteral("canvas-banner-button"));
        ASSERT_TRUE(f.showing("canvas-close"));
        click(*f.window, QStringLiteral("canvas-close"));
        popup("canvas-leave-confirm", "canvas-hosting-leave", {"dialog-title"});
        click(*f.window, QStringLiteral("canvas-leave-confirm"));
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("canvas-close")); }, longWait));
        f.view()->conversation()->sharedCanvasClosed();
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("canvas-screen")); }, longWait));
        f.view()->back();
        test::drainEvents();
    }
    // Olga's request to let either delete messages in their chat, in the
    // row over her conversation.
    {
        Peer olga(f, "olga");
        ASSERT_NO_FATAL_FAILURE(peerAsksToDelete(f, olga, "olga"));
        check("conversation-offer", {"notice-text"});
        f.view()->back();
        test::drainEvents();
    }
    // Hanna's texts and her voice note, and Alice's own note to her; given
    // the speech desks, the row that offers the note's words.
    {
        ReceivedBubbles hanna(f);
        ASSERT_NO_FATAL_FAILURE(hanna.open());
        check("received-bubbles", {"bubble-text", "note-title"});
        ASSERT_NO_FATAL_FAILURE(noteWordsRow(f, hanna, voices));
        check("received-note-words");
        // Alice's own voice note beside hers, its slider on her bubble.
        ASSERT_NO_FATAL_FAILURE(hanna.sendOwnNote());
        const QQuickItem* ownSlider = hanna.inNote("note-slider", hanna.ownNoteName);
        ASSERT_NE(ownSlider, nullptr);
        check("own-note", {"note-slider"});
        EXPECT_TRUE(check.sliders.count(ownSlider)) << "the slider of Alice's own voice note was not read";
    }

    // My data's sheets: its chooser of the device's photos, a sound of the
    // device's, a message's words, a file of the device's in the viewer;
    // the forget card.
    {
        ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
        ASSERT_NO_FATAL_FAILURE(openPhotoChooserOfMyData(f));
        check("cloud-photo-chooser", {"file-chooser-title"});
        ASSERT_NO_FATAL_FAILURE(cancelChooser(f));
        QTemporaryDir files;
        ASSERT_TRUE(files.isValid());
        QString sound;
        ASSERT_NO_FATAL_FAILURE(importSound(f, files, sound));
        ASSERT_NO_FATAL_FAILURE(openSound(f, sound));
        popup("horizon-sound-name", "cloud-sound",
              {"horizon-sound-name", "horizon-sound-position", "horizon-sound-slider"});
        ASSERT_NO_FATAL_FAILURE(closeSound(f));
        ASSERT_NO_FATAL_FAILURE(openCloudWords(f));
        popup("horizon-words-text", "cloud-words", {"horizon-words-title", "horizon-words-text"});
        f.view()->horizon()->desk()->closeOpened();
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("horizon-opened")); }, longWait));
        // A file of the device's in the viewer: a text longer than its
        // page, and a PDF of two pages with its pager on each page.
        ASSERT_NO_FATAL_FAILURE(openCloudFile(f, files, "список.txt", longTextFile()));
        popup("file-preview-text", "cloud-file", {QString::fromUtf8(longTextFile()).toStdString()});
        ASSERT_NO_FATAL_FAILURE(closeCloudFile(f));
        ASSERT_NO_FATAL_FAILURE(openCloudFile(f, files, "план.pdf", twoPagePdf()));
        popup("file-preview-pages", "cloud-pdf", {"1 из 2", "›"});
        ASSERT_NO_FATAL_FAILURE(showPdfPage(f, 1));
        check("cloud-pdf-last", {"2 из 2", "‹"});
        ASSERT_NO_FATAL_FAILURE(closeCloudFile(f));
        // A shelf of My data filled past its width by files imported: the
        // tiles beyond its edge come in as it is stepped across.
        const auto fullShelf = [&]() -> std::string {
            for (const int place : {0, 1, 2}) {
                const QString name = QStringLiteral("horizon-zone-%1-shelf").arg(place);
                const QQuickItem* shelf = itemNamed(*f.window, name);
                if (shelf != nullptr && shelf->property("contentWidth").toDouble() > shelf->width() + 80)
                    return name.toStdString();
            }
            return {};
        };
        for (int n = 1; n <= 40 && fullShelf().empty(); ++n) {
            const QString path = files.filePath(QStringLiteral("заметка-%1.txt").arg(n));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("Купить хлеб\n");
            out.close();
            QString id;
            ASSERT_NO_FATAL_FAILURE(f.importFile(path, id));
        }
        const std::string shelf = fullShelf();
        ASSERT_FALSE(shelf.empty()) << "no shelf holds more than it shows";
        check("cloud-board-full");
        EXPECT_TRUE(check.strips.count(shelf)) << shelf << " was not stepped across";
        f.view()->horizon()->choose(QStringLiteral("forget"));
        ASSERT_TRUE(f.showing("horizon-forget"));
        check("cloud-forget", {"horizon-forget-text"});
        f.view()->horizon()->cancelForget();
        f.view()->back();
        test::drainEvents();
    }

    // The screens only dialogs lead to: the new-chat form, the check page
    // with its wipe question and journal, the group's members and its
    // saver with the replace question, the delete alert and the drawing's
    // discard question.
    ASSERT_NO_FATAL_FAILURE(dialogScreensTexts(f, nullptr, reading));

    // The calls: incoming, its microphone prompt and error line, active,
    // the shared screen's viewer and the full-screen video.
    f.voice->push(test::snapshot(ClassicVoicePhase::incoming, 1, "erin"));
    ASSERT_TRUE(f.showing("call-slider"));
    check("incoming-call");
    {
        ASSERT_TRUE(test::waitUntil([&] { return f.view()->callFace() != nullptr; }, longWait));
        ClassicCallFace* face = f.view()->callFace();
        f.microphone->granted = false;
        face->ask();
        ASSERT_TRUE(f.showing("call-prompt-continue"));
        check("call-microphone");
        face->cancelPrompt();
        f.microphone->granted = true;
        f.calls->failure = std::make_exception_ptr(std::runtime_error("refused"));
        face->ask();
        ASSERT_TRUE(f.showing("call-error"));
        check("call-error", {"call-error"});
    }
    f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
    ASSERT_TRUE(f.showing("call-open-chat"));
    check("call");
    {
        const ClassicVoiceSnapshot watching = callscreen::watchingScreen(f, "erin");
        check("call-screen-viewer", {"call-screen-waiting"});
        ASSERT_NO_FATAL_FAILURE(callscreen::stopWatching(f, watching));
        const auto camera = std::make_shared<test::FakeCamera>();
        callscreen::fullVideo(f, "erin", camera, false);
        check("call-full-video", {"call-full-waiting"});
        ASSERT_NO_FATAL_FAILURE(callscreen::endFullVideo(f));
        f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
        ASSERT_TRUE(f.showing("call-open-chat"));
        const ClassicVoiceSnapshot call = calllan::callWithPanels(f);
        check("call-panels", {"call-video-offer", "call-screen-offered"});
        ASSERT_NO_FATAL_FAILURE(calllan::callBehindPage(f, call, Kind::Settings));
        check("call-return-strip");
        ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
        f.view()->back();
        f.view()->back();
    }
    // The LAN page's fingerprint comparison, its wait and its transfers.
    ASSERT_NO_FATAL_FAILURE(calllan::lanAtVerify(f));
    check("lan-verify", {"lan-peer-title", "lan-peer-fingerprint"});
    ASSERT_NO_FATAL_FAILURE(calllan::lanWaitingPeer(f));
    check("lan-waiting");
    ASSERT_NO_FATAL_FAILURE(calllan::lanSecure(f));
    ASSERT_NO_FATAL_FAILURE(calllan::lanOffered(f, "plan.bin", 1 << 20));
    check("lan-offer", {"lan-transfer-text"});
    ASSERT_NO_FATAL_FAILURE(calllan::lanReceiving(f));
    check("lan-receiving", {"lan-transfer-text"});
    f.view()->lan()->cancelFile();
    lantest::settle();
    f.view()->back();
    test::drainEvents();

    // Locked, then covered by another window in front.
    f.model->lock();
    ASSERT_TRUE(f.showing("chats-locked"));
    check("locked", {"chats-locked-title"});
    QWindow other;
    other.resize(50, 50);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(f.showing("chats-privacy-cover"));
    check("privacy-cover");

    // Every slider, check box and combo box of the app was read on the way
    // (the photo editor's levels, a voice note's place, a sound's place in
    // My data, the copies' chat and rows).
    for (const char* control : {"photo-level-0", "photo-level-1", "photo-level-2", "note-slider", "horizon-sound-slider",
                                "cloud-chat", "cloud-row-0", "cloud-row-1"}) {
        EXPECT_TRUE(check.read.count(control)) << control << " was not read";
    }
    // The strips wider than their place were stepped across (the photo
    // editor's filters go on past the sheet's edge).
    EXPECT_TRUE(check.strips.count("photo-filters")) << "the photo filters were not stepped across";
    std::cout << "contrast walk (" << f.scheme << "): stepped across";
    for (const std::string& strip : check.strips) std::cout << " [" << strip << "]";
    std::cout << "\n";
    drawn.expectEverythingDrawn("the contrast walk (" + f.scheme + ")", {});
    std::cout << "contrast walk (" << f.scheme << "): " << check.screens << " screens, " << check.read.size()
              << " items read\n";
}

INSTANTIATE_TEST_SUITE_P(Schemes, ContrastWalk, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace qel::testing
