// What the voice face of an attachment card holds only while its row is on
// screen: the conversation keeps a card for every loaded record and draws
// its face again when the row comes back, so a drag of the bubble's slider
// and the text row's consent or availability check end with the row that
// showed them. Drawn offscreen: the face is made, its row scrolled away (the
// view goes), and the face drawn again.

#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"

#include "../Notes/NoteFixtures.h"
#include "../Root/RootRender.h"
#include "../Speech/FakeSpeechMailbox.h"
#include "FakeAttachmentMailbox.h"
#include "QtWait.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace qel {
namespace {

using test::fileInfo;
using test::fileRecord;

class VoiceFace : public ::testing::Test {
protected:
    VoiceFace() {
        network = std::make_unique<ChatAttachmentNetwork>(std::make_unique<test::FakePath>());
        root = std::make_unique<ChatPreviewRoot>(std::filesystem::path(folder.path().toStdString()) / "qel" /
                                                 "QELFilePreviews");
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(390, 500);
        window.show();
        const auto record = fileRecord(31, RecordDirection::incoming, MessageStatus::received);
        ClassicAttachmentInfo info = fileInfo("Голосовое.wav", 96044, "voice", true);
        info.seconds = 3;
        box->infos[record.id] = info;
        box->bytes[record.id] = testing::noteOf(48000);
        ChatAttachmentCardServices services{clock, decoder, root.get()};
        card = std::make_unique<ChatAttachmentCard>(box, record, QStringLiteral("alice"), network.get(), services);
        card->setOnline(true);
        card->setNotePlayer(&player);
        card->setSpeech(&speech, speechBox, QStringLiteral("speech.example"));
    }
    ~VoiceFace() override {
        delete view.data();
        test::drainEvents();
    }

    // The row comes on screen: a new view of the card.
    void show() {
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QEL.ChatUI
Rectangle {
    id: page
    required property ChatAttachmentCard card
    width: 390; height: 500; color: "#f3f6f9"
    ChatAttachmentCardView { x: 20; y: 20; card: page.card; night: false }
})",
                          QUrl(QStringLiteral("qrc:/tests/voice-face.qml")));
        auto* item = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("card"), QVariant::fromValue(card.get())}}));
        ASSERT_NE(item, nullptr) << component.errorString().toStdString();
        item->setParentItem(window.contentItem());
        view = item;
        test::drainEvents();
        (void)window.grabWindow();
    }
    // The row leaves the screen: its view goes.
    void scrollAway() {
        delete view.data();
        test::drainEvents();
    }
    QQuickItem* named(const char* name) {
        return qobject_cast<QQuickItem*>(testing::findUnder(window.contentItem(), QString::fromUtf8(name)));
    }
    bool shows(const char* name) {
        QQuickItem* item = named(name);
        return item != nullptr && item->isVisible();
    }
    QString text(const char* name) {
        QQuickItem* item = named(name);
        return item ? item->property("text").toString() : QString();
    }
    QPoint at(const char* name, double share = 0.5) {
        QQuickItem* item = named(name);
        return item ? item->mapToScene(QPointF(item->width() * share, item->height() / 2)).toPoint() : QPoint();
    }

    QTemporaryDir folder;
    std::shared_ptr<test::FakeAttachmentMailbox> box = std::make_shared<test::FakeAttachmentMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::InlineDecoder> decoder = std::make_shared<test::InlineDecoder>();
    std::unique_ptr<ChatAttachmentNetwork> network;
    std::unique_ptr<ChatPreviewRoot> root;
    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    ClassicNotePlayer player{ClassicNotePlayer::Setup{audio, std::make_shared<ClassicVirtualSound>(), nullptr,
                                                      std::make_unique<testing::ManualTicker>()}};
    testing::Microphone microphone;
    voice::ClassicSpeechDesk speech{audio, microphone.make(),
                                    [] { return std::make_shared<testing::SpeechRecorder>(); }};
    std::shared_ptr<testing::FakeSpeechMailbox> speechBox = std::make_shared<testing::FakeSpeechMailbox>();
    std::unique_ptr<ChatAttachmentCard> card;
    QQmlEngine engine;
    QQuickWindow window;
    QPointer<QQuickItem> view;
};

// A drag of the slider that the row took off screen: back on screen the
// time is the player's again, and the keyboard moves the note at once.
TEST_F(VoiceFace, ADragCutShortByScrollingLeavesNoStaleTime) {
    show();
    ASSERT_TRUE(shows("attachment-card-voice"));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at("note-play"));
    test::drainEvents();
    ASSERT_TRUE(player.loaded());
    player.pause();
    test::drainEvents();
    (void)window.grabWindow();
    ASSERT_TRUE(shows("note-slider"));
    ASSERT_EQ(text("note-position"), QStringLiteral("0:00 / 0:03"));

    // Pressed two thirds along: the time follows the thumb, nothing seeks.
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, at("note-slider", 0.7));
    test::drainEvents();
    EXPECT_EQ(text("note-position"), QStringLiteral("0:02 / 0:03"));
    EXPECT_EQ(player.position(), 0);

    scrollAway();
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 480));
    show();
    ASSERT_TRUE(shows("note-slider"));
    EXPECT_EQ(text("note-position"), QStringLiteral("0:00 / 0:03")) << "the dragged time outlived its row";

    QQuickItem* slider = named("note-slider");
    ASSERT_NE(slider, nullptr);
    slider->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Right);
    test::drainEvents();
    EXPECT_GT(player.position(), 0) << "a keyboard step did not seek";
    EXPECT_DOUBLE_EQ(player.position(), slider->property("value").toDouble());
}

// The consent left open goes with its row; a check that ends while the row
// is away opens none; a check that finds no service still says so.
TEST_F(VoiceFace, TheConsentAndTheCheckEndWithTheirRow) {
    show();
    ASSERT_TRUE(shows("voice-text-show"));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at("voice-text-show"));
    test::drainEvents();
    ASSERT_TRUE(shows("voice-text-consent-send"));
    scrollAway();
    show();
    EXPECT_FALSE(shows("voice-text-consent-send")) << "the consent outlived its row";
    ASSERT_TRUE(shows("voice-text-show"));
    EXPECT_TRUE(named("voice-text-show")->isEnabled());

    struct Case {
        const char* name;
        bool available;
        bool failureShown;
    };
    const Case cases[] = {{"the service answers", true, false}, {"no service", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<testing::Gate>();
        speechBox->availableGate = gate;
        speechBox->available = c.available;
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at("voice-text-show"));
        test::drainEvents();
        ASSERT_EQ(gate->waiting, 1);
        EXPECT_FALSE(named("voice-text-show")->isEnabled()) << "checking";
        scrollAway();
        gate->open();
        test::drainEvents();
        show();
        EXPECT_FALSE(shows("voice-text-consent-send")) << "a check ended off screen opened the consent";
        EXPECT_EQ(shows("voice-text-failure"), c.failureShown);
        ASSERT_TRUE(shows("voice-text-show") || shows("voice-text-retry"));
        if (c.failureShown) {
            EXPECT_TRUE(named("voice-text-retry")->isEnabled());
            speech.forget(card->textRow()->key());
            test::drainEvents();
        } else {
            EXPECT_TRUE(named("voice-text-show")->isEnabled());
        }
    }
}

}  // namespace
}  // namespace qel
