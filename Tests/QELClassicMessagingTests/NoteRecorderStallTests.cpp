// The voice-note and dictation recorder and the call's sound engine share
// the runtime's one io thread with every mailbox. Their device waits on the
// sound server when it opens and closes; a sound server that stops answering
// there must hold up no mailbox operation. Both are made as the app makes
// them, only their device replaced.

#include "MailboxFixture.h"

#include "QELClassicAccount/Audio/ClassicNoteRecorder.h"
#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace qel::test {
namespace {

using namespace std::chrono_literals;

// How long the test waits for another thread to reach a point; never a
// measure of speed.
constexpr auto patience = 20s;

// A microphone whose sound server stops answering in open() or close()
// until the test lets it go. Called on a thread that runs the mailbox's
// executor it notes the fault and goes on, so that the test fails instead of
// hanging.
class StallingDevice final : public VoiceDevice {
public:
    StallingDevice(asio::io_context& io, bool stallOpen, bool stallClose)
        : io_(io), stallOpen_(stallOpen), stallClose_(stallClose) {}

    void open(bool, bool, EventHandler) override { step("open", stallOpen_); }
    void close() override { step("close", stallClose_); }
    VoiceSampleFIFO& capture() override { return capture_; }
    bool play(ByteView) override { return true; }
    void setSpeaker(bool) override {}
    std::optional<bool> playingOnSpeaker() override { return std::nullopt; }
    void suspend() override {}

    // Waits until `call` has begun `count` times in all.
    bool waitForCalls(const std::string& call, int count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, patience, [&] { return callsLocked(call) >= count; });
    }
    // The sound server answers at last.
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }
    // Calls that ran on the mailbox's executor.
    std::vector<std::string> onExecutor() {
        std::lock_guard guard(lock_);
        return onExecutor_;
    }

private:
    void step(const std::string& call, bool stall) {
        const bool mailboxThread = io_.get_executor().running_in_this_thread();
        std::unique_lock guard(lock_);
        calls_.push_back(call);
        changed_.notify_all();
        if (mailboxThread) {
            onExecutor_.push_back(call);
            return;
        }
        if (stall) changed_.wait(guard, [this] { return released_; });
    }
    int callsLocked(const std::string& call) const {
        return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
    }

    asio::io_context& io_;
    const bool stallOpen_;
    const bool stallClose_;
    VoiceSampleFIFO capture_{16000};
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::vector<std::string> onExecutor_;
    bool released_ = false;
};

class NoteRecorderStall : public MailboxTest {
protected:
    // A mailbox operation that reads and writes through the store: a draft
    // typed, saved and read back.
    void expectTheMailboxAnswers(const std::string& text) {
        (void)mailbox->stageDraft(text, bob.login);
        run(mailbox->flushDraftEdits(bob.login));
        EXPECT_EQ(runOne(mailbox->draft(bob.login)), std::optional<std::string>(text));
    }
    // Runs the executor until `done` holds, as the runtime's thread would
    // while the device's thread hands its answer back.
    template <class Done>
    bool runUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!done() && std::chrono::steady_clock::now() < until) {
            io.restart();
            io.run_one_for(100ms);
        }
        settle();
        return done();
    }
};

// Voice notes and dictation start and stop the same recorder: its start
// with an opening that stalls, and its stop with a closing that stalls.
TEST_F(NoteRecorderStall, AStalledSoundServerHoldsUpNoMailboxOperation) {
    struct Case {
        const char* name;
        bool stallOpen;
        bool finishing;  // else cancelled
    };
    const Case cases[] = {
        {"the opening stalls, the note is cancelled", true, false},
        {"the opening stalls, the dictation is finished", true, true},
        {"the closing stalls after a note", false, true},
        {"the closing stalls after a cancelled dictation", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_shared<StallingDevice>(io, c.stallOpen, !c.stallOpen);
        ClassicNoteRecorder::MakeDevice makeDevice = [device]() -> std::shared_ptr<VoiceDevice> { return device; };
        auto recorder = ClassicNoteRecorder::make(io.get_executor(), {}, makeDevice);
        bool started = false;
        std::exception_ptr error;
        asio::co_spawn(io, recorder->start(16000, [](ClassicNoteRecording::Progress) {}, [](ClassicNoteRecording::End) {}),
                       [&started, &error](std::exception_ptr e) {
                           started = true;
                           error = e;
                       });
        settle();
        ASSERT_TRUE(device->waitForCalls("open", 1));
        if (c.stallOpen) {
            expectTheMailboxAnswers(std::string("while it opens: ") + c.name);
        } else {
            ASSERT_TRUE(runUntil([&] { return started; }));
            ASSERT_FALSE(error);
        }
        if (c.finishing) {
            EXPECT_TRUE(runOne(recorder->finish()).empty());
        } else {
            run(recorder->cancel());
        }
        EXPECT_TRUE(started) << "the start waited for the stalled device";
        if (c.stallOpen) {
            expectTheMailboxAnswers(std::string("after the stop: ") + c.name);
            device->release();
            // The device that opened after its start had ended is closed.
            EXPECT_TRUE(device->waitForCalls("close", 1));
        } else {
            ASSERT_TRUE(device->waitForCalls("close", 1));
            expectTheMailboxAnswers(std::string("while it closes: ") + c.name);
            device->release();
        }
        settle();
        EXPECT_EQ(device->onExecutor(), std::vector<std::string>{}) << "the device waited on the mailbox's thread";
        recorder.reset();
        settle();
    }
}


// A call's start with an opening that stalls, hung up meanwhile, and the end
// of a call whose closing stalls.
TEST_F(NoteRecorderStall, AStalledSoundServerHoldsUpNoMailboxOperationDuringACall) {
    struct Case {
        const char* name;
        bool stallOpen;
    };
    const Case cases[] = {
        {"the opening stalls, the call is hung up", true},
        {"the closing stalls after the call", false},
    };
    const Bytes callID(16, 1);
    const Bytes callerShare(32, 40);
    const Bytes calleeShare(32, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_shared<StallingDevice>(io, c.stallOpen, !c.stallOpen);
        ClassicVoiceMedia::MakeDevice makeDevice = [device]() -> std::shared_ptr<VoiceDevice> { return device; };
        auto media = ClassicVoiceMedia::make(io.get_executor(), callID, callerShare, calleeShare, true, {}, makeDevice);
        bool started = false;
        std::exception_ptr error;
        asio::co_spawn(
            io,
            media->startAside(
                true, [](Bytes) -> asio::awaitable<void> { co_return; }, [] {}),
            [&started, &error](std::exception_ptr e) {
                started = true;
                error = e;
            });
        settle();
        ASSERT_TRUE(device->waitForCalls("open", 1));
        if (c.stallOpen) {
            expectTheMailboxAnswers(std::string("while it opens: ") + c.name);
            media->close();
            ASSERT_TRUE(runUntil([&] { return started; })) << "the start waited for the stalled device";
            ASSERT_TRUE(error) << "the start went on without its device";
            EXPECT_THROW(std::rethrow_exception(error), ClassicVoiceError);
            expectTheMailboxAnswers(std::string("after the hang-up: ") + c.name);
            device->release();
            // The device that opened after its start had ended is closed.
            EXPECT_TRUE(device->waitForCalls("close", 1));
        } else {
            ASSERT_TRUE(runUntil([&] { return started; }));
            ASSERT_FALSE(error);
            media->close();
            ASSERT_TRUE(device->waitForCalls("close", 1));
            expectTheMailboxAnswers(std::string("while it closes: ") + c.name);
            device->release();
        }
        settle();
        EXPECT_EQ(device->onExecutor(), std::vector<std::string>{}) << "the device waited on the mailbox's thread";
        media.reset();
        settle();
    }
}

}  // namespace
}  // namespace qel::test
