// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: the cloud code's clipboard and its expiry
// leave no copy of the code behind in released memory.

#include "FreedMemory.h"

#include "QELChatUI/Horizon/HorizonCodeClipboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {
namespace {

// A clipboard that wipes what it lets go of, so that whatever the watch
// finds was left by the code under test.
class WipingClipboard final : public ChatClipboard {
public:
    ~WipingClipboard() override { wipeAll(); }
    void putSecretText(const std::string& text) override { set(contents, text); }
    std::uint64_t changeCount() override { return changes; }
    std::optional<std::string> text() override { return contents; }
    void clear() override { set(contents, std::nullopt); }
    std::optional<std::string> selectionText() override { return selection; }
    void clearSelection() override { set(selection, std::nullopt); }

    void set(std::optional<std::string>& slot, std::optional<std::string> value) {
        if (slot) Secret::wipe(*slot);
        slot = std::move(value);
        ++changes;
    }
    void wipeAll() {
        if (contents) Secret::wipe(*contents);
        if (selection) Secret::wipe(*selection);
    }

    std::optional<std::string> contents;
    std::optional<std::string> selection;
    std::uint64_t changes = 0;
};

class HeldTimer final : public ChatClipboardTimer {
public:
    void start(std::chrono::milliseconds, std::function<void()> run) override { pending = std::move(run); }
    void cancel() override { pending = nullptr; }
    std::function<void()> pending;
};

TEST(CodeWipe, TheCodeClipboardLeavesNoCodeBehind) {
    const std::string code = "QELC1-7K3M-9PQR-2XYZ-4ABC-6DEF-8GHJ";
    auto clipboard = std::make_shared<WipingClipboard>();
    auto timer = std::make_unique<HeldTimer>();
    HeldTimer* held = timer.get();
    {
        testing::FreedMemoryWatch watch(code);
        {
            HorizonCodeClipboard board(clipboard, std::move(timer));
            board.watch(code);
            clipboard->set(clipboard->selection, code);  // a mouse selection
            board.changed();
            board.copy(code);
            ASSERT_TRUE(held->pending);
            auto expire = std::move(held->pending);
            expire();
            EXPECT_EQ(clipboard->contents, std::nullopt);
            EXPECT_EQ(clipboard->selection, std::nullopt);
            board.watch(std::nullopt);
        }
        EXPECT_EQ(watch.stop(), 0u);
    }
}

}  // namespace
}  // namespace qel
