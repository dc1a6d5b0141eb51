// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: the cloud page's typed code, carried into
// a restore, the opening of a device archive and a copy, leaves no copy
// behind in released memory. The QString the page is given and the ones it
// shows are Qt's, freed past operator delete where the watch cannot see;
// the page keeps its own copy in wiping storage and reads it from there.

#include "../Horizon/HorizonPlayFakes.h"
#include "FreedMemory.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"
#include "QtWait.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace play_test;

class SilentClipboard final : public ChatClipboard {
public:
    void putSecretText(const std::string&) override {}
    std::uint64_t changeCount() override { return 0; }
    std::optional<std::string> text() override { return std::nullopt; }
    void clear() override {}
    std::optional<std::string> selectionText() override { return std::nullopt; }
    void clearSelection() override {}
};

class IdleTimer final : public ChatClipboardTimer {
public:
    void start(std::chrono::milliseconds, std::function<void()>) override {}
    void cancel() override {}
};

TEST(CloudPanelWipe, TheTypedCodeLeavesNoCopyInEveryJobThatUsesIt) {
    const std::string code = codeOf(secretBytes());
    ASSERT_GT(code.size(), 15u);  // on the heap in any string
    auto cloud = std::make_shared<PlayCloud>();
    cloud->put(selectionOf({fileOf("f1", "a.txt", 3)}), 1'700'000'000);
    auto access = std::make_shared<CloudPanelAccess>();
    access->cloud = cloud;
    access->history = [](std::string, std::optional<MessageCursor>) -> asio::awaitable<StoredChatPage> {
        co_return StoredChatPage{{rowOf(1, RecordDirection::incoming, "text", "раз")}, std::nullopt};
    };
    ChatSummary chat;
    chat.peer = "alice";
    auto panel = std::make_unique<ClassicCloudPanel>(
        access, std::vector<ChatSummary>{chat},
        std::make_shared<HorizonCodeClipboard>(std::make_shared<SilentClipboard>(), std::make_unique<IdleTimer>()));
    const auto settle = [&] {
        ASSERT_TRUE(test::waitUntil([&] { return !panel->running(); }));
        test::drainEvents();
    };
    panel->appear();
    settle();
    panel->chooseChat(1);
    settle();
    panel->toggleRow(0);
    const QString typed = QString::fromStdString(code);

    const struct {
        const char* name;
        std::function<void()> run;
        std::function<bool()> done;
    } steps[] = {
        {"typing the code", [&] { panel->setRecovery(typed); }, [&] { return panel->recovery() == code; }},
        {"a restore", [&] { panel->restore(0); }, [&] { return panel->hasRestored() && cloud->library.size() == 1; }},
        {"opening the device archive", [&] { panel->openLocal(0); }, [&] { return panel->hasRestored(); }},
        {"a copy", [&] { panel->copy(); }, [&] { return cloud->uploaded.size() == 1 && !panel->hasPending(); }},
        {"leaving the page", [&] { panel->disappear(); }, [&] { return panel->recovery().empty(); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        testing::FreedMemoryWatch watch(code);
        step.run();
        settle();
        EXPECT_EQ(watch.stop(), 0u) << "the code left in freed memory";
        EXPECT_TRUE(step.done()) << panel->statusText().toStdString();
    }
    ASSERT_EQ(cloud->uploaded.size(), 1u);
    EXPECT_EQ(cloud->uploaded[0].open(code).messages.size(), 1u);
}

}  // namespace
}  // namespace qel
