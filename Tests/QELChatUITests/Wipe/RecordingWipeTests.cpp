// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: a voice note recorded and sent from the
// conversation, and a dictation sent to the speech host, leave no copy of
// the recording in released memory, whether they go through or are
// cancelled at any of their waits. What Qt frees passes by operator delete
// unseen here; the recording never goes into a Qt buffer on these paths.

#include "../../QELClassicAccountTests/SpeechTestSupport.h"

#include "../Conversation/FakeConversationMailbox.h"
#include "../Conversation/Records.h"
#include "../Speech/SpeechFixtures.h"
#include "FreedMemory.h"
#include "QtWait.h"

#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Notes/ClassicNoteSession.h"
#include "QELChatUI/Speech/ClassicSpeechDesk.h"
#include "QELChatUI/Speech/ClassicSpeechMailbox.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Speech/ClassicMailboxSpeech.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qel {
namespace {

using testing::FreedMemoryWatch;
using testing::Gate;

// Sixteen bytes found nowhere but in the recording's samples, repeated so
// that every piece of it holds them whole.
constexpr std::string_view pattern = "QELvoiceSample16";

// One second of 16 kHz samples in two pieces, as a recorder hands them over.
std::vector<Bytes> recordedPieces() {
    std::vector<Bytes> pieces;
    for (int i = 0; i < 2; ++i) {
        Bytes piece(16000);
        for (std::size_t j = 0; j < piece.size(); ++j) piece[j] = static_cast<std::uint8_t>(pattern[j % pattern.size()]);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// A recorder whose finish waits for the test when `gate` is set.
class PatternRecorder final : public ClassicNoteRecording {
public:
    std::shared_ptr<Gate> gate;
    std::vector<Bytes> recorded = recordedPieces();

    ~PatternRecorder() override { ClassicVoiceNote::wipe(recorded); }
    asio::awaitable<void> start(std::int64_t, Report, Ended) override { co_return; }
    asio::awaitable<std::vector<Bytes>> finish() override {
        if (gate) {
            auto waiting = gate->wait();
            co_await std::move(waiting);
        }
        co_return std::exchange(recorded, {});
    }
    asio::awaitable<void> cancel() override {
        ClassicVoiceNote::wipe(recorded);
        co_return;
    }
};

TEST(RecordingWipe, TheWatchSeesAnUnwipedRecording) {
    FreedMemoryWatch watch(pattern);
    {
        std::vector<Bytes> pieces = recordedPieces();
    }
    EXPECT_GE(watch.stop(), 1u);
}

// MARK: - A voice note

// The attachment side of the mailbox: each note waits at the queue until
// the test places it or cancels it, and is then let go, as the mailbox lets
// go of it once it is stored.
class HoldingFiles final : public ChatAttachmentMailbox {
public:
    asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage) override { co_return std::nullopt; }
    asio::awaitable<Bytes> attachmentBytes(StoredMessage) override { co_return Bytes{}; }
    asio::awaitable<void> downloadAttachment(StoredMessage) override { co_return; }
    asio::awaitable<void> retryAttachment(StoredMessage) override { co_return; }
    asio::awaitable<void> exportAttachment(StoredMessage, std::filesystem::path) override { co_return; }
    asio::awaitable<Bytes> sendAttachment(std::filesystem::path, std::string, std::string,
                                          std::optional<Bytes>) override {
        throw ClassicAttachmentError(ClassicAttachmentError::Code::unreadable);
    }
    asio::awaitable<Bytes> sendAttachment(PlainBytes bytes, std::string, std::string kind, std::optional<Bytes>,
                                          std::string, std::optional<Bytes>) override {
        kinds.push_back(kind);
        sizes.push_back(bytes.size());
        auto waiting = gate->wait();
        co_await std::move(waiting);
        co_return test::recordID(9);
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::vector<std::string> kinds;
    std::vector<std::size_t> sizes;
};

class NoteWipe : public ::testing::Test {
protected:
    NoteWipe() {
        view.setAttachments(files);
        ClassicNoteMicrophone microphone{[] { return ClassicNotePermission::granted; },
                                         []() -> asio::awaitable<bool> { co_return true; }};
        session = std::make_unique<ClassicNoteSession>(ClassicNoteSession::Setup{
            std::make_shared<ClassicAudioUse>(), microphone,
            [this] { return std::static_pointer_cast<ClassicNoteRecording>(recorder); }, [] { return 1.0; }, "UTC"});
        view.setNotes(session.get(), nullptr, {});
        view.shown();
        test::drainEvents();
    }
    ~NoteWipe() override {
        view.gone();
        test::drainEvents();
        box->releaseHistory();
        clock->tick();
        box->writeDrafts();
        test::drainEvents();
    }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<HoldingFiles> files = std::make_shared<HoldingFiles>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    ClassicConversationView view{box, "bob", clock};
    std::shared_ptr<PatternRecorder> recorder;
    std::unique_ptr<ClassicNoteSession> session;
};

// A locked recording sent from the panel, ended at the recorder's finish or
// at the queue by the session's discard, by leaving the chat, by the
// account closing or by the queue's own cancellation, or placed.
TEST_F(NoteWipe, ANoteSentOrCancelledAtEachWaitLeavesNoFreedCopy) {
    enum class Wait { finish, queue };
    enum class End { discard, leave, accountClosed, cancelled, placed };
    struct Case {
        const char* name;
        Wait wait;
        End end;
    };
    const Case cases[] = {
        {"finishing, discarded", Wait::finish, End::discard},
        {"finishing, the chat left", Wait::finish, End::leave},
        {"finishing, the account closed", Wait::finish, End::accountClosed},
        {"queued, discarded", Wait::queue, End::discard},
        {"queued, the chat left", Wait::queue, End::leave},
        {"queued, the account closed", Wait::queue, End::accountClosed},
        {"queued, the queue cancelled", Wait::queue, End::cancelled},
        {"placed", Wait::queue, End::placed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = std::make_shared<PatternRecorder>();
        const std::shared_ptr<Gate> finishing = std::make_shared<Gate>();
        if (c.wait == Wait::finish) recorder->gate = finishing;
        files->gate = std::make_shared<Gate>();
        const std::size_t queued = files->kinds.size();
        {
            FreedMemoryWatch watch(pattern);
            session->press("bob", true, []() -> asio::awaitable<bool> { co_return true; });
            test::drainEvents();
            ASSERT_EQ(session->phase().kind, ClassicNoteSession::Kind::recording);
            session->send(view.noteSend());
            test::drainEvents();
            ASSERT_EQ(session->phase().kind, ClassicNoteSession::Kind::sending);
            if (c.wait == Wait::queue) {
                ASSERT_EQ(files->kinds.size(), queued + 1) << "the note never reached the queue";
                EXPECT_EQ(files->kinds.back(), "voice");
                EXPECT_EQ(files->sizes.back(), 44u + 32000u);
            } else {
                ASSERT_EQ(finishing->waiting, 1);
            }
            switch (c.end) {
            case End::discard: static_cast<void>(session->discard()); break;
            case End::leave: view.gone(); break;
            case End::accountClosed: static_cast<void>(session->accountClosed(false)); break;
            case End::cancelled:
                files->gate->fail(std::make_exception_ptr(std::system_error(asio::error::operation_aborted)));
                break;
            case End::placed: files->gate->open(); break;
            }
            test::drainEvents();
            // Whatever still waits lets go now.
            finishing->open();
            files->gate->open();
            test::drainEvents();
            EXPECT_EQ(watch.stop(), 0u) << "the recording left in freed memory";
        }
        if (c.end == End::placed) {
            EXPECT_EQ(session->phase().kind, ClassicNoteSession::Kind::idle);
            EXPECT_EQ(view.revealOwn(), test::recordID(9));
        }
        if (c.wait == Wait::finish) {
            EXPECT_EQ(files->kinds.size(), queued) << "a dropped note was queued";
        }
        static_cast<void>(session->discard());
        session->setMessage(std::nullopt);
        if (c.end == End::leave) {
            view.shown();
        }
        test::drainEvents();
    }
}

// MARK: - A dictation

// The mailbox's session for the speech operations, each answer held at a
// gate while the test wants it to wait.
class GatedSession final : public ClassicSpeechSession {
public:
    asio::awaitable<void> current() override {
        auto waiting = pass(currentGate);
        co_await std::move(waiting);
    }
    asio::awaitable<bool> ended() override { co_return false; }
    std::string login() const override { return "anna"; }
    std::string classicHost() const override { return "classic.example"; }
    asio::awaitable<bool> supportsTranscription() override {
        auto waiting = pass(supportGate);
        co_await std::move(waiting);
        co_return true;
    }
    asio::awaitable<std::string> transcriptionTicket() override {
        auto waiting = pass(ticketGate);
        co_await std::move(waiting);
        co_return "kt1.dictation_ticket.Q2xhc3NpYw==";
    }
    asio::awaitable<std::optional<std::int64_t>> speakingLimit() override { co_return std::nullopt; }
    asio::awaitable<std::string> speakingTicket() override { co_return std::string(); }

    std::shared_ptr<Gate> currentGate, supportGate, ticketGate;

private:
    static asio::awaitable<void> pass(std::shared_ptr<Gate> gate) {
        if (!gate) co_return;
        auto waiting = gate->wait();
        co_await std::move(waiting);
    }
};

using Desk = voice::ClassicSpeechDesk;

class DictationWipe : public ::testing::Test {
protected:
    DictationWipe() {
        desk = std::make_unique<Desk>(audio, microphone.make(), [this] { return recorder; });
        desk->setDictationConsented(true);
        listen.host = "speech.example";
        listen.clock = speechClock;
        listen.dial = [this]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
            std::shared_ptr<Gate> gate = dialGate;
            if (gate) {
                auto waiting = gate->wait();
                co_await std::move(waiting);
            }
            co_return transport;
        };
    }

    Desk::Transcribe transcribe() {
        LiveSpeechMailbox::Parts parts;
        parts.speech = std::make_shared<ClassicMailboxSpeech>(session);
        parts.listen = listen;
        parts.network = MainExecutor();
        auto box = std::make_shared<LiveSpeechMailbox>(std::move(parts));
        return [box](Secret body, std::function<void()> sound) -> asio::awaitable<std::string> {
            auto sending = box->transcribe(std::move(body), std::move(sound));
            co_return co_await std::move(sending);
        };
    }

    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    testing::Microphone microphone;
    std::shared_ptr<PatternRecorder> recorder;
    std::unique_ptr<Desk> desk;
    std::shared_ptr<GatedSession> session = std::make_shared<GatedSession>();
    std::shared_ptr<testing::SpeechClock> speechClock = std::make_shared<testing::SpeechClock>();
    // Kept past the watch: what it was written stands for what went out.
    std::shared_ptr<testing::SpeechTransport> transport;
    std::shared_ptr<Gate> dialGate;
    ClassicSpeechService listen;
};

// A dictation sent, ended at each of its waits on the way to the host (the
// mailbox's guard, the availability check, the connection, the ticket, the
// answer) by "Отмена", by leaving the chat or by the account closing, or
// answered.
TEST_F(DictationWipe, ADictationSentOrCancelledAtEachWaitLeavesNoFreedCopy) {
    enum class Wait { current, available, dial, ticket, answer };
    enum class End { cancel, leave, accountClosed };
    const struct {
        const char* name;
        Wait wait;
    } waits[] = {
        {"the mailbox's guard", Wait::current}, {"the availability check", Wait::available},
        {"the connection", Wait::dial},         {"the ticket", Wait::ticket},
        {"the answer", Wait::answer},
    };
    const struct {
        const char* name;
        std::optional<End> end;
    } ends[] = {
        {"Отмена", End::cancel}, {"the chat left", End::leave}, {"the account closed", End::accountClosed},
        {"answered", std::nullopt},
    };
    for (const auto& w : waits) {
        for (const auto& e : ends) {
            if (!e.end && w.wait != Wait::answer) continue;
            SCOPED_TRACE(std::string(w.name) + ", " + e.name);
            recorder = std::make_shared<PatternRecorder>();
            transport = std::make_shared<testing::SpeechTransport>();
            // Counted as they go: a look at the writes themselves would copy
            // the audio and free the copy while the watch runs.
            std::size_t written = 0;
            transport->onWrite = [&written](std::size_t) { ++written; };
            const auto gate = std::make_shared<Gate>();
            session->currentGate = w.wait == Wait::current ? gate : nullptr;
            session->supportGate = w.wait == Wait::available ? gate : nullptr;
            session->ticketGate = w.wait == Wait::ticket ? gate : nullptr;
            dialGate = w.wait == Wait::dial ? gate : nullptr;
            desk->startDictation("anna", []() -> asio::awaitable<bool> { co_return true; }, transcribe());
            test::drainEvents();
            ASSERT_EQ(desk->dictation(), Desk::Dictation::recording);
            {
                FreedMemoryWatch watch(pattern);
                desk->finishDictation(std::nullopt);
                test::drainEvents();
                ASSERT_EQ(desk->dictation(), Desk::Dictation::sending);
                if (w.wait == Wait::answer) {
                    ASSERT_GE(written, 2u) << "the audio never went out";
                } else {
                    ASSERT_EQ(gate->waiting, 1) << "never waited there";
                }
                if (!e.end) {
                    transport->feed(testing::speechAnswer(200, "application/json",
                                                          R"({"text":"один два","model":"GigaAM-rnnt"})"));
                } else {
                    switch (*e.end) {
                    case End::cancel: desk->cancelDictation(); break;
                    case End::leave: desk->leaveChat("anna"); break;
                    case End::accountClosed: static_cast<void>(desk->accountClosed(true)); break;
                    }
                }
                test::drainEvents();
                // Whatever still waits lets go now.
                gate->open();
                transport->close();
                test::drainEvents();
                EXPECT_EQ(watch.stop(), 0u) << "the recording left in freed memory";
            }
            EXPECT_EQ(desk->dictation(), Desk::Dictation::idle);
            if (!e.end) {
                ASSERT_TRUE(desk->delivery());
                EXPECT_EQ(desk->delivery()->text, "один два");
            }
            desk->setMessage(std::nullopt);
            desk->openChat("anna");
            desk->setDictationConsented(true);
            transport.reset();
            test::drainEvents();
        }
    }
}

}  // namespace
}  // namespace qel
