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

// Stored bodies that fail to read part way: what was decoded before the
// broken member (a payload's bytes, a chat's canvas book) goes wiped with
// the half-read value.
TEST_F(PlaintextWipe, ABodyThatFailsToReadLeavesNoPlaintextBehind) {
    // A whole number of quartets, so that every byte of the secret is
    // decoded before the reader meets the broken one after it.
    const std::string plain = secret + ".";
    ASSERT_EQ(plain.size() % 3, 0u);
    const std::string encoded = base64Encode(ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    const std::string broken = encoded + "!!!!";
    const struct {
        const char* name;
        std::string body;
        std::function<bool(const std::string&)> reads;
    } cases[] = {
        {"a payload broken at its end", R"({"kind":"file","payload":")" + broken + R"("})",
         [](const std::string& t) { return decodeJSON<MessageContent>(t).has_value(); }},
        {"a queued payload broken at its end", R"({"at":5,"content":{"kind":"file","payload":")" + broken + R"("},"to":"alice"})",
         [](const std::string& t) { return decodeJSON<OutboxEntry>(t).has_value(); }},
        {"a canvas book broken at its end", R"({"canvas":")" + broken + R"(","login":"alice"})",
         [](const std::string& t) { return decodeJSON<ChatRow>(t).has_value(); }},
        {"a canvas book before a mistyped member", R"({"canvas":")" + encoded + R"(","consentOwe":"yes","login":"alice"})",
         [](const std::string& t) { return decodeJSON<ChatRow>(t).has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool read = true;
        {
            FreedMemoryWatch watch(secret);
            read = c.reads(c.body);
            EXPECT_EQ(watch.stop(), 0u);
        }
        EXPECT_FALSE(read);
    }
    // The same bodies with the member mended do read.
    EXPECT_TRUE(decodeJSON<ChatRow>(R"({"canvas":")" + encoded + R"(","login":"alice"})").has_value());
    EXPECT_TRUE(decodeJSON<MessageContent>(R"({"kind":"file","payload":")" + encoded + R"("})").has_value());
}

}  // namespace
}  // namespace qel::testing
