// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: a voice note queued from memory and sent
// (its file sealed into the store, read back, uploaded, and its letter
// written) leaves no copy of its audio in released memory, whether it goes
// through or is cancelled at any of its waits.

#include "FileTransfersFixture.h"
#include "FreedMemory.h"

#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qel::test {
namespace {

using Probe = ClassicMailboxProbe;
using testing::FreedMemoryWatch;

// Sixteen bytes found nowhere but in the note's samples, repeated so that
// every part of its file holds them whole.
constexpr std::string_view pattern = "QELvoiceSample16";

// A voice note of `samples` samples, as the recording session hands it over.
PlainBytes noteOf(std::size_t samples) {
    std::vector<Bytes> pieces(1, Bytes(samples * 2));
    for (std::size_t i = 0; i < pieces[0].size(); ++i) {
        pieces[0][i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
    }
    Bytes wav = ClassicVoiceNote::wav(pieces);
    ClassicVoiceNote::wipe(pieces);
    PlainBytes out(wav.begin(), wav.end());
    Secret::wipe(wav);
    return out;
}

// Queues the note as the conversation does and sends it as the sender's
// pass does.
asio::awaitable<void> queueAndSend(std::shared_ptr<ClassicMailbox> mailbox, PlainBytes wav) {
    auto queueing = mailbox->sendAttachment(std::move(wav), "Голосовое.wav", std::string(ClassicVoiceNote::kind),
                                            std::nullopt, "bob", std::nullopt);
    co_await std::move(queueing);
    auto sending = Probe::flush(*mailbox);
    co_await std::move(sending);
}

class VoiceNoteWipe : public FileTransfersTest {};

TEST_F(VoiceNoteWipe, TheWatchSeesAnUnwipedNote) {
    FreedMemoryWatch watch(pattern);
    {
        PlainBytes note = noteOf(16000);
        Bytes plain(note.begin(), note.end());
    }
    EXPECT_GE(watch.stop(), 1u);
}

// Two parts of file (2.5 s); each request waits a turn of the context, so
// the cancellation lands inside every one of them too.
TEST_F(VoiceNoteWipe, ANoteSentOrCancelledAtAnyWaitLeavesNoFreedCopy) {
    constexpr int maxSteps = 4000;
    bool sentWhole = false;
    int cancelled = 0;
    for (int steps = 0; steps < maxSteps && !sentWhole; ++steps) {
        SCOPED_TRACE("cancelled after " + std::to_string(steps) + " steps");
        if (steps > 0) {
            TearDown();
            SetUp();
            blobs.blobs.clear();
        }
        PlainBytes wav = noteOf(40000);
        channel->suspendEach = true;
        asio::cancellation_signal signal;
        bool done = false;
        std::exception_ptr failure;
        FreedMemoryWatch watch(pattern);
        asio::co_spawn(io, queueAndSend(mailbox, std::move(wav)),
                       asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
                           failure = e;
                           done = true;
                       }));
        io.restart();
        for (int ran = 0; ran < steps && !done && io.poll_one() > 0; ++ran) {
        }
        const bool cut = !done;
        if (cut) {
            signal.emit(asio::cancellation_type::terminal);
            ++cancelled;
        }
        settle();
        channel->suspendEach = false;
        EXPECT_TRUE(done);
        EXPECT_EQ(watch.stop(), 0u) << "the note's audio left in freed memory";
        if (!cut) {
            // Through: its file is on the server and its letter went out.
            ASSERT_FALSE(failure);
            ASSERT_EQ(blobs.blobs.size(), 1u);
            EXPECT_TRUE(blobs.blobs.begin()->second.finished);
            EXPECT_EQ(channel->count("send"), 1u);
            sentWhole = true;
        }
    }
    EXPECT_TRUE(sentWhole);
    EXPECT_GT(cancelled, 10);
}

}  // namespace
}  // namespace qel::test
