// Every screen of the app from the keyboard and a screen reader, walked in
// the app's own window over a real session.

#include "../Conversation/Records.h"
#include "BluetoothScenes.h"
#include "BubbleScenes.h"
#include "CallLanScenes.h"
#include "CallScreenScenes.h"
#include "CheckScenes.h"
#include "ClockScenes.h"
#include "CloudCopyScenes.h"
#include "HorizonCardScenes.h"
#include "ControlsInside.h"
#include "ControlsWork.h"
#include "DialogScenes.h"
#include "DrawnRecord.h"
#include "EditorMenuScenes.h"
#include "EntryScenes.h"
#include "FileBubbleScenes.h"
#include "FocusMarks.h"
#include "HomeScenes.h"
#include "KeyboardReach.h"
#include "LegibleStand.h"
#include "MeshPhotoScenes.h"
#include "OfferScenes.h"
#include "OpeningScenes.h"
#include "PictureScenes.h"
#include "RegistrationScenes.h"
#include "ScriptErrors.h"
#include "SeamScenes.h"
#include "SearchScenes.h"
#include "SheetScenes.h"
#include "VoiceScenes.h"

#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Channels/ClassicChannelsView.h"
#include "QELChatUI/Groups/ClassicGroupsView.h"
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELChatUI/Horizon/ClassicHorizonView.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELChatUI/Notes/ClassicNoteViews.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <set>
#include <string_view>
#include <unordered_map>

namespace qel::testing {
namespace {

// One second of a tone as a voice note's WAV: 16 kHz mono 16-bit PCM.
QByteArray voiceNote() {
    const std::uint32_t frames = 16000;
    QByteArray wav;
    const auto word = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.append(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    wav.append("RIFF");
    word(36 + frames * 2, 4);
    wav.append("WAVEfmt ");
    word(16, 4);
    word(1, 2);
    word(1, 2);
    word(16000, 4);
    word(32000, 4);
    word(2, 2);
    word(16, 2);
    wav.append("data");
    word(frames * 2, 4);
    for (std::uint32_t i = 0; i < frames; ++i) word(static_cast<std::uint16_t>((i % 40 < 20) ? 3000 : -3000), 2);
    return wav;
}

// The item named `name` in the shown card of the file `file`.
QQuickItem* inCard(QQuickView& window, const QString& file, const char* name) {
    for (const auto& [item, card] : shownCards(window)) {
        if (card->name() == file) return qobject_cast<QQuickItem*>(findUnder(item, QString::fromUtf8(name)));
    }
    return nullptr;
}

// The element of a shown item, or null.
QAccessibleInterface* elementOf(QQuickView& window, const QQuickItem* item) {
    for (QAccessibleInterface* element : test::shownElements(window)) {
        if (element->object() == item) return element;
    }
    return nullptr;
}

// The keys that press a button, as a button of the system's own takes them.
const std::pair<Qt::Key, const char*> choosingKeys[] = {{Qt::Key_Space, "Space"}, {Qt::Key_Return, "Return"}};

// My data's board with its people chips and its actions menu; the photo
// editor of a chat at each of its notices and with a label being written;
// and the notice a screenshot leaves over a chat, closed from a screen
// reader and from the keyboard.
void boardPhotoAndNotice(LegibleStand& f) {
    QQuickView& window = *f.window;
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    ASSERT_NO_FATAL_FAILURE(boardWithOwnFile(f, files));
    ClassicHorizonView* horizon = f.view()->horizon();
    const auto chosen = [horizon](int index) {
        return horizon->chips().value(index).toMap().value(QStringLiteral("selected")).toBool();
    };
    const auto chip = [&window](int index) { return itemNamed(window, QStringLiteral("horizon-chip-%1").arg(index)); };
    // Each chip says whether it is the chosen filter.
    const auto chipsRead = [&](const std::string& when) {
        for (int index = 0; index < horizon->chips().size(); ++index) {
            QAccessibleInterface* element = elementOf(window, chip(index));
            ASSERT_NE(element, nullptr) << when << ": chip " << index << " is not in the tree";
            EXPECT_TRUE(element->state().checkable) << when << ": chip " << index;
            EXPECT_EQ(bool(element->state().checked), chosen(index)) << when << ": chip " << index;
        }
    };
    const auto chooseAll = [&] {
        horizon->chooseChip(0);
        ASSERT_TRUE(test::waitUntil([&] { return chosen(0); }, longWait));
    };
    ASSERT_NO_FATAL_FAILURE(chipsRead("all chosen"));
    controlsWork(window, "cloud-board",
                 {{"horizon-chip-1", [&] { return chosen(1); },
                   [&] {
                       ASSERT_NO_FATAL_FAILURE(chipsRead("the second chosen"));
                       chooseAll();
                   }}});
    for (const auto& [key, keyName] : choosingKeys) {
        SCOPED_TRACE(keyName);
        chip(1)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, key);
        EXPECT_TRUE(test::waitUntil([&] { return chosen(1); }, modalWait)) << "the key did not choose the chip";
        chooseAll();
    }
    // Every entry of the actions menu draws its image beside its words.
    click(window, QStringLiteral("horizon-menu"));
    ASSERT_TRUE(f.showing("horizon-menu-files"));
    for (const QVariant& entry : horizon->menu()) {
        const QString name = QStringLiteral("horizon-menu-") + entry.toMap().value(QStringLiteral("id")).toString();
        SCOPED_TRACE(name.toStdString());
        QQuickItem* row = itemNamed(window, name);
        ASSERT_NE(row, nullptr);
        const QUrl source = QQmlProperty::read(row, QStringLiteral("icon.source")).toUrl();
        EXPECT_FALSE(source.isEmpty()) << "no image is given";
        EXPECT_TRUE(QFile::exists(QLatin1Char(':') + source.path())) << "no image at " << source.toString().toStdString();
        QQuickItem* image = nullptr;
        std::vector<QQuickItem*> stack{row};
        while (!stack.empty() && image == nullptr) {
            QQuickItem* at = stack.back();
            stack.pop_back();
            if (at->inherits("QQuickIconImage") && at->isVisible() && at->width() > 0) image = at;
            for (QQuickItem* child : at->childItems()) stack.push_back(child);
        }
        EXPECT_NE(image, nullptr) << "no image is drawn";
    }
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("horizon-menu-files")); }, longWait));
    f.view()->back();
    test::drainEvents();

    // A chat with Bob, who sends nothing: its transcript is the only one
    // a screenshot leaves a notice over.
    f.view()->openConversation(QStringLiteral("bob"));
    ASSERT_TRUE(f.enabledSoon("conversation-attach"));
    {
        const auto noticeClose = [&window] { return shownNamed(window, QStringLiteral("capture-notice-close")); };
        Screenshots screenshots;
        screenshots.taken();
        ASSERT_TRUE(test::waitUntil([&] { return noticeClose() != nullptr; }, modalWait)) << "no notice shows";
        controlsWork(window, "screenshot-notice",
                     {{"capture-notice-close", [&] { return noticeClose() == nullptr; }, nullptr, noticeClose}});
        for (const auto& [key, keyName] : choosingKeys) {
            SCOPED_TRACE(keyName);
            screenshots.taken();
            ASSERT_TRUE(test::waitUntil([&] { return noticeClose() != nullptr; }, modalWait)) << "no notice shows";
            noticeClose()->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&window, key);
            EXPECT_TRUE(test::waitUntil([&] { return noticeClose() == nullptr; }, modalWait))
                << "the key did not close the notice";
        }
    }

    // The photo editor at its two notices and with a label being written,
    // then the sheet it came from.
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    ASSERT_NO_FATAL_FAILURE(f.openPhotoSheet(pictures));
    ChatPhotoDraft* draft = f.view()->conversation()->photoDraft();
    ASSERT_NO_FATAL_FAILURE(editorOf(*draft));
    draft->setSection(3);
    fillDrawing(*draft);
    ASSERT_TRUE(f.showing("photo-ink-full"));
    controlsWork(window, "photo-drawing-full");
    draft->setSection(2);
    fillLabels(*draft);
    ASSERT_TRUE(f.showing("photo-label-limit"));
    controlsWork(window, "photo-labels-full");
    draft->undo();
    draft->newLabel();
    ASSERT_TRUE(f.showing("photo-label-text"));
    controlsWork(window, "photo-label-writing");
    draft->cancelWriting();
    draft->back();
    ASSERT_TRUE(test::waitUntil([&] { return !draft->editing(); }, longWait));
    controlsWork(window, "photo-sheet");
    // Its question on throwing the changes away, answered by «keep».
    draft->setAsking(true);
    ASSERT_TRUE(popupIn(f, "photo-question-keep"));
    controlsWork(window, "photo-question", {{"photo-question-keep", [draft] { return !draft->asking(); }, nullptr}});
    click(window, QStringLiteral("photo-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("photo-sheet")); }, longWait));
    // The editor's crop and colour sections, and the still camera.
    ASSERT_NO_FATAL_FAILURE(editorAndCameraControls(f, [&](const std::string& screen) { controlsWork(window, screen); }));
    f.view()->back();
    test::drainEvents();
}

// The module's files and popups the walk does not draw, and why.
constexpr LeftOut controlsWalkLeavesOut[] = {
    {"Qml/Horizon/HorizonCarried.qml",
     "the picture of a tile a held pointer drags across My data's board: no control in it, nothing for the "
     "keyboard or a screen reader (the text size walk draws it)"},
};

// Every screen the app shows, from the keyboard and a screen reader, in
// the app's own window: signed out (the sign-in form, the registration
// page, the settings), signed in (the home page, the sign-out question,
// the settings, the diagnostics, the new chat form, the channels, the
// groups, the LAN exchange, My data with its "+" menu and a tile's menu,
// the Bluetooth page off and on), a
// conversation holding a picture, a file and a voice note from someone
// else, with its «Ещё» menu, the fetched file, the picture's viewer, its
// attachment chooser, drawing sheet and shared canvas, and the banner of
// the sender's invitation to a shared canvas; a channel of the
// user's own with its leave question; a group of hers with a reaction, a
// file, its members and composer, and the app's own file chooser over a
// folder, a file attached from it by the keyboard alone; the chat of
// someone not in the contacts, added from «Ещё» by the keyboard alone; My
// data's board with its chips, its menu and a tile's menu; a chat's
// screenshot notice and its photo editor; the context menus of the chat
// rows, a group record and a message bubble; and an active call's face.
TEST(WorkingControls, EveryScreenFromTheKeyboardAndAScreenReader) {
    // A screen whose script fails on the way fails the walk.
    const FailOnScriptErrors scriptErrors;
    // Outlive the window, whose cards and screens hold them.
    std::unique_ptr<ClassicNotePlayer> player;
    VoiceDesks voices;
    LegibleStand f(false, voices.noteSession);
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    QQuickView& window = *f.window;
    DrawnRecord drawn(window);
    const auto showing = [&](const char* name) {
        return [&window, name] { return shows(window, QString::fromUtf8(name)); };
    };
    const auto gone = [&](const char* name) {
        return [&window, name] { return !shows(window, QString::fromUtf8(name)); };
    };

    calllan::keyCalls(f);
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    controlsWork(window, "sign-in",
                 {{"account-create", showing("register-page"),
                   [&] {
                       click(window, QStringLiteral("page-back"));
                       ASSERT_TRUE(f.showing("account-login"));
                   }}});
    click(window, QStringLiteral("account-create"));
    ASSERT_TRUE(f.showing("register-page"));
    controlsWork(window, "registration", {{"page-back", showing("account-login"), nullptr}});
    ASSERT_TRUE(f.showing("account-login"));
    // Registration's later steps: the words and the check each pressed to
    // the other, as a screen reader does.
    ASSERT_NO_FATAL_FAILURE(registrationSteps(f, [&](const std::string& screen, const std::vector<std::string>&) {
        if (screen == "registration-phrase") {
            controlsWork(window, screen, {{"register-written", showing("register-check-text"), [&] {
                                               click(window, QStringLiteral("register-review"));
                                               ASSERT_TRUE(f.showing("register-written"));
                                           }}});
        } else if (screen == "registration-check") {
            controlsWork(window, screen, {{"register-review", showing("register-written"), [&] {
                                               click(window, QStringLiteral("register-written"));
                                               ASSERT_TRUE(f.showing("register-check-text"));
                                           }}});
        } else {
            controlsWork(window, screen);
        }
    }));
    click(window, QStringLiteral("chats-settings"));
    ASSERT_TRUE(f.showing("build-label"));
    controlsWork(window, "settings-signed-out", {{"page-back", showing("account-login"), nullptr}});
    ASSERT_TRUE(f.showing("account-login"));

    ASSERT_NO_FATAL_FAILURE(f.signIn());
    controlsWork(window, "home");
    // The pointer resting on the lock tool: its help is read.
    ASSERT_NO_FATAL_FAILURE(pointerOnLaidOutTool(f, "chats-lock", "Заблокировать QEL"));
    controlsWork(window, "chats-lock-help");
    ASSERT_NO_FATAL_FAILURE(pointerAway(f, "Заблокировать QEL"));
    // The home's tools and transport buttons show where the keyboard is,
    // and Return presses them as Space and a tap do.
    {
        std::vector<QQuickItem*> buttons{shownNamed(window, QStringLiteral("chats-settings")),
                                         shownNamed(window, QStringLiteral("chats-lock"))};
        QQuickItem* transports = shownNamed(window, QStringLiteral("chats-transports"));
        ASSERT_NE(transports, nullptr);
        for (QQuickItem* child : transports->childItems()) {
            if (child->inherits("QQuickAbstractButton") && child->isVisible()) buttons.push_back(child);
        }
        ASSERT_GT(buttons.size(), 2u) << "no transport buttons";
        for (QQuickItem* button : buttons) {
            ASSERT_NE(button, nullptr);
            const std::string name = nameOf(button);
            SCOPED_TRACE(name);
            EXPECT_TRUE(test::focusMarkDrawn(window, button)) << name << " draws no mark of the keyboard's focus";
            // The lock tool, the same tool as the settings, is left unpressed.
            if (button->objectName() == QStringLiteral("chats-lock")) continue;
            QSignalSpy clicked(button, SIGNAL(clicked()));
            button->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&window, Qt::Key_Return);
            test::drainEvents();
            EXPECT_EQ(clicked.count(), 1) << name << " is not pressed by Return";
            if (!clicked.isEmpty()) {
                using Detail = ClassicClientView::Detail;
                ASSERT_TRUE(test::waitUntil([&] { return f.view()->detail() != Detail::Nothing; }, longWait))
                    << name << " opened nothing";
                f.view()->back();
                ASSERT_TRUE(test::waitUntil([&] { return f.view()->detail() == Detail::Nothing; }, longWait));
                test::drainEvents();
            }
        }
    }
    // At an accessibility text size the home's header stacks its title
    // over the user's login: its lock tool stays, named, and a screen
    // reader locks the app with it.
    {
        SaidTextSize large(f);
        ASSERT_TRUE(f.view()->accessibilitySize());
        ASSERT_TRUE(f.showing("chats-lock"));
        QAccessibleInterface* lock = elementNamed(window, QStringLiteral("chats-lock"));
        ASSERT_NE(lock, nullptr) << "the lock tool is not in the tree";
        EXPECT_EQ(test::spokenName(lock).toStdString(), "Заблокировать QEL");
        controlsWork(window, "home-large",
                     {{"chats-lock", showing("chats-locked"), [&] { ASSERT_NO_FATAL_FAILURE(unlockToHome(f)); }}});
    }
    f.view()->askSignOut();
    ASSERT_TRUE(f.showing("chats-sign-out-confirm"));
    controlsWork(window, "sign-out", {{"chats-sign-out-cancel", gone("chats-sign-out-confirm"), nullptr}});
    ASSERT_TRUE(test::waitUntil(gone("chats-sign-out-confirm"), longWait));

    // The home's own screens: the list with a pinned chat, a chat with a
    // status mark and the developer row, under the pin error and the lost
    // photo edit's notice; the locked
    // screen with its sign-out question; the reconnect notice with its
    // Bluetooth button and sign-out question.
    {
        const auto askedToSignOut = [&](const char* from) {
            return Press{from, showing("chats-sign-out-confirm"), [&] {
                             QTest::keyClick(&window, Qt::Key_Escape);
                             ASSERT_TRUE(test::waitUntil(gone("chats-sign-out-confirm"), longWait));
                         }};
        };
        const auto backHome = [&] {
            f.view()->back();
            ASSERT_TRUE(f.showing("chats-row-dana"));
        };
        ASSERT_NO_FATAL_FAILURE(homeWithChats(f));
        ASSERT_NO_FATAL_FAILURE(photoEditLost(f));
        ASSERT_NO_FATAL_FAILURE(pinRefused(f));
        controlsWork(window, "home-chats",
                     {{"chats-row-dana", showing("conversation-draft"), backHome},
                      {"chats-developer", showing("conversation-draft"), backHome},
                      {"photo-lost-close", gone("photo-lost"), nullptr}});
        ASSERT_NO_FATAL_FAILURE(unreadOnTheHome(f, "ulla"));
        controlsWork(window, "home-unread");
        // A letter kept unread: the home's notice of it, learnt at its
        // poll, closed by its ✕ through a screen reader, Space and Return.
        {
            const auto noticeClose = [&window] { return itemNamed(window, QStringLiteral("chats-retained-notice-close")); };
            std::int64_t seq = 900001;
            ASSERT_NO_FATAL_FAILURE(letterKeptUnread(f, seq++));
            controlsWork(window, "home-retained-notice",
                         {{"chats-retained-notice-close", gone("chats-retained-notice"), nullptr}});
            for (const auto& [key, keyName] : choosingKeys) {
                SCOPED_TRACE(keyName);
                ASSERT_NO_FATAL_FAILURE(letterKeptUnread(f, seq++));
                ASSERT_NE(noticeClose(), nullptr);
                noticeClose()->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(&window, key);
                EXPECT_TRUE(test::waitUntil(gone("chats-retained-notice"), modalWait)) << "the key did not close the notice";
            }
        }
        tabGoesRound(window, "home-chats");
        // A row opens its chat from the keyboard as a tap does, by Space
        // and by Return.
        for (const char* rowName : {"chats-row-dana", "chats-developer"}) {
            for (const auto& [key, keyName] : choosingKeys) {
                SCOPED_TRACE(std::string(rowName) + " by " + keyName);
                QQuickItem* row = itemNamed(window, QString::fromUtf8(rowName));
                ASSERT_NE(row, nullptr);
                row->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(&window, key);
                EXPECT_TRUE(test::waitUntil(showing("conversation-draft"), modalWait)) << "the key did not open the chat";
                if (shows(window, QStringLiteral("conversation-draft"))) backHome();
            }
        }
        // A search that finds nothing: «Очистить поиск» brings the rows back.
        ASSERT_NO_FATAL_FAILURE(searchFindingNothing(f));
        controlsWork(window, "chats-no-matches", {{"chats-no-matches-button", showing("chats-row-dana"), nullptr}});
        ASSERT_NO_FATAL_FAILURE(lockFromHome(f));
        controlsWork(window, "locked",
                     {askedToSignOut("chats-locked-sign-out"), {"chats-unlock", showing("chats-connection-text"), nullptr}});
        ASSERT_TRUE(test::waitUntil([&] { return f.model->online() && !f.model->busy(); }, longWait));
        ASSERT_NO_FATAL_FAILURE(reconnectNotice(f));
        controlsWork(window, "reconnect",
                     {askedToSignOut("chats-reconnect-sign-out"),
                      {"mesh-open", showing("mesh-enable"), [&] {
                           f.view()->back();
                           ASSERT_TRUE(f.showing("chats-reconnect"));
                       }}});
        ASSERT_NO_FATAL_FAILURE(reconnected(f));
        // The opening screen has nothing to press: its texts are read.
        ASSERT_NO_FATAL_FAILURE(openingHeld(f));
        EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "opening: texts no element reads";
        EXPECT_TRUE(test::reachable(window, itemNamed(window, QStringLiteral("chats-opening"))));
        ASSERT_NO_FATAL_FAILURE(openingGivenUp(f));
        // Each variant of the protected-data screen; the keychain answers
        // again before "Попробовать снова" is pressed.
        for (const ProtectedVariant& variant : protectedVariants) {
            ASSERT_NO_FATAL_FAILURE(protectedDataScreen(f, variant.status));
            for (const char* text : {"chats-protected-title", "chats-protected-detail"}) {
                EXPECT_TRUE(test::reachable(window, itemNamed(window, QString::fromUtf8(text))))
                    << variant.name << ": " << text << " is not read";
            }
            f.device.keychain->failWith.reset();
            const std::shared_ptr<PushedVoice> before = f.voice;
            controlsWork(window, variant.name,
                         {{"account-retry-storage", [&] { return f.model->online() && f.voice != before; }, nullptr}});
            ASSERT_NO_FATAL_FAILURE(onlineAgain(f, before));
        }
    }

    const auto page = [&](Kind kind, const char* shown, const std::string& screen) {
        f.view()->open(kind);
        ASSERT_TRUE(f.showing(shown)) << screen;
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        controlsWork(window, screen);
        f.view()->back();
        test::drainEvents();
    };
    page(Kind::Settings, "build-label", "settings");
    // The settings page's menu of looks, closed by Escape.
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("appearance-mode"));
    click(window, QStringLiteral("appearance-mode"));
    ASSERT_TRUE(f.showing("appearance-automatic"));
    controlsWork(window, "settings-look-menu");
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil(gone("appearance-automatic"), longWait));
    f.view()->back();
    test::drainEvents();
    // The check page over the app's diagnostics, with its wipe question
    // and its journal.
    {
        CheckPage diagnostics(f);
        ASSERT_TRUE(diagnostics.ready);
        // The app is online here, and the page says so.
        ASSERT_TRUE(f.model->online());
        QQuickItem* connection = itemNamed(window, QStringLiteral("diag-connection"));
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->property("text").toString(), QStringLiteral("Подключено"));
        const auto inOverlay = [&](const char* name) {
            return [&window, name] { return test::overlayItem(window, QString::fromUtf8(name)) != nullptr; };
        };
        // Pressed without the pointer, which left over the page's back
        // would show its hover help on the screens after.
        const auto closedBy = [&](const char* name) {
            QQuickItem* button = test::overlayItem(window, QString::fromUtf8(name));
            ASSERT_NE(button, nullptr) << name;
            QMetaObject::invokeMethod(button, "clicked");
            ASSERT_TRUE(test::waitUntil([&] { return test::overlayItem(window, QString::fromUtf8(name)) == nullptr; },
                                        longWait));
        };
        const int reads = diagnostics.check.source->reads;
        controlsWork(window, "diagnostics",
                     {{"diag-wipe", inOverlay("diag-wipe-cancel"),
                       [&] {
                           ASSERT_TRUE(popupIn(f, "diag-wipe-cancel"));
                           controlsWork(window, "diagnostics-wipe");
                           closedBy("diag-wipe-cancel");
                       }},
                      {"diag-journal", [&] { return diagnostics.check.source->reads > reads; }, [&] {
                           diagnostics.check.source->answer("журнал проверки");
                           ASSERT_TRUE(popupIn(f, "diag-journal-close"));
                           controlsWork(window, "diagnostics-journal");
                           closedBy("diag-journal-close");
                       }}});
        // Its trial offered, running and with its record; the start and the
        // stop pressed as a screen reader does.
        DiagBackgroundTrial& trial = diagnostics.check.trial;
        const auto running = [&trial] { return trial.running(); };
        const auto stopped = [&trial] { return !trial.running(); };
        ASSERT_NO_FATAL_FAILURE(trialStates(f, diagnostics, [&](const std::string& screen, const std::vector<std::string>&) {
            if (screen == "diagnostics-trial") {
                controlsWork(window, screen, {{"diag-trial-start", running, [&] {
                                                   click(window, QStringLiteral("diag-trial-stop"));
                                                   ASSERT_TRUE(test::waitUntil(stopped, longWait));
                                               }}});
            } else if (screen == "diagnostics-trial-running") {
                controlsWork(window, screen, {{"diag-trial-stop", stopped, [&] {
                                                   click(window, QStringLiteral("diag-trial-start"));
                                                   ASSERT_TRUE(test::waitUntil(running, longWait));
                                               }}});
            } else {
                controlsWork(window, screen);
            }
        }));
    }
    page(Kind::Contact, "contact-login", "new-chat");
    page(Kind::Channels, "channel-find", "channels");
    // The groups page, and its new-group form with its two fields.
    {
        f.view()->open(Kind::Groups);
        ASSERT_TRUE(f.showing("group-new"));
        ASSERT_TRUE(f.enabledSoon("group-new"));
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        ClassicGroupsView* groups = f.view()->groups();
        controlsWork(window, "groups", {{"group-new", [groups] { return groups->creating(); }, [&] {
                                             ASSERT_TRUE(f.showing("group-form-title"));
                                             controlsWork(window, "groups-new-group");
                                             groups->setCreating(false);
                                         }}});
        // Its leave question, left by its cancel.
        groups->setConfirmLeave(true);
        ASSERT_TRUE(f.showing("group-leave-cancel"));
        controlsWork(window, "group-leave", {{"group-leave-cancel", gone("group-leave-cancel"), nullptr}});
        f.view()->back();
        test::drainEvents();
    }
    page(Kind::Lan, "lan-screen", "lan");
    // The LAN page with its own card shown under the fingerprint.
    f.view()->open(Kind::Lan);
    ASSERT_NO_FATAL_FAILURE(lanOwnCard(f));
    controlsWork(window, "lan-own-card");
    // Its file chooser, left by its cancel.
    itemNamed(window, QStringLiteral("lan-screen"))->findChild<ClassicLanView*>()->setImporting(true);
    ASSERT_TRUE(popupIn(f, "file-chooser-cancel"));
    controlsWork(window, "lan-file-chooser", {{"file-chooser-cancel", gone("file-chooser-cancel"), nullptr}});
    f.view()->back();
    test::drainEvents();
    page(Kind::Cloud, "horizon-screen", "cloud");
    // The LAN page's chat with another device: a text sent and a file
    // received, with its "Открыть" and "Сохранить в…".
    ASSERT_NO_FATAL_FAILURE(f.openLanChat());
    controlsWork(window, "lan-chat");
    // Its received file shown in the file's sheet, closed by its «Закрыть».
    ASSERT_NO_FATAL_FAILURE(lanPreviewSheet(f));
    controlsWork(window, "lan-preview-sheet",
                 {{"lan-preview-close",
                   [&] { return test::overlayItem(window, QStringLiteral("lan-preview-close")) == nullptr; }, nullptr}});
    // The file's «Сохранить в…»: the app's saver, left by its cancel.
    ASSERT_NO_FATAL_FAILURE(openLanSaver(f));
    controlsWork(window, "lan-saver", {{"file-chooser-cancel", gone("file-chooser-cancel"), nullptr}});
    f.view()->back();
    test::drainEvents();

    ClassicMeshDeskView* mesh = f.model->meshDesk();
    ASSERT_NE(mesh, nullptr);
    f.view()->open(Kind::Bluetooth);
    ASSERT_TRUE(f.showing("mesh-enable"));
    controlsWork(window, "bluetooth-off");
    mesh->setEnabled(true);
    ASSERT_TRUE(mesh->enabled()) << mesh->error().toStdString();
    ASSERT_TRUE(f.showing("mesh-running"));
    controlsWork(window, "bluetooth-on");
    // Paired with a neighbour's phone: the comparison code with its field
    // and confirmation, then the chat with him and its way back.
    {
        MeshNode* neighbour = nullptr;
        ASSERT_NO_FATAL_FAILURE(pairingWithNeighbour(f, neighbour));
        controlsWork(window, "bluetooth-pairing");
        ASSERT_NO_FATAL_FAILURE(chatWithNeighbour(f, *neighbour));
        controlsWork(window, "bluetooth-chat", {{"mesh-back", gone("mesh-conversation"), nullptr}});
    }
    mesh->setEnabled(false);
    f.view()->back();

    // Olga, a contact of Alice's, asks to let either delete messages in
    // their chat: the conversation's row offers her request, and declining
    // it takes the row away.
    {
        Peer olga(f, "olga");
        ASSERT_NO_FATAL_FAILURE(peerAsksToDelete(f, olga, "olga"));
        controlsWork(window, "conversation-offer", {{"chat-delete-decline", gone("chat-delete-accept"), nullptr}});
        f.view()->back();
        test::drainEvents();
    }

    // Erin, a contact of Alice's, sends her a picture, a file and a voice
    // note; the conversation holds a bubble of each.
    Peer erin(f, "erin", true);
    const ChatAttachmentDraft photo = ChatAttachmentMedia::photo(picture(), QStringLiteral("beach.png"));
    ASSERT_TRUE(photo.thumbnail.has_value());
    erin.send(photo.bytes, photo.name.toStdString(), "image", photo.thumbnail);
    erin.send(QByteArray("Список дел на неделю\n"), "plan.txt", "file");
    const QString noteName = QStringLiteral("Голосовое-20261230-120000.wav");
    erin.send(voiceNote(), noteName.toStdString(), "voice");
    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QQuickItem* attach = itemNamed(window, QStringLiteral("conversation-attach"));
            return attach != nullptr && attach->isEnabled();
        },
        longWait));
    // The stand's desks have no player of notes: the conversation is given
    // one over a virtual sound output, as the app's own desks give theirs.
    player = std::make_unique<ClassicNotePlayer>(
        ClassicNotePlayer::Setup{f.model->audio(), std::make_shared<ClassicVirtualSound>(), &f.session, nullptr});
    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    conversation->setNotes(f.model->noteSession(), player.get(), nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            ChatAttachmentCard* shot = cardNamed(window, photo.name);
            ChatAttachmentCard* file = cardNamed(window, QStringLiteral("plan.txt"));
            ChatAttachmentCard* note = cardNamed(window, noteName);
            return shot != nullptr && shot->hasThumb() && file != nullptr && file->row() == QStringLiteral("download") &&
                   file->downloadEnabled() && note != nullptr && note->voice() && note->noteBubble()->playEnabled();
        },
        longWait))
        << "error: " << conversation->error().value_or("none");
    ChatAttachmentCard* file = cardNamed(window, QStringLiteral("plan.txt"));
    ChatAttachmentCard* shot = cardNamed(window, photo.name);
    ChatAttachmentCard* note = cardNamed(window, noteName);
    const auto thumb = [&] { return inCard(window, photo.name, "attachment-card-thumb"); };
    const auto play = [&] { return inCard(window, noteName, "note-play"); };
    controlsWork(window, "conversation",
                 {{"chat-more", showing("chat-delete-toggle"),
                   [&] {
                       QMetaObject::invokeMethod(findNamed(window, QStringLiteral("chat-more-menu")), "close");
                       ASSERT_TRUE(test::waitUntil(gone("chat-delete-toggle"), longWait));
                   }},
                  {"attachment-card-thumb", [&] { return shot->viewer() != nullptr; },
                   [&] {
                       shot->viewer()->closeNow();
                       ASSERT_TRUE(test::waitUntil([&] { return shot->viewer() == nullptr; }, longWait));
                   },
                   thumb},
                  {"note-play", [&] { return note->noteBubble()->playIcon() == QStringLiteral("pause"); },
                   [&] {
                       QMetaObject::invokeMethod(play(), "clicked");
                       ASSERT_TRUE(test::waitUntil(
                           [&] { return note->noteBubble()->playIcon() == QStringLiteral("play"); }, longWait));
                   },
                   play},
                  // A fetched copy is kept: nothing to undo.
                  {"attachment-card-download", [&] { return file->row() == QStringLiteral("ready"); }, nullptr,
                   [&] { return inCard(window, QStringLiteral("plan.txt"), "attachment-card-download"); }}});
    // The fetched file's open and save, and the picture's viewer.
    controlsWork(window, "conversation-file-fetched");
    tabGoesRound(window, "conversation-file-fetched");
    // Erin writes on after her files, and the list makes its rows again
    // out of their order: Tab still goes round the rows in their order,
    // into each file bubble's controls and out of them to the next row.
    ASSERT_NO_FATAL_FAILURE(linesAfterTheFiles(f, erin, 4));
    ASSERT_NO_FATAL_FAILURE(rowsMadeOutOfOrder(f, QStringLiteral("plan.txt")));
    tabGoesRound(window, "conversation-rows-out-of-order");
    shot->openThumb();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QObject* sheet = findNamed(window, QStringLiteral("attachment-card-sheet"));
            return shot->viewer() != nullptr && sheet != nullptr && sheet->property("opened").toBool();
        },
        longWait));
    controlsWork(window, "picture-viewer");
    // Its «Действия» menu, closed by Escape.
    click(window, QStringLiteral("attachment-viewer-actions"));
    ASSERT_TRUE(popupIn(f, "attachment-viewer-save"));
    controlsWork(window, "picture-viewer-menu");
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil(gone("attachment-viewer-save"), longWait));
    shot->viewer()->closeNow();
    ASSERT_TRUE(test::waitUntil([&] { return shot->viewer() == nullptr; }, longWait));
    // The viewer's «Сохранить в…»: the app's saver over downloads that hold
    // a picture, cancelled. Then the fetched file shown in its viewer.
    {
        const test::OwnHome home({QStringLiteral("Downloads/пляж.png")});
        shot->openThumb();
        ASSERT_TRUE(test::waitUntil([&] { return shot->viewer() != nullptr; }, longWait));
        ASSERT_NO_FATAL_FAILURE(openPictureSaver(f, shot));
        controlsWork(window, "picture-saver", {{"file-chooser-cancel", [&] { return !shot->exporting(); }, nullptr}});
        ASSERT_TRUE(test::waitUntil(
            [&] { return test::overlayItem(window, QStringLiteral("file-chooser-cancel")) == nullptr; }, longWait));
    }
    ASSERT_NO_FATAL_FAILURE(openFilePreview(f, file));
    controlsWork(window, "file-preview",
                 {{"attachment-viewer-close", [&] { return file->viewer() == nullptr; }, nullptr}});
    ASSERT_TRUE(test::waitUntil([&] { return file->viewer() == nullptr; }, longWait));
    // A message Alice sends, the pointer resting on its status mark: the
    // mark's help is read.
    {
        QString help;
        const QString sent = QStringLiteral("Спасибо за файлы");
        ASSERT_NO_FATAL_FAILURE(statusHelpShown(f, sent, help));
        controlsWork(window, "bubble-status-help");
        ASSERT_NO_FATAL_FAILURE(pointerAway(f, help.toUtf8().constData()));
    }
    QMetaObject::invokeMethod(itemNamed(window, QStringLiteral("chat-more")), "clicked");
    ASSERT_TRUE(f.showing("chat-delete-toggle"));
    controlsWork(window, "conversation-more");
    QMetaObject::invokeMethod(findNamed(window, QStringLiteral("chat-more-menu")), "close");
    ASSERT_TRUE(test::waitUntil(gone("chat-delete-toggle"), longWait));
    // A reply's banner over the composer, with the words it answers; left
    // by its ✕.
    conversation->setReplyTo(test::incoming(1, "Как дела?"));
    ASSERT_TRUE(f.showing("conversation-banner-cancel"));
    controlsWork(window, "conversation-reply",
                 {{"conversation-banner-cancel", gone("conversation-banner-cancel"), nullptr}});

    // The conversation's sheets: the attachment chooser, the drawing sheet
    // and the shared canvas.
    conversation->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    controlsWork(window, "attachment-chooser");
    // Return presses a source (the drawing sheet's) and "ОТМЕНА" as Space
    // does.
    for (const char* key : {"attachment-choice-3", "attachment-chooser-cancel"}) {
        SCOPED_TRACE(key);
        itemNamed(window, QString::fromUtf8(key))->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_TRUE(test::waitUntil(gone("attachment-chooser-panel"), longWait)) << "Return did nothing";
        if (std::string_view(key) == "attachment-choice-3") {
            ASSERT_TRUE(f.showing("drawing-sheet"));
            click(window, QStringLiteral("drawing-close"));
            ASSERT_TRUE(test::waitUntil(gone("drawing-sheet"), longWait));
        }
        if (!shows(window, QStringLiteral("attachment-chooser-panel"))) conversation->openAttachments();
        ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    }
    // Its files: the app's own chooser, left by its cancel.
    f.view()->chooseAttachment(ChatAttachmentChoice::file);
    ASSERT_TRUE(popupIn(f, "file-chooser-cancel"));
    controlsWork(window, "conversation-file-chooser", {{"file-chooser-cancel", gone("file-chooser-cancel"), nullptr}});
    conversation->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    f.view()->chooseAttachment(ChatAttachmentChoice::canvas);
    ASSERT_TRUE(f.showing("drawing-sheet"));
    controlsWork(window, "drawing-sheet");
    click(window, QStringLiteral("drawing-close"));
    ASSERT_TRUE(test::waitUntil(gone("drawing-sheet"), longWait));
    conversation->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    f.view()->chooseAttachment(ChatAttachmentChoice::shared);
    ASSERT_TRUE(f.showing("canvas-screen"));
    controlsWork(window, "shared-canvas");
    conversation->sharedCanvasClosed();
    ASSERT_TRUE(test::waitUntil(gone("canvas-screen"), longWait));
    // Erin's invitation to a shared canvas, in the banner of the
    // conversation opened again: it opens the canvas.
    {
        const CanvasInvitation invitation(f, erin, "erin");
        ASSERT_TRUE(invitation.invited) << "no invitation came";
        f.view()->back();
        test::drainEvents();
        f.view()->openConversation(QStringLiteral("erin"));
        ASSERT_TRUE(f.showing("canvas-banner-button"));
        controlsWork(window, "canvas-banner",
                     {{"canvas-banner-button", showing("canvas-screen"), [&] {
                           f.view()->conversation()->sharedCanvasClosed();
                           ASSERT_TRUE(test::waitUntil(gone("canvas-screen"), longWait));
                       }}});
    }
    // Alice hosting a shared canvas with Erin: its screen while the room
    // waits, whose close asks first, and the conversation's banner back to
    // it; then the room ended and Erin's conversation opened again.
    {
        ASSERT_NO_FATAL_FAILURE(hostingCanvas(f, "erin"));
        controlsWork(window, "canvas-hosting",
                     {{"canvas-close", showing("canvas-leave-confirm"), [&] {
                           click(window, QStringLiteral("canvas-leave-cancel"));
                           ASSERT_TRUE(test::waitUntil(gone("canvas-leave-confirm"), longWait));
                       }}});
        ASSERT_NO_FATAL_FAILURE(backFromHostedCanvas(f));
        controlsWork(window, "canvas-banner-return", {{"canvas-banner-button", showing("canvas-close"), nullptr}});
        ASSERT_NO_FATAL_FAILURE(endHostedCanvas(f));
        f.view()->conversation()->sharedCanvasClosed();
        ASSERT_TRUE(test::waitUntil(gone("canvas-screen"), longWait));
        f.view()->back();
        test::drainEvents();
        f.view()->openConversation(QStringLiteral("erin"));
        ASSERT_TRUE(f.enabledSoon("conversation-attach"));
    }
    // Hanna's texts that look like markup and her voice note: the
    // bubbles' texts are read, the note's play, speed and series pressed
    // by a screen reader, Space and Return. Then her chat's drawing sheet
    // full, and with its send failed: both notices are read.
    {
        ReceivedBubbles hanna(f);
        ASSERT_NO_FATAL_FAILURE(hanna.open());
        ClassicNoteBubble* bubble = hanna.note()->noteBubble();
        const QString speed = bubble->speed();
        const bool series = bubble->seriesOn();
        const auto playing = [&] { return bubble->playIcon() == QStringLiteral("pause"); };
        const auto stopPlaying = [&] {
            bubble->tapPlay();
            ASSERT_TRUE(test::waitUntil([&] { return !playing(); }, longWait));
        };
        const auto speedBack = [&] {
            for (int step = 0; step < 8 && bubble->speed() != speed; ++step) bubble->cycleSpeed();
            ASSERT_EQ(bubble->speed(), speed);
        };
        const auto seriesBack = [&] {
            if (bubble->seriesOn() != series) bubble->toggleSeries();
        };
        struct NoteControl {
            const char* name;
            std::function<bool()> done;
            std::function<void()> undo;
        };
        const NoteControl noteControls[] = {
            {"note-play", playing, stopPlaying},
            {"note-speed", [&] { return bubble->speed() != speed; }, speedBack},
            {"note-series", [&] { return bubble->seriesOn() != series; }, seriesBack},
        };
        std::vector<Press> presses;
        for (const NoteControl& control : noteControls) {
            presses.push_back({control.name, control.done, control.undo, [&hanna, name = control.name] {
                                   return hanna.inNote(name);
                               }});
        }
        controlsWork(window, "received-bubbles", presses);
        for (const NoteControl& control : noteControls) {
            for (const auto& [key, keyName] : choosingKeys) {
                SCOPED_TRACE(std::string(control.name) + " by " + keyName);
                QQuickItem* item = hanna.inNote(control.name);
                ASSERT_NE(item, nullptr);
                item->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(&window, key);
                EXPECT_TRUE(test::waitUntil(control.done, modalWait)) << "the key did nothing";
                if (control.done()) control.undo();
                test::drainEvents();
            }
        }
        ASSERT_NO_FATAL_FAILURE(fullDrawingSheet(f));
        controlsWork(window, "drawing-full");
        ASSERT_NO_FATAL_FAILURE(failedDrawingSend(f));
        controlsWork(window, "drawing-failed");
        ASSERT_NO_FATAL_FAILURE(discardDrawing(f));
    }
    // My data opened for the first time: the offer of a new code, its
    // code read and copied by a screen reader, Space and Return. Then its
    // sound sheet: a speed chosen by a screen reader, Space and Return;
    // then the board's question before forgetting the code, cancelled.
    {
        const auto clipboard = std::make_shared<FakeChatClipboard>();
        ASSERT_NO_FATAL_FAILURE(openCloudThroughOffer(f, clipboard, [&] {
            const std::string code = textOf(window, QStringLiteral("horizon-offer-code")).toStdString();
            ASSERT_FALSE(code.empty());
            const auto copied = [&] { return clipboard->contents == std::optional<std::string>(code); };
            controlsWork(window, "cloud-offer", {{"horizon-offer-copy", copied, [&] { clipboard->clear(); }}});
            for (const auto& [key, keyName] : choosingKeys) {
                SCOPED_TRACE(std::string("horizon-offer-copy by ") + keyName);
                itemNamed(window, QStringLiteral("horizon-offer-copy"))->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(&window, key);
                EXPECT_TRUE(test::waitUntil(copied, modalWait)) << "the key did not copy the code";
                clipboard->clear();
            }
            // The gate under the offer, a code it refused told.
            ASSERT_NO_FATAL_FAILURE(gateRefusesCode(f));
            controlsWork(window, "cloud-gate-refused");
        }));
        QTemporaryDir files;
        ASSERT_TRUE(files.isValid());
        QString sound;
        ASSERT_NO_FATAL_FAILURE(importSound(f, files, sound));
        ASSERT_NO_FATAL_FAILURE(openSound(f, sound));
        HorizonPlayer* sounds = soundPlayer(f);
        controlsWork(window, "cloud-sound",
                     {{"horizon-sound-speed-1", [&] { return sounds->speedIndex() == 1; },
                       [&] { sounds->setSpeed(0); }}});
        for (const auto& [key, keyName] : choosingKeys) {
            SCOPED_TRACE(std::string("horizon-sound-speed-2 by ") + keyName);
            itemNamed(window, QStringLiteral("horizon-sound-speed-2"))->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&window, key);
            EXPECT_TRUE(test::waitUntil([&] { return sounds->speedIndex() == 2; }, modalWait)) << "the key did nothing";
            sounds->setSpeed(0);
        }
        ASSERT_NO_FATAL_FAILURE(closeSound(f));
        // Playing: its pause, by a screen reader, Space and Return.
        {
            ASSERT_NO_FATAL_FAILURE(f.playSoundsVirtually());
            ASSERT_NO_FATAL_FAILURE(openSound(f, sound));
            HorizonPlayer* playing = soundPlayer(f);
            ASSERT_TRUE(playing->playing());
            const auto paused = [&] { return !playing->playing(); };
            const auto resume = [&] {
                playing->toggle();
                ASSERT_TRUE(test::waitUntil([&] { return playing->playing(); }, modalWait));
            };
            controlsWork(window, "cloud-sound-playing", {{"horizon-sound-play", paused, resume}});
            for (const auto& [key, keyName] : choosingKeys) {
                SCOPED_TRACE(std::string("horizon-sound-play by ") + keyName);
                itemNamed(window, QStringLiteral("horizon-sound-play"))->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(&window, key);
                EXPECT_TRUE(test::waitUntil(paused, modalWait)) << "the key did not pause";
                resume();
            }
            ASSERT_NO_FATAL_FAILURE(closeSound(f));
        }
        ClassicHorizonView* horizon = f.view()->horizon();
        horizon->choose(QStringLiteral("forget"));
        ASSERT_TRUE(f.showing("horizon-forget"));
        controlsWork(window, "cloud-forget", {{"horizon-forget-cancel", [&] { return !horizon->forgetting(); }, nullptr}});
        f.view()->back();
        test::drainEvents();
    }
    // My data's check card, its field and its two buttons ("Проверить и
    // убрать" disabled while the field is empty); then its failure card,
    // whose "Повторить" brings the board back once the cloud answers.
    {
        ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
        QTemporaryDir files;
        ASSERT_TRUE(files.isValid());
        ASSERT_NO_FATAL_FAILURE(checkCardAsked(f, files));
        ClassicHorizonView* horizon = f.view()->horizon();
        // The card with a code that is not the cloud's, told on the board;
        // then its field emptied again.
        ASSERT_NO_FATAL_FAILURE(checkCardRefusesCode(f));
        controlsWork(window, "cloud-check-refused");
        f.type("horizon-check-code", QString());
        controlsWork(window, "cloud-check", {{"horizon-check-cancel", [&] { return !horizon->checking(); }, nullptr}});
        f.view()->back();
        test::drainEvents();
        ASSERT_NO_FATAL_FAILURE(failureCardShown(f));
        controlsWork(window, "cloud-failure", {{"horizon-retry", showing("horizon-board"), nullptr}});
        f.view()->back();
        test::drainEvents();
    }
    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.enabledSoon("conversation-attach"));
    // The conversation opened again is a view of its own: it too is given
    // the walk's player.
    conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    conversation->setNotes(f.model->noteSession(), player.get(), nullptr);

    // Voice notes, dictation and reading aloud, Erin's note still played
    // by the walk's player: the microphone's press starts a held
    // recording, dictation's asks first; the microphone off is read as
    // off and starts nothing; the note notice, dictation's consent and
    // its running strip; the voice cards, each chosen from the keyboard
    // and a screen reader, a sample, and the strip's cancel. Under the
    // recording panel its stop and delete are pressed.
    {
        ASSERT_NO_FATAL_FAILURE(voices.give(f, player.get()));
        using NoteKind = ClassicNoteSession::Kind;
        using Dictation = voice::ClassicSpeechDesk::Dictation;
        controlsWork(window, "conversation-voice",
                     {{"conversation-microphone",
                       [&] { return voices.notes.phase() == ClassicNoteSession::Phase{NoteKind::recording, true}; },
                       // The recording panel over the composer: its stop
                       // keeps a draft, its delete throws it away.
                       [&] {
                           ASSERT_TRUE(f.showing("note-stop"));
                           controlsWork(window, "recording-panel",
                                        {{"note-stop", [&] { return voices.notes.phase().kind == NoteKind::draft; },
                                          // The draft it keeps: listen, send and delete.
                                          [&] { controlsWork(window, "recording-draft"); }},
                                         {"note-delete", gone("note-panel"), nullptr}});
                           if (voices.notes.phase().kind != NoteKind::idle) (void)voices.notes.discard();
                           ASSERT_TRUE(test::waitUntil(gone("note-panel"), longWait));
                       }},
                      {"conversation-dictate", showing("dictation-consent"),
                       [&] {
                           conversation->dictationStrip()->dismiss();
                           ASSERT_TRUE(test::waitUntil(gone("dictation-consent"), longWait));
                       }}});
        // The same from the keyboard: Space and Return on the microphone
        // start a held recording, Space on dictation asks first.
        struct KeyPress {
            const char* name;
            Qt::Key key;
            std::function<bool()> done;
            std::function<void()> undo;
        };
        const auto recording = [&] { return voices.notes.phase() == ClassicNoteSession::Phase{NoteKind::recording, true}; };
        const auto dropRecording = [&] {
            (void)voices.notes.discard();
            ASSERT_TRUE(test::waitUntil(gone("note-panel"), longWait));
        };
        for (const KeyPress& press :
             {KeyPress{"conversation-microphone", Qt::Key_Space, recording, dropRecording},
              KeyPress{"conversation-microphone", Qt::Key_Return, recording, dropRecording},
              KeyPress{"conversation-dictate", Qt::Key_Space, showing("dictation-consent"), [&] {
                           conversation->dictationStrip()->dismiss();
                           ASSERT_TRUE(test::waitUntil(gone("dictation-consent"), longWait));
                       }}}) {
            SCOPED_TRACE(press.name);
            QQuickItem* item = itemNamed(window, QString::fromUtf8(press.name));
            ASSERT_NE(item, nullptr);
            item->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&window, press.key);
            EXPECT_TRUE(test::waitUntil(press.done, std::chrono::seconds(5))) << press.name << " does nothing from the keyboard";
            press.undo();
        }
        conversation->noteButton()->setEnabled(false);
        test::drainEvents();
        QAccessibleInterface* microphone = elementNamed(window, QStringLiteral("conversation-microphone"));
        ASSERT_NE(microphone, nullptr);
        EXPECT_TRUE(microphone->state().disabled) << "the microphone is read as on while it is off";
        controlsWork(window, "conversation-microphone-off");
        EXPECT_EQ(voices.notes.phase().kind, NoteKind::idle) << "the microphone started a recording while off";
        conversation->noteButton()->setEnabled(true);
        test::drainEvents();

        voices.noteMicrophone.permission = ClassicNotePermission::denied;
        conversation->noteButton()->activate();
        ASSERT_TRUE(f.showing("note-notice"));
        controlsWork(window, "note-notice", {{"note-notice-close", gone("note-notice"), nullptr}});
        voices.noteMicrophone.permission = ClassicNotePermission::granted;

        conversation->dictationButton()->tap();
        ASSERT_TRUE(f.showing("dictation-consent"));
        controlsWork(window, "dictation-consent",
                     {{"dictation-consent-proceed", [&] { return voices.speech.dictation() == Dictation::recording; },
                       nullptr}});
        voices.speechRecorder->report({20800, 0.2});
        ASSERT_TRUE(f.showing("dictation-time"));
        controlsWork(window, "dictation-running", {{"dictation-cancel", gone("dictation-status"), nullptr}});

        ASSERT_NO_FATAL_FAILURE(voices.askToRead(f, "erin"));
        ASSERT_TRUE(f.showing("speak-card-v-2"));
        for (const auto& [card, key, voice] : {std::tuple{"speak-card-body-v-2", Qt::Key_Space, "v-2"},
                                               std::tuple{"speak-card-body-v-1", Qt::Key_Return, "v-1"}}) {
            QQuickItem* body = itemNamed(window, QString::fromUtf8(card));
            ASSERT_NE(body, nullptr) << card;
            body->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&window, key);
            test::drainEvents();
            EXPECT_EQ(voices.speak->chosen(), std::optional<std::string>(voice)) << card << " from the keyboard";
        }
        controlsWork(window, "speak-strip",
                     {{"speak-card-body-v-2", [&] { return voices.speak->chosen() == std::optional<std::string>("v-2"); },
                       nullptr},
                      {"speak-sample-v-1", [&] { return voices.speak->sampling() == std::optional<std::string>("v-1"); },
                       [&] { voices.speak->stopSample(); }},
                      {"speak-consent-cancel", gone("speak-panel"), nullptr}});
    }

    f.view()->back();
    test::drainEvents();
    // Dictation and reading aloud while the speech server keeps them
    // waiting or fails, each left by its own control through its element,
    // and a voice note lost as the app is sent away, its row closed.
    ASSERT_NO_FATAL_FAILURE(voiceWaitingStates(f, voices, "erin", player.get(), [&](const VoiceState& s) {
        controlsWork(window, s.screen, {{s.leave, s.left, nullptr}});
    }));
    // The settings page's voices and their menu, a voice chosen from it.
    ASSERT_NO_FATAL_FAILURE(openSettingsVoices(f, voices));
    controlsWork(window, "settings-voices", {{"speak-voice", showing("speak-voice-v-1"), nullptr}});
    controlsWork(window, "settings-voice-menu",
                 {{"speak-voice-v-1", [&] { return voices.speak->chosen() == std::optional<std::string>("v-1"); },
                   nullptr}});
    ASSERT_TRUE(test::waitUntil(gone("speak-voice-v-1"), longWait));
    f.view()->back();
    test::drainEvents();

    // Alice's own channel: its post, the composer of its owner and the
    // way to leave it.
    ASSERT_NO_FATAL_FAILURE(f.openChannelChat());
    ClassicChannelsView* channels = f.view()->channels();
    ASSERT_TRUE(channels->canWrite());
    controlsWork(window, "channel-chat",
                 {{"channel-unsubscribe", [&] { return channels->confirmLeave(); },
                   [&] {
                       channels->setConfirmLeave(false);
                       ASSERT_TRUE(test::waitUntil([&] { return !channels->confirmLeave(); }, longWait));
                   }},
                  {"channel-back", [&] { return !channels->channelShown(); },
                   [&] {
                       channels->open(QStringLiteral("news"));
                       ASSERT_TRUE(f.rowShows("channel-post-", "channel-post-text", QStringLiteral("Первая запись")));
                   }}});
    // With a draft typed the send is enabled, on the Tab chain and
    // reached from the draft by Tab.
    channels->setDraft(QStringLiteral("Вторая запись"));
    ASSERT_TRUE(f.enabledSoon("channel-send"));
    controlsWork(window, "channel-chat-draft");
    channels->setDraft(QString());
    test::drainEvents();
    channels->setConfirmLeave(true);
    ASSERT_TRUE(f.showing("channel-leave-confirm"));
    controlsWork(window, "channel-leave-question",
                 {{"channel-leave-cancel", [&] { return !channels->confirmLeave(); }, nullptr}});
    ASSERT_TRUE(test::waitUntil(gone("channel-leave-confirm"), longWait));
    channels->close();
    f.view()->back();
    test::drainEvents();

    // A group of Alice's with Bob: her post with a reaction chip, a file
    // of hers with its download, the members and the composer.
    ASSERT_NO_FATAL_FAILURE(f.openGroupChat());
    ClassicGroupsView* groups = f.view()->groups();
    const auto recordOf = [groups](const QString& kind) {
        for (const QVariant& row : groups->recordRows()) {
            const QVariantMap record = row.toMap();
            if (record.value(QStringLiteral("kind")).toString() == kind) return record;
        }
        return QVariantMap();
    };
    const QVariantMap post = recordOf(QStringLiteral("text"));
    ASSERT_FALSE(post.value(QStringLiteral("menu")).toList().isEmpty());
    groups->react(post.value(QStringLiteral("id")).toString(),
                  post.value(QStringLiteral("menu")).toList().front().toMap().value(QStringLiteral("code")).toInt());
    ASSERT_TRUE(test::waitUntil(
        [&] { return !recordOf(QStringLiteral("text")).value(QStringLiteral("chips")).toList().isEmpty(); }, longWait))
        << groups->statusText().toStdString();
    TempDir files;
    const std::filesystem::path agenda = files.path() / "agenda.txt";
    {
        QFile out(QString::fromStdString(agenda.string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Повестка на понедельник\n");
    }
    groups->attach(QUrl::fromLocalFile(QString::fromStdString(agenda.string())));
    ASSERT_TRUE(test::waitUntil([&] { return !recordOf(QStringLiteral("file")).isEmpty() && groups->downloadEnabled(); },
                                longWait))
        << groups->statusText().toStdString();
    ASSERT_TRUE(f.rowShows("group-record-", "group-record-text",
                         recordOf(QStringLiteral("file")).value(QStringLiteral("text")).toString()));
    ASSERT_TRUE(f.showing("group-chip-text"));
    // The app's own chooser, left by its cancel, and gone.
    const auto cancelChooser = [&](const std::function<bool()>& closed) {
        ASSERT_TRUE(f.showing("file-chooser-cancel"));
        QMetaObject::invokeMethod(itemNamed(window, QStringLiteral("file-chooser-cancel")), "clicked");
        ASSERT_TRUE(test::waitUntil(closed, longWait));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(test::waitUntil(gone("file-chooser-cancel"), longWait));
    };
    controlsWork(window, "group-chat",
                 {{"group-members", [&] { return groups->showMembers(); },
                   [&] {
                       groups->toggleMembers();
                       ASSERT_TRUE(test::waitUntil(gone("group-leave"), longWait));
                   }},
                  {"group-record-download", [&] { return groups->exporting(); },
                   [&] { ASSERT_NO_FATAL_FAILURE(cancelChooser([&] { return !groups->exporting(); })); },
                   [&] {
                       const QString row = QStringLiteral("group-record-") +
                                           recordOf(QStringLiteral("file")).value(QStringLiteral("id")).toString();
                       return qobject_cast<QQuickItem*>(
                           findUnder(itemNamed(window, row), QStringLiteral("group-record-download")));
                   }},
                  {"group-file", [&] { return groups->importing(); },
                   [&] {
                       controlsWork(window, "group-file-chooser");
                       ASSERT_NO_FATAL_FAILURE(cancelChooser([&] { return !groups->importing(); }));
                   }}});
    groups->toggleMembers();
    ASSERT_TRUE(f.showing("group-member-bob"));
    controlsWork(window, "group-members",
                 {{"group-rename", [&] { return groups->renaming(); },
                   [&] {
                       controlsWork(window, "group-rename");
                       click(window, QStringLiteral("group-rename-cancel"));
                       ASSERT_TRUE(test::waitUntil([&] { return !groups->renaming(); }, longWait));
                   }}});
    groups->toggleMembers();
    // The app's own chooser over a folder of files: its entries, and a
    // file attached from the keyboard alone.
    ASSERT_NO_FATAL_FAILURE(entries::openChooserOver(f, *groups, files.path() / "shelf"));
    controlsWork(window, "group-file-chooser-entries");
    ASSERT_NO_FATAL_FAILURE(entries::attachByKeyboard(f, *groups));
    // The group grown to ten times the records the window shows, posted
    // through the session: every record is reached by the keyboard from
    // the head to the composer and back, each in the view as it is
    // reached, and the page's controls work as in a short group.
    {
        QQuickItem* groupPage = itemNamed(window, QStringLiteral("group-draft"));
        while (groupPage != nullptr && !groupPage->inherits("QQuickListView")) groupPage = groupPage->parentItem();
        ASSERT_NE(groupPage, nullptr);
        for (int n = 0; groupPage->property("contentHeight").toReal() < 10.5 * groupPage->height() && n < 400; ++n) {
            const qsizetype before = groups->recordRows().size();
            groups->setDraft(QStringLiteral("запись %1 длинной группы").arg(n));
            groups->post();
            ASSERT_TRUE(test::waitUntil([&] { return !groups->sending() && groups->recordRows().size() > before; },
                                        longWait))
                << groups->statusText().toStdString();
            test::drainEvents();
            (void)window.grabWindow();
        }
        std::vector<std::string> records;
        for (const QVariant& row : groups->recordRows()) {
            records.push_back("group-record-" + row.toMap().value(QStringLiteral("id")).toString().toStdString());
        }
        controlsWork(window, "group-chat-long");
        longListRound(window, "group-chat-long", groupPage, QStringLiteral("group-members"), QStringLiteral("group-draft"),
                      QStringLiteral("group-record-"), records);
    }
    groups->close();
    f.view()->back();
    test::drainEvents();

    // The chat of someone not in the contacts: «Ещё» with its contact
    // entry, and the contact added from the keyboard alone.
    ASSERT_NO_FATAL_FAILURE(entries::openStrangerChat(f, "dave"));
    QMetaObject::invokeMethod(itemNamed(window, QStringLiteral("chat-more")), "clicked");
    ASSERT_TRUE(f.showing("chat-more-add"));
    controlsWork(window, "stranger-more");
    QMetaObject::invokeMethod(findNamed(window, QStringLiteral("chat-more-menu")), "close");
    ASSERT_TRUE(test::waitUntil(gone("chat-more-menu"), longWait));
    ASSERT_NO_FATAL_FAILURE(entries::addContactByKeyboard(f));
    f.view()->back();
    test::drainEvents();

    // My data's board: the "+" menu, and a tile's menu opened by the Menu
    // key over a file imported from the device.
    ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
    // Its chooser of the device's photos, left by its cancel.
    ASSERT_NO_FATAL_FAILURE(openPhotoChooserOfMyData(f));
    controlsWork(window, "cloud-photo-chooser", {{"file-chooser-cancel", gone("file-chooser-cancel"), nullptr}});
    QMetaObject::invokeMethod(itemNamed(window, QStringLiteral("horizon-menu")), "clicked");
    ASSERT_TRUE(f.showing("horizon-menu-files"));
    controlsWork(window, "cloud-menu");
    QMetaObject::invokeMethod(findNamed(window, QStringLiteral("horizon-menu-popup")), "close");
    ASSERT_TRUE(test::waitUntil(gone("horizon-menu-files"), longWait));
    QTemporaryDir notes;
    ASSERT_TRUE(notes.isValid());
    QString thing;
    ASSERT_NO_FATAL_FAILURE(f.importNote(notes, thing));
    const QString tileName = QStringLiteral("horizon-tile-") + thing;
    ASSERT_TRUE(f.showing(tileName.toUtf8().constData()));
    itemNamed(window, tileName)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Menu);
    ASSERT_TRUE(f.showing("horizon-tile-menu-0"));
    controlsWork(window, "cloud-tile-menu");
    QMetaObject::invokeMethod(findNamed(window, QStringLiteral("horizon-tile-menu")), "close");
    ASSERT_TRUE(test::waitUntil(gone("horizon-tile-menu-0"), longWait));
    f.view()->back();
    test::drainEvents();

    ASSERT_NO_FATAL_FAILURE(boardPhotoAndNotice(f));

    // The context menus of the chats made above, before a call covers them;
    // then a message's reactions, opened from its menu by the keyboard.
    ASSERT_NO_FATAL_FAILURE(contextMenus(f));
    {
        QQuickItem* bubble = nullptr;
        ASSERT_NO_FATAL_FAILURE(openChatWithAMessage(f, bubble));
        ASSERT_NO_FATAL_FAILURE(openReactions(window, bubble));
        ASSERT_TRUE(popupIn(f, "bubble-react-1f44d"));
        controlsWork(window, "message-reactions");
        QObject* menu = findUnder(bubble, QStringLiteral("bubble-menu"));
        QTest::keyClick(&window, Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil(gone("bubble-react-1f44d"), longWait));
        QTest::keyClick(&window, Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([menu] { return !menu->property("visible").toBool(); }, longWait));
        f.view()->back();
        test::drainEvents();
    }
    // The questions a walk meets only on the way: the group's saver with
    // its replace question, the delete alert and question in a
    // conversation, and My data's plain list of copies.
    {
        const test::OwnHome home({QStringLiteral("Downloads/plan.txt")});
        const TempDir sent;
        std::ofstream(sent.path() / "plan.txt") << "план на вечер";
        ASSERT_NO_FATAL_FAILURE(reopenGroup(f));
        ASSERT_NO_FATAL_FAILURE(openGroupSaver(f, sent.path() / "plan.txt", false));
        controlsWork(window, "group-saver");
        ASSERT_NO_FATAL_FAILURE(cancelSaver(f));
        ASSERT_NO_FATAL_FAILURE(openGroupSaver(f, sent.path() / "plan.txt", true));
        controlsWork(window, "group-saver-replace",
                     {{"file-chooser-replace-no",
                       [&] { return test::overlayItem(window, QStringLiteral("file-chooser-replace-no")) == nullptr; },
                       nullptr}});
        ASSERT_NO_FATAL_FAILURE(cancelSaver(f));
        f.view()->groups()->close();
        f.view()->back();
        test::drainEvents();

        // The chat of someone the walk has not met: turning deletion on
        // there asks first.
        f.view()->openConversation(QStringLiteral("gina"));
        ASSERT_TRUE(f.showing("conversation-attach"));
        ASSERT_TRUE(test::waitUntil([&] { return f.view()->conversation() != nullptr; }, longWait));
        ASSERT_NO_FATAL_FAILURE(openDeleteAlert(f));
        controlsWork(window, "delete-alert");
        ASSERT_NO_FATAL_FAILURE(closeDeleteAlert(f));
        QQmlProperty(findNamed(window, QStringLiteral("chat-delete-dialog")), QStringLiteral("asking")).write(true);
        ASSERT_TRUE(popupIn(f, "chat-delete-cancel"));
        controlsWork(window, "delete-question",
                     {{"chat-delete-cancel", gone("chat-delete-cancel"), nullptr}});
        // A drawing's question before it is thrown away, answered by «yes»:
        // the sheet goes with the drawing.
        ASSERT_NO_FATAL_FAILURE(openDiscardQuestion(f));
        controlsWork(window, "drawing-discard",
                     {{"drawing-discard-yes", [&] { return f.view()->conversation()->drawingCanvas() == nullptr; },
                       nullptr}});
        f.view()->back();
        test::drainEvents();

        ClassicCloudPanel* panel = nullptr;
        ASSERT_NO_FATAL_FAILURE(openCloudCopies(f, panel));
        controlsWork(window, "cloud-copies",
                     {{"horizon-legacy-back", showing("horizon-board"), nullptr}});
        f.view()->back();
        test::drainEvents();
        // The list over a cloud holding an archive and keeping copies of
        // both kinds, with the copy section's "Раздел" tabs; the archive
        // restored by its «Восстановить копию», its file offered.
        ASSERT_NO_FATAL_FAILURE(openCloudArchives(f, panel));
        ASSERT_NO_FATAL_FAILURE(typeCloudCode(f, panel));
        controlsWork(window, "cloud-archives",
                     {{"cloud-restore", [&] { return !panel->running() && !panel->restoredFiles().isEmpty(); }, nullptr}});
        ASSERT_TRUE(f.showing("cloud-file-0"));
        controlsWork(window, "cloud-restored");
        // Its file saved out: the app's saver, left by its cancel.
        ASSERT_NO_FATAL_FAILURE(openCloudSaver(f, panel));
        controlsWork(window, "cloud-saver", {{"file-chooser-cancel", [&] { return !panel->exporting(); }, nullptr}});
        ASSERT_TRUE(test::waitUntil(gone("file-chooser-cancel"), longWait));
        f.view()->horizon()->showBoard();
        f.view()->back();
        test::drainEvents();
    }

    f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
    ASSERT_TRUE(f.showing("call-open-chat"));
    controlsWork(window, "call");
    // The incoming call's caps, declined and then, on the next call,
    // accepted; the viewer of the peer's shared screen, closed; the
    // full-screen video's controls, each pressed, and its collapse.
    {
        const auto askedFor = [&](std::string call) { return [&f, call] { return callscreen::asked(f, call); }; };
        ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
        f.calls->calls.clear();
        callscreen::incoming(f, "erin", 2);
        controlsWork(window, "incoming-call",
                     {{"call-slider-decline", askedFor("end " + test::callID(2).text()),
                       [&] {
                           ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
                           callscreen::incoming(f, "erin", 3);
                       }},
                      {"call-slider-accept", askedFor("answer " + test::callID(3).text()),
                       [&] { ASSERT_NO_FATAL_FAILURE(calllan::endCall(f)); }}});
        // The viewer's close asks the box to stop; the next snapshot takes
        // the viewer away.
        const ClassicVoiceSnapshot watching = callscreen::watchingScreen(f, "erin");
        controlsWork(window, "call-screen-viewer",
                     {{"call-screen-close", askedFor("screen " + test::callID(1).text() + " off"),
                       [&] { ASSERT_NO_FATAL_FAILURE(callscreen::stopWatching(f, watching)); }}});
        ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
        const auto camera = std::make_shared<test::FakeCamera>();
        callscreen::fullVideo(f, "erin", camera, true);
        ClassicCallFullVideo* video = f.view()->callFace()->fullVideo();
        const std::string id = test::callID(1).text();
        controlsWork(window, "call-full-video",
                     {{"call-full-mute", askedFor("mute " + id), nullptr},
                      {"call-full-camera", askedFor("camera " + id + " off"), nullptr},
                      {"call-full-switch", [camera] { return camera->switches > 0; }, nullptr},
                      {"call-full-turn", [video] { return video->mainTurned(); }, [video] { video->turn(); }},
                      {"call-full-end", askedFor("end " + id), nullptr},
                      {"call-video-collapse", gone("call-video-full"), nullptr}});
        ASSERT_NO_FATAL_FAILURE(callscreen::endFullVideo(f));
        f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
        ASSERT_TRUE(f.showing("call-open-chat"));
    }

    // The call's camera and shared-screen panels; the strip back to the
    // call above the settings page, pressed; the call check opened in the
    // settings. The LAN page's fingerprint comparison, confirmed; its wait
    // for the other side; its transfer card asking, the file accepted, and
    // the transfer cancelled. The leave question of a shared canvas Alice
    // hosts, cancelled; its key check with the peer's fingerprint.
    {
        const ClassicVoiceSnapshot call = calllan::callWithPanels(f);
        controlsWork(window, "call-panels");
        ASSERT_NO_FATAL_FAILURE(calllan::callBehindPage(f, call, Kind::Settings));
        controlsWork(window, "call-return-strip", {{"chat-return-to-call", showing("call-open-chat"), nullptr}});
        ASSERT_NO_FATAL_FAILURE(calllan::endCall(f));
        f.view()->back();
        f.view()->back();
        ASSERT_NO_FATAL_FAILURE(calllan::openCallCheck(f));
        controlsWork(window, "call-check");
        f.view()->back();
        ASSERT_NO_FATAL_FAILURE(calllan::lanAtVerify(f));
        controlsWork(window, "lan-verify", {{"lan-matched", showing("lan-waiting-disconnect"), nullptr}});
        ASSERT_NO_FATAL_FAILURE(calllan::lanWaitingPeer(f));
        controlsWork(window, "lan-waiting");
        ASSERT_NO_FATAL_FAILURE(calllan::lanSecure(f));
        ASSERT_NO_FATAL_FAILURE(calllan::lanOffered(f, "plan.bin", 1 << 20));
        controlsWork(window, "lan-offer");
        ASSERT_NO_FATAL_FAILURE(calllan::lanReceiving(f));
        controlsWork(window, "lan-receiving", {{"lan-file-cancel", gone("lan-transfer"), nullptr}});
        f.view()->back();
        test::drainEvents();
        // The canvas over the stand's room relay, with Kira, who has
        // written to Alice; then her own invitation closed before Alice
        // joins.
        Peer kira(f, "kira", true);
        ASSERT_NO_FATAL_FAILURE(peerWrites(f, kira, "kira"));
        ClassicSharedCanvasView* canvas = hostedCanvas(f, "kira");
        ASSERT_NE(canvas, nullptr);
        ASSERT_NO_FATAL_FAILURE(calllan::askToLeaveCanvas(f, *canvas));
        controlsWork(window, "canvas-leave", {{"canvas-leave-cancel", gone("canvas-leave-cancel"), nullptr}});
        ASSERT_NO_FATAL_FAILURE(hostedCanvasEnded(f));
        ASSERT_NO_FATAL_FAILURE(peerKeyAfterAClosedInvitation(f, kira, "kira"));
        controlsWork(window, "canvas-key-check");
        ASSERT_NO_FATAL_FAILURE(canvasChatLeft(f));
    }
    drawn.expectEverythingDrawn("the controls walk", controlsWalkLeavesOut);
}

}  // namespace
}  // namespace qel::testing
