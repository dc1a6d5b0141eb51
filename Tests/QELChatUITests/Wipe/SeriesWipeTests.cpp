// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: a received voice note read to play next
// in a series leaves no copy of the recording in released memory, whether
// it plays or turns out to be no recording.

#include "../Conversation/FakeConversationMailbox.h"
#include "../Conversation/Records.h"
#include "../Notes/NoteFixtures.h"
#include "../Notes/SeriesScene.h"
#include "FreedMemory.h"
#include "QtWait.h"

#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Notes/ClassicNotePlayer.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qel {
namespace {

using testing::FreedMemoryWatch;

// Sixteen bytes found nowhere but in the second note, repeated so that every
// copy of it holds them whole.
constexpr std::string_view pattern = "QELnextNote16xyz";

Bytes patterned(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
    return out;
}

// Ready voice notes by record.
class NoteFiles final : public ChatAttachmentMailbox {
public:
    std::map<Bytes, Bytes> files;

    ~NoteFiles() override {
        for (auto& [id, bytes] : files) Secret::wipe(bytes);
    }
    asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage row) override {
        if (!files.contains(row.id)) throw std::runtime_error("state");
        ClassicAttachmentInfo info;
        info.name = "note.wav";
        info.kind = ClassicVoiceNote::kind;
        info.ready = true;
        info.size = static_cast<std::int64_t>(files[row.id].size());
        co_return info;
    }
    asio::awaitable<Bytes> attachmentBytes(StoredMessage row) override {
        auto found = files.find(row.id);
        if (found == files.end()) throw std::runtime_error("bytes");
        co_return found->second;
    }
    asio::awaitable<void> downloadAttachment(StoredMessage) override { co_return; }
    asio::awaitable<void> retryAttachment(StoredMessage) override { co_return; }
    asio::awaitable<void> exportAttachment(StoredMessage, std::filesystem::path) override { co_return; }
    asio::awaitable<Bytes> sendAttachment(std::filesystem::path, std::string, std::string,
                                          std::optional<Bytes>) override {
        throw std::runtime_error("send");
    }
    asio::awaitable<Bytes> sendAttachment(PlainBytes, std::string, std::string, std::optional<Bytes>, std::string,
                                          std::optional<Bytes>) override {
        throw std::runtime_error("send");
    }
};

class SeriesWipe : public testing::SeriesScene<NoteFiles> {
public:
    void note(std::uint8_t n, Bytes bytes) {
        box->records.push_back(test::record(n, RecordDirection::incoming, "f", "file"));
        files->files[test::recordID(n)] = std::move(bytes);
    }

};

TEST_F(SeriesWipe, TheNextNoteReadForTheSeriesLeavesNoFreedCopy) {
    struct Case {
        const char* name;
        Bytes second;  // the note after the one that ends
        bool plays;
    };
    const Case cases[] = {
        {"a note that plays next", ClassicVoiceNote::wav({patterned(16000)}), true},
        {"bytes that are no recording", patterned(4000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box->records.clear();
        files->files.clear();
        note(1, testing::noteOf(8000));
        note(2, c.second);
        transcript.setView(&view);
        view.shown();
        test::drainEvents();
        player->settings().turnSeries(true, "bob");
        ASSERT_TRUE(player->play(test::recordID(1), files->files[test::recordID(1)], "bob", 0));

        FreedMemoryWatch watch(pattern);
        for (int i = 0; i < 50 && player->playing() == test::recordID(1); ++i) {
            sound->advance(0.1);
            ticker->fire();
        }
        test::drainEvents();
        EXPECT_EQ(watch.stop(), 0u) << "the next note left in freed memory";
        if (c.plays) {
            EXPECT_EQ(player->playing(), test::recordID(2));
        } else {
            EXPECT_FALSE(player->playing());
        }
        player->release(false);
        transcript.setView(nullptr);
        view.gone();
        test::drainEvents();
    }
}

}  // namespace
}  // namespace qel
