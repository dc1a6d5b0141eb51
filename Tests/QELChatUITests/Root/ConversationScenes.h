#pragma once

// The nearby page and a conversation's own screens, set up over the walks'
// shared stand in the app's own window and judged by the walk that goes
// through them: the page off, on, pairing and in a chat with a neighbour;
// the conversation with its menu, a reply's banner, the delete question,
// the attachment chooser, the file chooser and the still camera.

#include "BluetoothScenes.h"
#include "EditorMenuScenes.h"
#include "LegibleStand.h"

#include "QELChatUI/Actions/ClassicDeleteMenu.h"

#include <QQmlProperty>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace qel::testing {

// The texts a walk also asks of a screen of these scenes, by the screen's
// name, beyond those the screen is there to show in every walk.
using AlsoShown = std::map<std::string, std::vector<std::string>>;

namespace conversation_scenes {

inline std::vector<std::string> with(std::vector<std::string> texts, const AlsoShown& also, const std::string& screen) {
    if (const auto it = also.find(screen); it != also.end()) texts.insert(texts.end(), it->second.begin(), it->second.end());
    return texts;
}

}  // namespace conversation_scenes

// The Bluetooth page from the home page: off, then on, then paired with a
// neighbour's phone at the comparison code, then in the chat with him;
// back to the home page with the radio off.
inline void nearbyScreens(LegibleStand& f, const EditorCheck& check, const AlsoShown& also = {}) {
    using conversation_scenes::with;
    ClassicMeshDeskView* mesh = f.model->meshDesk();
    ASSERT_NE(mesh, nullptr);
    f.view()->open(Kind::Bluetooth);
    ASSERT_TRUE(f.showing("mesh-enable"));
    check("bluetooth-off", with({}, also, "bluetooth-off"));
    mesh->setEnabled(true);
    ASSERT_TRUE(f.showing("mesh-running"));
    check("bluetooth-on", with({}, also, "bluetooth-on"));
    MeshNode* neighbour = nullptr;
    ASSERT_NO_FATAL_FAILURE(pairingWithNeighbour(f, neighbour));
    check("bluetooth-pairing", with({"mesh-sas"}, also, "bluetooth-pairing"));
    ASSERT_NO_FATAL_FAILURE(chatWithNeighbour(f, *neighbour));
    check("bluetooth-chat", with({"mesh-message-text"}, also, "bluetooth-chat"));
    click(*f.window, QStringLiteral("mesh-back"));
    mesh->setEnabled(false);
    f.view()->back();
}

// The conversation with Erin opened from the home page: its more menu, the
// composer's banner of a reply to one of her messages, the question that
// follows "delete" for that message (its reason and its one choice), the
// attachment chooser with the file chooser it opens, and the still camera
// over a camera that shows one picture of its own. The camera is left
// open, its shutter on, for the walk to take a photo or cancel.
inline void conversationScreens(LegibleStand& f, const EditorCheck& check, const PopupCheck& popup,
                                const AlsoShown& also = {}) {
    using conversation_scenes::with;
    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    check("conversation", with({}, also, "conversation"));
    click(*f.window, QStringLiteral("chat-more"));
    ASSERT_TRUE(f.showing("chat-delete-toggle"));
    check("conversation-more", with({}, also, "conversation-more"));
    QMetaObject::invokeMethod(findNamed(*f.window, QStringLiteral("chat-more-menu")), "close");
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chat-delete-toggle")); }, longWait));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->conversation() != nullptr; }, longWait));
    f.view()->conversation()->setReplyTo(test::incoming(1, "Как дела?"));
    ASSERT_TRUE(f.showing("conversation-banner-cancel"));
    check("conversation-reply", with({"conversation-banner-title"}, also, "conversation-reply"));
    f.view()->conversation()->cancelReply();
    {
        const ClassicDeleteAsk ask = ClassicDeleteMenu::question(test::incoming(1, "Как дела?"), std::nullopt);
        ASSERT_TRUE(ask.reason.has_value());
        ASSERT_EQ(ask.choices.size(), 1u);
        // Written as QML assignments write them, which end the bindings to
        // the conversation's own question: a plain write keeps them, and
        // the conversation's next change would close the question again.
        QObject* dialog = findNamed(*f.window, QStringLiteral("chat-delete-dialog"));
        QQmlProperty(dialog, QStringLiteral("reason")).write(QString::fromStdString(*ask.reason));
        QQmlProperty(dialog, QStringLiteral("choiceIds")).write(QStringList{QStringLiteral("onlyMine")});
        QQmlProperty(dialog, QStringLiteral("choiceTitles"))
            .write(QStringList{QString::fromUtf8(ClassicDeleteMenu::choiceTitle(ask.choices.front()))});
        QQmlProperty(dialog, QStringLiteral("asking")).write(true);
    }
    popup("chat-delete-cancel", "delete-question", with({"chat-delete-reason"}, also, "delete-question"));
    click(*f.window, QStringLiteral("chat-delete-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chat-delete-cancel")); }, longWait));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->conversation() != nullptr; }, longWait));
    f.view()->conversation()->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    check("attachment-chooser", with({}, also, "attachment-chooser"));
    f.view()->chooseAttachment(ChatAttachmentChoice::file);
    popup("file-chooser-cancel", "conversation-file-chooser", with({}, also, "conversation-file-chooser"));
    click(*f.window, QStringLiteral("file-chooser-cancel"));
    QImage frame(640, 480, QImage::Format_RGBX8888);
    frame.fill(QColor(30, 140, 90));
    f.view()->conversation()->setCamera(std::make_shared<EditorCamera>());
    f.view()->conversation()->setStillFrames(StillFrameSource::synthetic(frame));
    f.view()->conversation()->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    f.view()->chooseAttachment(ChatAttachmentChoice::camera);
    ASSERT_TRUE(f.showing("photo-camera"));
    ASSERT_TRUE(f.enabledSoon("photo-camera-shutter"));
    check("camera", with({}, also, "camera"));
}

}  // namespace qel::testing
