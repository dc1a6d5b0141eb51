#include "FreedMemory.h"
#include "StoreFixture.h"

#include "QELChatStore/Detail/StoreJSON.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// Long enough to live on the heap in any string.
const std::string secret = "plaintext-5e2a9f01-of-a-stored-body";

// Line ends are written escaped, so the text outgrows a writer's first buffer.
std::string textWithSecret() { return secret + std::string(300, '\n') + secret; }

class PlaintextWipe : public StoreTest {};

// The sealed bodies are written and read while freed memory is watched:
// what each step hands out is kept until the watch ends, so any block seen
// holding the text is one the store released without wiping.
TEST_F(PlaintextWipe, SealedBodiesLeaveNoPlaintextBehind) {
    MessageContent content = text(textWithSecret());
    content.payload.emplace(secret.begin(), secret.end());
    content.reactions = std::vector<RecordReaction>{RecordReaction{"alice", {0x1F600}, 1, std::string(32, 'a')}};
    ChatRow row;
    row.login = "alice";
    row.title = textWithSecret();
    row.draft = textWithSecret();
    OutboxEntry entry;
    entry.to = "alice";
    entry.content = content;
    entry.at = 5;
    const std::string contentText = encodeJSON(content);
    const std::string rowText = encodeJSON(row);
    const ChatID chat = session->chatID("alice");
    const Bytes sealedRow = session->sealChatRow(chat, row);

    std::vector<std::string> written;
    std::optional<MessageContent> readContent;
    std::optional<ChatRow> readRow;
    std::optional<OutboxEntry> readEntry;
    std::optional<ChatRow> openedRow;
    std::vector<Bytes> sealed;
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"message writer", [&] { written.push_back(encodeJSON(content)); }},
        {"chat row writer", [&] { written.push_back(encodeJSON(row)); }},
        {"outbox writer", [&] { written.push_back(encodeJSON(entry)); }},
        {"message reader", [&] { readContent = decodeJSON<MessageContent>(contentText); }},
        {"chat row reader", [&] { readRow = decodeJSON<ChatRow>(rowText); }},
        {"outbox reader", [&] { readEntry = decodeJSON<OutboxEntry>(written.at(2)); }},
        {"chat row sealing", [&] { sealed.push_back(session->sealChatRow(chat, row)); }},
        {"chat row opening", [&] { openedRow = session->openJSON<ChatRow>(sealedRow, session->chatRowAAD(chat)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreedMemoryWatch watch(secret);
        c.run();
        EXPECT_EQ(watch.stop(), 0u);
    }
    EXPECT_EQ(readContent, content);
    ASSERT_TRUE(readRow && openedRow && readEntry);
    EXPECT_EQ(readRow->draft, row.draft);
    EXPECT_EQ(openedRow->title, row.title);
    EXPECT_EQ(readEntry->content, content);
}

}  // namespace
}  // namespace qel::testing
