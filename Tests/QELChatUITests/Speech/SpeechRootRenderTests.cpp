// The speech screens inside the root view, drawn offscreen over real client
// models signed in to a real qel-stand with its speech host: the settings
// page's read-aloud section before and after the host's voices are asked
// for, and the chat menu's "Слушать подряд" switch of an open chat.

#include "../EndToEnd/SpeechSides.h"

#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELChatUI/Root/ClassicClientView.h"
#include "QELChatUI/Speech/ClassicSpeakDesk.h"
#include "QELChatUI/Speech/ClassicSpeakViews.h"

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

class SpeechRootRender : public ::testing::Test {
protected:
    void SetUp() override { useWordList(); }

    SpeechStand stand;
    std::shared_ptr<std::atomic<bool>> up = std::make_shared<std::atomic<bool>>(true);
};

TEST_F(SpeechRootRender, TheSettingsPageShowsTheReadAloudSectionAndLoadsVoicesOnlyOnRequest) {
    SpeakingSide s(stand, "ann_settings", up);
    Side& a = s.side;
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    a.view()->open(ClassicClientPageKind::Kind::Settings);
    ASSERT_TRUE(a.showing(QStringLiteral("speak-settings")));
    EXPECT_TRUE(shows(*a.window, QStringLiteral("settings-speak")));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("speak-settings-title")), u("Голос озвучки"));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("speak-settings-about")), u("О программе"));
    // Nothing is asked of the host until the button.
    voice::ClassicSpeakDesk* desk = a.model->speakDesk();
    ASSERT_NE(desk, nullptr);
    EXPECT_EQ(desk->listName(), QStringLiteral("idle"));
    ASSERT_TRUE(shows(*a.window, QStringLiteral("speak-show-voices")));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("speak-show-voices")), u("Показать голоса"));
    EXPECT_FALSE(shows(*a.window, QStringLiteral("speak-voice")));
    // The built-in credit lines are there before any list.
    const QStringList builtIn = a.view()->speakVoices()->attribution();
    ASSERT_FALSE(builtIn.isEmpty());
    for (const QString& line : builtIn) EXPECT_TRUE(shows(*a.window, line)) << line.toStdString();
    expectDrawn(*a.window, "speech-settings-idle");

    // The host's list: the menu names no voice until one is chosen, then
    // the chosen one.
    click(*a.window, QStringLiteral("speak-show-voices"));
    ASSERT_TRUE(a.showing(QStringLiteral("speak-voice"))) << desk->listFailure().toStdString();
    EXPECT_EQ(desk->listName(), QStringLiteral("loaded"));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("speak-voice")), u("Выбрать голос"));
    EXPECT_FALSE(shows(*a.window, QStringLiteral("speak-show-voices")));
    ASSERT_FALSE(desk->attribution().empty()) << "the host names its engines";
    for (const QString& line : a.view()->speakVoices()->attribution()) {
        EXPECT_TRUE(shows(*a.window, line)) << line.toStdString();
    }
    for (const std::string& line : desk->attribution()) {
        EXPECT_TRUE(a.view()->speakVoices()->attribution().contains(QString::fromStdString(line))) << line;
    }
    expectDrawn(*a.window, "speech-settings-loaded");
    click(*a.window, QStringLiteral("speak-voice"));
    test::drainEvents();
    QObject* russian = findNamed(*a.window, QStringLiteral("speak-voice-espeak-ru"));
    ASSERT_NE(russian, nullptr) << "the host's Russian voice is in the menu";
    const std::optional<std::string> name = desk->name(std::string("espeak-ru"));
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(russian->property("text").toString(), QString::fromStdString(*name));
    expectDrawn(*a.window, "speech-settings-menu");
    ASSERT_TRUE(QMetaObject::invokeMethod(russian, "triggered"));
    ASSERT_TRUE(a.textBecomes(QStringLiteral("speak-voice"), QString::fromStdString(*name)));
    EXPECT_EQ(*s.desks->savedVoice, std::optional<std::string>("espeak-ru"));
    click(*a.window, QStringLiteral("speak-voice"));
    test::drainEvents();
    EXPECT_EQ(findNamed(*a.window, QStringLiteral("speak-voice-espeak-ru"))->property("text").toString(),
              u("✓ ") + QString::fromStdString(*name));
    expectDrawn(*a.window, "speech-settings-chosen");
    // The voices' faces came with the list; none is still on its way when
    // the client goes.
    EXPECT_TRUE(test::waitUntil([&] { return desk->faces().size() == desk->facesAsked().size(); }));
}

TEST_F(SpeechRootRender, TheChatMenuEndsWithTheSeriesSwitchOfThatChat) {
    SpeakingSide sa(stand, "ann_series", up);
    SpeakingSide sb(stand, "ben_series", up);
    Side& a = sa.side;
    Side& b = sb.side;
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    onRuntime(*a.runtime, a.model->mailbox()->addContact("ben_series"));
    a.view()->openConversation(QStringLiteral("ben_series"));
    ASSERT_TRUE(a.showing(QStringLiteral("conversation-screen")));
    ASSERT_TRUE(a.composerReady());
    ClassicNotePlayer* player = a.model->voicePlayer();
    ASSERT_NE(player, nullptr);

    const QString name = QStringLiteral("chat-note-series");
    struct Step {
        const char* shot;
        bool on;
    };
    // Off at first; each click turns it over, for this chat only.
    for (const Step step : {Step{"speech-series-off", false}, Step{"speech-series-on", true},
                            Step{"speech-series-off-again", false}}) {
        SCOPED_TRACE(step.shot);
        if (!shows(*a.window, name)) click(*a.window, QStringLiteral("chat-more"));
        ASSERT_TRUE(a.showing(name));
        QQuickItem* toggle = itemNamed(*a.window, name);
        EXPECT_EQ(toggle->property("text").toString(), u("Слушать подряд"));
        EXPECT_TRUE(toggle->isEnabled());
        EXPECT_EQ(toggle->property("checked").toBool(), step.on);
        const ClassicNoteListening& listening = player->settings().listening();
        EXPECT_EQ(listening.series, step.on);
        if (step.on) {
            EXPECT_EQ(listening.peer, std::optional<std::string>("ben_series"));
        }
        // It is the menu's last item, below the delete switch's lines.
        QQuickItem* column = toggle->parentItem();
        ASSERT_NE(column, nullptr);
        QQuickItem* lowest = nullptr;
        for (QQuickItem* item : column->childItems()) {
            if (item->isVisible() && (lowest == nullptr || item->y() > lowest->y())) lowest = item;
        }
        EXPECT_EQ(lowest, toggle);
        expectDrawn(*a.window, step.shot);
        click(*a.window, name);
        test::drainEvents();
    }
}

}  // namespace
}  // namespace qel::testing
