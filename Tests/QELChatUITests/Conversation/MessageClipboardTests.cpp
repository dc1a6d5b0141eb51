/*
 * Tests how a copied message leaves the clipboard: by expiry, or because its record was deleted.
 * The first group drives ClassicMessageClipboard against a fake clipboard and a timer that just
 * stores its callback, so a test triggers the expiry through expire() and no time has to pass. A
 * table of step sequences covers deletion, and single tests cover expiry and forgetting. The last
 * two tests use the system clipboard and timer classes, and so pump the Qt event loop before
 * checking results.
 */
#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELChatUI/Conversation/SystemChatClipboard.h"

#include "QtWait.h"
#include "FakeChatClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel {
namespace {

Bytes id(std::uint8_t n) { return Bytes(16, n); }

using FakeClipboard = testing::FakeChatClipboard;

// The timer is handed over by unique_ptr, so it shares the pending callback and the delay with the
// fixture, which can then still reach them. A new start replaces the callback, so at most one is
// waiting.
class FakeTimer final : public ChatClipboardTimer {
public:
    explicit FakeTimer(std::shared_ptr<std::function<void()>> pending, std::shared_ptr<std::chrono::milliseconds> delay)
        : pending_(std::move(pending)), delay_(std::move(delay)) {}
    void start(std::chrono::milliseconds delay, std::function<void()> run) override {
        *delay_ = delay;
        *pending_ = std::move(run);
    }
    void cancel() override { *pending_ = nullptr; }

private:
    std::shared_ptr<std::function<void()>> pending_;
    std::shared_ptr<std::chrono::milliseconds> delay_;
};

class MessageClipboard : public ::testing::Test {
protected:
    MessageClipboard()
        : clipboard(std::make_shared<FakeClipboard>()),
          copies(clipboard, std::make_unique<FakeTimer>(pending, delay)) {}

    void expire() {
        ASSERT_TRUE(*pending) << "no expiry is waiting";
        // The slot is emptied before the callback runs, so a callback that starts the timer again
        // keeps its new entry. A moved-from std::function has an unspecified state, hence the
        // explicit reset.
        auto run = std::move(*pending);
        *pending = nullptr;
        run();
    }

    // Members are initialised in declaration order, so these two must stay above copies, whose
    // timer receives them in the constructor.
    std::shared_ptr<std::function<void()>> pending = std::make_shared<std::function<void()>>();
    std::shared_ptr<std::chrono::milliseconds> delay = std::make_shared<std::chrono::milliseconds>(0);
    std::shared_ptr<FakeClipboard> clipboard;
    ClassicMessageClipboard copies;
};

// The steps of one case: copies of records, copies in other applications
// and deletions of records of a conversation.
struct Step {
    enum class Kind { copy, elsewhere, deleted } kind;
    std::uint8_t record = 0;
    std::string peer;
    std::string text;
};

struct ClipboardCase {
    // Also used as the GoogleTest case name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> left;         // what the clipboard holds at the end
    std::optional<std::uint8_t> markRecord;  // the record still remembered
};

void PrintTo(const ClipboardCase& c, std::ostream* out) { *out << c.name; }

class ClipboardCases : public MessageClipboard, public ::testing::WithParamInterface<ClipboardCase> {};

TEST_P(ClipboardCases, DeletionWithdrawsOnlyAnUntouchedCopyOfThatRecord) {
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
        case Step::Kind::copy: copies.copy(step.text, id(step.record), step.peer); break;
        case Step::Kind::elsewhere: clipboard->copyElsewhere(step.text); break;
        // The batch also names record 200, which no case copies, so the copied record has to be
        // found among several ids.
        case Step::Kind::deleted: copies.recordsDeleted({id(step.record), id(200)}, step.peer); break;
        }
    }
    EXPECT_EQ(clipboard->contents, GetParam().left);
    // An ASSERT, since the code below dereferences markRecord whenever a mark exists.
    ASSERT_EQ(copies.mark().has_value(), GetParam().markRecord.has_value());
    if (copies.mark()) {
        EXPECT_EQ(copies.mark()->record, id(*GetParam().markRecord));
    }
}

using K = Step::Kind;
// The text left and the record remembered vary separately: after a copy elsewhere the foreign text
// stays but the mark is gone, while deleting record 2, or record 1 of "carol", leaves both the
// text and the mark of record 1 of "bob".
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardCases,
    ::testing::Values(
        ClipboardCase{"CopyThenDeleteEmptiesTheClipboard",
                      {{K::copy, 1, "bob", "секрет"}, {K::deleted, 1, "bob", ""}}, std::nullopt, std::nullopt},
        ClipboardCase{"CopiedElsewhereIsLeftAlone",
                      {{K::copy, 1, "bob", "секрет"}, {K::elsewhere, 0, "", "чужое"}, {K::deleted, 1, "bob", ""}},
                      std::string("чужое"), std::nullopt},
        ClipboardCase{"AnotherRecordDeleted", {{K::copy, 1, "bob", "секрет"}, {K::deleted, 2, "bob", ""}},
                      std::string("секрет"), std::uint8_t{1}},
        ClipboardCase{"SameRecordInAnotherConversation",
                      {{K::copy, 1, "bob", "секрет"}, {K::deleted, 1, "carol", ""}}, std::string("секрет"),
                      std::uint8_t{1}},
        ClipboardCase{"OnlyTheLastCopyIsRemembered",
                      {{K::copy, 1, "bob", "первое"}, {K::copy, 2, "bob", "второе"}, {K::deleted, 1, "bob", ""}},
                      std::string("второе"), std::uint8_t{2}},
        // The same text copied again elsewhere still moved the counter on.
        ClipboardCase{"SameTextCopiedElsewhere",
                      {{K::copy, 1, "bob", "секрет"}, {K::elsewhere, 0, "", "секрет"}, {K::deleted, 1, "bob", ""}},
                      std::string("секрет"), std::nullopt}),
    [](const ::testing::TestParamInfo<ClipboardCase>& p) { return std::string(p.param.name); });

TEST_F(MessageClipboard, CopiesAsASecretAndExpiresAfterTwoMinutes) {
    copies.copy("секрет", id(1), "bob");
    EXPECT_EQ(clipboard->secretPuts, 1);
    EXPECT_EQ(*delay, std::chrono::milliseconds(120'000));
    expire();
    EXPECT_FALSE(clipboard->contents);
}

TEST_F(MessageClipboard, ExpiryLeavesSomethingCopiedSince) {
    copies.copy("секрет", id(1), "bob");
    clipboard->copyElsewhere("чужое");
    expire();
    EXPECT_EQ(clipboard->contents, "чужое");
}

TEST_F(MessageClipboard, ANewCopyRestartsTheExpiryForItself) {
    copies.copy("первое", id(1), "bob");
    // Takes the place of the first copy's expiry, so the single expire() below must clear the
    // second text and leave nothing waiting.
    copies.copy("второе", id(2), "bob");
    expire();
    EXPECT_FALSE(clipboard->contents);
    EXPECT_FALSE(*pending);
}

TEST_F(MessageClipboard, ForgettingKeepsTheClipboardAndItsExpiry) {
    copies.copy("секрет", id(1), "bob");
    // Drops just the link to the record: the deletion below finds no copy to withdraw, yet the
    // expiry still clears the text.
    copies.forget();
    EXPECT_FALSE(copies.mark());
    copies.recordsDeleted({id(1)}, "bob");
    EXPECT_EQ(clipboard->contents, "секрет");
    expire();
    EXPECT_FALSE(clipboard->contents);
}

TEST_F(MessageClipboard, AWithdrawnCopyNeedsNoExpiry) {
    copies.copy("секрет", id(1), "bob");
    copies.recordsDeleted({id(1)}, "bob");
    EXPECT_FALSE(*pending);
}

// The production clipboard on the application's (offscreen) clipboard.
TEST(SystemChatClipboard, SecretTextWithTheManagerHintAndACountOfChanges) {
    QClipboard* system = QGuiApplication::clipboard();
    SystemChatClipboard clipboard(system);
    const std::uint64_t start = clipboard.changeCount();
    clipboard.putSecretText("секрет ✓");
    test::drainEvents();
    EXPECT_GT(clipboard.changeCount(), start);
    EXPECT_EQ(clipboard.text(), "секрет ✓");
    // Qt owns this object and may invalidate it when the clipboard changes, so it is read before
    // setText() below.
    const QMimeData* data = system->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QString::fromLatin1(SystemChatClipboard::secretHintType)), QByteArray("secret"));

    const std::uint64_t ours = clipboard.changeCount();
    system->setText(QStringLiteral("чужое"));
    test::drainEvents();
    EXPECT_GT(clipboard.changeCount(), ours);
    EXPECT_EQ(clipboard.text(), "чужое");
    clipboard.clear();
    test::drainEvents();
    EXPECT_FALSE(clipboard.text().has_value() && !clipboard.text()->empty());
}

TEST(SystemChatClipboard, TimerRunsOnceUnlessCancelled) {
    SystemChatClipboardTimer timer;
    int runs = 0;
    timer.start(std::chrono::milliseconds(0), [&] { ++runs; });
    EXPECT_TRUE(test::waitUntil([&] { return runs == 1; }, std::chrono::seconds(5)));
    test::drainEvents();
    EXPECT_EQ(runs, 1);
    // Adds 10 so that a cancelled callback that still ran would give 11, distinct from the first
    // one running again, which gives 2. The zero delay must not run the callback inside start(),
    // or cancel() would come too late.
    timer.start(std::chrono::milliseconds(0), [&] { runs += 10; });
    timer.cancel();
    test::drainEvents();
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace qel
