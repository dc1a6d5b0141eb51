#include "QELClassicAccount/Audio/VoiceDeviceLane.h"

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace qel {
namespace {

// Threads the test starts by hand; while `refuse` is set none can be made,
// as when the process has reached its limit.
class HeldThreads final : public VoiceLaneThreads {
public:
    void startDetached(std::function<void()> work) override {
        if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        started.push_back(std::move(work));
    }
    // Runs every thread started so far, in order.
    void runAll() {
        while (!started.empty()) {
            std::function<void()> work = std::move(started.front());
            started.pop_front();
            work();
        }
    }

    bool refuse = false;
    std::deque<std::function<void()>> started;
};

struct LaneFixture {
    LaneFixture() : lane(VoiceDeviceLane::make(VoiceDeviceLane::ownThread(threads))) {
        lane->setReport([this](std::exception_ptr error) { reported.push_back(error); });
    }
    std::function<void()> piece(std::string name) {
        return [this, name] { ran.push_back(name); };
    }

    std::shared_ptr<HeldThreads> threads = std::make_shared<HeldThreads>();
    std::shared_ptr<VoiceDeviceLane> lane;
    std::vector<std::string> ran;
    std::vector<std::exception_ptr> reported;
};

// A thread that cannot be made leaves the lane idle, not running with
// nothing to drain: the pieces wait, the failure is reported, and the next
// push hands them over, the earlier first.
TEST(VoiceDeviceLane, AThreadThatCannotBeMadeLeavesThePiecesForTheNextHandOver) {
    LaneFixture f;
    f.threads->refuse = true;
    f.lane->push(f.piece("open"));
    ASSERT_EQ(f.reported.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(f.reported[0]), std::system_error);
    EXPECT_TRUE(f.ran.empty());

    f.threads->refuse = false;
    f.lane->push(f.piece("close"));
    ASSERT_EQ(f.threads->started.size(), 1u) << "the lane still counted as running";
    f.threads->runAll();
    EXPECT_EQ(f.ran, (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(f.reported.size(), 1u);

    // Drained, the lane starts a thread again for the next piece.
    f.lane->push(f.piece("suspend"));
    EXPECT_EQ(f.threads->started.size(), 1u);
    f.threads->runAll();
    EXPECT_EQ(f.ran.back(), "suspend");
}

// A piece that throws is reported and the run goes on with the next one;
// nothing escapes onto the lane's thread.
TEST(VoiceDeviceLane, APieceThatThrowsIsReportedAndTheNextStillRuns) {
    struct Case {
        const char* name;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"an exception", [] { throw std::runtime_error("sound server"); }},
        {"something else thrown", [] { throw 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaneFixture f;
        f.lane->push(f.piece("open"));
        f.lane->push(c.fail);
        f.lane->push(f.piece("close"));
        ASSERT_EQ(f.threads->started.size(), 1u);
        EXPECT_NO_THROW(f.threads->runAll());
        EXPECT_EQ(f.ran, (std::vector<std::string>{"open", "close"}));
        EXPECT_EQ(f.reported.size(), 1u);
        f.lane->push(f.piece("again"));
        EXPECT_EQ(f.threads->started.size(), 1u) << "the lane stayed running after the failed piece";
        f.threads->runAll();
        EXPECT_EQ(f.ran.back(), "again");
    }
}

}  // namespace
}  // namespace qel
