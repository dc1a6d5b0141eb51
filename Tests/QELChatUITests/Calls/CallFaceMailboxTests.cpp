// The call face over the session's own mailbox, whose call runs over the
// call network's substitutes with a sound device the test holds back in its
// opening: what the face's own actions do to the real call.

#include "QELChatUI/Calls/ClassicCallFace.h"

#include "../../QELClassicMessagingTests/Calls/VoiceCallFixture.h"
#include "CallFakes.h"
#include "QtWait.h"

#include "QELChatUI/Calls/ClassicCallMailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace qel {
namespace {

using Phase = ClassicCallFace::Phase;

constexpr std::uint64_t second = 1'000'000'000ULL;

std::string text(const StrictJSONObject& object, const char* key) {
    const StrictJSONValue* value = object.find(key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

class CallFaceMailboxTest : public test::VoiceCallTest {
protected:
    void TearDown() override {
        face.reset();
        pump();
        VoiceCallTest::TearDown();
    }

    // Runs the mailbox's context and the main thread's events, each in turn,
    // until what one hands the other has been taken.
    void pump() {
        for (int i = 0; i < 8; ++i) {
            settle();
            test::drainEvents();
        }
        settle();
    }
    // The face for the mailbox's current call, as the host builds it.
    void build() {
        box = std::make_shared<ClassicMailboxCalls>(mailbox);
        host->key = box->key();
        host->call = snapshot();
        ClassicCallFace::Parts parts;
        parts.host = host;
        parts.box = box;
        parts.microphone = microphone;
        face = std::make_unique<ClassicCallFace>(std::move(parts), ClassicCallFace::Host{}, host->call, std::nullopt,
                                                 ClassicScenePhase::active);
        face->shown();
        pump();
    }
    // The client model publishes the mailbox's snapshot and the host hands
    // it to the face.
    void publish() {
        host->call = snapshot();
        face->setCall(host->call);
        pump();
    }
    std::size_t deviceCount(const char* name) const {
        return static_cast<std::size_t>(std::count_if(deviceCalls.begin(), deviceCalls.end(),
                                                      [name](const DeviceCall& d) { return d.call == name; }));
    }

    std::shared_ptr<test::FakeCallHost> host = std::make_shared<test::FakeCallHost>();
    std::shared_ptr<test::FakeMicrophone> microphone = std::make_shared<test::FakeMicrophone>();
    std::shared_ptr<ClassicCallMailbox> box;
    std::unique_ptr<ClassicCallFace> face;
};

// The callee accepts on the face and hangs up on it while the sound device
// is still opening: the face's end drops the answer it was awaiting, and
// the call still ends as a hang-up. The peer hears "call_end" "hangup", the
// face reads "Вызов завершён" with no failed answer's text, and a device
// that opens late is closed again.
TEST_F(CallFaceMailboxTest, TheCalleeHangingUpWhileTheSoundDeviceOpensEndsTheCall) {
    holdDevice = true;
    ringToIncoming();
    build();
    ASSERT_EQ(face->phase(), Phase::Incoming);

    face->ask();
    pump();
    EXPECT_EQ(microphone->asked, 1);
    ASSERT_FALSE(heldDevice.empty()) << "the answer did not reach the sound device";
    ASSERT_EQ(call()->phase(), ClassicVoicePhase::active);
    publish();
    ASSERT_EQ(face->phase(), Phase::Active);
    ASSERT_TRUE(face->showsEnd());
    ASSERT_TRUE(face->asked());
    const std::size_t sent = line()->sent.size();

    face->end();
    // The prompt goes with the tap, before any snapshot says so.
    EXPECT_FALSE(face->asked());
    pump();
    EXPECT_EQ(face->error(), QString());
    if (snapshot()->phase != ClassicVoicePhase::ended) {
        // The final signal's watchdog.
        advance(second);
        pump();
    }
    ASSERT_GT(line()->sent.size(), sent);
    EXPECT_EQ(line()->types().back(), "call_end");
    EXPECT_EQ(text(line()->messages().back(), "reason"), "hangup");
    publish();
    EXPECT_EQ(face->phase(), Phase::Ended);
    EXPECT_EQ(face->stateText(), QString::fromUtf8("Вызов завершён"));
    EXPECT_EQ(face->error(), QString());
    EXPECT_FALSE(face->asked());

    releaseDevice();
    pump();
    publish();
    EXPECT_EQ(face->phase(), Phase::Ended);
    EXPECT_EQ(face->stateText(), QString::fromUtf8("Вызов завершён"));
    EXPECT_EQ(face->error(), QString());
    EXPECT_EQ(deviceCount("close"), deviceCount("open")) << "a device that opened late stays open";
}

}  // namespace
}  // namespace qel
