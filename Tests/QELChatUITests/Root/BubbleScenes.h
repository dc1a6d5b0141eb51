#pragma once

// Bubbles from someone else in a conversation of the signed-in Alice's:
// texts that look like markup and a voice note, each as its sender sent
// it; the conversation's drawing sheet when it is full and when its send
// fails; My data's offer of a new code, and its sound sheet.

#include "../Drawing/DrawingFixtures.h"
#include "FakeChatClipboard.h"
#include "LegibleStand.h"
#include "PictureScenes.h"
#include "WaveVoiceDevice.h"

#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Drawing/ClassicDrawingCanvas.h"
#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELChatUI/Horizon/HorizonCodeClipboard.h"
#include "QELChatUI/Horizon/HorizonPlayer.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELChatUI/Notes/ClassicNoteViews.h"

#include <QFile>
#include <QFontMetricsF>
#include <QQmlProperty>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel::testing {

// Texts another party may send that read as markup: each must be drawn as
// the characters typed, the tags and the picture's address included. With
// an emoji the bubble draws through rich text, which must still show them.
inline const std::vector<QString>& markupTexts() {
    static const std::vector<QString> texts{
        QStringLiteral("<b>жирный</b><img src=\"http://127.0.0.1:1/x.png\">"),
        QString::fromUtf8("<i>наклон</i> &amp; \xF0\x9F\x99\x82 <a href=\"http://127.0.0.1:1/\">ссылка</a>"),
    };
    return texts;
}

// The shown bubble text whose sender wrote `body`, or null.
inline QQuickItem* bubbleTextOf(QQuickView& window, const QString& body) {
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!item->isVisible()) continue;
        if (item->objectName() == QStringLiteral("bubble-text") &&
            QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item)).read().toString() == body) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return nullptr;
}

// A one-second tone of 16 kHz mono samples.
inline QByteArray toneNote() {
    std::vector<std::int16_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 40 < 20) ? 3000 : -3000;
    const Bytes wav = waveFile(samples);
    return QByteArray(reinterpret_cast<const char*>(wav.data()), static_cast<qsizetype>(wav.size()));
}

// Hanna, a contact of Alice's, sends her the markup texts and a voice note;
// the conversation with her is open, each bubble drawn and the note
// playable through a player over a virtual sound output (the stand's
// desks have none). The player outlives the conversation, which is gone
// once the scene is.
struct ReceivedBubbles {
    explicit ReceivedBubbles(LegibleStand& stand) : f(stand), peer(stand, "hanna") {}
    ~ReceivedBubbles() {
        if (f.view() != nullptr && f.view()->conversation() != nullptr) f.view()->back();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void open() {
        for (const QString& text : markupTexts()) {
            (void)onRuntime(*peer.runtime, peer.box->send(text.toStdString(), "alice", std::nullopt, std::nullopt));
        }
        peer.send(toneNote(), noteName.toStdString(), "voice");
        f.view()->openConversation(QStringLiteral("hanna"));
        ASSERT_TRUE(f.enabledSoon("conversation-attach"));
        ClassicConversationView* conversation = f.view()->conversation();
        ASSERT_NE(conversation, nullptr);
        player = std::make_unique<ClassicNotePlayer>(
            ClassicNotePlayer::Setup{f.model->audio(), std::make_shared<ClassicVirtualSound>(), &f.session, nullptr});
        conversation->setNotes(f.model->noteSession(), player.get(), nullptr);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                for (const QString& text : markupTexts()) {
                    if (bubbleTextOf(*f.window, text) == nullptr) return false;
                }
                ChatAttachmentCard* card = note();
                return card != nullptr && card->voice() && card->noteBubble()->playEnabled();
            },
            longWait))
            << "error: " << conversation->error().value_or("none");
    }
    ChatAttachmentCard* note() const { return cardNamed(*f.window, noteName); }
    // The item `name` inside the shown note `note` (Hanna's unless told).
    QQuickItem* inNote(const char* name, const QString& note = {}) const {
        for (const auto& [item, card] : shownCards(*f.window)) {
            if (card->name() == (note.isEmpty() ? noteName : note))
                return qobject_cast<QQuickItem*>(findUnder(item, QString::fromUtf8(name)));
        }
        return nullptr;
    }
    // Alice's own voice note to Hanna, in the open conversation, played and
    // paused so that its bubble shows its slider.
    void sendOwnNote() {
        const QByteArray bytes = toneNote();
        (void)onRuntime(*f.runtime, f.model->mailbox()->sendAttachment(PlainBytes(bytes.begin(), bytes.end()),
                                                                       ownNoteName.toStdString(), "voice",
                                                                       std::nullopt, "hanna", std::nullopt));
        ASSERT_TRUE(test::waitUntil([&] {
            ChatAttachmentCard* card = cardNamed(*f.window, ownNoteName);
            return card != nullptr && card->voice() && card->noteBubble()->playEnabled() &&
                   inNote("note-slider", ownNoteName) != nullptr;
        }, longWait)) << "Alice's own note did not come into the conversation";
        ClassicNoteBubble* bubble = cardNamed(*f.window, ownNoteName)->noteBubble();
        bubble->tapPlay();
        ASSERT_TRUE(test::waitUntil([&] { return bubble->sliderShown(); }, longWait)) << "the note did not play";
        bubble->tapPlay();
        ASSERT_TRUE(test::waitUntil([&] { return bubble->playIcon() == QStringLiteral("play"); }, longWait));
    }

    // Each markup text is drawn as its characters: as wide as they are
    // in the bubble's font, not as a bold word and a picture.
    void drawnAsTyped() const {
        for (const QString& text : markupTexts()) {
            SCOPED_TRACE(text.toStdString());
            QQuickItem* shown = bubbleTextOf(*f.window, text);
            ASSERT_NE(shown, nullptr);
            const double typed = QFontMetricsF(shown->property("font").value<QFont>()).horizontalAdvance(text);
            EXPECT_GE(shown->implicitWidth(), 0.8 * typed)
                << "drawn " << shown->implicitWidth() << " px wide where its characters take " << typed;
        }
    }

    LegibleStand& f;
    Peer peer;
    const QString noteName = QStringLiteral("Голосовое-20261230-130000.wav");
    const QString ownNoteName = QStringLiteral("Голосовое-20261230-130500.wav");
    std::unique_ptr<ClassicNotePlayer> player;
};

// The conversation's drawing sheet, opened from its attachment chooser and
// drawn full: its notice shows. Then a send whose picture cannot be made:
// its failure shows beside the notice. `discardDrawing` closes the sheet.
inline void fullDrawingSheet(LegibleStand& f) {
    ASSERT_NO_FATAL_FAILURE(f.openDrawingSheet());
    ClassicConversationView* conversation = f.view()->conversation();
    ChatInkDocument& document = *conversation->drawingCanvas()->document();
    for (int dot = 0; dot < 5000 && !document.full(); ++dot) {
        document.begin(QPointF(5 + dot % 300, 5 + dot / 300));
        document.end();
    }
    document.begin(QPointF(5, 5));
    ASSERT_TRUE(document.full());
    ASSERT_TRUE(f.showing("drawing-full"));
}
inline void failedDrawingSend(LegibleStand& f) {
    ClassicDrawingCanvas* canvas = f.view()->conversation()->drawingCanvas();
    ASSERT_NE(canvas, nullptr);
    auto encoder = std::make_shared<FakeEncoder>();
    encoder->fail = true;
    canvas->setEncoder(encoder);
    canvas->submit();
    ASSERT_TRUE(test::waitUntil([&] { return encoder->calls == 1 && !canvas->sending(); }, longWait));
    ASSERT_TRUE(f.showing("drawing-error"));
}
inline void discardDrawing(LegibleStand& f) {
    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation->drawingCanvas(), nullptr);
    // Strokes on it: its close asks first.
    conversation->drawingCanvas()->close();
    ASSERT_TRUE(conversation->drawingCanvas()->confirm());
    conversation->drawingCanvas()->discard();
    ASSERT_TRUE(test::waitUntil([&] { return conversation->drawingCanvas() == nullptr; }, longWait));
}

// A sound "запись.wav" of the device's, imported into My data's open board:
// the id of the thing it became.
inline void importSound(LegibleStand& f, const QTemporaryDir& files, QString& id) {
    const QString path = files.filePath(QStringLiteral("запись.wav"));
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(toneNote());
    }
    ClassicHorizonView* horizon = f.view()->horizon();
    ClassicHorizonDesk* desk = horizon->desk();
    std::set<std::string> before;
    for (const HorizonThing& thing : desk->things()) before.insert(thing.id);
    horizon->choose(QStringLiteral("files"));
    horizon->imported(QUrl::fromLocalFile(path));
    ASSERT_TRUE(test::waitUntil([&] {
        for (const HorizonThing& thing : desk->things()) {
            if (!before.contains(thing.id)) id = QString::fromStdString(thing.id);
        }
        return !id.isEmpty();
    }, longWait)) << desk->property("status").toString().toStdString();
}
inline HorizonPlayer* soundPlayer(LegibleStand& f) { return qobject_cast<HorizonPlayer*>(f.view()->horizon()->player()); }
// The sound sheet of that thing, once its player is done loading. The
// stand's session plays through the system's sound server, which the test
// machine lacks: the sheet shows its problem line.
inline void openSound(LegibleStand& f, const QString& id) {
    f.view()->horizon()->desk()->openId(id);
    ASSERT_TRUE(f.showing("horizon-sound-sheet"));
    HorizonPlayer* player = soundPlayer(f);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !player->busy() && (player->playing() || !player->problemText().isEmpty()); },
                                longWait));
}
inline void closeSound(LegibleStand& f) {
    f.view()->horizon()->desk()->closeOpened();
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("horizon-opened")); }, longWait));
}

// An expiry of the clipboard that never runs.
class StillExpiry final : public ChatClipboardTimer {
public:
    void start(std::chrono::milliseconds, std::function<void()>) override {}
    void cancel() override {}
};

// My data opened for the first time in the session, its copies going to
// `clipboard`: a new code made, `offered` run while the offer card shows
// it, then the code typed back until the board shows.
inline void openCloudThroughOffer(LegibleStand& f, const std::shared_ptr<FakeChatClipboard>& clipboard,
                                  const std::function<void()>& offered) {
    f.view()->open(Kind::Cloud);
    ASSERT_TRUE(f.showing("horizon-create")) << "the cloud was opened before in this session";
    ASSERT_NE(f.view()->horizon(), nullptr);
    f.view()->horizon()->setClipboard(
        std::make_shared<HorizonCodeClipboard>(clipboard, std::make_unique<StillExpiry>()));
    click(*f.window, QStringLiteral("horizon-create"));
    ASSERT_TRUE(f.showing("horizon-offer"));
    ASSERT_NO_FATAL_FAILURE(offered());
    f.type("horizon-code", textOf(*f.window, QStringLiteral("horizon-offer-code")));
    click(*f.window, QStringLiteral("horizon-enter"));
    ASSERT_TRUE(f.showing("horizon-board"));
}

}  // namespace qel::testing
