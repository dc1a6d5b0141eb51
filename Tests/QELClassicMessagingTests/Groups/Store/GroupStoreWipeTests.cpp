// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: a group chat file that opens under the
// store's key but does not read as a chat file leaves none of what was
// opened (file keys among it) behind in released buffers.

#include "FreedMemory.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Store/GroupStoreError.h"

#include "Groups/Store/GroupStoreSubstitutes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel::testing {
namespace {

const std::string login = "alice";
const std::string group = "0123456789abcdef0123456789abcdef";
const std::filesystem::path root = "/data/QELGroups/aaaa";
// A group file's key as the chat file keeps it: 64 hex digits.
const std::string fileKey = "5be1c07fa2d94e3861f0b7c25ad3e9416c8f02b7d5a1e3c9f4067b8d2e5a1c3f";

std::string recordWithKey(const std::string& id) {
    return R"({"id":")" + id +
           R"(","author":"bob","outgoing":false,"kind":"file","text":"","at":1,"status":"received","fileKey":")" +
           fileKey + R"("})";
}

struct GroupStoreWipe : ::testing::Test {
    std::shared_ptr<GroupTestKeychain> keychain = std::make_shared<GroupTestKeychain>();
    std::shared_ptr<GroupTestFiles> files = std::make_shared<GroupTestFiles>();
    Bytes key = Bytes(32, 0x5a);

    void SetUp() override {
        keychain->items[{GroupStore::service(), login}] = key;
        files->folders.insert(root);
    }

    // Writes the chat file as the store seals it: a nonce, then the text
    // under AES-256-GCM bound to the login and the file's name, then the tag.
    void place(const std::string& text) {
        const std::string name = GroupStore::chatName(group);
        const Bytes aad = GroupStore::associatedData(login, name);
        Bytes box(12 + text.size() + 16);
        for (std::size_t i = 0; i < 12; ++i) box[i] = static_cast<std::uint8_t>(i + 1);
        qel_crypto_ctx* ctx = qel_crypto_create();
        ASSERT_NE(ctx, nullptr);
        const int sealed =
            qel_crypto_aes256gcm_seal(ctx, key.data(), box.data(), aad.data(), aad.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), box.data() + 12);
        qel_crypto_destroy(ctx);
        ASSERT_EQ(sealed, 1);
        files->files[root / name] = std::move(box);
    }

    GroupStore store() { return GroupStore(root, login, keychain, files); }
};

// The sealing above is the store's own: a sound text written so reads back
// with its key, so a refusal below comes from reading the text, not from
// opening the file.
TEST_F(GroupStoreWipe, ASoundFileSealedSoReadsBack) {
    place(R"({"title":"Группа","records":[)" + recordWithKey("r1") + "]}");
    GroupStore s = store();
    const std::optional<GroupChatFile> read = s.chat(group);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->records.size(), 1u);
    ASSERT_TRUE(read->records[0].fileKey.has_value());
    EXPECT_EQ(std::string_view(read->records[0].fileKey->data(), read->records[0].fileKey->size()), fileKey);
}

TEST_F(GroupStoreWipe, AFileThatOpensButDoesNotReadLeavesNoFreedCopy) {
    const std::string record = recordWithKey("r1");
    // The record up to its key's closing quote.
    const std::string unclosed = record.substr(0, record.size() - 1);
    const struct {
        const char* name;
        std::string text;
    } broken[] = {
        {"cut short after the key", R"({"title":"T","records":[)" + unclosed},
        {"a later record damaged", R"({"title":"T","records":[)" + record + R"(,{"id":"r2"}]})"},
        {"a field after the key of the wrong type", R"({"title":"T","records":[)" + unclosed + R"(,"fileSHA":5}]})"},
        {"no title", R"({"records":[)" + record + "]}"},
        {"not an object", R"([")" + fileKey + R"("])"},
    };
    const struct {
        const char* name;
        std::function<void(GroupStore&)> read;
    } reads[] = {
        {"chat", [](GroupStore& s) { (void)s.chat(group); }},
        {"update", [](GroupStore& s) { s.update(group, "T", [](GroupChatFile&) {}); }},
    };
    for (const auto& b : broken) {
        ASSERT_NE(b.text.find(fileKey), std::string::npos) << b.name;
        place(b.text);
        for (const auto& r : reads) {
            SCOPED_TRACE(std::string(b.name) + " / " + r.name);
            GroupStore s = store();
            FreedMemoryWatch watch(fileKey);
            try {
                r.read(s);
                ADD_FAILURE() << "read";
            } catch (const GroupStoreError& error) {
                EXPECT_EQ(error.code(), GroupStoreError::Code::storage);
            }
            EXPECT_EQ(watch.stop(), 0u);
            // Nothing was written over the damaged file.
            EXPECT_EQ(files->writes, 0);
        }
    }
}

}  // namespace
}  // namespace qel::testing
