// Every modal of the app, opened in the app's own window over a real
// session: alone in the window for a screen reader and the keyboard.

#include "CallLanScenes.h"
#include "CallScreenScenes.h"
#include "DrawnRecord.h"
#include "LegibleStand.h"
#include "ModalProbe.h"
#include "ModalsAside.h"
#include "ScriptErrors.h"
#include "SeamScenes.h"
#include "VoiceScenes.h"

#include "../../DiagnosticsTests/Screens/PanelFakes.h"
#include "../Horizon/HorizonPlayFakes.h"
#include "DialogScenes.h"
#include "DiagnosticScreen.h"
#include "QELChatUI/Attachments/ChatCameraProbe.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"
#include "UsersFolders.h"

#include <QImage>
#include <QQmlProperty>
#include <QtQml/qqmlextensionplugin.h>

#include <fstream>

// The check page's screens, linked in statically beside the interface's.
Q_IMPORT_QML_PLUGIN(QEL_DiagnosticsPlugin)

namespace qel::testing {
namespace {

// A camera that is there and may be opened.
class GrantedCamera final : public ChatCameraAccess {
public:
    bool hasCamera() override { return true; }
    asio::awaitable<bool> requestVideo() override { co_return true; }
};

// A recorder that records silence until it is stopped.
class SilentRecorder final : public ClassicNoteRecording {
public:
    asio::awaitable<void> start(std::int64_t, Report, Ended) override { co_return; }
    asio::awaitable<std::vector<Bytes>> finish() override { co_return std::vector<Bytes>{}; }
    asio::awaitable<void> cancel() override { co_return; }
};

// The item a modal draws: the popup's own item on the overlay for a
// popup, or the named item itself; found by an item inside it.
QQuickItem* modalOf(QQuickView& window, const char* inside, bool popup) {
    QQuickItem* item = popup ? test::overlayItem(window, QString::fromUtf8(inside))
                             : itemNamed(window, QString::fromUtf8(inside));
    // A sheet its loader makes is the loaded item, there only while open.
    if (!popup && item != nullptr && item->inherits("QQuickLoader")) return item->property("item").value<QQuickItem*>();
    if (!popup) return item;
    while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
    return item;
}

// A drawn item of this name (a list may hold hidden ones of it too).
QQuickItem* drawnNamed(QQuickView& window, const QString& name) {
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!detail::drawn(item)) continue;
        if (item->objectName() == name) return item;
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return nullptr;
}

// The modals that close as the call face shows: the chat's own, which the
// chat closes under the face, and the sign-out question and the attachment
// chooser, which a call cancels.
constexpr ListedModal droppedByTheFace[] = {
    {"the sign-out confirmation", "a call cancels signing out"},
    {"the sign-out confirmation over a call", "a call cancels signing out"},
    {"the photo library", "the chat's photo picker"},
    {"the drawing sheet", "a sheet of the chat"},
    {"the shared canvas", "a sheet of the chat"},
    {"the still camera", "a sheet of the chat"},
    {"the conversation's file chooser", "the chat's file request"},
    {"the attachment chooser", "a call closes the attachment chooser"},
};

// Modals no call is rung over: they sit on a sheet of the chat, which the
// face closes with them and which is rung over itself.
constexpr ListedModal notRungOver[] = {
    {"the shared canvas's leave question", "asked over the chat's shared canvas"},
};

// Every modal of the app, opened in the app's window over a real session:
// while it is open a screen reader reaches nothing outside it (the page's
// header, the page and the chat list included), the keyboard is inside it
// and stays there through Tab and Backtab, typing changes no field outside
// it, and Escape closes the ones that are cancellable dialogs. The modals:
// the sign-out question, the group's and channel's leave questions, the
// group's, LAN's and conversation's file choosers, the LAN chat's file
// sheet and its saver, the attachment chooser,
// the chat's menu, the photo library, the drawing sheet, the shared
// canvas, the still camera, the delete alert and question, My data's file
// and photo choosers, the cloud panel's saver with its replace question,
// the check page's wipe question and journal, the group's saver with its
// replace question, and a group record's menu.
// The recording panel covers only the composer: while it shows, nothing of
// the composer under it is read, reached by Tab or typed into. The walk
// passes every other screen too, and is held to every file and popup of
// the module it drew: a screen or popup added later fails it until the
// walk opens it.
TEST(ModalsOfTheApp, EachIsAloneInTheWindow) {
    // A screen whose script fails on the way fails the walk.
    const FailOnScriptErrors scriptErrors;
    VoiceDesks voices;
    LegibleStand f(true, voices.noteSession);
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    DrawnRecord drawn(*f.window);
    calllan::keyCalls(f);
    test::accessibilityOn();
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    ASSERT_NO_FATAL_FAILURE(signedOutScreensAside(f));
    ASSERT_NO_FATAL_FAILURE(f.signIn());

    QQuickView& window = *f.window;
    // Opens the modal, checks it, presses Escape and sees it go.
    // Escape closes it where the modal is the platform's cancellable
    // dialog (a question or alert with a cancel button, a chooser, a sheet
    // whose close sits in the cancellation place) or its description says
    // so; elsewhere it is pressed too, and the modal is then closed by
    // `close` where Escape left it open.
    const auto alone = [&](const std::string& name, const char* inside, bool popup, const std::function<void()>& open,
                           const std::function<void()>& close = nullptr) {
        SCOPED_TRACE(name);
        open();
        QQuickItem* modal = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            modal = modalOf(window, inside, popup);
            return modal != nullptr && modal->isVisible() && (!popup || modal->opacity() > 0.99);
        }, longWait)) << name << " did not open";
        // A frame is made with it up, as it comes to the eye: a loaded
        // machine may make none between its coming and its closing.
        (void)window.grabWindow();
        test::drainEvents();
        const std::vector<std::string> outside = readOutside(window, modal);
        EXPECT_TRUE(outside.empty()) << name << ": read outside it: " << ::testing::PrintToString(outside);
        if (popup) expectNamed(window, modal, name);
        EXPECT_TRUE(under(window.activeFocusItem(), modal))
            << name << ": the keyboard is at " << whereIs(window.activeFocusItem());
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab,
                                  Qt::Key_Backtab, Qt::Key_Backtab, Qt::Key_Backtab}) {
            QTest::keyClick(&window, key);
            test::drainEvents();
            EXPECT_TRUE(under(window.activeFocusItem(), modal))
                << name << ": Tab left it for " << whereIs(window.activeFocusItem());
        }
        typingStaysInside(window, modal, name);
        const auto closed = [&] {
            QQuickItem* still = modalOf(window, inside, popup);
            return still == nullptr || !still->isVisible();
        };
        // A press on a control outside it reaches nothing; a modal whose
        // rule is to close on a press outside may close, and is opened
        // again.
        if (listed(name, std::begin(pressNotTried), std::end(pressNotTried))) {
            // Listed with its reason (ModalProbe.h).
        } else if (QQuickItem* control = controlOutside(window, modal)) {
            const std::string where = whereIs(control);
            const bool mayClose = closesOnPressOutside(window, modal, name);
            const std::vector<std::string> acted = pressOn(window, control);
            EXPECT_TRUE(acted.empty()) << name << ": a press on " << where
                                       << " outside it reached it: " << ::testing::PrintToString(acted);
            if (test::waitUntil(closed, std::chrono::milliseconds(300))) {
                EXPECT_TRUE(mayClose) << name << ": a press on " << where << " outside it closed it";
                open();
                ASSERT_TRUE(test::waitUntil([&] {
                    modal = modalOf(window, inside, popup);
                    return modal != nullptr && modal->isVisible() && (!popup || modal->opacity() > 0.99);
                }, longWait)) << name << " did not open again";
                test::drainEvents();
            }
        } else {
            ADD_FAILURE() << name << ": no control outside it to press";
        }
        // The call comes first: one rings over it and is answered by the
        // pointer, the keyboard and a screen reader; the modal is back
        // after each, or, where it was the chat's own, opened again.
        if (!listed(name, std::begin(notRungOver), std::end(notRungOver))) {
            ASSERT_NO_FATAL_FAILURE(callscreen::callComesFirst(
                f, [&] { return modalOf(window, inside, popup); }, name,
                listed(name, std::begin(droppedByTheFace), std::end(droppedByTheFace)), open));
        }
        QTest::keyClick(&window, Qt::Key_Escape);
        if (!close) {
            EXPECT_TRUE(test::waitUntil(closed, modalWait)) << name << ": Escape did not close it";
        } else if (!test::waitUntil(closed, std::chrono::milliseconds(500))) {
            close();
            EXPECT_TRUE(test::waitUntil(closed, modalWait)) << name << " did not close";
        }
        test::drainEvents();
    };

    alone("the sign-out confirmation", "chats-sign-out-cancel", true, [&] { f.view()->askSignOut(); });
    // Asked on the settings page while a call runs behind it: the strip
    // back to the call, above the page, is not read beside the question.
    // Then the leave question of a shared canvas Alice hosts.
    {
        const ClassicVoiceSnapshot call = test::snapshot(ClassicVoicePhase::active, 1, "erin");
        ASSERT_NO_FATAL_FAILURE(calllan::callBehindPage(f, call, Kind::Settings));
        alone("the sign-out confirmation over a call", "chats-sign-out-cancel", true, [&] { f.view()->askSignOut(); });
        ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
        f.view()->back();
        f.view()->back();
        test::drainEvents();
        // The leave question of a shared canvas Alice hosts with Kira, who
        // has written to her, over the stand's room relay.
        Peer kira(f, "kira", true);
        ASSERT_NO_FATAL_FAILURE(peerWrites(f, kira, "kira"));
        ClassicSharedCanvasView* canvas = hostedCanvas(f, "kira");
        ASSERT_NE(canvas, nullptr);
        alone("the shared canvas's leave question", "canvas-leave-cancel", true,
              [&] { ASSERT_NO_FATAL_FAILURE(calllan::askToLeaveCanvas(f, *canvas)); });
        ASSERT_NO_FATAL_FAILURE(hostedCanvasEnded(f));
        ASSERT_NO_FATAL_FAILURE(canvasChatLeft(f));
    }

    // The check page, over the diagnostics the app gives the client model.
    {
        CheckDesk check;
        f.model->setDiagnostics(check.desk.get());
        f.view()->open(Kind::Diagnostics);
        ASSERT_TRUE(f.enabledSoon("diag-wipe"));
        alone("the check page's wipe question", "diag-wipe-cancel", true,
              [&] { click(window, QStringLiteral("diag-wipe")); });
        alone("the check page's journal", "diag-journal-close", true, [&] {
            click(window, QStringLiteral("diag-journal"));
            check.source->answer("журнал проверки");
        });
        f.view()->back();
        ASSERT_TRUE(test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return itemNamed(window, QStringLiteral("diag-screen")) == nullptr;
        }));
        f.model->setDiagnostics(nullptr);
    }

    f.view()->open(Kind::Groups);
    ASSERT_TRUE(f.showing("group-new"));
    alone("the group's leave question", "group-leave-confirm", true, [&] { f.view()->groups()->setConfirmLeave(true); });
    alone("the group's file chooser", "file-chooser-cancel", true, [&] { f.view()->groups()->setImporting(true); });
    f.view()->back();

    f.view()->open(Kind::Channels);
    ASSERT_TRUE(f.showing("channel-find"));
    alone("the channel's leave question", "channel-leave-confirm", true,
          [&] { f.view()->channels()->setConfirmLeave(true); });
    f.view()->back();

    f.view()->open(Kind::Lan);
    ASSERT_TRUE(f.showing("lan-screen"));
    auto* lan = itemNamed(window, QStringLiteral("lan-screen"))->findChild<ClassicLanView*>();
    ASSERT_NE(lan, nullptr);
    alone("the LAN screen's file chooser", "file-chooser-cancel", true, [&] { lan->setImporting(true); });
    f.view()->back();
    // The LAN chat's received file, shown in its sheet.
    ASSERT_NO_FATAL_FAILURE(f.openLanChat());
    alone("the LAN chat's file sheet", "lan-preview-close", true,
          [&] {
              QObject* open = findUnder(itemNamed(window, QStringLiteral("lan-entry-1")), QStringLiteral("lan-entry-open"));
              ASSERT_NE(open, nullptr);
              QMetaObject::invokeMethod(open, "clicked");
          });
    // The received file's «Сохранить», into the app's saver.
    alone("the LAN chat's saver", "file-chooser-cancel", true, [&] {
        QObject* save = findUnder(itemNamed(window, QStringLiteral("lan-entry-1")), QStringLiteral("lan-entry-save"));
        ASSERT_NE(save, nullptr);
        QMetaObject::invokeMethod(save, "clicked");
    });
    f.view()->back();


    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->conversation() != nullptr; }, longWait));
    alone("the attachment chooser", "attachment-chooser", false, [&] { f.view()->conversation()->openAttachments(); });
    alone("the conversation's file chooser", "file-chooser-cancel", true, [&] {
        f.view()->conversation()->openAttachments();
        ASSERT_TRUE(f.showing("attachment-chooser-panel"));
        f.view()->chooseAttachment(ChatAttachmentChoice::file);
    });
    alone("the chat's menu", "chat-delete-toggle", true, [&] { click(window, QStringLiteral("chat-more")); },
          [&] { QMetaObject::invokeMethod(findNamed(window, QStringLiteral("chat-more-menu")), "close"); });

    // The conversation's sheets, each from its source in the chooser.
    ClassicConversationView* conversation = f.view()->conversation();
    const auto fromChooser = [&](ChatAttachmentChoice::Value choice) {
        return [&, choice] {
            conversation->openAttachments();
            ASSERT_TRUE(f.showing("attachment-chooser-panel"));
            f.view()->chooseAttachment(choice);
        };
    };
    alone("the photo library", "file-chooser-cancel", true, fromChooser(ChatAttachmentChoice::photo));
    alone("the drawing sheet", "conversation-drawing", false, fromChooser(ChatAttachmentChoice::canvas),
          [&] { click(window, QStringLiteral("drawing-close")); });
    alone("the shared canvas", "conversation-shared-canvas", false, fromChooser(ChatAttachmentChoice::shared),
          [&] { conversation->sharedCanvasClosed(); });

    // The delete switch's alert, and the question that follows "delete".
    // The still camera, over a camera that shows one picture.
    conversation->setCamera(std::make_shared<GrantedCamera>());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(0x33, 0x66, 0x99));
    conversation->setStillFrames(StillFrameSource::synthetic(picture));
    alone("the still camera", "conversation-camera", false, fromChooser(ChatAttachmentChoice::camera));

    alone("the delete alert", "chat-alert-title", true, [&] { f.view()->deletion()->turn(true); },
          [&] { f.view()->deletion()->dismissAlert(); });
    // The question's `asking` follows the conversation's own question,
    // which the conversation never asks here; it is written as a QML
    // assignment writes it, which ends that binding: a plain write keeps
    // it, and the conversation's next change (any of them) closes the
    // question again, under the reading.
    alone("the delete question", "chat-delete-cancel", true, [&] {
        QQmlProperty(findNamed(window, QStringLiteral("chat-delete-dialog")), QStringLiteral("asking")).write(true);
    });

    // The recording panel, a locked recording started as the microphone
    // button's action starts it, with the keyboard in the composer's field.
    {
        auto audio = std::make_shared<ClassicAudioUse>();
        ClassicNoteMicrophone microphone{[] { return ClassicNotePermission::granted; },
                                         []() -> asio::awaitable<bool> { co_return true; }};
        ClassicNoteSession notes(ClassicNoteSession::Setup{
            audio, microphone, [] { return std::make_shared<SilentRecorder>(); }, [] { return 1.0; }, "UTC"});
        conversation->setNotes(&notes, nullptr, nullptr);
        test::drainEvents();
        QQuickItem* field = itemNamed(window, QStringLiteral("conversation-draft"));
        ASSERT_NE(field, nullptr);
        field->forceActiveFocus(Qt::MouseFocusReason);
        notes.press("erin", true, []() -> asio::awaitable<bool> { co_return true; });
        QQuickItem* panel = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            panel = itemNamed(window, QStringLiteral("note-panel"));
            return panel != nullptr && panel->isVisible() && notes.phase().kind == ClassicNoteSession::Kind::recording;
        }, longWait)) << "the recording panel did not show";
        (void)window.grabWindow();
        test::drainEvents();
        QQuickItem* composer = itemNamed(window, QStringLiteral("conversation-composer"));
        ASSERT_NE(composer, nullptr);
        // Under the composer and not on the panel.
        const auto covered = [&](const QQuickItem* item) { return under(item, composer) && !under(item, panel); };
        std::vector<std::string> read;
        bool panelRead = false;
        for (QAccessibleInterface* element : test::shownElements(window)) {
            const auto* item = qobject_cast<const QQuickItem*>(element->object());
            if (item == nullptr) continue;
            panelRead = panelRead || under(item, panel);
            if (covered(item)) read.push_back(whereIs(item) + " \"" + test::spokenName(element).toStdString() + "\"");
        }
        EXPECT_TRUE(read.empty()) << "read under the recording panel: " << ::testing::PrintToString(read);
        EXPECT_TRUE(panelRead) << "the recording panel is not read";
        EXPECT_FALSE(covered(window.activeFocusItem()))
            << "under the recording panel the keyboard is at " << whereIs(window.activeFocusItem());
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab,
                                  Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backtab, Qt::Key_Backtab,
                                  Qt::Key_Backtab}) {
            QTest::keyClick(&window, key);
            test::drainEvents();
            EXPECT_FALSE(covered(window.activeFocusItem()))
                << "Tab went under the recording panel to " << whereIs(window.activeFocusItem());
        }
        const QString draft = field->property("text").toString();
        field->forceActiveFocus(Qt::MouseFocusReason);
        for (const char letter : {'q', 'z'}) QTest::keyClick(&window, letter);
        test::drainEvents();
        EXPECT_EQ(field->property("text").toString(), draft) << "typing reached the field under the recording panel";
        notes.discard();
        ASSERT_TRUE(test::waitUntil([&] { return !panel->isVisible(); }, modalWait)) << "the recording panel stayed";
        conversation->setNotes(f.model->noteSession(), f.model->voicePlayer(), nullptr);
        test::drainEvents();
    }
    f.view()->back();

    // My data's choosers, once the cloud is open.
    ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
    alone("My data's file chooser", "file-chooser-cancel", true, [&] { f.view()->horizon()->choose(QStringLiteral("files")); });
    alone("My data's photo chooser", "file-chooser-cancel", true, [&] { f.view()->horizon()->choose(QStringLiteral("photo")); });

    // The plain list of copies over a cloud holding an archive with a file;
    // the archive restored, its file is saved out, into documents that hold
    // a file of its name, so that saving asks whether to replace it. (The
    // user's folders are the walk's own from here on.)
    const test::OwnHome home({QStringLiteral("Documents/plan.txt"), QStringLiteral("Downloads/plan.txt")});
    auto cloud = std::make_shared<play_test::PlayCloud>();
    cloud->put(play_test::selectionOf({play_test::fileOf("f1", "plan.txt", QByteArray("план"))}), 1'700'000'000);
    cloud->write = ClassicCloudAccess::readOnly;
    f.view()->horizon()->setPanelMaker([cloud](ClassicHorizonView& owner) -> QObject* {
        auto access = std::make_shared<CloudPanelAccess>();
        access->cloud = cloud;
        access->history = [](std::string, std::optional<MessageCursor>) -> asio::awaitable<StoredChatPage> {
            co_return StoredChatPage{};
        };
        return new ClassicCloudPanel(access, std::vector<ChatSummary>{}, owner.clipboard(), &owner);
    });
    f.view()->horizon()->choose(QStringLiteral("legacy"));
    ASSERT_TRUE(f.showing("cloud-refresh"));
    auto* panel = qobject_cast<ClassicCloudPanel*>(f.view()->horizon()->panel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->running(); }, longWait));
    panel->setRecovery(QString::fromStdString(play_test::codeOf(play_test::secretBytes())));
    panel->restore(0);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->running(); }, longWait));
    ASSERT_EQ(panel->restoredFiles(), QStringList{QStringLiteral("plan.txt")}) << panel->statusText().toStdString();
    alone("the cloud panel's saver", "file-chooser-cancel", true, [&] { panel->exportFile(0); });
    ASSERT_TRUE(test::waitUntil([&] { return !panel->exporting(); }, modalWait));
    // The replace question over the saver, then the saver cancelled.
    const auto replaceOpens = [&](const std::function<void()>& save) {
        return [&, save] {
            save();
            ASSERT_TRUE(test::waitUntil(
                [&] { return test::overlayItem(window, QStringLiteral("file-chooser-save")) != nullptr; }, longWait));
            test::drainEvents();
            ASSERT_TRUE(test::clickOverlayItem(window, QStringLiteral("file-chooser-save")));
        };
    };
    alone("the cloud saver's replace question", "file-chooser-replace-no", true,
          replaceOpens([&] { panel->exportFile(0); }));
    ASSERT_TRUE(test::clickOverlayItem(window, QStringLiteral("file-chooser-cancel")));
    ASSERT_TRUE(test::waitUntil([&] { return !panel->exporting(); }, modalWait)) << "the saver stayed";
    f.view()->horizon()->showBoard();
    f.view()->back();

    // The group's saver of a file record, over downloads that hold a file
    // of its name: saving asks whether to replace it.
    ASSERT_NO_FATAL_FAILURE(f.openGroupChat());
    const TempDir sent;
    {
        std::ofstream(sent.path() / "plan.txt") << "план на вечер";
    }
    f.view()->groups()->attachPath(sent.path() / "plan.txt");
    // The file's record, its download button drawn, enabled and inside the
    // page's view: the page follows its end to the new record a frame or
    // more after the record comes, later on a slower machine, and a click
    // before that lands below the list.
    const auto download = [&] {
        QQuickItem* button = drawnNamed(window, QStringLiteral("group-record-download"));
        if (button == nullptr || !button->isEnabled()) return static_cast<QQuickItem*>(nullptr);
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        for (QQuickItem* at = button->parentItem(); at != nullptr; at = at->parentItem()) {
            if (at->clip() && !at->mapRectToScene(at->boundingRect()).contains(centre)) return static_cast<QQuickItem*>(nullptr);
        }
        return button;
    };
    ASSERT_TRUE(test::waitUntil([&] { return download() != nullptr; }, longWait))
        << (f.view()->groups()->status() ? *f.view()->groups()->status() : "");
    const auto clickDownload = [&] {
        QQuickItem* button = download();
        ASSERT_NE(button, nullptr);
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    };
    alone("the group's saver", "file-chooser-cancel", true, clickDownload);
    ASSERT_TRUE(test::waitUntil([&] { return !f.view()->groups()->exporting(); }, modalWait));
    alone("the group saver's replace question", "file-chooser-replace-no", true,
          replaceOpens(clickDownload));
    ASSERT_TRUE(test::clickOverlayItem(window, QStringLiteral("file-chooser-cancel")));
    EXPECT_TRUE(test::waitUntil([&] { return !f.view()->groups()->exporting(); }, modalWait));
    // A record's menu of reactions, by the Menu key on the record.
    alone("a group record's menu", "group-menu-128077", true, [&] {
        QQuickItem* record = recordWithMenu(window.contentItem());
        ASSERT_NE(record, nullptr) << "no record with a menu";
        record->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Menu);
    });
    f.view()->back();
    test::drainEvents();

    // The modals opened inside others and deep in the screens.
    modalsInside(f, voices);
    // The screens on the way that hold no modal, so that a screen added
    // with a modal of its own is met here; the walk leaves nothing of the
    // module out.
    ASSERT_NO_FATAL_FAILURE(screensAside(f, voices));
    drawn.expectEverythingDrawn("the modal walk", {});
}

// While a sheet lies over the call's chat, a press on the strip back to the
// call above it reaches nothing, as one on the page's header does: the
// sheet stays open and the face stays away. Once the sheet is closed, the
// strip leads back to the call.
TEST(ModalsOfTheApp, TheStripBackToTheCallTakesNoPressUnderASheet) {
    const FailOnScriptErrors scriptErrors;
    LegibleStand f(true);
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    calllan::keyCalls(f);
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    ASSERT_NO_FATAL_FAILURE(f.signIn());
    QQuickView& window = *f.window;

    // The call's chat, from the face's «В чат».
    const ClassicVoiceSnapshot call = test::snapshot(ClassicVoicePhase::active, 1, "erin");
    f.voice->push(call);
    ASSERT_TRUE(f.showing("call-open-chat"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->callFace() != nullptr; }, longWait));
    f.calls->snapshotNow = call;
    f.view()->callFace()->openChat();
    ASSERT_TRUE(test::waitUntil([&] {
        f.calls->release();
        return f.view()->showsReturnStrip() && f.view()->conversation() != nullptr;
    }, longWait)) << "the call's chat did not open";
    ASSERT_TRUE(f.showing("chat-return-to-call"));

    // The drawing sheet over it.
    ClassicConversationView* conversation = f.view()->conversation();
    conversation->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    f.view()->chooseAttachment(ChatAttachmentChoice::canvas);
    ASSERT_TRUE(test::waitUntil([&] { return conversation->drawingCanvas() != nullptr; }, longWait));
    ASSERT_TRUE(f.showing("drawing-close"));
    (void)window.grabWindow();
    QQuickItem* strip = itemNamed(window, QStringLiteral("chat-return-to-call"));
    ASSERT_NE(strip, nullptr);
    const std::vector<std::string> acted = pressOn(window, strip);
    EXPECT_TRUE(acted.empty()) << "a press on the strip under the sheet reached it: " << ::testing::PrintToString(acted);
    f.calls->release();
    test::drainEvents();
    EXPECT_NE(conversation->drawingCanvas(), nullptr) << "a press on the strip closed the sheet";
    EXPECT_FALSE(f.view()->showsCallFace()) << "a press on the strip under the sheet went back to the call";

    // The sheet closed by its own button, the strip leads back.
    click(window, QStringLiteral("drawing-close"));
    ASSERT_TRUE(test::waitUntil([&] { return conversation->drawingCanvas() == nullptr; }, longWait));
    test::drainEvents();
    (void)window.grabWindow();
    EXPECT_FALSE(pressOn(window, strip).empty()) << "the strip takes no press without a sheet";
    EXPECT_TRUE(test::waitUntil([&] {
        f.calls->release();
        return f.view()->showsCallFace();
    }, longWait)) << "the strip did not lead back to the call";
    ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
}

}  // namespace
}  // namespace qel::testing
