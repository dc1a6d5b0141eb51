// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: the mailbox's readers of the whole vault
// leave none of its keys behind in released buffers.

#include "FreedMemory.h"

#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELLetters/Persona.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <iterator>
#include <string>
#include <vector>

namespace qel {
namespace {

const std::string peerPrint(64, 'e');

// A fresh vault with a verified contact "bob".
nlohmann::json vaultDocument() {
    const Bytes fresh = Persona::newClassicVault("alice", 1'700'000'000);
    nlohmann::json document = nlohmann::json::parse(fresh.begin(), fresh.end());
    document["contacts"]["bob"] = {{"fp", peerPrint}, {"contact", true}, {"verified", true}};
    return document;
}

Bytes bytesOf(const nlohmann::json& document) {
    const std::string text = document.dump();
    return Bytes(text.begin(), text.end());
}

TEST(VaultWipe, CanvasTrustGateLeavesNoKeyTextBehind) {
    const nlohmann::json document = vaultDocument();
    const Bytes vault = bytesOf(document);
    for (const char* key : {"ecdsa", "mldsa"}) {
        SCOPED_TRACE(key);
        const std::string secret = document["persona"][key].get<std::string>();
        testing::FreedMemoryWatch watch(secret);
        EXPECT_TRUE(ClassicMailbox::canvasAllowed("bob", peerPrint, vault));
        EXPECT_FALSE(ClassicMailbox::canvasAllowed("carol", peerPrint, vault));
        EXPECT_EQ(watch.stop(), 0u);
    }
}

// The group reader and writer hold the vault's group part and its keys.
TEST(VaultWipe, GroupDocumentsLeaveNoKeyTextBehind) {
    const std::string secret = "group-key-" + std::string(120, 'k') + "-of-g1";
    const struct {
        const char* name;
        std::string text;
        bool kept;
    } documents[] = {
        {"plain", R"({"groups":{"g1":{"key":")" + secret + R"(","n":1}}})", true},
        {"escaped", R"({"groups":{"g1":{"key":")" + secret + R"(\n\u00e9","n":1}}})", true},
        // A member written twice: the first value is replaced while reading.
        {"repeated", R"({"groups":{"g1":{"key":")" + secret + R"(","key":"other"}}})", false},
        {"refused", R"({"groups":{"g1":{"key":")" + secret + R"(","n":}}})", false},
    };
    // What the writer hands out is kept until every watch has ended.
    std::vector<Bytes> written;
    written.reserve(std::size(documents));
    for (const auto& d : documents) {
        SCOPED_TRACE(d.name);
        testing::FreedMemoryWatch watch(secret);
        try {
            const GroupJSON value = GroupJSON::parse(d.text);
            written.push_back(value.textData(GroupJSON::vaultForm));
            // The repeated member's later value is the one kept.
            EXPECT_EQ(textOf(written.back()).find(secret) != std::string_view::npos, d.kept);
        } catch (const GroupJSONError&) {
            EXPECT_STREQ(d.name, "refused");
        }
        EXPECT_EQ(watch.stop(), 0u);
    }
}

}  // namespace
}  // namespace qel
