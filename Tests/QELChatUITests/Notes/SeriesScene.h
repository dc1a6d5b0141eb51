#pragma once

// A conversation with bob whose received voice notes play in a series: the
// view and its transcript, a virtual sound, a hand-fired ticker and the
// note player, over the attachment mailbox `Files` of the test.

#include "../Conversation/FakeConversationMailbox.h"
#include "NoteFixtures.h"
#include "QtWait.h"

#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qel::testing {

// A network path that is never cheap, so nothing is fetched by itself.
class StillPath final : public ChatNetworkPath {
public:
    void start(std::function<void(bool)> update) override { update(false); }
};

template <class Files>
class SeriesScene : public ::testing::Test {
public:
    SeriesScene() {
        auto owned = std::make_unique<ManualTicker>();
        ticker = owned.get();
        player = std::make_unique<ClassicNotePlayer>(
            ClassicNotePlayer::Setup{std::make_shared<ClassicAudioUse>(), sound, &session, std::move(owned)});
        transcript.setNetworkPath(std::make_unique<StillPath>());
        view.setAttachments(files);
        view.setNotes(nullptr, player.get(), {});
    }
    ~SeriesScene() override {
        transcript.setView(nullptr);
        view.gone();
        test::drainEvents();
        clock->tick();
        box->writeDrafts();
        test::drainEvents();
    }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<Files> files = std::make_shared<Files>();
    std::shared_ptr<ClassicVirtualSound> sound = std::make_shared<ClassicVirtualSound>();
    std::shared_ptr<ScriptedAudioSystem> system = std::make_shared<ScriptedAudioSystem>();
    ClassicAudioSession session{system};
    ManualTicker* ticker = nullptr;
    std::unique_ptr<ClassicNotePlayer> player;
    ClassicConversationView view{box, "bob", clock};
    ClassicChatTranscript transcript;
};

}  // namespace qel::testing
